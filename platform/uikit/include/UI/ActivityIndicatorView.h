/*
 * Tracks whether a spinner is animating, its style and its optional colour, and keeps its
 * visibility in step with that state. It starts hidden, startAnimating shows it, and stopAnimating
 * hides it again only while hidesWhenStopped is set. Starting, stopping and changing the colour
 * each ask for a redraw.
 */
#pragma once

#include <UI/View.h>

namespace UI {

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

// A spinner. With hidesWhenStopped (the default) it is hidden while stopped and shown while animating.
class ActivityIndicatorView : public View {
public:
    static std::shared_ptr<ActivityIndicatorView> create(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White, const CG::Rect& frame = { 0, 0, 20, 20 })
    {
        return adopt(new ActivityIndicatorView(style, frame));
    }

    void startAnimating()
    {
        m_animating = true;
        setNeedsDisplay();
        // Unhides whatever hidesWhenStopped says, so a spinner hidden by hand shows again once
        // started.
        setHidden(false);
    }
    void stopAnimating()
    {
        m_animating = false;
        setNeedsDisplay();
        if (m_hidesWhenStopped)
            setHidden(true);
    }
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides)
    {
        m_hidesWhenStopped = hides;
        // Turning hiding on while stopped hides at once; turning it off never unhides, so a
        // stopped spinner stays hidden until startAnimating.
        if (hides && !m_animating)
            setHidden(true);
    }
    ActivityIndicatorViewStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorViewStyle style) { m_style = style; }
    std::optional<CG::Color> color() const { return m_color; }
    void setColor(std::optional<CG::Color> color)
    {
        m_color = color;
        setNeedsDisplay();
    }

protected:
    ActivityIndicatorView(ActivityIndicatorViewStyle style, const CG::Rect& frame)
        : View(frame)
        , m_style(style)
    {
        setUserInteractionEnabled(false);
        // Hidden from the start to match the stopped, hides-when-stopped defaults.
        setHidden(true);
    }

private:
    ActivityIndicatorViewStyle m_style;
    std::optional<CG::Color> m_color;
    bool m_animating { false };
    bool m_hidesWhenStopped { true };
};

} // namespace UI
