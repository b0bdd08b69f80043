#pragma once

#include <CG/Color.h>
#include <CG/Font.h>
#include <CG/Geometry.h>
#include <CG/Image.h>

#include <memory>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;

namespace CG {

// A 2-D drawing context over a bitmap (Cairo). Coordinates are points with the origin at the top left; the
// bitmap has size × scale pixels. Used for image drawing contexts and by the renderer.
class Context {
public:
    // A transparent (or, when opaque, black) bitmap of `size` points at `scale` (0 = main screen scale).
    // Nothing for an empty or oversized bitmap.
    static std::unique_ptr<Context> createBitmap(Size size, double scale = 0, bool opaque = false);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Size size() const { return m_size; }
    double scale() const { return m_scale; }
    int pixelWidth() const { return m_pixelWidth; }
    int pixelHeight() const { return m_pixelHeight; }

    void save();
    void restore();
    void translate(Float dx, Float dy);
    void concat(const AffineTransform&);
    void clipToRect(Rect);
    void clipToRoundedRect(Rect, Float radius);

    void fillRect(Rect, Color);
    void fillRoundedRect(Rect, Float radius, Color);
    // A border of `width` drawn inside the rectangle's edge.
    void strokeRoundedRect(Rect, Float radius, Float width, Color);
    // The image, upright, stretched to fill `rect`.
    void drawImage(const Image&, Rect, double alpha = 1.0);
    // Another context's bitmap stretched to fill `rect`, painted as drawImage paints a picture of it (the same
    // pixels as `drawImage(*other.makeImage(), rect)`, without making the picture).
    void drawBitmap(const Context& other, Rect);
    void drawText(std::string_view text, Rect, const Font&, Color, const TextStyle& = {});

    // Everything drawn between begin and end is composited at once with `alpha`.
    void beginTransparencyLayer(double alpha);
    void endTransparencyLayer();

    // Blurs what has been drawn under `rect` so far (radius in points), within the current clip.
    void blurRect(Rect, Float radius);

    // The bitmap so far, as an image of the context's scale (or `scale` when given).
    std::shared_ptr<Image> makeImage() const;
    std::shared_ptr<Image> makeImage(double scale) const;

    // The bitmap's own memory (after pending drawing is flushed): 32-bit native-endian pixels, premultiplied
    // ARGB (xRGB for an opaque context), `stride()` bytes per row. Valid while the context lives.
    const unsigned char* pixelData() const;
    int stride() const;

    cairo_t* cairo() const { return m_cr; }

private:
    Context() = default;
    cairo_t* m_cr { nullptr };
    Size m_size;
    double m_scale { 1 };
    int m_pixelWidth { 0 };
    int m_pixelHeight { 0 };
    std::vector<double> m_layerAlphas;
};

} // namespace CG
