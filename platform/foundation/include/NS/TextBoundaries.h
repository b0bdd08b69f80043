#pragma once

// Where a reader sees the characters and words of UTF-8 text begin and end (Unicode's text segmentation, by ICU),
// as byte offsets: an insertion point moves, and a key erases, a whole character as the reader sees it (a letter
// and its combining accents, an emoji with its modifiers and joiners, a flag), never a part of one. Malformed
// bytes count as characters of their own. Every offset given is clamped to the text; every offset returned is
// a boundary of it.
#include <cstddef>
#include <string_view>
#include <utility>

namespace NS::text {

// The character boundary after `offset` (the end of the text at its end), and the one before it (0 at the start).
std::size_t nextCharacter(std::string_view text, std::size_t offset);
std::size_t previousCharacter(std::string_view text, std::size_t offset);
// `offset` itself when it is a character boundary, else the boundary before it.
std::size_t characterBoundary(std::string_view text, std::size_t offset);

// The end of the word `offset` stands in or before (the end of the text when no word follows): where a move to
// the next word stops. The start of the word `offset` stands in or after (0 when no word comes before): where a
// move to the previous word stops.
std::size_t nextWordEnd(std::string_view text, std::size_t offset);
std::size_t previousWordStart(std::string_view text, std::size_t offset);

// The word, or the run of blanks or the punctuation, that holds the character at `offset` (the one before it at
// the end of the text): what a double click selects.
std::pair<std::size_t, std::size_t> wordAt(std::string_view text, std::size_t offset);

} // namespace NS::text
