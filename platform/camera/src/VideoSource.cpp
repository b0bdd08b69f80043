#include "Camera/VideoSource.h"

#include <AV/Errors.h>
#include <AV/MovieWriter.h>

#include <NS/Data.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Camera {

namespace {
    class TestScene final : public VideoSource {
    public:
        TestScene(int width, int height)
            : m_width(width)
            , m_height(height)
        {
        }
        int width() const override { return m_width; }
        int height() const override { return m_height; }
        std::string description() const override { return "test scene"; }
        AV::VideoFrame nextFrame() override
        {
            static constexpr std::array<std::array<std::uint8_t, 3>, 7> bars { { { 192, 192, 192 }, { 192, 192, 0 },
                { 0, 192, 192 }, { 0, 192, 0 }, { 192, 0, 192 }, { 192, 0, 0 }, { 0, 0, 192 } } };
            auto frame = AV::VideoFrame::make(m_width, m_height);
            // One row of bars, copied down.
            auto* first = frame.row(0);
            for (int x = 0; x < m_width; ++x)
                std::memcpy(first + x * 4, bars[std::size_t(x) * bars.size() / m_width].data(), 3);
            for (int y = 1; y < m_height; ++y)
                std::memcpy(frame.row(y), first, std::size_t(frame.stride()));
            int side = std::max(2, m_height / 8);
            int span = std::max(1, m_width - side);
            int left = int(m_index * 8 % span);
            int top = (m_height - side) / 2;
            for (int y = top; y < top + side; ++y)
                std::memset(frame.row(y) + left * 4, 255, std::size_t(side) * 4);
            ++m_index;
            return frame;
        }

    private:
        int m_width;
        int m_height;
        std::int64_t m_index { 0 };
    };

    class ReaderSource final : public VideoSource {
    public:
        ReaderSource(std::unique_ptr<AV::MovieReader> reader, std::string description)
            : m_reader(std::move(reader))
            , m_description(std::move(description))
        {
        }
        int width() const override { return m_reader->width(); }
        int height() const override { return m_reader->height(); }
        std::string description() const override { return m_description; }
        AV::VideoFrame nextFrame() override
        {
            if (auto frame = m_reader->nextFrame(true))
                m_last = std::move(*frame);
            else if (m_last.empty())
                m_last = AV::VideoFrame::make(std::max(2, width()), std::max(2, height()));
            return m_last;
        }

    private:
        std::unique_ptr<AV::MovieReader> m_reader;
        std::string m_description;
        AV::VideoFrame m_last;
    };

    std::pair<int, int> sizeOf(Quality quality)
    {
        switch (quality) {
        case Quality::High:
            return { 1280, 720 };
        case Quality::Medium:
            return { 640, 480 };
        case Quality::Low:
            return { 320, 240 };
        }
        return { 1280, 720 };
    }

    // A still picture: decoded once; every call gives the same frame, scaled down to fit the quality's size.
    class StillSource final : public VideoSource {
    public:
        StillSource(CG::ImagePtr picture, AV::VideoFrame frame)
            : m_picture(std::move(picture))
            , m_frame(std::move(frame))
        {
        }
        int width() const override { return m_frame.width; }
        int height() const override { return m_frame.height; }
        std::string description() const override { return "configured still"; }
        AV::VideoFrame nextFrame() override { return m_frame; }
        CG::ImagePtr stillPicture() const override { return m_picture; }

    private:
        CG::ImagePtr m_picture;
        AV::VideoFrame m_frame;
    };

    // The picture upright, area-averaged down (never up) so that its longer side is at most `side` pixels.
    AV::VideoFrame frameOf(const CG::Image& picture, int side)
    {
        auto upright = picture.size();
        double width = upright.width * picture.scale(), height = upright.height * picture.scale();
        double factor = std::min(1.0, side / std::max(width, height));
        CG::Size fit { std::max(1.0, std::floor(width * factor)), std::max(1.0, std::floor(height * factor)) };
        auto scaled = picture.downscaled(fit)->normalized();
        AV::VideoFrame frame;
        frame.width = scaled->pixelWidth();
        frame.height = scaled->pixelHeight();
        frame.pixels = scaled->pixels();
        return frame;
    }

    // Which file a path named when it was looked at: the same identity means the same bytes (as far as a
    // file's metadata can tell).
    struct FileIdentity {
        dev_t device { 0 };
        ino_t inode { 0 };
        off_t size { 0 };
        std::int64_t modifiedSeconds { 0 };
        long modifiedNanoseconds { 0 };
        bool operator==(const FileIdentity&) const = default;
    };

    // The configured file, opened for reading without waiting: only a regular file is opened (a FIFO or a
    // device would wait for a writer, or never end), and the descriptor is checked again once open.
    class SourceFile {
    public:
        static std::optional<SourceFile> open(const std::string& path, NS::OptionalError& error)
        {
            struct stat info { };
            if (::stat(path.c_str(), &info) != 0) {
                error = AV::mediaError(AV::MediaErrorCode::CannotOpen, "The camera source cannot be read.");
                return std::nullopt;
            }
            auto refuse = [&] {
                error = AV::mediaError(AV::MediaErrorCode::InvalidSettings, "The camera source is not a regular file.");
            };
            if (!S_ISREG(info.st_mode)) {
                refuse();
                return std::nullopt;
            }
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                error = AV::mediaError(AV::MediaErrorCode::CannotOpen, "The camera source cannot be read.");
                return std::nullopt;
            }
            SourceFile file(fd);
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                refuse();
                return std::nullopt;
            }
            file.m_identity
                = { info.st_dev, info.st_ino, info.st_size, std::int64_t(info.st_mtim.tv_sec), info.st_mtim.tv_nsec };
            return file;
        }
        SourceFile(SourceFile&& other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
            , m_identity(other.m_identity)
        {
        }
        SourceFile(const SourceFile&) = delete;
        SourceFile& operator=(const SourceFile&) = delete;
        SourceFile& operator=(SourceFile&&) = delete;
        ~SourceFile()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }

        const FileIdentity& identity() const { return m_identity; }
        // The opened file as a path that names it and nothing else (it cannot be swapped for another now).
        std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
        // The first bytes (fewer for a shorter file); the reading position stays at the start.
        std::vector<std::uint8_t> head(std::size_t count) const
        {
            std::vector<std::uint8_t> bytes(count);
            ssize_t n;
            do
                n = ::pread(m_fd, bytes.data(), count, 0);
            while (n < 0 && errno == EINTR);
            bytes.resize(n > 0 ? std::size_t(n) : 0);
            return bytes;
        }
        std::optional<NS::Data> readAll() const
        {
            std::vector<std::uint8_t> bytes;
            bytes.reserve(std::size_t(std::max<off_t>(0, m_identity.size)));
            std::uint8_t buffer[1 << 16];
            for (off_t offset = 0;;) {
                ssize_t n = ::pread(m_fd, buffer, sizeof buffer, offset);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return std::nullopt;
                if (n == 0)
                    return NS::Data(std::move(bytes));
                bytes.insert(bytes.end(), buffer, buffer + n);
                offset += n;
            }
        }

    private:
        explicit SourceFile(int fd)
            : m_fd(fd)
        {
        }
        int m_fd;
        FileIdentity m_identity;
    };

    bool isPNGOrJPEG(const std::vector<std::uint8_t>& head)
    {
        static constexpr std::uint8_t png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
        static constexpr std::uint8_t jpeg[] = { 0xFF, 0xD8, 0xFF };
        auto startsWith = [&](const auto& magic) {
            return head.size() >= std::size(magic) && std::equal(std::begin(magic), std::end(magic), head.begin());
        };
        return startsWith(png) || startsWith(jpeg);
    }

    // The last still decoded, kept while its file stays the same: a still is decoded once, however often a
    // screen's camera opens it or the picker asks whether there is a camera.
    struct DecodedStill {
        std::mutex mutex;
        std::string path;
        FileIdentity identity;
        CG::ImagePtr picture;
    };
    DecodedStill& decodedStill()
    {
        static auto* still = new DecodedStill();
        return *still;
    }

    CG::ImagePtr keptStill(const std::string& path, const FileIdentity& identity)
    {
        auto& still = decodedStill();
        std::lock_guard lock(still.mutex);
        return still.picture && still.path == path && still.identity == identity ? still.picture : nullptr;
    }

    void keepStill(const std::string& path, const FileIdentity& identity, CG::ImagePtr picture)
    {
        auto& still = decodedStill();
        std::lock_guard lock(still.mutex);
        still.path = path;
        still.identity = identity;
        still.picture = std::move(picture);
    }

    // A still kept for another source is not needed any more.
    void forgetStillUnlessOf(const std::string& source)
    {
        auto& still = decodedStill();
        std::lock_guard lock(still.mutex);
        if (still.path != source) {
            still.path.clear();
            still.picture.reset();
        }
    }

    // A path to a file, never an address: a scheme ("http:", "file:", "concat:" …) is refused.
    bool namesAnAddress(const std::string& source)
    {
        auto colon = source.find(':');
        return colon != std::string::npos && source.find('/') > colon;
    }

    // The whole picture of the configured file when it is a still; nothing (and no error) for a movie; nothing
    // and an error when it cannot be shown. PNG and JPEG are decoded as the photo library decodes them, under its
    // limits (no more than 50 million pixels, and no more than the file's bytes can hold); other stills by the
    // media layer, under the same pixel limit.
    struct Opened {
        CG::ImagePtr still;
        std::unique_ptr<AV::MovieReader> movie;
    };
    std::optional<Opened> openFile(const std::string& source, NS::OptionalError& error)
    {
        auto file = SourceFile::open(source, error);
        if (!file)
            return std::nullopt;
        if (auto kept = keptStill(source, file->identity()))
            return Opened { kept, nullptr };
        if (isPNGOrJPEG(file->head(8))) {
            auto bytes = file->readAll();
            auto picture = bytes ? CG::Image::imageWithData(*bytes) : nullptr;
            if (!picture) {
                error = AV::mediaError(AV::MediaErrorCode::NotMedia,
                    "The camera source's picture cannot be shown: it is damaged, or larger than 50 million pixels.");
                return std::nullopt;
            }
            keepStill(source, file->identity(), picture);
            return Opened { picture, nullptr };
        }
        auto reader = AV::MovieReader::open(file->path(), error);
        if (!reader)
            return std::nullopt;
        if (!reader->isStill())
            return Opened { nullptr, std::move(reader) };
        auto frame = reader->nextFrame();
        auto picture
            = frame ? CG::Image::createWithPixels(frame->width, frame->height, std::move(frame->pixels)) : nullptr;
        if (!picture) {
            error = AV::mediaError(AV::MediaErrorCode::NotMedia, "The camera source holds no picture.");
            return std::nullopt;
        }
        keepStill(source, file->identity(), picture);
        return Opened { picture, nullptr };
    }
}

namespace {
    std::mutex s_sourceMutex;
    std::string s_cameraSource;
}

void VideoSource::setCameraSource(std::string source)
{
    forgetStillUnlessOf(source);
    std::lock_guard lock(s_sourceMutex);
    s_cameraSource = std::move(source);
}

std::string VideoSource::cameraSource()
{
    std::lock_guard lock(s_sourceMutex);
    return s_cameraSource;
}

std::unique_ptr<VideoSource> VideoSource::testScene(int width, int height)
{
    return std::make_unique<TestScene>(std::max(2, width), std::max(2, height));
}

std::unique_ptr<VideoSource> VideoSource::open(Quality quality, Position, NS::OptionalError& error)
{
    std::string source = cameraSource();
    if (source == "none") {
        error = AV::mediaError(AV::MediaErrorCode::DeviceUnavailable, "There is no camera.");
        return nullptr;
    }
    if (source.empty() || source == "test") {
        const char* device = "/dev/video0";
        if (::access(device, R_OK) == 0) {
            NS::OptionalError deviceError;
            if (auto reader = AV::MovieReader::open(device, deviceError, "video4linux2"))
                return std::make_unique<ReaderSource>(std::move(reader), "capture device");
        }
        auto [w, h] = sizeOf(quality);
        return testScene(w, h);
    }
    if (namesAnAddress(source)) {
        error = AV::mediaError(AV::MediaErrorCode::InvalidSettings, "The camera source must be the path of a file.");
        return nullptr;
    }
    auto opened = openFile(source, error);
    if (!opened)
        return nullptr;
    if (opened->still) {
        auto [w, h] = sizeOf(quality);
        return std::make_unique<StillSource>(opened->still, frameOf(*opened->still, std::max(w, h)));
    }
    return std::make_unique<ReaderSource>(std::move(opened->movie), "configured source");
}

bool VideoSource::isAvailable()
{
    std::string source = cameraSource();
    if (source == "none")
        return false;
    if (source.empty() || source == "test")
        return true;
    if (namesAnAddress(source))
        return false;
    NS::OptionalError error;
    return openFile(source, error).has_value();
}

} // namespace Camera
