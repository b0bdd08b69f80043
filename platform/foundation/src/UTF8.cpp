/*
 * UTF-8 helpers that decode one code point and advance an index, split text into one string per
 * code point, step back to a code point's first byte, and replace ill-formed sequences. The first
 * three take sequence lengths from codePointLength and trust the bytes. wellFormed alone checks
 * them, with ICU's U8_NEXT.
 */
#include "NS/UTF8.h"

#include <unicode/utf8.h>

namespace NS::utf8 {

char32_t next(std::string_view text, std::size_t& i)
{
    auto lead = static_cast<unsigned char>(text[i]);
    auto length = codePointLength(text, i);
    // The lead byte keeps its low 7 − length bits. A 3-byte lead 0xE2 is masked with 0x7F >> 3 =
    // 0x0F, which gives 2, and each continuation byte then adds six bits.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return c;
}

std::vector<std::string> codePoints(std::string_view text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        auto length = codePointLength(text, i);
        out.emplace_back(text.substr(i, length));
        i += length;
    }
    return out;
}

std::size_t codePointStart(std::string_view text, std::size_t i)
{
    // Looks at i and up to three bytes before it for a byte that is not a continuation byte. It is
    // the start only if its sequence reaches i; otherwise i itself is returned.
    for (std::size_t back = 0; back < 4 && back <= i; ++back) {
        auto at = i - back;
        if (!isContinuation(static_cast<unsigned char>(text[at])))
            return codePointLength(text, at) > back ? at : i;
    }
    return i;
}

std::string wellFormed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        auto start = i;
        UChar32 c;
        // U8_NEXT moves i past one sequence, or past an ill-formed stretch, and sets c negative
        // for the latter; each such stretch becomes one U+FFFD.
        U8_NEXT(text.data(), i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

} // namespace NS::utf8
