/*
 * Checks and makes 40-character tokens of ASCII letters and digits. Making one draws each
 * character uniformly from the 62 symbols through libsodium, which must be initialised first.
 */
#include "NS/Token.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace NS {

bool isToken40(std::string_view text)
{
    auto isAsciiAlnum
        = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return text.size() == 40 && std::all_of(text.begin(), text.end(), isAsciiAlnum);
}

std::string randomToken40()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string token(40, ' ');
    // randombytes_uniform avoids modulo bias, so each of the 62 symbols is equally likely at every
    // position.
    for (auto& c : token)
        c = alphabet[randombytes_uniform(62)];
    return token;
}

} // namespace NS
