#include "PickerDrawer.h"

#include <Picker/HorizontalPickerView.h>
#include <Render/Renderer.h>

#include <cairo.h>

#include <algorithm>

namespace Picker {

namespace {

    // Each item in its place, squeezed sideways by the wheel, the selected one in its own font and colour;
    // the fading ends mask the whole strip.
    bool drawPicker(CG::Context& context, const CA::Layer& layer)
    {
        auto* picker = dynamic_cast<const HorizontalPickerView*>(layer.delegate());
        if (!picker)
            return false;
        const double width = layer.frame().width(), height = layer.frame().height();
        cairo_t* cr = context.cairo();
        if (picker->fadesEdges())
            cairo_push_group(cr);
        CG::TextStyle style;
        style.alignment = CG::TextAlignment::Center;
        style.numberOfLines = 1;
        for (int i = 0; i < picker->numberOfItems(); ++i) {
            auto placement = picker->placementOfItem(i);
            if (!placement.visible || placement.squeeze <= 0)
                continue;
            const bool selected = i == picker->selectedItem();
            const auto& frame = placement.frame;
            // The whole item as squeezed; where part of it has turned out of sight, only the frame shows.
            const double flatWidth = frame.width() / placement.squeeze + placement.hiddenBefore + placement.hiddenAfter;
            const CG::Rect whole { frame.x() - placement.hiddenBefore * placement.squeeze, frame.y(),
                flatWidth * placement.squeeze, frame.height() };
            const bool cut = placement.hiddenBefore > 0 || placement.hiddenAfter > 0;
            if (cut) {
                context.save();
                context.clipToRect(frame);
            }
            if (auto title = picker->titleOfItem(i); !title.empty()) {
                const auto& font = selected ? picker->selectedFont() : picker->font();
                const auto color = selected ? picker->selectedTextColor() : picker->textColor();
                if (placement.squeeze > 0.999) {
                    context.drawText(title, whole, font, color, style);
                } else {
                    // Text is laid out upright and then squeezed as a picture: laying it out under a squeezed
                    // transform would space the letters apart.
                    auto upright = CG::Context::createBitmap({ flatWidth, height }, context.scale());
                    if (upright) {
                        upright->drawText(title, { 0, 0, flatWidth, height }, font, color, style);
                        context.drawBitmap(*upright, whole);
                    }
                }
            } else if (auto image = picker->imageOfItem(i); image && image->hasBitmap()) {
                auto size = image->size();
                const double fit = std::min(1.0, size.height > 0 ? height / size.height : 1.0);
                const double w = size.width * fit * placement.squeeze, h = size.height * fit;
                context.drawImage(*image, { whole.midX() - w / 2, whole.midY() - h / 2, w, h }, selected ? 1.0 : 0.6);
            }
            if (cut)
                context.restore();
        }
        if (picker->fadesEdges()) {
            cairo_pop_group_to_source(cr);
            cairo_pattern_t* mask = cairo_pattern_create_linear(0, 0, width, 0);
            cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, 0);
            cairo_pattern_add_color_stop_rgba(mask, 0.2, 0, 0, 0, 1);
            cairo_pattern_add_color_stop_rgba(mask, 0.8, 0, 0, 0, 1);
            cairo_pattern_add_color_stop_rgba(mask, 1, 0, 0, 0, 0);
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
        }
        return true;
    }

} // namespace

void addPickerDrawer() { Render::Renderer::addContentDrawer(drawPicker); }

} // namespace Picker
