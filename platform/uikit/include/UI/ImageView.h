#pragma once

#include <CG/Image.h>
#include <UI/View.h>

namespace UI {

using Image = CG::Image;
using ImagePtr = CG::ImagePtr;

// Shows a picture in its bounds according to its content mode.
class ImageView : public View {
public:
    // Sized to the image when one is given and no frame is.
    static std::shared_ptr<ImageView> create(ImagePtr image = nullptr);
    static std::shared_ptr<ImageView> create(const CG::Rect& frame) { return adopt(new ImageView(frame)); }

    const ImagePtr& image() const { return m_image; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(ImagePtr image) { m_highlightedImage = std::move(image); }

    CG::Size sizeThatFits(CG::Size size) const override;
    // The image's size; none without an image.
    CG::Size intrinsicContentSize() const override;

protected:
    explicit ImageView(const CG::Rect& frame);

private:
    ImagePtr m_image;
    ImagePtr m_highlightedImage;
};

} // namespace UI
