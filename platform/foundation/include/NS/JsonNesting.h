#pragma once

#include <string_view>

namespace NS {

// Deepest nesting of JSON the program reads from its files (the cloud client's stored records and replies, the
// user defaults): the value check's 16 levels of lists, a typed value inside the last, the record's own object
// and the reply around it. Deeper text is never parsed, so nothing recursive (copies, dumps, destruction) ever
// meets it.
inline constexpr int MaxJsonNesting = 16 + 4;

// True when the brackets of the text (outside strings) nest deeper than `limit`. One pass, nothing allocated.
bool jsonNestsDeeperThan(std::string_view text, int limit = MaxJsonNesting);

} // namespace NS
