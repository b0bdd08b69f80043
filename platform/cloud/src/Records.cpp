/*
 * Stores the rows of a RecordBatch: each row's id and text are copied end to end into blocks of at
 * least 64 KiB, or its text is a shared pointer taken from elsewhere, while class names and owners
 * are interned in a small table of 16-bit indices. readRecords fills a batch from a find's
 * statement, leaving out texts that are not records and, for finds by id, putting rows in order of
 * creation with repeats dropped. recordDigest hashes a record's text and its class, owner and
 * creation date under a per-process libsodium key.
 */
#include "Records.h"

#include "Protocol.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Cloud::detail {

void RecordBatch::copy(Row& row, std::string_view id, std::string_view text)
{
    // The id's length must fit the row's one-byte idSize, and the text's length must stay within
    // the row's 32-bit size.
    if (id.size() > UINT8_MAX || text.size() > UINT32_MAX / 2)
        throw std::length_error("a stored record is too long");
    auto size = id.size() + text.size();
    // The first call always opens a block, since both counts start at zero. A record too big for
    // what is left starts a new block, sized at least BlockSize: a 70000-byte record gets a block
    // of exactly 70000 bytes, so the next record opens another, and the old block's tail stays
    // unused.
    if (size > m_capacity - m_used) {
        m_capacity = std::max(BlockSize, size);
        m_blocks.push_back(std::make_shared_for_overwrite<char[]>(m_capacity));
        m_used = 0;
    }
    auto* start = m_blocks.back().get() + m_used;
    std::copy(id.begin(), id.end(), start);
    std::copy(text.begin(), text.end(), start + id.size());
    row.block = static_cast<std::uint32_t>(m_blocks.size() - 1);
    row.offset = static_cast<std::uint32_t>(m_used);
    row.idSize = static_cast<std::uint8_t>(id.size());
    m_used += size;
}

void RecordBatch::add(std::string_view className, std::string_view objectId, std::string_view owner,
    std::int64_t createdAt, std::string_view data)
{
    // The block, offset and idSize are filled in by copy; a zero in shared means the text lies in
    // the blocks.
    Row row { createdAt, 0, 0, static_cast<std::uint32_t>(data.size()), 0, 0, nameIndex(className), nameIndex(owner) };
    copy(row, objectId, data);
    m_rows.push_back(row);
}

// seq must hold one entry per row, in the rows' current order.
void RecordBatch::orderByCreation(const std::vector<std::int64_t>& seq)
{
    std::vector<std::uint32_t> order(m_rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return m_rows[a].createdAt != m_rows[b].createdAt ? m_rows[a].createdAt < m_rows[b].createdAt : seq[a] < seq[b];
    });
    // Which places keep their row (the first of each seq), then the rows moved into their places along the
    // permutation's cycles and closed up: no second list of rows is made.
    std::vector<bool> keep(order.size());
    // keep is indexed by sorted place. Only neighbours are compared, so two rows of one seq with
    // different creation dates would both stay.
    for (std::size_t i = 0; i < order.size(); ++i)
        keep[i] = i == 0 || seq[order[i]] != seq[order[i - 1]];
    // order[i] names the row that belongs at place i. With order [2,0,1], row 0 is set aside, row
    // 2 moves to place 0, row 1 to place 2, and row 0 lands in place 1.
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        if (order[i] == i)
            continue;
        Row first = m_rows[i];
        std::uint32_t at = i;
        while (order[at] != i) {
            auto from = order[at];
            m_rows[at] = m_rows[from];
            order[at] = at;
            at = from;
        }
        m_rows[at] = first;
        order[at] = at;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (keep[i])
            m_rows[kept++] = m_rows[i];
    m_rows.resize(kept);
}

void RecordBatch::addShared(std::string_view className, std::string_view objectId, std::string_view owner,
    std::int64_t createdAt, StoredText text)
{
    Row row { createdAt, 0, 0, text.size, 0, 0, nameIndex(className), nameIndex(owner) };
    copy(row, objectId, {});
    // The high bit tells a shared text from a text in the blocks even when its index is zero.
    row.shared = Shared | static_cast<std::uint32_t>(m_shared.size());
    m_shared.push_back(std::move(text.bytes));
    m_rows.push_back(row);
}

std::string_view RecordBatch::text(std::size_t i) const
{
    auto& row = m_rows[i];
    if (row.shared)
        return { m_shared[row.shared & ~Shared].get(), row.size };
    return { m_blocks[row.block].get() + row.offset + row.idSize, row.size };
}

StoredText RecordBatch::takeText(std::size_t i)
{
    auto& row = m_rows[i];
    if (row.shared)
        return { std::move(m_shared[row.shared & ~Shared]), row.size };
    // The returned pointer shares ownership of the whole block while pointing at the text, so the
    // block outlives the batch while the text is kept.
    return { std::shared_ptr<const char>(m_blocks[row.block], m_blocks[row.block].get() + row.offset + row.idSize),
        row.size };
}

// A row whose text was in the blocks becomes shared here; its copy in the block is no longer read,
// and the size taken is that of the text given back.
void RecordBatch::putText(std::size_t i, StoredText text)
{
    auto& row = m_rows[i];
    if (row.shared) {
        m_shared[row.shared & ~Shared] = std::move(text.bytes);
    } else {
        row.shared = Shared | static_cast<std::uint32_t>(m_shared.size());
        m_shared.push_back(std::move(text.bytes));
    }
    row.size = text.size;
}

std::uint16_t RecordBatch::nameIndex(std::string_view name)
{
    // The names are searched from the most recent one; at most 65536 distinct names fit the 16-bit
    // indices.
    for (std::size_t i = m_names.size(); i-- > 0;)
        if (m_names[i] == name)
            return static_cast<std::uint16_t>(i);
    if (m_names.size() > UINT16_MAX)
        throw std::length_error("a batch of records of too many classes and owners");
    m_names.emplace_back(name);
    return static_cast<std::uint16_t>(m_names.size() - 1);
}

bool readRecords(
    Database& db, Statement& s, RecordBatch& batch, std::string_view className, bool byIds, std::size_t expected)
{
    std::vector<std::int64_t> rowids;
    if (byIds) {
        batch.reserve(expected);
        rowids.reserve(expected);
    }
    bool unreadable = false;
    {
        Database::Hold held(db); // the rows' columns are read without taking the connection each time
        while (s.step()) {
            auto data = s.textView(3);
            if (!isRecordText(data)) {
                unreadable = true;
                continue;
            }
            batch.add(className, s.textView(0), s.textView(1), s.integer(2), data);
            // A rowid is pushed only for a row that was added, so the seq handed to
            // orderByCreation stays one per row.
            if (byIds)
                rowids.push_back(s.integer(4));
        }
    }
    if (byIds)
        batch.orderByCreation(rowids);
    return unreadable;
}

std::uint64_t recordDigest(
    std::string_view className, std::string_view owner, std::int64_t createdAt, std::string_view data)
{
    // SipHash under a key drawn at start: text written to be mistaken for another cannot be made without it.
    static const auto key = [] {
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k {};
        // If the key cannot be made the first call throws, and the next call tries again to
        // initialise it.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot be initialised");
        crypto_shorthash_keygen(k.data());
        return k;
    }();
    // The class name and the owner, each ended by a zero byte, then the creation date (on the stack when short).
    std::array<char, 256> onStack;
    std::string onHeap;
    // Class and owner are each ended by a zero byte, so ("ab","c") and ("a","bc") hash
    // differently; "Moment" with a 10-character owner needs 6+10+2+8 = 26 bytes, well within the
    // stack buffer.
    auto headSize = className.size() + owner.size() + 2 + sizeof createdAt;
    char* head = onStack.data();
    if (headSize > onStack.size()) {
        onHeap.resize(headSize);
        head = onHeap.data();
    }
    auto* end = std::copy(className.begin(), className.end(), head);
    *end++ = '\0';
    end = std::copy(owner.begin(), owner.end(), end);
    *end++ = '\0';
    std::memcpy(end, &createdAt, sizeof createdAt);
    unsigned char a[crypto_shorthash_BYTES], b[crypto_shorthash_BYTES];
    crypto_shorthash(a, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.data());
    crypto_shorthash(b, reinterpret_cast<const unsigned char*>(head), headSize, key.data());
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Multiplying the head's hash by an odd constant keeps two equal hashes from cancelling to
    // zero in the xor.
    return x ^ (y * 0x9E3779B97F4A7C15ull);
}

} // namespace Cloud::detail
