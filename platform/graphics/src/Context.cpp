/*
 * Draws into a Cairo image surface backed by a recycled pixel buffer, and turns those pixels back
 * into straight-alpha RGBA Images. createBitmap sizes the surface in device pixels (logical size
 * times scale) and scales the Cairo matrix, so every drawing call takes logical units. Images are
 * drawn through a premultiplied surface built once and cached on the Image under its mutex.
 * Transparency layers pair Cairo groups with a stack of alphas, and blurRect reads back the device
 * pixels under a rectangle, box-blurs them and writes them back in place. makeImage
 * un-premultiplies the surface into a new Image.
 */
#include <CG/Context.h>

#include "Codec.h"
#include "PixelBuffers.h"
#include "TextLayout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace CG {

namespace {

    // Lets unique_ptr drop a surface reference through cairo_surface_destroy rather than delete.
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

    // A premultiplied ARGB32 surface holding the image's pixels, upright.
    SurfacePtr makeSurface(const Image& image)
    {
        auto upright = image.normalized();
        const int w = upright->pixelWidth(), h = upright->pixelHeight();
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        // Cairo requires a flush before its pixel memory is written directly, and mark_dirty
        // afterwards so it drops any cached copy of the old contents.
        cairo_surface_flush(surface.get());
        unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        const auto& pixels = upright->pixels();
        for (int y = 0; y < h; ++y) {
            // Rows are addressed by Cairo's stride, which may be wider than w × 4 bytes.
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
            const std::uint8_t* src = &pixels[std::size_t(y) * w * 4];
            for (int x = 0; x < w; ++x, src += 4) {
                std::uint32_t a = src[3];
                // Premultiplies with rounding: r = 200, a = 128 gives (25600 + 127) / 255 = 100.
                // The word is packed as native-endian ARGB32, alpha in the top byte.
                std::uint32_t r = (src[0] * a + 127) / 255, g = (src[1] * a + 127) / 255, b = (src[2] * a + 127) / 255;
                row[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(surface.get());
        return surface;
    }

    // `surface` stretched to fill `rect`, padded at its edges, with Cairo's good filter.
    void paintSurface(cairo_t* cr, cairo_surface_t* surface, Rect rect, double alpha)
    {
        // The scale maps the whole surface onto rect, so a 200-pixel-wide surface drawn into a
        // 100-wide rect is scaled by 0.5. The clip is set before the transform, so it stays in
        // rect's units and keeps the padded edges from spilling outside rect.
        const double w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        cairo_save(cr);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.x(), rect.y());
        cairo_scale(cr, rect.width() / w, rect.height() / h);
        cairo_set_source_surface(cr, surface, 0, 0);
        // PAD repeats edge pixels when filtering samples past the border, so the edges do not fade
        // toward transparent.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(cr, std::min(alpha, 1.0));
        cairo_restore(cr);
    }

    void roundedRectPath(cairo_t* cr, Rect rect, Float radius)
    {
        // The radius is clamped to half the shorter side (a 40 × 20 rect with radius 15 gets 10).
        // Zero or negative gives a plain rectangle.
        radius = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
        if (radius <= 0) {
            cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
            return;
        }
        const double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
        // A new sub-path keeps the first arc from being joined by a line to any current point. The
        // arcs go corner by corner from the top-right, each adding the straight side that leads to
        // it.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
        cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }

    void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

    // One pass of a horizontal box blur over premultiplied ARGB32 pixels (each channel alike).
    void boxBlurRows(std::vector<std::uint32_t>& pixels, int width, int height, int radius)
    {
        // The row is copied because the line is overwritten while the window still needs its
        // original values. Reads past either end repeat the edge pixel.
        std::vector<std::uint32_t> row(width);
        const int window = 2 * radius + 1;
        for (int y = 0; y < height; ++y) {
            std::uint32_t* line = &pixels[std::size_t(y) * width];
            std::copy_n(line, width, row.begin());
            std::uint32_t sum[4] = { 0, 0, 0, 0 };
            // A sign of -1 wraps in unsigned arithmetic, so subtracting still gives the exact sum.
            auto add = [&](std::uint32_t p, int sign) {
                for (int c = 0; c < 4; ++c)
                    sum[c] += std::uint32_t(sign) * ((p >> (c * 8)) & 0xFF);
            };
            auto at = [&](int x) { return row[std::clamp(x, 0, width - 1)]; };
            for (int x = -radius; x <= radius; ++x)
                add(at(x), 1);
            // A sliding sum: each step adds the pixel entering at x + radius + 1 and removes the
            // one leaving at x - radius. With radius 1, alphas 0, 255, 0 give the centre (255 + 1)
            // / 3 = 85.
            for (int x = 0; x < width; ++x) {
                std::uint32_t out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= ((sum[c] + window / 2) / window) << (c * 8);
                line[x] = out;
                add(at(x + radius + 1), 1);
                add(at(x - radius), -1);
            }
        }
    }

    // Swaps rows and columns and the two sizes, so a row pass then blurs columns. Two transposes
    // restore the original layout.
    void transpose(std::vector<std::uint32_t>& pixels, int& width, int& height)
    {
        std::vector<std::uint32_t> out(pixels.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out[std::size_t(x) * height + y] = pixels[std::size_t(y) * width + x];
        pixels.swap(out);
        std::swap(width, height);
    }

} // namespace

std::unique_ptr<Context> Context::createBitmap(Size size, double scale, bool opaque)
{
    // `!(x > 0)` also catches NaN, which falls back to the screen scale like zero or negative
    // values.
    if (!(scale > 0))
        scale = mainScreenScale();
    if (!(size.width > 0) || !(size.height > 0))
        return nullptr;
    // The epsilon keeps rounding noise from adding a pixel: 33.3333 × 3 may come out just above
    // 100 but still yields 100.
    const double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
    // Each side is capped at Cairo's 32767 image limit and the area at codec::maxPixels.
    if (pw > 32767 || ph > 32767 || pw * ph > double(codec::maxPixels))
        return nullptr;
    std::unique_ptr<Context> context(new Context);
    context->m_size = size;
    context->m_scale = scale;
    context->m_pixelWidth = int(pw);
    context->m_pixelHeight = int(ph);
    // The pixels live in a recycled buffer, cleared as a new surface would be (transparent, or black when
    // opaque); the buffer goes back when the surface is destroyed.
    const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    const int stride = cairo_format_stride_for_width(format, context->m_pixelWidth);
    if (stride <= 0)
        return nullptr;
    // Heap-allocated so that ownership can pass to the surface's user data, whose destroy callback
    // returns the vector to pixelBuffers.
    auto* buffer = new std::vector<std::uint8_t>(
        pixelBuffers::takeCleared(std::size_t(stride) * std::size_t(context->m_pixelHeight)));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        buffer->data(), format, context->m_pixelWidth, context->m_pixelHeight, stride);
    // Only the key's address matters, as a unique identity for this user-data slot.
    static cairo_user_data_key_t bufferKey;
    auto giveBack = [](void* held) {
        auto* pixels = static_cast<std::vector<std::uint8_t>*>(held);
        pixelBuffers::give(std::move(*pixels));
        delete pixels;
    };
    // If attaching fails the callback is never installed, so the buffer is freed here by hand.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_set_user_data(surface, &bufferKey, buffer, giveBack) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete buffer;
        return nullptr;
    }
    // The Cairo context holds its own reference to the surface, so dropping ours ties the surface
    // and buffer to m_cr's lifetime.
    context->m_cr = cairo_create(surface);
    cairo_surface_destroy(surface);
    // The returned-null context still owns m_cr, which its destructor destroys.
    if (cairo_status(context->m_cr) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_scale(context->m_cr, scale, scale);
    return context;
}

Context::~Context()
{
    if (m_cr)
        cairo_destroy(m_cr);
}

void Context::save() { cairo_save(m_cr); }
void Context::restore() { cairo_restore(m_cr); }
void Context::translate(Float dx, Float dy) { cairo_translate(m_cr, dx, dy); }

void Context::concat(const AffineTransform& t)
{
    cairo_matrix_t m;
    // AffineTransform's a, b, c, d, tx, ty fill Cairo's xx, yx, xy, yy, x0, y0, and the matrix is
    // composed onto the current one.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}

void Context::clipToRect(Rect rect)
{
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cr);
}

void Context::clipToRoundedRect(Rect rect, Float radius)
{
    roundedRectPath(m_cr, rect, radius);
    cairo_clip(m_cr);
}

void Context::fillRect(Rect rect, Color color) { fillRoundedRect(rect, 0, color); }

void Context::fillRoundedRect(Rect rect, Float radius, Color color)
{
    if (rect.isEmpty() || color.isClear())
        return;
    setColor(m_cr, color);
    roundedRectPath(m_cr, rect, radius);
    cairo_fill(m_cr);
}

void Context::strokeRoundedRect(Rect rect, Float radius, Float width, Color color)
{
    if (rect.isEmpty() || !(width > 0) || color.isClear())
        return;
    // The stroke is centred on its path, so the path is inset by half the width to keep the stroke
    // inside rect. Width 2 on 0…10 strokes the path 1…9 and covers 0…10. The radius shrinks by the
    // same amount so the outer edge keeps the given radius.
    const Float half = width / 2;
    setColor(m_cr, color);
    cairo_set_line_width(m_cr, width);
    roundedRectPath(m_cr, rect.insetBy(half, half), std::max<Float>(radius - half, 0));
    cairo_stroke(m_cr);
}

void Context::drawImage(const Image& image, Rect rect, double alpha)
{
    if (!image.hasBitmap() || rect.isEmpty() || alpha <= 0)
        return;
    std::shared_ptr<void> cached;
    {
        // The surface is built lazily under the image's mutex, and the shared_ptr is copied out so
        // painting runs unlocked and keeps the surface alive even if the cache is replaced. When
        // makeSurface fails nothing is cached, and a later call tries again.
        std::lock_guard lock(image.m_drawingMutex);
        if (!image.m_drawingSurface) {
            if (auto made = makeSurface(image))
                image.m_drawingSurface = std::shared_ptr<void>(
                    made.release(), [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
        }
        cached = image.m_drawingSurface;
    }
    if (auto* surface = static_cast<cairo_surface_t*>(cached.get()))
        paintSurface(m_cr, surface, rect, alpha);
}

void Context::drawBitmap(const Context& other, Rect rect)
{
    // Painting a surface onto itself is refused.
    if (rect.isEmpty() || &other == this)
        return;
    cairo_surface_t* surface = cairo_get_target(other.m_cr);
    cairo_surface_flush(surface);
    // The bitmap is premultiplied already: its pixels are those a picture of it would be turned back into.
    paintSurface(m_cr, surface, rect, 1.0);
}

void Context::drawText(std::string_view text, Rect rect, const Font& font, Color color, const TextStyle& style)
{
    if (text.empty() || rect.isEmpty() || color.isClear())
        return;
    // The lock covers both building and showing the shared layout, which other threads may reuse.
    std::lock_guard lock(text::mutex());
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cr);
    PangoLayout* layout = text::sharedLayout(text, font, rect.width(), rect.height(), style);
    const Size laid = text::layoutSize(layout);
    double y = rect.y();
    // With rect height 30 and laid-out height 18, the text starts 6 below rect's top.
    if (style.centerVertically)
        y += (rect.height() - laid.height) / 2;
    cairo_move_to(m_cr, rect.x(), y);
    setColor(m_cr, color);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
}

void Context::beginTransparencyLayer(double alpha)
{
    // Each alpha is paired with one pushed group. endTransparencyLayer pops both, and an unmatched
    // end is ignored.
    m_layerAlphas.push_back(std::clamp(alpha, 0.0, 1.0));
    cairo_push_group(m_cr);
}

void Context::endTransparencyLayer()
{
    if (m_layerAlphas.empty())
        return;
    double alpha = m_layerAlphas.back();
    m_layerAlphas.pop_back();
    cairo_pop_group_to_source(m_cr);
    cairo_paint_with_alpha(m_cr, alpha);
}

void Context::blurRect(Rect rect, Float radius)
{
    if (rect.isEmpty() || !(radius > 0))
        return;
    // The rectangle in pixels of the bitmap.
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    // All four corners are mapped to device space and their bounding box is taken, so a rotated or
    // skewed rect is still fully covered.
    double cx[4] = { x0, x1, x0, x1 }, cy[4] = { y0, y0, y1, y1 };
    for (int i = 0; i < 4; ++i)
        cairo_user_to_device(m_cr, &cx[i], &cy[i]);
    // Inside a transparency layer the pixels are those of the layer, which may be offset.
    cairo_surface_t* target = cairo_get_group_target(m_cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    const int targetWidth = cairo_image_surface_get_width(target),
              targetHeight = cairo_image_surface_get_height(target);
    // floor and ceil widen the box to whole pixels, and the box is clamped to the target's bounds.
    int px0 = std::max(0, int(std::floor(*std::min_element(cx, cx + 4) + offsetX)));
    int py0 = std::max(0, int(std::floor(*std::min_element(cy, cy + 4) + offsetY)));
    int px1 = std::min(targetWidth, int(std::ceil(*std::max_element(cx, cx + 4) + offsetX)));
    int py1 = std::min(targetHeight, int(std::ceil(*std::max_element(cy, cy + 4) + offsetY)));
    if (px1 <= px0 || py1 <= py0)
        return;
    int width = px1 - px0, height = py1 - py0;

    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[std::size_t(y) * width], data + std::size_t(py0 + y) * stride + std::size_t(px0) * 4,
            std::size_t(width) * 4);
    // An RGB24 pixel's top byte carries no alpha, so it is set opaque before blurring.
    if (cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24)
        for (auto& p : pixels)
            p |= 0xFF000000u;

    // Three box passes each way approximate a Gaussian.
    const int r = std::max(1, int(std::lround(radius * m_scale / 2)));
    for (int axis = 0; axis < 2; ++axis) {
        for (int pass = 0; pass < 3; ++pass)
            boxBlurRows(pixels, width, height, r);
        transpose(pixels, width, height);
    }

    // The surface wraps the vector's memory without copying; pixels is declared first, so it
    // outlives blurred.
    SurfacePtr blurred(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4));
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cr);
    // The clip was set in user space. The identity matrix then places the source in device
    // coordinates, and subtracting the offset converts group-surface pixels back into them.
    cairo_identity_matrix(m_cr);
    cairo_set_source_surface(m_cr, blurred.get(), px0 - offsetX, py0 - offsetY);
    // SOURCE replaces the pixels under the clip instead of compositing the blur over the original.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
    cairo_surface_flush(target);
}

const unsigned char* Context::pixelData() const
{
    cairo_surface_t* target = cairo_get_target(m_cr);
    cairo_surface_flush(target);
    return cairo_image_surface_get_data(target);
}

int Context::stride() const { return cairo_image_surface_get_stride(cairo_get_target(m_cr)); }

std::shared_ptr<Image> Context::makeImage() const { return makeImage(m_scale); }

std::shared_ptr<Image> Context::makeImage(double scale) const
{
    cairo_surface_t* target = cairo_get_target(m_cr);
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    const bool opaque = cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24;
    // Every byte is written below, so a recycled buffer needs no clearing.
    auto rgba = pixelBuffers::take(std::size_t(m_pixelWidth) * m_pixelHeight * 4);
    for (int y = 0; y < m_pixelHeight; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* out = &rgba[std::size_t(y) * m_pixelWidth * 4];
        for (int x = 0; x < m_pixelWidth; ++x, out += 4) {
            std::uint32_t p = row[x];
            std::uint32_t a = opaque ? 255 : p >> 24;
            std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // A fully clear pixel gets zero colour. Partial alpha is un-premultiplied with
            // rounding: a = 128, r = 100 gives (25500 + 64) / 128 = 199. The cap at 255 guards
            // channels that exceed their alpha.
            if (a == 0) {
                r = g = b = 0;
            } else if (a < 255) {
                r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
            }
            out[0] = std::uint8_t(r);
            out[1] = std::uint8_t(g);
            out[2] = std::uint8_t(b);
            out[3] = std::uint8_t(a);
        }
    }
    return Image::createWithPixels(m_pixelWidth, m_pixelHeight, std::move(rgba), scale);
}

} // namespace CG
