#pragma once

#include <CG/Color.h>
#include <CG/Geometry.h>
#include <CG/Image.h>

// initWithColor:size: — a new image of `size` points filled with `color`, drawn at the main screen's scale and
// given scale 1 (so its size in points is the pixel size). Nothing when no bitmap can be made (an empty size).
CG::ImagePtr initWithColor(const CG::Color& color, CG::Size size = { 1, 1 });
