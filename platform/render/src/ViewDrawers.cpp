#include "ViewDrawers.h"

#include <algorithm>

#include <UI/ActivityIndicatorView.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/NavigationBar.h>
#include <UI/SegmentedControl.h>
#include <UI/TableView.h>
#include <UI/TableViewCell.h>
#include <UI/TextField.h>
#include <UI/TextView.h>
#include <UI/VisualEffectView.h>

#include <cairo.h>

#include <cmath>

namespace Render {

namespace {

    CG::Rect localBounds(const CA::Layer& layer) { return { 0, 0, layer.frame().width(), layer.frame().height() }; }

    template <class T> const T* viewOf(const CA::Layer& layer) { return dynamic_cast<const T*>(layer.delegate()); }

    bool drawLabel(CG::Context& context, const CA::Layer& layer)
    {
        auto* label = viewOf<UI::Label>(layer);
        if (!label)
            return false;
        const auto& attributed = label->attributedText();
        std::string text = attributed ? attributed->string() : label->text().value_or("");
        CG::TextStyle style;
        style.alignment = label->textAlignment();
        style.numberOfLines = label->numberOfLines();
        style.lineBreakMode = label->lineBreakMode();
        context.drawText(text, localBounds(layer), label->effectiveFont(), label->effectiveTextColor(), style);
        return true;
    }

    bool drawImageView(CG::Context& context, const CA::Layer& layer)
    {
        auto* imageView = viewOf<UI::ImageView>(layer);
        if (!imageView)
            return false;
        if (const auto& image = imageView->image(); image && image->hasBitmap())
            context.drawImage(*image, contentRect(imageView->contentMode(), image->size(), localBounds(layer)));
        return true;
    }

    const CG::Color placeholderGrey = CG::Color::white(0.7);

    bool drawTextField(CG::Context& context, const CA::Layer& layer)
    {
        auto* field = viewOf<UI::TextField>(layer);
        if (!field)
            return false;
        const CG::Rect bounds = localBounds(layer);
        double inset = 0;
        switch (field->borderStyle()) {
        case UI::TextBorderStyle::RoundedRect:
            context.fillRoundedRect(bounds, 5, CG::Color::whiteColor());
            context.strokeRoundedRect(bounds, 5, 0.5, CG::Color::white(0.8));
            inset = 7;
            break;
        case UI::TextBorderStyle::Line:
        case UI::TextBorderStyle::Bezel:
            context.strokeRoundedRect(bounds, 0, 1, CG::Color::white(field->borderStyle() == UI::TextBorderStyle::Line ? 0 : 0.6));
            inset = 3;
            break;
        case UI::TextBorderStyle::None:
            break;
        }
        const CG::Rect textRect = bounds.insetBy(inset, 0);
        CG::TextStyle style;
        style.alignment = field->textAlignment();
        std::string text = field->visibleText();
        if (!text.empty()) {
            context.drawText(text, textRect, field->font(), field->textColor(), style);
        } else if (const auto& attributed = field->attributedPlaceholder()) {
            context.drawText(attributed->string(), textRect, attributed->attributes().font.value_or(field->font()),
                attributed->attributes().foregroundColor.value_or(placeholderGrey), style);
        } else if (const auto& placeholder = field->placeholder()) {
            context.drawText(*placeholder, textRect, field->font(), placeholderGrey, style);
        }
        if (field->isFirstResponder()) {
            // The insertion point after the text.
            const double width = std::min(CG::measureText(text, field->font()).width, textRect.width());
            const double height = field->font().lineHeight();
            context.fillRect({ textRect.x() + width, textRect.midY() - height / 2, 2, height }, field->tintColor());
        }
        return true;
    }

    bool drawTextView(CG::Context& context, const CA::Layer& layer)
    {
        auto* textView = viewOf<UI::TextView>(layer);
        if (!textView)
            return false;
        CG::TextStyle style;
        style.alignment = textView->textAlignment();
        style.numberOfLines = 0;
        style.lineBreakMode = CG::LineBreakMode::WordWrap;
        style.centerVertically = false;
        // The text container's standard insets: 8 points above and below, 5 on the sides.
        const CG::Rect bounds = localBounds(layer);
        context.drawText(textView->text(), { 5, 8, bounds.width() - 10, bounds.height() - 16 }, textView->font(),
            textView->textColor(), style);
        return true;
    }

    bool drawEffectView(CG::Context& context, const CA::Layer& layer)
    {
        auto* effectView = viewOf<UI::VisualEffectView>(layer);
        if (!effectView)
            return false;
        if (const auto& effect = effectView->effect())
            drawFrostedPanel(context, localBounds(layer), effect->style);
        return true;
    }

    bool drawActivityIndicator(CG::Context& context, const CA::Layer& layer)
    {
        auto* spinner = viewOf<UI::ActivityIndicatorView>(layer);
        if (!spinner)
            return false;
        if (!spinner->isAnimating())
            return true;
        const bool large = spinner->style() == UI::ActivityIndicatorViewStyle::WhiteLarge;
        const CG::Color color = spinner->color().value_or(
            spinner->style() == UI::ActivityIndicatorViewStyle::Gray ? CG::Color::grayColor() : CG::Color::whiteColor());
        const CG::Rect bounds = localBounds(layer);
        const double radius = (large ? 37.0 : 20.0) / 2;
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        cairo_translate(cr, bounds.midX(), bounds.midY());
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, radius * 0.2);
        // Twelve spokes, fading clockwise from the top.
        for (int i = 0; i < 12; ++i) {
            const double angle = i * M_PI / 6 - M_PI / 2;
            cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * (1.0 - i / 14.0));
            cairo_move_to(cr, std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
            cairo_line_to(cr, std::cos(angle) * radius * 0.95, std::sin(angle) * radius * 0.95);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
        return true;
    }

    bool drawSegmentedControl(CG::Context& context, const CA::Layer& layer)
    {
        auto* control = viewOf<UI::SegmentedControl>(layer);
        if (!control)
            return false;
        const CG::Rect bounds = localBounds(layer);
        const int count = control->numberOfSegments();
        const CG::Color tint = control->tintColor();
        const double radius = 4;
        if (count > 0) {
            const double width = bounds.width() / count;
            const int selected = control->selectedSegmentIndex();
            CG::TextStyle style;
            style.alignment = CG::TextAlignment::Center;
            for (int i = 0; i < count; ++i) {
                const CG::Rect segment { i * width, 0, width, bounds.height() };
                const bool isSelected = i == selected;
                if (isSelected) {
                    context.save();
                    context.clipToRoundedRect(bounds, radius);
                    context.fillRect(segment, tint);
                    context.restore();
                }
                if (i > 0)
                    context.fillRect({ segment.x() - 0.5, 0, 1, bounds.height() }, tint);
                auto attributes = control->titleTextAttributesForState(
                    isSelected ? UI::ControlState::Selected : UI::ControlState::Normal);
                const CG::Color textColor = attributes && attributes->foregroundColor ? *attributes->foregroundColor
                    : isSelected                                                       ? CG::Color::whiteColor()
                                                                                       : tint;
                const CG::Font font = attributes && attributes->font ? *attributes->font : CG::Font::systemFont(13);
                context.drawText(control->titleForSegmentAtIndex(i).value_or(""), segment.insetBy(4, 0), font,
                    textColor, style);
            }
        }
        context.strokeRoundedRect(bounds, radius, 1, tint);
        return true;
    }

    // The standard bar look: a light translucent fill and a hairline at the bottom, unless a colour or a
    // picture replaces it.
    void drawBarBackground(CG::Context& context, const CG::Rect& bounds, const std::optional<CG::Color>& tint,
        const CG::ImagePtr& background, bool drawsShadow)
    {
        if (background) {
            if (background->hasBitmap())
                context.drawImage(*background, bounds);
            return;
        }
        context.fillRect(bounds, tint.value_or(CG::Color::white(0.97, 0.92)));
        if (drawsShadow)
            context.fillRect({ 0, bounds.height() - 0.5, bounds.width(), 0.5 }, CG::Color::white(0, 0.3));
    }

    bool drawNavigationBar(CG::Context& context, const CA::Layer& layer)
    {
        auto* bar = viewOf<UI::NavigationBar>(layer);
        if (!bar)
            return false;
        drawBarBackground(context, localBounds(layer), bar->barTintColor(), bar->backgroundImageForBarMetrics(),
            !bar->shadowImage());
        return true;
    }

    bool drawToolbar(CG::Context& context, const CA::Layer& layer)
    {
        auto* bar = viewOf<UI::Toolbar>(layer);
        if (!bar)
            return false;
        // A toolbar given a background colour shows that colour only.
        if (!bar->backgroundColor())
            drawBarBackground(context, localBounds(layer), bar->barTintColor(), nullptr, false);
        return true;
    }

    // A table's separator line along the bottom of each of its cells, inset on the left.
    bool drawTableCell(CG::Context& context, const CA::Layer& layer)
    {
        auto* cell = viewOf<UI::TableViewCell>(layer);
        if (!cell)
            return false;
        auto* table = dynamic_cast<const UI::TableView*>(cell->superview());
        if (table && table->separatorStyle() == UI::TableViewCellSeparatorStyle::SingleLine) {
            const CG::Rect bounds = localBounds(layer);
            constexpr double inset = 15, thickness = 0.5;
            context.fillRect({ inset, bounds.height() - thickness, bounds.width() - inset, thickness },
                table->separatorColor().value_or(CG::Color::white(0.78)));
        }
        return true;
    }

} // namespace

void drawFrostedPanel(CG::Context& context, const CG::Rect& rect, UI::BlurEffectStyle style)
{
    context.blurRect(rect, 12);
    switch (style) {
    case UI::BlurEffectStyle::ExtraLight: context.fillRect(rect, CG::Color::white(0.97, 0.75)); break;
    case UI::BlurEffectStyle::Light: context.fillRect(rect, CG::Color::white(0.97, 0.55)); break;
    case UI::BlurEffectStyle::Dark: context.fillRect(rect, CG::Color::white(0.11, 0.7)); break;
    }
}

void addViewDrawers(std::vector<ContentDrawer>& drawers)
{
    drawers.push_back(drawLabel);
    drawers.push_back(drawImageView);
    drawers.push_back(drawTextField);
    drawers.push_back(drawTextView);
    drawers.push_back(drawEffectView);
    drawers.push_back(drawActivityIndicator);
    drawers.push_back(drawSegmentedControl);
    drawers.push_back(drawNavigationBar);
    drawers.push_back(drawToolbar);
    drawers.push_back(drawTableCell);
}

} // namespace Render
