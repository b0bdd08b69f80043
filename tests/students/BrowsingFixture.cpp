/*
 * Sets up a signed-in teacher with a window and a test driver, and gives browsing tests helpers
 * that save students and moments through the model, read them back after a simulated relaunch,
 * build pictures and sound bytes, and compare the window with reference pictures. SetUp installs a
 * URL resolver, instant animations and a manual clock before signing up. TearDown releases any
 * held cloud completions, flushes the run loop and restores the system clock, roughly the reverse
 * order. The load helpers and relaunch block in waitUntil until an asynchronous answer or the
 * queued saves are in, so they need the main run loop to keep turning.
 */
#include "BrowsingFixture.h"

#include <AV/Asset.h>
#include <CA/Animation.h>
#include <Cloud/File.h>
#include <NS/Settings.h>
#include <Render/Renderer.h>
#include <UI/Screen.h>
#include <UI/Storyboard.h>

#include <cstdlib>
#include <cstring>

void BrowsingTest::SetUp()
{
    MomentMediaTest::SetUp();
    // Asset URLs are resolved through Cloud::File::pathForURL, so players read the files the cloud
    // layer stored for a moment.
    AV::Asset::setURLResolver([](const NS::URL& url) { return Cloud::File::pathForURL(url); });
    // Animations complete at once, so after a settle a test sees the final layout of any
    // transition.
    CA::AnimationSettings::setCompletesImmediately(true);
    // Movies and sounds play on a clock that moves only when a test moves it.
    NS::RunLoop::main().setClock(std::make_shared<NS::ManualClock>());
    // The signed-up user is the teacher every helper saves records for; the window and driver are
    // made after it, and TearDown drops them before handing back to the base fixture.
    user = signUp();
    window = UI::Window::create(UI::Screen::mainScreen().bounds());
    driver = std::make_unique<Testing::Driver>(window);
}

void BrowsingTest::TearDown()
{
    // Holding is turned off before the release, so completions a test left held are delivered and
    // none that follow are held again, while the driver and window still exist.
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    // Runs the released completions before the driver and window go; the second run after the
    // resets lets work queued by tearing down the views finish before the clock is swapped back.
    NS::RunLoop::main().runUntilIdle();
    driver.reset();
    window.reset();
    NS::RunLoop::main().runUntilIdle();
    // Later fixtures get the real clock again.
    NS::RunLoop::main().setClock(std::make_shared<NS::SystemClock>());
    MomentMediaTest::TearDown();
}

std::shared_ptr<Student> BrowsingTest::addStudent(
    const std::string& firstName, const std::string& lastName, const CG::ImagePtr& photo)
{
    auto student = Student::create();
    student->setObject(firstName, "firstName");
    student->setObject(lastName, "lastName");
    // The count field starts at zero, so the badge and the sort by count have a value to read on a
    // fresh student.
    student->setObject(0, "numberOfMoments");
    if (photo)
        student->setObject(Cloud::File::fileWithData(*photo->JPEGRepresentation(0.9)), "studentImage");
    // EXPECT rather than ASSERT: a failed save is reported, but the student is still linked to the
    // teacher and returned.
    EXPECT_TRUE(student->save());
    user->addStudent(student);
    return student;
}

std::shared_ptr<Moment> BrowsingTest::addMoment(const std::shared_ptr<Student>& student, const MomentSample& sample)
{
    std::shared_ptr<Moment> moment;
    if (sample.video) {
        // A video moment ignores shade and size; its stored movie comes from movieBytes with
        // default options.
        moment = storedMoment(1, movieBytes({}), "video.mov");
    } else {
        moment = Moment::create();
        moment->setObject(0, "mediaType");
        // The colour is derived from shade: the default 120 gives red 120, green 90 and blue 200 -
        // 120 = 80, on a 40 by 30 picture.
        moment->setObject(
            Cloud::File::fileWithData(
                *picture(sample.shade, 90, 200 - sample.shade, sample.width, sample.height)->JPEGRepresentation(0.9)),
            "momentData");
    }
    // Absent notes are stored as an empty string, so the field is always set.
    moment->setObject(sample.notes.value_or(""), "notes");
    moment->setObject(sample.categories, "categoriesTagged");
    if (sample.voice)
        moment->setObject(Cloud::File::fileWithName("voice.caf", voiceBytes()), "voiceData");
    moment->setObject(user, "teacher");
    EXPECT_TRUE(moment->save());
    // A null student files the moment as untagged under the teacher.
    if (student)
        student->addMoment(moment);
    else
        user->addUntaggedMoment(moment);
    return moment;
}

void BrowsingTest::relaunch()
{
    // Pending eventual saves are pushed out and waited for, so the reopened stores hold every
    // record made so far.
    Cloud::testing::drainEventualSaves();
    waitUntil([] { return Cloud::testing::queuedSaveCount() == 0; });
    // A drain started in the background by an earlier save may still be under way: it ends, and its completion
    // is delivered, before the stores close, so nothing of the previous run answers after the relaunch.
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    // Reopening the stores forgets what was in memory; the client is then configured again, with
    // the local datastore and the three subclasses registered before any record is read.
    Cloud::testing::reopenStores();
    Cloud::Client::enableLocalDatastore();
    Cloud::Client::registerSubclass<User>();
    Cloud::Client::registerSubclass<Student>();
    Cloud::Client::registerSubclass<Moment>();
    auto& settings = NS::Settings::shared();
    Cloud::Client::setApplicationId(settings.token40("app_id").value(), settings.token40("client_key").value());
    user = User::currentUser();
    // ASSERT in a void helper only returns from relaunch; the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_TRUE(user);
}

std::vector<std::shared_ptr<Student>> BrowsingTest::loadStudents()
{
    Answer<std::vector<std::shared_ptr<Student>>> answer;
    user->students(answer.callback());
    // Blocks until the callback has answered at least once; an answer without a value gives an
    // empty list.
    waitUntil([&] { return answer.calls > 0; });
    return answer.value.value_or(std::vector<std::shared_ptr<Student>> {});
}

std::vector<std::shared_ptr<Moment>> BrowsingTest::loadMoments(const std::shared_ptr<Student>& student)
{
    Answer<std::vector<std::shared_ptr<Moment>>> answer;
    student->moments(answer.callback());
    waitUntil([&] { return answer.calls > 0; });
    return answer.value.value_or(std::vector<std::shared_ptr<Moment>> {});
}

CG::ImagePtr BrowsingTest::picture(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int width, int height)
{
    std::vector<std::uint8_t> pixels;
    // Reserves four bytes per pixel for opaque RGBA: 40 by 30 gives 4800.
    pixels.reserve(std::size_t(width * height * 4));
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), { red, green, blue, 255 });
    return CG::Image::createWithPixels(width, height, std::move(pixels));
}

CG::ImagePtr BrowsingTest::keptPicture(Moment& moment, CG::Size pixelSize)
{
    CG::ImagePtr picture;
    bool answered = false;
    // The callback has to run before image returns; that is how a picture already kept is told
    // apart from one that would have to be fetched.
    moment.image(pixelSize, [&](CG::ImagePtr given) {
        picture = std::move(given);
        answered = true;
    });
    EXPECT_TRUE(answered) << "no picture kept for " << pixelSize.width << " x " << pixelSize.height;
    return picture;
}

NS::Data BrowsingTest::voiceBytes()
{
    // A quarter second of a quiet square wave: 16-bit mono PCM at 8 kHz in a WAV container.
    const std::uint32_t rate = 8000, samples = 2000, dataSize = samples * 2;
    std::vector<std::uint8_t> bytes;
    auto text = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    // WAV fields are little-endian, so the lowest byte goes first.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    };
    text("RIFF");
    u32(36 + dataSize);
    text("WAVE");
    text("fmt ");
    // A 16-byte PCM fmt chunk: format 1, one channel, the sample rate, the byte rate, a block of 2
    // bytes and 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    text("data");
    u32(dataSize);
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(std::uint16_t((i / 20) % 2 ? 2000 : -2000));
    return NS::Data(std::move(bytes));
}

std::shared_ptr<UI::NavigationController> BrowsingTest::show(const std::shared_ptr<UI::ViewController>& root)
{
    auto navigation = UI::NavigationController::create(root);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // Settling before returning lets the root's view load and lay out, so the caller sees it on
    // screen.
    settle();
    return navigation;
}

std::shared_ptr<UI::ViewController> BrowsingTest::scene(const std::string& identifier)
{
    // Each call instantiates a fresh controller from the storyboard.
    return UI::Storyboard::instantiateViewController("Main", identifier).value();
}

void BrowsingTest::settle()
{
    NS::RunLoop::main().runUntilIdle();
    // The run loop goes first so queued callbacks land; then the driver settles whatever they
    // changed.
    driver->settle();
}

void BrowsingTest::expectSnapshot(const std::string& name)
{
    const std::string reference = std::string(KEEPSAKE_STUDENTS_REFERENCES) + "/" + name;
    // Rendered at scale 2, the same scale the reference PNGs are written at.
    auto image = Render::Renderer::snapshot(*window, 2);
    ASSERT_TRUE(image);
    const char* update = std::getenv("KEEPSAKE_UPDATE_REFERENCES");
    // With KEEPSAKE_UPDATE_REFERENCES set to 1, the reference is rewritten from the window and
    // nothing is compared.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(Render::Renderer::writePNG(*window, reference, 2));
        return;
    }
    auto expected = CG::Image::imageWithContentsOfFile(reference);
    ASSERT_TRUE(expected) << "missing reference " << reference;
    ASSERT_EQ(expected->pixelWidth(), image->pixelWidth());
    ASSERT_EQ(expected->pixelHeight(), image->pixelHeight());
    const auto& a = image->pixels();
    const auto& b = expected->pixels();
    std::size_t differing = 0;
    // A pixel counts once as soon as any of its four channels is more than 16 away; the break
    // keeps it from being counted twice.
    for (std::size_t i = 0; i < a.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 16) {
                ++differing;
                break;
            }
        }
    }
    // Share of pixels that differ: for example, 50 differing out of 10000 gives 0.005, which still
    // passes, and 51 fails.
    const double share = double(differing) / double(a.size() / 4);
    if (share > 0.005) {
        // On failure, this run's picture is written to a temporary directory and its path is put
        // in the message.
        auto actual = keepsake::testing::makeTempDir("snapshot") + "/" + name;
        Render::Renderer::writePNG(*window, actual, 2);
        FAIL() << share * 100 << "% of the pixels differ; this run drew " << actual;
    }
}
