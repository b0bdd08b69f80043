#pragma once

#include <CG/Color.h>
#include <CG/Geometry.h>
#include <NS/Data.h>
#include <NS/Object.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace CG {

// How the stored pixels are turned to show the picture upright (as a camera's JPEG says in its EXIF data).
// The values follow the phone platform's enumeration.
enum class ImageOrientation {
    Up = 0,
    Down = 1, // 180°
    Left = 2, // 90° counter-clockwise
    Right = 3, // 90° clockwise
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// The orientation an EXIF orientation tag (1…8) stands for; Up for anything else.
ImageOrientation orientationFromExif(int exifValue);

// The scale of the main screen (points → pixels); a drawing context of scale 0 uses it. 2 unless set.
double mainScreenScale();
void setMainScreenScale(double);

// An immutable bitmap picture: pixels (8-bit RGBA, not premultiplied, rows top to bottom), a scale
// (pixels per point) and an orientation. An empty image (`create()`) has no pixels at all.
class Image final : public NS::Object {
public:
    // An empty image: no bitmap, size 0×0.
    static std::shared_ptr<Image> create();
    // From width × height RGBA pixels (4 bytes each, rows top to bottom). Nothing when the byte count is wrong.
    static std::shared_ptr<Image> createWithPixels(int width, int height, std::vector<std::uint8_t> rgba,
        double scale = 1.0, ImageOrientation = ImageOrientation::Up);
    // Decodes PNG or JPEG bytes (scale 1). Nothing for anything else, corrupt or truncated bytes.
    static std::shared_ptr<Image> imageWithData(const NS::Data&, double scale = 1.0);
    // Decodes PNG or JPEG bytes for showing at `pixelSize` (upright pixels, e.g. a tile's points × screen scale):
    // the picture comes out just large enough to cover that size with its aspect ratio kept, never larger than
    // stored. JPEG is decoded at a reduced DCT scale, then area-averaged down; the orientation is kept as with
    // imageWithData. Its point size is its pixel size over `scale`. A zero size decodes the whole picture.
    static std::shared_ptr<Image> decode(const NS::Data&, Size pixelSize, double scale = 1.0);
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path, double scale = 1.0);
    // The image of that name from the bundle's images folder ("name", "name.png"; "name@2x.png" has scale 2).
    // Nothing when there is none; the same name gives the same object.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // A picture of `size` points at `scale` (0 = main screen) filled with one colour, given scale 1 as the
    // phone's helper does (its point size is then the pixel size). Nothing for an empty size.
    static std::shared_ptr<Image> imageWithColor(Color, Size size = { 1, 1 }, double scale = 0);

    // The same bitmap and orientation at another scale (as building a picture from another's bitmap does).
    std::shared_ptr<Image> withScale(double scale) const;
    // The same picture with its orientation applied to the pixels (orientation Up); itself when already Up.
    std::shared_ptr<Image> normalized() const;
    // The picture area-averaged down to `pixelSize` upright pixels (stretched to exactly that size, the
    // orientation kept, the point size unchanged). Itself when that is not smaller in both directions.
    std::shared_ptr<Image> downscaled(Size pixelSize) const;
    // A new picture of `size` points at `scale` (0 = main screen) with this one drawn stretched into it.
    std::shared_ptr<Image> scaledToSize(Size size, double scale = 0) const;

    bool hasBitmap() const { return m_width > 0 && m_height > 0; }
    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    double scale() const { return m_scale; }
    ImageOrientation orientation() const { return m_orientation; }
    // The size in points, upright (width and height swap for a turned picture).
    Size size() const;
    const std::vector<std::uint8_t>& pixels() const { return m_pixels; }
    // The stored pixel at (x, y) (not turned); clear outside the bitmap.
    Color pixelAt(int x, int y) const;

    // The name it was loaded under with imageNamed (empty otherwise).
    const std::string& name() const { return m_name; }

    // Encodings of the upright picture. JPEG quality 0…1 (clamped); transparent parts come out dark, as
    // colours are flattened onto black. Nothing for an empty image.
    std::optional<NS::Data> JPEGRepresentation(double quality) const;
    std::optional<NS::Data> PNGRepresentation() const;
    // The same JPEG handed to `piece` as it is encoded, a piece at a time in order, so that it can be stored while
    // the rest is still being encoded. False (and no more pieces) when there is no picture, the encoding fails or
    // `piece` answers false.
    bool JPEGRepresentation(double quality, const std::function<bool(NS::Data piece)>& piece) const;

    std::string className() const override { return "Image"; }
    ~Image() override;

private:
    friend class Context;
    Image(int width, int height, std::vector<std::uint8_t> pixels, double scale, ImageOrientation);
    int m_width { 0 };
    int m_height { 0 };
    std::vector<std::uint8_t> m_pixels;
    double m_scale { 1 };
    ImageOrientation m_orientation { ImageOrientation::Up };
    std::string m_name;
    // The upright, premultiplied copy a drawing context paints from, made on first use.
    mutable std::mutex m_drawingMutex;
    mutable std::shared_ptr<void> m_drawingSurface;
};

using ImagePtr = std::shared_ptr<Image>;

namespace testing {
    // How many times bytes were decoded into a picture on the main thread (imageWithData, decode and the files
    // and names that go through them) since the program started.
    std::uint64_t mainThreadDecodes();
}

} // namespace CG
