// Movies and voice notes come back from the file store; damaged bytes must end in an error or a usable
// result, never a crash, a hang or a second report.
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/AssetExportSession.h>
#include <AV/AssetImageGenerator.h>
#include <AV/AudioPlayer.h>
#include <AV/AudioRecorder.h>
#include <AV/MovieWriter.h>
#include <AV/Player.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>

using namespace media_test;

namespace {

// `count` copies of `bytes`, each with a few bytes overwritten at random places (the same on every run).
std::vector<std::string> damagedCopies(const std::string& bytes, int count)
{
    std::mt19937 random(7);
    std::vector<std::string> copies;
    for (int i = 0; i < count; ++i) {
        std::string copy = bytes;
        int hits = 1 + int(random() % 24);
        for (int h = 0; h < hits; ++h)
            copy[random() % copy.size()] = char(random());
        copies.push_back(std::move(copy));
    }
    return copies;
}

class DamagedMediaTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
};

TEST_F(DamagedMediaTest, DamagedMoviesGiveAnErrorOrAPicture)
{
    MovieRecipe recipe;
    recipe.frames = 20;
    std::string movie = readBytes(writeMovie("good.mov", recipe));
    std::string path = documentsPath("damaged.mov");
    auto url = NS::URL::fileURLWithPath(path);
    for (auto& bytes : damagedCopies(movie, 40)) {
        writeBytes(path, bytes);
        auto generator = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(url));
        generator->setAppliesPreferredTrackTransform(true);
        auto copied = generator->copyCGImageAtTime(AV::TimeZero);
        EXPECT_TRUE(copied.image || copied.error);

        auto session = AV::AssetExportSession::create(AV::Asset::assetWithURL(url), AV::AssetExportPresetMediumQuality);
        if (session) {
            session->setOutputURL(NS::URL::fileURLWithPath(documentsPath("tempVideo.mov")));
            auto calls = std::make_shared<std::atomic<int>>(0);
            session->exportAsynchronouslyWithCompletionHandler([calls] { ++*calls; });
            ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return calls->load() > 0; }));
            EXPECT_EQ(calls->load(), 1);
            auto status = session->status();
            EXPECT_TRUE(
                status == AV::AssetExportSessionStatus::Completed || status == AV::AssetExportSessionStatus::Failed);
        }

        auto player = AV::Player::create(url);
        ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return player->status() != AV::PlayerStatus::Unknown; }));
        if (player->status() == AV::PlayerStatus::ReadyToPlay)
            player->currentItem()->copyCurrentImage(); // may be null; must not crash
    }
}

TEST_F(DamagedMediaTest, DamagedVoiceNotesGiveAnErrorOrASound)
{
    auto time = std::make_unique<ManualTime>();
    std::string path = documentsPath("sound.caf");
    auto recorder = AV::AudioRecorder::create(
        NS::URL::fileURLWithPath(path), { { AV::NumberOfChannelsKey, 2L }, { AV::SampleRateKey, 44100.0 } })
                        .value;
    ASSERT_TRUE(recorder->record());
    time->advance(200);
    recorder->stop();
    for (auto& bytes : damagedCopies(readBytes(path), 200)) {
        auto made = AV::AudioPlayer::create(NS::Data(bytes.data(), bytes.size()));
        ASSERT_TRUE(made.value || made.error);
        if (made.value) {
            EXPECT_LE(made.value->duration(), 60.0);
        }
    }
}

} // namespace

// A playlist in the data folder, even named like a movie, never gets the thumbnailer, the player, the export
// or the camera source to read the files it names elsewhere on the machine.
TEST_F(DamagedMediaTest, PlaylistNeverReachesOtherFiles)
{
    auto elsewhere = keepsake::testing::makeTempDir() + "/elsewhere.mov";
    writeBytes(elsewhere, readBytes(writeMovie("movie.mov", MovieRecipe {})));
    std::string path = documentsPath("playlist.mov");
    writeBytes(
        path, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + elsewhere + "\n#EXT-X-ENDLIST\n");
    auto url = NS::URL::fileURLWithPath(path);

    auto copied = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(url))->copyCGImageAtTime(AV::TimeZero);
    EXPECT_FALSE(copied.image);
    EXPECT_TRUE(copied.error);

    auto player = AV::Player::create(url);
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return player->status() != AV::PlayerStatus::Unknown; }));
    EXPECT_EQ(player->status(), AV::PlayerStatus::Failed);

    NS::OptionalError error;
    EXPECT_FALSE(AV::MovieReader::open(path, error));
    EXPECT_TRUE(error);
}
