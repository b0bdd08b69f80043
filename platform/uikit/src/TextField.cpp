/*
 * Runs a single-line text field on top of shared editing code, adding layout, secure display and
 * delegate hooks. Secure entry shows one three-byte bullet for each UTF-16 unit, so shownOffset
 * and textOffset convert between byte offsets in the text and in the bullet string. textRect
 * insets the field by border style, textScrollOffset scrolls sideways to keep the caret in view,
 * and textOrigin applies alignment; caret, selection and hit-testing geometry are all measured
 * from that origin. Editing hooks ask the delegate, then send control events and post
 * notifications.
 */
#include <UI/TextField.h>

#include "TextEditing.h"

#include <algorithm>

#include <NS/NotificationCenter.h>

namespace UI {

TextField::TextField(const CG::Rect& frame)
    : Control(frame)
    , TextStyling(CG::Font::systemFont(17))
{
}

void TextField::setPlaceholder(std::optional<std::string> placeholder)
{
    m_placeholder = std::move(placeholder);
    m_attributedPlaceholder.reset();
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> placeholder)
{
    m_attributedPlaceholder = std::move(placeholder);
    // The plain placeholder is kept as the text of the attributed one, so both stay in step.
    m_placeholder = m_attributedPlaceholder ? std::optional(m_attributedPlaceholder->string()) : std::nullopt;
}

bool TextField::setDelegateObject(const std::shared_ptr<NS::Object>& object)
{
    auto delegate = std::dynamic_pointer_cast<TextFieldDelegate>(object);
    // An object that is not a TextFieldDelegate is refused and the old delegate is kept.
    if (!delegate)
        return false;
    m_delegate = delegate;
    return true;
}

std::string TextField::visibleText() const
{
    if (!isSecureTextEntry())
        return text();
    std::string bullets;
    // Example: "é😀" is one unit plus a two-unit surrogate pair, so it shows three bullets.
    for (std::size_t i = 0; i < text::utf16Length(text()); ++i)
        bullets += "\u2022";
    return bullets;
}

// A bullet (three bytes) stands for each UTF-16 unit of a secure field's text.
std::size_t TextField::shownOffset(std::size_t offset) const
{
    if (!isSecureTextEntry())
        return offset;
    // Example: "a😀b" with byte offset 5, after the emoji: the prefix holds 3 UTF-16 units, giving
    // shown offset 9.
    return 3 * text::utf16Length(std::string_view(text()).substr(0, offset));
}

std::size_t TextField::textOffset(std::size_t shown) const
{
    if (!isSecureTextEntry())
        return shown;
    // Example: shown offset 9 is 3 units, which byteOffset maps back to byte 5. A shown offset
    // inside a bullet rounds down to its start.
    return text::byteOffset(text(), shown / 3);
}

CG::Rect TextField::textRect() const
{
    double inset = 0;
    switch (m_borderStyle) {
    case TextBorderStyle::RoundedRect:
        // The insets are horizontal only; the full height is kept.
        inset = 7;
        break;
    case TextBorderStyle::Line:
    case TextBorderStyle::Bezel:
        inset = 3;
        break;
    case TextBorderStyle::None:
        break;
    }
    const auto size = bounds().size;
    return CG::Rect { 0, 0, size.width, size.height }.insetBy(inset, 0);
}

CG::Float TextField::textScrollOffset() const
{
    // While not editing, text is always drawn from its start.
    if (!isFirstResponder())
        return 0;
    const std::string shown = visibleText();
    const CG::TextBlock block(shown, font());
    const CG::Float width = shown.empty() ? 0 : block.size().width;
    const CG::Float visible = std::max<CG::Float>(textRect().width(), 0);
    // most is the largest useful scroll. Example: text 200 wide, caret width 2 and a 150-wide rect
    // give 52; a caret at 180 then needs scroll 32 to stay in view.
    const CG::Float most = std::max<CG::Float>(width + caretWidth - visible, 0);
    const CG::Float caret = block.insertionPoint(shownOffset(insertionOffset())).x();
    CG::Float scrolled = std::clamp<CG::Float>(m_scrollOffset, 0, most);
    if (caret < scrolled)
        scrolled = caret;
    if (caret + caretWidth - scrolled > visible)
        scrolled = caret + caretWidth - visible;
    // The result is stored, so the next call scrolls from here by as little as keeps the caret
    // visible.
    m_scrollOffset = std::clamp<CG::Float>(scrolled, 0, most);
    return m_scrollOffset;
}

CG::Point TextField::textOrigin() const
{
    const auto rect = textRect();
    const std::string shown = visibleText();
    const CG::Float width = shown.empty() ? 0 : CG::TextBlock(shown, font()).size().width;
    const CG::Float scrolled = textScrollOffset();
    CG::Float x = rect.x() - scrolled;
    // Center and right alignment apply only when not scrolled and the text plus caret fits;
    // otherwise text starts at the left edge minus the scroll.
    if (scrolled == 0 && width + caretWidth <= rect.width()) {
        if (textAlignment() == CG::TextAlignment::Center)
            x = rect.x() + (rect.width() - width) / 2;
        else if (textAlignment() == CG::TextAlignment::Right)
            x = rect.maxX() - width;
    }
    return { x, rect.midY() - font().lineHeight() / 2 };
}

CG::Rect TextField::caretRect() const
{
    const auto rect = textRect();
    const auto origin = textOrigin();
    const std::string shown = visibleText();
    const auto point = CG::TextBlock(shown, font()).insertionPoint(shownOffset(insertionOffset()));
    const CG::Float x
        = std::clamp<CG::Float>(origin.x + point.x(), rect.x(), std::max(rect.x(), rect.maxX() - caretWidth));
    return { x, origin.y, caretWidth, font().lineHeight() };
}

std::vector<CG::Rect> TextField::selectionRects() const
{
    if (!hasSelection())
        return {};
    const auto origin = textOrigin();
    const std::string shown = visibleText();
    auto rects
        = CG::TextBlock(shown, font()).selectionRects(shownOffset(selectionStart()), shownOffset(selectionEnd()));
    for (auto& rect : rects)
        rect = { rect.x() + origin.x, rect.y() + origin.y, rect.width(), rect.height() };
    return rects;
}

std::size_t TextField::offsetAtWindowPoint(CG::Point inWindow) const
{
    const auto local = convertPointFromView(inWindow, nullptr);
    const auto origin = textOrigin();
    const std::string shown = visibleText();
    // y is fixed mid-line, so a tap at any height maps to the single line.
    const auto offset = CG::TextBlock(shown, font()).offsetAtPoint({ local.x - origin.x, font().lineHeight() / 2 });
    return textOffset(offset);
}

// One line only: any offset's line is the whole text.
std::pair<std::size_t, std::size_t> TextField::lineAround(std::size_t) const { return { 0, text().size() }; }

std::string TextField::pastable(std::string pasted) const
{
    // One line: each line break (CR, LF or both), line or paragraph separator and other control character (C0,
    // DEL, C1: tab, vertical tab, form feed, next line...) becomes a blank.
    std::string line;
    line.reserve(pasted.size());
    for (std::size_t i = 0; i < pasted.size();) {
        const std::size_t start = i;
        const char32_t c = NS::utf8::next(pasted, i);
        // CR followed by LF is consumed as one break, so "a\r\nb" becomes "a b" with a single
        // blank.
        if (c == U'\r' && i < pasted.size() && pasted[i] == '\n')
            ++i;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            line += ' ';
        else
            line.append(pasted, start, i - start);
    }
    return line;
}

void TextField::handleTap(const Touch& touch)
{
    becomeFirstResponder();
    // becomeFirstResponder can be refused by the delegate, so the insertion point moves only once
    // the field is editing.
    if (isFirstResponder())
        placeInsertionPointAt(touch.locationInWindow());
}

bool TextField::shouldBeginFirstResponder()
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->textFieldShouldBeginEditing(*this);
}

void TextField::didBeginFirstResponder()
{
    setNeedsDisplay(); // the insertion point
    // The strong reference keeps the field alive through the delegate call, control actions and
    // notification.
    auto keep = self<TextField>();
    if (auto delegate = m_delegate.lock())
        delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvents::EditingDidBegin);
    NS::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidBeginEditingNotification, keep);
}

bool TextField::shouldEndFirstResponder()
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->textFieldShouldEndEditing(*this);
}

void TextField::didEndFirstResponder()
{
    setNeedsDisplay();
    auto keep = self<TextField>();
    if (auto delegate = m_delegate.lock())
        delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvents::EditingDidEnd);
    NS::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidEndEditingNotification, keep);
}

bool TextField::mayReplace(TextRange range, const std::string& replacement)
{
    auto delegate = m_delegate.lock();
    // With no delegate, every replacement is allowed.
    return !delegate || delegate->shouldChangeCharactersInRange(*this, range, replacement);
}

void TextField::textChanged()
{
    auto keep = self<TextField>();
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvents::EditingChanged);
    NS::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidChangeNotification, keep);
}

void TextField::selectionChanged() { setNeedsDisplay(); }

void TextField::insertText(const std::string& typed)
{
    // A lone newline is never inserted: it asks the delegate, ignores the answer and sends
    // EditingDidEndOnExit. Other text, including newlines inside longer strings, goes to typeText
    // unchanged here.
    if (typed == "\n") {
        auto keep = self<TextField>();
        if (auto delegate = m_delegate.lock())
            delegate->textFieldShouldReturn(*this);
        sendActionsForControlEvents(ControlEvents::EditingDidEndOnExit);
        return;
    }
    typeText(typed);
}

void TextField::deleteBackward() { eraseBackward(); }

bool TextField::pressKey(EditingKey key, KeyModifiers modifiers) { return editingKey(key, modifiers); }

} // namespace UI
