/*
 * Returns an image filled with the color, or null when no bitmap results.
 */
#include "ui/common/UIImage+Color.h"

CG::ImagePtr initWithColor(const CG::Color& color, CG::Size size)
{
    auto image = CG::Image::imageWithColor(color, size, 0);
    if (!image || !image->hasBitmap())
        return nullptr;
    return image;
}
