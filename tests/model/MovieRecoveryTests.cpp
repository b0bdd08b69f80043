// Movie moments whose movie was not stored when the program ended, or while their teacher was signed out: the
// recording is kept until the movie is stored, and the movie is made once the teacher is signed in again.
#include "MomentMediaFixture.h"

#include "model/Student.h"

#include <AV/AssetExportSession.h>
#include <AV/MovieWriter.h>
#include <Cloud/Query.h>
#include <NS/FileManager.h>
#include <NS/Settings.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using Cloud::testing::Operation;
using ExportTesting = AV::AssetExportSession::Testing;

namespace {

// The duration of the movie stored under "momentData" (named "video.mov"); nothing when there is none.
std::optional<double> storedMovieDuration(const nlohmann::json& row)
{
    auto name = row["data"].value("momentData", nlohmann::json::object()).value("name", "");
    if (!name.ends_with("-video.mov"))
        return std::nullopt;
    auto path = Cloud::File::pathForURL("keepsake-file://files/" + name);
    NS::OptionalError error;
    auto reader = path ? AV::MovieReader::open(*path, error) : nullptr;
    return reader ? std::optional(reader->duration()) : std::nullopt;
}

// The child tells its parent it reached its step: one byte through the pipe.
void acknowledge(int pipeFd)
{
    char ack = 'a';
    if (::write(pipeFd, &ack, 1) != 1)
        ::_exit(2);
}

// Waits for the child's step, then kills it as a crash would; its wait status (it exited when it never got there).
int killAfterStep(pid_t child, int pipeFd)
{
    char ack;
    [[maybe_unused]] auto reached = ::read(pipeFd, &ack, 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFd);
    return status;
}

// The child's wait for a step of threads it started; a child that cannot get there ends with status 3.
void childWaitsFor(const std::function<bool()>& reached)
{
    if (!NS::RunLoop::main().runUntil(reached))
        ::_exit(3);
}

}

// A teacher tags a movie moment and the program is killed at some point of its save. At the next start, once the
// teacher is signed in, the moment gets its movie once (a later sign-in makes nothing more), linked as it was,
// and the Documents folder keeps nothing of the work. Killed before the moment was stored, nothing is stored.
//
// Every child is made and killed before any movie is made in this process: a forked child has none of its
// parent's threads, and the export thread is started only once per process.
TEST_F(MomentMediaTest, AMovieMomentKilledDuringItsSaveGetsItsMovieOnceAtTheNextStart)
{
    struct Case {
        const char* name;
        std::function<void()> arrange; // in the child, before Done
        std::function<void()> reach; // in the child, after Done: the step at which it is killed
        bool stored;
        std::string home {};
        std::string studentId {};
    } cases[] = {
        { "while the moment is saved", [] { Cloud::testing::setDelay(Operation::Save, std::chrono::hours(1)); }, {},
            false },
        { "once Done has returned", [] {}, [] {}, true },
        { "with the movie made, before its upload", [] { ExportTesting::holdCompletions(true); },
            [] { childWaitsFor([] { return ExportTesting::heldCompletionCount() == 1; }); }, true },
        { "with the movie's file uploaded, before the moment names it", [] { ExportTesting::holdCompletions(true); },
            [] {
                childWaitsFor([] { return ExportTesting::heldCompletionCount() == 1; });
                Cloud::testing::setDelay(Operation::Save, std::chrono::hours(1));
                ExportTesting::holdCompletions(false);
                childWaitsFor([] {
                    std::error_code error;
                    for (std::filesystem::directory_iterator it(Cloud::testing::fileStorePath(), error), end;
                         !error && it != end; it.increment(error))
                        if (it->path().filename().string().ends_with("video.mov"))
                            return true;
                    return false;
                });
            },
            true },
    };
    auto original = NS::keepsakeHome();
    auto useHome = [](const std::string& home) {
        NS::setKeepsakeHomeForTesting(home);
        Cloud::testing::reopenStores();
    };
    struct BackHome {
        std::function<void()> go;
        ~BackHome() { go(); }
    } backHome { [&] { useHome(original); } };

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.home = keepsake::testing::makeTempDir("keepsake-home");
        std::filesystem::copy_file(original + "/keepsake.conf", c.home + "/keepsake.conf");
        useHome(c.home);
        signUp();
        auto student = Student::create();
        student->setObject("Maya", "firstName");
        ASSERT_TRUE(student->save());
        c.studentId = student->objectId().value();
        auto recording = writeMovie("recording.mov", {});
        NS::waitForBackgroundIdle();

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            Cloud::testing::forgetAfterFork();
            c.arrange();
            if (!c.reach)
                acknowledge(pipeFds[1]); // Done is pressed now; its save never ends
            if (!Moment::createMoment(false, Moment::StudentList { student }, Moment::CategoryList { "Arts" },
                    "at the sand table", nullptr, recording, std::nullopt))
                ::_exit(2);
            c.reach();
            acknowledge(pipeFds[1]);
            ::pause();
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        int status = killAfterStep(child, pipeFds[0]);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "this process made movies before: run the test on its own (as ctest does)";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not reach its step";
    }

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        useHome(c.home); // the next start
        ASSERT_TRUE(User::currentUser());
        std::optional<std::string> storedName;
        for (int start = 0; start < 2; ++start) {
            Moment::removeLeftoverFiles();
            Moment::resumeUnfinishedMovies();
            NS::waitForBackgroundIdle();
            NS::RunLoop::main().runUntilIdle();
            waitForExports();
            NS::waitForBackgroundIdle();
            NS::RunLoop::main().runUntilIdle();

            auto rows = Cloud::testing::backendRecords("Moment");
            if (!c.stored) {
                EXPECT_TRUE(rows.empty());
            } else {
                ASSERT_EQ(rows.size(), 1u);
                auto duration = storedMovieDuration(rows[0]);
                ASSERT_TRUE(duration) << rows[0].dump();
                EXPECT_NEAR(*duration, 1.0, 0.15);
                EXPECT_EQ(rows[0]["data"]["studentsTagged"], nlohmann::json::array({ c.studentId }));
                auto name = rows[0]["data"]["momentData"]["name"].get<std::string>();
                if (storedName) {
                    EXPECT_EQ(name, *storedName) << "the movie is made once";
                }
                storedName = name;
            }
            EXPECT_EQ(documentsFiles(), std::vector<std::string> {});
        }
        if (c.stored) {
            Cloud::testing::drainEventualSaves();
            auto student = Cloud::testing::backendRecords("Student").at(0);
            EXPECT_EQ(student["data"]["moments"],
                nlohmann::json::array({ Cloud::testing::backendRecords("Moment")[0]["id"] }));
        }
    }
}

// A movie whose upload did not happen while its teacher was signed in waits for that teacher: logging out keeps
// its recording (and removes the rest of the teacher's files), another teacher's sign-in leaves it alone, and
// the teacher's next sign-in stores it once. A moment whose recording is gone stays without movie and is named
// on the console once.
TEST_F(MomentMediaTest, AnUnfinishedMovieWaitsForItsTeacher)
{
    for (bool recordingGone : { false, true }) {
        SCOPED_TRACE(recordingGone ? "recording gone" : "recording kept");
        keepsake::testing::TempHome home;
        home.writeConfig();
        Cloud::testing::reopenStores();
        auto email = std::string("ada@example.org");
        signUp(email);
        auto recording = writeMovie("recording.mov", {});
        Cloud::testing::failNext(Operation::Upload);
        ASSERT_TRUE(
            Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
        waitForExports();
        NS::RunLoop::main().runUntilIdle();
        NS::FileManager::defaultManager().createFileAtPath(documentsPath("sound.caf"), NS::Data::fromString("a take"));

        User::logout();
        auto files = documentsFiles();
        ASSERT_EQ(files.size(), 2u) << "the recording's copy and its note, nothing else";
        EXPECT_TRUE(files[0].starts_with("movie-") && files[0].ends_with(".pending")) << files[0];
        EXPECT_TRUE(files[1].starts_with("recording-")) << files[1];
        EXPECT_FALSE(Cloud::testing::backendRecords("Moment")[0]["data"].contains("momentData"));
        if (recordingGone)
            NS::FileManager::defaultManager().removeItemAtPath(documentsPath(files[1]));

        signUp("ben@example.org");
        Moment::resumeUnfinishedMovies();
        NS::waitForBackgroundIdle();
        NS::RunLoop::main().runUntilIdle();
        EXPECT_EQ(ExportTesting::pendingExportCount(), 0) << "another teacher's movie waits";
        EXPECT_EQ(documentsFiles().size(), recordingGone ? 1u : 2u);
        User::logout();
        Cloud::testing::reopenStores(); // a later start

        NS::LogCapture log;
        for (int signIn = 0; signIn < 2; ++signIn) {
            Answer<bool> signedIn;
            User::login(email, "correct horse battery", [&](bool succeeded, auto) { signedIn.callback()(succeeded); });
            waitUntil([&] { return signedIn.calls > 0; });
            NS::waitForBackgroundIdle();
            NS::RunLoop::main().runUntilIdle();
            waitForExports();
            NS::RunLoop::main().runUntilIdle();
        }
        auto row = Cloud::testing::backendRecords("Moment").at(0);
        EXPECT_EQ(documentsFiles(), std::vector<std::string> {});
        if (recordingGone) {
            EXPECT_FALSE(row["data"].contains("momentData"));
            auto line = "Movie lost: the recording of moment " + row["id"].get<std::string>() + " is gone\n";
            auto out = log.out();
            EXPECT_NE(out.find(line), std::string::npos) << out;
            EXPECT_EQ(out.find(line), out.rfind(line)) << "said once";
            auto moment = momentById(row["id"].get<std::string>());
            ASSERT_TRUE(moment);
            EXPECT_FALSE(moment->isVideo());
        } else {
            auto duration = storedMovieDuration(row);
            ASSERT_TRUE(duration) << row.dump();
            EXPECT_NEAR(*duration, 1.0, 0.15);
            EXPECT_EQ(log.out().find("video bytes:"), log.out().rfind("video bytes:")) << "uploaded once";
        }
        User::logout();
    }
    Cloud::testing::reopenStores();
}

// The next starts of a teacher who stays signed in, as start-up runs them: leftovers go, unfinished movies resume.
namespace {
void startAgain()
{
    Cloud::testing::reopenStores();
    ASSERT_TRUE(User::currentUser());
    Moment::removeLeftoverFiles();
    Moment::resumeUnfinishedMovies();
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(NS::RunLoop::main().runUntil([] { return ExportTesting::pendingExportCount() == 0; }));
    NS::RunLoop::main().runUntilIdle();
}
}

// A movie moment whose link was never saved (the teacher's list failed, and the teacher gave up instead of trying
// again) is a record no screen reaches: the next start makes no movie for it, and drops its recording and note.
// A moment whose link was saved gets its movie, however the run ended (the kill test above), and so does one whose
// lists were saved but whose save group then failed to sync them (the lists may be on the disk all the same), or
// whose list save the backend applied but whose answer was lost (to the device it failed); so does the moment of
// a note written by an earlier version, which does not say. A list that names the moment names it once.
TEST_F(MomentMediaTest, AMovieMomentGivenUpIsNotMadeAtTheNextStart)
{
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* noted;
        bool earlierNote;
        bool made;
        bool listed; // a list of the backend names the moment
        bool toChild { false }; // tagged with a child, whose list is queued on the device: the save succeeds
    } cases[] = {
        { "given up", [] { Cloud::testing::failNext(Operation::Save, Cloud::User::cloudClassName()); }, "linked=0",
            false, false, false },
        { "a note of an earlier version",
            [] { Cloud::testing::failNext(Operation::Save, Cloud::User::cloudClassName()); }, "linked=0", true, true,
            false },
        { "the list saved, its sync failed", [] { Cloud::testing::failNext(Operation::Sync); }, "linked=1", false, true,
            true },
        { "the teacher's list saved, its answer lost",
            [] { Cloud::testing::loseNextReply(Operation::Save, Cloud::User::cloudClassName()); }, "linked=1", false,
            true, true },
        { "a child's list saved, its answer lost",
            [] { Cloud::testing::loseNextReply(Operation::Save, Student::cloudClassName()); }, "linked=1", false, true,
            true, true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        keepsake::testing::TempHome home;
        home.writeConfig();
        Cloud::testing::reopenStores();
        auto user = signUp();
        std::optional<Moment::StudentList> children;
        if (c.toChild) {
            auto student = Student::create();
            student->setObject("Maya", "firstName");
            ASSERT_TRUE(student->save());
            children = Moment::StudentList { student };
        }
        auto recording = writeMovie("recording.mov", {});
        c.fault();
        // A saved moment's movie is made at once: its note is read before the export may store the movie.
        ExportTesting::holdCompletions(true);
        ASSERT_EQ(Moment::createMoment(false, children, std::nullopt, std::nullopt, nullptr, recording, std::nullopt),
            c.toChild);
        auto rows = Cloud::testing::backendRecords("Moment");
        ASSERT_EQ(rows.size(), 1u) << "stored";
        auto id = rows[0]["id"].get<std::string>();
        auto note = documentsPath("movie-" + id + ".pending");
        auto text = NS::Data::dataWithContentsOfFile(note);
        ASSERT_TRUE(text);
        std::string written(text->stringView());
        ASSERT_NE(written.find(std::string("\n") + c.noted + "\n"), std::string::npos) << written;
        if (c.earlierNote) {
            written.erase(written.find(std::string(c.noted) + "\n"));
            ASSERT_TRUE(NS::Data::fromString(written).writeToFile(note));
        }
        ExportTesting::holdCompletions(false);
        ExportTesting::releaseHeldCompletions();
        waitForExports();

        NS::LogCapture log;
        for (int start = 0; start < 2; ++start)
            startAgain();
        auto stored = Cloud::testing::backendRecords("Moment").at(0)["data"];
        if (c.made) {
            EXPECT_TRUE(stored.contains("momentData"));
        } else {
            EXPECT_EQ(log.out().find("video bytes:"), std::string::npos) << log.out();
            EXPECT_NE(log.out().find("Movie dropped: moment " + id + " was never linked\n"), std::string::npos)
                << log.out();
            EXPECT_FALSE(stored.contains("momentData"));
        }
        EXPECT_EQ(documentsFiles(), std::vector<std::string> {});
        Cloud::testing::drainEventualSaves();
        std::size_t named = 0;
        for (auto& [className, key] : { std::pair { Cloud::User::cloudClassName(), "untaggedMoments" },
                 std::pair { Student::cloudClassName(), "moments" } })
            for (auto& row : Cloud::testing::backendRecords(className))
                for (auto& entry : row["data"].value(key, nlohmann::json::array()))
                    named += entry == id;
        EXPECT_EQ(named, c.listed ? 1u : 0u);
        User::logout();
    }
    Cloud::testing::reopenStores();
}

// A note that outlives its movie (the program ended after the movie was stored, before the note went) makes
// nothing again: the next start finds the movie stored, and drops the note and its copy.
TEST_F(MomentMediaTest, AMovieAlreadyStoredIsNotMadeAgainWhenItsNoteOutlivesIt)
{
    auto user = signUp();
    auto recording = writeMovie("recording.mov", {});
    ASSERT_TRUE(
        Moment::createMoment(false, std::nullopt, std::nullopt, std::nullopt, nullptr, recording, std::nullopt));
    waitForExports();
    auto row = Cloud::testing::backendRecords("Moment").at(0);
    ASSERT_TRUE(row["data"].contains("momentData")) << row.dump();
    auto id = row["id"].get<std::string>();
    auto movieName = row["data"]["momentData"]["name"];

    // What the run left when it ended between the movie's save and the note's removal.
    writeMovie("recording-Ab12Cd.mov", {});
    ASSERT_TRUE(NS::Data::fromString(
        "moment=" + id + "\nowner=" + user->objectId().value() + "\nrecording=recording-Ab12Cd.mov\nlinked=1\n")
                    .writeToFile(documentsPath("movie-" + id + ".pending")));

    NS::LogCapture log;
    startAgain();
    EXPECT_EQ(log.out().find("video bytes:"), std::string::npos) << "exported again: " << log.out();
    EXPECT_EQ(Cloud::testing::backendRecords("Moment").at(0)["data"]["momentData"]["name"], movieName);
    EXPECT_EQ(documentsFiles(), std::vector<std::string> {});
}
