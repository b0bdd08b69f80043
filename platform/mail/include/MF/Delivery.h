#pragma once

#include <NS/Error.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace MF {

inline const std::string MailErrorDomain = "MFMailComposeErrorDomain";
enum MailErrorCode { MailErrorSaveFailed = 0, MailErrorSendFailed = 1 };

// The error of a delivery that did not take place: MailErrorSendFailed with the reason, which names no secret.
NS::Error sendError(std::string reason);

// Where mail goes: the settings smtp_url, smtp_user, smtp_password and mail_from (keepsake.conf or
// KEEPSAKE_<KEY>). All empty by default: then mail is only written into the outbox. The password is never
// printed, logged or put into an error.
struct MailSettings {
    std::string smtpURL;
    std::string smtpUser;
    std::string smtpPassword;
    std::string mailFrom;

    static MailSettings current();
    bool deliversBySMTP() const { return !smtpURL.empty(); }
};

// <home>/outbox and <home>/sent, created owner-only on first use.
std::string outboxFolder();
std::string sentFolder();

// Writes the message text into the outbox (0600, atomically). The path, or nothing when it cannot be written.
std::optional<std::string> writeToOutbox(const std::string& message);
// Moves a delivered message from the outbox into sent/. The new path, or nothing when it could not move.
std::optional<std::string> moveToSent(const std::string& outboxPath);

// Whether the outbox folder exists (or can be made) and is writable.
bool outboxWritable();

// How long one delivery may take. Reaching the server (TCP and TLS) within `connect`; each answer of the server
// within `reply`; the transfer never stalled (next to nothing moving) for `stall`; and the whole delivery within
// `base` plus the time the message takes at `slowestBytesPerSecond`. Tests shorten them.
struct DeliveryLimits {
    std::chrono::seconds connect { 20 };
    std::chrono::seconds reply { 60 };
    std::chrono::seconds stall { 60 };
    std::chrono::seconds base { 120 };
    std::uint64_t slowestBytesPerSecond { 16 * 1024 };
};
DeliveryLimits deliveryLimits();
void setDeliveryLimits(const DeliveryLimits&);

// Ends every delivery under way within about a second (its message stays where it is, to go at the next start)
// and lets none start until resumeDeliveries(): the program calls it as it quits, so quitting never waits for
// mail. Any thread.
void abandonDeliveries();
void resumeDeliveries();
bool deliveriesAbandoned();

// A message's bytes as they go: fills up to `room` bytes of `buffer` and returns how many (0 at the end), or
// nothing when the message cannot be read.
using MessageSource = std::function<std::optional<std::size_t>(char* buffer, std::size_t room)>;

// Delivers `message` to `recipients` over SMTP with libcurl, blocking (call it off the main thread).
// smtps:// uses TLS from the start; smtp:// must upgrade with STARTTLS unless the server is this machine. Any
// other scheme is refused. Nothing on success, else an error whose texts name no secret.
std::optional<NS::Error> deliverBySMTP(
    const MailSettings&, const std::vector<std::string>& recipients, const std::string& message);
// The same, also telling whether the server answered at all: a failure without an answer (none, too late, or
// the delivery was abandoned) is the connection's, not the message's.
std::optional<NS::Error> deliverBySMTP(
    const MailSettings&, const std::vector<std::string>& recipients, const std::string& message, bool& serverAnswered);
// The same, the message read piece by piece from `source` (`size` octets or about, for the time limit) so that
// memory does not grow with it; `stop` (polled about once a second, may be empty) ends it early.
std::optional<NS::Error> deliverBySMTP(const MailSettings&, const std::vector<std::string>& recipients,
    const MessageSource& source, std::uint64_t size, bool& serverAnswered, const std::function<bool()>& stop);

// Whether a URL's host is this machine (localhost, 127.0.0.0/8, ::1).
bool isLocalHost(const std::string& host);

} // namespace MF
