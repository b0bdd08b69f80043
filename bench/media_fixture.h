// A 1080p test movie for the media benchmarks, made once per run in a private Keepsake home.
#pragma once

#include <string>

namespace media_bench {

// Points KEEPSAKE_HOME at a new temporary folder and writes a 1920 × 1080, 30 fps movie with sound of
// `seconds` length there. Returns its path.
std::string makeTestMovie(int seconds);
std::string homeFolder();

}
