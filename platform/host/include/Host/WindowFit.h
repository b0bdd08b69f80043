#pragma once

#include <CG/Geometry.h>

#include <optional>

namespace Host {

// Where the screen's picture sits in a desktop window of any size: scaled by one factor, as large as fits, and
// centred (bars on the two other sides), so that it is never stretched. Kept apart from SDL so that tests can
// check it.
class WindowFit {
public:
    // The picture of `content` (points) in a window of `window` (pixels or points, as the caller draws), placed
    // on whole units.
    WindowFit(CG::Size content, CG::Size window);

    // Where the picture goes in the window.
    const CG::Rect& placement() const { return m_placement; }
    // The point of the screen under a point of the window; nothing on the bars around the picture.
    std::optional<CG::Point> screenPoint(CG::Point windowPoint) const;

private:
    CG::Size m_content;
    CG::Rect m_placement;
};

} // namespace Host
