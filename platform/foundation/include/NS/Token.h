#pragma once

#include <string>
#include <string_view>

namespace NS {

// The 40-character tokens that name an installation to its backend (application id, client key): exactly 40
// ASCII letters and digits.
bool isToken40(std::string_view text);
// A fresh token from libsodium's random source, each character drawn uniformly from the 62.
std::string randomToken40();

} // namespace NS
