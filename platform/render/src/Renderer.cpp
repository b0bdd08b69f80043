/*
 * Draws layer trees with Cairo in one recursive walk, drawTree, used in two ways.
 * Renderer::drawLayer and snapshot draw everything, while FrameBuffer::update clears and redraws
 * only a damaged rectangle, skipping subtrees whose recorded drawn area lies outside it. Each
 * layer paints its shadow, background and contents, then the first content drawer that claims it,
 * then its sublayers shifted by its bounds, then its border, all inside an opacity group when it
 * is translucent. Damage comes from layers marked for display (where they were and where they are)
 * and from areas uncovered by removed layers. paintedArea and drawTree work areas out with the
 * same placement and boundsShift transforms. Pictures drawn smaller than they are stored are
 * cached per layer and slot, in a mutex-guarded list ordered by recency and bounded by a byte
 * budget.
 */
#include <Render/Renderer.h>

#include "ViewDrawers.h"

#include <UI/Window.h>

#include <NS/Data.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace Render {

namespace {

    std::vector<ContentDrawer>& drawers()
    {
        // The built-in view drawers fill the list on first use. Drawers added later go in front of
        // them.
        static std::vector<ContentDrawer> list = [] {
            std::vector<ContentDrawer> builtIn;
            addViewDrawers(builtIn);
            return builtIn;
        }();
        return list;
    }

    constexpr double invisibleAlpha = 0.01; // the phone skips views this transparent

    // Only a layer with a non-clear background casts a shadow, and its shape is the layer's
    // rounded bounds.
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

    // Grows `into` to hold `rect` (empty rectangles add nothing).
    void unite(CG::Rect& into, const CG::Rect& rect)
    {
        if (rect.isEmpty())
            return;
        if (into.isEmpty()) {
            into = rect;
            return;
        }
        const double x0 = std::min(into.minX(), rect.minX()), y0 = std::min(into.minY(), rect.minY());
        const double x1 = std::max(into.maxX(), rect.maxX()), y1 = std::max(into.maxY(), rect.maxY());
        into = { x0, y0, x1 - x0, y1 - y0 };
    }

    // The smallest upright rectangle holding `rect` carried by `t`.
    CG::Rect boundingBox(const CG::Rect& rect, const CG::AffineTransform& t)
    {
        if (rect.isEmpty())
            return {};
        // All four corners are carried, so a rotated rectangle gets a box that holds it whole.
        const CG::Point corners[] = { t.apply({ rect.minX(), rect.minY() }), t.apply({ rect.maxX(), rect.minY() }),
            t.apply({ rect.minX(), rect.maxY() }), t.apply({ rect.maxX(), rect.maxY() }) };
        double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
        for (const auto& p : corners) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        return { x0, y0, x1 - x0, y1 - y0 };
    }

    // From the layer's own coordinates to its superlayer's sublayer coordinates, as drawLayer places it.
    CG::AffineTransform placement(const CA::Layer& layer)
    {
        // Without a transform the layer sits at its frame origin. Otherwise it is transformed
        // about its frame's centre, in the same order drawTree applies to the context, so computed
        // areas match what is drawn.
        const CG::Rect frame = layer.frame();
        const auto transform = layer.affineTransform();
        if (transform.isIdentity())
            return CG::AffineTransform::translation(frame.x(), frame.y());
        return CG::AffineTransform::translation(-frame.width() / 2, -frame.height() / 2)
            .concat(transform)
            .concat(CG::AffineTransform::translation(frame.midX(), frame.midY()));
    }

    // From the layer's sublayer coordinates (its bounds) to its own.
    CG::AffineTransform boundsShift(const CA::Layer& layer)
    {
        // A non-zero bounds origin, as a scrolled layer has, shifts every sublayer the other way.
        const CG::Rect bounds = layer.bounds();
        return CG::AffineTransform::translation(-bounds.x(), -bounds.y());
    }

    // An invisible layer paints nothing, and neither do its sublayers.
    bool isInvisible(const CA::Layer& layer) { return layer.isHidden() || layer.opacity() < invisibleAlpha; }

    // What the layer itself paints, in its own coordinates: its bounds and its shadow.
    CG::Rect ownArea(const CA::Layer& layer)
    {
        const CG::Rect frame = layer.frame();
        CG::Rect area { 0, 0, frame.width(), frame.height() };
        // The shadow is counted whenever there is a colour and opacity, grown by the radius plus
        // one point of margin.
        if (layer.shadowOpacity() > 0 && layer.shadowColor()) {
            const CG::Size offset = layer.shadowOffset();
            const double grow = std::max(0.0, layer.shadowRadius()) + 1;
            unite(area, area.offsetBy(offset.width, offset.height).insetBy(-grow, -grow));
        }
        return area;
    }

    // The area the layer and its sublayers paint now, in the coordinates `toRoot` leads to.
    CG::Rect paintedArea(const CA::Layer& layer, const CG::AffineTransform& parentToRoot)
    {
        // Works the area out as drawTree does, without drawing, so the damage for a layer's new
        // place matches what the next draw covers.
        if (isInvisible(layer))
            return {};
        const auto localToRoot = placement(layer).concat(parentToRoot);
        CG::Rect area = boundingBox(ownArea(layer), localToRoot);
        CG::Rect below;
        const auto sublayerToRoot = boundsShift(layer).concat(localToRoot);
        for (const auto& sublayer : layer.sublayers())
            unite(below, paintedArea(*sublayer, sublayerToRoot));
        // A masking layer's sublayers paint no further than the box of its frame.
        if (layer.masksToBounds())
            below
                = below.intersection(boundingBox({ 0, 0, layer.frame().width(), layer.frame().height() }, localToRoot));
        unite(area, below);
        return area;
    }

    // The area to repaint for the marked layers at or below `layer`: where each was drawn and where it is now.
    void collectDamage(const CA::Layer& layer, const CG::AffineTransform& parentToRoot, CG::Rect& damage)
    {
        // A marked layer adds where it was last drawn and where it paints now. Its subtree is
        // inside paintedArea, so there is no descent.
        if (layer.needsDisplay()) {
            if (layer.drawnArea().drawn)
                unite(damage, layer.drawnArea().rect);
            unite(damage, paintedArea(layer, parentToRoot));
            return;
        }
        // Unmarked subtrees with nothing changed below, and invisible ones, add nothing.
        if (!layer.hasChangesBelow() || isInvisible(layer))
            return;
        const auto sublayerToRoot = boundsShift(layer).concat(placement(layer).concat(parentToRoot));
        for (const auto& sublayer : layer.sublayers())
            collectDamage(*sublayer, sublayerToRoot, damage);
    }

    // How one walk over the tree draws: everything (a snapshot), or only what meets `clip` (a frame
    // buffer's update, which also records where each layer was drawn).
    struct Pass {
        // The damaged rectangle in root coordinates. With none set, every layer is drawn.
        std::optional<CG::Rect> clip;
        bool record { false };
        // Counts the layers actually drawn, for FrameBuffer::layersDrawn.
        std::uint64_t layers { 0 };
    };

    CG::Rect drawTree(
        CG::Context& context, const CA::Layer& layer, const CG::AffineTransform& parentToRoot, Pass& pass, bool forced);

    // The picture cache's state.
    struct CachedPicture {
        // The cache entry is keyed by layer pointer and slot.
        const CA::Layer* layer;
        int slot;
        // Held weakly, so the cache does not keep the original alive, and a replaced image no
        // longer matches.
        std::weak_ptr<CG::Image> source;
        CG::Size pixelSize;
        CG::ImagePtr picture;
        std::size_t bytes;
    };
    struct PictureCacheState {
        std::mutex mutex;
        // The back is the least recently drawn, where eviction starts.
        std::list<CachedPicture> entries; // most recently drawn first
        // Maps each key to its list node. List iterators stay valid across splice, so a hit can
        // move to the front without reindexing.
        std::map<std::pair<const CA::Layer*, int>, std::list<CachedPicture>::iterator> index;
        std::size_t budget { PictureCache::defaultBudget };
        std::size_t bytes { 0 };
        std::uint64_t copies { 0 };

        // Keeps the byte total, the index and the list in step.
        void erase(std::list<CachedPicture>::iterator it)
        {
            bytes -= it->bytes;
            index.erase({ it->layer, it->slot });
            entries.erase(it);
        }
        void evictTo(std::size_t limit)
        {
            while (bytes > limit && !entries.empty())
                erase(std::prev(entries.end()));
        }
    };
    PictureCacheState& pictureCache()
    {
        // Made once and never destroyed. It registers the discarder so a layer can drop its
        // entries through CA::Layer.
        static PictureCacheState* state = [] {
            CA::Layer::setCachedPictureDiscarder([](const CA::Layer& layer) { PictureCache::discard(layer); });
            return new PictureCacheState;
        }();
        return *state;
    }

    CG::ImagePtr cachedPicture(const CA::Layer& layer, int slot, const CG::ImagePtr& image, CG::Size pixelSize)
    {
        // Images without a bitmap are passed through untouched.
        if (!image || !image->hasBitmap())
            return image;
        const CG::Size stored { image->size().width * image->scale(), image->size().height * image->scale() };
        // Example: stored 4000×3000 drawn at 400×300 is cached. At 4000×3000, or 5000×300
        // (enlarged in width), the image itself is used. NaN or sub-pixel sizes fail the `>= 1`
        // tests and also pass through.
        if (!(pixelSize.width >= 1) || !(pixelSize.height >= 1)
            || (pixelSize.width >= stored.width - 0.5 && pixelSize.height >= stored.height - 0.5)
            || pixelSize.width > stored.width + 0.5 || pixelSize.height > stored.height + 0.5)
            return image; // drawn at its own size, or enlarged in some direction: nothing to save
        auto& cache = pictureCache();
        std::unique_lock lock(cache.mutex);
        if (auto found = cache.index.find({ &layer, slot }); found != cache.index.end()) {
            auto it = found->second;
            // A hit needs the same pixel size and the same live image. Anything else erases the
            // stale entry and makes a new copy.
            if (it->pixelSize == pixelSize && it->source.lock() == image) {
                cache.entries.splice(cache.entries.begin(), cache.entries, it);
                return it->picture;
            }
            cache.erase(it);
        }
        // The lock is released while downscaling, so other callers are not held up.
        lock.unlock();
        auto picture = image->downscaled(pixelSize);
        lock.lock();
        ++cache.copies;
        // The pixels and the premultiplied copy a context paints from.
        const std::size_t bytes = std::size_t(picture->pixelWidth()) * picture->pixelHeight() * 8;
        // A copy larger than the whole budget is returned but not kept.
        if (bytes > cache.budget)
            return picture;
        // Another caller may have stored this key while the lock was released; that entry is
        // replaced.
        if (auto raced = cache.index.find({ &layer, slot }); raced != cache.index.end())
            cache.erase(raced->second);
        cache.entries.push_front({ &layer, slot, image, pixelSize, picture, bytes });
        cache.index[{ &layer, slot }] = cache.entries.begin();
        cache.bytes += bytes;
        // The new entry is at the front and fits the budget alone, so only older entries are
        // evicted.
        cache.evictTo(cache.budget);
        return picture;
    }

    void drawPictureInSlot(
        CG::Context& context, const CA::Layer& layer, int slot, const CG::ImagePtr& image, const CG::Rect& rect)
    {
        if (!image || !image->hasBitmap() || rect.isEmpty())
            return;
        // The rect's width and height vectors are carried to device space, so both scale and
        // rotation count. Example: 100×50 at scale 2 gives 200×100 pixels.
        double wx = rect.width(), wy = 0, hx = 0, hy = rect.height();
        cairo_user_to_device_distance(context.cairo(), &wx, &wy);
        cairo_user_to_device_distance(context.cairo(), &hx, &hy);
        const CG::Size pixels { std::round(std::hypot(wx, wy)), std::round(std::hypot(hx, hy)) };
        if (auto picture = cachedPicture(layer, slot, image, pixels))
            context.drawImage(*picture, rect);
    }

    // Layer contents use slot 1, while drawPicture and pictureFor use slot 0, so a layer's
    // contents and a drawer's picture are cached side by side.
    constexpr int contentsSlot = 1;

} // namespace

CG::Rect contentRect(UI::ContentMode mode, CG::Size content, const CG::Rect& bounds)
{
    using M = UI::ContentMode;
    // Content with no size fills the bounds.
    if (content.width <= 0 || content.height <= 0)
        return bounds;
    const double w = bounds.width(), h = bounds.height();
    switch (mode) {
    case M::ScaleToFill:
    case M::Redraw:
        return bounds;
    case M::ScaleAspectFit:
    case M::ScaleAspectFill: {
        // Example: bounds 200×100 with content 400×400. Fit uses 0.25, giving 100×100 at x 50.
        // Fill uses 0.5, giving 200×200 at y -50.
        double sx = w / content.width, sy = h / content.height;
        double s = mode == M::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        double cw = content.width * s, ch = content.height * s;
        return { bounds.x() + (w - cw) / 2, bounds.y() + (h - ch) / 2, cw, ch };
    }
    default:
        break;
    }
    // Every other mode keeps the natural size, centred, then pinned to whichever edges the mode
    // names.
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
    // Inserted at the front, so it is asked before every drawer added earlier, built-ins included.
    list.insert(list.begin(), std::move(drawer));
}

void Renderer::drawLayer(CG::Context& context, const CA::Layer& layer)
{
    Pass pass;
    // Forced, with no clip and no recording: the whole tree is drawn and recorded areas are left
    // as they were.
    drawTree(context, layer, {}, pass, true);
}

namespace {

    CG::Rect drawTree(
        CG::Context& context, const CA::Layer& layer, const CG::AffineTransform& parentToRoot, Pass& pass, bool forced)
    {
        if (isInvisible(layer)) {
            // An empty recorded area keeps a later update from using a stale rectangle for a
            // hidden layer.
            if (pass.record)
                layer.setDrawnArea({});
            return {};
        }
        // Untouched and away from the repainted area: what the frame buffer holds of it is still right.
        if (pass.clip && !forced && !layer.needsDisplay() && !layer.hasChangesBelow() && layer.drawnArea().drawn
            && !layer.drawnArea().rect.intersects(*pass.clip))
            return layer.drawnArea().rect;
        // A marked layer may have moved, so the recorded areas of its sublayers cannot decide
        // skipping. The whole subtree is drawn.
        forced = forced || layer.needsDisplay();
        ++pass.layers;

        const CG::Rect frame = layer.frame();
        const CG::Rect local { 0, 0, frame.width(), frame.height() };
        const auto localToRoot = placement(layer).concat(parentToRoot);
        CG::Rect area = boundingBox(ownArea(layer), localToRoot);

        context.save();
        const auto transform = layer.affineTransform();
        if (transform.isIdentity()) {
            context.translate(frame.x(), frame.y());
        } else {
            context.translate(frame.midX(), frame.midY());
            context.concat(transform);
            context.translate(-frame.width() / 2, -frame.height() / 2);
        }
        // A translucent layer is drawn into a group composited once at its opacity, so its own
        // parts do not show through each other.
        const bool grouped = layer.opacity() < 1;
        if (grouped)
            context.beginTransparencyLayer(layer.opacity());

        drawShadow(context, layer, local);
        if (auto background = layer.backgroundColor())
            context.fillRoundedRect(local, layer.cornerRadius(), *background);

        // An inner save, so the mask's clip covers contents, drawers and sublayers but not the
        // border stroked after the restore.
        context.save();
        if (layer.masksToBounds())
            context.clipToRoundedRect(local, layer.cornerRadius());
        if (auto contents = layer.contents()) {
            // A layer that keeps its picture's shape (a movie's) shows it whole, letterboxed.
            const bool keepsAspect = layer.contentsGravity() == CA::Layer::ContentsGravity::Letterbox;
            drawPictureInSlot(context, layer, contentsSlot, contents,
                keepsAspect ? contentRect(UI::ContentMode::ScaleAspectFit, contents->size(), local) : local);
        }
        // The first drawer that returns true ends the search.
        for (const auto& drawer : drawers()) {
            if (drawer(context, layer))
                break;
        }
        const CG::Rect bounds = layer.bounds();
        // Sublayers are drawn in the layer's bounds coordinates.
        context.translate(-bounds.x(), -bounds.y());
        CG::Rect below;
        const auto sublayerToRoot = boundsShift(layer).concat(localToRoot);
        for (const auto& sublayer : layer.sublayers())
            unite(below, drawTree(context, *sublayer, sublayerToRoot, pass, forced));
        context.restore();
        // Clipped as paintedArea clips it, so the recorded and predicted areas agree.
        if (layer.masksToBounds())
            below = below.intersection(boundingBox(local, localToRoot));
        unite(area, below);

        if (layer.borderWidth() > 0)
            context.strokeRoundedRect(local, layer.cornerRadius(), layer.borderWidth(), layer.borderColor());

        if (grouped)
            context.endTransparencyLayer();
        context.restore();
        if (pass.record)
            layer.setDrawnArea(area);
        return area;
    }

} // namespace

void drawPicture(CG::Context& context, const CA::Layer& layer, const CG::ImagePtr& image, const CG::Rect& rect)
{
    drawPictureInSlot(context, layer, 0, image, rect);
}

CG::ImagePtr PictureCache::pictureFor(const CA::Layer& layer, const CG::ImagePtr& image, CG::Size pixelSize)
{
    return cachedPicture(layer, 0, image, pixelSize);
}

void PictureCache::discard(const CA::Layer& layer)
{
    auto& cache = pictureCache();
    std::lock_guard lock(cache.mutex);
    // The index is ordered by layer and then slot, so starting from the smallest slot reaches each
    // of this layer's entries in turn. The iterator moves on before erase removes its node.
    for (auto it = cache.index.lower_bound({ &layer, std::numeric_limits<int>::min() });
         it != cache.index.end() && it->first.first == &layer;) {
        auto entry = (it++)->second;
        cache.erase(entry);
    }
}

void PictureCache::clear()
{
    auto& cache = pictureCache();
    std::lock_guard lock(cache.mutex);
    // A limit of 0 drops every entry.
    cache.evictTo(0);
}

std::size_t PictureCache::budget()
{
    auto& cache = pictureCache();
    std::lock_guard lock(cache.mutex);
    return cache.budget;
}

void PictureCache::setBudget(std::size_t bytes)
{
    auto& cache = pictureCache();
    std::lock_guard lock(cache.mutex);
    cache.budget = bytes;
    // Lowering the budget evicts immediately; raising it evicts nothing.
    cache.evictTo(bytes);
}

std::size_t PictureCache::bytesHeld()
{
    auto& cache = pictureCache();
    std::lock_guard lock(cache.mutex);
    return cache.bytes;
}

std::size_t PictureCache::count()
{
    auto& cache = pictureCache();
    std::lock_guard lock(cache.mutex);
    return cache.entries.size();
}

std::uint64_t PictureCache::copiesMade()
{
    auto& cache = pictureCache();
    std::lock_guard lock(cache.mutex);
    return cache.copies;
}

FrameBuffer::FrameBuffer() = default;
FrameBuffer::~FrameBuffer() = default;

std::optional<CG::Rect> FrameBuffer::update(const UI::View& root, double scale)
{
    // A non-positive or NaN scale means the main screen's scale.
    if (!(scale > 0))
        scale = CG::mainScreenScale();
    const auto& layer = root.layer();
    const CG::Rect bounds = root.bounds();
    // Taken on every update, so uncovered areas are consumed even when the buffer is rebuilt.
    auto uncovered = layer->takeUncoveredArea();
    // A new size, scale or root starts a new picture that is drawn whole. If the bitmap cannot be
    // made, nothing is drawn and the display marks stay set.
    if (!m_context || m_context->size() != bounds.size || m_context->scale() != scale || m_root != layer.get()) {
        const bool isWindow = dynamic_cast<const UI::Window*>(&root) != nullptr;
        m_context = CG::Context::createBitmap(bounds.size, scale, isWindow);
        m_root = layer.get();
        m_full = true;
        if (!m_context)
            return std::nullopt;
    }
    const CG::Rect whole { 0, 0, bounds.width(), bounds.height() };
    // Root coordinates: the root drawn at its own origin, as a snapshot draws it.
    const auto rootShift = CG::AffineTransform::translation(-layer->frame().x(), -layer->frame().y());
    CG::Rect damage;
    if (m_full) {
        damage = whole;
    } else {
        for (const auto& rect : uncovered)
            unite(damage, rect);
        collectDamage(*layer, rootShift, damage);
        if (!damage.isEmpty()) {
            // Out to whole pixels, so the repainted pixels come out as a whole frame would draw them.
            const double x0 = std::floor(damage.minX() * scale) / scale, y0 = std::floor(damage.minY() * scale) / scale;
            const double x1 = std::ceil(damage.maxX() * scale) / scale, y1 = std::ceil(damage.maxY() * scale) / scale;
            damage = CG::Rect { x0, y0, x1 - x0, y1 - y0 }.intersection(whole);
        }
    }
    // When nothing changed, the marks are cleared and nothing is drawn.
    if (damage.isEmpty()) {
        layer->clearDisplayMarks();
        return std::nullopt;
    }
    cairo_t* cr = m_context->cairo();
    m_context->save();
    m_context->clipToRect(damage);
    cairo_save(cr);
    // SOURCE replaces the pixels rather than blending, so the clipped area starts transparent
    // before the tree is drawn over it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    m_context->translate(-layer->frame().x(), -layer->frame().y());
    Pass pass;
    // A full repaint sets no clip, so every visible layer is drawn and recorded.
    if (!m_full)
        pass.clip = damage;
    pass.record = true;
    drawTree(*m_context, *layer, rootShift, pass, false);
    m_context->restore();
    // Marks are cleared only after drawing, so the next update sees only later changes.
    layer->clearDisplayMarks();
    m_full = false;
    ++m_frames;
    m_layersDrawn += pass.layers;
    return damage;
}

CG::ImagePtr FrameBuffer::makeImage() const { return m_context ? m_context->makeImage() : nullptr; }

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
    // Draws the view at its own origin, as FrameBuffer::update does.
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
    // False when the PNG cannot be made or the file cannot be written.
    return png && png->writeToFile(path);
}

} // namespace Render
