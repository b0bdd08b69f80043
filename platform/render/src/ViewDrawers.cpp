/*
 * Adds to a caller's list one content drawer for each of several toolkit view classes, and draws
 * the frosted panels that visual-effect views use. drawerFor wraps each draw function in a lambda
 * that tests the layer's delegate with dynamic_cast and, on a match, draws it in the layer's own
 * coordinates and returns true to claim the layer. The draw functions work mostly through
 * CG::Context and its save/restore and clip calls. The activity indicator goes straight to the
 * context's cairo handle instead.
 */
#include "ViewDrawers.h"

#include <UI/ActivityIndicatorView.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/NavigationBar.h>
#include <UI/SegmentedControl.h>
#include <UI/TableView.h>
#include <UI/TableViewCell.h>
#include <UI/TextField.h>
#include <UI/TextView.h>
#include <UI/Toolbar.h>
#include <UI/VisualEffectView.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace Render {

namespace {

    // A drawer for the views of class T: draws them in their own bounds and claims their layers.
    template <class T> ContentDrawer drawerFor(void (*draw)(CG::Context&, const T&, const CG::Rect&))
    {
        // The lambda keeps only a copy of the function pointer. Returning false leaves the layer
        // unclaimed by this drawer.
        return [draw](CG::Context& context, const CA::Layer& layer) {
            // A layer with no delegate, or with a delegate of another class, yields null here and
            // is declined.
            auto* view = dynamic_cast<const T*>(layer.delegate());
            if (!view)
                return false;
            // The origin is zero because drawing happens in layer space. For example, a frame of
            // 100×44 placed at (20,300) gives bounds {0,0,100,44}.
            draw(context, *view, { 0, 0, layer.frame().width(), layer.frame().height() });
            return true;
        };
    }

    void drawLabel(CG::Context& context, const UI::Label& label, const CG::Rect& bounds)
    {
        const auto& attributed = label.attributedText();
        // Attributed text takes precedence over plain text, but only its string is used: the
        // label's effective font and colour style it. With neither set, an empty string is drawn.
        std::string text = attributed ? attributed->string() : label.text().value_or("");
        CG::TextStyle style;
        style.alignment = label.textAlignment();
        style.numberOfLines = label.numberOfLines();
        style.lineBreakMode = label.lineBreakMode();
        context.drawText(text, bounds, label.effectiveFont(), label.effectiveTextColor(), style);
    }

    void drawImageView(CG::Context& context, const UI::ImageView& imageView, const CG::Rect& bounds)
    {
        // Nothing is drawn when there is no image or the image has no bitmap. contentRect places
        // the image in the bounds according to the content mode.
        if (const auto& image = imageView.image(); image && image->hasBitmap())
            drawPicture(
                context, *imageView.layer(), image, contentRect(imageView.contentMode(), image->size(), bounds));
    }

    // Placeholder colour, also used when an attributed placeholder sets no foreground colour.
    const CG::Color placeholderGrey = CG::Color::white(0.7);

    // Selected text is shown on a light wash of the view's tint.
    CG::Color selectionColor(const UI::View& view)
    {
        auto color = view.tintColor();
        // The alpha is replaced, not scaled, so a tint at alpha 1 and one at 0.5 both give 0.3.
        color.alpha = 0.3;
        return color;
    }

    void drawTextField(CG::Context& context, const UI::TextField& field, const CG::Rect& bounds)
    {
        switch (field.borderStyle()) {
        case UI::TextBorderStyle::RoundedRect:
            // A rounded-rect field gets a white fill of radius 5 and a 0.5-point light grey
            // outline.
            context.fillRoundedRect(bounds, 5, CG::Color::whiteColor());
            context.strokeRoundedRect(bounds, 5, 0.5, CG::Color::white(0.8));
            break;
        case UI::TextBorderStyle::Line:
        case UI::TextBorderStyle::Bezel:
            // Line and Bezel share a square 1-point stroke: black for Line, grey 0.6 for Bezel.
            context.strokeRoundedRect(
                bounds, 0, 1, CG::Color::white(field.borderStyle() == UI::TextBorderStyle::Line ? 0 : 0.6));
            break;
        case UI::TextBorderStyle::None:
            break;
        }
        const CG::Rect textRect = field.textRect();
        CG::TextStyle style;
        style.alignment = field.textAlignment();
        std::string text = field.visibleText();
        const bool editing = field.isFirstResponder();
        // The selection is filled before the text so that the glyphs lie on top, and the clip
        // keeps it inside textRect.
        if (editing && field.hasSelection()) {
            context.save();
            context.clipToRect(textRect);
            for (const auto& rect : field.selectionRects())
                context.fillRect(rect, selectionColor(field));
            context.restore();
        }
        // While typing, a text too long for the field is scrolled so that the insertion point shows, and cut at
        // the field's sides rather than shortened with an ellipsis.
        const double scrolled = field.textScrollOffset();
        // The width is measured with the field's plain font. Empty text skips measuring.
        const double textWidth = text.empty() ? 0 : CG::measureText(text, field.font()).width;
        // The caret width is counted so that a caret after the last character still fits. For
        // example, width 99 plus caret 2 exceeds a 100-point textRect.
        const bool overflows = textWidth + UI::TextField::caretWidth > textRect.width();
        // Only editing, non-empty text takes the scrolled path, and only if it is already scrolled
        // or overflows.
        if (!text.empty() && editing && (scrolled > 0 || overflows)) {
            context.save();
            context.clipToRect(textRect);
            style.alignment = CG::TextAlignment::Left;
            style.lineBreakMode = CG::LineBreakMode::Clip;
            // The rect starts `scrolled` points left of textRect and is exactly as wide as text
            // plus caret, so nothing wraps or truncates; the clip cuts the rest. For example,
            // textRect.x 8 with offset 30 puts it at x −22.
            context.drawText(text,
                { textRect.x() - scrolled, textRect.y(), textWidth + UI::TextField::caretWidth, textRect.height() },
                field.font(), field.textColor(), style);
            context.restore();
        } else if (!text.empty()) {
            context.drawText(text, textRect, field.font(), field.textColor(), style);
        } else if (const auto& attributed = field.attributedPlaceholder()) {
            context.drawText(attributed->string(), textRect, attributed->attributes().font.value_or(field.font()),
                attributed->attributes().foregroundColor.value_or(placeholderGrey), style);
        } else if (const auto& placeholder = field.placeholder()) {
            context.drawText(*placeholder, textRect, field.font(), placeholderGrey, style);
        }
        // The insertion point, unless a selection shows instead.
        if (editing && !field.hasSelection())
            context.fillRect(field.caretRect(), field.tintColor());
    }

    void drawTextView(CG::Context& context, const UI::TextView& textView, const CG::Rect& bounds)
    {
        CG::TextStyle style;
        style.alignment = textView.textAlignment();
        // Zero lines with word wrap lets the text run over as many lines as it needs.
        style.numberOfLines = 0;
        style.lineBreakMode = CG::LineBreakMode::WordWrap;
        style.centerVertically = false;
        // The text scrolls with the content offset, inside the text container's insets.
        const auto inset = UI::TextView::textContainerInset;
        const auto offset = textView.contentOffset();
        // The height is at least the view's own, so short text still gets a full-height rect.
        const double height = std::max(textView.contentSize().height, bounds.height());
        context.save();
        context.clipToRect(bounds);
        const bool editing = textView.isFirstResponder();
        if (editing) {
            // Selection rects are in content coordinates and are shifted by the content offset
            // into view space, under the text.
            for (const auto& rect : textView.selectionRects())
                context.fillRect({ rect.x() - offset.x, rect.y() - offset.y, rect.width(), rect.height() },
                    selectionColor(textView));
        }
        // The rect is moved by inset minus offset and narrowed by both side insets. For example,
        // inset.top 8 and offset.y 50 put the first line at y −42.
        context.drawText(textView.text(),
            { inset.left - offset.x, inset.top - offset.y, bounds.width() - inset.left - inset.right,
                height - inset.top - inset.bottom },
            textView.font(), textView.textColor(), style);
        if (editing && !textView.hasSelection()) {
            auto caret = textView.caretRect();
            context.fillRect(
                { caret.x() - offset.x, caret.y() - offset.y, caret.width(), caret.height() }, textView.tintColor());
        }
        // Pairs with the save above, dropping the bounds clip.
        context.restore();
    }

    void drawEffectView(CG::Context& context, const UI::VisualEffectView& effectView, const CG::Rect& bounds)
    {
        // A view with no effect draws nothing. The effect's style picks the wash.
        if (const auto& effect = effectView.effect())
            drawFrostedPanel(context, bounds, effect->style);
    }

    void drawActivityIndicator(CG::Context& context, const UI::ActivityIndicatorView& spinner, const CG::Rect& bounds)
    {
        // A stopped indicator draws nothing.
        if (!spinner.isAnimating())
            return;
        // Only WhiteLarge is large. An explicit colour wins; otherwise Gray gets grey and any
        // other style white.
        const bool large = spinner.style() == UI::ActivityIndicatorViewStyle::WhiteLarge;
        const CG::Color color = spinner.color().value_or(
            spinner.style() == UI::ActivityIndicatorViewStyle::Gray ? CG::Color::grayColor() : CG::Color::whiteColor());
        // The radius is 18.5 large or 10 otherwise, giving line widths of 3.7 or 2.
        const double radius = (large ? 37.0 : 20.0) / 2;
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        cairo_translate(cr, bounds.midX(), bounds.midY());
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, radius * 0.2);
        // Twelve spokes, fading clockwise from the top.
        for (int i = 0; i < 12; ++i) {
            // Steps of 30° starting at −90°: with cairo's y pointing down, i=0 is at the top and
            // i=3 at the right, so the spokes run clockwise.
            const double angle = i * M_PI / 6 - M_PI / 2;
            // The alpha falls from full at i=0 to 1 − 11/14 ≈ 0.21 at i=11, so no spoke vanishes.
            cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * (1.0 - i / 14.0));
            // Each spoke runs from half the radius to 0.95 of it, around the translated centre.
            cairo_move_to(cr, std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
            cairo_line_to(cr, std::cos(angle) * radius * 0.95, std::sin(angle) * radius * 0.95);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }

    void drawSegmentedControl(CG::Context& context, const UI::SegmentedControl& control, const CG::Rect& bounds)
    {
        const int count = control.numberOfSegments();
        const CG::Color tint = control.tintColor();
        const double radius = 4;
        // With no segments, only the outline is drawn.
        if (count > 0) {
            const double width = bounds.width() / count;
            // An index outside 0..count−1, such as −1, matches no segment, so nothing is
            // highlighted.
            const int selected = control.selectedSegmentIndex();
            CG::TextStyle style;
            style.alignment = CG::TextAlignment::Center;
            for (int i = 0; i < count; ++i) {
                const CG::Rect segment { i * width, 0, width, bounds.height() };
                const bool isSelected = i == selected;
                if (isSelected) {
                    context.save();
                    // Clipping to the whole control's rounded shape makes the end segments' fill
                    // follow the outer corners.
                    context.clipToRoundedRect(bounds, radius);
                    context.fillRect(segment, tint);
                    context.restore();
                }
                // A 1-point divider is centred on each boundary between neighbouring segments.
                if (i > 0)
                    context.fillRect({ segment.x() - 0.5, 0, 1, bounds.height() }, tint);
                auto attributes = control.titleTextAttributesForState(
                    isSelected ? UI::ControlState::Selected : UI::ControlState::Normal);
                // The state's attribute colour wins. Otherwise the selected title is white on the
                // tint fill and the others are tinted.
                const CG::Color textColor = attributes && attributes->foregroundColor ? *attributes->foregroundColor
                    : isSelected                                                      ? CG::Color::whiteColor()
                                                                                      : tint;
                const CG::Font font = attributes && attributes->font ? *attributes->font : CG::Font::systemFont(13);
                context.drawText(
                    control.titleForSegmentAtIndex(i).value_or(""), segment.insetBy(4, 0), font, textColor, style);
            }
        }
        // The outline is drawn last, over the fills and dividers.
        context.strokeRoundedRect(bounds, radius, 1, tint);
    }

    // The standard bar look: a light translucent fill and a hairline at the bottom, unless a colour or a
    // picture replaces it.
    void drawBarBackground(CG::Context& context, const CG::Rect& bounds, const std::optional<CG::Color>& tint,
        const CG::ImagePtr& background, bool drawsShadow)
    {
        // A background image replaces the fill and hairline entirely. An image without a bitmap
        // leaves the bar blank.
        if (background) {
            if (background->hasBitmap())
                context.drawImage(*background, bounds);
            return;
        }
        // The default fill is white 0.97 at alpha 0.92.
        context.fillRect(bounds, tint.value_or(CG::Color::white(0.97, 0.92)));
        if (drawsShadow)
            context.fillRect({ 0, bounds.height() - 0.5, bounds.width(), 0.5 }, CG::Color::white(0, 0.3));
    }

    void drawNavigationBar(CG::Context& context, const UI::NavigationBar& bar, const CG::Rect& bounds)
    {
        // The hairline shows only while no shadow image is set.
        drawBarBackground(context, bounds, bar.barTintColor(), bar.backgroundImageForBarMetrics(), !bar.shadowImage());
    }

    void drawToolbar(CG::Context& context, const UI::Toolbar& bar, const CG::Rect& bounds)
    {
        // A toolbar given a background colour shows that colour only.
        if (!bar.backgroundColor())
            drawBarBackground(context, bounds, bar.barTintColor(), nullptr, false);
    }

    // A table's separator line along the bottom of each of its cells, inset on the left.
    void drawTableCell(CG::Context& context, const UI::TableViewCell& cell, const CG::Rect& bounds)
    {
        // Only a cell whose direct superview is a TableView gets a separator.
        auto* table = dynamic_cast<const UI::TableView*>(cell.superview());
        if (table && table->separatorStyle() == UI::TableViewCellSeparatorStyle::SingleLine) {
            constexpr double inset = 15, thickness = 0.5;
            // For example, a 320-point-wide cell gets a line from x 15, 305 points wide, at its
            // bottom half point.
            context.fillRect({ inset, bounds.height() - thickness, bounds.width() - inset, thickness },
                table->separatorColor().value_or(CG::Color::white(0.78)));
        }
    }

} // namespace

void drawFrostedPanel(CG::Context& context, const CG::Rect& rect, UI::BlurEffectStyle style)
{
    // Blurs with radius 12 before washing.
    context.blurRect(rect, 12);
    // A style outside these three cases gets the blur with no wash.
    switch (style) {
    case UI::BlurEffectStyle::ExtraLight:
        context.fillRect(rect, CG::Color::white(0.97, 0.75));
        break;
    case UI::BlurEffectStyle::Light:
        context.fillRect(rect, CG::Color::white(0.97, 0.55));
        break;
    case UI::BlurEffectStyle::Dark:
        context.fillRect(rect, CG::Color::white(0.11, 0.7));
        break;
    }
}

void addViewDrawers(std::vector<ContentDrawer>& drawers)
{
    // Drawers are appended after any already in the list, in this order.
    drawers.push_back(drawerFor<UI::Label>(drawLabel));
    drawers.push_back(drawerFor<UI::ImageView>(drawImageView));
    drawers.push_back(drawerFor<UI::TextField>(drawTextField));
    drawers.push_back(drawerFor<UI::TextView>(drawTextView));
    drawers.push_back(drawerFor<UI::VisualEffectView>(drawEffectView));
    drawers.push_back(drawerFor<UI::ActivityIndicatorView>(drawActivityIndicator));
    drawers.push_back(drawerFor<UI::SegmentedControl>(drawSegmentedControl));
    drawers.push_back(drawerFor<UI::NavigationBar>(drawNavigationBar));
    drawers.push_back(drawerFor<UI::Toolbar>(drawToolbar));
    drawers.push_back(drawerFor<UI::TableViewCell>(drawTableCell));
}

} // namespace Render
