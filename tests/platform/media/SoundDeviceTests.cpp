#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/AudioInput.h>
#include <AV/AudioPlayer.h>
#include <AV/AudioRecorder.h>
#include <AV/Errors.h>
#include <AV/SoundDevice.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

using namespace media_test;

namespace {

// The sound card roads, through ALSA's null device. It takes any sound; what it gives is undefined (it
// leaves the capture buffer as it finds it, so usually silence, sometimes stale heap bytes).
class SoundDeviceTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    ManualTime time;
    std::string path = documentsPath("sound.caf");
    void SetUp() override { AV::setSoundDeviceForTesting("null"); }
    void TearDown() override { AV::setSoundDeviceForTesting(std::nullopt); }
};

TEST_F(SoundDeviceTest, RecordingFromTheCardKeepsTheClocksLength)
{
    auto recorder = AV::AudioRecorder::create(
        NS::URL::fileURLWithPath(path), { { AV::NumberOfChannelsKey, 2L }, { AV::SampleRateKey, 44100.0 } })
                        .value;
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recorder->record());
    time.advance(250);
    time.advance(250);
    recorder->stop();
    SF_INFO info {};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(sf);
    std::vector<float> samples(std::size_t(info.frames) * 2);
    sf_readf_float(sf, samples.data(), info.frames);
    sf_close(sf);
    EXPECT_EQ(info.frames, 44100 / 2);
    EXPECT_EQ(info.channels, 2);
    // The card's sound, not the stand-in tone: the tone stored as 16-bit samples would match to within a step.
    std::vector<float> tone(samples.size());
    AV::AudioInput::tone(44100, 2)->read(tone.data(), int(info.frames));
    bool differs = false;
    for (std::size_t i = 0; i < samples.size() && !differs; ++i)
        differs = std::abs(samples[i] - tone[i]) > 1e-3f;
    EXPECT_TRUE(differs);
}

TEST_F(SoundDeviceTest, ACardThatCannotBeOpenedFailsTheRecording)
{
    AV::setSoundDeviceForTesting("keepsake_no_such_card");
    auto recorder = AV::AudioRecorder::create(NS::URL::fileURLWithPath(path), {}).value;
    ASSERT_TRUE(recorder);
    NS::OptionalError error;
    EXPECT_FALSE(AV::AudioInput::openMicrophone(44100, 1, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, long(AV::MediaErrorCode::DeviceUnavailable));
    EXPECT_FALSE(recorder->record()); // no stand-in tone in place of the voice
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(SoundDeviceTest, PlayingToTheCardCanBePausedStoppedAndDropped)
{
    AV::setSoundDeviceForTesting(std::nullopt); // record the note from the stand-in tone
    auto recorder = AV::AudioRecorder::create(NS::URL::fileURLWithPath(path), {}).value;
    ASSERT_TRUE(recorder->record());
    time.advance(300);
    recorder->stop();
    AV::setSoundDeviceForTesting("null");

    auto player = AV::AudioPlayer::create(NS::URL::fileURLWithPath(path)).value;
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->play());
    time.advance(100);
    player->pause();
    EXPECT_NEAR(player->currentTime(), 0.1, 1e-9);
    player->play();
    player->setCurrentTime(0.2);
    player->stop();
    EXPECT_EQ(player->currentTime(), 0);
    player->play();
    player.reset(); // dropped while playing: the output thread ends with it
}

} // namespace
