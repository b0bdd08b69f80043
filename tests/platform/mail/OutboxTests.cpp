// Delivery of what waits in the outbox: every message there, once each, again after a growing pause.
#include "MailTestSupport.h"

#include <MF/Delivery.h>
#include <MF/Message.h>
#include <MF/Outbox.h>
#include <NS/Data.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mail_testing;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct OutboxTest : ::testing::Test {
    keepsake::testing::TempHome home;
    std::shared_ptr<NS::ManualClock> clock = std::make_shared<NS::ManualClock>();

    void SetUp() override { NS::RunLoop::main().setClock(clock); }
    void TearDown() override
    {
        MF::setBeforeHandOverHookForTesting({});
        MF::resumeDeliveries();
        MF::setDeliveryLimits({});
        settle();
        NS::RunLoop::main().reset();
        NS::RunLoop::main().setClock(nullptr);
    }

    // Lets every delivery asked for end, and the timers due by the clock fire.
    static void settle()
    {
        do
            NS::waitForBackgroundIdle();
        while (NS::RunLoop::main().runUntilIdle() > 0);
    }
    void advance(NS::Duration by)
    {
        clock->advance(by);
        settle();
    }

    void configure(const LocalSMTPServer& server) const
    {
        home.writeConfig("smtp_url = " + server.url() + "\nmail_from = teacher@school.example\n");
    }

    static std::string composed(const std::string& subject)
    {
        MF::Message message;
        message.from = "teacher@school.example";
        message.to = { "parent@example.com" };
        message.subject = subject;
        message.body = "Sam built a tower.";
        return MF::formatMessage(message, 1'800'000'000, MF::newMessageId(message.from));
    }
};

// Messages from any writer go, each once, however often a retry is asked for; what is not a message stays.
TEST_F(OutboxTest, EveryWaitingMessageGoesOnceAndMovesToSent)
{
    const std::string written = "From: Keepsake <no-reply@keepsake.invalid>\n"
                                "To: Parent One <one@example.com>,\n"
                                " \"Lee, Sam\" <two@example.com>\n"
                                "Cc: three@example.com\n"
                                "Bcc: hidden@example.com,\n"
                                "\tfour@example.com\n"
                                "Subject: Reset\n"
                                "\n"
                                "Line one\n"
                                "Line two\n";
    ASSERT_TRUE(MF::writeToOutbox(composed("First")));
    ASSERT_TRUE(NS::Data::fromString(written).writeToFile(MF::outboxFolder() + "/reset-abc.eml"));
    ASSERT_TRUE(NS::Data::fromString("no header here\n").writeToFile(MF::outboxFolder() + "/notes.eml"));
    ASSERT_TRUE(NS::Data::fromString(composed("Half")).writeToFile(MF::outboxFolder() + "/x.eml.tmp-1-2", false));

    // Without smtp_url everything waits.
    MF::retryOutbox();
    settle();
    EXPECT_EQ(namesIn(MF::outboxFolder()).size(), 4u);

    LocalSMTPServer server({ .sessions = 4, .holdFirstMessage = true });
    configure(server);
    MF::retryOutbox();
    ASSERT_TRUE(server.waitUntilHeld());
    // Retries asked for while the first message is on its way.
    MF::retryOutbox();
    MF::retryOutbox();
    server.release();
    settle();
    server.stop();

    auto accepted = server.acceptedMessages();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(namesIn(MF::outboxFolder()), (std::vector<std::string> { "notes.eml", "x.eml.tmp-1-2" }));
    auto sent = namesIn(MF::sentFolder());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(readFile(MF::sentFolder() + "/reset-abc.eml"), written);
    // The written one goes with CRLF line ends and without its Bcc header, to every recipient.
    EXPECT_EQ(accepted[1],
        "From: Keepsake <no-reply@keepsake.invalid>\r\nTo: Parent One <one@example.com>,\r\n"
        " \"Lee, Sam\" <two@example.com>\r\nCc: three@example.com\r\nSubject: Reset\r\n\r\nLine one\r\nLine two\r\n");
    EXPECT_EQ(server.recipients,
        (std::vector<std::string> {
            "one@example.com", "two@example.com", "three@example.com", "hidden@example.com", "four@example.com" }));
    EXPECT_EQ(accepted[0], readFile(MF::sentFolder() + "/" + sent[0]));
}

// A refused message waits: tried again after the README's pauses, a minute at first, doubling, never longer than an
// hour, until it goes. (The figures are written here as the README gives them, not taken from the code.)
TEST_F(OutboxTest, ARefusedMessageIsTriedAgainAfterAGrowingPause)
{
    LocalSMTPServer server({ .dataReply = 451, .sessions = 10 });
    configure(server);
    ASSERT_TRUE(MF::writeToOutbox(composed("Waiting")));
    MF::retryOutbox();
    settle();
    EXPECT_EQ(server.sessionsServed(), 1);
    EXPECT_EQ(namesIn(MF::outboxFolder()).size(), 1u);

    int tries = 1;
    for (auto pause : { 60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s }) {
        advance(pause - 1s);
        EXPECT_EQ(server.sessionsServed(), tries) << "before a pause of " << pause.count() << " s";
        advance(1s);
        EXPECT_EQ(server.sessionsServed(), ++tries) << "after a pause of " << pause.count() << " s";
    }
    EXPECT_EQ(namesIn(MF::outboxFolder()).size(), 1u);

    server.setDataReply(250);
    advance(3600s);
    EXPECT_EQ(server.sessionsServed(), 10);
    EXPECT_TRUE(namesIn(MF::outboxFolder()).empty());
    EXPECT_EQ(namesIn(MF::sentFolder()).size(), 1u);
    advance(3600s);
    server.stop();
    EXPECT_EQ(server.acceptedMessages().size(), 1u);
}

// A message with a recipient that is no address, or a sender setting that is no address, is never handed to the
// server: the message stays in the outbox as it is.
TEST_F(OutboxTest, WhatHasNoAddressStaysInTheOutbox)
{
    struct Case {
        const char* what;
        std::string mailFrom;
        std::string message;
    };
    const Case cases[] = {
        { "a recipient without a domain", "teacher@school.example",
            "From: teacher@school.example\nTo: Ann <ann@>\nSubject: Hi\n\nBody\n" },
        { "a sender without a domain", "K <k@>", composed("Hi") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocalSMTPServer server;
        home.writeConfig("smtp_url = " + server.url() + "\nmail_from = " + c.mailFrom + "\n");
        ASSERT_TRUE(NS::Data::fromString(c.message).writeToFile(MF::outboxFolder() + "/waiting.eml"));
        MF::retryOutbox();
        settle();
        advance(3600s);
        server.stop();
        EXPECT_EQ(server.sessionsServed(), 0);
        EXPECT_EQ(namesIn(MF::outboxFolder()), std::vector<std::string> { "waiting.eml" });
        EXPECT_EQ(readFile(MF::outboxFolder() + "/waiting.eml"), c.message);
        EXPECT_TRUE(namesIn(MF::sentFolder()).empty());
        std::filesystem::remove(MF::outboxFolder() + "/waiting.eml");
    }
}

// A message that needs SMTPUTF8 (a local part outside ASCII) and a server without it: the server is asked once a
// try, the reason is logged, and the message waits in the outbox with the usual pause; the rest of the round goes.
TEST_F(OutboxTest, AMessageTheServerCannotTakeWaitsWithTheReasonLogged)
{
    LocalSMTPServer server({ .sessions = 3, .smtpUTF8 = false });
    configure(server);
    MF::Message message { "teacher@school.example", { "jos\xc3\xa9@example.com" }, "Reset", "Code", false, {} };
    ASSERT_TRUE(NS::Data::fromString(MF::formatMessage(message, 0, "<1@x>"))
                    .writeToFile(MF::outboxFolder() + "/a-international.eml"));
    ASSERT_TRUE(NS::Data::fromString(composed("Plain")).writeToFile(MF::outboxFolder() + "/b-plain.eml"));
    NS::LogCapture log;
    MF::retryOutbox();
    settle();
    EXPECT_EQ(server.sessionsServed(), 2);
    EXPECT_EQ(server.acceptedMessages().size(), 1u);
    EXPECT_EQ(namesIn(MF::outboxFolder()), std::vector<std::string> { "a-international.eml" });
    auto logged = log.all();
    auto first = logged.find("SMTPUTF8");
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find("SMTPUTF8", first + 1), std::string::npos) << logged;

    advance(59s);
    EXPECT_EQ(server.sessionsServed(), 2);
    advance(1s);
    EXPECT_EQ(server.sessionsServed(), 3);
    server.stop();
    EXPECT_EQ(server.acceptedMessages().size(), 1u);
    EXPECT_EQ(namesIn(MF::outboxFolder()), std::vector<std::string> { "a-international.eml" });
}

// When the server does not answer, the rest of the round waits with the message that found out, without trying.
TEST_F(OutboxTest, AnUnansweredTryEndsTheRound)
{
    LocalSMTPServer server({ .sessions = 4, .hangUps = 1 });
    configure(server);
    for (const char* subject : { "One", "Two", "Three" })
        ASSERT_TRUE(MF::writeToOutbox(composed(subject)));
    MF::retryOutbox();
    settle();
    EXPECT_EQ(server.sessionsServed(), 1);
    EXPECT_EQ(namesIn(MF::outboxFolder()).size(), 3u);
    advance(MF::OutboxFirstPause);
    server.stop();
    EXPECT_EQ(server.acceptedMessages().size(), 3u);
    EXPECT_TRUE(namesIn(MF::outboxFolder()).empty());
}

// A message sent right away is followed by everything waiting, pauses or not; a delivered message that cannot be
// kept in sent/ still leaves the outbox, so it never goes twice.
TEST_F(OutboxTest, ASendTakesTheWaitingAlongAndNothingGoesTwice)
{
    LocalSMTPServer server({ .dataReply = 451, .sessions = 4 });
    configure(server);
    ASSERT_TRUE(MF::writeToOutbox(composed("Old")));
    MF::retryOutbox();
    settle();
    ASSERT_EQ(server.sessionsServed(), 1);

    server.setDataReply(250);
    std::filesystem::remove_all(home.path() + "/sent");
    std::ofstream(home.path() + "/sent") << "not a folder";
    auto fresh = MF::writeToOutbox(composed("New"));
    ASSERT_TRUE(fresh);
    std::optional<std::optional<NS::Error>> result;
    MF::deliverFromOutbox(*fresh, [&](std::optional<NS::Error> error, std::optional<std::string> sent) {
        result = error;
        EXPECT_FALSE(sent);
    });
    settle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(server.sessionsServed(), 3);
    EXPECT_TRUE(namesIn(MF::outboxFolder()).empty());

    MF::retryOutbox();
    advance(MF::OutboxLongestPause);
    server.stop();
    EXPECT_EQ(server.sessionsServed(), 3);
    EXPECT_EQ(server.acceptedMessages().size(), 2u);
}

} // namespace

namespace {

std::vector<std::string> subjectsOf(const std::vector<std::string>& messages)
{
    std::vector<std::string> out;
    for (const auto& message : messages) {
        auto mail = parseMail(message);
        out.push_back(mail ? mail->top.header("subject") : "?");
    }
    return out;
}

// Resident memory, in KiB, now ("VmRSS") or at its peak since resetPeakMemory() ("VmHWM").
long memoryKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

bool resetPeakMemory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

} // namespace

// Quitting ends the delivery under way: nothing more is sent, and every message stays in the outbox to go at the
// next start, none of them counted as having failed.
TEST_F(OutboxTest, QuittingAbandonsTheDeliveryUnderWay)
{
    {
        LocalSMTPServer server({ .sessions = 3, .holdFirstMessage = true });
        configure(server);
        for (const char* subject : { "One", "Two", "Three" })
            ASSERT_TRUE(MF::writeToOutbox(composed(subject)));
        MF::retryOutbox();
        ASSERT_TRUE(server.waitUntilHeld());
        MF::abandonDeliveries();
        settle(); // returns once the delivery has given up, well before the server lets the message go
        EXPECT_EQ(namesIn(MF::outboxFolder()).size(), 3u);
        EXPECT_TRUE(namesIn(MF::sentFolder()).empty());
        MF::retryOutbox();
        settle();
        server.stop();
        EXPECT_EQ(server.sessionsServed(), 1);
    }
    MF::resumeDeliveries(); // the next start, with a server that refuses each message once
    LocalSMTPServer server({ .dataReply = 451, .sessions = 6 });
    configure(server);
    MF::retryOutbox();
    settle();
    EXPECT_EQ(server.sessionsServed(), 3);
    // The abandoned delivery was no failure of its message: it waits the first pause, as the others do.
    server.setDataReply(250);
    advance(MF::OutboxFirstPause);
    server.stop();
    auto subjects = subjectsOf(server.acceptedMessages());
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string> { "One", "Three", "Two" }));
}

// A server that stops answering is given up after the time limits, and the round ends there: the other messages
// wait rather than each waiting out the limits.
TEST_F(OutboxTest, AServerThatStallsIsGivenUp)
{
    MF::setDeliveryLimits({ .connect = 2s, .reply = 1s, .stall = 1s, .base = 30s });
    LocalSMTPServer server({ .sessions = 3, .holdFirstMessage = true });
    configure(server);
    for (const char* subject : { "One", "Two", "Three" })
        ASSERT_TRUE(MF::writeToOutbox(composed(subject)));
    MF::retryOutbox();
    ASSERT_TRUE(server.waitUntilHeld());
    settle();
    EXPECT_EQ(namesIn(MF::outboxFolder()).size(), 3u);
    server.stop();
    EXPECT_EQ(server.sessionsServed(), 1);
}

// A server that stops taking the message (it reads no more of it, so nothing moves) is given up after the stall
// limit while it still holds the connection; that is the connection's failure, not the message's, so the round
// ends there and the messages after it are not tried.
TEST_F(OutboxTest, AServerThatStopsTakingTheMessageIsGivenUpAndTheRoundEnds)
{
    MF::setDeliveryLimits({ .stall = 1s, .base = 3600s }); // the connect and reply limits as they are
    LocalSMTPServer server({ .sessions = 3,
        .holdFirstMessage = true,
        .holdAt = LocalSMTPServer::Options::Hold::DuringData,
        .keepMessages = false,
        .limit = 60s });
    configure(server);
    {
        // More than the connection's buffers take while the server reads nothing.
        std::ofstream out(MF::outboxFolder() + "/a-large.eml", std::ios::binary);
        out << "From: teacher@school.example\nTo: parent@example.com\nSubject: Large\n\n";
        const std::string row = std::string(75, 'x') + "\n";
        for (int i = 0; i < (16 << 20) / 76; ++i)
            out << row;
    }
    for (const char* name : { "b", "c" })
        ASSERT_TRUE(NS::Data::fromString(composed(name)).writeToFile(MF::outboxFolder() + "/" + name + ".eml"));
    MF::retryOutbox();
    ASSERT_TRUE(server.waitUntilHeld());
    settle();
    EXPECT_TRUE(server.holding()) << "the delivery ended only when the server let go";
    server.stop();
    EXPECT_EQ(server.sessionsServed(), 1);
    EXPECT_EQ(server.connectionsLeftWaiting(), 0) << "the round went on to the next message";
    EXPECT_EQ(namesIn(MF::outboxFolder()), (std::vector<std::string> { "a-large.eml", "b.eml", "c.eml" }));
}

// The production limits are finite and scale with the message: a stalled server never holds a message for the
// library's default of five minutes a reply.
TEST(MailDelivery, TimeLimitsAreBounded)
{
    auto limits = MF::deliveryLimits();
    EXPECT_GT(limits.connect.count(), 0);
    EXPECT_LE(limits.connect.count(), 60);
    EXPECT_GT(limits.reply.count(), 0);
    EXPECT_LE(limits.reply.count(), 120);
    EXPECT_GT(limits.stall.count(), 0);
    EXPECT_LE(limits.stall.count(), 120);
    EXPECT_GT(limits.slowestBytesPerSecond, 0u);
}

// A message withdrawn while it is being read, before it is handed to the server, never goes: it leaves the outbox
// and its caller hears that it was not sent.
TEST_F(OutboxTest, AMessageWithdrawnBeforeItsHandOverNeverGoes)
{
    LocalSMTPServer server;
    configure(server);
    auto path = MF::writeToOutbox(composed("Withdrawn"));
    ASSERT_TRUE(path);
    MF::setBeforeHandOverHookForTesting([](const std::string& message) { MF::withdrawFromOutbox(message); });
    std::optional<std::optional<NS::Error>> result;
    MF::deliverFromOutbox(*path, [&](std::optional<NS::Error> error, std::optional<std::string> sent) {
        result = error;
        EXPECT_FALSE(sent);
    });
    settle();
    server.stop();
    EXPECT_EQ(server.sessionsServed(), 0);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_TRUE(namesIn(MF::outboxFolder()).empty());
    EXPECT_TRUE(namesIn(MF::sentFolder()).empty());
}

// A message whose header block is large (a long To list ending at the last octet of the first MiB, where the
// recipients are looked for) goes to every recipient.
TEST_F(OutboxTest, AMessageWithALargeHeaderBlockIsDelivered)
{
    LocalSMTPServer server;
    configure(server);
    constexpr std::size_t headerLimit = 1 << 20;
    const std::string end = "\r\n\r\n";
    std::string block = "From: teacher@school.example\r\nSubject: Everyone\r\nTo:";
    std::vector<std::string> addresses;
    auto entry = [&](std::size_t nameLength) {
        auto address = "p" + std::to_string(10000 + addresses.size()) + "@example.com";
        return std::string(addresses.empty() ? "" : ",\r\n") + " \"Parent " + std::string(nameLength, 'x') + "\" <"
            + address + ">";
    };
    auto add = [&](std::size_t nameLength) {
        block += entry(nameLength);
        addresses.push_back("p" + std::to_string(10000 + addresses.size()) + "@example.com");
    };
    while (block.size() + 2 * entry(900).size() + end.size() <= headerLimit)
        add(900);
    add(headerLimit - end.size() - block.size() - entry(0).size()); // the last one fills the block exactly
    block += end;
    ASSERT_EQ(block.size(), headerLimit);
    ASSERT_TRUE(NS::Data::fromString(block + "Hello\r\n").writeToFile(MF::outboxFolder() + "/everyone.eml"));
    MF::retryOutbox();
    settle();
    server.stop();
    EXPECT_EQ(server.recipients, addresses);
    EXPECT_EQ(server.acceptedMessages().size(), 1u);
    EXPECT_EQ(namesIn(MF::sentFolder()), std::vector<std::string> { "everyone.eml" });
}

// The composer's message goes as soon as the message under way is done, before the rest of the round.
TEST_F(OutboxTest, TheComposersMessageGoesBeforeTheRestOfTheRound)
{
    LocalSMTPServer server({ .sessions = 4, .holdFirstMessage = true });
    configure(server);
    for (const char* name : { "a", "b", "c" })
        ASSERT_TRUE(NS::Data::fromString(composed(std::string("Old ") + name))
                        .writeToFile(MF::outboxFolder() + "/" + name + ".eml"));
    MF::retryOutbox();
    ASSERT_TRUE(server.waitUntilHeld());
    auto fresh = MF::outboxFolder() + "/z.eml";
    ASSERT_TRUE(NS::Data::fromString(composed("Fresh")).writeToFile(fresh));
    bool done = false;
    MF::deliverFromOutbox(fresh, [&](std::optional<NS::Error> error, std::optional<std::string>) {
        EXPECT_FALSE(error);
        done = true;
    });
    server.release();
    settle();
    server.stop();
    EXPECT_TRUE(done);
    EXPECT_EQ(subjectsOf(server.acceptedMessages()), (std::vector<std::string> { "Old a", "Fresh", "Old b", "Old c" }));
}

// A file-system error in the background (here a sent/ folder that cannot be looked into, met while a message
// cannot be read) ends the round, not the program; mail goes again afterwards.
TEST_F(OutboxTest, AFolderErrorInTheBackgroundEndsNothing)
{
    LocalSMTPServer server({ .sessions = 3, .holdFirstMessage = true });
    configure(server);
    for (const char* name : { "a", "b" })
        ASSERT_TRUE(NS::Data::fromString(composed(name)).writeToFile(MF::outboxFolder() + "/" + name + ".eml"));
    MF::retryOutbox();
    ASSERT_TRUE(server.waitUntilHeld());
    std::filesystem::remove(MF::outboxFolder() + "/b.eml");
    std::filesystem::create_directory(MF::outboxFolder() + "/b.eml"); // listed as a file, then unreadable
    std::filesystem::remove_all(home.path() + "/sent");
    std::filesystem::create_directory_symlink(home.path() + "/sent", home.path() + "/sent"); // a loop
    server.release();
    settle();

    std::filesystem::remove(home.path() + "/sent");
    std::filesystem::remove(MF::outboxFolder() + "/b.eml");
    ASSERT_TRUE(MF::writeToOutbox(composed("Later")));
    MF::retryOutbox();
    settle();
    server.stop();
    EXPECT_EQ(subjectsOf(server.acceptedMessages()), (std::vector<std::string> { "a", "Later" }));
    EXPECT_TRUE(namesIn(MF::outboxFolder()).empty());
}

// A message is read and sent as it goes: resident memory does not grow with its size (64 MB here), and what the
// server receives is every line with CRLF.
TEST_F(OutboxTest, ALargeMessageIsSentWithoutHoldingItInMemory)
{
    LocalSMTPServer server({ .keepMessages = false, .limit = 120s });
    configure(server);
    auto path = MF::outboxFolder() + "/large.eml";
    std::uint64_t lines = 0, octets = 0;
    {
        std::ofstream out(path, std::ios::binary);
        std::string head = "From: teacher@school.example\nTo: parent@example.com\nSubject: Large\n\n";
        out << head;
        lines += 4;
        octets += head.size();
        const std::string row = std::string(75, 'x') + "\n";
        for (; octets < (64u << 20); octets += row.size(), ++lines)
            out << row;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool measurable = false; // the sanitizers keep freed memory in quarantine and add their own
#else
    const bool measurable = true;
#endif
    auto before = memoryKiB("VmRSS");
    bool peakReset = resetPeakMemory();
    MF::retryOutbox();
    settle();
    auto peak = memoryKiB("VmHWM");
    server.stop();
    EXPECT_EQ(server.receivedOctets(), octets + lines) << "every LF went as CRLF";
    EXPECT_EQ(namesIn(MF::sentFolder()), std::vector<std::string> { "large.eml" });
    if (!measurable || !peakReset || before < 0 || peak < 0)
        GTEST_SKIP() << "peak memory cannot be measured here";
    EXPECT_LT(peak - before, 16 * 1024) << "KiB more at the peak than before sending";
}
