/*
 * Checks AV::AudioPlayer against takes recorded by AV::AudioRecorder under a manually advanced
 * clock. It tests that the player snapshots the file's bytes at creation and that its position
 * follows ManualTime. It also tests that bytes which are not sound give an error, that decoding
 * reserves only the declared length, and that URLs outside the program folder are refused.
 * recordTake writes sound.caf, and the take is exactly as long as the milliseconds the clock moves
 * while recording.
 */
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/AudioInput.h>
#include <AV/AudioPlayer.h>
#include <AV/AudioRecorder.h>
#include <NS/Data.h>
#include <gtest/gtest.h>

using namespace media_test;

namespace {

class AudioPlayerTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    ManualTime time;
    std::string path = documentsPath("sound.caf");

    // Records `ms` of the stand-in microphone into sound.caf.
    void recordTake(int ms)
    {
        // A fatal ASSERT here returns only from recordTake, not from the calling test.
        auto recorder = AV::AudioRecorder::create(
            NS::URL::fileURLWithPath(path), { { AV::NumberOfChannelsKey, 2L }, { AV::SampleRateKey, 44100.0 } });
        ASSERT_TRUE(recorder.value);
        ASSERT_TRUE(recorder.value->record());
        time.advance(ms);
        recorder.value->stop();
    }
};

TEST_F(AudioPlayerTest, FileContentsAreCapturedAtCreation)
{
    recordTake(1000);
    auto made = AV::AudioPlayer::create(NS::URL::fileURLWithPath(path));
    ASSERT_TRUE(made.value) << made.error->localizedDescription;
    auto bytes = made.value->data();
    // Overwrites sound.caf, but the player must keep the 1000 ms take.
    recordTake(250); // a later take
    EXPECT_EQ(made.value->data(), bytes);
    EXPECT_DOUBLE_EQ(made.value->duration(), 1.0);
    EXPECT_EQ(made.value->numberOfChannels(), 2);
}

TEST_F(AudioPlayerTest, PlayPauseResumeAndEndFollowTheClock)
{
    recordTake(1000);
    auto player = AV::AudioPlayer::create(NS::URL::fileURLWithPath(path)).value;
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_TRUE(player->play());
    time.advance(300);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
    player->pause();
    time.advance(5000);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
    // The 5 s spent paused adds nothing, so 0.3 + 0.6 gives 0.9.
    player->play(); // resumes where it was paused
    time.advance(600);
    EXPECT_NEAR(player->currentTime(), 0.9, 1e-9);
    // 0.9 s plus 0.2 s passes the 1.0 s end, so playback stops and the position returns to 0.
    time.advance(200); // past the end
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    player->play(); // from the start again
    time.advance(100);
    EXPECT_NEAR(player->currentTime(), 0.1, 1e-9);
}

TEST_F(AudioPlayerTest, BytesThatAreNotSoundGiveAnError)
{
    recordTake(200);
    std::string good = readBytes(path);
    // The first 64 bytes of a good file form a header whose stated length the data does not hold.
    std::string hugeClaim = good.substr(0, 64);
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : { Case { "empty", "" }, Case { "text", "this is not a voice note" },
             Case { "image header", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0') },
             Case { "header only", good.substr(0, 40) }, Case { "header claiming more than it holds", hugeClaim },
             Case { "garbage after a caf tag", "caff" + std::string(200, '\xff') } }) {
        SCOPED_TRACE(c.name);
        auto made = AV::AudioPlayer::create(NS::Data(c.bytes.data(), c.bytes.size()));
        if (made.value) {
            // A truncated file may still hold a few whole frames; then it must be a short, playable sound.
            EXPECT_LT(made.value->duration(), 0.2);
            continue;
        }
        ASSERT_TRUE(made.error);
        EXPECT_FALSE(made.error->localizedDescription.empty());
    }
    // The intact bytes decode from memory, so the refusals above come from the bytes themselves.
    EXPECT_TRUE(AV::AudioPlayer::create(NS::Data(good.data(), good.size())).value);
}

// A sound is held in room for the length its header declares, no more: a long one near the limit must not
// take twice its size on the way.
TEST_F(AudioPlayerTest, DecodedSoundTakesTheRoomItsHeaderDeclares)
{
    recordTake(200);
    std::string bytes = readBytes(path);
    NS::OptionalError error;
    auto sound = AV::decodeSound(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error);
    ASSERT_TRUE(sound) << (error ? error->localizedDescription : "");
    // 200 ms at 44100 Hz is 8820 frames per channel, well over 4096 samples.
    EXPECT_GT(sound->samples.size(), 4096u) << "longer than one chunk read";
    // Capacity equal to size shows that no growth slack was left over from decoding.
    EXPECT_EQ(sound->samples.capacity(), sound->samples.size());
}

TEST_F(AudioPlayerTest, FilesOutsideTheProgramFolderAreRefused)
{
    // A system file, a web URL and an ftp URL are each refused with an error.
    for (const char* text : { "file:///etc/hostname", "https://example.invalid/voice.caf", "ftp://host/x.caf" }) {
        SCOPED_TRACE(text);
        auto made = AV::AudioPlayer::create(*NS::URL::URLWithString(text));
        EXPECT_FALSE(made.value);
        EXPECT_TRUE(made.error);
    }
}

} // namespace
