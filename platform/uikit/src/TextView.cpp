/*
 * Shows editable, styled text inside a scroll view. Each geometry query builds a fresh
 * CG::TextBlock from the current text, font, text width and alignment, then shifts its coordinates
 * by textContainerInset into the view's content space. The content size is recomputed after text,
 * style or layout changes, and scrolling to the caret relies on that size being current. The
 * delegate is held weakly and may be absent: every callback locks it first, and a missing delegate
 * allows begin, end and replace. After text or selection changes, the view redraws and, while it
 * is first responder, keeps the caret scrolled into view.
 */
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
    // A nullopt clears the text to an empty string. The content size is refreshed before the
    // redraw so the scroll range matches the new text.
    assignText(text.value_or(""));
    updateContentSize();
    setNeedsDisplay();
}

void TextView::textStyleChanged()
{
    // A new font or alignment changes line breaks and heights, so the content size has to be
    // recomputed, not only redrawn.
    updateContentSize();
    setNeedsDisplay();
}

void TextView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The base class lays out first, then the content size follows the possibly new bounds width.
    updateContentSize();
}

CG::Float TextView::textWidth() const
{
    const auto inset = textContainerInset;
    // The floor of 1 keeps the text block laid out with a positive width when the insets exceed
    // the bounds. For example, a width of 10 with insets of 8 and 8 gives -6, which becomes 1.
    return std::max<CG::Float>(bounds().width() - inset.left - inset.right, 1);
}

CG::Rect TextView::caretRect() const
{
    const auto inset = textContainerInset;
    // The caret's position and height come from the laid-out block at the insertion offset; its
    // width comes from caretWidth. The inset then moves it into content coordinates.
    auto caret = CG::TextBlock(text(), font(), textWidth(), textAlignment()).insertionPoint(insertionOffset());
    return { caret.x() + inset.left, caret.y() + inset.top, caretWidth, caret.height() };
}

std::vector<CG::Rect> TextView::selectionRects() const
{
    // With no selection there are no rectangles, so callers can draw nothing without checking
    // further.
    if (!hasSelection())
        return {};
    const auto inset = textContainerInset;
    auto rects
        = CG::TextBlock(text(), font(), textWidth(), textAlignment()).selectionRects(selectionStart(), selectionEnd());
    // The block returns rectangles in text coordinates, and each one is shifted by the top-left
    // inset so that it lines up with caretRect.
    for (auto& rect : rects)
        rect = { rect.x() + inset.left, rect.y() + inset.top, rect.width(), rect.height() };
    return rects;
}

std::size_t TextView::offsetAtWindowPoint(CG::Point inWindow) const
{
    const auto inset = textContainerInset;
    const auto local = convertPointFromView(inWindow, nullptr); // content coordinates
    // The inset is subtracted to turn content coordinates back into the text block's coordinates
    // before hit-testing characters.
    return CG::TextBlock(text(), font(), textWidth(), textAlignment())
        .offsetAtPoint({ local.x - inset.left, local.y - inset.top });
}

std::pair<std::size_t, std::size_t> TextView::lineAround(std::size_t offset) const
{
    return CG::TextBlock(text(), font(), textWidth(), textAlignment()).lineRange(offset);
}

// The x argument is both input and output. A negative value means no column is remembered yet, so
// it is set from the current caret x. Later up or down moves that pass it back keep aiming at the
// same column.
std::optional<std::size_t> TextView::offsetOnAdjacentLine(std::size_t offset, int direction, CG::Float& x) const
{
    const CG::TextBlock block(text(), font(), textWidth(), textAlignment());
    if (x < 0)
        x = block.insertionPoint(offset).x();
    return block.offsetOnAdjacentLine(offset, direction, x);
}

void TextView::updateContentSize()
{
    const auto inset = textContainerInset;
    const CG::Float width = bounds().width();
    // The insertion point after the text (a last empty line counts) is within the content.
    const CG::TextBlock block(text(), font(), textWidth(), textAlignment());
    // The height is the larger of the block's size and the bottom of the insertion point after the
    // last character, so an empty final line after a trailing newline still gets room.
    const CG::Float textHeight = std::max(block.size().height, block.insertionPoint(text().size()).maxY());
    const CG::Size size { width, textHeight + inset.top + inset.bottom };
    // When the size is unchanged, the content offset is left alone.
    if (size == contentSize())
        return;
    setContentSize(size);
    // A shorter text may leave the view scrolled past its end.
    auto offset = contentOffset();
    auto maximum = maximumContentOffset();
    // Only the vertical offset is pulled back. For example, an offset of 300 with a new maximum of
    // 120 becomes 120.
    if (offset.y > maximum.y)
        setContentOffset({ offset.x, maximum.y });
}

void TextView::scrollCaretToVisible()
{
    // The content size is brought up to date first, so the maximum offset used in the clamp
    // reflects the current text.
    updateContentSize();
    const auto caret = caretRect();
    const CG::Float height = bounds().height();
    // This also rejects a NaN height. A zero-height view has no visible band to scroll the caret
    // into.
    if (!(height > 0))
        return;
    const auto inset = textContainerInset;
    auto offset = contentOffset();
    CG::Float y = offset.y;
    // The bottom is checked first and the top second, so when the caret is taller than the view
    // its top wins. For example, with height 100, inset 8, offset 0 and a caret from 120 to 150:
    // 158 > 100 gives y = 58, and 112 is not below 58, so 58 is kept.
    if (caret.maxY() + inset.bottom > y + height)
        y = caret.maxY() + inset.bottom - height;
    if (caret.minY() - inset.top < y)
        y = caret.minY() - inset.top;
    // The result is clamped, so insets near the text's ends never scroll past the content.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    if (y != offset.y)
        setContentOffset({ offset.x, y });
}

void TextView::setDelegate(const std::shared_ptr<TextViewDelegate>& delegate)
{
    m_delegate = delegate;
    // The same object also receives the scroll view's callbacks.
    setScrollDelegate(delegate);
}

bool TextView::setDelegateObject(const std::shared_ptr<NS::Object>& object)
{
    // An object that is not a TextViewDelegate is rejected with false, and the current delegate
    // stays in place.
    auto delegate = std::dynamic_pointer_cast<TextViewDelegate>(object);
    if (!delegate)
        return false;
    setDelegate(delegate);
    return true;
}

void TextView::touchEnded(const Touch& touch)
{
    becomeFirstResponder();
    // becomeFirstResponder can be refused by the delegate through shouldBeginFirstResponder, so
    // the caret moves only if the view actually took focus.
    if (isFirstResponder())
        placeInsertionPointAt(touch.locationInWindow());
}

bool TextView::shouldBeginFirstResponder()
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->textViewShouldBeginEditing(*this);
}

void TextView::didBeginFirstResponder()
{
    // A strong reference keeps the view alive in case the delegate callback drops the last other
    // owner.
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

bool TextView::mayReplace(TextRange range, const std::string& replacement)
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->shouldChangeTextInRange(*this, range, replacement);
}

void TextView::textChanged()
{
    auto keep = self<TextView>();
    setNeedsDisplay();
    // scrollCaretToVisible already updates the content size, so the else branch only has to do
    // that alone.
    if (isFirstResponder())
        scrollCaretToVisible();
    else
        updateContentSize();
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidChange(*this);
    // The notification goes out after the delegate callback and carries the view as its object.
    NS::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidChangeNotification, keep);
}

void TextView::selectionChanged()
{
    setNeedsDisplay();
    if (isFirstResponder())
        scrollCaretToVisible();
}

// Typing, erasing and editing keys are passed on to the shared editing routines.
void TextView::insertText(const std::string& typed) { typeText(typed); }

void TextView::deleteBackward() { eraseBackward(); }

bool TextView::pressKey(EditingKey key, KeyModifiers modifiers) { return editingKey(key, modifiers); }

} // namespace UI
