#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/AssetExportSession.h>
#include <AV/AssetImageGenerator.h>
#include <AV/AudioInput.h>
#include <Camera/CaptureEngine.h>
#include <Camera/VideoSource.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace media_test;

namespace {

struct StopResult {
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMain { false };
    // Where the completion was let go of: 0 not yet, 1 on the main thread, 2 elsewhere.
    std::atomic<int> released { 0 };
    std::mutex mutex;
    std::optional<NS::URL> url;
    NS::OptionalError error;
};

struct CaptureResult {
    int calls { 0 };
    bool onMain { false };
    CG::ImagePtr image;
    NS::OptionalError error;
};

class CaptureEngineTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    ManualTime time;
    std::string path = documentsPath("recording.mov");
    NS::URL url = NS::URL::fileURLWithPath(path);

    void TearDown() override
    {
        Camera::CaptureEngine::Testing::setAccessGranted(true);
        AV::AudioInput::setMicrophoneDeniedForTesting(false);
        Camera::VideoSource::setCameraSource("");
    }
    // Lets `ms` of clock time pass in steps, as the running main loop would.
    void run(int ms)
    {
        for (int t = 0; t < ms; t += 100)
            time.advance(std::min(100, ms - t));
    }
    // The result lives as long as the completion that fills it, whichever thread runs that. The completion holds
    // the last reference to a token that notes the thread it is released on (as a screen's views would be).
    static std::shared_ptr<StopResult> stopRecording(Camera::CaptureEngine& camera)
    {
        auto result = std::make_shared<StopResult>();
        std::shared_ptr<void> token(nullptr, [result](void*) { result->released = NS::isMainThread() ? 1 : 2; });
        camera.stopRecording(
            [result, token = std::move(token)](const std::optional<NS::URL>& url, const NS::OptionalError& error) {
                {
                    std::lock_guard lock(result->mutex);
                    result->url = url;
                    result->error = error;
                    result->onMain = NS::isMainThread();
                }
                ++result->calls;
            });
        EXPECT_TRUE(NS::RunLoop::main().runUntil([&] { return result->calls.load() > 0 && result->released > 0; }));
        EXPECT_TRUE(result->onMain);
        EXPECT_EQ(result->released.load(), 1);
        NS::RunLoop::main().runUntilIdle();
        std::lock_guard lock(result->mutex);
        return result;
    }
    static CaptureResult capture(Camera::CaptureEngine& camera)
    {
        auto result = std::make_shared<CaptureResult>();
        camera.capture([result](CG::ImagePtr image, const NS::UserInfo&, const NS::OptionalError& error) {
            ++result->calls;
            result->onMain = NS::isMainThread();
            result->image = image;
            result->error = error;
        });
        EXPECT_EQ(result->calls, 0); // never before capture returns
        NS::RunLoop::main().runUntilIdle();
        return *result;
    }
};

TEST_F(CaptureEngineTest, TestSourceRecordingIsAMovieWithPictureAndSoundThatExportsAtMediumQuality)
{
    auto camera = Camera::CaptureEngine::create(Camera::Quality::High, Camera::Position::Rear, true);
    camera->start();
    camera->startRecording(url);
    EXPECT_TRUE(camera->isRecording());
    run(2000);
    camera->stop(); // the screen stops the preview first
    auto stopped = stopRecording(*camera);
    auto& result = *stopped;
    EXPECT_EQ(result.calls.load(), 1);
    EXPECT_TRUE(result.onMain);
    ASSERT_FALSE(result.error) << result.error->localizedDescription;
    ASSERT_TRUE(result.url);
    EXPECT_EQ(*result.url, url);

    auto recorded = probe(path);
    EXPECT_EQ(recorded.videoCodec, "h264");
    EXPECT_EQ(recorded.audioCodec, "aac");
    EXPECT_EQ(recorded.width, 1280);
    EXPECT_EQ(recorded.height, 720);
    EXPECT_NEAR(recorded.duration, 2.0, 0.1);

    auto session = AV::AssetExportSession::create(AV::Asset::assetWithURL(url), AV::AssetExportPresetMediumQuality);
    ASSERT_TRUE(session);
    std::string output = documentsPath("tempVideo.mov");
    session->setOutputURL(NS::URL::fileURLWithPath(output));
    std::atomic<bool> done { false };
    session->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return done.load(); }));
    ASSERT_EQ(session->status(), AV::AssetExportSessionStatus::Completed);
    auto exported = probe(output);
    EXPECT_NE(exported.container.find("mov"), std::string::npos);
    EXPECT_EQ(exported.videoCodec, "h264");
    EXPECT_EQ(exported.audioCodec, "aac");
    EXPECT_NEAR(exported.duration, 2.0, 0.1);

    auto generator = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(NS::URL::fileURLWithPath(output)));
    generator->setAppliesPreferredTrackTransform(true);
    auto thumbnail = generator->copyCGImageAtTime(AV::TimeMakeWithSeconds(0, 600)).image;
    ASSERT_TRUE(thumbnail);
    EXPECT_NEAR(double(thumbnail->pixelWidth()) / thumbnail->pixelHeight(), 1280.0 / 720.0, 0.01);
}

TEST_F(CaptureEngineTest, StoppedPreviewEndsTheRecordingsPicturesButNotTheFile)
{
    writeBytes(path, "an older recording");
    auto camera = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, true);
    camera->start();
    camera->start(); // again while running: harmless
    camera->startRecording(url);
    run(1000);
    camera->stop();
    run(1500); // nothing more is recorded
    auto stopped = stopRecording(*camera);
    auto& result = *stopped;
    ASSERT_FALSE(result.error);
    auto info = probe(path);
    EXPECT_EQ(info.width, 320);
    EXPECT_NEAR(info.duration, 1.0, 0.1);
    EXPECT_EQ(
        camera->callLog(), (std::vector<std::string> { "start", "start", "startRecording", "stop", "stopRecording" }));
    for (auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// A recording that cannot start says why at once, and again to the stop; one that fails while it runs says so to
// the stop. A refused start leaves nothing recording.
TEST_F(CaptureEngineTest, RecordingThatCannotRunFailsIntoTheStopCompletion)
{
    struct Case {
        const char* name;
        std::string source;
        bool denied;
        bool start;
        bool forced;
        std::string refusal; // what the start answers
    };
    for (auto& c : { Case { "no camera", "none", false, true, false, "There is no camera." },
             Case { "access denied", "", true, true, false, "Access to the camera was denied." },
             Case { "never started", "", false, false, false, "The camera is not running." },
             Case { "unreadable source", "/nonexistent/scene.png", false, true, false,
                 "The camera source cannot be read." },
             Case { "encoder fails", "", false, true, true, "" } }) {
        SCOPED_TRACE(c.name);
        Camera::VideoSource::setCameraSource(c.source);
        Camera::CaptureEngine::Testing::setAccessGranted(!c.denied);
        if (c.forced)
            Camera::CaptureEngine::Testing::failNextRecording(NS::Error::make("test", 3, "disk full"));
        auto camera = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, true);
        if (c.start)
            camera->start();
        auto refused = camera->startRecording(url);
        EXPECT_EQ(refused ? refused->localizedDescription : "", c.refusal);
        EXPECT_EQ(camera->isRecording(), c.refusal.empty());
        run(300);
        auto stopped = stopRecording(*camera);
        auto& result = *stopped;
        EXPECT_EQ(result.calls.load(), 1);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->localizedDescription, c.refusal.empty() ? "disk full" : c.refusal);
        EXPECT_FALSE(result.url);
        EXPECT_FALSE(std::filesystem::exists(path));
        Camera::CaptureEngine::Testing::setAccessGranted(true);
    }
}

TEST_F(CaptureEngineTest, StopRecordingWithNothingRunningReportsAnErrorOnce)
{
    auto camera = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, true);
    camera->start();
    auto stopped = stopRecording(*camera);
    auto& result = *stopped;
    EXPECT_EQ(result.calls.load(), 1);
    EXPECT_TRUE(result.error);
}

TEST_F(CaptureEngineTest, RecordingWithoutAMicrophoneHasPictureOnly)
{
    AV::AudioInput::setMicrophoneDeniedForTesting(true);
    auto camera = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, true);
    camera->start();
    camera->startRecording(url);
    run(500);
    auto stopped = stopRecording(*camera);
    auto& result = *stopped;
    ASSERT_FALSE(result.error);
    auto info = probe(path);
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_TRUE(info.audioCodec.empty());
}

TEST_F(CaptureEngineTest, CaptureTakesTheWholeStillAndHoldsThePreview)
{
    // The configured source: a 100 × 60 green movie, looped.
    MovieRecipe recipe;
    recipe.width = 100;
    recipe.height = 60;
    recipe.colors = { { 0, 200, 0 } };
    recipe.audio = false;
    Camera::VideoSource::setCameraSource(writeMovie("scene.mov", recipe));

    auto camera = Camera::CaptureEngine::create(Camera::Quality::High, Camera::Position::Rear, true);
    camera->start();
    run(200);
    auto taken = capture(*camera);
    EXPECT_EQ(taken.calls, 1);
    EXPECT_TRUE(taken.onMain);
    ASSERT_FALSE(taken.error);
    ASSERT_TRUE(taken.image);
    EXPECT_EQ(taken.image->pixelWidth(), 100);
    EXPECT_EQ(taken.image->pixelHeight(), 60);
    EXPECT_TRUE(near(colorAt(taken.image->pixels(), 100, 50, 30), { 0, 200, 0 }));
    auto held = camera->previewImage();
    run(1000);
    EXPECT_EQ(camera->previewImage(), held); // held still until the next start
    camera->start();
    run(100);
    EXPECT_NE(camera->previewImage(), held);
}

TEST_F(CaptureEngineTest, CaptureFailuresReachTheCompletionOnMain)
{
    auto camera = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, true);
    camera->start();
    Camera::CaptureEngine::Testing::failNextCapture(NS::Error::make("test", 4, "blurred"));
    auto failed = capture(*camera);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_TRUE(failed.onMain);
    EXPECT_FALSE(failed.image);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->localizedDescription, "blurred");

    Camera::CaptureEngine::Testing::nextCaptureHasNoImage();
    auto empty = capture(*camera);
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(empty.image);

    Camera::CaptureEngine::Testing::setAccessGranted(false);
    auto denied = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, true);
    denied->start();
    auto refused = capture(*denied);
    EXPECT_TRUE(refused.error);
    EXPECT_FALSE(refused.image);
    EXPECT_FALSE(denied->previewImage());
}

// A still source is decoded once, as the photo library decodes it: the preview shows one picture scaled to the
// camera's size for as long as it runs (never a new copy per frame), a recording is made at that size, a capture
// takes the whole picture, and another camera on the same unchanged file decodes nothing again.
TEST_F(CaptureEngineTest, AStillSourceIsDecodedOnceAndShownAtTheCamerasSize)
{
    const std::string still = home.path() + "/big.png";
    ASSERT_TRUE(CG::Image::imageWithColor(CG::Color::rgba(0, 0.8, 0, 1), { 4000, 3000 }, 1)
                    ->PNGRepresentation()
                    ->writeToFile(still));
    Camera::VideoSource::setCameraSource(still);
    auto decodesBefore = CG::testing::mainThreadDecodes();

    auto camera = Camera::CaptureEngine::create(Camera::Quality::High, Camera::Position::Rear, true);
    camera->start();
    auto shown = camera->previewImage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 1280);
    EXPECT_EQ(shown->pixelHeight(), 960);
    for (int frame = 0; frame < 30; ++frame) {
        time.advance(1000 / Camera::CaptureEngine::framesPerSecond);
        EXPECT_EQ(camera->previewImage(), shown) << "frame " << frame;
    }
    camera->startRecording(url);
    run(500);
    auto stopped = stopRecording(*camera);
    ASSERT_FALSE(stopped->error) << stopped->error->localizedDescription;
    auto recorded = probe(path);
    EXPECT_EQ(recorded.width, 1280);
    EXPECT_EQ(recorded.height, 960);

    auto taken = capture(*camera);
    ASSERT_FALSE(taken.error);
    ASSERT_TRUE(taken.image);
    EXPECT_EQ(taken.image->pixelWidth(), 4000);
    EXPECT_EQ(taken.image->pixelHeight(), 3000);

    auto another = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, false);
    another->start();
    ASSERT_TRUE(another->previewImage());
    EXPECT_EQ(another->previewImage()->pixelWidth(), 320);
    EXPECT_TRUE(Camera::VideoSource::isAvailable());
    EXPECT_EQ(CG::testing::mainThreadDecodes() - decodesBefore, 1u);

    // Another source lets go of the kept picture.
    Camera::VideoSource::setCameraSource("test");
    Camera::VideoSource::setCameraSource(still);
    EXPECT_TRUE(Camera::VideoSource::isAvailable());
    EXPECT_EQ(CG::testing::mainThreadDecodes() - decodesBefore, 2u);
}

// A still rewritten in place, or replaced, is another picture: it is decoded again when its file differs from the
// one decoded in inode, size or modification time (to the nanosecond), and shown as it is now.
TEST_F(CaptureEngineTest, AStillChangedSinceItWasDecodedIsReadAgain)
{
    const std::string still = home.path() + "/still.png";
    const timespec written { 1'700'000'000, 500'000'000 };
    auto pictureBytes = [](int width) {
        auto png
            = CG::Image::imageWithColor(CG::Color::rgba(0, 0.8, 0, 1), { double(width), 30 }, 1)->PNGRepresentation();
        return std::string(reinterpret_cast<const char*>(png->bytes()), png->length());
    };
    // Writes the file's bytes over its own (same inode) and gives it the modification time `modified`.
    auto rewrite = [&](const std::string& bytes, timespec modified) {
        int fd = ::open(still.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
        timespec times[2] = { modified, modified };
        ASSERT_EQ(::utimensat(AT_FDCWD, still.c_str(), times, 0), 0);
        struct stat info { };
        ASSERT_EQ(::stat(still.c_str(), &info), 0);
        ASSERT_EQ(info.st_mtim.tv_nsec, modified.tv_nsec) << "the file system keeps nanoseconds";
    };
    // The width of the picture the camera takes from the source now.
    auto shownWidth = [] {
        NS::OptionalError error;
        auto source = Camera::VideoSource::open(Camera::Quality::Low, Camera::Position::Rear, error);
        return source && source->stillPicture() ? source->stillPicture()->pixelWidth() : 0;
    };
    struct Case {
        const char* name;
        int width; // of the picture written
        std::function<void()> change;
    } cases[] = {
        { "the same bytes a second later", 40,
            [&] {
                rewrite(pictureBytes(40), { written.tv_sec + 1, written.tv_nsec });
            } },
        { "the same bytes a nanosecond later", 40,
            [&] {
                rewrite(pictureBytes(40), { written.tv_sec, written.tv_nsec + 1 });
            } },
        { "another picture at the same time", 400,
            [&] {
                ASSERT_NE(pictureBytes(400).size(), pictureBytes(40).size());
                rewrite(pictureBytes(400), written);
            } },
        { "another file of the same size and time", 40,
            [&] {
                auto bytes = pictureBytes(40);
                writeBytes(still + ".new", bytes);
                timespec times[2] = { written, written };
                ASSERT_EQ(::utimensat(AT_FDCWD, (still + ".new").c_str(), times, 0), 0);
                std::filesystem::rename(still + ".new", still);
            } },
    };
    Camera::VideoSource::setCameraSource(still);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        rewrite(pictureBytes(40), written);
        ASSERT_EQ(shownWidth(), 40);
        auto decodes = CG::testing::mainThreadDecodes();
        ASSERT_EQ(shownWidth(), 40);
        ASSERT_EQ(CG::testing::mainThreadDecodes(), decodes) << "an unchanged file is not decoded again";
        c.change();
        EXPECT_EQ(shownWidth(), c.width);
        EXPECT_EQ(CG::testing::mainThreadDecodes() - decodes, 1u);
    }
}

// A source the camera cannot show is refused at once with an error, and never blocks: a FIFO or a directory is not
// opened at all, and a picture beyond the photo library's limits is not decoded.
TEST_F(CaptureEngineTest, AHostileSourceIsRefusedWithoutWaiting)
{
    const std::string fifo = home.path() + "/camera.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A PNG whose header claims 20000 × 20000 pixels over a few bytes of data.
    std::string bomb("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0", 29);
    bomb += std::string(4, '\0') + std::string("\0\0\0\x10IDAT") + std::string(20, '\0');
    const std::string bombPath = home.path() + "/bomb.png";
    writeBytes(bombPath, bomb);
    for (auto& source : { fifo, home.path(), bombPath }) {
        SCOPED_TRACE(source);
        Camera::VideoSource::setCameraSource(source);
        // Opened on a thread of its own, so that a source that blocks fails the test instead of hanging it: a
        // writer opened and closed on the FIFO then lets each blocked open go on.
        auto opened = std::make_shared<std::promise<std::pair<bool, bool>>>();
        auto answer = opened->get_future();
        std::thread([opened] {
            NS::OptionalError error;
            bool camera = Camera::VideoSource::open(Camera::Quality::Low, Camera::Position::Rear, error) != nullptr;
            opened->set_value({ camera || !error, Camera::VideoSource::isAvailable() });
        }).detach();
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the camera waited on its source";
            do {
                int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            } while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
            continue;
        }
        auto [opens, available] = answer.get();
        EXPECT_FALSE(opens) << "refused, with an error";
        EXPECT_FALSE(available);
    }
    Camera::VideoSource::setCameraSource(home.path()); // a folder: never waits, whatever the camera does with it
    auto camera = Camera::CaptureEngine::create(Camera::Quality::Low, Camera::Position::Rear, true);
    camera->start();
    auto refused = capture(*camera);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->localizedDescription, "The camera source is not a regular file.");
}

} // namespace

// The camera source is the path of a file: an address, another protocol or a playlist naming other files is
// refused with an error.
TEST_F(CaptureEngineTest, CameraSourceIsAFileNeverAnAddressOrAPlaylist)
{
    auto movie = writeMovie("scene.mov", MovieRecipe {});
    auto playlist = documentsPath("list.mov");
    writeBytes(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + movie + "\n#EXT-X-ENDLIST\n");
    for (auto& source : { "file:" + movie, "concat:" + movie + "|" + movie, playlist }) {
        SCOPED_TRACE(source);
        Camera::VideoSource::setCameraSource(source);
        NS::OptionalError error;
        EXPECT_FALSE(Camera::VideoSource::open(Camera::Quality::Low, Camera::Position::Rear, error));
        EXPECT_TRUE(error);
    }
    // A colon after a '/' is part of a file's name, not a scheme.
    for (auto& source : { movie, writeMovie("at 10:30.mov", MovieRecipe {}) }) {
        SCOPED_TRACE(source);
        Camera::VideoSource::setCameraSource(source);
        NS::OptionalError error;
        EXPECT_TRUE(Camera::VideoSource::open(Camera::Quality::Low, Camera::Position::Rear, error));
        EXPECT_FALSE(error);
    }
}
