#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mail_testing {

// A tiny SMTP responder on 127.0.0.1 at an ephemeral port, for one session. It records the envelope and the
// message, answers DATA with `dataReply` (250 by default), and stops by itself after the session or after
// `limit`, whichever comes first. It reads at most 64 MB.
class LocalSMTPServer {
public:
    struct Options {
        int dataReply { 250 };
        std::chrono::milliseconds limit { std::chrono::seconds(20) };
    };
    LocalSMTPServer();
    explicit LocalSMTPServer(Options);
    ~LocalSMTPServer();
    LocalSMTPServer(const LocalSMTPServer&) = delete;
    LocalSMTPServer& operator=(const LocalSMTPServer&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }

    // Waits for the session to end; then the fields below are complete.
    void finish();

    std::string mailFrom;
    std::vector<std::string> recipients;
    std::string message; // as received, dot-stuffing undone
    std::string authUser;
    std::string authPassword;
    bool sawData { false };

private:
    void run(Options);
    int m_listener { -1 };
    int m_port { 0 };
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
