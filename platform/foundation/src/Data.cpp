/*
 * Holds byte buffers whose storage is shared, immutable, between copies, and moves them to and
 * from files. Reading accepts only regular files. Writing goes through writeAll; the atomic path
 * writes a temporary file, syncs it, renames it over the target and syncs the folder so that the
 * rename itself survives a crash.
 */
#include "NS/Data.h"

#include "NS/URL.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace NS {

namespace {
    // One shared empty buffer serves every empty Data, so default construction allocates nothing.
    const std::shared_ptr<const std::vector<std::uint8_t>>& emptyBytes()
    {
        static const auto empty = std::make_shared<const std::vector<std::uint8_t>>();
        return empty;
    }

    void syncFolderOf(const std::string& path) { syncFolder(std::filesystem::path(path).parent_path().string()); }
}

// write may take only part of the buffer, so this loops until all is written. EINTR is retried,
// and a zero-byte write becomes EIO so the loop cannot spin; on false, errno says why.
bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool syncFolder(const std::string& folder)
{
    // An empty folder means the path had no parent part ("defaults.json" gives ""), that is, the
    // current folder. Syncing the folder makes a create or rename inside it durable.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = ::fsync(fd) == 0;
    // errno from fsync is kept across close so the caller sees why the sync failed.
    int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

Data::Data()
    : m_bytes(emptyBytes())
{
}

Data::Data(std::vector<std::uint8_t> bytes)
    : m_bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)))
{
}

Data::Data(const void* bytes, std::size_t length)
    : Data(std::vector<std::uint8_t>(
        static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length))
{
}

Data Data::fromString(std::string_view text) { return Data(text.data(), text.size()); }

std::optional<Data> Data::dataWithContentsOfURL(const URL& url)
{
    if (!url.isFileURL())
        return std::nullopt;
    return dataWithContentsOfFile(url.path());
}

std::optional<Data> Data::dataWithContentsOfFile(const std::string& path)
{
    // Only a regular file is read. What is not one (a FIFO, a device) is not even opened: opening a FIFO waits
    // for a writer, for ever if none comes. One put in the file's place after the look is opened without
    // waiting and refused by what the descriptor says.
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // The size from fstat only sizes the buffer; the loop reads until end of file, so a file that
    // changes length meanwhile is read as it then stands.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return Data(std::move(bytes));
}

bool Data::writeToURL(const URL& url, bool atomically) const
{
    if (!url.isFileURL())
        return false;
    return writeToFile(url.path(), atomically);
}

bool Data::writeToFile(const std::string& path, bool atomically) const
{
    if (atomically)
        return writeFileAtomically(path, span());
    // The file is truncated before writing, so a failure midway leaves it partial; mode 0600
    // applies only when the file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, { bytes(), length() });
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// Copies sharing one buffer compare equal without comparing their bytes.
bool Data::operator==(const Data& other) const { return m_bytes == other.m_bytes || *m_bytes == *other.m_bytes; }

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes)
{
    thread_local std::mt19937_64 random { std::random_device {}() };
    // The pid and a random number keep writers in this or other processes from picking the same
    // temporary name, and O_EXCL refuses one that already exists.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000000);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Syncing before the rename makes the new content durable before it replaces the old, so the
    // path names either the old or the new complete file.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        syncFolderOf(path);
        return true;
    }
    savedErrno = errno ? errno : savedErrno;
    ::unlink(temporary.c_str());
    errno = savedErrno;
    return false;
}

} // namespace NS
