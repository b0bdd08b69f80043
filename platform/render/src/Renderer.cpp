#include <Render/Renderer.h>

#include "ViewDrawers.h"

#include <UI/Window.h>

#include <NS/Data.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace Render {

namespace {

    std::vector<ContentDrawer>& drawers()
    {
        static std::vector<ContentDrawer> list = [] {
            std::vector<ContentDrawer> builtIn;
            addViewDrawers(builtIn);
            return builtIn;
        }();
        return list;
    }

    constexpr double invisibleAlpha = 0.01; // the phone skips views this transparent

    void drawShadow(CG::Context& context, const CA::Layer& layer, const CG::Rect& bounds)
    {
        auto color = layer.shadowColor();
        if (!color || layer.shadowOpacity() <= 0 || !layer.backgroundColor() || layer.backgroundColor()->isClear())
            return;
        const CG::Size offset = layer.shadowOffset();
        const double spread = std::max(0.0, layer.shadowRadius());
        // A soft edge: a few widening, fainter rings around the offset shape.
        const int rings = std::max(1, int(std::ceil(spread)));
        const double alpha = std::clamp(layer.shadowOpacity(), 0.0, 1.0) * color->alpha;
        for (int i = rings; i >= 0; --i) {
            double grow = spread * i / rings;
            context.fillRoundedRect(bounds.offsetBy(offset.width, offset.height).insetBy(-grow, -grow),
                layer.cornerRadius() + grow, color->withAlpha(alpha / (rings + 1)));
        }
    }

} // namespace

CG::Rect contentRect(UI::ContentMode mode, CG::Size content, const CG::Rect& bounds)
{
    using M = UI::ContentMode;
    if (content.width <= 0 || content.height <= 0)
        return bounds;
    const double w = bounds.width(), h = bounds.height();
    switch (mode) {
    case M::ScaleToFill:
    case M::Redraw:
        return bounds;
    case M::ScaleAspectFit:
    case M::ScaleAspectFill: {
        double sx = w / content.width, sy = h / content.height;
        double s = mode == M::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        double cw = content.width * s, ch = content.height * s;
        return { bounds.x() + (w - cw) / 2, bounds.y() + (h - ch) / 2, cw, ch };
    }
    default:
        break;
    }
    double x = bounds.x() + (w - content.width) / 2, y = bounds.y() + (h - content.height) / 2;
    if (mode == M::Left || mode == M::TopLeft || mode == M::BottomLeft)
        x = bounds.x();
    if (mode == M::Right || mode == M::TopRight || mode == M::BottomRight)
        x = bounds.maxX() - content.width;
    if (mode == M::Top || mode == M::TopLeft || mode == M::TopRight)
        y = bounds.y();
    if (mode == M::Bottom || mode == M::BottomLeft || mode == M::BottomRight)
        y = bounds.maxY() - content.height;
    return { x, y, content.width, content.height };
}

void Renderer::addContentDrawer(ContentDrawer drawer)
{
    auto& list = drawers();
    list.insert(list.begin(), std::move(drawer));
}

void Renderer::drawLayer(CG::Context& context, const CA::Layer& layer)
{
    if (layer.isHidden() || layer.opacity() < invisibleAlpha)
        return;
    const CG::Rect frame = layer.frame();
    const CG::Rect local { 0, 0, frame.width(), frame.height() };

    context.save();
    const auto transform = layer.affineTransform();
    if (transform.isIdentity()) {
        context.translate(frame.x(), frame.y());
    } else {
        context.translate(frame.midX(), frame.midY());
        context.concat(transform);
        context.translate(-frame.width() / 2, -frame.height() / 2);
    }
    const bool grouped = layer.opacity() < 1;
    if (grouped)
        context.beginTransparencyLayer(layer.opacity());

    drawShadow(context, layer, local);
    if (auto background = layer.backgroundColor())
        context.fillRoundedRect(local, layer.cornerRadius(), *background);

    context.save();
    if (layer.masksToBounds())
        context.clipToRoundedRect(local, layer.cornerRadius());
    if (auto contents = layer.contents()) {
        // A layer that keeps its picture's shape (a movie's) shows it whole, letterboxed.
        const bool letterboxed = layer.contentsGravity() == CA::Layer::ContentsGravity::Letterbox;
        context.drawImage(
            *contents, letterboxed ? contentRect(UI::ContentMode::ScaleAspectFit, contents->size(), local) : local);
    }
    for (const auto& drawer : drawers()) {
        if (drawer(context, layer))
            break;
    }
    const CG::Rect bounds = layer.bounds();
    context.translate(-bounds.x(), -bounds.y());
    for (const auto& sublayer : layer.sublayers())
        drawLayer(context, *sublayer);
    context.restore();

    if (layer.borderWidth() > 0)
        context.strokeRoundedRect(local, layer.cornerRadius(), layer.borderWidth(), layer.borderColor());

    if (grouped)
        context.endTransparencyLayer();
    context.restore();
}

CG::ImagePtr Renderer::snapshot(const UI::View& view, double scale)
{
    const CG::Rect bounds = view.bounds();
    const bool isWindow = dynamic_cast<const UI::Window*>(&view) != nullptr;
    auto context = CG::Context::createBitmap(bounds.size, scale, isWindow);
    if (!context)
        return nullptr;
    // Draw the view at its own origin, whatever its frame in its superview.
    const auto& layer = *view.layer();
    const CG::Rect frame = layer.frame();
    context->translate(-frame.x(), -frame.y());
    drawLayer(*context, layer);
    return context->makeImage();
}

bool Renderer::writePNG(const UI::View& view, const std::string& path, double scale)
{
    auto image = snapshot(view, scale);
    if (!image)
        return false;
    auto png = image->PNGRepresentation();
    return png && png->writeToFile(path);
}

} // namespace Render
