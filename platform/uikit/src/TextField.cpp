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
    m_placeholder = m_attributedPlaceholder ? std::optional(m_attributedPlaceholder->string()) : std::nullopt;
}

bool TextField::setDelegateObject(const std::shared_ptr<NS::Object>& object)
{
    auto delegate = std::dynamic_pointer_cast<TextFieldDelegate>(object);
    if (!delegate)
        return false;
    m_delegate = delegate;
    return true;
}

std::string TextField::visibleText() const
{
    if (!isSecureTextEntry())
        return m_text;
    std::string bullets;
    for (std::size_t i = 0; i < text::utf16Length(m_text); ++i)
        bullets += "\u2022";
    return bullets;
}

CG::Rect TextField::textRect() const
{
    double inset = 0;
    switch (m_borderStyle) {
    case TextBorderStyle::RoundedRect:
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
    if (!isFirstResponder())
        return 0;
    const CG::Float overflow
        = CG::measureText(visibleText(), font()).width + caretWidth - std::max<CG::Float>(textRect().width(), 0);
    return std::max<CG::Float>(overflow, 0);
}

void TextField::handleTap(const Touch&) { becomeFirstResponder(); }

bool TextField::shouldBeginFirstResponder()
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->textFieldShouldBeginEditing(*this);
}

void TextField::didBeginFirstResponder()
{
    setNeedsDisplay(); // the insertion point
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

void TextField::replace(TextRange range, const std::string& replacement)
{
    auto keep = self<TextField>();
    if (auto delegate = m_delegate.lock()) {
        if (!delegate->shouldChangeCharactersInRange(*this, range, replacement))
            return;
    }
    text::replaceRange(m_text, range, replacement);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvents::EditingChanged);
    NS::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidChangeNotification, keep);
}

void TextField::insertText(const std::string& typed)
{
    if (typed == "\n") {
        auto keep = self<TextField>();
        if (auto delegate = m_delegate.lock())
            delegate->textFieldShouldReturn(*this);
        sendActionsForControlEvents(ControlEvents::EditingDidEndOnExit);
        return;
    }
    replace({ text::utf16Length(m_text), 0 }, typed);
}

void TextField::deleteBackward()
{
    if (!m_text.empty())
        replace(text::lastCharacter(m_text), "");
}

} // namespace UI
