// Movies and sounds made for the media tests, and a look inside movie files.
#pragma once

#include <AV/VideoFrame.h>
#include <NS/RunLoop.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media_test {

using RGB = std::array<int, 3>;

struct MovieRecipe {
    int width { 64 };
    int height { 48 };
    int fps { 30 };
    int frames { 30 };
    int rotation { 0 };
    bool audio { true };
    // Frame i is filled with colors[i % size]; a white 8×8 square marks its top-left corner when marked.
    std::vector<RGB> colors { { 255, 0, 0 } };
    bool markTopLeft { false };
};

// Writes the movie under the test home's Documents folder and returns its path.
std::string writeMovie(const std::string& name, const MovieRecipe&);
std::string documentsPath(const std::string& name);
void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

struct StreamInfo {
    bool ok { false };
    std::string container;
    std::string videoCodec; // empty when none
    std::string audioCodec;
    int width { 0 };
    int height { 0 };
    int sampleRate { 0 };
    int channels { 0 };
    double duration { 0 };
    long bitRate { 0 };
};
StreamInfo probe(const std::string& path);

// Mean colour of a w×h box at (x, y) of an RGBA picture.
RGB colorAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y, int w = 4, int h = 4);
bool near(const RGB& a, const RGB& b, int tolerance = 40);

// Installs a manual clock on the main loop for the life of the object.
struct ManualTime {
    std::shared_ptr<NS::ManualClock> clock = std::make_shared<NS::ManualClock>();
    ManualTime() { NS::RunLoop::main().setClock(clock); }
    ~ManualTime() { NS::RunLoop::main().setClock(nullptr); }
    void advance(int ms)
    {
        clock->advance(NS::Duration(ms));
        NS::RunLoop::main().runUntilIdle();
    }
};

} // namespace media_test
