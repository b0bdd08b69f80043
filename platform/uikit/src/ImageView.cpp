/*
 * Sizes the view to its image: create gives the frame the image's size, and setImage redraws and
 * re-measures only when the image pointer changes. Without an image the view reports no intrinsic
 * metric and fits to zero.
 */
#include <UI/ImageView.h>

namespace UI {

std::shared_ptr<ImageView> ImageView::create(ImagePtr image)
{
    CG::Rect frame;
    if (image)
        frame.size = image->size();
    auto view = adopt(new ImageView(frame));
    view->m_image = std::move(image);
    return view;
}

ImageView::ImageView(const CG::Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr image)
{
    if (image == m_image)
        return;
    m_image = std::move(image);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

CG::Size ImageView::intrinsicContentSize() const
{
    if (!m_image)
        return { noIntrinsicMetric, noIntrinsicMetric };
    return m_image->size();
}

CG::Size ImageView::sizeThatFits(CG::Size) const { return m_image ? m_image->size() : CG::Size {}; }

} // namespace UI
