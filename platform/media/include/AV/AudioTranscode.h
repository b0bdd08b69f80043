#pragma once

#include <NS/Data.h>

#include <optional>
#include <string>

namespace AV {

// The first sound stream of `input` (any container FFmpeg reads: CAF, WAV, QuickTime…) encoded as an MP3
// file (MPEG layer III, 44.1 kHz, the input's channels up to two, 128 kbit/s). Blocking; call it off the main
// thread. Nothing, with `error` set, when the input holds no readable sound or the encoder is missing.
std::optional<NS::Data> transcodeToMP3(const NS::Data& input, std::string* error = nullptr);

} // namespace AV
