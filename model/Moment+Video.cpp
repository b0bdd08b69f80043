// The movie of a video moment. A new recording is not uploaded as recorded: it is exported at medium quality and
// attached under "momentData" when the export is done, with a second save of the moment.
//
// Every export works on files of its own in the Documents folder: a copy of the recording
// ("recording-XXXXXX.mov") and its output ("tempVideo-XXXXXX.mov"), both owner-only. Two exports never share a
// file, and a new recording cannot change a movie still being exported. Both files are removed once the movie
// has been uploaded. When the export or the upload fails they stay for a while, so the recording is not lost at
// once: until the moment is saved again (an upload that failed is then made from the bytes the moment holds) or
// the next recording is exported, which removes every such file that no running export uses. So the Documents
// folder never gathers more than one failed export's files.
#include "model/Moment.h"

#include <AV/AssetExportSession.h>
#include <NS/FileManager.h>
#include <NS/Log.h>
#include <NS/PrivateFile.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <unistd.h>

namespace {

// The export files that running exports use; every other export file in Documents is a leftover.
struct ActiveExportFiles {
    std::mutex mutex;
    std::set<std::string> paths;
};

ActiveExportFiles& activeExportFiles()
{
    static auto* files = new ActiveExportFiles();
    return *files;
}

void setActive(const std::string& path, bool active)
{
    auto& files = activeExportFiles();
    std::lock_guard lock(files.mutex);
    if (active)
        files.paths.insert(path);
    else
        files.paths.erase(path);
}

// Removes the files that earlier exports left in `folder` (only names this code makes) unless an export uses them.
void removeLeftoversIn(const NS::URL& folder)
{
    static const std::regex exportFile(R"((recording|tempVideo)-[A-Za-z0-9]{6}\.mov)");
    namespace fs = std::filesystem;
    std::error_code error;
    auto& files = activeExportFiles();
    std::lock_guard lock(files.mutex);
    for (fs::directory_iterator it(folder.path(), error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (std::regex_match(name, exportFile) && !files.paths.contains(it->path().string())
            && it->is_regular_file(error))
            fs::remove(it->path(), error);
    }
}

NS::URL documentsDirectory()
{
    return NS::FileManager::defaultManager()
        .URLsForDirectory(NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User)
        .back();
}

// A new, empty, owner-only file "<stem>-XXXXXX<extension>" in `folder`; nothing when none can be made.
std::optional<std::string> reserveFile(const NS::URL& folder, const std::string& stem, const std::string& extension)
{
    auto path = NS::makePrivateFile(folder.path(), stem, extension);
    if (!path)
        return std::nullopt;
    setActive(*path, true);
    return path;
}

// The recording copied to a reserved file; nothing when it cannot be copied.
std::optional<std::string> copyRecording(const std::string& source, const NS::URL& folder)
{
    auto copy = reserveFile(folder, "recording", ".mov");
    if (!copy)
        return std::nullopt;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy_file(source, *copy, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(*copy, fs::perms::owner_read | fs::perms::owner_write, error);
    if (error) {
        fs::remove(*copy, error);
        setActive(*copy, false);
        return std::nullopt;
    }
    return copy;
}

void reportFailure(const std::string& reason) { NS::print("Error exporting video:", reason); }

void removeFile(const std::string& path)
{
    NS::FileManager::defaultManager().removeItemAtPath(path);
    setActive(path, false);
}

}

void Moment::keepExportLeftovers(std::vector<std::string> paths)
{
    for (auto& path : paths)
        setActive(path, false);
    std::lock_guard lock(m_cacheMutex);
    m_exportLeftovers.insert(m_exportLeftovers.end(), paths.begin(), paths.end());
}

void Moment::removeExportLeftovers()
{
    std::vector<std::string> paths;
    {
        std::lock_guard lock(m_cacheMutex);
        paths.swap(m_exportLeftovers);
    }
    for (auto& path : paths)
        NS::FileManager::defaultManager().removeItemAtPath(path);
}

void Moment::videoExport(const NS::URL& videoURL) { exportVideo(videoURL, {}, uploadCompletion()); }

void Moment::compressVideo(const NS::URL& videoURL, ExportCompletion completion)
{
    exportVideo(videoURL, std::move(completion), {});
}

void Moment::exportVideo(const NS::URL& videoURL, ExportCompletion completion, MovieFileCompletion movieFileCompletion)
{
    auto started = [&] {
        if (completion)
            completion(std::nullopt, false);
    };
    auto fail = [&](const std::string& reason) {
        reportFailure(reason);
        started();
    };
    // Only a recording inside the program's folder is read.
    NS::OptionalError refused;
    auto source = AV::Asset::assetWithURL(videoURL)->localPath(&refused);
    if (!source) {
        fail(refused ? refused->localizedDescription : "The recording cannot be read.");
        return;
    }
    auto documents = documentsDirectory();
    // A new recording is being exported: what failed exports left behind goes now.
    removeLeftoversIn(documents);
    auto input = copyRecording(*source, documents);
    auto output = input ? reserveFile(documents, "tempVideo", ".mov") : std::nullopt;
    if (!input || !output) {
        if (input)
            removeFile(*input);
        fail("The export files cannot be made.");
        return;
    }
    auto exporter = AV::AssetExportSession::create(
        AV::Asset::assetWithURL(NS::URL::fileURLWithPath(*input)), AV::AssetExportPresetMediumQuality);
    if (!exporter) {
        removeFile(*output);
        keepExportLeftovers({ *input });
        fail("The recording is not a movie.");
        return;
    }
    exporter->setOutputURL(NS::URL::fileURLWithPath(*output));
    exporter->setOutputFileType(AV::FileType::QuickTimeMovie);
    // The input is already this export's own copy: the movie is copied once.
    exporter->setCopiesInput(false);
    // Reported before the export can, so the start is always the first call.
    started();
    std::weak_ptr<Moment> weakSelf = self<Moment>();
    auto keep = [weakSelf](std::vector<std::string> paths) {
        if (auto moment = weakSelf.lock())
            moment->keepExportLeftovers(std::move(paths));
        else
            for (auto& path : paths)
                setActive(path, false);
    };
    exporter->exportAsynchronouslyWithCompletionHandler(
        [exporter, input = *input, output = *output, completion, movieFileCompletion, keep] {
            if (exporter->status() != AV::AssetExportSessionStatus::Completed) {
                auto error = exporter->error();
                removeFile(output);
                keep({ input });
                reportFailure(error ? error->localizedDescription : "The export did not complete.");
                return;
            }
            if (movieFileCompletion) {
                if (movieFileCompletion(output)) {
                    removeFile(output);
                    removeFile(input);
                } else {
                    keep({ input, output });
                }
                return;
            }
            auto bytes = NS::FileManager::defaultManager().contentsAtPath(output);
            if (!bytes) {
                keep({ input, output });
                reportFailure("The exported movie cannot be read.");
                return;
            }
            if (completion && completion(std::move(bytes), true)) {
                removeFile(output);
                removeFile(input);
            } else {
                keep({ input, output });
            }
        });
}

Moment::MovieFileCompletion Moment::uploadCompletion()
{
    return [moment = self<Moment>()](const std::string& moviePath) {
        // Only a stored moment gets its movie; an upload never makes a record of its own.
        if (!moment->objectId())
            return false;
        std::error_code error;
        auto size = std::filesystem::file_size(moviePath, error);
        if (error) {
            reportFailure("The exported movie cannot be read.");
            return false;
        }
        auto file = Cloud::File::fileWithPath("video.mov", moviePath);
        NS::print("video bytes:", size);
        moment->setObject(file, "momentData");
        moment->setObject(1, "mediaType");
        if (saveMoment(moment))
            return true;
        // The export's file goes with the next export: the moment keeps the movie itself for its next save.
        auto held = moment->objectForKey("momentData");
        if (held && held->fileValue() == file)
            if (auto bytes = NS::Data::dataWithContentsOfFile(moviePath))
                moment->setObject(Cloud::File::fileWithName("video.mov", *bytes), "momentData");
        return false;
    };
}

bool Moment::saveMoment(const std::shared_ptr<Moment>& moment)
{
    if (!moment->save()) {
        NS::print("ERROR SAVING");
        return false;
    }
    moment->removeExportLeftovers();
    return true;
}
