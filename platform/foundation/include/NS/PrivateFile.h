#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NS {

// A new, empty, owner-only (0600) file "<stem>-XXXXXX<suffix>" in `folder`, its name chosen and taken in one step
// (no other process can slip a file or link in between); nothing when none can be made. With
// `createFolder`, a missing folder is made first, owner-only.
std::optional<std::string> makePrivateFile(
    const std::string& folder, std::string_view stem, std::string_view suffix = {}, bool createFolder = false);

} // namespace NS
