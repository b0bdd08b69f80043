#pragma once

#include "AV/Asset.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace AV {

// The preset names an export session accepts.
inline constexpr const char* AssetExportPresetMediumQuality = "MediumQuality";

// The medium-quality preset: the picture is scaled down (never up), keeping its shape, to fit within
// 640 × 480 (480 × 640 for a portrait picture), both sides even; H.264 at 1 Mbit/s (peaks up to 1.5 Mbit/s),
// the source's frame rate, its rotation kept; AAC sound at 64 kbit/s, 44.1 kHz, the source's channels (at
// most two). A source without sound gives a movie without sound.
struct MediumQualityPreset {
    static constexpr int maxLongSide = 640;
    static constexpr int maxShortSide = 480;
    static constexpr long videoBitRate = 1'000'000;
    static constexpr long audioBitRate = 64'000;
    static constexpr int sampleRate = 44100;
};

enum class FileType { QuickTimeMovie };

enum class AssetExportSessionStatus {
    Unknown = 0,
    Waiting = 1,
    Exporting = 2,
    Completed = 3,
    Failed = 4,
    Cancelled = 5
};

// Transcodes an asset into a new movie file.
//
// Exports run one at a time, in the order they were started, on one export thread that is never the main
// thread; each writes a private file and only a finished movie is moved to the output URL, just before its
// completion handler runs. The input is copied when the export starts, so the file named by the asset may
// be replaced at once (a new recording) without disturbing the export; a caller that hands over a private copy
// of its own says so (`setCopiesInput(false)`), and the movie is then read where it is and left there.
class AssetExportSession : public NS::Object {
public:
    // Nothing when the preset is unknown or the asset is not a readable movie or sound.
    static std::shared_ptr<AssetExportSession> create(std::shared_ptr<Asset>, const std::string& presetName);

    void setOutputURL(const NS::URL& url) { m_outputURL = url; }
    const std::optional<NS::URL>& outputURL() const { return m_outputURL; }
    void setOutputFileType(FileType type) { m_fileType = type; }
    // Before the export starts: whether to copy the input first (the default).
    void setCopiesInput(bool copies) { m_copiesInput = copies; }

    // Returns at once; `handler` runs exactly once, on the export thread, when the export has ended. The
    // handler (and what it holds) is released later on the main thread.
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    void cancelExport() { m_cancelRequested = true; }

    AssetExportSessionStatus status() const;
    NS::OptionalError error() const;

    // Test controls, for every export of the program.
    struct Testing {
        static void failNextExport(); // the next export to run fails
        static void cancelNextExport(); // the next export to run ends as cancelled
        // While held, finished exports wait before calling their handlers, until released.
        static void holdCompletions(bool hold);
        static void releaseHeldCompletions();
        static int heldCompletionCount();
        // Exports started and not yet reported.
        static int pendingExportCount();
    };

protected:
    AssetExportSession(std::shared_ptr<Asset>, std::string inputPath);

private:
    void run(const std::string& inputCopy, const std::function<void()>& handler);
    void finishWith(AssetExportSessionStatus, NS::OptionalError);
    bool transcode(const std::string& input, const std::string& output, NS::OptionalError& error);

    std::shared_ptr<Asset> m_asset;
    std::string m_inputPath;
    std::optional<NS::URL> m_outputURL;
    FileType m_fileType { FileType::QuickTimeMovie };
    std::atomic<bool> m_cancelRequested { false };
    bool m_copiesInput { true };
    mutable std::mutex m_mutex;
    AssetExportSessionStatus m_status { AssetExportSessionStatus::Unknown };
    NS::OptionalError m_error;
};

} // namespace AV
