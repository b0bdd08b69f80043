/*
 * Creates an empty file with a unique name in a folder and returns its path, or nullopt if no file
 * could be made.
 */
#include "NS/PrivateFile.h"

#include <filesystem>
#include <unistd.h>

namespace NS {

std::optional<std::string> makePrivateFile(
    const std::string& folder, std::string_view stem, std::string_view suffix, bool createFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Owner-only permissions are set only when the folder is newly made here; an existing folder
    // keeps its mode.
    if (createFolder && fs::create_directories(folder, error))
        fs::permissions(folder, fs::perms::owner_all, error);
    // mkstemps replaces the six X's and keeps the suffix, as in "a-XXXXXX.txt".
    std::string path = (fs::path(folder) / (std::string(stem) + "-XXXXXX" + std::string(suffix))).string();
    int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size())); // mode 0600, O_EXCL
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    // The descriptor is already closed, so the caller reopens the file by its path.
    return path;
}

} // namespace NS
