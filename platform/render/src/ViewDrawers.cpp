#include "ViewDrawers.h"

#include <algorithm>

#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/TextField.h>
#include <UI/TextView.h>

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

} // namespace

void drawFrostedPanel(CG::Context& context, const CG::Rect& rect)
{
    context.blurRect(rect, 12);
    context.fillRect(rect, CG::Color::white(0.97, 0.55));
}

void addViewDrawers(std::vector<ContentDrawer>& drawers)
{
    drawers.push_back(drawLabel);
    drawers.push_back(drawImageView);
    drawers.push_back(drawTextField);
    drawers.push_back(drawTextView);
}

} // namespace Render
