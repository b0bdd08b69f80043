#include "MF/Outbox.h"

#include "MF/Delivery.h"
#include "MF/Message.h"

#include <NS/Data.h>
#include <NS/Log.h>

#include <fmt/format.h>

#include <algorithm>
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
        std::shared_ptr<NS::Timer> timer;

        static Line& shared()
        {
            static auto* line = new Line; // used by background work until the process ends
            return *line;
        }
    };

    NS::Error sendError(std::string reason)
    {
        return NS::Error::make(
            MailErrorDomain, MailErrorSendFailed, "The message could not be sent.", std::move(reason));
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
    };

    // Sends one message of the outbox and moves it to sent/. Runs on the delivery task only.
    Outcome deliverOne(const MailSettings& settings, const std::string& path)
    {
        auto& line = Line::shared();
        auto name = std::filesystem::path(path).filename().string();
        {
            std::lock_guard lock(line.mutex);
            if (line.delivered.contains(path))
                return {};
        }
        auto data = NS::Data::dataWithContentsOfFile(path);
        if (!data) {
            // Gone: another round may have delivered it already.
            auto sent = sentFolder() + "/" + name;
            if (std::filesystem::exists(sent))
                return { std::nullopt, sent };
            return { sendError("The message is no longer in the outbox."), std::nullopt };
        }
        auto text = std::string(data->stringView());
        auto recipients = messageRecipients(text);
        if (!recipients)
            return { sendError("The file is not a message with recipients."), std::nullopt, true, true };
        Outcome outcome;
        outcome.error = deliverBySMTP(settings, *recipients, messageForSending(text), outcome.serverAnswered);
        std::lock_guard lock(line.mutex);
        if (outcome.error) {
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
        for (auto& entry : std::filesystem::directory_iterator(outboxFolder(), ec))
            if (entry.path().extension() == ".eml" && entry.is_regular_file(ec) && !entry.is_symlink(ec))
                paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        auto now = NS::RunLoop::main().now();
        bool reachable = true;
        {
            std::lock_guard lock(line.mutex);
            // Forget what left the outbox by other means.
            std::erase_if(line.waiting, [&](auto& item) { return !std::ranges::binary_search(paths, item.first); });
        }
        int left = 0;
        for (const auto& path : paths) {
            {
                std::lock_guard lock(line.mutex);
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

    void work()
    {
        auto& line = Line::shared();
        std::unique_lock lock(line.mutex);
        while (true) {
            if (!line.deliveries.empty()) {
                auto delivery = std::move(line.deliveries.front());
                line.deliveries.pop_front();
                lock.unlock();
                auto outcome = deliverOne(delivery.settings, delivery.path);
                if (outcome.error)
                    NS::NSLog("Mail delivery failed; the message waits in the outbox: " + outcome.error->description());
                NS::dispatchMain([done = std::move(delivery.done), error = outcome.error, sent = outcome.sentPath] {
                    if (done)
                        done(error, sent);
                });
                lock.lock();
                // A message went out: the server works, so everything waiting goes now.
                if (!outcome.error || line.round == Round::None) {
                    line.round = outcome.error ? Round::Due : Round::All;
                    line.roundSettings = delivery.settings;
                }
                continue;
            }
            if (line.round != Round::None) {
                auto round = std::exchange(line.round, Round::None);
                auto settings = line.roundSettings;
                lock.unlock();
                deliverRound(round, settings);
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
            auto mailbox = parseMailbox(entry);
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
    std::size_t at = 0;
    bool inHeader = true, skipping = false;
    while (at < message.size()) {
        auto line = nextLine(message, at);
        if (inHeader) {
            if (line.empty()) {
                inHeader = false;
            } else if (line.front() == ' ' || line.front() == '\t') {
                if (skipping)
                    continue;
            } else {
                skipping = line.size() >= 4 && (line[0] == 'B' || line[0] == 'b') && (line[1] == 'C' || line[1] == 'c')
                    && (line[2] == 'C' || line[2] == 'c') && line[3] == ':';
                if (skipping)
                    continue;
            }
        }
        out += line;
        out += "\r\n";
    }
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

} // namespace MF
