#include "app/PasswordReset.h"

#include <Cloud/Client.h>
#include <Cloud/Error.h>
#include <Cloud/User.h>
#include <NS/Settings.h>

#include <iostream>
#include <termios.h>
#include <unistd.h>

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

std::optional<std::string> readLineFromStandardInput(const std::string& prompt, bool secret)
{
    bool terminal = ::isatty(STDIN_FILENO) != 0;
    if (terminal)
        std::cout << prompt << std::flush;
    termios shown {};
    bool hidden = terminal && secret && ::tcgetattr(STDIN_FILENO, &shown) == 0;
    if (hidden) {
        termios quiet = shown;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    std::string line;
    bool read = static_cast<bool>(std::getline(std::cin, line));
    if (hidden) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
        std::cout << "\n";
    }
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}
