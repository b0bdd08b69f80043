#pragma once

#include "Sqlite.h"

#include "Cloud/ObjectState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud::detail {

struct RecordRow {
    std::string className;
    std::string objectId;
    std::string owner;
    std::int64_t createdAt { 0 };
    std::string data; // JSON text of the keyed values
};

// A record whose text is kept as it was read, never copied again (the signed-in user's at launch, whose lists grow
// with the teacher's moments).
struct KeptRecord {
    std::string className;
    std::string objectId;
    std::string owner;
    std::int64_t createdAt { 0 };
    StoredText text;
};

// Records read or written together. A row is only its creation date and where its id and text are: both are
// copied end to end into the batch's blocks (the id right before the text), or the text is one kept elsewhere (a
// record's stored text, taken without copying). The class names and owners, few in any batch, are kept once.
class RecordBatch {
public:
    // Copies the id and the text into the batch's blocks.
    void add(std::string_view className, std::string_view objectId, std::string_view owner, std::int64_t createdAt,
        std::string_view data);
    // Takes a text kept elsewhere without copying it.
    void addShared(std::string_view className, std::string_view objectId, std::string_view owner,
        std::int64_t createdAt, StoredText text);
    void reserve(std::size_t count) { m_rows.reserve(count); }
    // Puts the rows in order of creation, rows created at once in the order of their `seq` (one per row), and
    // keeps one row of each seq.
    void orderByCreation(const std::vector<std::int64_t>& seq);

    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const std::string& className(std::size_t i) const { return m_names[m_rows[i].className]; }
    std::string_view objectId(std::size_t i) const
    {
        auto& row = m_rows[i];
        return { m_blocks[row.block].get() + row.offset, row.idSize };
    }
    const std::string& owner(std::size_t i) const { return m_names[m_rows[i].owner]; }
    std::int64_t createdAt(std::size_t i) const { return m_rows[i].createdAt; }
    std::string_view text(std::size_t i) const;
    // The text of a row, for a record to keep; putText() gives it back.
    StoredText takeText(std::size_t i);
    void putText(std::size_t i, StoredText text);
    RecordRow row(std::size_t i) const
    {
        return { className(i), std::string(objectId(i)), owner(i), createdAt(i), std::string(text(i)) };
    }

private:
    static constexpr std::uint32_t Shared = 0x8000'0000u; // in `shared`: the text is m_shared[shared & ~Shared]
    struct Row {
        std::int64_t createdAt { 0 };
        std::uint32_t block { 0 }; // of the id, and of the text unless it is shared
        std::uint32_t offset { 0 }; // of the id; the text follows it
        std::uint32_t size { 0 }; // of the text
        std::uint32_t shared { 0 };
        std::uint8_t idSize { 0 };
        std::uint16_t className { 0 }; // in m_names
        std::uint16_t owner { 0 }; // in m_names
    };
    // Copies `id` and, after it, `text` into the blocks; fills the row's place.
    void copy(Row& row, std::string_view id, std::string_view text);
    std::uint16_t nameIndex(std::string_view name);

    static constexpr std::size_t BlockSize = 64 * 1024;
    std::vector<Row> m_rows;
    std::vector<std::shared_ptr<char[]>> m_blocks;
    std::size_t m_used { 0 }; // of the last block
    std::size_t m_capacity { 0 }; // of the last block
    std::vector<std::shared_ptr<const char>> m_shared;
    std::vector<std::string> m_names; // class names and owners
};

// Reads the records a find's statement yields into `batch`, holding the connection meanwhile. The columns are
// the id, the owner, the creation date, the text and, with `byIds`, the row's rowid: those rows come in the ids'
// order and are put in order of creation after (`expected` is how many may come). A row whose text is not a
// record's (isRecordText) is left out; true when one was.
bool readRecords(
    Database& db, Statement& s, RecordBatch& batch, std::string_view className, bool byIds, std::size_t expected = 0);

// A digest of a stored record as the device keeps it, to tell an unchanged copy without reading it back.
std::uint64_t recordDigest(
    std::string_view className, std::string_view owner, std::int64_t createdAt, std::string_view data);

} // namespace Cloud::detail
