#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mail_testing {

// A tiny SMTP responder on 127.0.0.1 at an ephemeral port, for `sessions` sessions one after another. It records
// the envelope and the message, answers DATA with `dataReply` (250 by default), and stops by itself after the
// sessions, after stop(), or after `limit`, whichever comes first. It reads at most 64 MB a session.
class LocalSMTPServer {
public:
    struct Options {
        int dataReply { 250 };
        int sessions { 1 };
        // The first sessions end at once, unanswered, as when the server is not there.
        int hangUps { 0 };
        // The first message waits for release(): where, holdAt says.
        bool holdFirstMessage { false };
        enum class Hold {
            BeforeAnswer, // received whole, not yet answered
            DuringData, // its first line read, the rest left unread
            AfterAnswer, // answered (with 250, accepted), and the client's next command read but not answered
        };
        Hold holdAt { Hold::BeforeAnswer };
        // Whether EHLO offers SMTPUTF8 (internationalised addresses, RFC 6531).
        bool smtpUTF8 { true };
        // Whether messages are kept (message, acceptedMessages); else only their octets are counted.
        bool keepMessages { true };
        std::chrono::milliseconds limit { std::chrono::seconds(120) }; // far above a loaded machine's slowest delivery
    };
    LocalSMTPServer();
    explicit LocalSMTPServer(Options);
    ~LocalSMTPServer();
    LocalSMTPServer(const LocalSMTPServer&) = delete;
    LocalSMTPServer& operator=(const LocalSMTPServer&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }

    // Waits for the sessions to end; then the fields below are complete.
    void finish();
    // Takes no further session (one under way ends first), then as finish().
    void stop();
    // The answer to the DATA of the sessions from now on.
    void setDataReply(int reply) { m_dataReply = reply; }
    // With holdFirstMessage: waits until the first message is held (false when none came within the limit), and
    // lets it be answered.
    bool waitUntilHeld();
    void release();
    // Whether the first message is held now: it came, and neither release(), stop() nor the limit let it go. A
    // delivery that ended while this holds was ended by the client.
    bool holding() const;
    // Sessions taken (each counted as it begins), and the messages accepted in them, in order.
    int sessionsServed() const;
    std::vector<std::string> acceptedMessages() const;
    // Octets of message text received in all sessions (lines with their CRLF, dot-stuffing undone).
    std::uint64_t receivedOctets() const;
    // After finish() or stop(): connections made that no session took (a client that tried while another
    // session was under way).
    int connectionsLeftWaiting() const;

    // Of the last session:
    std::string mailFrom;
    std::string mailCommand; // the whole MAIL line, with its parameters
    std::vector<std::string> recipients;
    std::string message; // as received, dot-stuffing undone
    std::string authUser;
    std::string authPassword;
    bool sawData { false };

private:
    void run(Options);
    void serve(int client, std::chrono::steady_clock::time_point deadline, const Options&);
    int m_listener { -1 };
    int m_wake[2] { -1, -1 };
    int m_port { 0 };
    std::atomic<int> m_dataReply { 250 };
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold { false };
    bool m_held { false };
    std::chrono::steady_clock::time_point m_deadline;
    int m_served { 0 };
    int m_leftWaiting { 0 };
    std::vector<std::string> m_accepted;
    std::uint64_t m_receivedOctets { 0 };
    std::thread m_thread;
};

std::vector<std::uint8_t> decodeBase64(const std::string&);

// One part of a MIME message (or the message itself): headers by lower-case name, and the decoded body.
struct MimePart {
    std::map<std::string, std::string> headers;
    std::string rawBody;
    std::vector<std::uint8_t> body; // base64 decoded when the part says so
    std::string header(const std::string& name) const;
};

// The top-level headers and the parts of a multipart/mixed message.
struct ParsedMail {
    MimePart top;
    std::vector<MimePart> parts;
};
std::optional<ParsedMail> parseMail(const std::string& text);

std::string readFile(const std::string& path);

} // namespace mail_testing
