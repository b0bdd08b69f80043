#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Cloud::detail {

// Files of the backend's file folder written a piece at a time while their bytes are still being made (a photo as
// it is encoded), before the upload that makes them part of the store. Each piece is written and hashed as it
// comes and its writeback to the disk is started at once, so that making the whole file durable when it is claimed
// waits for little. A staged file belongs to the user that started it; one that is never claimed is removed (the
// oldest when too many wait, the rest when the store closes). Not thread-safe: the backend calls it under its lock.
class FileStaging {
public:
    explicit FileStaging(std::string folder);
    ~FileStaging();
    FileStaging(const FileStaging&) = delete;
    FileStaging& operator=(const FileStaging&) = delete;

    // A new empty file under a new storage name made from `visibleName`, for `owner`; its token, or nothing when
    // it cannot be created.
    std::optional<std::string> begin(const std::string& owner, std::string_view visibleName);
    // Adds bytes to the end of `owner`'s staged file. False when there is no such file or the bytes cannot be
    // written (the file is then given up).
    bool append(const std::string& token, const std::string& owner, std::span<const std::uint8_t> bytes);

    struct Claimed {
        std::string name; // the storage name
        std::string hash;
        std::int64_t size { 0 };
    };
    // Hands `owner`'s staged file over, its bytes and its folder entry durable: nothing when there is no such file
    // or it cannot be made durable (then it is removed). A file is claimed once.
    std::optional<Claimed> claim(const std::string& token, const std::string& owner);

    // How many staged files wait at most; starting one more removes the oldest.
    static constexpr std::size_t MaxWaiting = 4;

private:
    struct Staged;
    void drop(Staged&);

    std::string m_folder;
    std::list<Staged> m_staged; // oldest first
};

} // namespace Cloud::detail
