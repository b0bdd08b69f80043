/*
 * Drives AV::AssetExportSession as a video export would, and checks what the completion handler
 * observed and the file it wrote. Each test calls start. It builds a session for an input and
 * points it at the fixture's output path. It then begins an export whose handler records its
 * thread, the output bytes and a call count into an ExportRun. finished then pumps the main run
 * loop until that handler has both run and been released. TearDown lets held completions through
 * and waits for pending exports, because handlers still under way write into runs kept in started.
 */
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/AssetExportSession.h>
#include <AV/AssetImageGenerator.h>
#include <NS/RunLoop.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

using namespace media_test;

namespace {

// One export as the moment's video export drives it: what its handler saw.
struct ExportRun {
    // Null when create refused the input or preset; the handler reads status() through it once the
    // export ends.
    std::shared_ptr<AV::AssetExportSession> session;
    // Incremented last in the handler, so a non-zero value seen on the main thread also means
    // bytesRead is already written.
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMain { false };
    // Where the handler was let go of: 0 not yet, 1 on the main thread, 2 elsewhere.
    std::shared_ptr<std::atomic<int>> released = std::make_shared<std::atomic<int>>(0);
    // Guards bytesRead while the handler writes it off the main thread.
    std::mutex mutex;
    std::string bytesRead;
};

class AssetExportSessionTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    std::string output = documentsPath("tempVideo.mov");

    // Every run started, kept until its export has ended: a test that gave up on one leaves its handler nothing
    // freed to write to.
    std::vector<std::shared_ptr<ExportRun>> started;

    // Completions are let through first; otherwise a test that stopped while holdCompletions(true)
    // was on would keep pendingExportCount above zero until runUntil gives up.
    void TearDown() override
    {
        AV::AssetExportSession::Testing::holdCompletions(false);
        if (!NS::RunLoop::main().runUntil([] { return AV::AssetExportSession::Testing::pendingExportCount() == 0; }))
            for (auto& run : started)
                new std::shared_ptr<ExportRun>(run); // an export still under way: its run is never freed
    }

    std::shared_ptr<ExportRun> start(const std::string& input, bool copiesInput = true)
    {
        // emplace_back returns a reference to the stored pointer, and copying it gives the caller
        // a second owner while started keeps the run for TearDown.
        auto run = started.emplace_back(std::make_shared<ExportRun>());
        run->session = AV::AssetExportSession::create(
            AV::Asset::assetWithURL(NS::URL::fileURLWithPath(input)), AV::AssetExportPresetMediumQuality);
        // create yields null for inputs or presets it cannot export; the run is still returned so
        // the test can assert on run->session.
        if (!run->session)
            return run;
        run->session->setOutputURL(NS::URL::fileURLWithPath(output));
        run->session->setOutputFileType(AV::FileType::QuickTimeMovie);
        run->session->setCopiesInput(copiesInput);
        // The handler gets a raw pointer, so the run's life rests on started rather than on the
        // handler.
        auto* r = run.get();
        // Copied so the handler reads the path without touching the fixture.
        std::string out = output;
        // The handler holds the last reference to a token that notes the thread it is released on.
        std::shared_ptr<void> token(
            nullptr, [released = run->released](void*) { *released = NS::isMainThread() ? 1 : 2; });
        // The token is moved into the handler, so the deleter fires only once every copy of the
        // handler has been let go.
        run->session->exportAsynchronouslyWithCompletionHandler([r, out, token = std::move(token)] {
            // Recorded for the first test, which expects the handler to run off the main thread.
            r->onMain = NS::isMainThread();
            // Output is read only on success, so failed and cancelled exports leave bytesRead
            // empty.
            if (r->session->status() == AV::AssetExportSessionStatus::Completed) {
                std::lock_guard lock(r->mutex);
                r->bytesRead = readBytes(out);
            }
            ++r->calls;
        });
        return run;
    }
    // Returns false if runUntil stopped before the handler was both called and released; a release
    // on any other thread is reported as a failure even when the run ended.
    static bool finished(const ExportRun& run)
    {
        bool ended = NS::RunLoop::main().runUntil([&] { return run.calls.load() > 0 && *run.released > 0; });
        EXPECT_EQ(run.released->load(), 1) << "the handler was released off the main thread";
        return ended;
    }
};

// 45 frames give 1.5 s. The medium preset is expected to halve 1280x720 to 640x360, and the 90
// degree rotation stays a track transform, so the upright thumbnail is 360 wide and 640 high.
TEST_F(AssetExportSessionTest, RecordingBecomesAMediumQualityQuickTimeMovie)
{
    MovieRecipe recipe;
    recipe.width = 1280;
    recipe.height = 720;
    recipe.frames = 45; // 1.5 s
    recipe.rotation = 90;
    auto run = start(writeMovie("recording.mov", recipe));
    ASSERT_TRUE(run->session);
    ASSERT_TRUE(finished(*run));
    EXPECT_EQ(run->session->status(), AV::AssetExportSessionStatus::Completed);
    EXPECT_FALSE(run->session->error());
    // The handler runs off the main thread, although finished requires it to be released on the
    // main thread.
    EXPECT_FALSE(run->onMain);
    EXPECT_FALSE(run->bytesRead.empty());

    auto info = probe(output);
    ASSERT_TRUE(info.ok);
    EXPECT_NE(info.container.find("mov"), std::string::npos);
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 360);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_NEAR(info.duration, 1.5, 0.1);
    // Only the owner's read and write bits may be set, and every other permission bit must be
    // clear.
    EXPECT_EQ(std::filesystem::status(output).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The thumbnail of the export keeps the movie's shape, turned upright.
    auto thumb = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(NS::URL::fileURLWithPath(output)));
    thumb->setAppliesPreferredTrackTransform(true);
    auto image = thumb->copyCGImageAtTime(AV::TimeZero).image;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 360);
    EXPECT_EQ(image->pixelHeight(), 640);
    EXPECT_EQ(run->calls.load(), 1);
}

// A caller that hands over its own private copy has it read where it is (the movie is copied once, by the
// caller) and finds it there afterwards, as a copied input is too.
TEST_F(AssetExportSessionTest, AHandedOverCopyIsReadInPlaceAndLeftToItsOwner)
{
    MovieRecipe recipe;
    recipe.frames = 10;
    auto input = writeMovie("recording-copy.mov", recipe);
    auto before = readBytes(input);
    // Both values of copiesInput run on the same input, whose bytes must match the snapshot after
    // each round.
    for (bool copiesInput : { false, true }) {
        auto run = start(input, copiesInput);
        ASSERT_TRUE(run->session);
        ASSERT_TRUE(finished(*run));
        EXPECT_EQ(run->session->status(), AV::AssetExportSessionStatus::Completed) << copiesInput;
        EXPECT_FALSE(run->bytesRead.empty()) << copiesInput;
        EXPECT_EQ(readBytes(input), before) << copiesInput;
        std::error_code error;
        // The error_code overload does not throw when the file is already gone; it clears output
        // for the next round.
        std::filesystem::remove(output, error);
    }
}

TEST_F(AssetExportSessionTest, InputsThatAreNotMoviesFindNoExporter)
{
    MovieRecipe recipe;
    std::string movie = readBytes(writeMovie("good.mov", recipe));
    writeBytes(documentsPath("text.mov"), "hello");
    writeBytes(documentsPath("empty.mov"), "");
    // Text, an empty file and a path with no file each make create return null.
    for (std::string name : { "text.mov", "empty.mov", "missing.mov" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(
            AV::AssetExportSession::create(AV::Asset::assetWithURL(NS::URL::fileURLWithPath(documentsPath(name))),
                AV::AssetExportPresetMediumQuality));
    }
    // A readable movie with an unknown preset name is refused too.
    EXPECT_FALSE(AV::AssetExportSession::create(
        AV::Asset::assetWithURL(NS::URL::fileURLWithPath(documentsPath("good.mov"))), "NoSuchPreset"));
}

TEST_F(AssetExportSessionTest, FailedOrCancelledExportsWriteNothing)
{
    MovieRecipe recipe;
    std::string input = writeMovie("recording.mov", recipe);
    std::string damaged = readBytes(input);
    // A quarter of the file is overwritten from its middle; for a 1000-byte file that is bytes 500
    // to 749.
    damaged.replace(damaged.size() / 2, damaged.size() / 4, std::string(damaged.size() / 4, '\x55'));
    writeBytes(documentsPath("damaged.mov"), damaged);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string input;
        AV::AssetExportSessionStatus expected;
    };
    // Each arrange hook arms only the next export, so it runs just before start.
    for (auto& c : std::vector<Case> {
             { "made to fail", AV::AssetExportSession::Testing::failNextExport, input,
                 AV::AssetExportSessionStatus::Failed },
             { "cancelled", AV::AssetExportSession::Testing::cancelNextExport, input,
                 AV::AssetExportSessionStatus::Cancelled },
         }) {
        SCOPED_TRACE(c.name);
        // Returns false rather than throwing when output does not exist yet.
        std::filesystem::remove(output);
        c.arrange();
        auto run = start(c.input);
        ASSERT_TRUE(run->session);
        ASSERT_TRUE(finished(*run));
        EXPECT_EQ(run->session->status(), c.expected);
        EXPECT_TRUE(run->session->error());
        // Neither outcome may leave a partial file at output.
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(run->calls.load(), 1);
    }
    // A damaged movie either exports what can be read or fails; it never crashes or reports twice.
    auto run = start(documentsPath("damaged.mov"));
    // create may already refuse the damaged file, so only a started export is checked.
    if (run->session) {
        ASSERT_TRUE(finished(*run));
        EXPECT_EQ(run->calls.load(), 1);
    }
}

TEST_F(AssetExportSessionTest, SecondExportDuringTheFirstDoesNotDisturbIt)
{
    MovieRecipe first;
    first.frames = 30;
    MovieRecipe second;
    second.frames = 60;
    std::string recording = writeMovie("recording.mov", first);

    // With completions held, a cannot report before b has been started on the replaced file.
    AV::AssetExportSession::Testing::holdCompletions(true);
    auto a = start(recording);
    ASSERT_TRUE(a->session);
    // A new recording replaces the file the first export was started on.
    std::filesystem::remove(recording);
    writeMovie("recording.mov", second);
    auto b = start(recording);
    ASSERT_TRUE(b->session);
    // Waits until a completion is actually being held before letting them through.
    ASSERT_TRUE(
        NS::RunLoop::main().runUntil([] { return AV::AssetExportSession::Testing::heldCompletionCount() == 1; }));
    AV::AssetExportSession::Testing::holdCompletions(false);
    ASSERT_TRUE(finished(*a));
    ASSERT_TRUE(finished(*b));

    // The handlers' byte snapshots are written out so they can be probed. 30 frames give about 1 s
    // and 60 frames about 2 s, so a's output came from the movie it was started on, not from its
    // replacement.
    std::string aPath = documentsPath("a.mov"), bPath = documentsPath("b.mov");
    writeBytes(aPath, a->bytesRead);
    writeBytes(bPath, b->bytesRead);
    EXPECT_NEAR(probe(aPath).duration, 1.0, 0.1);
    EXPECT_NEAR(probe(bPath).duration, 2.0, 0.1);
    EXPECT_EQ(a->calls.load(), 1);
    EXPECT_EQ(b->calls.load(), 1);
}

} // namespace
