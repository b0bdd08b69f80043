#include "Codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace CG::codec {

namespace {

    bool sizeAcceptable(std::uint64_t width, std::uint64_t height)
    {
        return width > 0 && height > 0 && width * height <= maxPixels;
    }

    struct TjHandle {
        tjhandle handle;
        explicit TjHandle(tjhandle h)
            : handle(h)
        {
        }
        ~TjHandle()
        {
            if (handle)
                tjDestroy(handle);
        }
        TjHandle(const TjHandle&) = delete;
        TjHandle& operator=(const TjHandle&) = delete;
    };

    std::uint16_t read16(const std::uint8_t* p, bool bigEndian)
    {
        return bigEndian ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t((p[1] << 8) | p[0]);
    }
    std::uint32_t read32(const std::uint8_t* p, bool bigEndian)
    {
        return bigEndian
            ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
            : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }

    // The orientation tag of a TIFF block (the body of an EXIF segment after "Exif\0\0").
    int tiffOrientation(std::span<const std::uint8_t> tiff)
    {
        if (tiff.size() < 8)
            return 1;
        bool bigEndian;
        if (tiff[0] == 'M' && tiff[1] == 'M')
            bigEndian = true;
        else if (tiff[0] == 'I' && tiff[1] == 'I')
            bigEndian = false;
        else
            return 1;
        if (read16(tiff.data() + 2, bigEndian) != 42)
            return 1;
        std::uint64_t ifd = read32(tiff.data() + 4, bigEndian);
        if (ifd + 2 > tiff.size())
            return 1;
        unsigned count = read16(tiff.data() + ifd, bigEndian);
        for (unsigned i = 0; i < count; ++i) {
            std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
            if (entry + 12 > tiff.size())
                return 1;
            const std::uint8_t* e = tiff.data() + entry;
            if (read16(e, bigEndian) != 0x0112)
                continue;
            if (read16(e + 2, bigEndian) != 3) // SHORT
                return 1;
            int value = read16(e + 8, bigEndian);
            return value >= 1 && value <= 8 ? value : 1;
        }
        return 1;
    }

    // Deflate turns one byte into at most 1032: a PNG cannot hold more picture data than that many times its
    // own size. Checked from the header, before the picture is allocated, so a tiny file that claims a huge
    // picture costs nothing.
    bool pngDataFits(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
            return false;
        std::uint64_t width = read32(bytes.data() + 16, true);
        std::uint64_t height = read32(bytes.data() + 20, true);
        unsigned depth = bytes[24];
        unsigned channels = bytes[25] == 0 ? 1 : bytes[25] == 2 ? 3 : bytes[25] == 3 ? 1 : bytes[25] == 4 ? 2 : 4;
        if (width == 0 || height == 0 || width > maxPixels || height > maxPixels)
            return false;
        std::uint64_t rowBytes = (width * depth * channels + 7) / 8 + 1;
        return rowBytes * height <= std::uint64_t(bytes.size()) * 1032 + 1024;
    }

    // Progressive pictures are decoded scan by scan, each over the whole picture: a small file with thousands of
    // scans costs seconds. Counts the start-of-scan markers, walking segment by segment.
    constexpr int MaxJPEGScans = 100;
    bool jpegScansWithinLimit(std::span<const std::uint8_t> bytes)
    {
        int scans = 0;
        std::size_t i = 2;
        while (i + 4 <= bytes.size()) {
            if (bytes[i] != 0xFF) {
                ++i; // inside entropy-coded data: look for the next marker
                continue;
            }
            std::uint8_t marker = bytes[i + 1];
            if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
                i += marker == 0xFF ? 1 : 2; // stuffed byte, fill byte or restart marker
                continue;
            }
            if (marker == 0xD9)
                break; // end of picture
            std::size_t length = (std::size_t(bytes[i + 2]) << 8) | bytes[i + 3];
            if (marker == 0xDA && ++scans > MaxJPEGScans)
                return false;
            i += 2 + length; // entropy-coded data follows a start of scan; the loop walks through it
        }
        return true;
    }

    // Each block of a component costs at least one bit (the code of its DC difference), and a picture codes
    // every block of at least one of its components: a file with fewer bits than the smallest component has blocks
    // cannot hold the picture it declares. Checked from the frame header, before anything is allocated, so a tiny
    // file that claims a huge picture costs nothing. (Arithmetic coding can go below a bit a block; such files,
    // which cameras do not write, are held to the same bound.)
    bool jpegDataFits(std::span<const std::uint8_t> bytes)
    {
        std::size_t i = 2;
        while (i + 4 <= bytes.size()) {
            if (bytes[i] != 0xFF)
                return false;
            const std::uint8_t marker = bytes[i + 1];
            if (marker == 0xFF) {
                ++i; // fill byte
                continue;
            }
            if (marker == 0xDA || marker == 0xD9)
                return false; // picture data before any frame header
            const std::size_t length = (std::size_t(bytes[i + 2]) << 8) | bytes[i + 3];
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (!frame) {
                i += 2 + length;
                continue;
            }
            const std::uint8_t* header = bytes.data() + i + 4;
            if (length < 8 || i + 2 + length > bytes.size())
                return false;
            const std::uint64_t height = (std::uint64_t(header[1]) << 8) | header[2];
            const std::uint64_t width = (std::uint64_t(header[3]) << 8) | header[4];
            const int components = header[5];
            if (components == 0 || length < 8 + 3 * std::size_t(components))
                return false;
            std::uint64_t hMax = 0, vMax = 0;
            for (int c = 0; c < components; ++c) {
                hMax = std::max<std::uint64_t>(hMax, header[7 + 3 * c] >> 4);
                vMax = std::max<std::uint64_t>(vMax, header[7 + 3 * c] & 15);
            }
            if (hMax == 0 || vMax == 0)
                return false;
            std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
            for (int c = 0; c < components; ++c) {
                const std::uint64_t h = header[7 + 3 * c] >> 4, v = header[7 + 3 * c] & 15;
                const std::uint64_t across = (width * h + hMax - 1) / hMax, down = (height * v + vMax - 1) / vMax;
                fewest = std::min(fewest, ((across + 7) / 8) * ((down + 7) / 8));
            }
            return std::uint64_t(bytes.size()) * 8 >= fewest;
        }
        return false;
    }

} // namespace

bool looksLikePNG(std::span<const std::uint8_t> bytes)
{
    static const std::uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

bool looksLikeJPEG(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<Bitmap> decodePNG(std::span<const std::uint8_t> bytes)
{
    if (!looksLikePNG(bytes) || !pngDataFits(bytes))
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    if (!sizeAcceptable(image.width, image.height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap;
    bitmap.width = int(image.width);
    bitmap.height = int(image.height);
    bitmap.rgba.resize(std::size_t(image.width) * image.height * 4);
    // A failed read frees the image itself.
    if (!png_image_finish_read(&image, nullptr, bitmap.rgba.data(), 0, nullptr))
        return std::nullopt;
    return bitmap;
}

std::optional<Bitmap> decodeJPEG(std::span<const std::uint8_t> bytes, int minWidth, int minHeight)
{
    if (!looksLikeJPEG(bytes))
        return std::nullopt;
    TjHandle tj(tjInitDecompress());
    if (!tj.handle)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
            &subsampling, &colorspace)
        != 0)
        return std::nullopt;
    if (width <= 0 || height <= 0 || !sizeAcceptable(std::uint64_t(width), std::uint64_t(height)))
        return std::nullopt;
    if (!jpegScansWithinLimit(bytes) || !jpegDataFits(bytes))
        return std::nullopt;
    if (minWidth > 0 || minHeight > 0) {
        // The factors come largest first; keep the last one that still covers the asked size.
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        int bestWidth = width, bestHeight = height;
        for (int i = 0; factors && i < count; ++i) {
            if (factors[i].num > factors[i].denom)
                continue;
            const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
            if (w >= minWidth && h >= minHeight && w > 0 && h > 0 && w <= bestWidth && h <= bestHeight) {
                bestWidth = w;
                bestHeight = h;
            }
        }
        width = bestWidth;
        height = bestHeight;
    }
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(std::size_t(width) * height * 4);
    // Stop on warnings too: a truncated or damaged stream otherwise yields a partly grey picture.
    if (tjDecompress2(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), bitmap.rgba.data(), width,
            width * 4, height, TJPF_RGBA, TJFLAG_STOPONWARNING)
        != 0)
        return std::nullopt;
    bitmap.exifOrientation = exifOrientation(bytes);
    return bitmap;
}

bool jpegSize(std::span<const std::uint8_t> bytes, int& width, int& height)
{
    if (!looksLikeJPEG(bytes))
        return false;
    TjHandle tj(tjInitDecompress());
    int subsampling = 0, colorspace = 0;
    return tj.handle
        && tjDecompressHeader3(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
               &subsampling, &colorspace)
        == 0
        && width > 0 && height > 0;
}

std::optional<std::vector<std::uint8_t>> encodePNG(int width, int height, const std::uint8_t* rgba)
{
    if (width <= 0 || height <= 0 || !rgba)
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, rgba, 0, nullptr))
        return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

namespace {

    struct JpegError {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    [[noreturn]] void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

    // True when every pixel of the run is fully opaque. One pass without an early exit per block, so the compiler
    // reads it a vector at a time.
    bool allOpaque(const std::uint8_t* rgba, std::size_t pixels)
    {
        constexpr std::uint32_t alpha = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
        constexpr std::size_t block = 1024;
        for (std::size_t start = 0; start < pixels; start += block) {
            const std::size_t end = std::min(pixels, start + block);
            std::uint32_t all = 0xFFFFFFFFu;
            for (std::size_t i = start; i < end; ++i) {
                std::uint32_t pixel;
                std::memcpy(&pixel, rgba + i * 4, 4);
                all &= pixel;
            }
            if ((all & alpha) != alpha)
                return false;
        }
        return true;
    }

    // Flattens the colours of the pixels onto black where they are not opaque (an opaque pixel stays as it is).
    void flattenOntoBlack(std::uint8_t* rgba, std::size_t pixels)
    {
        for (std::size_t i = 0; i < pixels; ++i) {
            std::uint8_t* p = rgba + i * 4;
            const unsigned a = p[3];
            if (a == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t((p[c] * a + 127) / 255);
            p[3] = 255;
        }
    }

    // Fills `strip` with upright rows [first, first + count) of a picture stored turned by the EXIF `orientation`.
    void uprightRows(const std::uint8_t* rgba, int width, int height, int orientation, int first, int count,
        int uprightWidth, std::uint8_t* strip)
    {
        const std::ptrdiff_t w = width, h = height;
        // Upright pixel (u, v) is stored pixel base(v) + u × step.
        auto base = [&](std::ptrdiff_t v) -> std::ptrdiff_t {
            switch (orientation) {
            case 2:
                return v * w + w - 1;
            case 3:
                return (h - 1 - v) * w + w - 1;
            case 4:
                return (h - 1 - v) * w;
            case 5:
                return v;
            case 6:
                return (h - 1) * w + v;
            case 7:
                return (h - 1) * w + w - 1 - v;
            case 8:
                return w - 1 - v;
            default:
                return v * w;
            }
        };
        const std::ptrdiff_t step = orientation == 2 || orientation == 3 ? -1
            : orientation == 1 || orientation == 4                       ? 1
            : orientation == 5 || orientation == 8                       ? w
                                                                         : -w;
        const auto* source = reinterpret_cast<const std::uint8_t*>(rgba);
        const std::size_t rowBytes = std::size_t(uprightWidth) * 4;
        if (orientation >= 5) {
            // A quarter turn reads stored columns: upright (u, v) is stored (x, y) with x = v or w-1-v and
            // y = u or h-1-u. Blocks of 4 × 4 pixels are moved at once: four stored rows' runs of four pixels in,
            // turned, four upright rows' runs out, so reads and writes both go a cache line at a time.
            int r = 0;
#if defined(__SSE2__)
            const bool xFlip = orientation == 7 || orientation == 8;
            const bool yFlip = orientation == 6 || orientation == 7;
            for (; r + 4 <= count; r += 4) {
                const int v0 = first + r;
                const std::ptrdiff_t xmin = xFlip ? w - 4 - v0 : v0;
                std::uint8_t* out[4];
                for (int i = 0; i < 4; ++i)
                    out[i] = strip + std::size_t(xFlip ? r + 3 - i : r + i) * rowBytes;
                int u = 0;
                for (; u + 4 <= uprightWidth; u += 4) {
                    __m128 lane[4];
                    for (int j = 0; j < 4; ++j) {
                        const std::ptrdiff_t y = yFlip ? h - 1 - (u + j) : u + j;
                        lane[j] = _mm_loadu_ps(reinterpret_cast<const float*>(source + (y * w + xmin) * 4));
                    }
                    _MM_TRANSPOSE4_PS(lane[0], lane[1], lane[2], lane[3]);
                    for (int i = 0; i < 4; ++i)
                        _mm_storeu_ps(reinterpret_cast<float*>(out[i] + std::size_t(u) * 4), lane[i]);
                }
                for (; u < uprightWidth; ++u) {
                    for (int k = 0; k < 4; ++k)
                        std::memcpy(strip + std::size_t(r + k) * rowBytes + std::size_t(u) * 4,
                            source + (base(v0 + k) + u * step) * 4, 4);
                }
            }
#endif
            for (; r < count; ++r) {
                const std::ptrdiff_t b = base(first + r);
                std::uint8_t* out = strip + std::size_t(r) * rowBytes;
                for (int u = 0; u < uprightWidth; ++u)
                    std::memcpy(out + std::size_t(u) * 4, source + (b + u * step) * 4, 4);
            }
        } else {
            for (int r = 0; r < count; ++r) {
                const std::ptrdiff_t b = base(first + r);
                std::uint8_t* out = strip + r * rowBytes;
                if (step == 1)
                    std::memcpy(out, source + b * 4, rowBytes);
                else
                    for (int u = 0; u < uprightWidth; ++u)
                        std::memcpy(out + std::size_t(u) * 4, source + (b + u * step) * 4, 4);
            }
        }
    }

    // A destination that hands the compressed bytes on in pieces of `PieceBytes` as the compressor fills them (the
    // last one shorter), so that they can be stored while the rest of the picture is still being compressed.
    struct PieceDestination {
        static constexpr std::size_t PieceBytes = 128 * 1024;
        jpeg_destination_mgr manager; // first: libjpeg's pointer to it is a pointer to this
        const JPEGPieceSink* sink { nullptr };
        std::vector<std::uint8_t> buffer;

        static PieceDestination& of(j_compress_ptr info) { return *reinterpret_cast<PieceDestination*>(info->dest); }

        // A fresh buffer to fill; false when none can be had.
        bool renew() noexcept
        {
            try {
                buffer = std::vector<std::uint8_t>(PieceBytes);
            } catch (...) {
                return false;
            }
            manager.next_output_byte = buffer.data();
            manager.free_in_buffer = buffer.size();
            return true;
        }
        // Hands on the first `used` bytes of the buffer; false when the sink refuses them.
        bool handOn(std::size_t used) noexcept
        {
            try {
                buffer.resize(used);
                return (*sink)(std::move(buffer));
            } catch (...) {
                return false;
            }
        }

        static void start(j_compress_ptr info)
        {
            if (!of(info).renew())
                info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
        }
        static boolean full(j_compress_ptr info)
        {
            auto& self = of(info);
            // libjpeg asks for more room with the whole buffer filled, whatever free_in_buffer says.
            if (!self.handOn(self.buffer.size()) || !self.renew())
                info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
            return TRUE;
        }
        static void finish(j_compress_ptr info)
        {
            auto& self = of(info);
            if (!self.handOn(self.buffer.size() - self.manager.free_in_buffer))
                info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
        }
    };

    // The compression itself, kept free of objects with destructors because libjpeg leaves by longjmp. The bytes
    // go to `pieces` when it is given, else into a buffer of libjpeg's (`buffer`, `size`).
    bool compress(const std::uint8_t* rgba, int width, int height, int quality, int orientation, std::uint8_t* strip,
        int stripRows, unsigned char** buffer, unsigned long* size, PieceDestination* pieces)
    {
        const bool turned = orientation >= 5;
        const int uw = turned ? height : width, uh = turned ? width : height;
        jpeg_compress_struct info;
        JpegError error;
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = jumpOut;
        if (setjmp(error.jump)) {
            jpeg_destroy_compress(&info);
            return false;
        }
        jpeg_create_compress(&info);
        if (pieces) {
            pieces->manager.init_destination = PieceDestination::start;
            pieces->manager.empty_output_buffer = PieceDestination::full;
            pieces->manager.term_destination = PieceDestination::finish;
            info.dest = &pieces->manager;
        } else {
            jpeg_mem_dest(&info, buffer, size);
        }
        info.image_width = JDIMENSION(uw);
        info.image_height = JDIMENSION(uh);
        info.input_components = 4;
        info.in_color_space = JCS_EXT_RGBA;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        info.dct_method = JDCT_ISLOW;
        // 4:2:0 chroma, as the defaults give for colour: luma sampled 2×2.
        info.comp_info[0].h_samp_factor = 2;
        info.comp_info[0].v_samp_factor = 2;
        jpeg_start_compress(&info, TRUE);
        JSAMPROW rows[64];
        while (int(info.next_scanline) < uh) {
            const int first = int(info.next_scanline);
            // A strip is looked at just before it is compressed, while its rows are still in the cache; an opaque
            // upright strip goes to the compressor as it is stored. Upright strips are one row of the compressor's
            // 16 × 16 blocks, small enough to stay in the core's own cache between the look and the compression.
            const int count = std::min(orientation == 1 ? 16 : stripRows, uh - first);
            const std::size_t pixels = std::size_t(count) * uw;
            if (orientation == 1 && allOpaque(rgba + std::size_t(first) * width * 4, pixels)) {
                for (int r = 0; r < count; ++r)
                    rows[r] = const_cast<JSAMPROW>(rgba + std::size_t(first + r) * width * 4);
            } else {
                uprightRows(rgba, width, height, orientation, first, count, uw, strip);
                flattenOntoBlack(strip, pixels);
                for (int r = 0; r < count; ++r)
                    rows[r] = strip + std::size_t(r) * uw * 4;
            }
            jpeg_write_scanlines(&info, rows, JDIMENSION(count));
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        return true;
    }

} // namespace

std::optional<std::vector<std::uint8_t>> encodeJPEG(
    int width, int height, const std::uint8_t* rgba, int quality, int orientation)
{
    if (width <= 0 || height <= 0 || !rgba)
        return std::nullopt;
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    // Rows are turned (and flattened) a strip at a time. A strip of 64 upright rows of a picture turned a quarter
    // reads 256 bytes of each stored row, four cache lines of one page, so the turn costs little beside the
    // compression.
    constexpr int stripRows = 64;
    const int uprightWidth = orientation >= 5 ? height : width;
    // Rows that must be turned or flattened are copied here a strip at a time (left unset until then).
    auto strip = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(uprightWidth) * 4 * stripRows);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compress(
        rgba, width, height, std::clamp(quality, 1, 100), orientation, strip.get(), stripRows, &buffer, &size, nullptr);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, [](unsigned char* p) { std::free(p); });
    if (!ok || !buffer)
        return std::nullopt;
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

bool encodeJPEG(
    int width, int height, const std::uint8_t* rgba, int quality, int orientation, const JPEGPieceSink& sink)
{
    if (width <= 0 || height <= 0 || !rgba || !sink)
        return false;
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    constexpr int stripRows = 64;
    const int uprightWidth = orientation >= 5 ? height : width;
    auto strip = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(uprightWidth) * 4 * stripRows);
    PieceDestination pieces;
    pieces.sink = &sink;
    return compress(rgba, width, height, std::clamp(quality, 1, 100), orientation, strip.get(), stripRows, nullptr,
        nullptr, &pieces);
}

std::vector<std::uint8_t> downscale(const std::uint8_t* rgba, int width, int height, int toWidth, int toHeight)
{
    // Each output pixel averages the source area it covers, fractional edges weighted by their share.
    struct Tap {
        int first;
        std::vector<float> weights;
    };
    auto taps = [](int from, int to) {
        std::vector<Tap> out;
        out.resize(std::size_t(to));
        const double step = double(from) / to;
        for (int i = 0; i < to; ++i) {
            const double a = i * step, b = std::min(double(from), (i + 1) * step);
            const int first = int(a);
            const int last = std::min(from - 1, int(std::ceil(b)) - 1);
            out[std::size_t(i)].first = first;
            for (int s = first; s <= last; ++s) {
                const double cover = std::min(b, s + 1.0) - std::max(a, double(s));
                out[std::size_t(i)].weights.push_back(float(cover / step));
            }
        }
        return out;
    };
    const auto across = taps(width, toWidth), down = taps(height, toHeight);
    // Across each source row, into alpha-weighted colour sums.
    std::vector<float> narrow(std::size_t(toWidth) * height * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + std::size_t(y) * width * 4;
        float* out = &narrow[std::size_t(y) * toWidth * 4];
        for (int x = 0; x < toWidth; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            const auto& tap = across[std::size_t(x)];
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const std::uint8_t* p = row + (std::size_t(tap.first) + k) * 4;
                const float wa = tap.weights[k] * p[3];
                r += wa * p[0];
                g += wa * p[1];
                b += wa * p[2];
                a += wa;
            }
            out[x * 4] = r;
            out[x * 4 + 1] = g;
            out[x * 4 + 2] = b;
            out[x * 4 + 3] = a;
        }
    }
    // Then down each column.
    std::vector<std::uint8_t> result(std::size_t(toWidth) * toHeight * 4);
    std::vector<float> sum(std::size_t(toWidth) * 4);
    for (int y = 0; y < toHeight; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const auto& tap = down[std::size_t(y)];
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const float* in = &narrow[(std::size_t(tap.first) + k) * toWidth * 4];
            const float w = tap.weights[k];
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += w * in[i];
        }
        std::uint8_t* out = &result[std::size_t(y) * toWidth * 4];
        for (int x = 0; x < toWidth; ++x) {
            const float a = sum[std::size_t(x) * 4 + 3];
            for (int c = 0; c < 3; ++c)
                out[x * 4 + c]
                    = a > 0 ? std::uint8_t(std::clamp(sum[std::size_t(x) * 4 + c] / a + 0.5f, 0.0f, 255.0f)) : 0;
            out[x * 4 + 3] = std::uint8_t(std::clamp(a + 0.5f, 0.0f, 255.0f));
        }
    }
    return result;
}

int exifOrientation(std::span<const std::uint8_t> jpeg)
{
    if (!looksLikeJPEG(jpeg))
        return 1;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF)
            return 1;
        std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan / end of image: no more metadata
            return 1;
        std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            return 1;
        auto body = jpeg.subspan(at + 4, length - 2);
        if (marker == 0xE1 && body.size() >= 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0)
            return tiffOrientation(body.subspan(6));
        at += 2 + length;
    }
    return 1;
}

} // namespace CG::codec
