#include "Records.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Cloud::detail {

StoredText TextArena::keep(std::string_view text)
{
    if (text.size() > UINT32_MAX)
        throw std::length_error("a stored record is too long");
    if (text.size() > m_capacity - m_used) {
        m_capacity = std::max(BlockSize, text.size());
        m_block = std::make_shared_for_overwrite<char[]>(m_capacity);
        m_used = 0;
    }
    auto* start = m_block.get() + m_used;
    std::copy(text.begin(), text.end(), start);
    m_used += text.size();
    return { std::shared_ptr<const char>(m_block, start), static_cast<std::uint32_t>(text.size()) };
}

void RecordBatch::addShared(
    std::string_view className, std::string objectId, std::string_view owner, std::int64_t createdAt, StoredText text)
{
    m_rows.push_back(Row {
        std::move(objectId), createdAt, std::move(text.bytes), text.size, nameIndex(className), nameIndex(owner) });
}

std::uint16_t RecordBatch::nameIndex(std::string_view name)
{
    for (std::size_t i = m_names.size(); i-- > 0;)
        if (m_names[i] == name)
            return static_cast<std::uint16_t>(i);
    if (m_names.size() > UINT16_MAX)
        throw std::length_error("a batch of records of too many classes and owners");
    m_names.emplace_back(name);
    return static_cast<std::uint16_t>(m_names.size() - 1);
}

std::uint64_t recordDigest(
    std::string_view className, std::string_view owner, std::int64_t createdAt, std::string_view data)
{
    // SipHash under a key drawn at start: text written to be mistaken for another cannot be made without it.
    static const auto key = [] {
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k {};
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot be initialised");
        crypto_shorthash_keygen(k.data());
        return k;
    }();
    std::string head;
    head.reserve(className.size() + owner.size() + 24);
    head.append(className).append(1, '\0').append(owner).append(1, '\0').append(std::to_string(createdAt));
    unsigned char a[crypto_shorthash_BYTES], b[crypto_shorthash_BYTES];
    crypto_shorthash(a, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.data());
    crypto_shorthash(b, reinterpret_cast<const unsigned char*>(head.data()), head.size(), key.data());
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x ^ (y * 0x9E3779B97F4A7C15ull);
}

} // namespace Cloud::detail
