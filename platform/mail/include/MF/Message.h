#pragma once

#include <NS/Data.h>
#include <NS/EmailAddress.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace MF {

struct Attachment {
    NS::Data data;
    std::string mimeType;
    std::string fileName;
};

// What a composed mail holds before it is written out.
struct Message {
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    bool bodyIsHTML { false };
    std::vector<Attachment> attachments;
};

// The addresses mail takes are those NS::isValidMailbox (NS/EmailAddress.h) accepts: "local@domain" alone, no
// display name, list, quoting or header smuggled in with a line break.

// Whether an address's local part is outside ASCII ("josé@…"): it goes only to a server that offers
// SMTPUTF8 (RFC 6531), in a message whose headers may then hold UTF-8 (RFC 6532).
bool needsSMTPUTF8(std::string_view address);

// An address with its domain in ASCII (IDNA A-labels, "user@xn--strae-oqa.de"), the local part as it is:
// the address as it goes into the envelope, and into headers when its local part is ASCII.
std::string envelopeAddress(std::string_view address);

// A mailbox "local@domain" or "Display Name <local@domain>" (the name quoted or not), blanks around it ignored.
// Nothing when the address is not a mailbox by NS::isValidMailbox under `rule` (MailboxRule::Written for what a
// stored message names).
struct Mailbox {
    std::string displayName; // quotes and escapes removed; "" when there is none
    std::string address;
};
std::optional<Mailbox> parseMailbox(std::string_view text, NS::MailboxRule rule = NS::MailboxRule::New);

// The recipients typed into a To field: addresses separated by commas, blanks around them ignored. Nothing
// when the list is empty or any entry is not a mailbox (NS::isValidMailbox).
std::optional<std::vector<std::string>> parseRecipientList(std::string_view text);

// The message as an Internet message (RFC 5322 headers with Date and Message-ID, MIME multipart/mixed with a
// UTF-8 text part and base64 attachments), lines ending in CRLF, the text part's too. Header values are cleaned
// of line breaks and control characters and folded to lines of 78 characters where a blank allows (none is
// longer than 998); a subject or sender name outside ASCII, with a word too long for a line, or holding text
// that a reader could take for an encoded word is encoded (RFC 2047, its bytes made valid UTF-8 first: any that
// are not become U+FFFD), as is a file name outside ASCII or too long for a line (RFC 2231, in sections).
std::string formatMessage(const Message&, std::time_t date, const std::string& messageId);

// "<32 hex digits@domain>", the domain taken from `from` (or "keepsake.local").
std::string newMessageId(std::string_view from);

// RFC 5322 date-time in the machine's time zone: "Mon, 14 Dec 2026 13:47:41 +0000".
std::string formatDate(std::time_t date);

// Base64 in lines of 76 characters, each ending in CRLF.
std::string base64Lines(std::span<const std::uint8_t> bytes);

} // namespace MF
