/*
 * Fits content into a window with a single scale factor, rounded to whole units and centred, and
 * maps window points back into content points.
 */
#include <Host/WindowFit.h>

#include <algorithm>
#include <cmath>

namespace Host {

WindowFit::WindowFit(CG::Size content, CG::Size window)
    : m_content(content)
{
    // If any size is not positive (NaN included), m_placement is left as default-constructed.
    if (!(content.width > 0) || !(content.height > 0) || !(window.width > 0) || !(window.height > 0))
        return;
    // For example, content of 390×844 in an 800×600 window gives scale 0.711, width round(277.3) =
    // 277, height 600, and x floor(523/2) = 261.
    const double scale = std::min(window.width / content.width, window.height / content.height);
    const double width = std::max(1.0, std::round(content.width * scale));
    const double height = std::max(1.0, std::round(content.height * scale));
    m_placement
        = CG::Rect { std::floor((window.width - width) / 2), std::floor((window.height - height) / 2), width, height };
}

std::optional<CG::Point> WindowFit::screenPoint(CG::Point windowPoint) const
{
    const auto& place = m_placement;
    if (place.width() <= 0 || windowPoint.x < place.minX() || windowPoint.y < place.minY()
        || windowPoint.x >= place.maxX() || windowPoint.y >= place.maxY())
        return std::nullopt;
    // Divides by the rounded placement size, so the edges map exactly to 0 and to the content
    // size; points on the right and bottom edges are excluded above.
    return CG::Point { (windowPoint.x - place.minX()) * m_content.width / place.width(),
        (windowPoint.y - place.minY()) * m_content.height / place.height() };
}

} // namespace Host
