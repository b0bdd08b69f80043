/*
 * Runs a loopback SMTP responder on a background thread, and adds helpers that decode base64,
 * split a multipart MIME message and read a file, so tests can deliver mail and look at what
 * arrived. The constructor binds the listener and a wake pipe, then starts the thread. The thread
 * accepts one session at a time in run() and speaks SMTP in serve(). The test thread uses getters
 * guarded by the mutex and waits on the condition variable for a held message. It must call
 * finish() or stop() before reading the public per-session fields, because the server thread
 * writes those without the lock.
 */
#include "MailTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace mail_testing {

LocalSMTPServer::LocalSMTPServer()
    : LocalSMTPServer(Options {})
{
}

LocalSMTPServer::LocalSMTPServer(Options options)
    : m_dataReply(options.dataReply)
    , m_hold(options.holdFirstMessage)
    , m_deadline(std::chrono::steady_clock::now() + options.limit)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads which one, so port() and
    // url() are valid before any client connects.
    address.sin_port = 0;
    // A failure in socket, bind, listen or the wake pipe throws, so a constructed server has a
    // listener and both pipe ends.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The thread starts last, after m_port and the descriptors are set, and gets its own copy of
    // options.
    m_thread = std::thread([this, options] { run(options); });
}

LocalSMTPServer::~LocalSMTPServer() { stop(); }

void LocalSMTPServer::finish()
{
    // Joining comes first: the thread ends after its last session, at the deadline or on a wake
    // byte, so finish() without stop() can block until the limit.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0) {
        // Connections still queued on the listener were never served; a zero-timeout poll drains
        // them, closing each one and counting it in m_leftWaiting.
        pollfd pending { m_listener, POLLIN, 0 };
        while (::poll(&pending, 1, 0) > 0) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                break;
            ::close(client);
            std::lock_guard lock(m_mutex);
            ++m_leftWaiting;
        }
    }
    // Resetting to -1 means a second call, such as stop() followed by the destructor, closes
    // nothing twice.
    for (int* fd : { &m_listener, &m_wake[0], &m_wake[1] }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void LocalSMTPServer::stop()
{
    // Releasing before waking lets a session blocked in hold() go on; otherwise the join in
    // finish() would wait until the deadline.
    release();
    // The byte makes run()'s poll return so no further session is accepted; a session already in
    // serve() is not interrupted. The (void)! discards write's result without a warning.
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    finish();
}

bool LocalSMTPServer::waitUntilHeld()
{
    std::unique_lock lock(m_mutex);
    // With a predicate, wait_until returns m_held as it stands at the deadline, so false means no
    // message was held in time.
    return m_changed.wait_until(lock, m_deadline, [&] { return m_held; });
}

void LocalSMTPServer::release()
{
    std::lock_guard lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
}

bool LocalSMTPServer::holding() const
{
    std::lock_guard lock(m_mutex);
    // Past the deadline, hold() has stopped waiting even while m_hold is still true, hence the
    // clock check.
    return m_held && m_hold && std::chrono::steady_clock::now() < m_deadline;
}

int LocalSMTPServer::connectionsLeftWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_leftWaiting;
}

int LocalSMTPServer::sessionsServed() const
{
    std::lock_guard lock(m_mutex);
    return m_served;
}

std::vector<std::string> LocalSMTPServer::acceptedMessages() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::uint64_t LocalSMTPServer::receivedOctets() const
{
    std::lock_guard lock(m_mutex);
    return m_receivedOctets;
}

namespace {

    int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A passed deadline gives 0 rather than a negative count, because poll waits forever on a
        // negative timeout; with 0 the poll returns at once and the caller gives up.
        return static_cast<int>(std::max<long long>(0, left.count()));
    }

} // namespace

void LocalSMTPServer::run(Options options)
{
    auto deadline = m_deadline;
    for (int session = 0; session < options.sessions; ++session) {
        pollfd waiting[2] { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        // Returns on timeout, on a poll error or on a wake byte from stop(). A wake byte wins even
        // when a client is also pending, and that client is left for finish() to count.
        if (::poll(waiting, 2, millisecondsUntil(deadline)) <= 0 || (waiting[1].revents & POLLIN))
            return;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        {
            // Counted before the client can see the session end (a greeting or a hang-up), so a test that waited
            // for its delivery to finish reads the count with this session in it.
            std::lock_guard lock(m_mutex);
            ++m_served;
        }
        // The first hangUps sessions are closed without a greeting. For example, hangUps 1 with
        // sessions 2 drops the first connection and serves the second; both count in m_served.
        if (session >= options.hangUps)
            serve(client, deadline, options);
        ::close(client);
    }
}

void LocalSMTPServer::serve(int client, std::chrono::steady_clock::time_point deadline, const Options& options)
{
    // Each reply gets CRLF appended; MSG_NOSIGNAL keeps a closed client from raising SIGPIPE.
    auto send = [&](const std::string& line) {
        std::string out = line + "\r\n";
        (void)!::send(client, out.data(), out.size(), MSG_NOSIGNAL); // the client may have gone
    };
    std::string buffer;
    std::size_t taken = 0; // what of the buffer was read already
    constexpr std::size_t maximum = 64u << 20;
    // Returns lines without their CRLF; a bare LF does not end a line. Consumed text is only
    // marked by taken, and is erased when more must be read. Gives false on timeout, end of
    // stream, a read error, or once the unconsumed buffer passes 64 MiB; that size is checked
    // before each read, so the buffer can end up one chunk above it.
    auto readLine = [&](std::string& line) {
        while (true) {
            auto end = buffer.find("\r\n", taken);
            if (end != std::string::npos) {
                line.assign(buffer, taken, end - taken);
                taken = end + 2;
                return true;
            }
            buffer.erase(0, taken);
            taken = 0;
            if (buffer.size() > maximum)
                return false;
            pollfd readable { client, POLLIN, 0 };
            if (::poll(&readable, 1, millisecondsUntil(deadline)) <= 0)
                return false;
            char chunk[65536];
            auto n = ::read(client, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    };
    auto afterColon = [](const std::string& line) {
        auto open = line.find('<');
        auto close = line.find('>', open);
        return open == std::string::npos || close == std::string::npos ? std::string()
                                                                       : line.substr(open + 1, close - open - 1);
    };
    // Expects the PLAIN layout: authorization identity, NUL, user, NUL, password. The fields
    // change only when both NULs are found.
    auto takeCredentials = [&](const std::string& encoded) {
        auto plain = decodeBase64(encoded);
        std::string text(plain.begin(), plain.end());
        auto first = text.find('\0');
        auto second = text.find('\0', first + 1);
        if (first != std::string::npos && second != std::string::npos) {
            authUser = text.substr(first + 1, second - first - 1);
            authPassword = text.substr(second + 1);
        }
    };

    // The first message waits here, once, until release(), stop() or the limit.
    auto hold = [&] {
        // m_held is set once and never cleared, so only the first message of the whole server is
        // held, not the first of each session; the notify wakes waitUntilHeld().
        std::unique_lock lock(m_mutex);
        if (m_hold && !m_held) {
            m_held = true;
            m_changed.notify_all();
            // Waits until release() or stop() clears m_hold, or until the deadline passes.
            m_changed.wait_until(lock, deadline, [&] { return !m_hold; });
        }
    };

    // Only recipients and mailCommand are reset per session; mailFrom, message, the credentials
    // and sawData keep an earlier session's values until they are overwritten.
    recipients.clear();
    mailCommand.clear();
    send("220 localhost ESMTP test responder");
    std::string line;
    bool holdAtNextCommand = false;
    while (readLine(line)) {
        // An AfterAnswer hold happens here: the command after DATA's reply has been read, but it
        // is held before it is answered.
        if (std::exchange(holdAtNextCommand, false))
            hold();
        // The verb is everything before the first blank, upper-cased, so a lower-case mail command
        // still matches MAIL.
        std::string verb = line.substr(0, line.find(' '));
        std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
        if (verb == "EHLO") {
            send("250-localhost");
            send("250-AUTH PLAIN");
            if (options.smtpUTF8)
                send("250-SMTPUTF8");
            send("250 8BITMIME");
        } else if (verb == "HELO") {
            send("250 localhost");
        } else if (verb == "AUTH") {
            // Eleven is the length of "AUTH PLAIN ", so rest is an initial response sent on the
            // same line. When there is none, the client is prompted with 334 and the next line is
            // taken. Any mechanism and any credentials are answered with 235.
            auto rest = line.substr(std::min(line.size(), std::size_t(11)));
            if (rest.empty()) {
                send("334 ");
                if (!readLine(rest))
                    break;
            }
            takeCredentials(rest);
            send("235 2.7.0 Authentication successful");
        } else if (verb == "MAIL") {
            mailFrom = afterColon(line);
            mailCommand = line;
            send("250 OK");
        } else if (verb == "RCPT") {
            recipients.push_back(afterColon(line));
            send("250 OK");
        } else if (verb == "DATA") {
            send("354 End data with <CR><LF>.<CR><LF>");
            std::string data;
            bool ended = false;
            bool first = true;
            while (readLine(line)) {
                // A DuringData hold comes after the first data line is read and before it is
                // examined, so the rest of the client's data stays unread.
                if (std::exchange(first, false) && options.holdAt == Options::Hold::DuringData)
                    hold();
                if (line == ".") {
                    ended = true;
                    break;
                }
                // One leading dot is removed to undo dot-stuffing; the octets counted are the
                // unstuffed line plus its CRLF.
                if (!line.empty() && line[0] == '.')
                    line.erase(0, 1);
                {
                    std::lock_guard lock(m_mutex);
                    m_receivedOctets += line.size() + 2;
                }
                if (options.keepMessages)
                    data += line + "\r\n";
            }
            // If the data ends before the lone dot, the session ends without a reply and message
            // and sawData stay as they were.
            if (!ended)
                break;
            // With keepMessages off, message is set to an empty string here.
            message = data;
            sawData = true;
            if (options.holdAt == Options::Hold::BeforeAnswer)
                hold();
            // The reply is read once, so a setDataReply() call from the test thread cannot change
            // it between the accept decision and the answer; only 250 records the message as
            // accepted.
            int reply = m_dataReply;
            if (reply == 250) {
                std::lock_guard lock(m_mutex);
                m_accepted.push_back(message);
            }
            send(reply == 250 ? "250 OK queued" : std::to_string(reply) + " Message refused");
            // Set after any reply, not only after 250.
            holdAtNextCommand = options.holdAt == Options::Hold::AfterAnswer;
        } else if (verb == "QUIT") {
            send("221 Bye");
            break;
        } else if (verb == "RSET" || verb == "NOOP") {
            send("250 OK");
        } else {
            send("502 Command not implemented");
        }
    }
}

// Skips every character outside the base64 alphabet, including padding and line breaks. Each
// symbol adds six bits, and a byte is emitted whenever eight are pending. So four symbols give
// three bytes, while two give one byte and the four leftover bits are dropped. Only the low bits
// are ever read, so the unsigned shift overflowing does no harm.
std::vector<std::uint8_t> decodeBase64(const std::string& text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string MimePart::header(const std::string& name) const
{
    // A missing header and an empty one both give an empty string; names must be asked for in
    // lower case, as parsePart stores them.
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

namespace {

    MimePart parsePart(const std::string& text)
    {
        MimePart part;
        // Without a blank line, the whole text is headers and rawBody stays empty.
        auto split = text.find("\r\n\r\n");
        std::string head = text.substr(0, split);
        part.rawBody = split == std::string::npos ? std::string() : text.substr(split + 4);
        std::istringstream lines(head);
        std::string line, name;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A line starting with a blank or tab continues the previous header; it is appended
            // with its leading blank, so only the line break is removed.
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !name.empty()) {
                part.headers[name] += line;
                continue;
            }
            // Lines without a colon are skipped, and a header repeated later replaces the earlier
            // value.
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            auto value = line.substr(colon + 1);
            // Only one blank after the colon is removed.
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            part.headers[name] = value;
        }
        // The comparison is exact, so any other spelling of base64 leaves the body undecoded.
        if (part.header("content-transfer-encoding") == "base64")
            part.body = decodeBase64(part.rawBody);
        else
            part.body.assign(part.rawBody.begin(), part.rawBody.end());
        return part;
    }

} // namespace

std::optional<ParsedMail> parseMail(const std::string& text)
{
    ParsedMail mail;
    mail.top = parsePart(text);
    auto type = mail.top.header("content-type");
    // Only a quoted boundary parameter is found; an unquoted one gives nullopt. The 10 skipped
    // characters are those of boundary=", so boundary="b1" gives the delimiter --b1.
    auto at = type.find("boundary=\"");
    if (at == std::string::npos)
        return std::nullopt;
    auto boundary = "--" + type.substr(at + 10, type.find('"', at + 10) - at - 10);
    // Text before the first delimiter is skipped. Each pass starts just past a delimiter: "--"
    // there is the closing delimiter and means success. Otherwise the part runs from after the
    // CRLF to the CRLF before the next delimiter.
    std::size_t position = mail.top.rawBody.find(boundary);
    while (position != std::string::npos) {
        position += boundary.size();
        if (mail.top.rawBody.compare(position, 2, "--") == 0)
            return mail;
        position += 2; // CRLF after the boundary line
        auto next = mail.top.rawBody.find("\r\n" + boundary, position);
        if (next == std::string::npos)
            return std::nullopt;
        mail.parts.push_back(parsePart(mail.top.rawBody.substr(position, next - position)));
        // Skipping only the CRLF leaves position at the next delimiter, which the loop then steps
        // over.
        position = next + 2;
    }
    // Reached only when the body holds no delimiter at all.
    return std::nullopt;
}

std::string readFile(const std::string& path)
{
    // Binary mode returns the bytes unchanged, CRLF included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace mail_testing
