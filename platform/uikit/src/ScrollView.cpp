/*
 * A scrolling view whose content offset is its layer's bounds origin. scrollBy keeps the offset
 * within limits set by content size, view size and content inset.
 */
#include <UI/ScrollView.h>

#include <algorithm>

namespace UI {

ScrollView::ScrollView(const CG::Rect& frame)
    : View(frame)
{
}

// The animated flag is ignored. An unchanged offset returns early, so the delegate hears
// scrollViewDidScroll only on a real change.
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
    // With content 1000 tall in a 400-tall view, a top inset of 20 and a bottom inset of 50, y
    // ranges from -20 to 650. Content shorter than the view pins the maximum to the minimum.
    return { std::max(minimum.x, m_contentSize.width - size.width + m_contentInset.right),
        std::max(minimum.y, m_contentSize.height - size.height + m_contentInset.bottom) };
}

void ScrollView::scrollBy(CG::Float dx, CG::Float dy)
{
    // When scrolling is disabled this call does nothing, but setContentOffset still moves the
    // content.
    if (!m_scrollEnabled)
        return;
    auto minimum = minimumContentOffset(), maximum = maximumContentOffset();
    auto offset = contentOffset();
    setContentOffset(
        { std::clamp(offset.x + dx, minimum.x, maximum.x), std::clamp(offset.y + dy, minimum.y, maximum.y) });
}

} // namespace UI
