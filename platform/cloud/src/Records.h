#pragma once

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
    std::shared_ptr<const char> keep(std::string_view text);

private:
    static constexpr std::size_t BlockSize = 64 * 1024;
    std::shared_ptr<char[]> m_block;
    std::size_t m_used { 0 };
    std::size_t m_capacity { 0 };
};

// Records read or written together; `data` of each row is left empty, its text is in `texts`.
struct RecordBatch {
    std::vector<RecordRow> rows;
    std::vector<std::pair<std::shared_ptr<const char>, std::size_t>> texts; // text of each row and its length
    TextArena arena;

    // Copies the text into the batch's blocks.
    void add(RecordRow&& row, std::string_view data)
    {
        texts.emplace_back(arena.keep(data), data.size());
        rows.push_back(std::move(row));
    }
    // Takes a text kept elsewhere (a record's stored text) without copying it.
    void addShared(RecordRow&& row, std::shared_ptr<const char> text, std::size_t size)
    {
        texts.emplace_back(std::move(text), size);
        rows.push_back(std::move(row));
    }
    std::string_view text(std::size_t i) const { return { texts[i].first.get(), texts[i].second }; }
    std::size_t size() const { return rows.size(); }
};

// A digest of a stored record as the device keeps it, to tell an unchanged copy without reading it back.
std::uint64_t recordDigest(
    std::string_view className, std::string_view owner, std::int64_t createdAt, std::string_view data);

} // namespace Cloud::detail
