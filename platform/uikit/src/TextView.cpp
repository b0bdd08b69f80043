#include <UI/TextView.h>

#include "TextEditing.h"

#include <NS/NotificationCenter.h>

#include <algorithm>

namespace UI {

TextView::TextView(const CG::Rect& frame)
    : ScrollView(frame)
    , TextStyling(CG::Font::systemFont(12))
{
}

void TextView::setText(std::optional<std::string> text)
{
    m_text = text.value_or("");
    updateContentSize();
    setNeedsDisplay();
}

void TextView::textStyleChanged()
{
    updateContentSize();
    setNeedsDisplay();
}

void TextView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    updateContentSize();
}

CG::Rect TextView::caretRect() const
{
    const auto inset = textContainerInset;
    const CG::Float width = std::max<CG::Float>(bounds().width() - inset.left - inset.right, 1);
    auto caret = CG::TextBlock(m_text, font(), width, textAlignment()).insertionPoint(m_text.size());
    return { caret.x() + inset.left, caret.y() + inset.top, caretWidth, caret.height() };
}

void TextView::updateContentSize()
{
    const auto inset = textContainerInset;
    const CG::Float width = bounds().width();
    const CG::Float textWidth = std::max<CG::Float>(width - inset.left - inset.right, 1);
    const CG::Float textHeight = std::max(
        CG::TextBlock(m_text, font(), textWidth, textAlignment()).size().height, caretRect().maxY() - inset.top);
    const CG::Size size { width, textHeight + inset.top + inset.bottom };
    if (size == contentSize())
        return;
    setContentSize(size);
    // A shorter text may leave the view scrolled past its end.
    auto offset = contentOffset();
    auto maximum = maximumContentOffset();
    if (offset.y > maximum.y)
        setContentOffset({ offset.x, maximum.y });
}

void TextView::scrollCaretToVisible()
{
    updateContentSize();
    const auto caret = caretRect();
    const CG::Float height = bounds().height();
    if (!(height > 0))
        return;
    const auto inset = textContainerInset;
    auto offset = contentOffset();
    CG::Float y = offset.y;
    if (caret.maxY() + inset.bottom > y + height)
        y = caret.maxY() + inset.bottom - height;
    if (caret.minY() - inset.top < y)
        y = caret.minY() - inset.top;
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    if (y != offset.y)
        setContentOffset({ offset.x, y });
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
    setNeedsDisplay(); // the insertion point
    scrollCaretToVisible();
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
    setNeedsDisplay();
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
    if (isFirstResponder())
        scrollCaretToVisible();
    else
        updateContentSize();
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
