#pragma once

#include "AV/Errors.h"

#include <NS/Data.h>
#include <NS/Object.h>
#include <NS/RunLoop.h>
#include <NS/URL.h>

namespace AV {

struct DecodedSound;
namespace device {
    class Playback;
}

// Plays a sound held in memory. The bytes are read and decoded in full when the player is made, so a later
// change of the file does not change what it plays, and bytes that are not sound are refused at once.
// The sound goes to the machine's sound card when it has one; the player's time runs on the main loop's
// clock either way (without a card the output is silent).
class AudioPlayer : public NS::Object {
public:
    // initWithContentsOfURL:error: — a local file (see Asset for which files are read).
    static Result<AudioPlayer> create(const NS::URL&);
    // initWithData:error:
    static Result<AudioPlayer> create(const NS::Data&);
    ~AudioPlayer() override;

    void setDelegate(std::weak_ptr<NS::Object> delegate) { m_delegate = std::move(delegate); }
    bool prepareToPlay() { return true; }
    // From the start, or on from where it was paused.
    bool play();
    void pause();
    // Stops and goes back to the start.
    void stop();

    bool isPlaying() const;
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;
    int numberOfChannels() const;
    double sampleRate() const;
    // The bytes this player plays.
    const NS::Data& data() const { return m_data; }

protected:
    AudioPlayer(NS::Data, std::unique_ptr<DecodedSound>);

private:
    void settle() const; // notices the end of the sound
    void startOutput(double fromSeconds);
    void stopOutput();

    NS::Data m_data;
    std::unique_ptr<DecodedSound> m_sound;
    std::weak_ptr<NS::Object> m_delegate;
    mutable bool m_playing { false };
    mutable double m_position { 0 }; // seconds, while paused
    NS::TimePoint m_startedAt {}; // clock time that corresponds to position 0 while playing
    std::unique_ptr<device::Playback> m_output; // declared after the sound it plays, so it stops first
};

} // namespace AV
