/*
 * These tests drive the mail composer end to end in a window, through a test driver. Each builds a
 * message with a photo and a voice attachment, taps send or cancel, and checks the result the
 * delegate gets, the files under the outbox and sent folders of a temporary home, and what a local
 * SMTP server received. configure writes that server's address and sign-in into the home's config;
 * without it, a sent message is only queued in the outbox. Server holds let the cancel tests
 * cancel at set points of a delivery.
 */
#include "MailTestSupport.h"

#include <MF/Delivery.h>
#include <MF/MailComposeViewController.h>
#include <MF/Outbox.h>
#include <NS/Log.h>
#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>
#include <Render/Renderer.h>
#include <Testing/Driver.h>
#include <UI/UIKit.h>

#include "support/Snapshot.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace mail_testing;

namespace {

// Keeps every result rather than the last, so tests can prove the composer reported exactly once.
// It dismisses with animation, which is why tests settle the driver after a result arrives.
struct Recorder : MF::MailComposeViewControllerDelegate {
    std::vector<MF::MailComposeResult> results;
    std::optional<NS::Error> error;
    void didFinishWithResult(MF::MailComposeViewController& composer, MF::MailComposeResult result,
        std::optional<NS::Error> failure) override
    {
        results.push_back(result);
        error = failure;
        composer.dismissViewControllerAnimated(true);
    }
};

// The error_code overload gives an end iterator when the folder is missing or unreadable, so such
// a folder counts as empty instead of throwing.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec))
        out.push_back(entry.path().string());
    return out;
}

// Masks st_mode to its permission bits so it can be compared with 0600 and 0700.
unsigned modeOf(const std::string& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Tests search the log and the error text for this value, to show the password is never written
// out.
const std::string kPassword = "s3cret-Pa55word";

struct MailComposerTest : ::testing::Test {
    keepsake::testing::TempHome home;
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<UI::ViewController> screen;
    std::unique_ptr<Testing::Driver> driver;
    // Shared, so the composer can hold it as its delegate.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::vector<std::uint8_t> photo;

    void SetUp() override
    {
        UI::Keyboard::reset();
        UI::Application::sharedApplication().reset();
        window = UI::Window::create(UI::Screen::mainScreen().bounds());
        screen = UI::ViewController::create();
        screen->view()->setBackgroundColor(CG::Color::blackColor());
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        driver = std::make_unique<Testing::Driver>(window);
        // Builds 300000 bytes of non-uniform data. The photo attachment is compared byte for byte
        // after a send, and its size is what the composer shows as "300 KB".
        for (int i = 0; i < 300000; ++i)
            photo.push_back(static_cast<std::uint8_t>(i * 7 + (i >> 9)));
    }
    void TearDown() override
    {
        driver.reset();
        window.reset();
        UI::Keyboard::reset();
        UI::Application::sharedApplication().reset();
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }

    // Both attachments are added before the composer is shown, so both must be accepted; compare
    // the late one that is refused once the composer is shown.
    std::shared_ptr<MF::MailComposeViewController> composer(const std::string& to = "parent@example.com")
    {
        auto mail = MF::MailComposeViewController::create();
        mail->setMailComposeDelegate(recorder);
        mail->setToRecipients(std::vector<std::string> { to });
        mail->setSubject("Keepsake Moment For Your Child");
        mail->setMessageBody("Sam built a tower.", false);
        EXPECT_TRUE(mail->addAttachmentData(NS::Data(photo), "image/png", "moment.png"));
        EXPECT_TRUE(mail->addAttachmentData(NS::Data::fromString("ID3 voice"), "audio/mp3", "momentRecording.mp3"));
        return mail;
    }

    // Mail goes through `server`, signed in as the teacher.
    void configure(const LocalSMTPServer& server) const
    {
        // Tests that skip this have no SMTP settings and only queue to the outbox.
        home.writeConfig("smtp_url = " + server.url() + "\nsmtp_user = teacher\nsmtp_password = " + kPassword
            + "\nmail_from = teacher@school.example\n");
    }

    void show(const std::shared_ptr<MF::MailComposeViewController>& mail)
    {
        // Presents with animation and settles, so the composer is on screen and counts as shown
        // before the test acts.
        screen->presentViewController(mail, true);
        driver->settle();
    }

    bool waitForResult()
    {
        // Runs the main loop until the delegate has received a result; the result tells whether
        // that happened.
        return NS::RunLoop::main().runUntil([&] { return !recorder->results.empty(); });
    }
};

TEST_F(MailComposerTest, SendsOverSMTPExactlyTheMessageItFiledAndMovesItToSent)
{
    LocalSMTPServer server;
    configure(server);
    NS::LogCapture log;
    auto mail = composer();
    show(mail);

    ASSERT_TRUE(driver->tap("send"));
    // Delivery may already have ended by this check, so either still sending or already reported
    // is accepted.
    EXPECT_TRUE(mail->isSending() || !recorder->results.empty());
    ASSERT_TRUE(waitForResult());
    driver->settle();
    // The server is finished only after the result, so its recorded envelope and message are
    // complete.
    server.finish();

    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Sent });
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // On success the message leaves the outbox for sent/. The composer points at that one file,
    // which is readable by its owner only.
    EXPECT_TRUE(filesIn(MF::outboxFolder()).empty());
    auto sent = filesIn(MF::sentFolder());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(mail->messagePath(), sent[0]);
    EXPECT_EQ(modeOf(sent[0]), 0600u);

    ASSERT_TRUE(server.sawData);
    // The bytes the server received are the very file that was filed in sent/.
    EXPECT_EQ(server.message, readFile(sent[0]));
    EXPECT_EQ(server.mailFrom, "teacher@school.example");
    EXPECT_EQ(server.recipients, std::vector<std::string> { "parent@example.com" });
    EXPECT_EQ(server.authUser, "teacher");
    EXPECT_EQ(server.authPassword, kPassword);
    auto parsed = parseMail(server.message);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->top.header("to"), "parent@example.com");
    EXPECT_EQ(parsed->top.header("subject"), "Keepsake Moment For Your Child");
    // Three parts: the body text, then the two attachments in the order they were added.
    ASSERT_EQ(parsed->parts.size(), 3u);
    EXPECT_EQ(parsed->parts[1].body, photo);
    EXPECT_EQ(std::string(parsed->parts[2].body.begin(), parsed->parts[2].body.end()), "ID3 voice");
    EXPECT_EQ(log.all().find(kPassword), std::string::npos);
}

TEST_F(MailComposerTest, AFailedDeliveryReportsFailedAndKeepsTheMessageInTheOutbox)
{
    // The server answers the DATA command with 554, a permanent SMTP failure.
    LocalSMTPServer server({ .dataReply = 554 });
    configure(server);
    NS::LogCapture log;
    auto mail = composer();
    show(mail);
    ASSERT_TRUE(driver->tap("send"));
    ASSERT_TRUE(waitForResult());
    driver->settle();
    server.finish();

    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Failed });
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->domain, MF::MailErrorDomain);
    EXPECT_EQ(recorder->error->code, MF::MailErrorSendFailed);
    auto queued = filesIn(MF::outboxFolder());
    ASSERT_EQ(queued.size(), 1u);
    // The message stays queued, byte-identical to what the server was offered, and nothing reaches
    // sent/.
    EXPECT_EQ(readFile(queued[0]), server.message);
    EXPECT_TRUE(filesIn(MF::sentFolder()).empty());
    EXPECT_EQ(log.all().find(kPassword), std::string::npos);
    EXPECT_EQ(recorder->error->localizedFailureReason.find(kPassword), std::string::npos);
}

TEST_F(MailComposerTest, WithoutSMTPTheMessageIsQueuedInTheOutbox)
{
    // Without any SMTP settings the composer can still send: the message is queued, and Sent is
    // reported.
    EXPECT_TRUE(MF::MailComposeViewController::canSendMail());
    auto mail = composer();
    show(mail);
    ASSERT_TRUE(driver->tap("send"));
    driver->settle();
    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Sent });
    auto queued = filesIn(MF::outboxFolder());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(modeOf(queued[0]), 0600u);
    // The outbox folder itself is owner-only too.
    EXPECT_EQ(modeOf(MF::outboxFolder()), 0700u);
    auto parsed = parseMail(readFile(queued[0]));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parts.size(), 3u);
}

// An outbox that cannot be written fails the send: the teacher is never told a mail went that was not kept.
TEST_F(MailComposerTest, AnOutboxThatCannotBeWrittenFailsTheSend)
{
    home.writeConfig("mail_from = teacher@school.example\n");
    // Replaces the outbox folder with a plain file, so writing the message fails.
    std::filesystem::remove_all(home.path() + "/outbox");
    std::ofstream(home.path() + "/outbox") << "not a folder";
    ASSERT_TRUE(MF::MailComposeViewController::canSendMail());
    auto mail = composer();
    show(mail);
    ASSERT_TRUE(driver->tap("send"));
    driver->settle();
    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Failed });
    ASSERT_TRUE(recorder->error);
    // The failure is SaveFailed, not SendFailed. No message path is kept, and the composer is
    // still dismissed.
    EXPECT_EQ(recorder->error->code, MF::MailErrorSaveFailed);
    EXPECT_FALSE(mail->messagePath());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// The composer shows what it will send; an attachment offered after that is refused rather than sent unseen.
// Cancel reports once, writes nothing, and a second tap on a finished composer does nothing.
TEST_F(MailComposerTest, RefusesAttachmentsOnceShownAndReportsCancelOnce)
{
    auto mail = composer();
    show(mail);
    EXPECT_TRUE(mail->hasBeenShown());
    // Once the composer has been shown, a further attachment is refused and the count stays at the
    // two added before.
    EXPECT_FALSE(mail->addAttachmentData(NS::Data::fromString("late"), "image/png", "late.png"));
    EXPECT_EQ(mail->attachments().size(), 2u);
    EXPECT_TRUE(driver->find("moment.png"));
    EXPECT_TRUE(driver->find("300 KB"));
    EXPECT_TRUE(driver->find("momentRecording.mp3"));

    ASSERT_TRUE(driver->tap("cancel"));
    // Cancel and Send are called again after the tap has already finished the composer; neither
    // may report a second result or write a message.
    mail->cancelPressed(nullptr);
    mail->sendPressed(nullptr);
    driver->settle();
    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Cancelled });
    EXPECT_TRUE(filesIn(MF::outboxFolder()).empty());
}

// Send waits for one or more plain addresses; what the teacher types is checked, as is what a caller set.
TEST_F(MailComposerTest, SendNeedsPlainRecipients)
{
    // The composer starts with an empty recipient, so Send must be disabled.
    auto mail = composer("");
    show(mail);
    auto send = [&] {
        // Send is the right item of the top item on the first navigation bar in the window, which
        // is the composer's own bar.
        auto item = std::static_pointer_cast<UI::NavigationBar>(
            driver->findAll([](const UI::View& v) { return dynamic_cast<const UI::NavigationBar*>(&v) != nullptr; })
                .front())
                        ->topItem()
                        ->rightBarButtonItem();
        return item->isEnabled();
    };
    EXPECT_FALSE(send());
    ASSERT_TRUE(driver->tap("mailTo"));
    ASSERT_TRUE(driver->type("parent@example.com"));
    EXPECT_TRUE(send());
    // One extra character makes the typed text no longer a plain address.
    ASSERT_TRUE(driver->type(">"));
    EXPECT_FALSE(send());
    // A recipient set by the caller is checked as well. One holding a line break and a further
    // header line is refused, and sendPressed called directly then reports nothing and writes
    // nothing.
    mail->setToRecipients(std::vector<std::string> { "parent@example.com\r\nBcc: spy@example.net" });
    EXPECT_FALSE(send());
    mail->sendPressed(nullptr);
    driver->settle();
    EXPECT_TRUE(recorder->results.empty());
    EXPECT_TRUE(filesIn(MF::outboxFolder()).empty());
}

// Cancel works while the message is being sent: the delivery stops by itself (the server still holds the message
// unanswered), the composer reports Cancelled, and the message is taken back, neither left in the outbox nor moved
// to sent/.
TEST_F(MailComposerTest, CancelWorksWhileSending)
{
    // The server takes the message and holds its answer, so the cancel comes in mid-transfer.
    LocalSMTPServer server({ .holdFirstMessage = true });
    configure(server);
    auto mail = composer();
    show(mail);
    ASSERT_TRUE(driver->tap("send"));
    ASSERT_TRUE(server.waitUntilHeld());
    EXPECT_TRUE(mail->isSending());
    ASSERT_TRUE(driver->tap("cancel"));
    // Bounded far below the server's hold, so that a Cancel that does not stop the transfer fails here rather than
    // passing once the server lets the message go.
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return !recorder->results.empty(); }, std::chrono::seconds(30)));
    // The server is still holding, so the transfer ended because the client stopped, not because
    // the server let the message go.
    EXPECT_TRUE(server.holding()) << "the transfer ended only when the server let the message go";
    driver->settle();
    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Cancelled });
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_TRUE(filesIn(MF::outboxFolder()).empty());
    // Background work is allowed to finish and the server is stopped before the folders are
    // checked again, so a late write or a second report would show up here.
    NS::waitForBackgroundIdle();
    server.stop();
    driver->settle();
    EXPECT_TRUE(filesIn(MF::outboxFolder()).empty());
    EXPECT_TRUE(filesIn(MF::sentFolder()).empty());
    EXPECT_EQ(recorder->results.size(), 1u);
}

// A Cancel that comes after the server took the message (it answered, and the client is saying goodbye) is told
// as what happened: Sent, the message in sent/.
TEST_F(MailComposerTest, ACancelAfterTheServerTookTheMessageIsToldAsSent)
{
    // The server holds only after it has answered, so the message is already accepted when the
    // cancel arrives.
    LocalSMTPServer server({ .holdFirstMessage = true, .holdAt = LocalSMTPServer::Options::Hold::AfterAnswer });
    configure(server);
    auto mail = composer();
    show(mail);
    ASSERT_TRUE(driver->tap("send"));
    ASSERT_TRUE(server.waitUntilHeld());
    ASSERT_TRUE(driver->tap("cancel"));
    ASSERT_TRUE(waitForResult());
    driver->settle();
    server.stop();
    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Sent });
    EXPECT_EQ(server.acceptedMessages().size(), 1u);
    EXPECT_TRUE(filesIn(MF::outboxFolder()).empty());
    auto sent = filesIn(MF::sentFolder());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(mail->messagePath(), sent[0]);
}

// Cancel while the message waits behind another delivery takes it back at once: Cancelled, and it never goes.
TEST_F(MailComposerTest, CancelWorksWhileTheMessageWaitsItsTurn)
{
    // Two sessions. An earlier outbox message is retried first and held, so the composer's message
    // has to wait behind it.
    LocalSMTPServer server({ .sessions = 2, .holdFirstMessage = true });
    configure(server);
    ASSERT_TRUE(MF::writeToOutbox("To: parent@example.com\r\nSubject: Earlier\r\n\r\nHello\r\n"));
    MF::retryOutbox();
    ASSERT_TRUE(server.waitUntilHeld());
    auto mail = composer();
    show(mail);
    ASSERT_TRUE(driver->tap("send"));
    EXPECT_TRUE(mail->isSending());
    ASSERT_TRUE(driver->tap("cancel"));
    // Bounded far below the server's hold: the waiting delivery is taken back, not left for its turn.
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return !recorder->results.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(recorder->results, std::vector { MF::MailComposeResult::Cancelled });
    // Releasing lets only the earlier message through. It ends in sent/, and the cancelled one is
    // never delivered.
    server.release();
    NS::waitForBackgroundIdle();
    driver->settle();
    server.stop();
    ASSERT_EQ(server.acceptedMessages().size(), 1u);
    EXPECT_NE(server.acceptedMessages()[0].find("Subject: Earlier"), std::string::npos);
    EXPECT_TRUE(filesIn(MF::outboxFolder()).empty());
    EXPECT_EQ(filesIn(MF::sentFolder()).size(), 1u);
    EXPECT_EQ(recorder->results.size(), 1u);
}

TEST_F(MailComposerTest, LooksLikeTheReference)
{
    auto mail = composer();
    show(mail);
    // Renders the window with the composer shown and compares it with the stored composer.png
    // reference image.
    keepsake::testing::expectMatchesReference(*window, std::string(KEEPSAKE_MAIL_REFERENCES) + "/composer.png");
}

} // namespace
