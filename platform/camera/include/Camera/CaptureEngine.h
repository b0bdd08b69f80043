#pragma once

#include "Camera/VideoSource.h"

#include <AV/AudioInput.h>
#include <CG/Image.h>
#include <NS/NotificationCenter.h>
#include <NS/Object.h>
#include <NS/RunLoop.h>
#include <NS/URL.h>

#include <functional>
#include <optional>
#include <vector>

namespace Camera {

struct Recording;

// The camera: a live preview, still captures and movie recordings (H.264 picture and AAC sound from the
// microphone in a QuickTime file). Pictures are taken as the main loop's clock runs, 30 per second.
// All calls on the main thread.
class CaptureEngine : public NS::Object {
public:
    static constexpr int framesPerSecond = 30;
    static constexpr int sampleRate = 44100;

    static std::shared_ptr<CaptureEngine> create(Quality, Position, bool videoEnabled);
    ~CaptureEngine() override;

    // Starts the preview (again); the first start asks for access to the camera and microphone.
    void start();
    // Stops the preview and the pictures a running recording receives; the recording itself stays open
    // until stopRecording.
    void stop();
    bool isRunning() const { return m_running; }
    // The preview runs with a camera to show: its picture can change with the clock.
    bool hasLivePreview() const { return m_running && m_source != nullptr; }
    // The picture the preview shows (held still after a capture until the next start); null before the
    // first picture or without a camera.
    CG::ImagePtr previewImage();

    // Takes the current picture whole. The completion runs once, on the main thread, later.
    using CaptureCompletion
        = std::function<void(CG::ImagePtr image, const NS::UserInfo& metadata, const NS::OptionalError& error)>;
    void capture(CaptureCompletion);

    // Records into the file URL (an existing file is removed first). A recording that cannot start (no camera, a
    // preview not running, a file that cannot be written) says why at once, and the next stopRecording's completion
    // says it again; a new start is tried afresh. Nothing when the recording runs, or one was running already.
    NS::OptionalError startRecording(const NS::URL&);
    // The completion runs once, later, on the main thread, and is released there: when a recording has ended
    // (the file is complete then), or with an error when none is running.
    using StopRecordingCompletion
        = std::function<void(const std::optional<NS::URL>& url, const NS::OptionalError& error)>;
    void stopRecording(StopRecordingCompletion);
    // A recording runs (one that could not start does not).
    bool isRecording() const;

    // Names of the calls made so far: "start", "stop", "capture", "startRecording", "stopRecording".
    const std::vector<std::string>& callLog() const { return m_log; }

    struct Testing {
        static void setAccessGranted(bool granted); // answer to the access request (default: granted)
        static void failNextCapture(NS::Error);
        static void nextCaptureHasNoImage();
        static void failNextRecording(NS::Error); // reported by the stop completion
    };

protected:
    CaptureEngine(Quality, Position, bool videoEnabled);

private:
    void tick();
    void feedRecording(NS::TimePoint now);
    void updateTimer();
    void pullPreview(NS::TimePoint now);

    Quality m_quality;
    Position m_position;
    bool m_videoEnabled;
    bool m_running { false };
    bool m_accessAsked { false };
    bool m_accessGranted { false };
    bool m_frozen { false };
    std::unique_ptr<VideoSource> m_source;
    NS::OptionalError m_sourceError;
    AV::VideoFrame m_latest;
    CG::ImagePtr m_latestImage;
    NS::TimePoint m_previewStart {};
    long long m_previewFrames { 0 };
    std::shared_ptr<NS::Timer> m_timer;

    std::shared_ptr<Recording> m_recording;
    std::unique_ptr<AV::AudioInput> m_microphone;
    bool m_feeding { false };
    NS::TimePoint m_recordStart {};
    long long m_recordFrames { 0 };
    long long m_recordSamples { 0 };

    std::vector<std::string> m_log;
};

} // namespace Camera
