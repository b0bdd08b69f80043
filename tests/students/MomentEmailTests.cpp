// E-mailing a moment to a child's parents from the moment screen, through the real composer, to a local SMTP
// server or the outbox.
#include "../model/MomentMediaFixture.h"
#include "../platform/mail/MailTestSupport.h"

#include "app/CloseControls.h"
#include "model/Student.h"
#include "students/TKMomentViewController.h"

#include <AV/Asset.h>
#include <AV/AssetImageGenerator.h>
#include <AV/AudioTranscode.h>
#include <Cloud/File.h>
#include <Cloud/Testing.h>
#include <Host/KeyCommands.h>
#include <MF/Delivery.h>
#include <MF/MailComposeViewController.h>
#include <NS/NotificationCenter.h>
#include <Testing/Driver.h>
#include <UI/Keyboard.h>
#include <UI/UIKit.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace mail_testing;

namespace {

// The alert text for a missing or unusable parent address, also shown when the screen has no
// student.
const char* const kNoAddress = "No email assigned to current student's parents.";

// Shows one moment screen in its own window with the real mail composer, and drives it through the
// test driver's taps on named controls.
class MomentEmailTest : public MomentMediaTest {
protected:
    void SetUp() override
    {
        MomentMediaTest::SetUp();
        // Keyboard state is reset on both sides of each test, so one test's focus does not carry
        // into the next.
        UI::Keyboard::reset();
        user = signUp();
        window = UI::Window::create(UI::Screen::mainScreen().bounds());
        // A plain root makes the window visible before a test opens the moment screen.
        window->setRootViewController(UI::ViewController::create());
        window->makeKeyAndVisible();
        driver = std::make_unique<Testing::Driver>(window);
    }
    void TearDown() override
    {
        // Settles first so pending presentations finish; the run loop and notification observers
        // are cleared after the base teardown, so nothing queued by this test runs in the next.
        driver->settle();
        driver.reset();
        screen.reset();
        window.reset();
        UI::Keyboard::reset();
        MomentMediaTest::TearDown();
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }

    // Adds the child through the model's own addStudent with a placeholder address, then
    // overwrites parentEmail with the given value, which may be any cloud value, not only a
    // string.
    std::shared_ptr<Student> child(const Cloud::Value& parentEmail)
    {
        EXPECT_TRUE(Student::addStudent("Sam", "Lee", "555 0100", "placeholder@example.com", nullptr));
        std::vector<std::shared_ptr<Student>> students;
        bool loaded = false;
        user->students([&](std::vector<std::shared_ptr<Student>> list) {
            students = std::move(list);
            loaded = true;
        });
        waitUntil([&] { return loaded; });
        // Takes the last student loaded, relying on the one just added coming last.
        auto student = students.back();
        student->setObject(parentEmail, "parentEmail");
        EXPECT_TRUE(student->save());
        return student;
    }

    // A voice note as the recorder stores it: CAF, two channels, 44.1 kHz, 16-bit.
    static NS::Data voiceNote()
    {
        // Writes one second of a 330 Hz sine at amplitude 6000, the same sample in both channels,
        // to a file in documents, then reads its bytes back.
        auto path = documentsPath("voice-fixture.caf");
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        std::vector<short> samples;
        for (int i = 0; i < 44100; ++i) {
            short s = static_cast<short>(6000 * std::sin(i * 2 * M_PI * 330 / 44100));
            samples.insert(samples.end(), { s, s });
        }
        // libsndfile counts frames: 44100 frames of two shorts each use all 88200 samples.
        sf_writef_short(file, samples.data(), 44100);
        sf_close(file);
        return *NS::Data::dataWithContentsOfFile(path);
    }

    // A 40 by 30 gradient: red rises with x from 0 to 234 and green with y from 0 to 232.
    static CG::ImagePtr picture()
    {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                pixels.insert(pixels.end(), { std::uint8_t(x * 6), std::uint8_t(y * 8), 120, 255 });
        return CG::Image::createWithPixels(40, 30, pixels);
    }

    static std::shared_ptr<Moment> moment(bool video, std::optional<NS::Data> voice, const std::string& notes)
    {
        // Video moments store the default movie bytes as video.mov; photo moments store the
        // gradient as JPEG at quality 0.9.
        auto result = video ? storedMoment(1, movieBytes({}), "video.mov")
                            : storedMoment(0, *picture()->JPEGRepresentation(0.9));
        if (voice)
            result->setObject(Cloud::File::fileWithName("voice.caf", *voice), "voiceData");
        result->setObject(notes, "notes");
        EXPECT_TRUE(result->save());
        return result;
    }

    void open(const std::shared_ptr<Moment>& shown, const std::shared_ptr<Student>& student)
    {
        screen = std::dynamic_pointer_cast<TKMomentViewController>(
            UI::Storyboard::instantiateViewController("Main", "TKMomentViewController").value());
        ASSERT_TRUE(screen);
        // The moment and student are set before the controller is shown, since its view loads once
        // the navigation controller is in the window.
        screen->moment = shown;
        screen->student = student;
        window->setRootViewController(UI::NavigationController::create(screen));
        driver->settle();
    }

    std::shared_ptr<MF::MailComposeViewController> composerOnScreen()
    {
        // Null while nothing, or something other than the composer, is presented.
        return std::dynamic_pointer_cast<MF::MailComposeViewController>(screen->presentedViewController());
    }

    // Taps the send button and waits until the composer shows.
    std::shared_ptr<MF::MailComposeViewController> pressSend()
    {
        EXPECT_TRUE(driver->tap("sendMoment"));
        // The composer appears only after the moment's files are ready, so this waits instead of
        // checking at once.
        waitUntil([&] { return composerOnScreen() != nullptr; });
        driver->settle();
        return composerOnScreen();
    }

    static std::vector<std::string> names(const MF::MailComposeViewController& composer)
    {
        std::vector<std::string> out;
        for (const auto& attachment : composer.attachments())
            out.push_back(attachment.fileName);
        return out;
    }

    std::shared_ptr<User> user;
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<TKMomentViewController> screen;
    std::unique_ptr<Testing::Driver> driver;
};

// Bytes as a string, for comparing text bodies and file signatures.
std::string text(const std::vector<std::uint8_t>& bytes) { return { bytes.begin(), bytes.end() }; }

TEST_F(MomentEmailTest, PhotoAndMovieMomentsReachTheParentsWithRealAttachments)
{
    auto voice = voiceNote();
    auto student = child(Cloud::Value("sam.parent@example.com"));
    struct Case {
        bool video;
        const char* media;
        const char* type;
    };
    // Each case gets its own local SMTP server and config; the photo is expected to arrive as a
    // PNG and the CAF voice note as an MP3.
    for (const Case& c :
        { Case { false, "moment.png", "image/png" }, Case { true, "moment.mov", "video/quicktime" } }) {
        SCOPED_TRACE(c.media);
        LocalSMTPServer server;
        m_home.writeConfig("smtp_url = " + server.url() + "\nmail_from = teacher@school.example\n");
        auto shown = moment(c.video, voice, "Sam counted to ten.");
        open(shown, student);
        // The capture starts before the press, so the line "bye" must turn up in what the press
        // and the composer's setup logged.
        NS::LogCapture log;
        auto composer = pressSend();
        ASSERT_TRUE(composer);
        EXPECT_TRUE(log.contains("bye"));
        EXPECT_EQ(composer->toText(), "sam.parent@example.com");
        EXPECT_EQ(composer->subject(), "Keepsake Moment For Your Child");
        EXPECT_EQ(composer->messageBody(), "Sam counted to ten.");
        EXPECT_EQ(names(*composer), (std::vector<std::string> { c.media, "momentRecording.mp3" }));

        // Sending dismisses the composer; the recipients and message are read from the server once
        // finish has returned.
        ASSERT_TRUE(driver->tap("send"));
        waitUntil([&] { return screen->presentedViewController() == nullptr; });
        server.finish();
        EXPECT_EQ(server.recipients, std::vector<std::string> { "sam.parent@example.com" });
        auto mail = parseMail(server.message);
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->top.header("subject"), "Keepsake Moment For Your Child");
        // Three parts in order: the body text, the media file, then the MP3.
        ASSERT_EQ(mail->parts.size(), 3u);
        EXPECT_EQ(text(mail->parts[0].body), "Sam counted to ten.");
        EXPECT_EQ(mail->parts[1].header("content-type"), std::string(c.type) + "; name=\"" + c.media + "\"");
        EXPECT_EQ(mail->parts[2].header("content-type"), "audio/mp3; name=\"momentRecording.mp3\"");
        if (c.video) {
            // The movie goes out byte for byte as stored; reading a frame at time zero shows that
            // it still opens as a movie.
            EXPECT_EQ(NS::Data(mail->parts[1].body), movieBytes({}));
            auto path = documentsPath("received.mov");
            ASSERT_TRUE(NS::Data(mail->parts[1].body).writeToFile(path));
            auto frames = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(NS::URL::fileURLWithPath(path)));
            EXPECT_TRUE(frames->copyCGImageAtTime(AV::Time { 0, 600 }).image);
        } else {
            auto png = CG::Image::imageWithData(NS::Data(mail->parts[1].body));
            ASSERT_TRUE(png);
            EXPECT_EQ(png->pixelWidth(), 40);
            // A PNG file's bytes 1 to 3 spell "PNG".
            EXPECT_EQ(text(mail->parts[1].body).substr(1, 3), "PNG");
        }
        // The MP3 is a real one: FFmpeg reads its sound back.
        auto mp3 = AV::transcodeToMP3(NS::Data(mail->parts[2].body));
        EXPECT_TRUE(mp3) << mp3.error()->description();
        // An MP3 with an ID3v2 tag starts with "ID3".
        EXPECT_EQ(text(mail->parts[2].body).substr(0, 3), "ID3");
    }
}

// Nothing from the record reaches a header unchecked: only one plain address, or "" for the teacher to fill
// in, opens the composer.
TEST_F(MomentEmailTest, OnlyAPlainParentAddressOpensTheComposer)
{
    auto student = child(Cloud::Value("x@example.com"));
    open(moment(false, std::nullopt, ""), student);
    struct Case {
        Cloud::Value value;
        std::optional<std::string> recipient; // nothing: the "no e-mail" alert
    };
    // Only a single bare address, or the empty string, gives a composer; line breaks, lists,
    // display names, non-addresses and non-string values all give the alert.
    const Case cases[] = {
        { Cloud::Value("parent@example.com"), std::string("parent@example.com") },
        { Cloud::Value(""), std::string("") },
        { Cloud::Value("parent@example.com\r\nBcc: spy@example.net"), std::nullopt },
        { Cloud::Value("parent@example.com\nSubject: hi"), std::nullopt },
        { Cloud::Value("parent@example.com, spy@example.net"), std::nullopt },
        { Cloud::Value("parent@example.com;spy@example.net"), std::nullopt },
        { Cloud::Value("Parent <parent@example.com>"), std::nullopt },
        { Cloud::Value("not an address"), std::nullopt },
        { Cloud::Value(42), std::nullopt },
        { Cloud::Value(std::vector<std::string> { "parent@example.com" }), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recipient.value_or("(alert)"));
        // The value is set on the object the screen holds and is not saved; the test relies on
        // each press reading the current value.
        student->setObject(c.value, "parentEmail");
        if (!c.recipient) {
            ASSERT_TRUE(driver->tap("sendMoment"));
            EXPECT_TRUE(driver->alertShowsText(kNoAddress));
            EXPECT_TRUE(driver->alertShowsText("Could Not Send Email"));
            ASSERT_TRUE(driver->answerAlert("OK"));
            EXPECT_FALSE(composerOnScreen());
            continue;
        }
        auto composer = pressSend();
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->toText(), *c.recipient);
        // With empty notes the body falls back to a stock sentence, and with no voice note only
        // the picture is attached.
        EXPECT_EQ(composer->messageBody(), "Check out what your child did in class!");
        EXPECT_EQ(names(*composer), std::vector<std::string> { "moment.png" });
        ASSERT_TRUE(driver->tap("cancel"));
        waitUntil([&] { return screen->presentedViewController() == nullptr; });
    }
    // With no student at all, the same alert appears.
    screen->student = nullptr;
    ASSERT_TRUE(driver->tap("sendMoment"));
    EXPECT_TRUE(driver->alertShowsText(kNoAddress));
}

TEST_F(MomentEmailTest, WithoutAWayToSendNothingIsDownloaded)
{
    // A plain file in place of the outbox folder, with no SMTP settings written in this test,
    // leaves no way to send, as canSendMail confirms.
    std::filesystem::remove_all(m_home.path() + "/outbox");
    std::ofstream(m_home.path() + "/outbox") << "not a folder";
    ASSERT_FALSE(MF::MailComposeViewController::canSendMail());
    open(moment(false, voiceNote(), ""), child(Cloud::Value("parent@example.com")));
    NS::LogCapture log;
    ASSERT_TRUE(driver->tap("sendMoment"));
    EXPECT_TRUE(
        driver->alertShowsText("Your device could not send e-mail.  Please check e-mail configuration and try again."));
    // The check comes before any download: nothing is logged and no busy state starts.
    EXPECT_FALSE(log.contains("bye"));
    EXPECT_FALSE(screen->isPreparingMail());
    EXPECT_FALSE(composerOnScreen());
}

// The composer waits for both downloads however slow, with a busy state meanwhile; further presses wait too.
TEST_F(MomentEmailTest, ASlowDownloadStillEndsWithEveryAttachment)
{
    open(moment(false, voiceNote(), "Blocks"), child(Cloud::Value("parent@example.com")));
    // Waits for the screen's own photo and voice downloads, so only the mail's two downloads are
    // held.
    waitUntil([&] { return screen->imageView->image() && screen->player; });
    // Held downloads are as slow as a test needs, whatever the machine's load.
    Cloud::testing::holdCompletions(true);
    ASSERT_TRUE(driver->tap("sendMoment"));
    EXPECT_TRUE(screen->isPreparingMail());
    EXPECT_TRUE(driver->find("preparingMail"));
    EXPECT_FALSE(composerOnScreen());
    // A second press while preparing adds no download; the held count stays at two.
    driver->tap("sendMoment");
    waitUntil([&] { return Cloud::testing::heldCompletionCount() >= 2; });
    EXPECT_EQ(Cloud::testing::heldCompletionCount(), 2u) << "a further press downloads nothing more";
    EXPECT_FALSE(composerOnScreen());
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    waitUntil([&] { return composerOnScreen() != nullptr; });
    driver->settle();
    auto composer = composerOnScreen();
    EXPECT_EQ(names(*composer), (std::vector<std::string> { "moment.png", "momentRecording.mp3" }));
    EXPECT_FALSE(screen->isPreparingMail());
    EXPECT_FALSE(driver->find("preparingMail"));
    ASSERT_TRUE(driver->tap("send"));
    waitUntil([&] { return screen->presentedViewController() == nullptr; });
    // With no SMTP settings, the sent mail lands as one file in the outbox folder; a missing
    // folder counts as zero.
    EXPECT_EQ(std::filesystem::exists(MF::outboxFolder())
            ? std::distance(std::filesystem::directory_iterator(MF::outboxFolder()), {})
            : 0,
        1);
}

// The teacher goes back before the files have arrived: the mail is dropped, neither shown over the screen the
// teacher went back to nor tried from the moment screen that has gone.
TEST_F(MomentEmailTest, NoComposerOnceTheTeacherHasLeftTheMoment)
{
    auto shown = moment(false, voiceNote(), "Blocks");
    auto student = child(Cloud::Value("parent@example.com"));
    screen = std::dynamic_pointer_cast<TKMomentViewController>(
        UI::Storyboard::instantiateViewController("Main", "TKMomentViewController").value());
    ASSERT_TRUE(screen);
    screen->moment = shown;
    screen->student = student;
    // A plain root under the moment screen gives the teacher somewhere to go back to.
    auto navigation = UI::NavigationController::create(UI::ViewController::create());
    window->setRootViewController(navigation);
    navigation->pushViewController(screen, false);
    driver->settle();
    // The screen's own downloads (its photo and voice note) end first: held with the mail's two, they would
    // be released before the teacher leaves.
    waitUntil([&] { return screen->imageView->image() && screen->player; });

    Cloud::testing::holdCompletions(true);
    NS::LogCapture log;
    ASSERT_TRUE(driver->tap("sendMoment"));
    waitUntil([&] { return Cloud::testing::heldCompletionCount() >= 2; });
    ASSERT_EQ(Cloud::testing::heldCompletionCount(), 2u);
    // The teacher leaves while both mail downloads are still held.
    navigation->popViewControllerAnimated(false);
    driver->settle();
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    // Releasing them lets preparation end; no composer may appear on either controller, and
    // nothing may log a failed presentation.
    waitUntil([&] { return !screen->isPreparingMail(); });
    driver->settle();
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(log.contains("Attempt to present")) << log.all();
}

// A voice note that cannot become an MP3 is left out, and the body says so; a moment without one has only its
// picture.
TEST_F(MomentEmailTest, WhatCannotBeConvertedIsLeftOutAndNamed)
{
    auto student = child(Cloud::Value("parent@example.com"));
    // Bytes that are not a sound make the MP3 conversion fail.
    open(moment(false, NS::Data::fromString("this is not a sound"), "Painting"), student);
    auto composer = pressSend();
    ASSERT_TRUE(composer);
    EXPECT_EQ(names(*composer), std::vector<std::string> { "moment.png" });
    EXPECT_EQ(composer->messageBody(), "Painting\n\nThe voice note could not be attached.");
}

// Escape cancels the composer as its Cancel does; Return answers the one-button alert.
TEST_F(MomentEmailTest, EscapeCancelsTheComposerAndReturnAnswersTheAlert)
{
    auto student = child(Cloud::Value("parent@example.com"));
    open(moment(false, std::nullopt, ""), student);
    ASSERT_TRUE(pressSend());
    // Escape goes through the host's close-presented-screen command, with the app's close control
    // selectors.
    EXPECT_TRUE(Host::KeyCommands::closePresentedScreen(*window, closeControlSelectors()));
    waitUntil([&] { return screen->presentedViewController() == nullptr; });

    // An address that does not parse brings up the one-button alert, which Return answers.
    student->setObject(Cloud::Value("not an address"), "parentEmail");
    ASSERT_TRUE(driver->tap("sendMoment"));
    EXPECT_TRUE(driver->alertShowsText("Could Not Send Email"));
    EXPECT_TRUE(Host::KeyCommands::pressAlertDefaultButton(*window));
    driver->settle();
    EXPECT_FALSE(driver->alertOnScreen());
}

} // namespace
