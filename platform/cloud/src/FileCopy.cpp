/*
 * Copies one file to a new path so that the target holds either nothing or the whole copy. The
 * source is opened without following links and checked to be a regular file. copyInto moves the
 * bytes into a temporary file beside the target, and only a complete, synced copy is renamed into
 * place and its folder synced.
 */
#include "FileCopy.h"

#include "Protocol.h"

#include <NS/Data.h>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Cloud::detail {

namespace {
    // Closes the descriptor when it goes.
    struct Descriptor {
        int fd { -1 };
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    std::optional<CopiedFile> copyInto(int source, int target)
    {
        // Hashing needs libsodium set up; when that fails, no copy is made.
        if (sodium_init() < 0)
            return std::nullopt;
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
        std::vector<unsigned char> buffer(1 << 20);
        CopiedFile copied;
        for (;;) {
            // Reads 1 MiB at a time. A read interrupted by a signal is retried, and a read of zero
            // bytes ends the file.
            auto count = ::read(source, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                break;
            crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(count));
            if (!NS::writeAll(target, { buffer.data(), static_cast<std::size_t>(count) }))
                return std::nullopt;
            copied.size += count;
        }
        if (::fsync(target) != 0)
            return std::nullopt;
        unsigned char digest[crypto_generichash_BYTES];
        crypto_generichash_final(&state, digest, sizeof digest);
        // Two hex digits for each digest byte, plus the terminating NUL.
        char hex[sizeof digest * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
        copied.hash = hex;
        return copied;
    }
}

std::optional<CopiedFile> copyFileAtomically(const std::string& from, const std::string& to)
{
    Descriptor source { ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) };
    struct stat info { };
    if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    auto temporary = to + ".part-" + randomHex(8);
    std::optional<CopiedFile> copied;
    {
        // O_EXCL makes the open fail rather than reuse a file of that name. The target closes at
        // the end of this block, before the rename.
        Descriptor target { ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) };
        if (target.fd < 0)
            return std::nullopt;
        copied = copyInto(source.fd, target.fd);
    }
    if (!copied || ::rename(temporary.c_str(), to.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    // The folder is the part of the path before its last slash: for a/b/c it is a/b.
    auto folder = to.substr(0, to.rfind('/') == std::string::npos ? 0 : to.rfind('/'));
    if (!NS::syncFolder(folder))
        return std::nullopt;
    return copied;
}

} // namespace Cloud::detail
