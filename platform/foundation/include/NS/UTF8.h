#pragma once

// Stepping through UTF-8 text one code point at a time. Text from outside may be malformed: a byte that cannot
// lead a sequence, or a sequence cut off by the end of the text, counts as one code point of one byte, so every
// loop moves forward and never reads past the end.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace NS::utf8 {

// The length of the sequence a byte leads (1 for ASCII and for a byte that cannot lead).
constexpr std::size_t sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length in bytes of the code point at `i` (< text.size()).
constexpr std::size_t codePointLength(std::string_view text, std::size_t i)
{
    auto length = sequenceLength(static_cast<unsigned char>(text[i]));
    return i + length > text.size() ? 1 : length;
}

// Decodes the code point at `i` (< text.size()) and moves `i` past it.
char32_t next(std::string_view text, std::size_t& i);

// The text cut into its code points.
std::vector<std::string> codePoints(std::string_view text);

// The start of the code point that holds byte `i` (at most 3 bytes back; a stray continuation byte stands alone).
std::size_t codePointStart(std::string_view text, std::size_t i);

// The text as well-formed UTF-8, for what must hold it (a mail header says UTF-8): every ill-formed part (a
// stray or cut-off byte, an overlong form, a surrogate, a value past U+10FFFF) becomes U+FFFD, one for each
// maximal part of a sequence, as Unicode recommends. Well-formed text comes back as it is.
std::string wellFormed(std::string_view text);

} // namespace NS::utf8
