/*
 * Stages files that are written in pieces under the backend's files folder; each is reached by a
 * random token together with its owner. begin creates the file and syncs its folder entry. append
 * writes each piece, hashes it and starts its writeback. claim makes the bytes durable and returns
 * the storage name, the hash and the size. drop removes a file by closing its descriptor and
 * unlinking it, but only while the descriptor is open.
 */
#include "FileStaging.h"

#include "Protocol.h"

#include <NS/Data.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Cloud::detail {

struct FileStaging::Staged {
    std::string token;
    std::string owner;
    std::string name;
    int fd { -1 };
    std::int64_t size { 0 };
    crypto_generichash_state hash;
};

FileStaging::FileStaging(std::string folder)
    : m_folder(std::move(folder))
{
}

FileStaging::~FileStaging()
{
    for (auto& staged : m_staged)
        drop(staged);
}

void FileStaging::drop(Staged& staged)
{
    if (staged.fd >= 0) {
        ::close(staged.fd);
        staged.fd = -1;
        ::unlink((m_folder + "/" + staged.name).c_str());
    }
}

std::optional<std::string> FileStaging::begin(const std::string& owner, std::string_view visibleName)
{
    if (sodium_init() < 0)
        return std::nullopt;
    // With four files waiting the oldest is removed, so at most four wait once the new one is
    // added.
    while (m_staged.size() >= MaxWaiting) {
        drop(m_staged.front());
        m_staged.pop_front();
    }
    Staged staged;
    staged.token = randomHex(16);
    staged.owner = owner;
    staged.name = storageNameFor(visibleName);
    staged.fd = ::open((m_folder + "/" + staged.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (staged.fd < 0)
        return std::nullopt;
    // The new folder entry is made durable now, while the bytes are still to come.
    if (!NS::syncFolder(m_folder)) {
        drop(staged);
        return std::nullopt;
    }
    crypto_generichash_init(&staged.hash, nullptr, 0, crypto_generichash_BYTES);
    m_staged.push_back(std::move(staged));
    return m_staged.back().token;
}

bool FileStaging::append(const std::string& token, const std::string& owner, std::span<const std::uint8_t> bytes)
{
    // Both the token and the owner must match, so one user's token does not reach another user's
    // file.
    auto it = std::find_if(
        m_staged.begin(), m_staged.end(), [&](const Staged& s) { return s.token == token && s.owner == owner; });
    if (it == m_staged.end())
        return false;
    if (!NS::writeAll(it->fd, { bytes.data(), bytes.size() })) {
        drop(*it);
        m_staged.erase(it);
        return false;
    }
    // The disk starts taking these bytes now; the sync at the claim then waits only for what is still on its way.
    ::sync_file_range(it->fd, it->size, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
    // The size grows only after the writeback call, which took the old size as the offset of these
    // bytes.
    it->size += static_cast<std::int64_t>(bytes.size());
    crypto_generichash_update(&it->hash, bytes.data(), bytes.size());
    return true;
}

std::optional<FileStaging::Claimed> FileStaging::claim(const std::string& token, const std::string& owner)
{
    auto it = std::find_if(
        m_staged.begin(), m_staged.end(), [&](const Staged& s) { return s.token == token && s.owner == owner; });
    if (it == m_staged.end())
        return std::nullopt;
    // The entry leaves the list before the fsync, so a token is claimed once even when the claim
    // fails.
    Staged staged = std::move(*it);
    m_staged.erase(it);
    // The descriptor is still open here, so drop also unlinks the file.
    if (::fsync(staged.fd) != 0) {
        drop(staged);
        return std::nullopt;
    }
    ::close(staged.fd);
    staged.fd = -1;
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash_final(&staged.hash, digest, sizeof digest);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return Claimed { staged.name, hex, staged.size };
}

} // namespace Cloud::detail
