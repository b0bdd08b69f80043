#pragma once

// UTF-8 text measured and cut in UTF-16 code units, as text delegates count ranges.
#include <NS/UTF8.h>
#include <UI/EditableText.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace UI::text {

inline std::size_t utf16Length(std::string_view text)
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
inline std::size_t byteOffset(std::string_view text, std::size_t utf16Position)
{
    std::size_t units = 0, i = 0;
    while (i < text.size() && units < utf16Position) {
        auto length = NS::utf8::codePointLength(text, i);
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return std::min(i, text.size());
}

// The UTF-16 range of the bytes [start, end).
inline TextRange utf16Range(std::string_view text, std::size_t start, std::size_t end)
{
    const std::size_t location = utf16Length(text.substr(0, start));
    return { location, utf16Length(text.substr(start, end - start)) };
}

} // namespace UI::text
