#pragma once

#include <CG/Geometry.h>

namespace UI {

// The phone's screen: 375 × 667 points at scale 2 unless a test sets otherwise.
class Screen {
public:
    static Screen& mainScreen();
    CG::Rect bounds() const { return m_bounds; }
    // Sets the size (origin stays 0, 0).
    void setBounds(const CG::Rect& bounds) { m_bounds = { 0, 0, bounds.width(), bounds.height() }; }
    double scale() const;
    void setScale(double);
    // The status bar band at the top.
    static constexpr double statusBarHeight = 20;

    static constexpr CG::Rect defaultBounds() { return { 0, 0, 375, 667 }; }

private:
    Screen() = default;
    CG::Rect m_bounds { defaultBounds() };
};

} // namespace UI
