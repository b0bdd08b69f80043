#pragma once

#include "Object.h"
#include "Value.h"

#include <NS/Object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Cloud {

// Completion of a find: the records, or nothing and an error. Runs once, on the main thread.
using ArrayResultBlock = std::function<void(std::optional<ObjectList> objects, const NS::OptionalError& error)>;

// A query for records of one class, constrained on "objectId". No limit: every matching record is found, in
// the order the records were created.
class Query : public NS::Object {
public:
    // queryWithClassName:
    static std::shared_ptr<Query> queryWithClassName(const std::string& className);
    static std::shared_ptr<Query> create(const std::string& className) { return queryWithClassName(className); }

    // whereKey:containedIn: — only "objectId" is a queryable key. An empty list finds nothing. The list is taken
    // by value: a caller done with it moves it in.
    void whereKeyContainedIn(const std::string& key, std::vector<std::string> values);
    // whereKey:equalTo:
    void whereKeyEqualTo(const std::string& key, Value value);
    // Answer only from the device's offline store (pinned records); no network.
    void fromLocalDatastore();

    // findObjectsInBackgroundWithBlock:
    void findObjectsInBackground(ArrayResultBlock block);
    // The blocking form (calling thread).
    std::pair<std::optional<ObjectList>, NS::OptionalError> findObjects();

    const std::string& queryClassName() const { return m_className; }

private:
    explicit Query(std::string className)
        : m_className(std::move(className))
    {
    }
    std::string m_className;
    // The ids constrained on, written once as the JSON array of texts the offline store and the backend read
    // (a child's moments can be a hundred thousand), shared with each find's request; null: no constraint.
    std::shared_ptr<const std::string> m_ids;
    std::size_t m_idCount { 0 };
    std::optional<std::string> m_badConstraint;
    bool m_local { false };
};

} // namespace Cloud
