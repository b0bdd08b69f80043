#include <UI/TextField.h>
#include <UI/TextView.h>

#include "TextEditing.h"

#include <algorithm>

#include <NS/NotificationCenter.h>

namespace UI {

// Text field.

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

// Text view.

TextView::TextView(const CG::Rect& frame)
    : ScrollView(frame)
    , TextStyling(CG::Font::systemFont(12))
{
}

void TextView::setDelegate(const std::shared_ptr<TextViewDelegate>& delegate)
{
    m_delegate = delegate;
    setScrollDelegate(delegate);
}

bool TextView::setDelegateObject(const std::shared_ptr<NS::Object>& object)
{
    auto delegate = std::dynamic_pointer_cast<TextViewDelegate>(object);
    if (!delegate)
        return false;
    setDelegate(delegate);
    return true;
}

void TextView::touchEnded(const Touch&) { becomeFirstResponder(); }

bool TextView::shouldBeginFirstResponder()
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->textViewShouldBeginEditing(*this);
}

void TextView::didBeginFirstResponder()
{
    auto keep = self<TextView>();
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidBeginEditing(*this);
}

bool TextView::shouldEndFirstResponder()
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->textViewShouldEndEditing(*this);
}

void TextView::didEndFirstResponder()
{
    auto keep = self<TextView>();
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidEndEditing(*this);
}

void TextView::replace(TextRange range, const std::string& replacement)
{
    auto keep = self<TextView>();
    if (auto delegate = m_delegate.lock()) {
        if (!delegate->shouldChangeTextInRange(*this, range, replacement))
            return;
    }
    text::replaceRange(m_text, range, replacement);
    setNeedsDisplay();
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidChange(*this);
    NS::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidChangeNotification, keep);
}

void TextView::insertText(const std::string& typed) { replace({ text::utf16Length(m_text), 0 }, typed); }

void TextView::deleteBackward()
{
    if (!m_text.empty())
        replace(text::lastCharacter(m_text), "");
}

// Scroll view.

ScrollView::ScrollView(const CG::Rect& frame)
    : View(frame)
{
}

void ScrollView::setContentOffset(CG::Point offset, bool)
{
    if (offset == contentOffset())
        return;
    layer()->setBoundsOrigin(offset);
    setNeedsLayout();
    if (auto delegate = m_scrollDelegate.lock())
        delegate->scrollViewDidScroll(*this);
}

void ScrollView::setContentInset(CG::EdgeInsets insets)
{
    m_contentInset = insets;
    setNeedsLayout();
}

CG::Point ScrollView::minimumContentOffset() const { return { -m_contentInset.left, -m_contentInset.top }; }

CG::Point ScrollView::maximumContentOffset() const
{
    auto size = bounds().size;
    auto minimum = minimumContentOffset();
    return { std::max(minimum.x, m_contentSize.width - size.width + m_contentInset.right),
        std::max(minimum.y, m_contentSize.height - size.height + m_contentInset.bottom) };
}

void ScrollView::scrollBy(CG::Float dx, CG::Float dy)
{
    if (!m_scrollEnabled)
        return;
    auto minimum = minimumContentOffset(), maximum = maximumContentOffset();
    auto offset = contentOffset();
    setContentOffset({ std::clamp(offset.x + dx, minimum.x, maximum.x), std::clamp(offset.y + dy, minimum.y, maximum.y) });
}

} // namespace UI
