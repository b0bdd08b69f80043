#include "CloudTestSupport.h"

#include <NS/Data.h>
#include <NS/Settings.h>

#include <filesystem>

#include <sys/stat.h>

using namespace cloudtest;

namespace {

class FileTest : public CloudTest {
protected:
    // Bytes no two of whose pieces are alike, in pieces of these sizes.
    static std::vector<NS::Data> pieces(std::initializer_list<std::size_t> sizes)
    {
        std::vector<NS::Data> out;
        std::size_t at = 0;
        for (auto size : sizes) {
            std::vector<std::uint8_t> bytes(size);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(at++ * 31 % 253);
            out.emplace_back(std::move(bytes));
        }
        return out;
    }
    static NS::Data joined(const std::vector<NS::Data>& parts)
    {
        std::vector<std::uint8_t> all;
        for (auto& part : parts)
            all.insert(all.end(), part.bytes(), part.bytes() + part.length());
        return NS::Data(std::move(all));
    }
    static std::shared_ptr<Cloud::File> written(const std::vector<NS::Data>& parts)
    {
        auto writer = Cloud::File::writerWithName("photo.jpg");
        for (auto& part : parts)
            EXPECT_TRUE(writer->append(part));
        auto file = writer->finish();
        EXPECT_FALSE(writer->append(parts.front())) << "finished";
        EXPECT_FALSE(writer->finish()) << "once";
        return file;
    }
    static std::size_t storedFileCount()
    {
        std::size_t count = 0;
        for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(Cloud::testing::fileStorePath()))
            ++count;
        return count;
    }

    std::pair<std::optional<NS::Data>, NS::OptionalError> download(const std::shared_ptr<Cloud::File>& file)
    {
        std::optional<std::pair<std::optional<NS::Data>, NS::OptionalError>> result;
        file->getDataInBackground(
            [&](std::optional<NS::Data> data, const NS::OptionalError& error) { result.emplace(data, error); });
        settle([&] { return result.has_value(); });
        return result.value_or(std::pair<std::optional<NS::Data>, NS::OptionalError> {});
    }
};

// A file goes up with the save of its record, gets a URL inside the store, and comes back from a fresh load.
TEST_F(FileTest, UploadedWithTheRecordAndReadBack)
{
    signUp("files@example.org");
    auto bytes = NS::Data::fromString("RIFF voice bytes");
    auto voice = Cloud::File::fileWithName("../../voice.caf", bytes);
    auto photo = Cloud::File::fileWithData(NS::Data::fromString("\xff\xd8 jpeg"));
    EXPECT_TRUE(voice->isDirty());
    EXPECT_FALSE(voice->url());
    EXPECT_EQ(download(voice).first, bytes) << "not uploaded yet: its own bytes";

    auto moment = TestMoment::create();
    moment->setObject(voice, "voiceData");
    moment->setObject(photo, "momentData");
    ASSERT_TRUE(moment->save().succeeded);
    ASSERT_TRUE(voice->url());
    EXPECT_FALSE(voice->isDirty());
    auto path = Cloud::File::pathForURL(*voice->url());
    ASSERT_TRUE(path);
    EXPECT_EQ(path->rfind(Cloud::testing::fileStorePath() + "/", 0), 0u) << "inside the file store";
    struct stat info { };
    ASSERT_EQ(::stat(path->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto id = *moment->objectId();
    moment.reset();
    Cloud::testing::reopenStores();
    auto [found, error] = find("Moment", std::vector<std::string> { id }, false);
    ASSERT_FALSE(error);
    auto stored = (*found)[0]->objectForKey("voiceData")->fileValue();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), "../../voice.caf") << "the visible name is kept, never used as a path";
    EXPECT_EQ(download(stored).first, bytes);
    EXPECT_EQ(
        download((*found)[0]->objectForKey("momentData")->fileValue()).first, NS::Data::fromString("\xff\xd8 jpeg"));

    Cloud::testing::failNext(Cloud::testing::Operation::Download);
    auto [none, failure] = download(stored);
    EXPECT_FALSE(none);
    EXPECT_TRUE(failure);
}

// Only URLs of this store resolve; anything else, or a tampered record, never reaches a local path.
TEST_F(FileTest, ForeignAndTamperedURLsAreRefused)
{
    signUp("urls@example.org");
    auto file = Cloud::File::fileWithName("video.mov", NS::Data::fromString("movie"));
    auto moment = TestMoment::create();
    moment->setObject(file, "momentData");
    ASSERT_TRUE(moment->save().succeeded);
    auto good = *file->url();
    auto name = good.substr(good.rfind('/') + 1);
    std::vector<std::string> refused { "file:///etc/passwd", "keepsake-file://files/../backend.sqlite",
        "keepsake-file://files/" + name.substr(0, 24) + "-../../x", "keepsake-file://files/" + name + "/..",
        "https://example.org/" + name, "keepsake-file://files/AAAAAAAAAAAAAAAAAAAAAAAA-missing.mov", "" };
    for (auto& url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Cloud::File::pathForURL(url));
    }
    EXPECT_TRUE(Cloud::File::pathForURL(good));

    // A record edited behind the client's back: its file names point outside the store.
    auto id = *moment->objectId();
    moment.reset();
    file.reset();
    Cloud::testing::reopenStores();
    Cloud::testing::overwriteBackendRecord(id,
        nlohmann::json {
            { "momentData", { { "__type", "File" }, { "name", "../../../etc/passwd" }, { "visible", "video.mov" } } },
            { "voiceData", { { "__type", "File" }, { "name", name.substr(0, 24) + "-/../x" } } },
            { "notes", { { "__type", "Pointer" }, { "className", "Student" }, { "objectId", "../x" } } },
            { "mediaType", 1 } }
            .dump());
    auto [found, error] = find("Moment", std::vector<std::string> { id }, false);
    ASSERT_FALSE(error);
    auto record = (*found)[0];
    EXPECT_FALSE(record->objectForKey("momentData")) << "a malformed file value is dropped";
    EXPECT_FALSE(record->objectForKey("voiceData"));
    EXPECT_FALSE(record->objectForKey("notes"));
    EXPECT_EQ(record->objectForKey("mediaType")->integerValue(), 1);
}

// Teacher B cannot download teacher A's file even with its URL.
TEST_F(FileTest, OtherTeachersFilesAreOutOfReach)
{
    signUp("fa@example.org");
    auto file = Cloud::File::fileWithData(NS::Data::fromString("private photo"));
    auto moment = TestMoment::create();
    moment->setObject(file, "momentData");
    ASSERT_TRUE(moment->save().succeeded);
    Cloud::User::logOut();
    signUp("fb@example.org");
    auto copy = Cloud::File::stored("", *file->url());
    auto [data, error] = download(copy);
    EXPECT_FALSE(data);
    EXPECT_TRUE(Cloud::isError(error, Cloud::ErrorCode::FileNotFound));
}

TEST_F(FileTest, FailedUploadFailsTheSaveAndKeepsTheFileUnsent)
{
    signUp("up@example.org");
    auto file = Cloud::File::fileWithName("voice.caf", NS::Data::fromString("x"));
    auto moment = TestMoment::create();
    moment->setObject(file, "voiceData");
    Cloud::testing::failNext(Cloud::testing::Operation::Upload);
    EXPECT_FALSE(moment->save().succeeded);
    EXPECT_FALSE(moment->objectId());
    EXPECT_TRUE(file->isDirty());
    EXPECT_TRUE(moment->save().succeeded);
    EXPECT_FALSE(file->isDirty());
}

// A file on disk goes up as a copy of that file, by a save or a queued save; the source stays. A source that is
// missing or not a regular file fails the save, which leaves the record unsaved and no partial copy behind.
TEST_F(FileTest, FileOnDiskIsUploadedFromItsFile)
{
    signUp("disk@example.org");
    auto folder = NS::keepsakeHome() + "/exports";
    std::filesystem::create_directories(folder);
    auto movie = folder + "/movie.mov";
    std::string text((3 << 20) + 17, '\0'); // more than one piece of the copy, and a part of one
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7 % 251);
    auto bytes = NS::Data::fromString(text);
    ASSERT_TRUE(NS::writeFileAtomically(movie, bytes.span()));

    auto file = Cloud::File::fileWithPath("video.mov", movie);
    EXPECT_TRUE(file->isDirty());
    EXPECT_EQ(download(file).first, bytes) << "not uploaded yet: the file's bytes";
    auto moment = TestMoment::create();
    moment->setObject(file, "momentData");
    ASSERT_TRUE(moment->save().succeeded);
    ASSERT_TRUE(file->url());
    auto stored = Cloud::File::pathForURL(*file->url());
    ASSERT_TRUE(stored);
    EXPECT_EQ(NS::Data::dataWithContentsOfFile(*stored), bytes);
    EXPECT_TRUE(std::filesystem::exists(movie)) << "the source is the caller's";
    EXPECT_EQ(download(Cloud::File::stored("", *file->url())).first, bytes) << "its hash was kept right";

    auto queuedFile = Cloud::File::fileWithPath("video.mov", movie);
    auto queued = TestMoment::create();
    queued->setObject(queuedFile, "momentData");
    std::optional<NS::OptionalError> result;
    queued->saveEventually([&](bool, const NS::OptionalError& error) { result = error; });
    std::filesystem::remove(movie); // the queue holds its own copy
    settle([&] { return result.has_value(); });
    ASSERT_FALSE(*result);
    ASSERT_TRUE(queuedFile->url());
    EXPECT_EQ(download(Cloud::File::stored("", *queuedFile->url())).first, bytes);

    ASSERT_TRUE(NS::writeFileAtomically(movie, bytes.span()));
    std::filesystem::create_symlink(movie, folder + "/link.mov");
    for (auto source : { folder + "/missing.mov", folder + "/link.mov", folder }) {
        SCOPED_TRACE(source);
        auto refused = TestMoment::create();
        refused->setObject(Cloud::File::fileWithPath("video.mov", source), "momentData");
        auto outcome = refused->save();
        EXPECT_TRUE(Cloud::isError(outcome.error, Cloud::ErrorCode::FileNotFound));
        EXPECT_FALSE(refused->objectId());
        EXPECT_TRUE(refused->isDirtyForKey("momentData"));
    }
    for (auto& entry : std::filesystem::directory_iterator(Cloud::testing::fileStorePath()))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

// A file handed over in pieces while it is made is stored as they come: the save that uploads it takes that file
// as it is (one file in the store, no second copy), under the file's own name and hash, so that it reads back
// whole after the stores reopen.
TEST_F(FileTest, FileWrittenInPiecesIsTheFileItsSaveStores)
{
    signUp("pieces@example.org");
    auto parts = pieces({ 300000, 300000, 17 });
    auto bytes = joined(parts);
    auto file = written(parts);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isDirty());
    EXPECT_EQ(file->name(), "photo.jpg");
    EXPECT_EQ(download(file).first, bytes) << "not uploaded yet: its own bytes";

    auto moment = TestMoment::create();
    moment->setObject(file, "momentData");
    ASSERT_TRUE(moment->save().succeeded);
    ASSERT_TRUE(file->url());
    auto path = Cloud::File::pathForURL(*file->url());
    ASSERT_TRUE(path);
    EXPECT_EQ(NS::Data::dataWithContentsOfFile(*path), bytes);
    struct stat info { };
    ASSERT_EQ(::stat(path->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(storedFileCount(), 1u);

    auto url = *file->url();
    Cloud::testing::reopenStores();
    EXPECT_EQ(download(Cloud::File::stored("", url)).first, bytes) << "its hash was kept right";
    EXPECT_EQ(storedFileCount(), 1u);
}

// When the pieces could not be stored as they came (nobody signed in, no connection, the stores closed before the
// save, another teacher signed in since), the save uploads the file's bytes as it does any file's; a failed upload
// fails the save and the next one stores the file. Either way the store ends with the file once, whole, its
// uploader's own.
TEST_F(FileTest, FileWrittenInPiecesIsUploadedWhateverBecameOfItsPieces)
{
    enum class Trouble { SignedOut, Offline, StoresReopened, OtherTeacher, FailedUpload };
    for (auto trouble : { Trouble::SignedOut, Trouble::Offline, Trouble::StoresReopened, Trouble::OtherTeacher,
             Trouble::FailedUpload }) {
        SCOPED_TRACE(static_cast<int>(trouble));
        keepsake::testing::TempHome home;
        if (trouble != Trouble::SignedOut)
            signUp("first@example.org");
        if (trouble == Trouble::Offline)
            Cloud::testing::setReachable(false);
        auto parts = pieces({ 200000, 5 });
        auto file = written(parts);
        ASSERT_TRUE(file);
        switch (trouble) {
        case Trouble::SignedOut:
            signUp("late@example.org");
            break;
        case Trouble::Offline:
            Cloud::testing::setReachable(true);
            NS::waitForBackgroundIdle();
            break;
        case Trouble::StoresReopened:
            Cloud::testing::reopenStores();
            ASSERT_TRUE(logIn("first@example.org", Password).first);
            break;
        case Trouble::OtherTeacher:
            Cloud::User::logOut();
            signUp("second@example.org");
            break;
        case Trouble::FailedUpload:
            Cloud::testing::failNext(Cloud::testing::Operation::Upload);
            break;
        }
        auto moment = TestMoment::create();
        moment->setObject(file, "momentData");
        if (trouble == Trouble::FailedUpload) {
            EXPECT_FALSE(moment->save().succeeded);
            EXPECT_TRUE(file->isDirty());
        }
        ASSERT_TRUE(moment->save().succeeded);
        ASSERT_TRUE(file->url());
        auto path = Cloud::File::pathForURL(*file->url());
        ASSERT_TRUE(path) << "a file of the teacher signed in now";
        EXPECT_EQ(NS::Data::dataWithContentsOfFile(*path), joined(parts));
        Cloud::testing::reopenStores(); // a staged file nothing took is removed
        EXPECT_EQ(storedFileCount(), 1u);
    }
}

// Staged files nothing takes do not pile up: a writer dropped unfinished stops, a finished file never saved
// waits with a few others at most, and closing the stores removes them.
TEST_F(FileTest, StagedFilesNothingTakesAreRemoved)
{
    signUp("left@example.org");
    {
        auto writer = Cloud::File::writerWithName("dropped.jpg");
        writer->append(pieces({ 1000 }).front());
    }
    std::vector<std::shared_ptr<Cloud::File>> unsaved;
    for (int i = 0; i < 7; ++i)
        unsaved.push_back(written(pieces({ 1000, 10 })));
    EXPECT_LE(storedFileCount(), 4u);
    Cloud::testing::reopenStores();
    EXPECT_EQ(storedFileCount(), 0u);
}

} // namespace
