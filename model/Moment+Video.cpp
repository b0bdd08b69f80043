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
//
// A stored moment whose movie is not stored yet is an unfinished movie. As soon as the moment's first save has
// stored it, the recording is copied (and synced) and "movie-<moment id>.pending" is written beside the copy
// (owner-only, atomically): the moment, its teacher and the copy's name. Both stay until the movie is stored, or
// until its export fails (the copy then stays as any failed export's does). A program killed meanwhile finds the
// entry at its next start; once that teacher is signed in, the export and upload start again from the copy, once.
// A moment saved but killed before its entry was written was not linked into any list yet, so no teacher sees it.
// The entry says whether the moment's link was made: one that still says not at the next start belongs to a
// moment the teacher gave up (its link failed and was never tried again), whose movie is not made.
// The camera's take goes once a movie made of it is stored, unless a newer take has replaced it.
#include "model/Moment.h"

#include "model/User.h"

#include <AV/AssetExportSession.h>
#include <Cloud/Query.h>
#include <NS/Data.h>
#include <NS/FileManager.h>
#include <NS/Log.h>
#include <NS/PrivateFile.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The export files that running exports use, and the moments whose movie is being made in this run; every other
// export file in Documents is a leftover (unless an unfinished movie names it).
struct ActiveExportFiles {
    std::mutex mutex;
    std::set<std::string> paths;
    std::set<std::string> moments;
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

// Marks the moment's movie as being made in this run; false when it already is.
bool claimMoment(const std::string& momentId)
{
    auto& files = activeExportFiles();
    std::lock_guard lock(files.mutex);
    return files.moments.insert(momentId).second;
}

void releaseMoment(const std::string& momentId)
{
    auto& files = activeExportFiles();
    std::lock_guard lock(files.mutex);
    files.moments.erase(momentId);
}

NS::URL documentsDirectory()
{
    return NS::FileManager::defaultManager()
        .URLsForDirectory(NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User)
        .back();
}

// An unfinished movie: the stored moment, its teacher, the name of the recording's copy in Documents, and whether
// a list of the teacher names the moment yet (notes written before this was noted say nothing, and count as
// linked).
struct PendingMovie {
    std::string moment;
    std::string owner;
    std::string recording;
    bool linked { true };
};

const std::regex& recordingCopyName()
{
    static const std::regex name(R"(recording-[A-Za-z0-9]{6}\.mov)");
    return name;
}

bool isRecordId(const std::string& text)
{
    static const std::regex id(R"([A-Za-z0-9]{1,64})");
    return std::regex_match(text, id);
}

std::string pendingPath(const std::string& folder, const std::string& momentId)
{
    return folder + "/movie-" + momentId + ".pending";
}

bool writePending(const std::string& folder, const PendingMovie& pending)
{
    std::string text = "moment=" + pending.moment + "\nowner=" + pending.owner + "\nrecording=" + pending.recording
        + "\nlinked=" + (pending.linked ? "1" : "0") + "\n";
    return NS::writeFileAtomically(pendingPath(folder, pending.moment), NS::Data::fromString(text).span());
}

// The entry at `path`; nothing when it does not read as one (names are checked, so it never leads elsewhere).
std::optional<PendingMovie> readPending(const std::string& path)
{
    auto bytes = NS::Data::dataWithContentsOfFile(path);
    if (!bytes || bytes->length() > 1024)
        return std::nullopt;
    std::istringstream lines(std::string(reinterpret_cast<const char*>(bytes->bytes()), bytes->length()));
    PendingMovie pending;
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "moment")
            pending.moment = value;
        else if (key == "owner")
            pending.owner = value;
        else if (key == "recording")
            pending.recording = value;
        else if (key == "linked")
            pending.linked = value != "0";
    }
    if (!isRecordId(pending.moment) || !isRecordId(pending.owner)
        || !std::regex_match(pending.recording, recordingCopyName())
        || path != pendingPath(std::filesystem::path(path).parent_path().string(), pending.moment))
        return std::nullopt;
    return pending;
}

// The unfinished movies recorded in `folder`.
std::vector<PendingMovie> pendingMovies(const std::string& folder)
{
    static const std::regex entry(R"(movie-[A-Za-z0-9]{1,64}\.pending)");
    std::vector<PendingMovie> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!std::regex_match(it->path().filename().string(), entry))
            continue;
        if (auto pending = readPending(it->path().string()))
            found.push_back(std::move(*pending));
    }
    return found;
}

// The movie is stored, or can never be made from the copy: the entry goes (first, so a copy is never named by an
// entry when it is gone), then the copy when asked.
void dropPending(const std::string& folder, const PendingMovie& pending, bool removeCopy)
{
    std::error_code error;
    std::filesystem::remove(pendingPath(folder, pending.moment), error);
    if (removeCopy)
        std::filesystem::remove(folder + "/" + pending.recording, error);
}

// Notes whether a list names the moment of an unfinished movie (nothing when it has none).
void markPendingLinked(const std::string& momentId, bool linked)
{
    auto folder = documentsDirectory().path();
    auto pending = readPending(pendingPath(folder, momentId));
    if (!pending || pending->linked == linked)
        return;
    pending->linked = linked;
    if (!writePending(folder, *pending))
        NS::NSLog("Could not note the unfinished movie");
}

void dropPendingOf(const std::string& momentId)
{
    std::error_code error;
    std::filesystem::remove(pendingPath(documentsDirectory().path(), momentId), error);
}

// Removes the files that earlier work left in `folder` (only names this code and the layers under it make) unless
// a running export uses them or an unfinished movie needs them. Export files always; with `everything` also the
// camera's take ("recording.mov" and its part files) and the voice note file ("sound.caf").
void removeLeftoversIn(const NS::URL& folder, bool everything)
{
    static const std::regex exportFile(R"((recording|tempVideo)-[A-Za-z0-9]{6}\.mov)");
    static const std::regex exportPart(R"(\.(tempVideo-[A-Za-z0-9]{6}\.mov)\.part-[A-Za-z0-9]{6})");
    static const std::regex takeFile(R"(recording\.mov|\.recording\.mov\.part-[A-Za-z0-9]{6}|sound\.caf)");
    namespace fs = std::filesystem;
    std::set<std::string> needed;
    for (auto& pending : pendingMovies(folder.path()))
        needed.insert(pending.recording);
    std::error_code error;
    auto& files = activeExportFiles();
    std::lock_guard lock(files.mutex);
    auto inUse = [&](const fs::path& path) { return files.paths.contains(path.string()); };
    for (fs::directory_iterator it(folder.path(), error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        std::smatch part;
        bool leftover = false;
        if (std::regex_match(name, exportFile))
            leftover = !inUse(it->path()) && !needed.contains(name);
        else if (std::regex_match(name, part, exportPart))
            leftover = !inUse(it->path().parent_path() / part[1].str());
        else if (everything && std::regex_match(name, takeFile))
            leftover = true;
        std::error_code statError;
        if (leftover && it->is_regular_file(statError))
            fs::remove(it->path(), statError);
    }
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

// The recording copied to a reserved file; nothing when it cannot be copied. With `durable` the copy is on the
// disk before this returns.
std::optional<std::string> copyRecording(const std::string& source, const NS::URL& folder, bool durable = false)
{
    auto copy = reserveFile(folder, "recording", ".mov");
    if (!copy)
        return std::nullopt;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy_file(source, *copy, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(*copy, fs::perms::owner_read | fs::perms::owner_write, error);
    if (!error && durable) {
        int fd = ::open(copy->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            error = std::make_error_code(std::errc::io_error);
        if (fd >= 0)
            ::close(fd);
    }
    if (error) {
        fs::remove(*copy, error);
        setActive(*copy, false);
        return std::nullopt;
    }
    return copy;
}

void reportFailure(const std::string& reason) { NS::print("Error exporting video:", reason); }

// When `recording` is the camera's take ("recording.mov" in Documents): what removes it once its movie is stored,
// if the file is still that take then (a newer take in its place stays). Nothing for any other file.
std::function<void()> takeRemover(const NS::URL& recording)
{
    auto source = AV::Asset::assetWithURL(recording)->localPath();
    auto take = documentsDirectory().path() + "/recording.mov";
    std::error_code error;
    struct stat before { };
    if (!source || !std::filesystem::equivalent(*source, take, error) || error || ::stat(take.c_str(), &before) != 0)
        return {};
    return [take, before] {
        struct stat now { };
        if (::stat(take.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino
            && now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec
            && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
            NS::FileManager::defaultManager().removeItemAtPath(take);
    };
}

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
    // Saved with its movie: nothing has to be made again after a restart.
    auto id = objectId();
    if (id && objectForKey("momentData") && !isDirtyForKey("momentData") && isVideo())
        dropPendingOf(*id);
    std::vector<std::string> paths;
    {
        std::lock_guard lock(m_cacheMutex);
        paths.swap(m_exportLeftovers);
    }
    for (auto& path : paths)
        NS::FileManager::defaultManager().removeItemAtPath(path);
}

void Moment::keepNewRecording()
{
    auto recording = std::exchange(m_newRecording, std::nullopt);
    auto id = objectId();
    auto user = User::currentUser();
    auto owner = user ? user->objectId() : std::nullopt;
    if (!recording || !id || !owner)
        return;
    auto source = AV::Asset::assetWithURL(*recording)->localPath();
    if (!source)
        return; // the export says why
    auto documents = documentsDirectory();
    // Tried again after the moment was stored: the copy made then serves.
    if (auto kept = readPending(pendingPath(documents.path(), *id))) {
        auto path = documents.path() + "/" + kept->recording;
        std::error_code error;
        if (std::filesystem::file_size(path, error) > 0 && !error) {
            setActive(path, true);
            m_recordingCopy = path;
            return;
        }
    }
    // A new recording is kept: what failed exports left behind goes now.
    removeLeftoversIn(documents, false);
    auto copy = copyRecording(*source, documents, true);
    if (!copy)
        return;
    m_recordingCopy = copy;
    // Not linked yet: a note still saying so at the next start belongs to a moment no list names (the link was
    // never saved, and the teacher gave it up), whose movie is not made.
    if (!writePending(documents.path(), { *id, *owner, std::filesystem::path(*copy).filename().string(), false }))
        NS::NSLog("Could not note the unfinished movie");
}

void Moment::notePendingLinked(bool linked)
{
    if (auto id = objectId())
        markPendingLinked(*id, linked);
}

void Moment::videoExport(const NS::URL& videoURL)
{
    // The camera's take is not needed once the movie made of it is stored.
    auto stored = takeRemover(videoURL);
    auto copy = std::exchange(m_recordingCopy, std::nullopt);
    if (!copy) {
        exportVideo(videoURL, {}, uploadCompletion(std::move(stored)));
        return;
    }
    exportCopy(*copy, {}, uploadCompletion(std::move(stored)));
}

void Moment::compressVideo(const NS::URL& videoURL, ExportCompletion completion)
{
    exportVideo(videoURL, std::move(completion), {});
}

void Moment::exportVideo(const NS::URL& videoURL, ExportCompletion completion, MovieFileCompletion movieFileCompletion)
{
    auto fail = [&](const std::string& reason) {
        reportFailure(reason);
        if (completion)
            completion(std::nullopt, false);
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
    removeLeftoversIn(documents, false);
    auto input = copyRecording(*source, documents);
    if (!input) {
        fail("The export files cannot be made.");
        return;
    }
    exportCopy(*input, std::move(completion), std::move(movieFileCompletion));
}

void Moment::exportCopy(const std::string& input, ExportCompletion completion, MovieFileCompletion movieFileCompletion)
{
    auto started = [&] {
        if (completion)
            completion(std::nullopt, false);
    };
    // The movie of this moment is made once at a time; an unfinished one whose export fails cannot be made
    // from its copy, and is no longer noted as unfinished.
    std::optional<std::string> momentId = movieFileCompletion ? objectId() : std::nullopt;
    if (momentId && !claimMoment(*momentId)) {
        setActive(input, false);
        return;
    }
    auto finished = [momentId](bool failed) {
        if (!momentId)
            return;
        if (failed)
            dropPendingOf(*momentId);
        releaseMoment(*momentId);
    };
    auto documents = documentsDirectory();
    auto output = reserveFile(documents, "tempVideo", ".mov");
    if (!output) {
        removeFile(input);
        finished(true);
        reportFailure("The export files cannot be made.");
        started();
        return;
    }
    auto exporter = AV::AssetExportSession::create(
        AV::Asset::assetWithURL(NS::URL::fileURLWithPath(input)), AV::AssetExportPresetMediumQuality);
    if (!exporter) {
        removeFile(*output);
        keepExportLeftovers({ input });
        finished(true);
        reportFailure("The recording is not a movie.");
        started();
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
        [exporter, input, output = *output, completion, movieFileCompletion, keep, finished] {
            if (exporter->status() != AV::AssetExportSessionStatus::Completed) {
                auto error = exporter->error();
                removeFile(output);
                keep({ input });
                finished(true);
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
                finished(false);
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

Moment::MovieFileCompletion Moment::uploadCompletion(std::function<void()> stored)
{
    return [moment = self<Moment>(), stored = std::move(stored)](const std::string& moviePath) {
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
        if (saveMoment(moment)) {
            if (stored)
                stored();
            return true;
        }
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

void Moment::removeLeftoverFiles() { removeLeftoversIn(documentsDirectory(), true); }

void Moment::resumeUnfinishedMovies()
{
    // Most starts find nothing to do, and then ask the stores nothing.
    auto folder = documentsDirectory().path();
    auto unfinished = pendingMovies(folder);
    if (unfinished.empty())
        return;
    auto user = User::currentUser();
    auto owner = user ? user->objectId() : std::nullopt;
    if (!owner)
        return;
    for (auto& pending : unfinished) {
        // Another teacher's movie waits for that teacher; one being made in this run is not started again.
        if (pending.owner != *owner || !claimMoment(pending.moment))
            continue;
        if (!pending.linked) {
            // Given up: stored, but no list of its teacher names it, so no screen reaches it. Its movie is not
            // made; the record stays as it is.
            releaseMoment(pending.moment);
            NS::print("Movie dropped: moment", pending.moment, "was never linked");
            dropPending(folder, pending, true);
            continue;
        }
        auto query = Cloud::Query::queryWithClassName(cloudClassName());
        query->whereKeyEqualTo("objectId", pending.moment);
        query->findObjectsInBackground(
            [folder, pending](std::optional<Cloud::ObjectList> found, const NS::OptionalError& findError) {
                releaseMoment(pending.moment);
                if (!found || findError)
                    return; // not reachable now: the next start or sign-in tries again
                auto moment = found->empty() ? nullptr : std::dynamic_pointer_cast<Moment>(found->front());
                auto copy = folder + "/" + pending.recording;
                if (!moment) {
                    // The moment is gone: there is nothing to give the movie to.
                    dropPending(folder, pending, true);
                    return;
                }
                if (moment->objectForKey("momentData") && !moment->isDirtyForKey("momentData")) {
                    dropPending(folder, pending, true); // stored before the program ended
                    return;
                }
                std::error_code error;
                if (std::filesystem::file_size(copy, error) == 0 || error) {
                    NS::print("Movie lost: the recording of moment", pending.moment, "is gone");
                    dropPending(folder, pending, true);
                    return;
                }
                setActive(copy, true);
                moment->exportCopy(copy, {}, moment->uploadCompletion());
            });
    }
}
