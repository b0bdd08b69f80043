#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

// `keepsake --reset-password`: a teacher who forgot the password sets a new one with the code of the reset
// mail. It asks for the address, the code and the new password twice, each read by `readLine` (the prompt, and
// whether the line is secret); an absent line means the input ended. It says in one line whether the password
// was reset: on `out` when it was (result 0), on `err` when not (result 1; 2 when the backend settings are
// malformed). It never says whether an account has the address, and never repeats the code or a password.
using ReadLine = std::function<std::optional<std::string>(const std::string& prompt, bool secret)>;
int runPasswordReset(const ReadLine& readLine, std::ostream& out, std::ostream& err);

// Reads from standard input: on a terminal the prompt is shown and a secret line is not echoed (echo is off
// before the prompt shows, and comes back when the line is read, or when an interrupt such as Ctrl-C or SIGTERM
// ends the program); what was typed ahead is kept. Otherwise one line is taken per question, without prompts.
std::optional<std::string> readLineFromStandardInput(const std::string& prompt, bool secret);
