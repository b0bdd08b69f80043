/*
 * Holds decoded pictures as RGBA bytes (four per pixel, rows top to bottom) together with a scale
 * and an EXIF-style orientation. Every public way of making an image from pixels goes through
 * createWithPixels, which checks the size. Decoding picks PNG or JPEG by looking at the bytes
 * themselves. decode shrinks a picture to cover a requested size, imageNamed keeps each bundle
 * image it loads, and normalized rewrites the pixels upright. Sizes in points divide pixels by
 * scale and swap sides for quarter-turned orientations.
 */
#include <CG/Context.h>
#include <CG/Image.h>

#include "Codec.h"
#include "PixelBuffers.h"

#include <NS/Bundle.h>
#include <NS/RunLoop.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace CG {

namespace {
    // Starts at 2.0 until setMainScreenScale stores another value; it is atomic so any thread may
    // read it.
    std::atomic<double> s_screenScale { 2.0 };
    // Counts decodes started on the main thread; testing::mainThreadDecodes reads it.
    std::atomic<std::uint64_t> s_mainThreadDecodes { 0 };

    void noteDecode()
    {
        if (NS::isMainThread())
            ++s_mainThreadDecodes;
    }

    // The quarter-turned orientations, whose stored width and height trade places when the picture
    // is shown upright.
    bool isTurned(ImageOrientation o)
    {
        return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored
            || o == ImageOrientation::RightMirrored;
    }
}

// byTag has nine entries: index 0 is unused, so a tag value indexes it directly. Any value outside
// 1…8 gives Up.
ImageOrientation orientationFromExif(int exifValue)
{
    using O = ImageOrientation;
    // Indexed by the EXIF tag value 1…8.
    static constexpr O byTag[] = { O::Up, O::Up, O::UpMirrored, O::Down, O::DownMirrored, O::LeftMirrored, O::Right,
        O::RightMirrored, O::Left };
    return exifValue >= 1 && exifValue <= 8 ? byTag[exifValue] : O::Up;
}

namespace {
    // The inverse of orientationFromExif. The final return covers values outside the enumerators.
    int exifFromOrientation(ImageOrientation o)
    {
        using O = ImageOrientation;
        switch (o) {
        case O::Up:
            return 1;
        case O::UpMirrored:
            return 2;
        case O::Down:
            return 3;
        case O::DownMirrored:
            return 4;
        case O::LeftMirrored:
            return 5;
        case O::Right:
            return 6;
        case O::RightMirrored:
            return 7;
        case O::Left:
            return 8;
        }
        return 1;
    }
}

double mainScreenScale() { return s_screenScale.load(); }
// Zero, negative and NaN scales are ignored, since NaN > 0 is false.
void setMainScreenScale(double scale)
{
    if (scale > 0)
        s_screenScale.store(scale);
}

// A scale that is not positive becomes 1.0, so size() never divides by zero.
Image::Image(int width, int height, std::vector<std::uint8_t> pixels, double scale, ImageOrientation orientation)
    : m_width(width)
    , m_height(height)
    , m_pixels(std::move(pixels))
    , m_scale(scale > 0 ? scale : 1.0)
    , m_orientation(orientation)
{
}

// A big bitmap's memory goes back for the next frame or picture to use.
Image::~Image() { pixelBuffers::give(std::move(m_pixels)); }

std::shared_ptr<Image> Image::create()
{
    return std::shared_ptr<Image>(new Image(0, 0, {}, 1.0, ImageOrientation::Up));
}

std::shared_ptr<Image> Image::createWithPixels(
    int width, int height, std::vector<std::uint8_t> rgba, double scale, ImageOrientation orientation)
{
    // The pixel count is checked in 64 bits before any size_t multiplication. The buffer must be
    // exactly four bytes per pixel, e.g. 3×2 needs 24 bytes.
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > codec::maxPixels
        || rgba.size() != std::size_t(width) * std::size_t(height) * 4)
        return nullptr;
    return std::shared_ptr<Image>(new Image(width, height, std::move(rgba), scale, orientation));
}

std::uint64_t testing::mainThreadDecodes() { return s_mainThreadDecodes.load(); }

// Formats other than PNG and JPEG give null; the orientation comes from the EXIF value the decoder
// reports.
std::shared_ptr<Image> Image::imageWithData(const NS::Data& data, double scale)
{
    noteDecode();
    auto bytes = data.span();
    std::optional<codec::Bitmap> bitmap;
    if (codec::looksLikePNG(bytes))
        bitmap = codec::decodePNG(bytes);
    else if (codec::looksLikeJPEG(bytes))
        bitmap = codec::decodeJPEG(bytes);
    if (!bitmap)
        return nullptr;
    return createWithPixels(
        bitmap->width, bitmap->height, std::move(bitmap->rgba), scale, orientationFromExif(bitmap->exifOrientation));
}

std::shared_ptr<Image> Image::decode(const NS::Data& data, Size pixelSize, double scale)
{
    // A zero, negative or NaN requested size falls back to a full-size decode.
    if (!(pixelSize.width > 0) || !(pixelSize.height > 0))
        return imageWithData(data, scale);
    noteDecode();
    auto bytes = data.span();
    // A PNG is always treated as Up (EXIF value 1).
    const int exif = codec::looksLikeJPEG(bytes) ? codec::exifOrientation(bytes) : 1;
    const ImageOrientation orientation = orientationFromExif(exif);
    // The asked size is upright; the decoder works in stored pixels.
    double wantW = std::min(pixelSize.width, 1e6), wantH = std::min(pixelSize.height, 1e6);
    if (isTurned(orientation))
        std::swap(wantW, wantH);
    std::optional<codec::Bitmap> bitmap;
    if (codec::looksLikePNG(bytes)) {
        bitmap = codec::decodePNG(bytes);
    } else if (codec::looksLikeJPEG(bytes)) {
        // Cover the asked size with the picture's aspect ratio kept: the DCT scale needs both sides covered.
        int fullW = 0, fullH = 0;
        if (codec::jpegSize(bytes, fullW, fullH)) {
            // f is the larger ratio, so both sides reach the wanted size. E.g. a 4000×3000 JPEG
            // with 400×400 wanted gives f = 0.1333 and asks for 534×400. The −1e-9 stops an exact
            // product from being rounded up a pixel.
            const double f = std::max(wantW / fullW, wantH / fullH);
            bitmap = codec::decodeJPEG(bytes, int(std::ceil(fullW * f - 1e-9)), int(std::ceil(fullH * f - 1e-9)));
        }
    }
    if (!bitmap)
        return nullptr;
    // The decoder may return more than was asked (PNG is always full size), so a second pass
    // shrinks it to just cover the wanted size. When f ≥ 1 the bitmap is kept as it is.
    const double f = std::max(wantW / bitmap->width, wantH / bitmap->height);
    if (f < 1) {
        const int w = std::max(1, int(std::ceil(bitmap->width * f - 1e-9)));
        const int h = std::max(1, int(std::ceil(bitmap->height * f - 1e-9)));
        if (w < bitmap->width || h < bitmap->height) {
            bitmap->rgba = codec::downscale(bitmap->rgba.data(), bitmap->width, bitmap->height, w, h);
            bitmap->width = w;
            bitmap->height = h;
        }
    }
    return createWithPixels(bitmap->width, bitmap->height, std::move(bitmap->rgba), scale, orientation);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, double scale)
{
    auto data = NS::Data::dataWithContentsOfFile(path);
    return data ? imageWithData(*data, scale) : nullptr;
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Image>> cache;

    std::string base = name;
    // ".png" is stripped only when a name remains before it. Names with '/' or NUL are refused, so
    // the lookup stays among the bundle's resources.
    if (base.size() > 4 && base.ends_with(".png"))
        base.resize(base.size() - 4);
    if (base.empty() || base.find('/') != std::string::npos || base.find('\0') != std::string::npos)
        return nullptr;

    // The cache is shared by all callers and nothing is removed from it. Failures are not cached,
    // so a missing image is looked up again on each call.
    std::lock_guard lock(mutex);
    auto found = cache.find(base);
    if (found != cache.end())
        return found->second;

    const auto& bundle = NS::Bundle::mainBundle();
    std::shared_ptr<Image> image;
    // The @2x file is preferred, at scale 2. Otherwise the plain file is used at scale 1.
    if (auto path = bundle.pathForResource(base + "@2x", "png"))
        image = imageWithContentsOfFile(*path, 2.0);
    if (!image) {
        if (auto path = bundle.pathForResource(base, "png"))
            image = imageWithContentsOfFile(*path, 1.0);
    }
    if (!image)
        return nullptr;
    image->m_name = base;
    cache.emplace(base, image);
    return image;
}

std::shared_ptr<Image> Image::imageWithColor(Color color, Size size, double scale)
{
    auto context = Context::createBitmap(size, scale, false);
    if (!context)
        return nullptr;
    context->fillRect({ { 0, 0 }, size }, color);
    return context->makeImage(1.0);
}

std::shared_ptr<Image> Image::withScale(double scale) const
{
    // Without a bitmap the result is a fresh empty image at scale 1, not the requested scale.
    // Otherwise the pixels are copied into the new image.
    if (!hasBitmap())
        return create();
    return std::shared_ptr<Image>(new Image(m_width, m_height, m_pixels, scale, m_orientation));
}

Size Image::size() const
{
    // E.g. 300×200 pixels at scale 2 with orientation Right gives 100×150 points.
    Size s { m_width / m_scale, m_height / m_scale };
    return isTurned(m_orientation) ? Size { s.height, s.width } : s;
}

Color Image::pixelAt(int x, int y) const
{
    // Out-of-range coordinates give the clear color instead of reading outside the buffer.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return Color::clearColor();
    const std::uint8_t* p = &m_pixels[(std::size_t(y) * m_width + x) * 4];
    return { p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0 };
}

std::shared_ptr<Image> Image::normalized() const
{
    // An image that is already Up, or empty, is returned as the same object.
    if (m_orientation == ImageOrientation::Up || !hasBitmap())
        return std::const_pointer_cast<Image>(self<Image>());
    const int w = m_width, h = m_height;
    const bool turned = isTurned(m_orientation);
    const int uw = turned ? h : w, uh = turned ? w : h;
    std::vector<std::uint8_t> out(m_pixels.size());
    // Each upright pixel (u, v) takes its value from stored pixel (sx, sy). E.g. for Right with
    // w=3 and h=2, the output is 2×3 and (0,0) reads stored (0,1).
    for (int v = 0; v < uh; ++v) {
        for (int u = 0; u < uw; ++u) {
            int sx = u, sy = v;
            switch (m_orientation) {
            case ImageOrientation::Up:
                break;
            case ImageOrientation::Down:
                sx = w - 1 - u;
                sy = h - 1 - v;
                break;
            case ImageOrientation::Right:
                sx = v;
                sy = h - 1 - u;
                break;
            case ImageOrientation::Left:
                sx = w - 1 - v;
                sy = u;
                break;
            case ImageOrientation::UpMirrored:
                sx = w - 1 - u;
                break;
            case ImageOrientation::DownMirrored:
                sy = h - 1 - v;
                break;
            case ImageOrientation::LeftMirrored:
                sx = v;
                sy = u;
                break;
            case ImageOrientation::RightMirrored:
                sx = w - 1 - v;
                sy = h - 1 - u;
                break;
            }
            std::copy_n(&m_pixels[(std::size_t(sy) * w + sx) * 4], 4, &out[(std::size_t(v) * uw + u) * 4]);
        }
    }
    // The result is Up at the same scale, so its point size matches the original.
    return std::shared_ptr<Image>(new Image(uw, uh, std::move(out), m_scale, ImageOrientation::Up));
}

std::shared_ptr<Image> Image::downscaled(Size pixelSize) const
{
    // This same object is returned whenever nothing would change.
    auto self = std::const_pointer_cast<Image>(std::static_pointer_cast<const Image>(shared_from_this()));
    if (!hasBitmap() || !(pixelSize.width >= 1) || !(pixelSize.height >= 1))
        return self;
    // The requested size is upright. It is rounded, capped at 1e6, then swapped into stored pixels
    // for turned orientations.
    int w = int(std::min(std::round(pixelSize.width), 1e6)), h = int(std::min(std::round(pixelSize.height), 1e6));
    if (isTurned(m_orientation))
        std::swap(w, h);
    // The image is never enlarged, and the same size is a no-op.
    if (w > m_width || h > m_height || (w == m_width && h == m_height))
        return self;
    const Size points = size();
    auto pixels = codec::downscale(m_pixels.data(), m_width, m_height, w, h);
    // Keep the point size: the scale follows the narrower side.
    const double upright = isTurned(m_orientation) ? h : w;
    // E.g. 400 upright pixels across 200 points gives scale 2.
    const double newScale = points.width > 0 ? upright / points.width : m_scale;
    return std::shared_ptr<Image>(new Image(w, h, std::move(pixels), newScale, m_orientation));
}

std::shared_ptr<Image> Image::scaledToSize(Size size, double scale) const
{
    auto context = Context::createBitmap(size, scale, false);
    if (!context)
        return nullptr;
    context->drawImage(*this, { { 0, 0 }, size });
    return context->makeImage();
}

std::optional<NS::Data> Image::JPEGRepresentation(double quality) const
{
    if (!hasBitmap())
        return std::nullopt;
    // NaN counts as 1. The value is clamped to 0…1 and mapped to 0…100, so 0.85 becomes 85.
    int q = int(std::lround(std::clamp(std::isnan(quality) ? 1.0 : quality, 0.0, 1.0) * 100));
    // The stored pixels are encoded unrotated, and the orientation is written as its EXIF tag
    // value.
    auto bytes = codec::encodeJPEG(m_width, m_height, m_pixels.data(), q, exifFromOrientation(m_orientation));
    if (!bytes)
        return std::nullopt;
    return NS::Data(std::move(*bytes));
}

bool Image::JPEGRepresentation(double quality, const std::function<bool(NS::Data piece)>& piece) const
{
    // Without a bitmap, or with an empty callback, nothing is encoded and the result is false.
    if (!hasBitmap() || !piece)
        return false;
    int q = int(std::lround(std::clamp(std::isnan(quality) ? 1.0 : quality, 0.0, 1.0) * 100));
    return codec::encodeJPEG(m_width, m_height, m_pixels.data(), q, exifFromOrientation(m_orientation),
        [&piece](std::vector<std::uint8_t> bytes) { return piece(NS::Data(std::move(bytes))); });
}

std::optional<NS::Data> Image::PNGRepresentation() const
{
    if (!hasBitmap())
        return std::nullopt;
    // The PNG is written from upright pixels, since this encoder is given no orientation tag.
    auto upright = normalized();
    auto bytes = codec::encodePNG(upright->m_width, upright->m_height, upright->m_pixels.data());
    if (!bytes)
        return std::nullopt;
    return NS::Data(std::move(*bytes));
}

} // namespace CG
