/*
 * Turns an asset's movie into a smaller medium-quality movie on one shared background thread.
 * create accepts only the medium preset and a file that decodes.
 * exportAsynchronouslyWithCompletionHandler moves the session from Unknown to Waiting, may copy
 * the input, and queues a Job. The thread then calls run, which sets Exporting, settles a final
 * status and calls the handler, and afterwards hands the job to the main thread to be released.
 * transcode decodes, scales and re-encodes through the codec layer, and the Testing calls change
 * the shared ExportQueue to force failure, cancellation or parked completions.
 */
#include "AV/AssetExportSession.h"

#include "Codec.h"

#include <NS/PrivateFile.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace AV {

namespace {
    // One queued export: the shared pointer keeps the session alive until the job is released,
    // inputCopy is the file run reads, and handler runs after the final status is set.
    struct Job {
        std::shared_ptr<AssetExportSession> session;
        std::string inputCopy;
        std::function<void()> handler;
    };

    // The one export thread and its queue, plus the test controls.
    struct ExportQueue {
        // Guards every field below; wake is one condition variable shared by new jobs, finished
        // jobs and held completions, so each wait rechecks its own predicate.
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool threadStarted { false };
        // Jobs queued or running; it drops only after a finished job has been handed to the main
        // thread.
        int pending { 0 };
        // One-shot flags: run swaps each back to false as it reads it, so a flag affects just the
        // next export to start.
        bool failNext { false };
        bool cancelNext { false };
        // While hold is set, run parks before calling the handler; held counts parked exports, and
        // bumping releaseGeneration frees those parked before the bump.
        bool hold { false };
        int held { 0 };
        unsigned releaseGeneration { 0 };

        static ExportQueue& shared()
        {
            static auto* queue = new ExportQueue; // lives as long as its detached thread
            return *queue;
        }
    };

    std::string makePrivateFile(const std::filesystem::path& folder, const std::string& stem)
    {
        // Gives an empty string when the private file cannot be made; callers treat empty as
        // failure.
        return NS::makePrivateFile(folder.string(), stem, {}, true).value_or(std::string());
    }

    // Fits the size inside the preset's box, turned to match the source orientation, and never
    // enlarges because scale is capped at 1. even rounds down to an even size of at least 2: 541.7
    // becomes 540 and 1.2 becomes 2.
    std::pair<int, int> mediumSize(int width, int height)
    {
        bool landscape = width >= height;
        double boxW = landscape ? MediumQualityPreset::maxLongSide : MediumQualityPreset::maxShortSide;
        double boxH = landscape ? MediumQualityPreset::maxShortSide : MediumQualityPreset::maxLongSide;
        double scale = std::min({ 1.0, boxW / width, boxH / height });
        auto even = [](double v) { return std::max(2, int(v / 2) * 2); };
        return { even(width * scale), even(height * scale) };
    }
}

AssetExportSession::AssetExportSession(std::shared_ptr<Asset> asset, std::string inputPath)
    : m_asset(std::move(asset))
    , m_inputPath(std::move(inputPath))
{
}

std::shared_ptr<AssetExportSession> AssetExportSession::create(std::shared_ptr<Asset> asset, const std::string& preset)
{
    // A session is made only for the medium preset and a local file the decoder can open, so an
    // unreadable input fails here rather than at export time.
    if (!asset || preset != AssetExportPresetMediumQuality)
        return nullptr;
    auto path = asset->localPath();
    if (!path)
        return nullptr;
    std::string why;
    codec::Decoder::Options options;
    options.threads = codec::Decoder::Options::Threads::Single;
    if (!codec::Decoder::open(*path, why, options))
        return nullptr;
    return std::shared_ptr<AssetExportSession>(new AssetExportSession(std::move(asset), *path));
}

AssetExportSessionStatus AssetExportSession::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

NS::OptionalError AssetExportSession::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void AssetExportSession::finishWith(AssetExportSessionStatus status, NS::OptionalError error)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_error = std::move(error);
}

void AssetExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_status != AssetExportSessionStatus::Unknown)
            return; // a session exports once
        m_status = AssetExportSessionStatus::Waiting;
    }
    // The input as it is now: later changes to the file (a new recording) cannot reach this export.
    std::string copy = m_copiesInput
        ? makePrivateFile(std::filesystem::path(NS::keepsakeHome()) / "tmp", "export-input")
        : m_inputPath;
    std::error_code ec;
    // If the copy fails, the partial file is removed and copy is emptied; run then reports
    // CannotOpen instead of reading a half-copied file.
    if (m_copiesInput && !copy.empty()
        && !std::filesystem::copy_file(m_inputPath, copy, std::filesystem::copy_options::overwrite_existing, ec)) {
        std::filesystem::remove(copy, ec);
        copy.clear();
    }
    // The copy is narrowed to owner read and write; a failure here is ignored through ec.
    if (m_copiesInput && !copy.empty())
        std::filesystem::permissions(
            copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    // The job is pushed under the queue lock, so the thread never sees a half-added job; the
    // thread is started by the first export only, and later exports share it.
    auto& queue = ExportQueue::shared();
    std::lock_guard lock(queue.mutex);
    queue.jobs.push_back({ self<AssetExportSession>(), copy, std::move(handler) });
    ++queue.pending;
    if (!queue.threadStarted) {
        queue.threadStarted = true;
        std::thread([&queue] {
            for (;;) {
                Job job;
                {
                    std::unique_lock waiting(queue.mutex);
                    // Sleeps until a job exists; wakeups meant for held completions or finished
                    // jobs fall back asleep through the predicate.
                    queue.wake.wait(waiting, [&] { return !queue.jobs.empty(); });
                    job = std::move(queue.jobs.front());
                    queue.jobs.pop_front();
                }
                // run is called outside the lock, so new exports can queue and the Testing calls
                // work while a transcode runs; jobs run one at a time in queue order.
                job.session->run(job.inputCopy, job.handler);
                // What the handler holds (a record, a screen) and the session are let go of on the main thread.
                NS::dispatchMain([job = std::move(job)] {});
                // pending falls only here, after run and its handler have returned, so a count of
                // zero means every handler has been called.
                std::lock_guard done(queue.mutex);
                --queue.pending;
                queue.wake.notify_all();
            }
        }).detach();
    }
    // notify_all, not notify_one, because other waiters share the condition variable and one of
    // them could take the only wakeup.
    queue.wake.notify_all();
}

// Runs on the export thread. A forced failure beats a forced or requested cancel, which beats a
// missing input copy, which beats a missing or non-file output URL; only then is the movie
// transcoded.
void AssetExportSession::run(const std::string& inputCopy, const std::function<void()>& handler)
{
    auto& queue = ExportQueue::shared();
    bool fail = false, cancel = false;
    {
        std::lock_guard lock(queue.mutex);
        // Swapping takes each flag and clears it in one step under the lock.
        std::swap(fail, queue.failNext);
        std::swap(cancel, queue.cancelNext);
    }
    {
        std::lock_guard lock(m_mutex);
        m_status = AssetExportSessionStatus::Exporting;
    }
    std::error_code ec;
    if (fail) {
        finishWith(AssetExportSessionStatus::Failed, mediaError(MediaErrorCode::ExportFailed, "The export failed."));
    } else if (cancel || m_cancelRequested) {
        finishWith(
            AssetExportSessionStatus::Cancelled, mediaError(MediaErrorCode::Cancelled, "The export was cancelled."));
    } else if (inputCopy.empty()) {
        finishWith(
            AssetExportSessionStatus::Failed, mediaError(MediaErrorCode::CannotOpen, "The movie could not be read."));
    } else if (!m_outputURL || !m_outputURL->isFileURL()) {
        finishWith(AssetExportSessionStatus::Failed,
            mediaError(MediaErrorCode::InvalidSettings, "The export has no output file."));
    } else {
        // Writes to a hidden file beside the output, so clip.mp4 gets .clip.mp4.part, then renames
        // it over the output; the output path only ever holds a finished movie.
        std::filesystem::path output = m_outputURL->path();
        std::string stem = ".";
        stem += output.filename().string();
        stem += ".part";
        std::string part = makePrivateFile(output.parent_path(), stem);
        NS::OptionalError error;
        if (part.empty()) {
            error = mediaError(MediaErrorCode::CannotWrite, "The export file could not be created.");
        } else if (transcode(inputCopy, part, error)) {
            std::filesystem::rename(part, output, ec);
            if (ec)
                error = mediaError(MediaErrorCode::CannotWrite, "The export file could not be put in place.");
        }
        // Removes the part file when transcode failed or the rename did not happen; after a good
        // rename there is nothing left, and the error goes into ec.
        if (!part.empty())
            std::filesystem::remove(part, ec);
        // A Cancelled error counts as a cancellation only if a cancel was asked for; any other
        // error is a failure.
        if (m_cancelRequested && error && error->code == long(MediaErrorCode::Cancelled))
            finishWith(AssetExportSessionStatus::Cancelled, error);
        else if (error)
            finishWith(AssetExportSessionStatus::Failed, error);
        else
            finishWith(AssetExportSessionStatus::Completed, std::nullopt);
    }
    // The private input copy is deleted whatever the outcome; an uncopied input is the caller's
    // own file and is left in place.
    if (m_copiesInput && !inputCopy.empty())
        std::filesystem::remove(inputCopy, ec);

    {
        std::unique_lock lock(queue.mutex);
        // With hold set, the export parks after its status is final but before its handler runs.
        // It remembers the generation so a release frees it, and it wakes waiters so the rise in
        // held can be seen.
        if (queue.hold) {
            unsigned generation = queue.releaseGeneration;
            ++queue.held;
            queue.wake.notify_all();
            queue.wake.wait(lock, [&] { return !queue.hold || queue.releaseGeneration != generation; });
            --queue.held;
        }
    }
    if (handler)
        handler();
}

// Re-encodes at the preset size and bit rates, keeping the source time base, frame rate and
// rotation for video and at most two audio channels; returns false with error set on any failure.
bool AssetExportSession::transcode(const std::string& input, const std::string& output, NS::OptionalError& error)
{
    auto failed = [&](MediaErrorCode code, const std::string& text) {
        error = mediaError(code, text);
        return false;
    };
    std::string why;
    auto decoder = codec::Decoder::open(input, why);
    if (!decoder)
        return failed(MediaErrorCode::NotMedia, "The movie could not be read (" + why + ").");

    std::optional<codec::VideoEncoding> video;
    AVRational videoTimeBase { 1, 30 };
    if (decoder->hasVideo()) {
        auto* c = decoder->videoCodec();
        auto [w, h] = mediumSize(c->width, c->height);
        codec::VideoEncoding v;
        v.width = w;
        v.height = h;
        videoTimeBase = decoder->videoStream()->time_base;
        v.timeBase = videoTimeBase;
        v.frameRate = decoder->frameRate();
        v.bitRate = MediumQualityPreset::videoBitRate;
        v.rotationClockwise = decoder->rotationClockwise();
        video = v;
    }
    std::optional<codec::AudioEncoding> audio;
    if (decoder->hasAudio()) {
        // Mono stays mono, stereo stays stereo, and more channels are cut to 2.
        int channels = std::clamp(decoder->audioCodec()->ch_layout.nb_channels, 1, 2);
        audio = codec::AudioEncoding { MediumQualityPreset::sampleRate, channels, MediumQualityPreset::audioBitRate };
    }
    auto encoder = codec::Encoder::open(output, video, audio, why);
    if (!encoder)
        return failed(MediaErrorCode::CannotWrite, "The export could not be written (" + why + ").");

    codec::FramePtr frame = codec::makeFrame();
    std::int64_t lastPts = AV_NOPTS_VALUE;
    // One frame's length in video time-base ticks, at least 1: 30 frames a second in a 1/90000
    // time base gives 3000.
    std::int64_t frameStep = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(decoder->frameRate()), videoTimeBase));
    // Video timestamps are shifted so the output starts at zero; with no known start time nothing
    // is subtracted.
    std::int64_t start
        = video && decoder->videoStream()->start_time != AV_NOPTS_VALUE ? decoder->videoStream()->start_time : 0;
    int frames = 0;
    for (;;) {
        // A cancel is noticed between frames; run turns this Cancelled error into the Cancelled
        // status.
        if (m_cancelRequested)
            return failed(MediaErrorCode::Cancelled, "The export was cancelled.");
        auto kind = decoder->next(frame.get());
        if (kind == codec::Decoder::Kind::End)
            break;
        bool ok = true;
        if (kind == codec::Decoder::Kind::Video) {
            std::int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp goes one frameStep after the last, or at 0 if it is
            // first; others lose the start offset, so with start 1000 a pts of 4000 becomes 3000.
            pts = pts == AV_NOPTS_VALUE ? (lastPts == AV_NOPTS_VALUE ? 0 : lastPts + frameStep) : pts - start;
            // Frames not later than the last written one are dropped, which keeps output
            // timestamps strictly rising; frames counts only those written.
            if (lastPts == AV_NOPTS_VALUE || pts > lastPts) {
                ok = encoder->addVideo(frame.get(), pts);
                lastPts = pts;
                ++frames;
            }
        } else {
            ok = encoder->addAudio(frame.get());
        }
        av_frame_unref(frame.get());
        if (!ok)
            return failed(MediaErrorCode::ExportFailed, "The export failed (" + encoder->error() + ").");
    }
    // A movie with a video stream but no written picture is refused rather than exported empty.
    if (video && frames == 0)
        return failed(MediaErrorCode::NotMedia, "The movie has no readable picture.");
    // finish flushes the encoder; the output is complete only once it succeeds.
    if (!encoder->finish())
        return failed(MediaErrorCode::ExportFailed, "The export failed (" + encoder->error() + ").");
    return true;
}

void AssetExportSession::Testing::failNextExport()
{
    auto& q = ExportQueue::shared();
    std::lock_guard lock(q.mutex);
    q.failNext = true;
}

void AssetExportSession::Testing::cancelNextExport()
{
    auto& q = ExportQueue::shared();
    std::lock_guard lock(q.mutex);
    q.cancelNext = true;
}

void AssetExportSession::Testing::holdCompletions(bool hold)
{
    auto& q = ExportQueue::shared();
    std::lock_guard lock(q.mutex);
    q.hold = hold;
    q.wake.notify_all();
}

// Frees every export parked at the time of the call; an export that parks afterwards waits for the
// next release or for hold to clear.
void AssetExportSession::Testing::releaseHeldCompletions()
{
    auto& q = ExportQueue::shared();
    std::lock_guard lock(q.mutex);
    ++q.releaseGeneration;
    q.wake.notify_all();
}

int AssetExportSession::Testing::heldCompletionCount()
{
    auto& q = ExportQueue::shared();
    std::lock_guard lock(q.mutex);
    return q.held;
}

// Counts queued and running exports, including any still parked in run.
int AssetExportSession::Testing::pendingExportCount()
{
    auto& q = ExportQueue::shared();
    std::lock_guard lock(q.mutex);
    return q.pending;
}

} // namespace AV
