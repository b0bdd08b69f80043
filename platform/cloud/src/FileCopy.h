#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Cloud::detail {

struct CopiedFile {
    std::string hash; // BLAKE2b-256 of the bytes, in hex (as hashHex gives it)
    std::int64_t size { 0 };
};

// Copies the regular file at `from` to `to` a piece at a time, hashing it on the way: a temporary file beside
// `to` (mode 0600), fsync, rename, fsync of the folder. Nothing when `from` is not a regular file that can be
// read (a symbolic link is not followed) or the copy cannot be written; no temporary file is left then.
std::optional<CopiedFile> copyFileAtomically(const std::string& from, const std::string& to);

} // namespace Cloud::detail
