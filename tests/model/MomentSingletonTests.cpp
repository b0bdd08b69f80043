/*
 * Tests MomentSingleton, the shared compose state, through a fixture that clears it around each
 * test and counts the three callbacks loadMoment takes. Each load test saves a moment with the
 * media fixture's helpers, loads it and waits until every callback has fired. It then settles
 * background and main-loop work before checking the fields, so that a second callback or a late
 * write would show. The last test holds Cloud completions across a clear to check that answers of
 * an earlier load do not reach the new state.
 */
#include "MomentMediaFixture.h"

#include "model/MomentSingleton.h"
#include "model/Student.h"

#include <Cloud/Testing.h>
#include <NS/FileManager.h>
#include <NS/RunLoop.h>

namespace {

struct Calls {
    int image = 0, video = 0, voice = 0;
    // True only when each callback fired exactly once, so a doubled callback never counts as done.
    bool all() const { return image == 1 && video == 1 && voice == 1; }
};

class MomentSingletonTest : public MomentMediaTest {
protected:
    // A reference to the one shared instance, the same object in every test. Clearing it after the
    // base SetUp and before the base TearDown keeps fields from leaking between tests.
    MomentSingleton& state = MomentSingleton::sharedInstance();
    Calls calls;

    void SetUp() override
    {
        MomentMediaTest::SetUp();
        state.clear();
    }
    void TearDown() override
    {
        state.clear();
        MomentMediaTest::TearDown();
    }
    void load(const std::shared_ptr<Moment>& moment)
    {
        state.loadMoment(
            moment, [this] { ++calls.image; }, [this] { ++calls.video; }, [this] { ++calls.voice; });
    }
    void settle()
    {
        // Background work runs first, then the main loop, so answers posted from the background to
        // the main thread run as well.
        NS::waitForBackgroundIdle();
        NS::RunLoop::main().runUntilIdle();
    }
};

}

TEST_F(MomentSingletonTest, OneInstanceAndClearEmptiesEveryField)
{
    EXPECT_EQ(&MomentSingleton::sharedInstance(), &state);
    state.setImage(photo());
    state.setVideoUrl(NS::URL::fileURLWithPath("/tmp/x.mov"));
    state.setNotes("note");
    state.setVoiceFile(MomentSingleton::soundFileURL());
    state.setVoiceData(NS::Data::fromString("voice"));
    state.setMediaType(1);
    state.setStudents(MomentSingleton::StudentList { Student::create() });
    state.setCategories(MomentSingleton::CategoryList { "Arts" });
    state.setMoment(Moment::create());
    state.clear();
    EXPECT_FALSE(state.image());
    EXPECT_FALSE(state.videoUrl());
    EXPECT_FALSE(state.notes());
    EXPECT_FALSE(state.voiceFile());
    EXPECT_FALSE(state.voiceData());
    EXPECT_FALSE(state.mediaType());
    EXPECT_FALSE(state.students());
    EXPECT_FALSE(state.categories());
    EXPECT_FALSE(state.moment());
    // clear leaves soundFileURL alone; it still names sound.caf in Documents.
    EXPECT_EQ(MomentSingleton::soundFileURL().path(), documentsPath("sound.caf"));
}

// A stored photo moment with a voice note, notes and categories comes back whole; the voice note is written to
// "sound.caf" and handed on from there.
TEST_F(MomentSingletonTest, LoadsAPhotoMomentWithItsVoiceNote)
{
    signUp();
    auto picture = CG::Image::imageWithData(*photo(90)->JPEGRepresentation(0.9));
    auto moment = storedMoment(0, *picture->JPEGRepresentation(0.9));
    auto voice = NS::Data::fromString("caf bytes of a voice note");
    moment->setObject(Cloud::File::fileWithName("voice.caf", voice), "voiceData");
    moment->setObject("At the water table", "notes");
    moment->setObject(std::vector<std::string> { "Arts", "Motor Skills" }, "categoriesTagged");
    ASSERT_TRUE(moment->save());
    auto photoURL = moment->objectForKey("momentData")->fileValue()->url().value();

    load(moment);
    waitUntil([&] { return calls.all(); });
    // Settling after all() turned true and then checking it again catches a callback that fires a
    // second time.
    settle();
    EXPECT_TRUE(calls.all());
    EXPECT_EQ(state.moment(), moment);
    EXPECT_EQ(state.mediaType(), 0);
    EXPECT_EQ(state.notes(), "At the water table");
    ASSERT_TRUE(state.students());
    EXPECT_TRUE(state.students()->empty());
    EXPECT_EQ(state.categories(), (MomentSingleton::CategoryList { "Arts", "Motor Skills" }));
    EXPECT_TRUE(state.image());
    // For a photo moment the video URL is set to the stored photo's address.
    EXPECT_EQ(state.videoUrl()->absoluteString(), photoURL);
    EXPECT_EQ(state.voiceData(), voice);
    EXPECT_EQ(state.voiceFile(), MomentSingleton::soundFileURL());
    EXPECT_EQ(NS::Data::dataWithContentsOfFile(documentsPath("sound.caf")), voice);
}

TEST_F(MomentSingletonTest, LoadsAVideoMomentWithItsThumbnail)
{
    signUp();
    auto moment = storedMoment(1, movieBytes({}), "video.mov");
    auto movieURL = moment->objectForKey("momentData")->fileValue()->url().value();
    load(moment);
    waitUntil([&] { return calls.all(); });
    EXPECT_EQ(state.mediaType(), 1);
    ASSERT_TRUE(state.image());
    // The default Movie is 64 by 48 and unrotated, so the thumbnail keeps width 64.
    EXPECT_EQ(state.image()->pixelWidth(), 64);
    EXPECT_EQ(state.videoUrl()->absoluteString(), movieURL);
}

// A voice-only or text-only moment: no picture, the URL left as it was, no voice note and no "sound.caf" made;
// a stored voice file that is empty is no voice note either. Empty notes and a missing categories key read as no
// notes and an empty list.
TEST_F(MomentSingletonTest, LoadsAMomentWithoutMedia)
{
    signUp();
    // Removed first so that the existence check closing each case reflects only these loads.
    NS::FileManager::defaultManager().removeItemAtPath(documentsPath("sound.caf"));
    struct Case {
        const char* name;
        bool withEmptyNotes;
        bool withEmptyVoiceFile;
    } cases[] = { { "nothing", false, false }, { "empty notes", true, false }, { "empty voice file", false, true } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto moment = Moment::create();
        moment->setObject(0, "mediaType");
        if (c.withEmptyNotes)
            moment->setObject("", "notes");
        if (c.withEmptyVoiceFile)
            moment->setObject(Cloud::File::fileWithName("voice.caf", NS::Data()), "voiceData");
        ASSERT_TRUE(moment->save());
        auto earlier = NS::URL::fileURLWithPath("/earlier.mov");
        state.clear();
        // Set after the clear so each case can show that a moment without media leaves the URL as
        // it was.
        state.setVideoUrl(earlier);
        calls = {};
        load(moment);
        waitUntil([&] { return calls.all(); });
        settle();
        EXPECT_TRUE(calls.all());
        EXPECT_FALSE(state.image());
        EXPECT_EQ(state.videoUrl(), earlier);
        EXPECT_FALSE(state.notes());
        EXPECT_EQ(state.categories(), MomentSingleton::CategoryList {});
        EXPECT_FALSE(state.voiceData());
        EXPECT_FALSE(state.voiceFile());
        EXPECT_FALSE(NS::FileManager::defaultManager().fileExistsAtPath(documentsPath("sound.caf")));
    }
}

// Answers that arrive after the state was cleared (a new compose screen) belong to the earlier moment: they
// still call back, but never write that moment's picture or voice note into the new one.
TEST_F(MomentSingletonTest, LateAnswersOfAnEarlierLoadLeaveTheNewStateAlone)
{
    signUp();
    auto moment = storedMoment(0, *photo(90)->JPEGRepresentation(0.9));
    moment->setObject(Cloud::File::fileWithName("voice.caf", NS::Data::fromString("old child's note")), "voiceData");
    ASSERT_TRUE(moment->save());
    // Cloud completions are held during the load and released only after the clear, so every
    // answer arrives for the cleared state.
    Cloud::testing::holdCompletions(true);
    load(moment);
    state.clear();
    Cloud::testing::releaseAllCompletions();
    Cloud::testing::holdCompletions(false);
    waitUntil([&] { return calls.voice == 1 && calls.image == 1 && calls.video == 1; });
    settle();
    EXPECT_FALSE(state.image());
    EXPECT_FALSE(state.voiceData());
    EXPECT_FALSE(state.voiceFile());
    // The cleared moment stays absent; the late answers do not set it again.
    EXPECT_FALSE(state.moment());
    EXPECT_FALSE(NS::FileManager::defaultManager().fileExistsAtPath(documentsPath("sound.caf")));
}
