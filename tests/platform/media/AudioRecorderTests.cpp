/*
 * Checks AV::AudioRecorder with takes timed by ManualTime and read back through libsndfile. It
 * covers a take's format, rate and length, the replacement of an earlier take, a sound file used
 * as the microphone, failures of record, refused settings and forced errors. The microphone
 * source, denied access, record failure and the session's category error are process-wide
 * switches, and TearDown resets all four after every test so no setting carries over. makeRecorder
 * builds a recorder at sound.caf with voiceNoteSettings.
 */
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/AudioInput.h>
#include <AV/AudioRecorder.h>
#include <AV/AudioSession.h>
#include <NS/FileManager.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

using namespace media_test;

namespace {

// The settings the compose screen gives its recorder.
AV::AudioSettings voiceNoteSettings()
{
    return {
        { AV::EncoderAudioQualityKey, long(AV::AudioQuality::Min) },
        { AV::EncoderBitRateKey, 16L },
        { AV::NumberOfChannelsKey, 2L },
        { AV::SampleRateKey, 44100.0 },
    };
}

// A file's header plus its interleaved float samples, as read back by libsndfile.
struct SoundFile {
    SF_INFO info {};
    std::vector<float> samples;
};

SoundFile readSound(const std::string& path)
{
    SoundFile f;
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &f.info);
    // A file that will not open returns zeroed info and empty samples, so later checks fail on the
    // numbers instead of crashing.
    if (!sf)
        return f;
    // frames times channels, because libsndfile reads frames with their channels interleaved.
    f.samples.resize(std::size_t(f.info.frames) * f.info.channels);
    sf_readf_float(sf, f.samples.data(), f.info.frames);
    sf_close(sf);
    return f;
}

class AudioRecorderTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    ManualTime time;
    std::string path = documentsPath("sound.caf");
    NS::URL url = NS::URL::fileURLWithPath(path);

    void TearDown() override
    {
        AV::AudioRecorder::Testing::setRecordFails(false);
        AV::AudioInput::setMicrophoneDeniedForTesting(false);
        AV::AudioInput::setMicrophoneSource("");
        AV::AudioSession::sharedInstance().setCategoryErrorForTesting(std::nullopt);
    }
    std::shared_ptr<AV::AudioRecorder> makeRecorder()
    {
        auto made = AV::AudioRecorder::create(url, voiceNoteSettings());
        // The message is evaluated only when the expectation fails, that is when error is set.
        EXPECT_FALSE(made.error) << made.error->localizedDescription;
        return made.value;
    }
};

TEST_F(AudioRecorderTest, TakeIsTwoChannelCafAt44100WithTheRecordedLength)
{
    // setCategory returns an error only on failure, so none is expected here.
    EXPECT_FALSE(AV::AudioSession::sharedInstance().setCategory(AV::AudioSessionCategory::PlayAndRecord));
    auto recorder = makeRecorder();
    recorder->prepareToRecord();
    ASSERT_TRUE(recorder->record());
    EXPECT_TRUE(recorder->isRecording());
    // The two steps add up: 1.5 s gives 44100 * 3 / 2 = 66150 frames.
    time.advance(700);
    time.advance(800);
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());

    auto sound = readSound(path);
    // The test expects 16-bit PCM inside CAF, even though the settings name a bit rate and a
    // quality.
    EXPECT_EQ(sound.info.format, SF_FORMAT_CAF | SF_FORMAT_PCM_16);
    EXPECT_EQ(sound.info.channels, 2);
    EXPECT_EQ(sound.info.samplerate, 44100);
    EXPECT_EQ(sound.info.frames, 44100 * 3 / 2);
    float peak = 0;
    for (float s : sound.samples)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.05f); // the stand-in microphone is not silent
}

TEST_F(AudioRecorderTest, NewTakeReplacesThePreviousOne)
{
    auto recorder = makeRecorder();
    ASSERT_TRUE(recorder->record());
    time.advance(2000);
    recorder->stop();
    // Recording again on the same recorder replaces the take, so only the 500 ms take, 22050
    // frames, remains.
    ASSERT_TRUE(recorder->record());
    time.advance(500);
    recorder->stop();
    EXPECT_EQ(readSound(path).info.frames, 44100 / 2);
}

TEST_F(AudioRecorderTest, PrepareKeepsAnExistingFile)
{
    writeBytes(path, "stored note");
    auto recorder = makeRecorder();
    // Preparing must neither replace nor truncate a file already at the path.
    EXPECT_TRUE(recorder->prepareToRecord());
    EXPECT_EQ(readBytes(path), "stored note");
}

TEST_F(AudioRecorderTest, SoundFileSourceIsWhatGetsRecorded)
{
    // A mono file of constant level, named as the microphone.
    std::string source = documentsPath("mic.wav");
    SF_INFO info {};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(source.c_str(), SFM_WRITE, &info);
    // 2205 frames at 22050 Hz is 0.1 s at level 0.5.
    std::vector<float> level(2205, 0.5f);
    sf_writef_float(sf, level.data(), sf_count_t(level.size()));
    sf_close(sf);
    AV::AudioInput::setMicrophoneSource(source);

    auto recorder = makeRecorder();
    ASSERT_TRUE(recorder->record());
    time.advance(300);
    recorder->stop();
    auto sound = readSound(path);
    // 300 ms at 44100 Hz is 13230 frames, though the source holds only 0.1 s at half the rate; the
    // test expects the level to stay at 0.5 throughout.
    ASSERT_EQ(sound.info.frames, 44100 * 3 / 10);
    // Because the stride of 997 is odd, it lands on both interleaved channels.
    for (std::size_t i = 0; i < sound.samples.size(); i += 997)
        EXPECT_NEAR(sound.samples[i], 0.5f, 0.01f) << i;
}

TEST_F(AudioRecorderTest, RecordFailsCleanlyWithoutAMicrophone)
{
    struct Case {
        const char* name;
        std::string source;
        bool denied;
        bool hook;
    };
    // Four ways to have no usable input: a source of none, a path with no file, denied access, and
    // the forced record failure.
    for (const Case& c : { Case { "no microphone", "none", false, false },
             Case { "missing sound file", "/nonexistent/mic.wav", false, false },
             Case { "access denied", "", true, false }, Case { "record made to fail", "", false, true } }) {
        SCOPED_TRACE(c.name);
        AV::AudioInput::setMicrophoneSource(c.source);
        AV::AudioInput::setMicrophoneDeniedForTesting(c.denied);
        AV::AudioRecorder::Testing::setRecordFails(c.hook);
        auto recorder = makeRecorder();
        EXPECT_FALSE(recorder->record());
        EXPECT_FALSE(recorder->isRecording());
        recorder->stop(); // harmless
        // These are reset inside the loop so each case runs with only its own switches; the source
        // is set anew each time.
        AV::AudioInput::setMicrophoneDeniedForTesting(false);
        AV::AudioRecorder::Testing::setRecordFails(false);
    }
}

TEST_F(AudioRecorderTest, CreationRefusesWhatItCannotRecord)
{
    struct Case {
        const char* name;
        std::string file;
        AV::AudioSettings settings;
    };
    // Copies the voice-note settings with one key replaced or added.
    auto with = [](const char* key, AV::AudioSettingValue v) {
        auto s = voiceNoteSettings();
        s[key] = v;
        return s;
    };
    for (const Case& c : {
             // Each case breaks one rule: three channels, a channel count given as a float, a rate
             // that is too low, a quality out of range, an unknown key, an extension other than
             // caf, or a folder that does not exist.
             Case { "three channels", "a.caf", with(AV::NumberOfChannelsKey, 3L) },
             Case { "channels as a float", "a.caf", with(AV::NumberOfChannelsKey, 2.0) },
             Case { "rate too low", "a.caf", with(AV::SampleRateKey, 100.0) },
             Case { "quality out of range", "a.caf", with(AV::EncoderAudioQualityKey, 500L) },
             Case { "unknown key", "a.caf", with("FormatID", 1L) },
             Case { "unknown container", "a.mp3", voiceNoteSettings() },
             Case { "missing folder", "missing/a.caf", voiceNoteSettings() },
         }) {
        SCOPED_TRACE(c.name);
        auto made = AV::AudioRecorder::create(NS::URL::fileURLWithPath(documentsPath(c.file)), c.settings);
        EXPECT_FALSE(made.value);
        ASSERT_TRUE(made.error);
        EXPECT_FALSE(made.error->localizedDescription.empty());
    }
}

TEST_F(AudioRecorderTest, SessionAndCreationFailuresCanBeForced)
{
    // setCategory hands back the forced error unchanged.
    AV::AudioSession::sharedInstance().setCategoryErrorForTesting(NS::Error::make("test", 1, "no audio today"));
    auto sessionError = AV::AudioSession::sharedInstance().setCategory(AV::AudioSessionCategory::PlayAndRecord);
    ASSERT_TRUE(sessionError);
    EXPECT_EQ(sessionError->localizedDescription, "no audio today");

    // failNextCreation applies to a single create, and the last line checks that the next call
    // succeeds.
    AV::AudioRecorder::Testing::failNextCreation(NS::Error::make("test", 2, "recorder refused"));
    auto made = AV::AudioRecorder::create(url, voiceNoteSettings());
    EXPECT_FALSE(made.value);
    ASSERT_TRUE(made.error);
    EXPECT_EQ(made.error->localizedDescription, "recorder refused");
    EXPECT_TRUE(AV::AudioRecorder::create(url, voiceNoteSettings()).value); // only the next one
}

} // namespace
