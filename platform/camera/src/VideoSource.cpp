#include "Camera/VideoSource.h"

#include <AV/Errors.h>
#include <AV/MovieWriter.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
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
}

namespace {
    std::mutex s_sourceMutex;
    std::string s_cameraSource;
}

void VideoSource::setCameraSource(std::string source)
{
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
    // A path to a file, never an address: a scheme ("http:", "file:", "concat:" …) is refused.
    auto colon = source.find(':');
    if (colon != std::string::npos && source.find('/') > colon) {
        error = AV::mediaError(AV::MediaErrorCode::InvalidSettings, "The camera source must be the path of a file.");
        return nullptr;
    }
    auto reader = AV::MovieReader::open(source, error);
    if (!reader)
        return nullptr;
    return std::make_unique<ReaderSource>(std::move(reader), "configured source");
}

} // namespace Camera
