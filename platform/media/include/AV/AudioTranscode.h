#pragma once

#include <AV/Errors.h>

#include <NS/Data.h>
#include <NS/Error.h>

namespace AV {

// The first sound stream of `input` (any container FFmpeg reads: CAF, WAV, QuickTime…) encoded as an MP3
// file (MPEG layer III, 44.1 kHz, the input's channels up to two, 128 kbit/s). Blocking; call it off the main
// thread. When it fails, an error in MediaErrorDomain whose description says what went wrong in a few words:
// NotMedia when the input holds no readable sound, CannotWrite when no temporary file can be written,
// ExportFailed when the encoder is missing or fails.
NS::Result<NS::Data> transcodeToMP3(const NS::Data& input);

} // namespace AV
