#pragma once

#include <NS/Error.h>

#include <optional>
#include <string>
#include <vector>

namespace MF {

inline const std::string MailErrorDomain = "MFMailComposeErrorDomain";
enum MailErrorCode { MailErrorSaveFailed = 0, MailErrorSendFailed = 1 };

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

// Delivers `message` to `recipients` over SMTP with libcurl, blocking (call it off the main thread).
// smtps:// uses TLS from the start; smtp:// must upgrade with STARTTLS unless the server is this machine. Any
// other scheme is refused. Nothing on success, else an error whose texts name no secret.
std::optional<NS::Error> deliverBySMTP(
    const MailSettings&, const std::vector<std::string>& recipients, const std::string& message);
// The same, also telling whether the server answered at all: a failure without an answer is the connection's,
// not the message's.
std::optional<NS::Error> deliverBySMTP(
    const MailSettings&, const std::vector<std::string>& recipients, const std::string& message, bool& serverAnswered);

// Whether a URL's host is this machine (localhost, 127.0.0.0/8, ::1).
bool isLocalHost(const std::string& host);

} // namespace MF
