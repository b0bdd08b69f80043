#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Data.h"
#include "Error.h"
#include "URL.h"

namespace NS {

enum class SearchPathDirectory { Document = 9 };
enum class SearchPathDomainMask { User = 1 };

// Error codes of the file domain ("NSCocoaErrorDomain"-like, our own domain "KeepsakeFileError").
enum class FileErrorCode { NoSuchFile = 4, WriteFailed = 512, ReadFailed = 256 };
inline constexpr const char* FileErrorDomain = "KeepsakeFileError";

class FileManager {
public:
    static FileManager& defaultManager();

    // Documents in the user domain → a one-entry list: <home>/Documents (created on first ask, mode 0700).
    std::vector<URL> URLsForDirectory(SearchPathDirectory, SearchPathDomainMask) const;

    bool fileExistsAtPath(const std::string& path) const;
    std::optional<Data> contentsAtPath(const std::string& path) const;
    // Creates or replaces the file, owner-only.
    bool createFileAtPath(const std::string& path, const Data& contents) const;

    // A missing item gives an error with code NoSuchFile; an item that exists but cannot be removed, WriteFailed.
    OptionalError removeItemAtURL(const URL&) const;
    OptionalError removeItemAtPath(const std::string& path) const;
    OptionalError moveItemAtURL(const URL& from, const URL& to) const;
    OptionalError copyItemAtURL(const URL& from, const URL& to) const;
    bool createDirectoryAtPath(const std::string& path) const; // with parents, mode 0700
};

// The Documents folder path(s), as NSSearchPathForDirectoriesInDomains gives them.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(
    SearchPathDirectory, SearchPathDomainMask, bool expandTilde);

} // namespace NS
