/*
 * Gives the media benchmarks a private home and a test movie. homeFolder makes a temporary folder
 * on its first call, points KEEPSAKE_HOME and the settings at it, binds the main run loop and
 * removes the folder at exit; later calls return the same path. makeTestMovie writes a 1920 ×
 * 1080, 30 fps movie with a stereo 440 Hz tone into that folder, or returns the existing file
 * unchanged, whatever `seconds` is then.
 */
#include "media_fixture.h"

#include <AV/MovieWriter.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace media_bench {

namespace {
    // An empty value means the folder has not been made yet in this process.
    std::string s_home;
}

std::string homeFolder()
{
    if (s_home.empty()) {
        // mkdtemp replaces the XXXXXX in place, so after the call `pattern` is the folder's real
        // path.
        std::string pattern = (std::filesystem::temp_directory_path() / "keepsake-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        s_home = pattern;
        // Set in the environment as well, so processes started later with this environment use the
        // same home.
        setenv("KEEPSAKE_HOME", s_home.c_str(), 1);
        NS::setKeepsakeHomeForTesting(s_home);
        NS::RunLoop::main().bindToCurrentThread();
        // The folder, movie included, is removed at normal process exit.
        std::atexit([] { std::filesystem::remove_all(s_home); });
    }
    return s_home;
}

std::string makeTestMovie(int seconds)
{
    std::string path = homeFolder() + "/test-1080p.mov";
    if (std::filesystem::exists(path))
        return path;
    AV::MovieWriter::Settings settings;
    settings.width = 1920;
    settings.height = 1080;
    settings.framesPerSecond = 30;
    NS::OptionalError error;
    auto writer = AV::MovieWriter::create(path, settings, error);
    if (!writer)
        throw std::runtime_error(error->localizedDescription);
    // 44100 / 30 = 1470 samples per frame, interleaved as left and right, so 2940 floats.
    std::vector<float> sound(1470 * 2);
    for (int i = 0; i < seconds * 30; ++i) {
        // A moving gradient, so the encoder has real work to do.
        auto frame = AV::VideoFrame::make(1920, 1080);
        for (int y = 0; y < 1080; ++y) {
            auto* row = frame.row(y);
            for (int x = 0; x < 1920; ++x) {
                // Four bytes per pixel with the fourth left untouched; the uint8_t casts wrap, so
                // the three channels shift by 4, 2 and 1 per frame.
                row[x * 4] = std::uint8_t(x + i * 4);
                row[x * 4 + 1] = std::uint8_t(y + i * 2);
                row[x * 4 + 2] = std::uint8_t((x ^ y) + i);
            }
        }
        writer->appendVideo(frame, i);
        for (int s = 0; s < 1470; ++s)
            sound[2 * s] = sound[2 * s + 1]
                = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * (i * 1470 + s) / 44100.0));
        writer->appendAudio(sound.data(), 1470);
    }
    if (!writer->finish())
        throw std::runtime_error("cannot write the test movie");
    return path;
}

}
