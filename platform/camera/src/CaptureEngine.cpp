/*
 * Runs the camera on the main loop. A repeating timer at 30 per second either pulls pictures from
 * the VideoSource into the preview or, while recording, feeds pictures and microphone sound to a
 * Recording. Frame and sample counts are derived from clock time elapsed since a start point, so
 * late ticks catch up instead of drifting. A Recording is shared between the main thread, which
 * queues items under its mutex, and a detached thread that encodes them with a MovieWriter into a
 * hidden .part file. That thread then renames the file onto the target or removes it, and posts
 * the stop completion to the main thread. The Testing hooks are one-shot values, consumed by the
 * next capture or recording.
 */
#include "Camera/CaptureEngine.h"

#include <AV/Errors.h>
#include <AV/MovieWriter.h>
#include <NS/PrivateFile.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Camera {

// A recording in progress: the main thread queues pictures and sound, the recording thread encodes them.
struct Recording {
    // One queued unit: a picture with its frame index, or, with index -1, a block of sound samples
    // for all channels.
    struct Item {
        AV::VideoFrame frame;
        std::int64_t index { -1 }; // -1: sound
        std::vector<float> sound;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> items;
    // Set by end; the thread stops once this is set and the queue has drained.
    bool ending { false };
    // False when the destructor ends the recording: the file is still finished, but no completion
    // is posted.
    bool reportOnEnd { false };
    CaptureEngine::StopRecordingCompletion completion;
    std::unique_ptr<AV::MovieWriter> writer;
    NS::URL url = NS::URL::fileURLWithPath("/");
    // The hidden file the writer fills; it becomes url's file only by rename after a successful
    // finish.
    std::string partPath;
    NS::OptionalError startError; // the recording never started
    // Taken from the failNextRecording hook at start; the finished file is then discarded and this
    // error is reported.
    NS::OptionalError forcedError;

    void push(Item item)
    {
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
        wake.notify_one();
    }

    // The completion is stored under the mutex, so the thread reads it only after end has set it.
    void end(CaptureEngine::StopRecordingCompletion done, bool report)
    {
        std::lock_guard lock(mutex);
        completion = std::move(done);
        reportOnEnd = report;
        ending = true;
        wake.notify_one();
    }

    // The recording thread.
    static void run(std::shared_ptr<Recording> self)
    {
        bool ok = true;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(self->mutex);
                // Items queued before end are still written, because the loop breaks only when the
                // queue is empty.
                self->wake.wait(lock, [&] { return !self->items.empty() || self->ending; });
                if (self->items.empty())
                    break;
                item = std::move(self->items.front());
                self->items.pop_front();
            }
            // After a failed append the remaining items are still drained, but none are written.
            if (!ok)
                continue;
            // Audio is appended in sample frames: a tick of 1470 frames at 2 channels is queued as
            // 2940 floats and appended as 2940 / 2 = 1470.
            ok = item.index >= 0 ? self->writer->appendVideo(item.frame, item.index)
                                 : self->writer->appendAudio(item.sound.data(),
                                     int(item.sound.size() / std::size_t(self->writer->settings().channels)));
        }
        // finish runs even after a failed append, so the writer is always closed; the result
        // counts only if every append also succeeded.
        ok = self->writer->finish() && ok;
        NS::OptionalError error = self->forcedError;
        std::error_code ec;
        // A forced error takes precedence over the writer's own.
        if (!ok && !error)
            error = self->writer->error();
        // A failed or forced recording leaves no file at url; a good one appears there only whole,
        // by rename.
        if (!ok || error) {
            std::filesystem::remove(self->partPath, ec);
        } else {
            std::filesystem::rename(self->partPath, self->url.path(), ec);
            if (ec)
                error = AV::mediaError(AV::MediaErrorCode::CannotWrite, "The recording could not be put in place.");
        }
        self->writer.reset();
        CaptureEngine::StopRecordingCompletion done;
        {
            std::lock_guard lock(self->mutex);
            // Only stopRecording asks for a report; the destructor's end does not, so no
            // completion is posted then.
            if (self->reportOnEnd)
                done = std::move(self->completion);
        }
        // Called and let go of on the main thread: what the completion holds (a screen, its views) is the
        // main thread's to release.
        if (done)
            NS::dispatchMain([done = std::move(done), url = error ? std::nullopt : std::optional<NS::URL>(self->url),
                                 error] { done(url, error); });
    }
};

namespace {
    // Read once per engine, on its first start.
    std::atomic<bool> s_accessGranted { true };
    // Guards the one-shot hooks, which capture and startRecording take with std::exchange so each
    // fires once.
    std::mutex s_hooksMutex;
    NS::OptionalError s_captureFailure;
    bool s_captureWithoutImage { false };
    NS::OptionalError s_recordingFailure;

    // Treats the duration's count as milliseconds: 100 ms gives 3 events at 30 per second and 4410
    // at 44100.
    long long dueCount(NS::TimePoint since, NS::TimePoint now, long long perSecond)
    {
        return (now - since).count() * perSecond / 1000;
    }
}

void CaptureEngine::Testing::setAccessGranted(bool granted) { s_accessGranted = granted; }

void CaptureEngine::Testing::failNextCapture(NS::Error error)
{
    std::lock_guard lock(s_hooksMutex);
    s_captureFailure = std::move(error);
}

void CaptureEngine::Testing::nextCaptureHasNoImage()
{
    std::lock_guard lock(s_hooksMutex);
    s_captureWithoutImage = true;
}

void CaptureEngine::Testing::failNextRecording(NS::Error error)
{
    std::lock_guard lock(s_hooksMutex);
    s_recordingFailure = std::move(error);
}

CaptureEngine::CaptureEngine(Quality quality, Position position, bool videoEnabled)
    : m_quality(quality)
    , m_position(position)
    , m_videoEnabled(videoEnabled)
{
}

std::shared_ptr<CaptureEngine> CaptureEngine::create(Quality quality, Position position, bool videoEnabled)
{
    return std::shared_ptr<CaptureEngine>(new CaptureEngine(quality, position, videoEnabled));
}

CaptureEngine::~CaptureEngine()
{
    if (m_timer)
        m_timer->invalidate();
    // A recording nobody stopped is still completed, so its file is a whole movie.
    if (m_recording && m_recording->writer)
        m_recording->end(nullptr, false);
}

void CaptureEngine::start()
{
    m_log.push_back("start");
    // Access is asked once per engine; a later change of the test answer does not affect it.
    if (!m_accessAsked) {
        m_accessAsked = true;
        m_accessGranted = s_accessGranted;
    }
    m_running = true;
    m_frozen = false;
    // With access denied, m_source stays null, so the timer stays off and capture and
    // startRecording report this error.
    if (!m_accessGranted) {
        m_sourceError = AV::mediaError(AV::MediaErrorCode::DeviceUnavailable, "Access to the camera was denied.");
    } else if (!m_source) {
        m_sourceError.reset();
        m_source = VideoSource::open(m_quality, m_position, m_sourceError);
    }
    // Restarting the clock means pictures missed while stopped are not caught up.
    m_previewStart = NS::RunLoop::main().now();
    m_previewFrames = 0;
    // The first picture is taken at once, so the preview is not empty until the first tick; a
    // picture already held is kept.
    if (m_source && m_latest.empty()) {
        m_latest = m_source->nextFrame();
        m_latestImage.reset();
    }
    updateTimer();
}

void CaptureEngine::stop()
{
    m_log.push_back("stop");
    // A running recording gets its pictures up to now, then stops receiving them; with both flags
    // off, updateTimer drops the timer.
    if (m_feeding) {
        feedRecording(NS::RunLoop::main().now());
        m_feeding = false;
    }
    m_running = false;
    updateTimer();
}

void CaptureEngine::updateTimer()
{
    // The timer runs while the preview has a source or while a recording is fed, and is never
    // scheduled twice.
    bool needed = (m_running && m_source) || m_feeding;
    if (needed && !m_timer) {
        std::weak_ptr<CaptureEngine> weak = self<CaptureEngine>();
        m_timer = NS::RunLoop::main().scheduleTimer(NS::Duration(1000 / framesPerSecond), true, [weak] {
            if (auto engine = weak.lock())
                engine->tick();
        });
    } else if (!needed && m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

void CaptureEngine::tick()
{
    auto now = NS::RunLoop::main().now();
    // While recording, feedRecording also advances the preview picture, so pullPreview is not
    // called as well.
    if (m_feeding)
        feedRecording(now);
    else
        pullPreview(now);
}

void CaptureEngine::pullPreview(NS::TimePoint now)
{
    // A frozen preview, after a capture, keeps its picture until the next start.
    if (!m_running || !m_source || m_frozen)
        return;
    // A still's picture never changes: the preview keeps the one it has.
    if (m_source->stillPicture() && !m_latest.empty())
        return;
    // 500 ms after the preview started, 15 pictures are due; with 12 already counted, 3 remain.
    long long due = dueCount(m_previewStart, now, framesPerSecond) - m_previewFrames;
    if (due <= 0)
        return;
    m_previewFrames += due;
    // After a long pause only the last few pictures are worth decoding.
    for (long long i = std::max(0LL, due - framesPerSecond); i < due; ++i)
        m_latest = m_source->nextFrame();
    // Dropping the cached image makes previewImage rebuild it from the new frame.
    m_latestImage.reset();
}

void CaptureEngine::feedRecording(NS::TimePoint now)
{
    if (!m_feeding || !m_recording)
        return;
    // A new picture is pulled per frame only while the preview could change; otherwise the last
    // picture is repeated, so a stopped, frozen or still source still yields one frame per due
    // slot.
    bool live = m_running && m_source && !m_frozen && !(m_source->stillPicture() && !m_latest.empty());
    long long due = dueCount(m_recordStart, now, framesPerSecond) - m_recordFrames;
    for (long long i = 0; i < due; ++i) {
        if (live) {
            m_latest = m_source->nextFrame();
            m_latestImage.reset();
        }
        // Each queued frame copies m_latest and takes the next consecutive index, so the movie's
        // timeline follows the clock.
        m_recording->push({ m_latest, m_recordFrames++, {} });
    }
    if (m_microphone) {
        // Sound follows the same clock: 100 ms gives 4410 sample frames, read into 8820 floats at
        // 2 channels.
        long long samples = dueCount(m_recordStart, now, sampleRate) - m_recordSamples;
        if (samples > 0) {
            std::vector<float> sound(std::size_t(samples) * std::size_t(m_microphone->channels()));
            m_microphone->read(sound.data(), int(samples));
            m_recordSamples += samples;
            m_recording->push({ {}, -1, std::move(sound) });
        }
    }
    // The recording has just pulled the preview's pictures, so the preview clock restarts and
    // pullPreview does not pull them again.
    if (live) {
        m_previewStart = now;
        m_previewFrames = 0;
    }
}

CG::ImagePtr CaptureEngine::previewImage()
{
    // Built only when asked for, and cached until the frame changes; refreshPreview relies on the
    // same pointer coming back.
    if (!m_latestImage && !m_latest.empty())
        m_latestImage = CG::Image::createWithPixels(m_latest.width, m_latest.height, m_latest.pixels);
    return m_latestImage;
}

void CaptureEngine::capture(CaptureCompletion completion)
{
    m_log.push_back("capture");
    NS::OptionalError error;
    bool withoutImage = false;
    {
        std::lock_guard lock(s_hooksMutex);
        // The hooks are consumed whether or not this capture would have succeeded.
        error = std::exchange(s_captureFailure, std::nullopt);
        withoutImage = std::exchange(s_captureWithoutImage, false);
    }
    CG::ImagePtr image;
    NS::UserInfo metadata;
    // A stored source error (denied access, failed open) is reported in preference to the generic
    // one.
    if (!error && (!m_running || !m_source))
        error = m_sourceError ? *m_sourceError
                              : AV::mediaError(AV::MediaErrorCode::DeviceUnavailable, "The camera is not running.");
    if (!error) {
        if (m_latest.empty())
            m_latest = m_source->nextFrame();
        // Freezing holds this picture in the preview until the next start; a recording repeats it
        // meanwhile.
        m_frozen = true;
        if (!withoutImage) {
            // A still is taken whole, as the photo library would give it; the preview shows it scaled.
            image = m_source->stillPicture();
            if (!image)
                image = previewImage();
            if (image) {
                // Sizes are in pixels: a 640 × 480 point image at scale 2 reports 1280 × 960.
                metadata["PixelWidth"] = int(std::lround(image->size().width * image->scale()));
                metadata["PixelHeight"] = int(std::lround(image->size().height * image->scale()));
            }
        }
    }
    // Dispatched even on error, so the completion always runs later and never inside capture.
    NS::dispatchMain([completion = std::move(completion), image, metadata, error] {
        if (completion)
            completion(image, metadata, error);
    });
}

// A refused start leaves its Recording in m_recording with startError set, so isRecording is false
// yet stopRecording can still report why.
bool CaptureEngine::isRecording() const { return m_recording && !m_recording->startError; }

NS::OptionalError CaptureEngine::startRecording(const NS::URL& url)
{
    m_log.push_back("startRecording");
    if (isRecording())
        return std::nullopt; // one recording at a time; the running one goes on
    auto recording = std::make_shared<Recording>();
    recording->url = url;
    // Stored before any check, so a refusal is kept for the next stopRecording.
    m_recording = recording;
    auto refuse = [&](NS::Error error) -> NS::OptionalError {
        recording->startError = error;
        return error;
    };
    if (!url.isFileURL())
        return refuse(AV::mediaError(AV::MediaErrorCode::InvalidSettings, "A recording is written only to a file."));
    if (!m_running || !m_source)
        return refuse(m_sourceError
                ? *m_sourceError
                : AV::mediaError(AV::MediaErrorCode::DeviceUnavailable, "The camera is not running."));
    if (!m_videoEnabled)
        return refuse(AV::mediaError(AV::MediaErrorCode::InvalidSettings, "Video recording is not enabled."));

    std::error_code ec;
    std::filesystem::path target = url.path();
    // The target is removed even when a later step refuses the recording.
    std::filesystem::remove(target, ec);
    // For a target movie.mov, the writer fills .movie.mov.part in the same folder.
    std::string partName = ".";
    partName += target.filename().string();
    partName += ".part";
    auto part = NS::makePrivateFile(target.parent_path().string(), partName);
    if (!part)
        return refuse(AV::mediaError(AV::MediaErrorCode::CannotWrite, "The recording file cannot be created."));
    recording->partPath = *part;

    NS::OptionalError microphoneError;
    // A microphone that cannot open only drops the sound: the movie is written without audio.
    m_microphone = AV::AudioInput::openMicrophone(sampleRate, 2, microphoneError);
    AV::MovieWriter::Settings settings;
    // Sizes are rounded down to even and kept at least 2, so a 641 × 481 source records as 640 ×
    // 480.
    settings.width = std::max(2, m_source->width() / 2 * 2);
    settings.height = std::max(2, m_source->height() / 2 * 2);
    settings.framesPerSecond = framesPerSecond;
    settings.audio = m_microphone != nullptr;
    settings.sampleRate = sampleRate;
    settings.channels = 2;
    NS::OptionalError error;
    recording->writer = AV::MovieWriter::create(recording->partPath, settings, error);
    if (!recording->writer) {
        // The .part file just created is removed when no writer can use it.
        std::filesystem::remove(recording->partPath, ec);
        return refuse(*error);
    }
    {
        std::lock_guard lock(s_hooksMutex);
        recording->forcedError = std::exchange(s_recordingFailure, std::nullopt);
    }
    // The thread holds its own shared pointer, so the Recording outlives stopRecording and the
    // engine.
    std::thread(Recording::run, recording).detach();
    m_feeding = true;
    m_recordStart = NS::RunLoop::main().now();
    m_recordFrames = 0;
    m_recordSamples = 0;
    feedRecording(m_recordStart); // nothing due yet; the first picture follows with the clock
    // Frame 0 is queued at once, so even a recording stopped straight away has one picture.
    m_recording->push({ m_latest.empty() ? m_source->nextFrame() : m_latest, m_recordFrames++, {} });
    updateTimer();
    return std::nullopt;
}

void CaptureEngine::stopRecording(StopRecordingCompletion completion)
{
    m_log.push_back("stopRecording");
    // Taking m_recording here means a refused start is reported once; the next stop answers that
    // no recording is running.
    auto recording = std::move(m_recording);
    m_recording.reset();
    // Without a writer the start was refused: its error is reported, or NoRecording when nothing
    // was started.
    if (!recording || !recording->writer) {
        NS::Error error = recording && recording->startError
            ? *recording->startError
            : AV::mediaError(AV::MediaErrorCode::NoRecording, "No recording is running.");
        NS::dispatchMain([completion = std::move(completion), error] {
            if (completion)
                completion(std::nullopt, error);
        });
        return;
    }
    if (m_feeding) {
        // feedRecording reads m_recording, so the recording is put back for this last feed.
        m_recording = recording;
        feedRecording(NS::RunLoop::main().now());
        m_recording.reset();
        m_feeding = false;
    }
    // The microphone closes after the last feed; no more sound is queued.
    m_microphone.reset();
    // Items fed so far are still written before the thread finishes the file and posts this
    // completion.
    recording->end(std::move(completion), true);
    // With feeding off, the timer stays only while the preview still runs with a source.
    updateTimer();
}

} // namespace Camera
