#include <UI/TextView.h>

#include "TextEditing.h"

#include <NS/NotificationCenter.h>

namespace UI {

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

} // namespace UI
