#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Object.h"

namespace NS {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::shared_ptr<Object> object; // the poster, may be null
    UserInfo userInfo;

    // The userInfo entry of type T, or nothing when it is missing or of another type.
    template <class T> std::optional<T> info(const std::string& key) const
    {
        auto it = userInfo.find(key);
        if (it == userInfo.end())
            return std::nullopt;
        if (auto* value = std::any_cast<T>(&it->second))
            return *value;
        return std::nullopt;
    }
};

// Observers are held weakly: one that has died is skipped and forgotten. Posting is synchronous on the
// posting thread. An observation may filter by poster (identity); a null object means any poster.
class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    using Block = std::function<void(const Notification&)>;

    // Selector form: calls `method` on the observer while it lives.
    template <class T>
    void addObserver(const std::shared_ptr<T>& observer, void (T::*method)(const Notification&),
        const std::string& name, const std::shared_ptr<Object>& object = nullptr)
    {
        std::weak_ptr<T> weak = observer;
        addObserverEntry(observer.get(), observer, name, object, [weak, method](const Notification& n) {
            if (auto strong = weak.lock())
                ((*strong).*method)(n);
        });
    }
    // Block form bound to an observer's life (the block runs only while the observer lives).
    void addObserver(const std::shared_ptr<Object>& observer, const std::string& name,
        const std::shared_ptr<Object>& object, Block block);
    // Block form with its own token: the observation lasts while the token lives (or until removed).
    std::shared_ptr<Object> addObserverForName(
        const std::string& name, const std::shared_ptr<Object>& object, Block block);

    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, const std::shared_ptr<Object>& object = nullptr);

    void postNotificationName(
        const std::string& name, const std::shared_ptr<Object>& object = nullptr, UserInfo userInfo = {});
    void postNotification(const Notification&);

    std::size_t observationCount() const;
    void removeAll();

private:
    NotificationCenter() = default;
    void addObserverEntry(const void* key, std::weak_ptr<void> life, const std::string& name,
        const std::shared_ptr<Object>& object, Block block);
    struct Entry;
    struct State;
    std::shared_ptr<State> state();
    std::shared_ptr<State> m_state;
};

} // namespace NS
