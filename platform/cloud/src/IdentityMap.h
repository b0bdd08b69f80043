#pragma once

#include "ClassRegistry.h"
#include "Cloud/Object.h"
#include "Records.h"
#include "ValueCoder.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Cloud::detail {

// The live records of one pair of stores: one instance per (class, id), and per local id for a new record whose
// creation is queued. Records are held weakly: a record nobody holds goes, and is made again when next read.
// Stored rows become live records here, their values kept as stored text until first used.
class IdentityMap : public std::enable_shared_from_this<IdentityMap> {
public:
    using Resolver = ValueCoder::Resolver;

    explicit IdentityMap(ClassRegistry& classes);
    ~IdentityMap();
    IdentityMap(const IdentityMap&) = delete;
    IdentityMap& operator=(const IdentityMap&) = delete;

    // The map's number, unique in the process, which records read by it keep; and the map of a number while it
    // is alive.
    std::uint32_t number();
    static std::shared_ptr<IdentityMap> withNumber(std::uint32_t number);

    // Turns a stored reference into the live record (made, empty but for its id, when there is none).
    const Resolver& resolver() const { return m_resolver; }
    std::shared_ptr<Object> objectFor(const std::string& className, const std::string& objectId);
    // The live record, or none; makes nothing.
    std::shared_ptr<Object> find(const std::string& className, const std::string& objectId);
    std::shared_ptr<Object> findLocal(const std::string& localId);
    // Makes `object` the live record of (class, id), or of a queued new record's local id.
    void remember(const std::string& className, const std::string& objectId, const std::shared_ptr<Object>& object);
    void rememberLocal(const std::string& localId, const std::shared_ptr<Object>& object);

    // The live record of a stored row, holding the row's values (unsaved changes of the live record win).
    // `freshInstance` makes a new instance the live one.
    std::shared_ptr<Object> materialize(const RecordRow&, bool freshInstance = false);
    // The same for a record whose text is kept as read: a record without unsaved changes keeps that very text.
    std::shared_ptr<Object> materialize(const KeptRecord&, bool freshInstance = false);
    // Many records of one class at once, each decoded on first use.
    ObjectList materializeAll(RecordBatch&& batch);
    // Decodes values kept as stored text; the caller holds the state's mutex. References resolve in the map that
    // read the text while it is open, else through `whenClosed` (the stores open now): the stores may have been
    // opened again since the record was read, and its values stay.
    static void decodePending(ObjectState&, const Resolver& whenClosed);
    void decodePending(ObjectState& state) const { decodePending(state, m_resolver); }

private:
    // `kept`, when given, is `data` kept as read: it is kept rather than a copy.
    std::shared_ptr<Object> materialize(const std::string& className, const std::string& objectId,
        std::string_view owner, std::int64_t createdAt, std::string_view data, StoredText kept, bool freshInstance);

    ClassRegistry& m_classes;
    Resolver m_resolver;
    std::once_flag m_numbered;
    std::uint32_t m_number { 0 };
    std::mutex m_mutex; // guards the maps
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    using Slots = std::unordered_map<std::string, std::weak_ptr<Object>, TextHash, std::equal_to<>>;
    std::unordered_map<std::string, Slots> m_live; // class → id → record
    std::map<std::string, std::weak_ptr<Object>> m_byLocalId;
};

} // namespace Cloud::detail
