#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace NS {

class URL;

// An immutable byte buffer. Copies share the bytes.
class Data {
public:
    Data();
    explicit Data(std::vector<std::uint8_t> bytes);
    Data(const void* bytes, std::size_t length);
    static Data fromString(std::string_view text);

    // All bytes of a file, or nothing when it cannot be read.
    static std::optional<Data> dataWithContentsOfURL(const URL&);
    static std::optional<Data> dataWithContentsOfFile(const std::string& path);

    // Writes the bytes to a file owner-only (0600). Atomically: a temporary file beside it, synced, then renamed.
    bool writeToURL(const URL&, bool atomically = true) const;
    bool writeToFile(const std::string& path, bool atomically = true) const;

    std::size_t length() const { return m_bytes->size(); }
    bool empty() const { return m_bytes->empty(); }
    const std::uint8_t* bytes() const { return m_bytes->data(); }
    std::span<const std::uint8_t> span() const { return { m_bytes->data(), m_bytes->size() }; }
    const std::vector<std::uint8_t>& vector() const { return *m_bytes; }
    std::string_view stringView() const { return { reinterpret_cast<const char*>(m_bytes->data()), m_bytes->size() }; }

    bool operator==(const Data& other) const;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
};

// Writes `bytes` to `path` atomically (temporary file, fsync, rename, fsync of the folder), mode 0600.
// Returns false (errno set) on failure; the old file, if any, is left intact.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes all of `bytes` to the open descriptor `fd`, again after an interruption. Returns false (errno set) when a
// write fails or writes nothing.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// Makes the entries of `folder` (the current folder when empty) durable: an fsync of the folder itself. Returns
// false (errno set) when it cannot be opened or synced.
bool syncFolder(const std::string& folder);

} // namespace NS
