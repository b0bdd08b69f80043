#include "CloudTestSupport.h"

#include <NS/Data.h>
#include <NS/Log.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

using namespace cloudtest;

namespace {

class StoreDamageTest : public CloudTest {
protected:
    // A signed-in teacher with a saved child and a save queued while offline.
    void populate()
    {
        signUp("keep@example.org");
        auto student = TestStudent::create();
        student->setObject("Orla-5531", "firstName");
        ASSERT_TRUE(student->save().succeeded);
        Cloud::testing::setReachable(false);
        auto moment = TestMoment::create();
        moment->setObject("queued-note", "notes");
        moment->saveEventually();
        NS::waitForBackgroundIdle();
        ASSERT_EQ(Cloud::testing::queuedSaveCount(), 1u);
    }

    // The files of one store and the session file, but the shared-memory index (SQLite's scratch space):
    // name → size and hash.
    static std::map<std::string, std::pair<std::size_t, std::size_t>> filesOf(
        const std::string& folder, const std::string& store)
    {
        std::map<std::string, std::pair<std::size_t, std::size_t>> files;
        for (auto& entry : std::filesystem::directory_iterator(folder)) {
            auto name = entry.path().filename().string();
            if (entry.is_regular_file() && !name.ends_with("-shm") && (name.starts_with(store) || name == "session")) {
                auto data = NS::Data::dataWithContentsOfFile(entry.path().string());
                if (data->length() == 0 && name.ends_with("-wal"))
                    continue; // opening a store in log mode makes an empty log: nothing is written

                files[name] = { data->length(), std::hash<std::string_view> {}(data->stringView()) };
            }
        }
        return files;
    }

    static void flipBytes(const std::string& path, std::size_t offset)
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file);
        for (std::size_t i = 0; i < 16; ++i) {
            file.seekg(static_cast<std::streamoff>(offset + i));
            char c = 0;
            file.get(c);
            file.seekp(static_cast<std::streamoff>(offset + i));
            file.put(static_cast<char>(c ^ 0x5a));
        }
        ASSERT_TRUE(file.good());
    }

    static std::string folderOf(const std::string& storePath)
    {
        return std::filesystem::path(storePath).parent_path().string();
    }

    // The offset in the main file of a page of its tables that the log holds a newer copy of (page 1, which
    // begins with the file's header, aside): the log is a 32-byte header, then frames of a 24-byte header that
    // begins with the page's number, and the page.
    static std::optional<std::size_t> pageHiddenByLog(const std::string& path)
    {
        auto log = NS::Data::dataWithContentsOfFile(path + "-wal");
        auto main = NS::Data::dataWithContentsOfFile(path);
        if (!log || !main || log->length() < 32)
            return std::nullopt;
        auto bytes = log->stringView();
        auto number = [&](std::size_t at) {
            std::uint32_t n = 0;
            for (std::size_t i = 0; i < 4; ++i)
                n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
            return n;
        };
        std::size_t pageSize = number(8);
        for (std::size_t frame = 32; pageSize && frame + 24 + pageSize <= bytes.size(); frame += 24 + pageSize) {
            std::size_t offset = (number(frame) - std::size_t { 1 }) * pageSize;
            auto kind = offset && offset < main->length() ? main->stringView()[offset] : 0;
            if (kind == 2 || kind == 5 || kind == 10 || kind == 13) // the kinds of b-tree page
                return offset;
        }
        return std::nullopt;
    }
};

// In a forked child, SQLite's writes to one file stop at the second: the child reports and waits to be killed
// there, part way through what it was writing.
namespace cutWrites {
    ino_t file = 0;
    int left = 0;
    int reportTo = -1;
    using Write = ssize_t (*)(int, const void*, std::size_t, off64_t);
    Write write = nullptr;

    ssize_t writeUntilCut(int fd, const void* bytes, std::size_t size, off64_t offset)
    {
        struct stat info { };
        if (::fstat(fd, &info) == 0 && info.st_ino == file && --left == 0) {
            acknowledge(reportTo);
            ::pause();
        }
        return write(fd, bytes, size, offset);
    }

    bool arm(const std::string& path, int pipeFd)
    {
        struct stat info { };
        auto* vfs = sqlite3_vfs_find(nullptr);
        if (::stat(path.c_str(), &info) != 0 || !vfs || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return false;
        file = info.st_ino;
        left = 2;
        reportTo = pipeFd;
        write = reinterpret_cast<Write>(vfs->xGetSystemCall(vfs, "pwrite64"));
        return write
            && vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&writeUntilCut)) == SQLITE_OK;
    }
}

// While the program runs, the log is folded into the main file regularly: the main file alone holds the
// records, not only its log.
TEST_F(StoreDamageTest, MainFileKeepsUpWhileRunning)
{
    signUp("busy@example.org");
    for (int i = 0; i < 2 * 32; ++i) {
        auto student = TestStudent::create();
        student->setObject("Child-" + std::to_string(i), "firstName");
        ASSERT_TRUE(student->save().succeeded);
    }
    auto main = NS::Data::dataWithContentsOfFile(Cloud::testing::backendStorePath());
    ASSERT_TRUE(main);
    EXPECT_NE(main->stringView().find("Child-20"), std::string_view::npos);
    EXPECT_NE(main->stringView().find("busy@example.org"), std::string_view::npos);

    // Closing at exit folds the rest and leaves no log behind.
    auto folder = folderOf(Cloud::testing::backendStorePath());
    Cloud::Client::closeStores();
    for (auto name : { "backend.sqlite-wal", "device.sqlite-wal" })
        EXPECT_FALSE(
            std::filesystem::exists(folder + "/" + name) && std::filesystem::file_size(folder + "/" + name) > 0)
            << name;
    auto closed = NS::Data::dataWithContentsOfFile(folder + "/backend.sqlite");
    EXPECT_NE(closed->stringView().find("Child-63"), std::string_view::npos);
    ASSERT_TRUE(Cloud::User::currentUser());
    EXPECT_EQ(find("Student", std::nullopt, false).first->size(), 64u);
}

// A few commits, fewer than the count that folds the log, reach the main file once the stores have been quiet
// for a while; a commit in the meantime puts the fold off.
TEST_F(StoreDamageTest, MainFileKeepsUpAtIdle)
{
    auto clock = std::make_shared<NS::ManualClock>();
    NS::RunLoop::main().setClock(clock);
    signUp("idle@example.org");
    auto folder = folderOf(Cloud::testing::backendStorePath());
    auto mainHolds = [&](std::string_view text) {
        return NS::Data::dataWithContentsOfFile(folder + "/backend.sqlite")->stringView().find(text)
            != std::string_view::npos;
    };
    auto logBytes = [&](const char* name) {
        std::error_code ec;
        auto size = std::filesystem::file_size(folder + "/" + name, ec);
        return ec ? 0 : size;
    };
    auto save = [](const std::string& name) {
        auto student = TestStudent::create();
        student->setObject(name, "firstName");
        ASSERT_TRUE(student->save().succeeded);
    };
    auto passTime = [&](std::chrono::milliseconds time) {
        clock->advance(time);
        NS::RunLoop::main().runUntilIdle();
        NS::waitForBackgroundIdle();
    };
    const auto quiet = std::chrono::milliseconds(5000);

    save("Quiet-1");
    ASSERT_FALSE(mainHolds("Quiet-1")) << "still only in the log";
    passTime(quiet - std::chrono::milliseconds(1000));
    save("Quiet-2");
    passTime(std::chrono::milliseconds(1000));
    EXPECT_FALSE(mainHolds("Quiet-1")) << "a commit since puts the fold off";
    passTime(quiet);
    EXPECT_TRUE(mainHolds("Quiet-1"));
    EXPECT_TRUE(mainHolds("Quiet-2"));
    EXPECT_EQ(logBytes("backend.sqlite-wal"), 0u);
    EXPECT_EQ(logBytes("device.sqlite-wal"), 0u);

    NS::RunLoop::main().setClock(nullptr);
}

// A store that held data and is found damaged (its log torn after a crash, its file emptied, a page
// scrambled) is reported as damaged and left byte for byte as it was, never read as empty and written over.
TEST_F(StoreDamageTest, DamagedStoreIsReportedAndLeftUntouched)
{
    struct Case {
        const char* name;
        bool crash; // closed as a killed process leaves it, with the records still in the log
        const char* file;
        std::optional<std::size_t> flipAt; // else the file is emptied
    };
    constexpr std::size_t FirstFramePage = 32 + 24 + 200; // log header, frame header, into the page
    for (auto c : { Case { "backend log torn", true, "backend.sqlite-wal", FirstFramePage },
             Case { "device log torn", true, "device.sqlite-wal", FirstFramePage },
             Case { "backend emptied", false, "backend.sqlite", std::nullopt },
             Case { "device emptied", false, "device.sqlite", std::nullopt },
             Case { "backend page scrambled", false, "backend.sqlite", 4096 },
             Case { "device page scrambled", false, "device.sqlite", 4096 } }) {
        SCOPED_TRACE(c.name);
        keepsake::testing::TempHome home;
        Cloud::testing::clearFaults();
        populate();
        auto folder = folderOf(Cloud::testing::backendStorePath());
        if (c.crash)
            Cloud::testing::closeStoresAsACrashWould();
        else
            Cloud::Client::closeStores();
        auto path = folder + "/" + c.file;
        ASSERT_TRUE(std::filesystem::exists(path));
        if (c.flipAt)
            flipBytes(path, *c.flipAt);
        else
            std::filesystem::resize_file(path, 0);
        auto store = std::string(c.file).substr(0, std::string(c.file).find('-'));
        auto damaged = filesOf(folder, store);

        NS::LogCapture capture;
        EXPECT_TRUE(Cloud::isError(Cloud::Client::openStores(), Cloud::ErrorCode::StoreCorrupt));
        EXPECT_FALSE(Cloud::User::currentUser());
        auto student = TestStudent::create();
        student->setObject("After", "firstName");
        EXPECT_TRUE(Cloud::isError(student->save().error, Cloud::ErrorCode::StoreCorrupt));
        EXPECT_TRUE(capture.contains("damaged"));
        EXPECT_EQ(filesOf(folder, store), damaged) << "the files are left as they were";
        Cloud::testing::reopenStores();
    }
}

// The program is killed with commits in a store's log, and bytes of its main file are scrambled in pages the log
// holds newer copies of. SQLite reads those copies and the next fold of the log would write over the damage, so
// only the main file checked alone, before its log is read, finds it: reported, and the files left as they were.
// Killed while folding its log, the store's main file is half-written and the log completes it: such a store
// (here with a page of the main file torn as well) is not damage, and every record is there.
TEST_F(StoreDamageTest, DamageHiddenByTheLogOfAKilledStoreIsReported)
{
    struct Case {
        const char* name;
        const char* store;
        bool killedWhileFolding;
        bool foldedByAnEarlierProgram; // which kept no marker of its folds beside the store
    };
    for (auto c :
        { Case { "backend", "backend.sqlite", false, false }, Case { "device", "device.sqlite", false, false },
            Case { "backend, folded before by an earlier program", "backend.sqlite", false, true },
            Case { "backend killed while folding", "backend.sqlite", true, false } }) {
        SCOPED_TRACE(c.name);
        keepsake::testing::TempHome home;
        Cloud::testing::clearFaults();
        signUp("hidden@example.org");
        saveStudents({ "Ada", "Grace" });
        auto folder = folderOf(Cloud::testing::backendStorePath());
        auto path = folder + "/" + c.store;
        Cloud::Client::closeStores();
        if (c.foldedByAnEarlierProgram)
            std::filesystem::remove(path + "-checkpoint");

        int pipeFds[2];
        pid_t child = forkReporting(pipeFds);
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 5; ++i) {
                auto student = TestStudent::create();
                student->setObject("Child-" + std::to_string(i), "firstName");
                if (!student->save().succeeded || !student->pin().succeeded)
                    ::_exit(2);
            }
            if (c.killedWhileFolding) {
                if (!cutWrites::arm(path, pipeFds[1]))
                    ::_exit(2);
                Cloud::Client::closeStores();
                ::_exit(3); // the fold wrote fewer than two pages
            }
            acknowledge(pipeFds[1]);
            ::pause();
            ::_exit(0);
        }
        EXPECT_TRUE(WIFSIGNALED(killAfter(child, pipeFds[0], 1)));

        auto hidden = pageHiddenByLog(path);
        ASSERT_TRUE(hidden) << "the log holds no copy of a page of the main file";
        flipBytes(path, *hidden);
        auto store = std::string(c.store).substr(0, std::string(c.store).find('.'));
        auto damaged = filesOf(folder, store);

        NS::LogCapture capture;
        auto opened = Cloud::Client::openStores();
        if (c.killedWhileFolding) {
            EXPECT_FALSE(opened) << opened->description();
            ASSERT_TRUE(Cloud::User::currentUser());
            auto [students, error] = find("Student", std::nullopt, false);
            ASSERT_TRUE(students);
            EXPECT_EQ(students->size(), 7u);
        } else {
            EXPECT_TRUE(Cloud::isError(opened, Cloud::ErrorCode::StoreCorrupt));
            EXPECT_FALSE(Cloud::User::currentUser());
            EXPECT_TRUE(capture.contains("damaged"));
            EXPECT_EQ(filesOf(folder, store), damaged) << "the files are left as they were";
        }
        Cloud::testing::reopenStores();
    }
}

// A session file that holds no session the backend knows (a byte changed, cut short, replaced) is a signed-out
// device: the stores open, nobody is signed in, the files stay as they are, and the teacher logs in again.
TEST_F(StoreDamageTest, UnreadableSessionFileIsASignedOutDevice)
{
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
    };
    for (auto& c : { Case { "a digit changed", [](std::string& token) { token[5] = token[5] == 'a' ? 'b' : 'a'; } },
             Case { "cut short", [](std::string& token) { token.resize(20); } },
             Case { "replaced", [](std::string& token) { token = std::string(64, '\xff'); } } }) {
        SCOPED_TRACE(c.name);
        keepsake::testing::TempHome home;
        Cloud::testing::clearFaults();
        populate();
        auto folder = folderOf(Cloud::testing::backendStorePath());
        Cloud::Client::closeStores();
        auto token = std::string(NS::Data::dataWithContentsOfFile(folder + "/session")->stringView());
        c.change(token);
        std::ofstream(folder + "/session", std::ios::trunc | std::ios::binary) << token;

        EXPECT_FALSE(Cloud::Client::openStores());
        EXPECT_FALSE(Cloud::User::currentUser());
        EXPECT_EQ(NS::Data::dataWithContentsOfFile(folder + "/session")->stringView(), token) << "left as it was";
        EXPECT_EQ(Cloud::testing::queuedSaveCount(), 1u) << "the queued save waits for its teacher";

        Cloud::testing::setReachable(true);
        auto [user, error] = logIn("keep@example.org", Password);
        ASSERT_FALSE(error);
        EXPECT_EQ(Cloud::User::currentUser(), user);
        EXPECT_EQ(find("Student", std::nullopt, false).first->size(), 1u);
    }
}

// A session file holds a session only when it is exactly 64 hexadecimal digits. Beside a device store that holds
// no signed-in teacher any other text (a token with more around it, cut short or changed into other letters) is
// a signed-out device, opened without a word; the token alone there is what a lost device store looks like, and
// is told as damage.
TEST_F(StoreDamageTest, OnlyExactlyATokenInTheSessionFileIsASession)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string& token)> text;
        bool damage;
    };
    const Case cases[] = {
        { "the token and a line break", [](const std::string& token) { return token + "\n"; }, false },
        { "text around the token", [](const std::string& token) { return "session " + token; }, false },
        { "the token twice", [](const std::string& token) { return token + token; }, false },
        { "one letter that is no hex digit", [](const std::string& token) { return token.substr(0, 63) + "g"; },
            false },
        { "a line of text", [](const std::string&) { return std::string("signed in\n"); }, false },
        { "the token alone", [](const std::string& token) { return token; }, true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        keepsake::testing::TempHome home;
        Cloud::testing::clearFaults();
        signUp("left@example.org");
        auto sessionPath = Cloud::testing::sessionFilePath();
        auto token = std::string(NS::Data::dataWithContentsOfFile(sessionPath)->stringView());
        Cloud::User::logOut();
        Cloud::Client::closeStores();
        std::ofstream(sessionPath, std::ios::trunc | std::ios::binary) << c.text(token);

        auto error = Cloud::Client::openStores();
        EXPECT_EQ(Cloud::isError(error, Cloud::ErrorCode::StoreCorrupt), c.damage);
        EXPECT_FALSE(Cloud::User::currentUser());
        EXPECT_EQ(NS::Data::dataWithContentsOfFile(sessionPath)->stringView(), c.text(token)) << "left as it was";
        Cloud::testing::reopenStores();
    }
}

} // namespace
