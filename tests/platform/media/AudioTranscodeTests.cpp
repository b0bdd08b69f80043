/*
 * Checks that AV::transcodeToMP3 turns a CAF voice note made with libsndfile into an MP3 that
 * FFmpeg's probe reads back with the same channels, rate and length. It also checks that empty or
 * non-audio bytes give no result and a NotMedia error in the media domain with a readable
 * description.
 */
#include "MediaFixtures.h"

#include "support/TempHome.h"

#include <AV/AudioTranscode.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

using namespace media_test;

// A voice note as the recorder writes it: CAF, two channels, 44.1 kHz, 16-bit, with a tone in it.
NS::Data voiceNote(double seconds)
{
    auto path = documentsPath("voice.caf");
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_TRUE(file);
    std::vector<short> samples;
    // For 1.5 s this is int(66150.0) = 66150 frames, each pushed twice for the identical left and
    // right channels, so samples holds 132300 shorts.
    for (int i = 0; i < int(seconds * 44100); ++i) {
        // A 440 Hz sine at amplitude 8000, well inside the 16-bit range.
        short s = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 440 / 44100));
        samples.push_back(s);
        samples.push_back(s);
    }
    // sf_writef_short counts frames, not samples, hence the halving.
    sf_writef_short(file, samples.data(), samples.size() / 2);
    sf_close(file);
    // The file is read back only after sf_close, so the header it holds is complete.
    return *NS::Data::dataWithContentsOfFile(path);
}

TEST(AudioTranscode, AVoiceNoteBecomesAnMP3OfTheSameLength)
{
    keepsake::testing::TempHome home;
    auto mp3 = AV::transcodeToMP3(voiceNote(1.5));
    ASSERT_TRUE(mp3) << mp3.error()->description();
    auto path = documentsPath("voice.mp3");
    writeBytes(path, std::string(mp3->stringView()));
    auto info = probe(path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.container, "mp3");
    EXPECT_EQ(info.audioCodec, "mp3");
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 44100);
    // The 0.1 s tolerance leaves room for the padding an MP3 encoder adds around the audio.
    EXPECT_NEAR(info.duration, 1.5, 0.1);
}

TEST(AudioTranscode, WhatHoldsNoSoundGivesNothingAndSaysWhy)
{
    keepsake::testing::TempHome home;
    // The second input is like a CAF only in its first four bytes ("caff"); nothing after them is
    // a sound.
    for (const auto& bytes : { NS::Data(), NS::Data::fromString("caff but not really a sound file") }) {
        auto mp3 = AV::transcodeToMP3(bytes);
        ASSERT_FALSE(mp3);
        ASSERT_TRUE(mp3.error());
        EXPECT_EQ(mp3.error()->domain, AV::MediaErrorDomain);
        EXPECT_EQ(mp3.error()->code, static_cast<long>(AV::MediaErrorCode::NotMedia));
        EXPECT_FALSE(mp3.error()->localizedDescription.empty());
    }
}

} // namespace
