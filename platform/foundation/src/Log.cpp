/*
 * Writes lines to stdout and stderr under one mutex and lets a LogCapture intercept them. Captures
 * form a stack in which only the newest records. It keeps stdout, stderr, both streams in order,
 * and the bare text of stderr lines. Unless it was made with echo, it also keeps the lines off the
 * real streams. NSLog adds a local timestamp, the process id and the thread id before writing to
 * stderr.
 */
#include "NS/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace NS {

// Owned by its LogCapture and read or written only under s_mutex.
struct LogCapture::Impl {
    bool echo;
    std::string out;
    std::string err;
    std::string all;
    std::string messages;
};

namespace {
    std::mutex s_mutex;
    std::vector<LogCapture::Impl*>& captures()
    {
        static std::vector<LogCapture::Impl*> list;
        return list;
    }

    enum class Stream { Out, Err };

    // `message` is what logMessages records; for NSLog it is the text without its prefix.
    void emit(Stream stream, std::string_view line, std::string_view message)
    {
        // Writing while holding the lock keeps lines from different threads whole and in a single
        // order.
        std::lock_guard lock(s_mutex);
        if (!captures().empty()) {
            auto* capture = captures().back();
            std::string text(line);
            text += '\n';
            (stream == Stream::Out ? capture->out : capture->err) += text;
            capture->all += text;
            if (stream == Stream::Err) {
                capture->messages += message;
                capture->messages += '\n';
            }
            if (!capture->echo)
                return;
        }
        FILE* file = stream == Stream::Out ? stdout : stderr;
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        // Each line is flushed at once, so output is not held back in the stream's buffer.
        std::fflush(file);
    }
}

void writeStdoutLine(std::string_view line) { emit(Stream::Out, line, line); }

void writeStderrLine(std::string_view line) { emit(Stream::Err, line, line); }

void NSLog(std::string_view text)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[128];
    // The seconds stamp is followed by milliseconds padded to three digits, then keepsake[pid:tid]
    // and a space.
    std::snprintf(prefix, sizeof prefix, "%s.%03lld keepsake[%d:%ld] ", stamp, static_cast<long long>(millis),
        static_cast<int>(::getpid()), static_cast<long>(::syscall(SYS_gettid)));
    std::string line = prefix;
    line += text;
    emit(Stream::Err, line, text);
}

LogCapture::LogCapture(bool echo)
    : m_impl(new Impl { echo, {}, {}, {}, {} })
{
    std::lock_guard lock(s_mutex);
    captures().push_back(m_impl);
}

LogCapture::~LogCapture()
{
    {
        std::lock_guard lock(s_mutex);
        // Removed by pointer, so captures may end in any order; an older capture resumes recording
        // once every newer one is gone.
        std::erase(captures(), m_impl);
    }
    delete m_impl;
}

std::string LogCapture::out() const
{
    std::lock_guard lock(s_mutex);
    return m_impl->out;
}

std::string LogCapture::err() const
{
    std::lock_guard lock(s_mutex);
    return m_impl->err;
}

std::string LogCapture::all() const
{
    std::lock_guard lock(s_mutex);
    return m_impl->all;
}

std::string LogCapture::logMessages() const
{
    std::lock_guard lock(s_mutex);
    return m_impl->messages;
}

bool LogCapture::contains(std::string_view text) const
{
    std::lock_guard lock(s_mutex);
    return m_impl->all.find(text) != std::string::npos;
}

void LogCapture::clear()
{
    std::lock_guard lock(s_mutex);
    m_impl->out.clear();
    m_impl->err.clear();
    m_impl->all.clear();
    m_impl->messages.clear();
}

} // namespace NS
