#pragma once

#include <optional>
#include <string>

namespace AV {

// Tests: take the named ALSA device (for example "null") as the machine's sound card for capture and
// playback; nothing (the default) looks for a real card.
void setSoundDeviceForTesting(std::optional<std::string> alsaName);

} // namespace AV
