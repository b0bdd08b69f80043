#pragma once

#include <NS/Error.h>

#include <mutex>

namespace AV {

enum class AudioSessionCategory { SoloAmbient, Ambient, Playback, Record, PlayAndRecord };

// The program's audio configuration. Recorders and players work whether or not it was set or activated.
class AudioSession {
public:
    static AudioSession& sharedInstance();

    // setCategory:error:
    NS::OptionalError setCategory(AudioSessionCategory);
    AudioSessionCategory category() const;

    // Tests: while set, every setCategory fails with this error.
    void setCategoryErrorForTesting(NS::OptionalError);

private:
    AudioSession() = default;
    mutable std::mutex m_mutex;
    AudioSessionCategory m_category { AudioSessionCategory::SoloAmbient };
    NS::OptionalError m_failure;
};

} // namespace AV
