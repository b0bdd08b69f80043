/*
 * File operations over std::filesystem that report failure as Error values in FileErrorDomain or
 * as a bool. Every directory lookup resolves to one Documents folder under keepsakeHome(), made on
 * first need with owner-only access. Moves and copies refuse to replace an existing target, and
 * removal deletes whole trees.
 */
#include "NS/FileManager.h"

#include "NS/Settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace NS {

namespace fs = std::filesystem;

namespace {
    // Keeps the caller's message as the description and the system's message from ec as the
    // failure reason.
    Error fileError(FileErrorCode code, const std::string& what, const std::error_code& ec)
    {
        return Error::make(FileErrorDomain, static_cast<long>(code), what, ec.message());
    }

    std::string documentsPath()
    {
        auto path = keepsakeHome() + "/Documents";
        std::error_code ec;
        // Errors are ignored: if the folder cannot be made, its path is still returned. Mode 0700
        // is set only when the folder is made here.
        if (!fs::exists(path, ec)) {
            fs::create_directories(path, ec);
            ::chmod(path.c_str(), 0700);
        }
        return path;
    }
}

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

// The directory kind and domain mask are ignored, and the result is always one URL to Documents.
std::vector<URL> FileManager::URLsForDirectory(SearchPathDirectory, SearchPathDomainMask) const
{
    return { URL::fileURLWithPath(documentsPath()) };
}

std::vector<std::string> NSSearchPathForDirectoriesInDomains(SearchPathDirectory, SearchPathDomainMask, bool)
{
    return { documentsPath() };
}

bool FileManager::fileExistsAtPath(const std::string& path) const
{
    std::error_code ec;
    return fs::exists(path, ec);
}

std::optional<Data> FileManager::contentsAtPath(const std::string& path) const
{
    return Data::dataWithContentsOfFile(path);
}

bool FileManager::createFileAtPath(const std::string& path, const Data& contents) const
{
    return contents.writeToFile(path, true);
}

OptionalError FileManager::removeItemAtURL(const URL& url) const
{
    // Only file URLs are accepted; any other URL fails with WriteFailed.
    if (!url.isFileURL())
        return Error::make(
            FileErrorDomain, static_cast<long>(FileErrorCode::WriteFailed), "The item is not a local file.");
    return removeItemAtPath(url.path());
}

OptionalError FileManager::removeItemAtPath(const std::string& path) const
{
    std::error_code ec;
    // symlink_status makes a dangling symbolic link count as present, and remove_all then removes
    // the link itself, not its target.
    if (!fs::exists(fs::symlink_status(path, ec)))
        return Error::make(FileErrorDomain, static_cast<long>(FileErrorCode::NoSuchFile), "The file does not exist.");
    fs::remove_all(path, ec);
    if (ec)
        return fileError(FileErrorCode::WriteFailed, "The file could not be removed.", ec);
    return std::nullopt;
}

OptionalError FileManager::moveItemAtURL(const URL& from, const URL& to) const
{
    std::error_code ec;
    if (!fs::exists(from.path(), ec))
        return Error::make(FileErrorDomain, static_cast<long>(FileErrorCode::NoSuchFile), "The file does not exist.");
    // Checked before rename, which would otherwise replace an existing file.
    if (fs::exists(to.path(), ec))
        return Error::make(FileErrorDomain, static_cast<long>(FileErrorCode::WriteFailed),
            "An item with the same name already exists.");
    fs::rename(from.path(), to.path(), ec);
    if (ec)
        return fileError(FileErrorCode::WriteFailed, "The file could not be moved.", ec);
    return std::nullopt;
}

OptionalError FileManager::copyItemAtURL(const URL& from, const URL& to) const
{
    // The whole source is read into memory, and anything Data::dataWithContentsOfFile cannot read
    // is reported as NoSuchFile.
    auto bytes = Data::dataWithContentsOfFile(from.path());
    if (!bytes)
        return Error::make(FileErrorDomain, static_cast<long>(FileErrorCode::NoSuchFile), "The file does not exist.");
    if (fileExistsAtPath(to.path()))
        return Error::make(FileErrorDomain, static_cast<long>(FileErrorCode::WriteFailed),
            "An item with the same name already exists.");
    if (!bytes->writeToFile(to.path(), true))
        return fileError(FileErrorCode::WriteFailed, "The file could not be copied.",
            std::error_code(errno, std::generic_category()));
    return std::nullopt;
}

bool FileManager::createDirectoryAtPath(const std::string& path) const
{
    std::error_code ec;
    // An existing directory counts as success. Only the last component gets mode 0700; any
    // intermediate directories made keep the default mode.
    if (fs::is_directory(path, ec))
        return true;
    if (!fs::create_directories(path, ec))
        return false;
    ::chmod(path.c_str(), 0700);
    return true;
}

} // namespace NS
