#pragma once

// UTF-8 text measured and cut in UTF-16 code units, as text delegates count ranges.
#include <NS/UTF8.h>
#include <UI/TextField.h>

#include <string>

namespace UI::text {

inline std::size_t utf16Length(const std::string& text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto length = NS::utf8::codePointLength(text, i);
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// The byte offset of a UTF-16 position (clamped to the end).
inline std::size_t byteOffset(const std::string& text, std::size_t utf16Position)
{
    std::size_t units = 0, i = 0;
    while (i < text.size() && units < utf16Position) {
        auto length = NS::utf8::codePointLength(text, i);
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return std::min(i, text.size());
}

inline void replaceRange(std::string& text, TextRange range, const std::string& replacement)
{
    auto start = byteOffset(text, range.location);
    auto end = byteOffset(text, range.location + range.length);
    text.replace(start, end - start, replacement);
}

// The range of the last character (code point).
inline TextRange lastCharacter(const std::string& text)
{
    if (text.empty())
        return { 0, 0 };
    std::size_t i = NS::utf8::codePointStart(text, text.size() - 1);
    std::size_t units = NS::utf8::codePointLength(text, i) == 4 ? 2 : 1;
    return { utf16Length(text) - units, units };
}

} // namespace UI::text
