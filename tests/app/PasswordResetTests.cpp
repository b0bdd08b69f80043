#include "app/PasswordReset.h"
#include "support/TempHome.h"

#include <Cloud/Testing.h>
#include <NS/Settings.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using keepsake::testing::TempHome;

struct Answers {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, bool>> asked; // prompt, secret
    std::size_t next { 0 };

    ReadLine reader()
    {
        return [this](const std::string& prompt, bool secret) -> std::optional<std::string> {
            asked.emplace_back(prompt, secret);
            if (next >= lines.size())
                return std::nullopt;
            return lines[next++];
        };
    }
};

// Each way it can fail says so in one line on the error stream, exit status 1 (2 for broken settings), and
// never repeats the code or a password; only the two password questions are secret.
TEST(PasswordReset, SaysInOneLineWhyThePasswordWasNotReset)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string said;
        int status;
    };
    const Case cases[] = {
        { "input ended", { "ann@school.org", "ABCDE-FGHJK", "secret one" },
            "keepsake: the password was not reset: the input ended before the address, the code and the new "
            "password twice\n",
            1 },
        { "passwords differ", { "ann@school.org", "ABCDE-FGHJK", "secret one", "secret two" },
            "keepsake: the password was not reset: the two new passwords differ\n", 1 },
        { "empty password", { "ann@school.org", "ABCDE-FGHJK", "", "" },
            "keepsake: the password was not reset: the new password is empty\n", 1 },
        { "no such code", { "ann@school.org", "ABCDE-FGHJK", "secret one", "secret one" },
            "keepsake: the password was not reset: the address or the code is not right, or the code was used, "
            "spent or has expired\n",
            1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        home.writeConfig();
        Answers answers { c.lines };
        std::ostringstream out, err;
        EXPECT_EQ(runPasswordReset(answers.reader(), out, err), c.status);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), c.said);
        ASSERT_GE(answers.asked.size(), 3u);
        EXPECT_FALSE(answers.asked[0].second || answers.asked[1].second);
        EXPECT_TRUE(answers.asked[2].second);
        Cloud::testing::reopenStores();
    }

    TempHome home;
    std::ofstream(home.path() + "/keepsake.conf") << "app_id = short\nclient_key = " << std::string(40, 'k') << "\n";
    NS::Settings::reload();
    Answers answers { { "ann@school.org", "ABCDE-FGHJK", "secret one", "secret one" } };
    std::ostringstream out, err;
    EXPECT_EQ(runPasswordReset(answers.reader(), out, err), 2);
    EXPECT_NE(err.str().find("app_id"), std::string::npos) << err.str();
    EXPECT_TRUE(answers.asked.empty()) << "nothing is asked with broken settings";
}

// A pseudo-terminal: the test types at `master` what a teacher would, a child reads a secret from `slave` as its
// standard input and output. Every wait on the child is bounded by a guard far above what it takes (it answers
// at once), so a child that never ends fails the test instead of hanging it.
class SecretOnTerminal {
    static constexpr int GuardMs = 30'000;

public:
    SecretOnTerminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        // Kept open here too, so the terminal stays whole when the child ends.
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~SecretOnTerminal()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        for (int fd : { m_master, m_slave, m_result })
            if (fd >= 0)
                ::close(fd);
    }
    bool ready() const { return m_master >= 0 && m_slave >= 0; }
    void type(const std::string& keys) { ASSERT_EQ(::write(m_master, keys.data(), keys.size()), ssize_t(keys.size())); }
    bool echoes() const
    {
        termios settings {};
        return ::tcgetattr(m_slave, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    // Starts the child reading a secret line, with the signals `ignored` ignored as nohup leaves them; it tells
    // what it read through a pipe and ends.
    void startReading(std::initializer_list<int> ignored = {})
    {
        int result[2];
        ASSERT_EQ(::pipe(result), 0);
        std::fflush(nullptr);
        m_child = ::fork();
        ASSERT_GE(m_child, 0);
        if (m_child == 0) {
            ::dup2(m_slave, STDIN_FILENO);
            ::dup2(m_slave, STDOUT_FILENO);
            for (int signal : ignored)
                ::signal(signal, SIG_IGN);
            auto line = readLineFromStandardInput("New password: ", true);
            std::string said = line ? "read " + *line : "nothing";
            (void)!::write(result[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(result[1]);
        m_result = result[0];
    }

    // Waits for the prompt on the terminal (the child shows it once echo is off).
    bool promptShown()
    {
        std::string shown;
        while (shown.find("New password: ") == std::string::npos) {
            pollfd wait { m_master, POLLIN, 0 };
            if (::poll(&wait, 1, GuardMs) != 1)
                return false;
            char bytes[256];
            auto n = ::read(m_master, bytes, sizeof bytes);
            if (n <= 0)
                return false;
            shown.append(bytes, static_cast<std::size_t>(n));
        }
        return true;
    }

    // What the child said it read, once it ended ("no end" when it did not).
    std::string childRead()
    {
        std::string said;
        char bytes[256];
        for (ssize_t n = 1; n != 0;) {
            pollfd wait { m_result, POLLIN, 0 };
            if (::poll(&wait, 1, GuardMs) != 1)
                return said + " (no end)";
            n = ::read(m_result, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            said.append(bytes, static_cast<std::size_t>(n));
        }
        return said;
    }

    // Whether the child now ignores the signal (its disposition as the kernel shows it).
    bool childIgnores(int signal) const
    {
        std::ifstream status("/proc/" + std::to_string(m_child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigIgn:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
        return false;
    }

    void signalChild(int signal) { ::kill(m_child, signal); }

    // Signals the child and waits for it to end; its wait status, or nothing when it did not end.
    std::optional<int> interrupt(int signal)
    {
        ::kill(m_child, signal);
        int ended = static_cast<int>(::syscall(SYS_pidfd_open, m_child, 0));
        if (ended < 0)
            return std::nullopt;
        pollfd wait { ended, POLLIN, 0 };
        bool done = ::poll(&wait, 1, GuardMs) == 1;
        ::close(ended);
        if (!done)
            return std::nullopt; // killed and reaped at the end
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
        return status;
    }

private:
    int m_master { -1 };
    int m_slave { -1 };
    int m_result { -1 };
    pid_t m_child { -1 };
};

// A secret is read on a terminal with echo off. What the teacher typed ahead, before the prompt, is read, not
// thrown away; echo is on again afterwards.
TEST(PasswordReset, ASecretReadOnATerminalKeepsWhatWasTypedAhead)
{
    SecretOnTerminal terminal;
    ASSERT_TRUE(terminal.ready());
    terminal.type("typed ahead\n");
    terminal.startReading();
    ASSERT_TRUE(terminal.promptShown());
    terminal.type("typed after the prompt\n");
    EXPECT_EQ(terminal.childRead(), "read typed ahead");
    EXPECT_TRUE(terminal.echoes());
}

// An interrupt while a secret is read (Ctrl-C, a termination signal) gives the terminal its echo back, and
// still ends the program by that signal.
TEST(PasswordReset, AnInterruptGivesTheTerminalItsEchoBack)
{
    for (int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(signal);
        SecretOnTerminal terminal;
        ASSERT_TRUE(terminal.ready());
        terminal.startReading();
        ASSERT_TRUE(terminal.promptShown());
        EXPECT_FALSE(terminal.echoes()) << "echo is off while the secret is typed";
        auto status = terminal.interrupt(signal);
        ASSERT_TRUE(status) << "the child went on after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
        EXPECT_TRUE(terminal.echoes());
    }
}

// A signal the program was started ignoring (nohup, a background job) stays ignored while a secret is read:
// reading goes on, and echo comes back after it.
TEST(PasswordReset, AnIgnoredSignalStaysIgnoredWhileASecretIsRead)
{
    for (int signal : { SIGINT, SIGHUP }) {
        SCOPED_TRACE(signal);
        SecretOnTerminal terminal;
        ASSERT_TRUE(terminal.ready());
        terminal.startReading({ signal });
        ASSERT_TRUE(terminal.promptShown());
        EXPECT_TRUE(terminal.childIgnores(signal)) << "no handler put over the ignored signal";
        terminal.signalChild(signal);
        terminal.type("still reading\n");
        EXPECT_EQ(terminal.childRead(), "read still reading");
        EXPECT_TRUE(terminal.echoes());
    }
}

} // namespace
