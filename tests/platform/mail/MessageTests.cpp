#include "MailTestSupport.h"

#include <MF/Delivery.h>
#include <MF/Message.h>

#include <gtest/gtest.h>

using namespace mail_testing;

namespace {

TEST(MailAddress, OnlyOnePlainAddressPasses)
{
    struct Case {
        const char* text;
        bool plain;
    };
    const Case cases[] = {
        { "parent@example.com", true },
        { "first.last+tag@school.example.org", true },
        { "", false },
        { "parent@example.com\r\nBcc: spy@example.net", false },
        { "parent@example.com\nBcc: spy@example.net", false },
        { "parent@example.com\t", false },
        { "parent@example.com, spy@example.net", false },
        { "parent@example.com;spy@example.net", false },
        { "Parent <parent@example.com>", false },
        { "<parent@example.com>", false },
        { "parent example.com", false },
        { "parent@@example.com", false },
        { "@example.com", false },
        { "parent@", false },
        { "parent@example..com", false },
        { "\"quoted\"@example.com", false },
        { "pa\x7frent@example.com", false },
        { "p\xc3\xa4rent@example.com", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MF::isPlainAddress(c.text), c.plain) << c.text;

    EXPECT_EQ(MF::parseRecipientList(" a@b.example ,c@d.example "),
        (std::vector<std::string> { "a@b.example", "c@d.example" }));
    EXPECT_FALSE(MF::parseRecipientList(""));
    EXPECT_FALSE(MF::parseRecipientList(" , "));
    EXPECT_FALSE(MF::parseRecipientList("a@b.example, not an address"));
}

TEST(MailMessage, IsAStandardMultipartMessageWhoseAttachmentsDecodeByteEqual)
{
    std::vector<std::uint8_t> binary;
    for (int i = 0; i < 1000; ++i)
        binary.push_back(static_cast<std::uint8_t>((i * 37) ^ (i >> 3)));
    std::string dotted = "\r\n.\r\n.. leading dots\r\n";
    MF::Message message;
    message.from = "teacher@school.example";
    message.to = { "parent@example.com" };
    message.subject = "Sam's day\r\nBcc: spy@example.net";
    message.body = "Sam built a tower \xE2\x80\x94 seven blocks!\nSecond line.";
    message.attachments = {
        { NS::Data(binary), "image/png", "moment.png" },
        { NS::Data::fromString(dotted), "audio/mp3", "momentRecording.mp3" },
        { NS::Data::fromString("x"), "text/plain\r\nX-Evil: 1", "na\"me\r\n.txt" },
    };
    auto text = MF::formatMessage(message, 1'800'000'000, MF::newMessageId(message.from));

    // Every line ends in CRLF and none is longer than SMTP allows.
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(text[end - 1], '\r');
        EXPECT_LE(end - start, 998u);
        start = end + 1;
    }
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos);
    EXPECT_EQ(text.find("\nX-Evil"), std::string::npos);

    auto mail = parseMail(text);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->top.header("from"), "teacher@school.example");
    EXPECT_EQ(mail->top.header("to"), "parent@example.com");
    EXPECT_EQ(mail->top.header("subject"), "Sam's day  Bcc: spy@example.net");
    EXPECT_EQ(mail->top.header("mime-version"), "1.0");
    EXPECT_NE(mail->top.header("date").find("2027"), std::string::npos);
    auto id = mail->top.header("message-id");
    EXPECT_TRUE(id.starts_with("<") && id.ends_with("@school.example>")) << id;
    ASSERT_EQ(mail->parts.size(), 4u);
    EXPECT_EQ(mail->parts[0].header("content-type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(std::string(mail->parts[0].body.begin(), mail->parts[0].body.end()), message.body);
    EXPECT_EQ(mail->parts[1].header("content-type"), "image/png; name=\"moment.png\"");
    EXPECT_EQ(mail->parts[1].header("content-disposition"), "attachment; filename=\"moment.png\"");
    EXPECT_EQ(mail->parts[1].body, binary);
    EXPECT_EQ(mail->parts[2].header("content-type"), "audio/mp3; name=\"momentRecording.mp3\"");
    EXPECT_EQ(std::string(mail->parts[2].body.begin(), mail->parts[2].body.end()), dotted);
    EXPECT_EQ(mail->parts[3].header("content-type").substr(0, 25), "application/octet-stream;");

    message.subject = "Ein Tag f\xC3\xBCr Sam";
    auto encoded = parseMail(MF::formatMessage(message, 0, "<1@x>"));
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->top.header("subject").starts_with("=?UTF-8?B?")) << encoded->top.header("subject");
}

TEST(MailDelivery, RefusesWhatIsNotSMTPAndKnowsTheLocalMachine)
{
    for (const char* host : { "localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]" })
        EXPECT_TRUE(MF::isLocalHost(host)) << host;
    for (const char* host : { "mail.example.com", "10.0.0.1", "128.0.0.1", "localhost.example.com", "" })
        EXPECT_FALSE(MF::isLocalHost(host)) << host;

    MF::MailSettings settings { "http://127.0.0.1:1/", "", "", "teacher@school.example" };
    auto error = MF::deliverBySMTP(settings, { "parent@example.com" }, "x\r\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, MF::MailErrorDomain);
    EXPECT_NE(error->localizedFailureReason.find("smtp_url"), std::string::npos);

    settings = { "smtp://127.0.0.1:1/", "", "", "" };
    error = MF::deliverBySMTP(settings, { "parent@example.com" }, "x\r\n");
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedFailureReason.find("mail_from"), std::string::npos);
}

} // namespace

// A subject outside ASCII goes out as encoded words that decode back to the subject, each cut between characters;
// stray continuation bytes (text that is not UTF-8) are cut where they stand rather than sending the cut backwards
// for ever.
TEST(MailMessage, EncodedSubjectWordsDecodeBackAndCutBetweenCharacters)
{
    const std::string umlauts = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "\xC3\xBC";
        return s;
    }();
    const std::string euros = [] {
        std::string s = "a";
        for (int i = 0; i < 30; ++i)
            s += "\xE2\x82\xAC";
        return s;
    }();
    struct Case {
        const char* what;
        std::string subject;
        bool wellFormed;
    };
    const Case cases[] = {
        { "two-byte characters", umlauts, true },
        { "three-byte characters off the word grid", euros, true },
        { "stray continuation bytes", std::string(60, '\x80'), false },
        { "a lead byte among stray continuations", "\xC3" + std::string(70, '\xBF'), false },
    };
    for (const auto& c : cases) {
        MF::Message message;
        message.from = "teacher@school.example";
        message.to = { "parent@example.com" };
        message.subject = c.subject;
        auto text = MF::formatMessage(message, 0, "<1@x>");
        auto start = text.find("Subject: ");
        ASSERT_NE(start, std::string::npos) << c.what;
        auto end = text.find("\r\n", start);
        while (text.compare(end, 3, "\r\n ") == 0)
            end = text.find("\r\n", end + 3);
        auto header = text.substr(start, end - start);
        std::string decoded;
        for (auto at = header.find("=?UTF-8?B?"); at != std::string::npos; at = header.find("=?UTF-8?B?", at)) {
            at += 10;
            auto close = header.find("?=", at);
            ASSERT_NE(close, std::string::npos) << c.what;
            auto word = decodeBase64(header.substr(at, close - at));
            ASSERT_FALSE(word.empty()) << c.what;
            if (c.wellFormed) {
                EXPECT_NE(word.front() & 0xC0, 0x80) << c.what << ": a word starts inside a character";
            }
            decoded.append(word.begin(), word.end());
            at = close;
        }
        EXPECT_EQ(decoded, c.subject) << c.what;
    }
}
