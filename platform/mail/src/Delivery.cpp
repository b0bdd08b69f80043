/*
 * Sends a formatted message to an SMTP server through libcurl, and keeps the outbox and sent
 * folders that messages are stored in. A message is written to the outbox under a fresh name and
 * handed to deliverBySMTP. Afterwards moveToSent renames it into the sent folder. deliverBySMTP
 * checks the settings and smtp_url, then sets up one curl handle per delivery, with time limits
 * taken from the shared DeliveryLimits. Callbacks can end the transfer: checkStop when the program
 * quits or the caller asks, and beforeMail for a server without SMTPUTF8 when an address needs it.
 * The abandoned flag and the limits are shared by all deliveries, and each delivery reads the
 * limits once under their mutex.
 */
#include "MF/Delivery.h"

#include "MF/Message.h"

#include <NS/Data.h>
#include <NS/Settings.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>

namespace MF {

namespace {

    // Creates the folder under the keepsake home if needed and narrows it to its owner. Errors
    // from either step are ignored here, so a caller that must know checks the folder afterwards,
    // as outboxWritable does.
    std::string ownerOnlyFolder(const std::string& name)
    {
        auto folder = NS::keepsakeHome() + "/" + name;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
        return folder;
    }

    // Names a stored message by the current UTC time to the second plus 32 random bits in hex, in
    // the form mail-YYYYMMDD-HHMMSS-xxxxxxxx.eml. Two messages written in the same second differ
    // unless the random parts collide.
    std::string newFileName()
    {
        std::time_t now = std::time(nullptr);
        std::tm utc {};
        gmtime_r(&now, &utc);
        std::random_device device;
        return fmt::format("mail-{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}-{:08x}.eml", utc.tm_year + 1900, utc.tm_mon + 1,
            utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, device());
    }

    // The curl read callback asks the source for up to size*count bytes. A count of 0 ends the
    // upload, and an empty optional aborts the transfer with an error.
    std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* user)
    {
        const auto& source = *static_cast<const MessageSource*>(user);
        auto n = source(buffer, size * count);
        return n ? *n : CURL_READFUNC_ABORT;
    }

    // Set while the program quits. It is read at the start of each delivery and by checkStop
    // during one, so it ends deliveries already under way as well as new ones.
    std::atomic<bool> abandoned { false };

    // Guards limits. Deliveries copy the whole struct through deliveryLimits, so one delivery
    // never sees half of a change made by setDeliveryLimits.
    std::mutex limitsMutex;
    DeliveryLimits limits;

    // Called by the library about once a second, whatever the transfer is doing: non-zero ends it.
    int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // An empty stop function counts as never asking to stop.
        const auto& stop = *static_cast<const std::function<bool()>*>(user);
        return abandoned.load() || (stop && stop()) ? 1 : 0;
    }

    // What the server offers, read from its EHLO reply as the library logs it.
    struct ServerOffer {
        // Whether the reply to the latest EHLO listed SMTPUTF8.
        bool smtpUTF8 { false };
        // Set before the transfer when the sender or any recipient has a local part outside ASCII.
        bool needsSMTPUTF8 { false };
        // Set by beforeMail when it ends the session. This tells that case apart from a stop by
        // checkStop, which ends the transfer with the same curl code.
        bool refused { false };
    };

    // This debug callback runs only while CURLOPT_VERBOSE is on. deliverBySMTP turns it on just
    // when needsSMTPUTF8 holds, so the offer is read only when it matters.
    int watchReplies(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
    {
        auto* offer = static_cast<ServerOffer*>(user);
        std::string_view text(data, size);
        if (type == CURLINFO_HEADER_OUT && (text.starts_with("EHLO ") || text.starts_with("ehlo ")))
            offer->smtpUTF8 = false; // a new greeting (again after STARTTLS): only its reply counts
        // An EHLO reply line is 250- or 250 followed by a keyword. SMTPUTF8 matches in any case
        // and must end the line or be followed by a blank. For example, 250-SMTPUTF8\r\n passes
        // (14 characters, rest \r\n), while 250-SMTPUTF8X fails on the X.
        if (type == CURLINFO_HEADER_IN && text.size() >= 12 && text.starts_with("250")
            && (text[3] == '-' || text[3] == ' ')) {
            auto keyword = text.substr(4, 8);
            auto rest = text.substr(12);
            bool upper = std::ranges::equal(keyword, std::string_view("SMTPUTF8"),
                [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
            if (upper && (rest.empty() || rest.front() == '\r' || rest.front() == '\n' || rest.front() == ' '))
                offer->smtpUTF8 = true;
        }
        return 0;
    }

    // Called once the session is set up (greeting, EHLO, STARTTLS and login done), before MAIL FROM: a message
    // that needs SMTPUTF8 goes no further with a server that does not offer it.
    int beforeMail(void* user, char*, char*, int, int)
    {
        auto* offer = static_cast<ServerOffer*>(user);
        if (offer->needsSMTPUTF8 && !offer->smtpUTF8) {
            offer->refused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
    }

    // curl_global_init runs once for the process, under call_once, on the first delivery.
    void initialiseCurl()
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

} // namespace

// Every delivery failure has the same domain, code and summary; only the reason differs.
NS::Error sendError(std::string reason)
{
    return NS::Error::make(MailErrorDomain, MailErrorSendFailed, "The message could not be sent.", std::move(reason));
}

// Reads the four mail settings. A missing one comes back as an empty string, which callers treat
// as not set.
MailSettings MailSettings::current()
{
    const auto& settings = NS::Settings::shared();
    MailSettings out;
    out.smtpURL = settings.valueOr("smtp_url", "");
    out.smtpUser = settings.valueOr("smtp_user", "");
    out.smtpPassword = settings.valueOr("smtp_password", "");
    out.mailFrom = settings.valueOr("mail_from", "");
    return out;
}

std::string outboxFolder() { return ownerOnlyFolder("outbox"); }
std::string sentFolder() { return ownerOnlyFolder("sent"); }

// outboxFolder first tries to create the folder. This then reports whether it exists and whether
// the process may add and enter files in it.
bool outboxWritable()
{
    auto folder = outboxFolder();
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> writeToOutbox(const std::string& message)
{
    auto path = outboxFolder() + "/" + newFileName();
    if (!NS::Data::fromString(message).writeToFile(path, true))
        return std::nullopt;
    return path;
}

// Keeps the outbox file name, so the sent copy matches the outbox one. On a failed rename the file
// stays in the outbox and nullopt comes back.
std::optional<std::string> moveToSent(const std::string& outboxPath)
{
    auto target = sentFolder() + "/" + std::filesystem::path(outboxPath).filename().string();
    std::error_code ec;
    std::filesystem::rename(outboxPath, target, ec);
    if (ec)
        return std::nullopt;
    return target;
}

bool isLocalHost(const std::string& host)
{
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name == "localhost" || name == "::1")
        return true;
    in_addr v4 {};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

DeliveryLimits deliveryLimits()
{
    std::lock_guard lock(limitsMutex);
    return limits;
}

void setDeliveryLimits(const DeliveryLimits& newLimits)
{
    std::lock_guard lock(limitsMutex);
    limits = newLimits;
}

void abandonDeliveries() { abandoned = true; }
void resumeDeliveries() { abandoned = false; }
bool deliveriesAbandoned() { return abandoned.load(); }

// Convenience form for callers that do not need to know whether the server replied.
std::optional<NS::Error> deliverBySMTP(
    const MailSettings& settings, const std::vector<std::string>& recipients, const std::string& message)
{
    bool answered = false;
    return deliverBySMTP(settings, recipients, message, answered);
}

std::optional<NS::Error> deliverBySMTP(const MailSettings& settings, const std::vector<std::string>& recipients,
    const std::string& message, bool& serverAnswered)
{
    std::size_t offset = 0;
    // Hands out the string in pieces of at most room bytes from a running offset. Once the offset
    // reaches the end, each call returns 0, which ends the upload.
    MessageSource source = [&](char* buffer, std::size_t room) -> std::optional<std::size_t> {
        auto n = std::min(room, message.size() - offset);
        std::memcpy(buffer, message.data() + offset, n);
        offset += n;
        return n;
    };
    return deliverBySMTP(settings, recipients, source, message.size(), serverAnswered, {});
}

std::optional<NS::Error> deliverBySMTP(const MailSettings& settings, const std::vector<std::string>& recipients,
    const MessageSource& source, std::uint64_t size, bool& serverAnswered, const std::function<bool()>& stop)
{
    // Reset first, so every early return reports that no server replied.
    serverAnswered = false;
    if (abandoned)
        return sendError("The delivery was stopped as the program quits; the message waits in the outbox.");
    initialiseCurl();
    if (recipients.empty())
        return sendError("The message has no recipient.");
    if (settings.mailFrom.empty())
        return sendError("The setting mail_from is not set.");
    // The configured sender is read by the rule earlier versions took it by: a setting that worked goes on working.
    auto sender = parseMailbox(settings.mailFrom, NS::MailboxRule::Written);
    if (!sender)
        return sendError("The setting mail_from is not an e-mail address.");

    // smtp_url is split with curl's own URL parser, so the scheme and host checked here are the
    // ones the transfer uses. A URL it cannot parse leaves both empty and fails the scheme check.
    CURLU* url = curl_url();
    std::string scheme, host;
    if (curl_url_set(url, CURLUPART_URL, settings.smtpURL.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(url, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part)
            scheme = part;
        curl_free(part);
        part = nullptr;
        if (curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
            host = part;
        curl_free(part);
    }
    curl_url_cleanup(url);
    if (scheme != "smtp" && scheme != "smtps")
        return sendError("The setting smtp_url must start with smtp:// or smtps://.");
    if (host.empty())
        return sendError("The setting smtp_url names no server.");

    CURL* curl = curl_easy_init();
    if (!curl)
        return sendError("The mail library could not start.");
    // The envelope's domains go in ASCII (IDNA), so only a local part outside ASCII needs SMTPUTF8; the library
    // then adds SMTPUTF8 to MAIL FROM when the server offers it.
    ServerOffer offer;
    offer.needsSMTPUTF8 = needsSMTPUTF8(sender->address);
    curl_slist* rcpt = nullptr;
    for (const auto& recipient : recipients) {
        offer.needsSMTPUTF8 = offer.needsSMTPUTF8 || needsSMTPUTF8(recipient);
        // Each recipient goes in angle brackets with its domain as IDNA. The list stays owned here
        // and is freed only after curl_easy_perform, which reads it.
        rcpt = curl_slist_append(rcpt, ("<" + envelopeAddress(recipient) + ">").c_str());
    }
    std::string from = "<" + envelopeAddress(sender->address) + ">";

    curl_easy_setopt(curl, CURLOPT_URL, settings.smtpURL.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // TLS is required for every server except one on this machine, which may speak plain SMTP.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(isLocalHost(host) ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Credentials are set only when a user name is given; a password alone is never sent.
    if (!settings.smtpUser.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.smtpUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.smtpPassword.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
    // curl keeps pointers to source, stop and offer, so all three must live until
    // curl_easy_perform returns. They are parameters and locals of this call.
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Time limits: a server that is slow or stalls ends the delivery, never the program's patience.
    auto limit = deliveryLimits();
    // The overall limit is base plus one second for every slowestBytesPerSecond bytes of message,
    // and a rate of 0 counts as 1. With base 60, a 5,000,000-byte message and 50,000 bytes per
    // second, this gives 60 + 100 = 160 seconds.
    auto total = limit.base.count() + static_cast<long>(size / std::max<std::uint64_t>(1, limit.slowestBytesPerSecond));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limit.connect.count()));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limit.reply.count()));
    // With a floor of 1 byte per second, a transfer that moves nothing for stall seconds is ended.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limit.stall.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, total);
    // Quitting (or the caller) ends a delivery under way. The connection closes with this handle (its QUIT under
    // the same limits and the same stop), never later from the library's cache.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // The progress callback, and with it checkStop, runs only with progress turned on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watchReplies);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &offer);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, offer.needsSMTPUTF8 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, beforeMail);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &offer);

    CURLcode result = curl_easy_perform(curl);
    // The reply code is read before cleanup frees the handle. A value of 0 means no SMTP reply was
    // ever received.
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    serverAnswered = response != 0;
    if (result == CURLE_OK)
        return std::nullopt;
    if (result == CURLE_OPERATION_TIMEDOUT || (result == CURLE_ABORTED_BY_CALLBACK && !offer.refused))
        serverAnswered = false; // the connection's failure: the messages after this one wait with it
    if (result == CURLE_ABORTED_BY_CALLBACK && !offer.refused)
        return sendError("The delivery was stopped; the message waits in the outbox.");
    if (offer.refused)
        return sendError("The mail server does not take addresses outside ASCII (it offers no SMTPUTF8); the "
                         "message waits in the outbox.");
    // The library's own text and the server's reply code: neither carries the account or its password.
    auto reason = response ? fmt::format("{} (server reply {})", curl_easy_strerror(result), response)
                           : std::string(curl_easy_strerror(result));
    return sendError(reason);
}

} // namespace MF
