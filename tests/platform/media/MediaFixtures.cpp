/*
 * Implements the media test helpers. They build paths in the user's Documents folder, write
 * synthetic movies through AV::MovieWriter, and read and write raw files. They also probe a file
 * with FFmpeg for its container and its first video and audio streams, and average and compare RGB
 * boxes in RGBA pixels. Tests usually write a file with writeMovie or writeBytes and then check it
 * with probe or colorAt. ThreadSanitizer suppressions for the FFmpeg libraries are supplied here
 * too.
 */
#include "MediaFixtures.h"

#include <AV/MovieWriter.h>
#include <NS/FileManager.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

// FFmpeg is not built for the thread checker: its decoder threads hand buffers over through atomics the
// checker cannot see. Accesses made inside the FFmpeg libraries are left out of its reports.
extern "C" const char* __tsan_default_suppressions()
{
    // ThreadSanitizer reads this hook at startup; each "called_from_lib:" line silences reports
    // whose access happens inside that shared library.
    return "called_from_lib:libavutil.so\ncalled_from_lib:libavcodec.so\ncalled_from_lib:libavformat.so\n"
           "called_from_lib:libswscale.so\ncalled_from_lib:libswresample.so\ncalled_from_lib:libx264.so\n";
}

namespace media_test {

std::string documentsPath(const std::string& name)
{
    auto docs = NS::FileManager::defaultManager().URLsForDirectory(
        NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User);
    // Uses the first Documents URL the file manager returns; under TempHome that is the test
    // home's folder.
    return docs.front().path() + "/" + name;
}

std::string writeMovie(const std::string& name, const MovieRecipe& recipe)
{
    std::string path = documentsPath(name);
    AV::MovieWriter::Settings settings;
    settings.width = recipe.width;
    settings.height = recipe.height;
    settings.framesPerSecond = recipe.fps;
    settings.rotationClockwise = recipe.rotation;
    settings.audio = recipe.audio;
    NS::OptionalError error;
    auto writer = AV::MovieWriter::create(path, settings, error);
    if (!writer)
        throw std::runtime_error(error->localizedDescription);
    // With 30 fps this is 1470 audio frames per video frame. The division is integral, so at 24
    // fps it gives 1837 and a second of movie carries 44088 samples instead of 44100.
    int samplesPerFrame = 44100 / recipe.fps;
    // Interleaved stereo buffer, reused for every frame.
    std::vector<float> sound(std::size_t(samplesPerFrame) * 2);
    for (int i = 0; i < recipe.frames; ++i) {
        auto frame = AV::VideoFrame::make(recipe.width, recipe.height);
        const RGB& c = recipe.colors[i % recipe.colors.size()];
        for (int y = 0; y < recipe.height; ++y)
            for (int x = 0; x < recipe.width; ++x) {
                // The white mark covers pixels 0..7 in both directions, overriding the frame
                // colour.
                bool mark = recipe.markTopLeft && x < 8 && y < 8;
                for (int k = 0; k < 3; ++k)
                    frame.row(y)[x * 4 + k] = std::uint8_t(mark ? 255 : c[k]);
            }
        writer->appendVideo(frame, i);
        if (recipe.audio) {
            for (int s = 0; s < samplesPerFrame; ++s)
                sound[2 * s] = sound[2 * s + 1]
                    = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * (i * samplesPerFrame + s) / 44100.0));
            writer->appendAudio(sound.data(), samplesPerFrame);
        }
    }
    // A writer that cannot finish throws, so a test never goes on with a half-written movie.
    if (!writer->finish())
        throw std::runtime_error("cannot finish the test movie");
    return path;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // trunc replaces any earlier contents, which lets tests rewrite the same path in a loop.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

StreamInfo probe(const std::string& path)
{
    StreamInfo info;
    AVFormatContext* fmt = nullptr;
    // On failure FFmpeg leaves fmt null, and the returned info keeps ok false.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return info;
    // ok is set only when stream info was found; the context is closed on both paths below.
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        info.ok = true;
        info.container = fmt->iformat->name;
        // FFmpeg gives duration in AV_TIME_BASE units (microseconds); unknown or negative values
        // become 0.
        info.duration = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
        info.bitRate = long(fmt->bit_rate);
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            auto* par = fmt->streams[i]->codecpar;
            // The empty-string checks keep only the first video stream and the first audio stream.
            if (par->codec_type == AVMEDIA_TYPE_VIDEO && info.videoCodec.empty()) {
                info.videoCodec = avcodec_get_name(par->codec_id);
                info.width = par->width;
                info.height = par->height;
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && info.audioCodec.empty()) {
                info.audioCodec = avcodec_get_name(par->codec_id);
                info.sampleRate = par->sample_rate;
                info.channels = par->ch_layout.nb_channels;
            }
        }
    }
    avformat_close_input(&fmt);
    return info;
}

// Sums each colour channel over the box, with rows width * 4 bytes apart, then divides by the
// pixel count. A default 4×4 box divides by 16. The box must lie inside the picture.
RGB colorAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y, int w, int h)
{
    RGB sum { 0, 0, 0 };
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            for (int k = 0; k < 3; ++k)
                sum[k] += rgba[(std::size_t(j) * width + i) * 4 + k];
    for (int& v : sum)
        v /= w * h;
    return sum;
}

// True only when every channel differs by at most tolerance.
bool near(const RGB& a, const RGB& b, int tolerance)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > tolerance)
            return false;
    return true;
}

} // namespace media_test
