#include "MF/Outbox.h"

#include "MF/Delivery.h"
#include "MF/Message.h"

#include <NS/Data.h>
#include <NS/Log.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace MF {

namespace {

    struct HeaderField {
        std::string name; // lower case
        std::string value; // unfolded
    };

    // The next line of `text` from `at` (without its line break) and where the one after starts.
    std::string_view nextLine(std::string_view text, std::size_t& at)
    {
        auto end = text.find_first_of("\r\n", at);
        auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (end == std::string_view::npos)
            at = text.size();
        else
            at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        return line;
    }

    // The header fields of a message; nothing unless they are "name: value" lines (folded or not) closed by a
    // blank line.
    std::optional<std::vector<HeaderField>> headerFields(std::string_view message)
    {
        std::vector<HeaderField> fields;
        std::size_t at = 0;
        while (at < message.size()) {
            auto line = nextLine(message, at);
            if (line.empty())
                return fields.empty() ? std::nullopt : std::optional(std::move(fields));
            if (line.front() == ' ' || line.front() == '\t') {
                if (fields.empty())
                    return std::nullopt;
                fields.back().value += line;
                continue;
            }
            auto colon = line.find(':');
            if (colon == 0 || colon == std::string_view::npos)
                return std::nullopt;
            HeaderField field;
            for (unsigned char c : line.substr(0, colon)) {
                if (c <= 0x20 || c >= 0x7f)
                    return std::nullopt;
                field.name.push_back(static_cast<char>(std::tolower(c)));
            }
            field.value = std::string(line.substr(colon + 1));
            fields.push_back(std::move(field));
        }
        return std::nullopt;
    }

    // The entries of an address list: split at commas outside quotes and angle brackets.
    std::vector<std::string_view> addressListEntries(std::string_view list)
    {
        std::vector<std::string_view> out;
        bool quoted = false, angled = false;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= list.size(); ++i) {
            char c = i < list.size() ? list[i] : ',';
            if (quoted && c == '\\') {
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && c == '<') {
                angled = true;
            } else if (!quoted && c == '>') {
                angled = false;
            } else if (!quoted && !angled && c == ',') {
                auto entry = list.substr(start, i - start);
                auto first = entry.find_first_not_of(" \t");
                if (first != std::string_view::npos)
                    out.push_back(entry.substr(first, entry.find_last_not_of(" \t") - first + 1));
                start = i + 1;
            }
        }
        return out;
    }

    // The stored message as it goes over SMTP, made piece by piece: every line break (CR, LF or CRLF) as CRLF,
    // a last line without one closed, and the Bcc field (with its folded lines) left out of the header.
    class SendingForm {
    public:
        void feed(std::string_view text, std::string& out)
        {
            for (char c : text)
                take(c, out);
        }
        void finish(std::string& out)
        {
            if (!m_lineStart || !m_pending.empty())
                endLine(out);
        }

    private:
        void take(char c, std::string& out)
        {
            if (m_afterCR) {
                m_afterCR = false;
                if (c == '\n')
                    return;
            }
            if (c == '\r' || c == '\n') {
                endLine(out);
                m_afterCR = c == '\r';
                return;
            }
            if (m_inHeader && m_lineStart) {
                if (c == ' ' || c == '\t') {
                    m_lineStart = false; // a folded line: it belongs to the field before it
                } else {
                    // A new field: held back until it shows whether it is "Bcc:".
                    m_pending.push_back(c);
                    static constexpr std::string_view bcc = "bcc:";
                    bool prefix = true;
                    for (std::size_t i = 0; i < m_pending.size(); ++i)
                        prefix = prefix && std::tolower(static_cast<unsigned char>(m_pending[i])) == bcc[i];
                    if (prefix && m_pending.size() < bcc.size())
                        return;
                    m_skipping = prefix;
                    m_lineStart = false;
                    if (!m_skipping)
                        out += m_pending;
                    m_pending.clear();
                    return;
                }
            }
            m_lineStart = false;
            if (!m_skipping)
                out.push_back(c);
        }

        void endLine(std::string& out)
        {
            if (m_inHeader && m_lineStart && m_pending.empty()) {
                m_inHeader = false; // the blank line that ends the header
                m_skipping = false;
                out += "\r\n";
                return;
            }
            if (!m_pending.empty()) {
                m_skipping = false;
                out += m_pending;
                m_pending.clear();
            }
            if (!m_skipping)
                out += "\r\n";
            m_lineStart = true;
        }

        bool m_inHeader { true };
        bool m_lineStart { true };
        bool m_afterCR { false };
        bool m_skipping { false };
        std::string m_pending;
    };

    // A message file read for sending, a piece at a time.
    class FileSource {
    public:
        explicit FileSource(const std::string& path)
            : m_file(std::fopen(path.c_str(), "rb"))
        {
        }
        ~FileSource()
        {
            if (m_file)
                std::fclose(m_file);
        }
        FileSource(const FileSource&) = delete;
        FileSource& operator=(const FileSource&) = delete;

        bool isOpen() const { return m_file != nullptr; }

        std::optional<std::size_t> read(char* buffer, std::size_t room)
        {
            std::size_t filled = 0;
            while (filled < room) {
                if (m_at < m_ready.size()) {
                    auto n = std::min(room - filled, m_ready.size() - m_at);
                    std::memcpy(buffer + filled, m_ready.data() + m_at, n);
                    m_at += n;
                    filled += n;
                    continue;
                }
                if (m_ended)
                    break;
                m_ready.clear();
                m_at = 0;
                char raw[64 * 1024];
                auto got = std::fread(raw, 1, sizeof raw, m_file);
                if (got == 0) {
                    if (std::ferror(m_file))
                        return std::nullopt;
                    m_form.finish(m_ready);
                    m_ended = true;
                } else {
                    m_form.feed(std::string_view(raw, got), m_ready);
                }
            }
            return filled;
        }

    private:
        std::FILE* m_file;
        SendingForm m_form;
        std::string m_ready;
        std::size_t m_at { 0 };
        bool m_ended { false };
    };

    // The start of a message file, enough to hold its header: at most this much is read to find the recipients.
    constexpr std::size_t HeaderReadLimit = 1 << 20;

    std::optional<std::string> readStart(const std::string& path, std::uintmax_t& size)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return std::nullopt;
        std::string out(HeaderReadLimit, '\0');
        auto got = std::fread(out.data(), 1, out.size(), file);
        bool failed = std::ferror(file) != 0;
        struct stat info { };
        size = ::fstat(fileno(file), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : got;
        std::fclose(file);
        if (failed)
            return std::nullopt;
        out.resize(got);
        return out;
    }

    struct Waiting {
        int failures { 0 };
        NS::TimePoint due {};
    };

    struct Delivery {
        MailSettings settings;
        std::string path;
        OutboxDelivered done;
    };

    enum class Round { None, Due, All };

    // The one line of deliveries of the program. Guarded by `mutex`; the work itself runs outside it, on one
    // background task at a time.
    struct Line {
        std::mutex mutex;
        std::deque<Delivery> deliveries;
        Round round { Round::None };
        MailSettings roundSettings; // as they were when the round was asked for
        bool working { false };
        std::map<std::string, Waiting> waiting; // by path: messages whose last try failed
        std::set<std::string> delivered; // delivered, but they could not leave the outbox
        std::set<std::string> notMessages; // told once
        std::set<std::string> withdrawn; // to leave the outbox unsent, once not under way
        std::string underWay; // the message being sent
        std::atomic<bool> stopUnderWay { false };
        std::shared_ptr<NS::Timer> timer;

        static Line& shared()
        {
            static auto* line = new Line; // used by background work until the process ends
            return *line;
        }
    };

    NS::Error withdrawnError() { return sendError("The message was withdrawn."); }

    std::mutex hookMutex;
    std::function<void(const std::string&)> beforeHandOverHook;

    void runBeforeHandOverHook(const std::string& path)
    {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = beforeHandOverHook;
        }
        if (hook)
            hook(path);
    }

    NS::Duration pauseAfter(int failures)
    {
        auto pause = OutboxFirstPause;
        for (int i = 1; i < failures && pause < OutboxLongestPause; ++i)
            pause *= 2;
        return std::min(pause, OutboxLongestPause);
    }

    struct Outcome {
        std::optional<NS::Error> error;
        std::optional<std::string> sentPath;
        bool serverAnswered { true };
        bool notAMessage { false };
        bool stopped { false }; // withdrawn or abandoned: not a failure of the message
    };

    // Sends one message of the outbox and moves it to sent/. Runs on the delivery task only. The message is read
    // as it goes, never whole.
    Outcome deliverOne(const MailSettings& settings, const std::string& path)
    {
        auto& line = Line::shared();
        auto name = std::filesystem::path(path).filename().string();
        {
            std::lock_guard lock(line.mutex);
            if (line.delivered.contains(path))
                return {};
            if (line.withdrawn.contains(path) || deliveriesAbandoned())
                return { withdrawnError(), std::nullopt, false, false, true };
        }
        std::uintmax_t size = 0;
        auto start = readStart(path, size);
        if (!start) {
            // Gone: another round may have delivered it already.
            std::error_code ec;
            auto sent = sentFolder() + "/" + name;
            if (std::filesystem::exists(sent, ec))
                return { std::nullopt, sent };
            return { sendError("The message is no longer in the outbox."), std::nullopt };
        }
        auto recipients = messageRecipients(*start);
        start.reset();
        if (!recipients)
            return { sendError("The file is not a message with recipients."), std::nullopt, true, true };
        FileSource file(path);
        if (!file.isOpen())
            return { sendError("The message is no longer in the outbox."), std::nullopt };
        runBeforeHandOverHook(path);
        {
            // Looked at again as the message is handed over: a withdrawal or a quit that came while it was read
            // stops it here, and one that comes later finds it under way.
            std::lock_guard lock(line.mutex);
            if (line.withdrawn.contains(path) || deliveriesAbandoned())
                return { withdrawnError(), std::nullopt, false, false, true };
            line.underWay = path;
            line.stopUnderWay = false;
        }
        Outcome outcome;
        outcome.error = deliverBySMTP(
            settings, *recipients, [&](char* buffer, std::size_t room) { return file.read(buffer, room); }, size,
            outcome.serverAnswered, [&line] { return line.stopUnderWay.load(); });
        std::lock_guard lock(line.mutex);
        line.underWay.clear();
        if (outcome.error) {
            if (line.withdrawn.contains(path) || deliveriesAbandoned()) {
                outcome.stopped = true;
                return outcome;
            }
            auto& waiting = line.waiting[path];
            ++waiting.failures;
            waiting.due = NS::RunLoop::main().now() + pauseAfter(waiting.failures);
            return outcome;
        }
        line.waiting.erase(path);
        outcome.sentPath = moveToSent(path);
        if (!outcome.sentPath) {
            std::error_code ec;
            if (!std::filesystem::remove(path, ec) || ec)
                line.delivered.insert(path);
            NS::NSLog("A delivered mail could not be moved to sent/: " + name);
        }
        return outcome;
    }

    // Removes the withdrawn messages from the outbox (none is under way: the delivery task calls it).
    void removeWithdrawn(std::unique_lock<std::mutex>&)
    {
        auto& line = Line::shared();
        for (const auto& path : line.withdrawn) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            line.waiting.erase(path);
        }
        line.withdrawn.clear();
    }

    // Tells the caller of deliverFromOutbox how its delivery ended, on the main thread.
    void tell(OutboxDelivered done, std::optional<NS::Error> error, std::optional<std::string> sent)
    {
        if (done)
            NS::dispatchMain(
                [done = std::move(done), error = std::move(error), sent = std::move(sent)] { done(error, sent); });
    }

    // Sends the messages asked for one by one (the composer's), before anything else waiting. Called on the
    // delivery task with the lock held; it is held again on return. Adds the paths tried to `tried`; false when
    // there was none.
    bool serveDeliveries(std::unique_lock<std::mutex>& lock, std::set<std::string>* tried = nullptr);

    void ask(Round round, const MailSettings& settings);

    void scheduleNextRound(Line& line)
    {
        if (line.timer)
            line.timer->invalidate();
        line.timer.reset();
        std::optional<NS::TimePoint> first;
        for (auto& [path, waiting] : line.waiting)
            if (!first || waiting.due < *first)
                first = waiting.due;
        if (!first)
            return;
        auto wait = std::max(NS::Duration(0), *first - NS::RunLoop::main().now());
        line.timer = NS::RunLoop::main().scheduleTimer(wait, false, [] { ask(Round::Due, MailSettings::current()); });
    }

    // Every message of the outbox, oldest name first, that is due (or all of them).
    void deliverRound(Round round, const MailSettings& settings)
    {
        auto& line = Line::shared();
        if (!settings.deliversBySMTP()) {
            std::lock_guard lock(line.mutex);
            line.waiting.clear(); // nothing to wait for without a server
            return;
        }
        std::vector<std::string> paths;
        std::error_code ec;
        for (std::filesystem::directory_iterator entry(outboxFolder(), ec), end; !ec && entry != end;
             entry.increment(ec))
            if (entry->path().extension() == ".eml" && entry->is_regular_file(ec) && !entry->is_symlink(ec))
                paths.push_back(entry->path().string());
        if (ec)
            NS::NSLog("The outbox could not be read: " + ec.message());
        std::sort(paths.begin(), paths.end());
        auto now = NS::RunLoop::main().now();
        bool reachable = true;
        {
            std::lock_guard lock(line.mutex);
            // Forget what left the outbox by other means.
            std::erase_if(line.waiting, [&](auto& item) { return !std::ranges::binary_search(paths, item.first); });
        }
        int left = 0;
        std::set<std::string> tried; // asked for and tried during this round already
        for (const auto& path : paths) {
            {
                std::unique_lock lock(line.mutex);
                // A message asked for goes before the rest of the round; a message withdrawn leaves.
                serveDeliveries(lock, &tried);
                removeWithdrawn(lock);
                if (deliveriesAbandoned())
                    return;
                if (tried.contains(path) || !std::filesystem::exists(path, ec))
                    continue; // sent by a delivery asked for, or withdrawn, meanwhile
                auto waiting = line.waiting.find(path);
                if (round == Round::Due && waiting != line.waiting.end() && waiting->second.due > now)
                    continue;
                if (!reachable) {
                    // The server could not be reached: the rest waits as long as the message that found out.
                    auto& entry = line.waiting[path];
                    ++entry.failures;
                    entry.due = now + pauseAfter(entry.failures);
                    ++left;
                    continue;
                }
            }
            auto outcome = deliverOne(settings, path);
            if (outcome.stopped)
                continue;
            if (outcome.notAMessage) {
                std::lock_guard lock(line.mutex);
                if (line.notMessages.insert(path).second)
                    NS::NSLog("The outbox holds a file that is not a message; it stays there: "
                        + std::filesystem::path(path).filename().string());
                continue;
            }
            if (outcome.error) {
                ++left;
                reachable = outcome.serverAnswered;
                NS::NSLog("Mail delivery failed; the message waits in the outbox: " + outcome.error->description());
            }
        }
        if (left > 0)
            NS::NSLog(fmt::format("{} mail(s) wait in the outbox to be sent again.", left));
    }

    bool serveDeliveries(std::unique_lock<std::mutex>& lock, std::set<std::string>* tried)
    {
        auto& line = Line::shared();
        bool served = false;
        while (!line.deliveries.empty()) {
            served = true;
            auto delivery = std::move(line.deliveries.front());
            line.deliveries.pop_front();
            if (tried)
                tried->insert(delivery.path);
            lock.unlock();
            Outcome outcome;
            try {
                outcome = deliverOne(delivery.settings, delivery.path);
            } catch (const std::exception& error) {
                outcome = { sendError(std::string("The outbox could not be read: ") + error.what()), std::nullopt };
            }
            if (outcome.error && !outcome.stopped)
                NS::NSLog("Mail delivery failed; the message waits in the outbox: " + outcome.error->description());
            lock.lock();
            // A withdrawn message leaves the outbox before its caller hears of it.
            removeWithdrawn(lock);
            lock.unlock();
            tell(std::move(delivery.done), outcome.error, outcome.sentPath);
            lock.lock();
            // A message went out: the server works, so everything waiting goes now.
            if (!outcome.error || line.round == Round::None) {
                line.round = outcome.error ? Round::Due : Round::All;
                line.roundSettings = delivery.settings;
            }
        }
        return served;
    }

    void work()
    {
        auto& line = Line::shared();
        std::unique_lock lock(line.mutex);
        while (true) {
            if (deliveriesAbandoned()) {
                // Quitting: what waits stays in the outbox for the next start.
                for (auto& delivery : line.deliveries)
                    tell(std::move(delivery.done), sendError("The delivery was stopped as the program quits."),
                        std::nullopt);
                line.deliveries.clear();
                line.round = Round::None;
                line.working = false;
                return;
            }
            removeWithdrawn(lock);
            if (serveDeliveries(lock))
                continue;
            if (line.round != Round::None) {
                auto round = std::exchange(line.round, Round::None);
                auto settings = line.roundSettings;
                lock.unlock();
                try {
                    deliverRound(round, settings);
                } catch (const std::exception& error) {
                    // Nothing in the background ends the program: the round ends, its messages wait.
                    NS::NSLog(std::string("The outbox could not be read; its mail waits: ") + error.what());
                }
                lock.lock();
                continue;
            }
            scheduleNextRound(line);
            line.working = false;
            return;
        }
    }

    void startWorking(std::unique_lock<std::mutex>& lock)
    {
        auto& line = Line::shared();
        if (line.working)
            return;
        line.working = true;
        lock.unlock();
        NS::dispatchBackground(work);
    }

    // Asks for a round (a round over everything overrides one over what is due).
    void ask(Round round, const MailSettings& settings)
    {
        auto& line = Line::shared();
        std::unique_lock lock(line.mutex);
        if (round == Round::All || line.round == Round::None) {
            line.round = round;
            line.roundSettings = settings;
        }
        startWorking(lock);
    }

} // namespace

std::optional<std::vector<std::string>> messageRecipients(std::string_view message)
{
    auto fields = headerFields(message);
    if (!fields)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& field : *fields) {
        if (field.name != "to" && field.name != "cc" && field.name != "bcc")
            continue;
        for (auto entry : addressListEntries(field.value)) {
            auto mailbox = parseMailbox(entry, NS::MailboxRule::Written);
            if (!mailbox)
                return std::nullopt;
            out.push_back(mailbox->address);
        }
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::string messageForSending(std::string_view message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 64);
    SendingForm form;
    form.feed(message, out);
    form.finish(out);
    return out;
}

void retryOutbox() { ask(Round::All, MailSettings::current()); }

void deliverFromOutbox(const std::string& path, OutboxDelivered done)
{
    auto& line = Line::shared();
    std::unique_lock lock(line.mutex);
    line.deliveries.push_back({ MailSettings::current(), path, std::move(done) });
    startWorking(lock);
}

void withdrawFromOutbox(const std::string& path)
{
    auto& line = Line::shared();
    std::unique_lock lock(line.mutex);
    std::erase_if(line.deliveries, [&](Delivery& delivery) {
        if (delivery.path != path)
            return false;
        tell(std::move(delivery.done), withdrawnError(), std::nullopt);
        return true;
    });
    line.withdrawn.insert(path);
    if (line.underWay == path)
        line.stopUnderWay = true;
    startWorking(lock);
}

void setBeforeHandOverHookForTesting(std::function<void(const std::string& path)> hook)
{
    std::lock_guard lock(hookMutex);
    beforeHandOverHook = std::move(hook);
}

} // namespace MF
