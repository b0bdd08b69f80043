#pragma once

#include <NS/Object.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace UI {

// The outlet names under which storyboards and nibs connected objects, so that the test driver can find a
// view by its outlet name and tree dumps can show it. Loaders call record() for each connection they make.
// Entries are weak: a destroyed object is forgotten.
class OutletNames {
public:
    static void record(const std::shared_ptr<NS::Object>& object, const std::string& name)
    {
        if (!object || name.empty())
            return;
        auto& table = instance();
        std::lock_guard lock(table.mutex);
        std::erase_if(table.entries, [](const auto& entry) { return entry.second.object.expired(); });
        auto& entry = table.entries[object.get()];
        if (entry.object.lock() != object)
            entry = { object, {} };
        if (std::find(entry.names.begin(), entry.names.end(), name) == entry.names.end())
            entry.names.push_back(name);
    }

    static std::vector<std::string> namesOf(const NS::Object& object)
    {
        auto& table = instance();
        std::lock_guard lock(table.mutex);
        auto found = table.entries.find(&object);
        if (found == table.entries.end() || found->second.object.lock().get() != &object)
            return {};
        return found->second.names;
    }

private:
    struct Entry {
        std::weak_ptr<NS::Object> object;
        std::vector<std::string> names;
    };
    struct Table {
        std::mutex mutex;
        std::map<const NS::Object*, Entry> entries;
    };
    static Table& instance()
    {
        static Table table;
        return table;
    }
};

} // namespace UI
