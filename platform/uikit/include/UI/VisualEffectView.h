/*
 * Declares a blur-style value type and a view that holds an optional blur effect and a content
 * subview. The constructor sizes the content view to the frame and lets it stretch in both
 * directions, so it keeps covering the panel when the panel resizes. setEffect stores the new
 * value and marks the view for redraw. Instances are made through create, which hands the
 * protected constructor's result to adopt.
 */
#pragma once

#include <UI/View.h>

namespace UI {

enum class BlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2 };

struct BlurEffect {
    BlurEffectStyle style { BlurEffectStyle::Light };
    static BlurEffect effectWithStyle(BlurEffectStyle style) { return { style }; }
    bool operator==(const BlurEffect&) const = default;
};

// A frosted panel: drawn as a translucent fill of its effect's style. Content goes in `contentView`, which
// follows the panel's size.
class VisualEffectView : public View {
public:
    static std::shared_ptr<VisualEffectView> create(
        std::optional<BlurEffect> effect = BlurEffect {}, const CG::Rect& frame = {})
    {
        return adopt(new VisualEffectView(effect, frame));
    }
    const std::optional<BlurEffect>& effect() const { return m_effect; }
    // Passing std::nullopt removes the effect.
    void setEffect(std::optional<BlurEffect> effect)
    {
        m_effect = effect;
        setNeedsDisplay();
    }
    const std::shared_ptr<View>& contentView() const { return m_contentView; }

protected:
    VisualEffectView(std::optional<BlurEffect> effect, const CG::Rect& frame)
        : View(frame)
        , m_effect(effect)
        , m_contentView(View::create({ 0, 0, frame.width(), frame.height() }))
    {
        m_contentView->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
        addSubview(m_contentView);
    }

private:
    std::optional<BlurEffect> m_effect;
    std::shared_ptr<View> m_contentView;
};

} // namespace UI
