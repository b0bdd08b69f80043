#include "MomentMediaFixture.h"

#include <AV/AssetExportSession.h>
#include <AV/MovieWriter.h>
#include <NS/FileManager.h>

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using Cloud::testing::Operation;
using ExportTesting = AV::AssetExportSession::Testing;

namespace {

struct StoredMovie {
    int width { 0 };
    int height { 0 };
    double duration { 0 };
};

// The movie uploaded under "momentData", read back from the store.
std::optional<StoredMovie> storedMovie(const Moment& moment)
{
    auto value = moment.objectForKey("momentData");
    auto file = value ? value->fileValue() : nullptr;
    auto url = file ? file->url() : std::nullopt;
    auto path = url ? Cloud::File::pathForURL(*url) : std::nullopt;
    if (!path || file->name() != "video.mov")
        return std::nullopt;
    NS::OptionalError error;
    auto reader = AV::MovieReader::open(*path, error);
    if (!reader)
        return std::nullopt;
    return StoredMovie { reader->width(), reader->height(), reader->duration() };
}

bool startsWith(const std::string& name, const std::string& prefix) { return name.rfind(prefix, 0) == 0; }

// Sets the file's access and modification times to `time`, to the nanosecond.
void setFileTime(const std::string& path, timespec time)
{
    timespec times[2] = { time, time };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    ASSERT_EQ(info.st_mtim.tv_nsec, time.tv_nsec) << "the file system keeps nanoseconds";
}

}

// A recorded movie is exported, uploaded as "video.mov" with a second save, and the export's files are removed,
// and so is the camera's take, now that its movie is stored.
TEST_F(MomentMediaTest, VideoMomentIsExportedUploadedAndTidied)
{
    auto user = signUp();
    auto recording = writeMovie("recording.mov", {});
    NS::LogCapture log;
    ASSERT_TRUE(Moment::createMoment(false, std::nullopt, std::nullopt, "a walk", nullptr, recording, std::nullopt));
    waitForExports();

    auto moment = lastUntagged(*user);
    ASSERT_TRUE(moment);
    EXPECT_TRUE(moment->isVideo());
    EXPECT_FALSE(moment->isDirty());
    auto movie = storedMovie(*moment);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->width, 64);
    EXPECT_EQ(movie->height, 48);
    EXPECT_NEAR(movie->duration, 1.0, 0.15);
    auto stored = moment->objectForKey("momentData")->fileValue()->getData();
    ASSERT_TRUE(stored.first);
    EXPECT_EQ(log.out(), "video bytes: " + std::to_string(stored.first->length()) + "\n");

    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["mediaType"], 1);
    EXPECT_TRUE(rows[0]["data"].contains("momentData"));
    EXPECT_EQ(documentsFiles(), std::vector<std::string> {});
}

// compressVideo:completion: reports (nothing, false) before it returns, then the movie's bytes on the export
// thread; the export's files go only when the completion says the bytes are kept.
TEST_F(MomentMediaTest, ExportReportsTwiceAndKeepsFilesUntilUploaded)
{
    auto recording = writeMovie("recording.mov", {});
    for (bool uploaded : { false, true }) {
        struct Call {
            bool bytes;
            bool success;
            bool onMain;
        };
        std::mutex mutex;
        std::vector<Call> calls;
        std::optional<NS::Data> exported;
        Moment::create()->compressVideo(recording, [&](std::optional<NS::Data> bytes, bool success) {
            std::lock_guard lock(mutex);
            calls.push_back({ bytes.has_value(), success, NS::isMainThread() });
            exported = bytes;
            return uploaded;
        });
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TRUE(!calls[0].bytes && !calls[0].success && calls[0].onMain);
        }
        waitForExports();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_TRUE(calls[1].bytes && calls[1].success && !calls[1].onMain);

        auto files = documentsFiles();
        if (uploaded) {
            EXPECT_EQ(files, std::vector<std::string> { "recording.mov" });
            continue;
        }
        ASSERT_EQ(files.size(), 3u);
        EXPECT_TRUE(startsWith(files[0], "recording-") && startsWith(files[2], "tempVideo-"))
            << files[0] << " " << files[2];
        EXPECT_EQ(
            NS::Data::dataWithContentsOfFile(documentsPath(files[0])), NS::Data::dataWithContentsOfURL(recording));
        EXPECT_EQ(NS::Data::dataWithContentsOfFile(documentsPath(files[2])), exported);
        for (auto& name : { files[0], files[2] }) {
            EXPECT_EQ(std::filesystem::status(documentsPath(name)).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << name;
            NS::FileManager::defaultManager().removeItemAtPath(documentsPath(name));
        }
    }
}

// An export that fails, is cancelled, has no movie to read, or whose upload fails says so on the console and keeps
// a copy of the recording; the moment stays stored without "momentData".
TEST_F(MomentMediaTest, FailedExportsReportAndKeepTheRecording)
{
    auto user = signUp();
    auto movie = writeMovie("movie.mov", {});
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool isMovie;
        bool failUpload;
        std::string line;
    } cases[] = {
        { "export fails", [] { ExportTesting::failNextExport(); }, true, false,
            "Error exporting video: The export failed.\n" },
        { "export cancelled", [] { ExportTesting::cancelNextExport(); }, true, false,
            "Error exporting video: The export was cancelled.\n" },
        { "recording that is no movie", [] {}, false, false, "Error exporting video: The recording is not a movie.\n" },
        { "upload fails", [] {}, true, true, "ERROR SAVING\n" },
    };
    for (auto& c : cases) {
        for (auto& name : documentsFiles())
            if (name != "movie.mov")
                NS::FileManager::defaultManager().removeItemAtPath(documentsPath(name));
        auto recording = documents().URLByAppendingPathComponent("recording.mov");
        if (c.isMovie)
            NS::FileManager::defaultManager().copyItemAtURL(movie, recording);
        else
            NS::Data::fromString("no movie").writeToURL(recording);
        auto recorded = NS::Data::dataWithContentsOfURL(recording);
        c.arrange();
        ExportTesting::holdCompletions(c.failUpload);
        NS::LogCapture log;
        ASSERT_TRUE(
            Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt))
            << c.name;
        auto moment = lastUntagged(*user);
        if (c.failUpload) {
            Cloud::testing::failNext(Operation::Save, "Moment", moment->objectId().value());
            ExportTesting::holdCompletions(false);
        }
        waitForExports();

        auto out = log.out();
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.line.size())), c.line) << c.name << ": " << out;
        auto row = Cloud::testing::backendRecords("Moment").back();
        EXPECT_EQ(row["id"], moment->objectId().value()) << c.name;
        EXPECT_FALSE(row["data"].contains("momentData")) << c.name;
        EXPECT_EQ(row["data"]["mediaType"], 1) << c.name;
        std::vector<std::string> copies;
        for (auto& name : documentsFiles())
            if (startsWith(name, "recording-"))
                copies.push_back(name);
        ASSERT_EQ(copies.size(), 1u) << c.name;
        EXPECT_EQ(NS::Data::dataWithContentsOfFile(documentsPath(copies[0])), recorded) << c.name;
    }
}

// A movie whose upload failed stays with its moment: after the export's files are gone (the next export removes
// them), the moment's next save uploads it.
TEST_F(MomentMediaTest, AMovieWhoseUploadFailedGoesUpWithTheNextSave)
{
    auto user = signUp();
    auto recording = writeMovie("recording.mov", {});
    ExportTesting::holdCompletions(true);
    ASSERT_TRUE(
        Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
    auto moment = lastUntagged(*user);
    ASSERT_TRUE(moment);
    Cloud::testing::failNext(Operation::Upload);
    ExportTesting::holdCompletions(false);
    waitForExports();
    ASSERT_FALSE(Cloud::testing::backendRecords("Moment").back()["data"].contains("momentData"));

    for (auto& name : documentsFiles())
        if (name != "recording.mov")
            NS::FileManager::defaultManager().removeItemAtPath(documentsPath(name));
    ASSERT_TRUE(moment->save().succeeded);
    ASSERT_TRUE(Cloud::testing::backendRecords("Moment").back()["data"].contains("momentData"));
    auto uploaded = moment->objectForKey("momentData")->fileValue();
    ASSERT_TRUE(uploaded->url());
    auto bytes = Cloud::File::stored("", *uploaded->url())->getData().first;
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->length(), 0u);
}

// A recording outside the program's folder is never read.
TEST_F(MomentMediaTest, RecordingOutsideTheProgramIsRefused)
{
    NS::LogCapture log;
    int calls = 0;
    Moment::create()->compressVideo(
        NS::URL::fileURLWithPath("/etc/hostname"), [&](std::optional<NS::Data> bytes, bool) {
            ++calls;
            return bytes.has_value();
        });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ExportTesting::pendingExportCount(), 0);
    EXPECT_EQ(log.out().rfind("Error exporting video: ", 0), 0u) << log.out();
    EXPECT_TRUE(documentsFiles().empty());
}

// The camera's take goes once the movie made of it is stored, but only while it is still that take: a file in its
// place that differs from it in inode, size or modification time (to the nanosecond) is a newer take, and stays.
TEST_F(MomentMediaTest, TheTakeGoesOnlyWhileItIsTheSameFile)
{
    signUp();
    const timespec recorded { 1'700'000'000, 500'000'000 };
    struct Case {
        const char* name;
        std::function<void(const std::string& take)> change; // while the movie is being made
        bool stays;
    } cases[] = {
        { "the same take", [](const std::string&) {}, false },
        { "another file of the same size and time",
            [&](const std::string& take) {
                std::filesystem::copy_file(take, take + ".new");
                setFileTime(take + ".new", recorded);
                std::filesystem::rename(take + ".new", take);
            },
            true },
        { "rewritten in place, longer, at the same time",
            [&](const std::string& take) {
                int fd = ::open(take.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(::write(fd, "x", 1), 1);
                ::close(fd);
                setFileTime(take, recorded);
            },
            true },
        { "rewritten in place a second later",
            [&](const std::string& take) {
                setFileTime(take, { recorded.tv_sec + 1, recorded.tv_nsec });
            },
            true },
        { "rewritten in place a nanosecond later",
            [&](const std::string& take) {
                setFileTime(take, { recorded.tv_sec, recorded.tv_nsec + 1 });
            },
            true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recording = writeMovie("recording.mov", {});
        auto take = recording.path();
        setFileTime(take, recorded);
        ExportTesting::holdCompletions(true);
        ASSERT_TRUE(
            Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
        c.change(take);
        ExportTesting::holdCompletions(false);
        waitForExports();
        ASSERT_TRUE(Cloud::testing::backendRecords("Moment").back()["data"].contains("momentData"));
        EXPECT_EQ(
            documentsFiles(), c.stays ? std::vector<std::string> { "recording.mov" } : std::vector<std::string> {});
        std::filesystem::remove(take);
    }
}

// A second recording made and exported while the first export is still reporting: each moment gets its own movie.
TEST_F(MomentMediaTest, OverlappingExportsKeepTheirOwnMovies)
{
    auto user = signUp();
    auto recording = writeMovie("recording.mov", { 64, 48, 0, 10 });
    ExportTesting::holdCompletions(true);
    ASSERT_TRUE(Moment::createMoment(false, std::nullopt, std::nullopt, "first", nullptr, recording, std::nullopt));
    auto first = lastUntagged(*user);
    waitUntil([] { return ExportTesting::heldCompletionCount() == 1; }); // its movie is done and waits to report

    writeMovie("recording.mov", { 96, 64, 0, 20 }); // the camera replaces the recording
    ASSERT_TRUE(Moment::createMoment(false, std::nullopt, std::nullopt, "second", nullptr, recording, std::nullopt));
    auto second = lastUntagged(*user);
    ExportTesting::holdCompletions(false);
    waitForExports();

    auto a = storedMovie(*first), b = storedMovie(*second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, 64);
    EXPECT_NEAR(a->duration, 1.0, 0.15);
    EXPECT_EQ(b->width, 96);
    EXPECT_NEAR(b->duration, 2.0, 0.15);
    EXPECT_EQ(documentsFiles(), std::vector<std::string> {});
}

// The upload's save on the export thread and the first save on the main thread are of one record: while the
// first save is slow, the export finishes and saves too, and one record results, with its movie and its link.
TEST_F(MomentMediaTest, FirstSaveAndUploadMakeOneRecord)
{
    auto user = signUp();
    auto recording = writeMovie("recording.mov", {});
    Cloud::testing::setDelay(Operation::Save, std::chrono::milliseconds(200));
    ASSERT_TRUE(
        Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
    waitForExports();
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["data"].contains("momentData"));
    EXPECT_EQ(user->idListForKey("untaggedMoments"), std::vector<std::string> { rows[0]["id"].get<std::string>() });
}

// A movie moment whose first save fails is not stored at all: no export starts, so no upload can make a record of
// it later, and a retry makes exactly one.
TEST_F(MomentMediaTest, MovieMomentWhoseSaveFailsStoresNothing)
{
    auto user = signUp();
    auto recording = writeMovie("recording.mov", {});
    Cloud::testing::failNext(Operation::Save, "Moment");
    NS::LogCapture log;
    EXPECT_FALSE(Moment::createMoment(false, std::nullopt, std::nullopt, "a walk", nullptr, recording, std::nullopt));
    EXPECT_EQ(ExportTesting::pendingExportCount(), 0);
    waitForExports();
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.out(), "ERROR SAVING\n");
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
    EXPECT_FALSE(user->objectForKey("untaggedMoments"));
    EXPECT_EQ(documentsFiles(), std::vector<std::string> { "recording.mov" });

    ASSERT_TRUE(Moment::createMoment(false, std::nullopt, std::nullopt, "a walk", nullptr, recording, std::nullopt));
    waitForExports();
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["data"].contains("momentData"));
}

// A failed export's files go once the moment is saved again (its movie then uploaded from what it holds) or when
// the next recording is exported; they never pile up. The recording of a movie not stored yet stays until it is.
TEST_F(MomentMediaTest, FailedExportFilesDoNotPileUp)
{
    auto user = signUp();
    auto recording = writeMovie("recording.mov", {});
    auto exportFiles = [] {
        std::vector<std::string> names;
        for (auto& name : documentsFiles())
            if (startsWith(name, "recording-") || startsWith(name, "tempVideo-"))
                names.push_back(name);
        return names;
    };
    auto failedUpload = [&] {
        ExportTesting::holdCompletions(true);
        EXPECT_TRUE(
            Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
        auto moment = lastUntagged(*user);
        Cloud::testing::failNext(Operation::Upload);
        ExportTesting::holdCompletions(false);
        waitForExports();
        return moment;
    };

    // Saved again: the upload that failed is made now, and the export's copies go.
    auto moment = failedUpload();
    EXPECT_EQ(exportFiles().size(), 2u);
    EXPECT_TRUE(moment->isDirtyForKey("momentData"));
    ASSERT_TRUE(
        moment->updateMomentInfo(false, std::nullopt, std::nullopt, "again", nullptr, std::nullopt, std::nullopt));
    EXPECT_TRUE(exportFiles().empty());
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").back()["data"].contains("momentData"));

    // The next recording: what failed exports left goes, whatever their kind, except the recording of the movie
    // whose upload failed.
    auto unfinished = failedUpload();
    ExportTesting::failNextExport();
    ASSERT_TRUE(
        Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
    waitForExports();
    EXPECT_EQ(exportFiles().size(), 2u); // the copies of the two recordings, no export's output
    ASSERT_TRUE(
        Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
    waitForExports();
    ASSERT_EQ(exportFiles().size(), 1u);
    EXPECT_TRUE(startsWith(exportFiles()[0], "recording-"));
    ASSERT_TRUE(
        unfinished->updateMomentInfo(false, std::nullopt, std::nullopt, "again", nullptr, std::nullopt, std::nullopt));
    EXPECT_TRUE(exportFiles().empty());
    EXPECT_EQ(documentsFiles(), std::vector<std::string> {}) << "the take went with the last movie made of it";
}
