#pragma once

#include <NS/Error.h>
#include <NS/Object.h>
#include <NS/URL.h>

#include <memory>
#include <string>
#include <vector>

namespace CoreData {

// One kind of stored object of a model: its name and the names of its attributes.
struct EntityDescription {
    std::string name;
    std::vector<std::string> attributes;
    bool operator==(const EntityDescription&) const = default;
};

// The description of what a store may hold, read from a model resource: a JSON file
//   { "name": "…", "entities": [ { "name": "Note", "attributes": ["text", "date"] }, … ] }
// A model without entities is valid.
class ManagedObjectModel : public NS::Object {
public:
    // initWithContentsOfURL: — nothing when the file is missing, unreadable or not a model.
    static std::shared_ptr<ManagedObjectModel> createWithContentsOfURL(const NS::URL&);
    // The same, with the reason when it fails.
    static std::shared_ptr<ManagedObjectModel> createWithContentsOfURL(const NS::URL&, NS::OptionalError& error);

    const std::string& name() const { return m_name; }
    const std::vector<EntityDescription>& entities() const { return m_entities; }

    std::string className() const override { return "ManagedObjectModel"; }

protected:
    ManagedObjectModel() = default;

private:
    std::string m_name;
    std::vector<EntityDescription> m_entities;
};

// Errors of models and stores.
inline constexpr const char* PersistentStoreErrorDomain = "KeepsakePersistentStoreError";
enum class PersistentStoreErrorCode {
    ModelUnreadable = 1,
    UnsupportedStoreType = 2,
    InvalidStoreURL = 3,
    CannotOpenStore = 4,
    NotAStore = 5,
};

} // namespace CoreData
