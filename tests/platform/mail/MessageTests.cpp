/*
 * Checks the MF mail code with GoogleTest. It covers address checks and recipient lists, the text
 * formatMessage builds (CRLF lines, folding, RFC 2047 encoded words, RFC 2231 file names, base64
 * attachments) and SMTP delivery to a LocalSMTPServer. Formatted messages are read back with
 * parseMail and the local helpers decodedWords and fileNameParameter, so each check compares what
 * a mail reader would show with what was put in. Delivery tests call finish() on the server before
 * reading its recorded envelope and message.
 */
#include "MailTestSupport.h"

#include <MF/Delivery.h>
#include <MF/Message.h>
#include <MF/Outbox.h>
#include <NS/EmailAddress.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mail_testing;

namespace {

// The composer takes an address by foundation's one mailbox check: exactly one mailbox, nothing smuggled in.
TEST(MailAddress, OnlyOnePlainAddressPasses)
{
    // Each text is checked twice: by isValidMailbox, and by parseRecipientList, which must return
    // exactly that one address when the text is plain and anything else when it is not.
    struct Case {
        std::string text;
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
        { "p\xc3\xa4rent@example.com", true },
        { "\xc3\xa9l\xc3\xa8ve@\xc3\xa9"
          "cole.fr",
            true },
        { "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xcf\x82@example.gr", true },
        { "user@stra\xc3\x9f"
          "e.de",
            true },
        { "parent@school_x.org", false }, // a host name has no '_'
        { std::string(65, 'p') + "@example.com", false },
        { "p\xc3@example.com", false }, // cut UTF-8
        { "p\xc0\xa0rent@example.com", false }, // overlong blank
        { "pa\xc2\x85rent@example.com", false }, // a control character
        { "pa\xc2\xa0rent@example.com", false }, // a no-break space
        { "pa\xe2\x80\x8brent@example.com", false }, // a zero-width space
        { "pa\xe2\x80\xa8rent@example.com", false }, // a line separator
        { "parent@exa\xc2\xa0mple.com", false }, // no domain IDNA can write
        { "parent@\xe2\x80\x8f"
          "example.com",
            false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NS::isValidMailbox(c.text), c.plain) << c.text;
        // Comparing the optional result with a vector is true only when a list came back and it
        // equals the single text.
        EXPECT_EQ(MF::parseRecipientList(c.text) == std::vector { c.text }, c.plain) << c.text;
    }

    // Blanks around each address and around the comma are trimmed.
    EXPECT_EQ(MF::parseRecipientList(" a@b.example ,c@d.example "),
        (std::vector<std::string> { "a@b.example", "c@d.example" }));
    // Empty input, a list of separators only, and a list with any bad item all give no list at
    // all.
    EXPECT_FALSE(MF::parseRecipientList(""));
    EXPECT_FALSE(MF::parseRecipientList(" , "));
    EXPECT_FALSE(MF::parseRecipientList("a@b.example, not an address"));
}

// A stored message's recipients are read by the same check, under its rule for what earlier versions wrote: those
// addresses still go, the server having the last word; what is no mailbox by any rule leaves the message unread.
TEST(MailAddress, AStoredMessagesRecipientsAreReadByTheRuleForWrittenAddresses)
{
    using Recipients = std::optional<std::vector<std::string>>;
    // Seventy octets in the local part pass here, although the composer's check refuses a local
    // part of 65.
    const std::string longLocal = std::string(70, 'a') + "@example.org";
    struct Case {
        const char* what;
        std::string to;
        Recipients recipients;
    };
    const Case cases[] = {
        { "a domain with '_'", "Ann <ann@school_x.org>", Recipients { { "ann@school_x.org" } } },
        { "a local part past 64 octets", longLocal, Recipients { { longLocal } } },
        { "a domain outside ASCII",
            "ann@\xC3\xA9"
            "cole.fr",
            Recipients { { "ann@\xC3\xA9"
                           "cole.fr" } } },
        { "no domain", "Ann <ann@>", std::nullopt },
        { "a blank in the address", "ann lee@example.org", std::nullopt },
        { "an empty label", "ann@school..org", std::nullopt },
        { "a domain outside ASCII that IDNA refuses", "ann@\xE2\x98\x83.org", std::nullopt },
        { "a domain with a comment", "ann@(x)school.org", std::nullopt },
    };
    // messageRecipients reads the To header of a whole stored message; display names are dropped,
    // and nullopt stands for a message left unread.
    for (const auto& c : cases)
        EXPECT_EQ(MF::messageRecipients("From: t@school.example\r\nTo: " + c.to + "\r\n\r\nHi\r\n"), c.recipients)
            << c.what;
}

TEST(MailMessage, IsAStandardMultipartMessageWhoseAttachmentsDecodeByteEqual)
{
    // A thousand bytes computed from their index, so the attachment round trip covers a spread of
    // byte values and repeats the same way every run.
    std::vector<std::uint8_t> binary;
    for (int i = 0; i < 1000; ++i)
        binary.push_back(static_cast<std::uint8_t>((i * 37) ^ (i >> 3)));
    // Lines that are a lone dot, or that start with dots, would end or be altered by SMTP data if
    // they went out as text; the attachment must come back byte for byte.
    std::string dotted = "\r\n.\r\n.. leading dots\r\n";
    MF::Message message;
    message.from = "teacher@school.example";
    message.to = { "parent@example.com" };
    // The subject, the content type and the file name all carry CRLF; the checks below require
    // that none of them becomes a header line of its own.
    message.subject = "Sam's day\r\nBcc: spy@example.net";
    message.body = "Sam built a tower \xE2\x80\x94 seven blocks!\nSecond line.";
    message.attachments = {
        { NS::Data(binary), "image/png", "moment.png" },
        { NS::Data::fromString(dotted), "audio/mp3", "momentRecording.mp3" },
        { NS::Data::fromString("x"), "text/plain\r\nX-Evil: 1", "na\"me\r\n.txt" },
    };
    // The second argument is the time the Date header is made from, and the third is the
    // Message-ID.
    auto text = MF::formatMessage(message, 1'800'000'000, MF::newMessageId(message.from));

    // Every line ends in CRLF and none is longer than SMTP allows.
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        // Every line, the last one too, must end in LF preceded by CR; the length counted includes
        // that CR.
        EXPECT_EQ(text[end - 1], '\r');
        EXPECT_LE(end - start, 998u);
        start = end + 1;
    }
    // A header line starts after an LF, so these finds show the injected headers never start a
    // line.
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos);
    EXPECT_EQ(text.find("\nX-Evil"), std::string::npos);

    auto mail = parseMail(text);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->top.header("from"), "teacher@school.example");
    EXPECT_EQ(mail->top.header("to"), "parent@example.com");
    // The subject's CR and LF come back as two blanks, with the text after them kept.
    EXPECT_EQ(mail->top.header("subject"), "Sam's day  Bcc: spy@example.net");
    EXPECT_EQ(mail->top.header("mime-version"), "1.0");
    // The Date header shows the year of the timestamp given to formatMessage.
    EXPECT_NE(mail->top.header("date").find("2027"), std::string::npos);
    auto id = mail->top.header("message-id");
    // The generated Message-ID ends with the sender's domain.
    EXPECT_TRUE(id.starts_with("<") && id.ends_with("@school.example>")) << id;
    // The text part comes first, then the three attachments in the order given.
    ASSERT_EQ(mail->parts.size(), 4u);
    EXPECT_EQ(mail->parts[0].header("content-type"), "text/plain; charset=UTF-8");
    // The body's LF goes out as CRLF.
    EXPECT_EQ(std::string(mail->parts[0].body.begin(), mail->parts[0].body.end()),
        "Sam built a tower \xE2\x80\x94 seven blocks!\r\nSecond line.");
    EXPECT_EQ(mail->parts[1].header("content-type"), "image/png; name=\"moment.png\"");
    EXPECT_EQ(mail->parts[1].header("content-disposition"), "attachment; filename=\"moment.png\"");
    EXPECT_EQ(mail->parts[1].body, binary);
    EXPECT_EQ(mail->parts[2].header("content-type"), "audio/mp3; name=\"momentRecording.mp3\"");
    EXPECT_EQ(std::string(mail->parts[2].body.begin(), mail->parts[2].body.end()), dotted);
    // A content type holding CRLF is replaced; 25 is the length of application/octet-stream
    // followed by its semicolon.
    EXPECT_EQ(mail->parts[3].header("content-type").substr(0, 25), "application/octet-stream;");

    message.subject = "Ein Tag f\xC3\xBCr Sam";
    // A subject outside ASCII is sent as RFC 2047 base64 words.
    auto encoded = parseMail(MF::formatMessage(message, 0, "<1@x>"));
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->top.header("subject").starts_with("=?UTF-8?B?")) << encoded->top.header("subject");
}

TEST(MailDelivery, RefusesWhatIsNotSMTPAndKnowsTheLocalMachine)
{
    // Loopback names and addresses count as local, including any 127 address and the IPv6 loopback
    // with or without brackets. A name that only begins with localhost does not.
    for (const char* host : { "localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]" })
        EXPECT_TRUE(MF::isLocalHost(host)) << host;
    for (const char* host : { "mail.example.com", "10.0.0.1", "128.0.0.1", "localhost.example.com", "" })
        EXPECT_FALSE(MF::isLocalHost(host)) << host;

    MF::MailSettings settings { "http://127.0.0.1:1/", "", "", "teacher@school.example" };
    auto error = MF::deliverBySMTP(settings, { "parent@example.com" }, "x\r\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, MF::MailErrorDomain);
    EXPECT_NE(error->localizedFailureReason.find("smtp_url"), std::string::npos);

    // An empty sender is refused with a reason naming mail_from.
    settings = { "smtp://127.0.0.1:1/", "", "", "" };
    error = MF::deliverBySMTP(settings, { "parent@example.com" }, "x\r\n");
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedFailureReason.find("mail_from"), std::string::npos);
}

} // namespace

// A subject outside ASCII goes out as encoded words that decode back to the subject, each cut between characters;
// bytes that are not UTF-8 go as U+FFFD, so every word holds UTF-8 as it says.
TEST(MailMessage, EncodedSubjectWordsDecodeBackAndCutBetweenCharacters)
{
    // Forty two-byte characters make 80 octets, more than one encoded word holds, so the encoder
    // must cut between them.
    const std::string umlauts = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "\xC3\xBC";
        return s;
    }();
    // The leading a shifts the three-byte characters off the three-octet groups that base64 works
    // in.
    const std::string euros = [] {
        std::string s = "a";
        for (int i = 0; i < 30; ++i)
            s += "\xE2\x82\xAC";
        return s;
    }();
    // Sixty U+FFFD characters at three octets each; the cases below cut this to the count each one
    // expects.
    const std::string replaced = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "\xEF\xBF\xBD";
        return s;
    }();
    struct Case {
        const char* what;
        std::string subject;
        std::string shown; // bytes that are not UTF-8 shown as U+FFFD
    };
    const Case cases[] = {
        { "two-byte characters", umlauts, umlauts },
        { "three-byte characters off the word grid", euros, euros },
        { "stray continuation bytes", std::string(60, '\x80'), replaced },
        { "a lead byte among stray continuations", "\xC3" + std::string(59, '\xBF'),
            "\xC3\xBF" + replaced.substr(3 * 2) },
        { "an overlong form and a surrogate", "a\xC0\xAF\xED\xA0\x80", "a" + replaced.substr(0, 15) },
    };
    for (const auto& c : cases) {
        MF::Message message;
        message.from = "teacher@school.example";
        message.to = { "parent@example.com" };
        message.subject = c.subject;
        auto text = MF::formatMessage(message, 0, "<1@x>");
        auto start = text.find("Subject: ");
        ASSERT_NE(start, std::string::npos) << c.what;
        // The header runs on across folded lines, which start with CRLF and a blank.
        auto end = text.find("\r\n", start);
        while (text.compare(end, 3, "\r\n ") == 0)
            end = text.find("\r\n", end + 3);
        auto header = text.substr(start, end - start);
        std::string decoded;
        // Each encoded word is decoded on its own. A first byte of the form 10xxxxxx is a
        // continuation byte, which would mean the cut fell inside a character.
        for (auto at = header.find("=?UTF-8?B?"); at != std::string::npos; at = header.find("=?UTF-8?B?", at)) {
            at += 10;
            auto close = header.find("?=", at);
            ASSERT_NE(close, std::string::npos) << c.what;
            auto word = decodeBase64(header.substr(at, close - at));
            ASSERT_FALSE(word.empty()) << c.what;
            EXPECT_NE(word.front() & 0xC0, 0x80) << c.what << ": a word starts inside a character";
            decoded.append(word.begin(), word.end());
            at = close;
        }
        EXPECT_EQ(decoded, c.shown) << c.what;
    }
}

namespace {

// The text of RFC 2047 encoded words (blanks between them dropped); text that is not such a word is kept.
std::string decodedWords(const std::string& header)
{
    // Blanks are held in pending and kept only when ordinary text follows, so blanks before an
    // encoded word and at the end are dropped. For example, "a =?UTF-8?B?...?= b" gives a, the
    // word's text, a blank and b.
    std::string out, pending;
    std::size_t at = 0;
    while (at < header.size()) {
        if (header.compare(at, 10, "=?UTF-8?B?") == 0) {
            auto close = header.find("?=", at + 10);
            auto word = decodeBase64(header.substr(at + 10, close - at - 10));
            out.append(word.begin(), word.end());
            pending.clear();
            at = close + 2;
        } else if (header[at] == ' ' || header[at] == '\t') {
            pending += header[at++];
        } else {
            out += pending + header[at++];
            pending.clear();
        }
    }
    return out;
}

// A file name parameter, whole or in RFC 2231 sections, decoded; a quoted one as the many readers that decode
// encoded words there show it.
std::string fileNameParameter(const std::string& header, const std::string& key)
{
    // A quoted value is taken as such a reader would show it, with encoded words decoded; the
    // search needs the key followed directly by =".
    auto quoted = header.find(key + "=\"");
    if (quoted != std::string::npos) {
        auto start = quoted + key.size() + 2;
        return decodedWords(header.substr(start, header.find('"', start) - start));
    }
    std::string encoded;
    // An RFC 2231 value is taken whole from key*= up to the next semicolon. Otherwise it is joined
    // from the sections key*0*=, key*1*= and so on, until an index is missing.
    auto whole = header.find(key + "*=");
    if (whole != std::string::npos) {
        encoded = header.substr(whole + key.size() + 2, header.find(';', whole) - whole - key.size() - 2);
    } else {
        for (int i = 0;; ++i) {
            auto tag = key + "*" + std::to_string(i) + "*=";
            auto at = header.find(tag);
            if (at == std::string::npos)
                break;
            at += tag.size();
            encoded += header.substr(at, header.find(';', at) - at);
        }
    }
    // Anything not in the UTF-8'' form comes back as a marker holding the whole header, so a
    // failing comparison shows it.
    if (!encoded.starts_with("UTF-8''"))
        return "(not encoded: " + header + ")";
    std::string out;
    // Decodes percent escapes after the seven-octet prefix; for example, UTF-8''a%20b gives "a b".
    for (std::size_t i = 7; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            out += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

// Adds whole pieces while they fit, then pads with x to exactly that many octets: repeated("ab",
// 5) is ababx.
std::string repeated(const std::string& piece, std::size_t octets)
{
    std::string out;
    while (out.size() + piece.size() <= octets)
        out += piece;
    return out + std::string(octets - out.size(), 'x');
}

} // namespace

// Long header values fold into lines of at most 78 characters and unfold to what was given; a sender's name and
// a file name outside ASCII are encoded; the text part's line breaks go as CRLF.
TEST(MailMessage, LongHeadersFoldAndComeBackWhole)
{
    // Two hundred recipients make a To header far longer than one line, so it has to fold.
    std::vector<std::string> recipients;
    for (int i = 0; i < 200; ++i)
        recipients.push_back("parent" + std::to_string(i) + "@example.com");
    struct Case {
        const char* what;
        std::string from;
        std::string subject;
        std::string fileName;
        std::string fromShown; // the From header, encoded words decoded
    };
    const Case cases[] = {
        { "a long subject of words", "Ms Lee <lee@school.example>", repeated("Sam built a tower ", 10'032),
            "moment.png", "Ms Lee <lee@school.example>" },
        { "one word longer than a line", "Frau M\xC3\xBCller <m@school.example>", std::string(10'032, 'w'),
            repeated("very long name ", 300) + ".png", "Frau M\xC3\xBCller <m@school.example>" },
        { "names with specials and outside ASCII", "Lee, Sam \"Jr\" <lee@school.example>", "Short",
            repeated("\xC3\xA4rger ", 200) + ".png", "\"Lee, Sam \\\"Jr\\\"\" <lee@school.example>" },
        { "a long file name without blanks", "lee@school.example", "Short", std::string(300, 'a') + ".png",
            "lee@school.example" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MF::Message message;
        message.from = c.from;
        message.to = recipients;
        message.subject = c.subject;
        message.body = "one\ntwo\r\nthree\rfour";
        message.attachments = { { NS::Data::fromString("x"), "image/png", c.fileName } };
        auto text = MF::formatMessage(message, 0, MF::newMessageId(message.from));
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            // Lines are measured without their CRLF, and the next LF must be the one ending this
            // line, so no bare LF hides inside it.
            ASSERT_LE(end - start, 78u) << text.substr(start, 100);
            ASSERT_EQ(text.find('\n', start), end + 1) << "a line break that is not CRLF";
            start = end + 2;
        }
        auto mail = parseMail(text);
        ASSERT_TRUE(mail);
        // The subject must come back whole once parsePart has unfolded it and decodedWords has
        // decoded its words.
        EXPECT_EQ(decodedWords(mail->top.header("subject")), c.subject);
        EXPECT_EQ(decodedWords(mail->top.header("from")), c.fromShown);
        std::string to;
        for (const auto& recipient : recipients)
            to += (to.empty() ? "" : ", ") + recipient;
        // parsePart removes only the line break when unfolding, so the To header must equal the
        // list joined by comma and blank; folds may fall only at those blanks.
        EXPECT_EQ(mail->top.header("to"), to);
        ASSERT_EQ(mail->parts.size(), 2u);
        // LF, CRLF and a lone CR in the body each go out as CRLF.
        EXPECT_EQ(std::string(mail->parts[0].body.begin(), mail->parts[0].body.end()), "one\r\ntwo\r\nthree\r\nfour");
        // The file name must come back the same from the disposition's filename parameter and from
        // the type's name parameter.
        EXPECT_EQ(fileNameParameter(mail->parts[1].header("content-disposition"), "filename"), c.fileName);
        EXPECT_EQ(fileNameParameter(mail->parts[1].header("content-type"), "name"), c.fileName);
    }
}

// What the teacher typed into a subject or a sender's name is what the parent's mail reader shows: a name with a
// comma is quoted, a word too long for a line is encoded rather than left on a line of its own, bytes that are not
// UTF-8 show as U+FFFD, and text that looks like an encoded word is itself encoded so the reader does not decode it.
TEST(MailMessage, HeaderTextShowsAsTyped)
{
    const std::string longWord(2000, 'A');
    const std::string lookalike = "=?UTF-8?B?SGk=?=";
    struct Case {
        const char* what;
        std::string from;
        std::string subject;
        std::string fromShown; // the unfolded From header, encoded words decoded
        std::string subjectShown;
        // Most cases keep this plain file name and expect it shown as is.
        std::string fileName = "moment.png";
        std::string fileNameShown = "moment.png";
    };
    const Case cases[] = {
        { "a name with a comma and no quotes", "Lee, Sam <lee@school.example>", "Hello",
            "\"Lee, Sam\" <lee@school.example>", "Hello" },
        { "a name with one long word", longWord + " <lee@school.example>", "Hello", longWord + " <lee@school.example>",
            "Hello" },
        { "a quoted name with one long word", "\"Lee, " + longWord + "\" <lee@school.example>", "Hello",
            "Lee, " + longWord + " <lee@school.example>", "Hello" },
        { "a subject with one word longer than a line", "lee@school.example", std::string(90, 'w'),
            "lee@school.example", std::string(90, 'w') },
        { "bytes that are not UTF-8", "M\xFCller <m@school.example>", "caf\xE9 au lait",
            "M\xEF\xBF\xBDller <m@school.example>", "caf\xEF\xBF\xBD au lait", "caf\xE9.png", "caf\xEF\xBF\xBD.png" },
        { "text that looks like an encoded word", lookalike + " <lee@school.example>", "Re: " + lookalike,
            lookalike + " <lee@school.example>", "Re: " + lookalike, lookalike + ".png", lookalike + ".png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields in order are sender, recipients, subject, body, a flag left false, and
        // attachments.
        MF::Message message { c.from, { "parent@example.com" }, c.subject, "Body", false,
            { { NS::Data::fromString("x"), "image/png", c.fileName } } };
        auto text = MF::formatMessage(message, 0, "<1@x>");
        // Only the header lines, through the CRLF of the last one, are measured here.
        auto head = text.substr(0, text.find("\r\n\r\n") + 2);
        for (std::size_t start = 0; start < head.size();) {
            auto end = head.find("\r\n", start);
            EXPECT_LE(end - start, 78u) << head.substr(start, 100);
            start = end + 2;
        }
        auto mail = parseMail(text);
        ASSERT_TRUE(mail);
        EXPECT_EQ(decodedWords(mail->top.header("from")), c.fromShown);
        EXPECT_EQ(decodedWords(mail->top.header("subject")), c.subjectShown);
        ASSERT_EQ(mail->parts.size(), 2u);
        EXPECT_EQ(fileNameParameter(mail->parts[1].header("content-disposition"), "filename"), c.fileNameShown);
        EXPECT_EQ(fileNameParameter(mail->parts[1].header("content-type"), "name"), c.fileNameShown);
    }
}

// Addresses outside ASCII go the standard way: a domain in IDNA's ASCII form to any server; a local part outside
// ASCII only to a server that offers SMTPUTF8 (MAIL FROM then says SMTPUTF8), else refused before MAIL FROM.
TEST(MailDelivery, AddressesOutsideASCIIGoWithSMTPUTF8OrIDNA)
{
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        bool serverOffersSMTPUTF8;
        std::string envelopeTo; // empty: refused
        std::string headerTo;
    };
    const Case cases[] = {
        { "a local part outside ASCII", "teacher@school.example", "jos\xc3\xa9@example.com", true,
            "jos\xc3\xa9@example.com", "jos\xc3\xa9@example.com" },
        { "local part and domain outside ASCII", "teacher@school.example",
            "\xc3\xa9l\xc3\xa8ve@\xc3\xa9"
            "cole.fr",
            true, "\xc3\xa9l\xc3\xa8ve@xn--cole-9oa.fr",
            "\xc3\xa9l\xc3\xa8ve@\xc3\xa9"
            "cole.fr" },
        { "a domain outside ASCII, to a server without SMTPUTF8",
            "teacher@stra\xc3\x9f"
            "e.de",
            "user@stra\xc3\x9f"
            "e.de",
            false, "user@xn--strae-oqa.de", "user@xn--strae-oqa.de" },
        { "a local part outside ASCII, to a server without SMTPUTF8", "teacher@school.example",
            "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xcf\x82@example.gr", false, "", "" },
        { "a sender outside ASCII, to a server without SMTPUTF8",
            "Lee <l\xc3\xa9"
            "e@school.example>",
            "parent@example.com", false, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server offers SMTPUTF8 in EHLO only when the case says so.
        LocalSMTPServer server({ .smtpUTF8 = c.serverOffersSMTPUTF8 });
        MF::MailSettings settings { server.url(), "", "", c.from };
        MF::Message message { c.from, { c.to }, "Hi", "Body", false, {} };
        auto text = MF::formatMessage(message, 0, MF::newMessageId(c.from));
        bool answered = false;
        // answered is expected to be true in every case, including the refused ones.
        auto error = MF::deliverBySMTP(settings, { c.to }, text, answered);
        server.finish();
        EXPECT_TRUE(answered);
        if (c.envelopeTo.empty()) {
            ASSERT_TRUE(error);
            EXPECT_NE(error->localizedFailureReason.find("SMTPUTF8"), std::string::npos);
            // serve() clears mailCommand each session, so an empty value shows no MAIL was sent.
            EXPECT_EQ(server.mailCommand, "") << "refused before MAIL FROM";
            EXPECT_FALSE(server.sawData);
            continue;
        }
        ASSERT_FALSE(error) << error->description();
        EXPECT_EQ(server.recipients, std::vector<std::string> { c.envelopeTo });
        // MAIL must end in SMTPUTF8 exactly when one of the two addresses needs it.
        bool utf8 = MF::needsSMTPUTF8(c.to) || MF::needsSMTPUTF8(c.from);
        EXPECT_EQ(server.mailCommand.ends_with(" SMTPUTF8"), utf8) << server.mailCommand;
        auto mail = parseMail(server.message);
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->top.header("to"), c.headerTo);
        if (!utf8) {
            // Without SMTPUTF8, every octet of the headers must be below 0x80.
            auto head = server.message.substr(0, server.message.find("\r\n\r\n"));
            EXPECT_TRUE(std::ranges::all_of(head, [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
                << "a message for any server has ASCII headers: " << head;
        }
    }
}

// The sender's address alone goes into the envelope, and the message names it with its display name.
// The configured sender, a setting earlier versions took (a '_' in its domain too), goes on working.
TEST(MailDelivery, TheEnvelopeCarriesTheSendersAddressAlone)
{
    // Each configured sender is paired with the bare address the envelope must carry.
    const std::pair<std::string, std::string> senders[] = {
        { "Frau M\xC3\xBCller <m@school.example>", "m@school.example" },
        { "Office <office@school_x.example>", "office@school_x.example" },
    };
    for (const auto& [from, address] : senders) {
        LocalSMTPServer server;
        MF::MailSettings settings { server.url(), "", "", from };
        MF::Message message { settings.mailFrom, { "parent@example.com" }, "Hi", "Body", false, {} };
        // A falsy result means the delivery succeeded.
        EXPECT_FALSE(MF::deliverBySMTP(settings, message.to, MF::formatMessage(message, 0, "<1@x>"))) << from;
        server.finish();
        EXPECT_EQ(server.mailFrom, address);
        // The display name outside ASCII must not appear raw anywhere; it goes out encoded.
        EXPECT_EQ(server.message.find("M\xC3\xBCller"), std::string::npos);
        auto mail = parseMail(server.message);
        ASSERT_TRUE(mail) << from;
        // The From header decodes back to the configured sender, display name included.
        EXPECT_EQ(decodedWords(mail->top.header("from")), settings.mailFrom);
    }
}

TEST(MailMessage, Base64IsPaddedAndCutIntoLinesOf76)
{
    struct Case {
        std::string bytes;
        std::string encoded;
    };
    // Each case pairs input octets with the expected text. 57 octets make exactly 76 symbols, so
    // one more octet starts a second line of two symbols and padding. Empty input gives empty text
    // with no line break.
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==\r\n" },
        { "fo", "Zm8=\r\n" },
        { "foo", "Zm9v\r\n" },
        { "foob", "Zm9vYg==\r\n" },
        { std::string(57, '\0'), std::string(76, 'A') + "\r\n" },
        { std::string(58, '\0'), std::string(76, 'A') + "\r\nAA==\r\n" },
    };
    for (const auto& c : cases) {
        // The span views the string's bytes as octets without copying them.
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(MF::base64Lines(bytes), c.encoded) << c.bytes.size() << " bytes";
    }
}
