/*
 * Builds a find over one record class and runs it through the shared runtime, either on the
 * calling thread or on a background thread whose result is posted back. Only objectId constraints
 * are accepted: any other key, or a value that is not text, marks the query so that every find
 * fails with InvalidQuery. The wanted ids are kept as one JSON text array, with their count, and
 * handed to the find without a copy.
 */
#include "Cloud/Query.h"

#include "Cloud/Error.h"
#include "Protocol.h"
#include "Runtime.h"

#include <unordered_set>

namespace Cloud {

using detail::Json;
using detail::Runtime;

std::shared_ptr<Query> Query::queryWithClassName(const std::string& className)
{
    return std::shared_ptr<Query>(new Query(className));
}

void Query::whereKeyContainedIn(const std::string& key, std::vector<std::string> values)
{
    if (key != "objectId") {
        m_badConstraint = key;
        return;
    }
    // A second id constraint narrows the first: with ["a","b"] kept and ["b","c"] given, only
    // ["b"] remains.
    if (m_ids) {
        // Both constraints hold: keep the ids in both lists.
        std::unordered_set<std::string> earlier;
        for (auto& id : Json::parse(*m_ids))
            earlier.insert(id.get<std::string>());
        std::erase_if(values, [&earlier](const std::string& id) { return !earlier.contains(id); });
    }
    m_ids = std::make_shared<const std::string>(detail::jsonTextArray(values));
    m_idCount = values.size();
}

void Query::whereKeyEqualTo(const std::string& key, Value value)
{
    if (key != "objectId" || !value.stringValue()) {
        m_badConstraint = key;
        return;
    }
    whereKeyContainedIn(key, { *value.stringValue() });
}

void Query::fromLocalDatastore() { m_local = true; }

std::pair<std::optional<ObjectList>, NS::OptionalError> Query::findObjects()
{
    if (m_badConstraint)
        return { std::nullopt, makeError(ErrorCode::InvalidQuery) };
    // Without an id constraint m_ids is empty and the runtime is given no ids.
    return Runtime::shared().find(m_className, m_ids, m_idCount, m_local);
}

void Query::findObjectsInBackground(ArrayResultBlock block)
{
    // The closure holds the query, so it lives until the background find has ended.
    NS::dispatchBackground([query = self<Query>(), block = std::move(block)]() mutable {
        auto [objects, error] = query->findObjects();
        if (block)
            Runtime::shared().post([block = std::move(block), objects = std::move(objects),
                                       error = std::move(error)]() mutable { block(std::move(objects), error); });
    });
}

} // namespace Cloud
