#pragma once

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

// Stored texts of records read together, copied end to end into shared blocks: one allocation for many records
// instead of one each. A text points into its block and keeps it alive.
class TextArena {
public:
    StoredText keep(std::string_view text);

private:
    static constexpr std::size_t BlockSize = 64 * 1024;
    std::shared_ptr<char[]> m_block;
    std::size_t m_used { 0 };
    std::size_t m_capacity { 0 };
};

// Records read or written together, each row only its id, creation date and text; the class names and owners,
// few in any batch, are kept once.
class RecordBatch {
public:
    // Copies the text into the batch's blocks.
    void add(std::string_view className, std::string objectId, std::string_view owner, std::int64_t createdAt,
        std::string_view data)
    {
        addShared(className, std::move(objectId), owner, createdAt, m_arena.keep(data));
    }
    // Takes a text kept elsewhere (a record's stored text) without copying it.
    void addShared(std::string_view className, std::string objectId, std::string_view owner, std::int64_t createdAt,
        StoredText text);
    void reserve(std::size_t count) { m_rows.reserve(count); }

    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const std::string& className(std::size_t i) const { return m_names[m_rows[i].className]; }
    const std::string& objectId(std::size_t i) const { return m_rows[i].objectId; }
    const std::string& owner(std::size_t i) const { return m_names[m_rows[i].owner]; }
    std::int64_t createdAt(std::size_t i) const { return m_rows[i].createdAt; }
    std::string_view text(std::size_t i) const { return { m_rows[i].text.get(), m_rows[i].size }; }
    StoredText takeText(std::size_t i) { return { std::move(m_rows[i].text), m_rows[i].size }; }
    void putText(std::size_t i, StoredText text) { m_rows[i].text = std::move(text.bytes); }
    RecordRow row(std::size_t i) const
    {
        return { className(i), objectId(i), owner(i), createdAt(i), std::string(text(i)) };
    }

private:
    struct Row {
        std::string objectId;
        std::int64_t createdAt { 0 };
        std::shared_ptr<const char> text;
        std::uint32_t size { 0 };
        std::uint16_t className { 0 }; // in m_names
        std::uint16_t owner { 0 }; // in m_names
    };
    std::uint16_t nameIndex(std::string_view name);

    std::vector<Row> m_rows;
    std::vector<std::string> m_names; // class names and owners
    TextArena m_arena;
};

// A digest of a stored record as the device keeps it, to tell an unchanged copy without reading it back.
std::uint64_t recordDigest(
    std::string_view className, std::string_view owner, std::int64_t createdAt, std::string_view data);

} // namespace Cloud::detail
