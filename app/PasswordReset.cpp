#include "app/PasswordReset.h"

#include <Cloud/Client.h>
#include <Cloud/Error.h>
#include <Cloud/User.h>
#include <NS/Settings.h>

#include <csignal>
#include <iostream>
#include <iterator>
#include <termios.h>
#include <unistd.h>
#include <utility>

int runPasswordReset(const ReadLine& readLine, std::ostream& out, std::ostream& err)
{
    const auto& settings = NS::Settings::shared();
    auto applicationId = settings.token40("app_id");
    auto clientKey = settings.token40("client_key");
    if (auto error = applicationId.error() ? applicationId.error() : clientKey.error()) {
        err << "keepsake: " << error->localizedDescription << "\n";
        return 2;
    }
    auto notReset = [&err](const std::string& why) {
        err << "keepsake: the password was not reset: " << why << "\n";
        return 1;
    };
    auto address = readLine("E-mail address: ", false);
    auto code = address ? readLine("Code from the reset mail: ", false) : std::nullopt;
    auto password = code ? readLine("New password: ", true) : std::nullopt;
    auto again = password ? readLine("New password again: ", true) : std::nullopt;
    if (!again)
        return notReset("the input ended before the address, the code and the new password twice");
    if (*password != *again)
        return notReset("the two new passwords differ");
    if (password->empty())
        return notReset("the new password is empty");

    Cloud::Client::enableLocalDatastore();
    Cloud::Client::setApplicationId(*applicationId, *clientKey);
    auto outcome = Cloud::User::resetPasswordWithCode(*address, *code, *password);
    Cloud::Client::closeStores();
    if (Cloud::isError(outcome.error, Cloud::ErrorCode::InvalidResetCode))
        return notReset("the address or the code is not right, or the code was used, spent or has expired");
    if (outcome.error)
        return notReset(outcome.error->localizedDescription);
    out << "keepsake: the password was reset; log in with the new one\n";
    return 0;
}

namespace {

// While a secret is read with echo off, the terminal's own settings are kept here, and an interrupt (Ctrl-C,
// SIGTERM, a hang-up) puts them back before the program ends as it would have. A signal the program was started
// ignoring (nohup, a shell's background job) stays ignored: reading goes on.
termios terminalAsFound {};
constexpr int interrupts[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
struct sigaction interruptActions[std::size(interrupts)] {};
bool interruptCaught[std::size(interrupts)] {};

extern "C" void restoreEchoAndGoOn(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalAsFound);
    for (std::size_t i = 0; i < std::size(interrupts); ++i)
        if (interrupts[i] == signal)
            ::sigaction(signal, &interruptActions[i], nullptr);
    // Delivered again once this handler returns, as the program would have taken it.
    ::raise(signal);
}

void showEcho()
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalAsFound);
    for (std::size_t i = 0; i < std::size(interrupts); ++i)
        if (std::exchange(interruptCaught[i], false))
            ::sigaction(interrupts[i], &interruptActions[i], nullptr);
}

// Echo off on the terminal of standard input; false (and nothing changed) when it cannot be.
bool hideEcho()
{
    if (::tcgetattr(STDIN_FILENO, &terminalAsFound) != 0)
        return false;
    struct sigaction restore { };
    restore.sa_handler = restoreEchoAndGoOn;
    // A read that a signal interrupts goes on when the signal's own action lets the program go on.
    restore.sa_flags = SA_RESTART;
    ::sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(interrupts); ++i) {
        interruptCaught[i] = ::sigaction(interrupts[i], nullptr, &interruptActions[i]) == 0
            && interruptActions[i].sa_handler != SIG_IGN && ::sigaction(interrupts[i], &restore, nullptr) == 0;
    }
    termios quiet = terminalAsFound;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // At once, keeping what was typed ahead (a flush would throw it away).
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0)
        return true;
    showEcho();
    return false;
}

}

std::optional<std::string> readLineFromStandardInput(const std::string& prompt, bool secret)
{
    bool terminal = ::isatty(STDIN_FILENO) != 0;
    // Echo goes off before the prompt shows, so nothing typed after the prompt is shown.
    bool hidden = terminal && secret && hideEcho();
    if (terminal)
        std::cout << prompt << std::flush;
    std::string line;
    bool read = static_cast<bool>(std::getline(std::cin, line));
    if (hidden) {
        showEcho();
        std::cout << "\n";
    }
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}
