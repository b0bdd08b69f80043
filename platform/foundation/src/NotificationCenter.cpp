/*
 * Keeps observations as entries matched by name and poster, and delivers posts by calling their
 * blocks. Each entry holds only weak references: one to its observer or token and, when a poster
 * was given, one to that poster. Entries whose referents have died are dropped before each add,
 * post and count. Posting copies the matching blocks under the lock, then calls them with the lock
 * released, so blocks may add, remove or post.
 */
#include "NS/NotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace NS {

struct NotificationCenter::Entry {
    // Identity used by removeObserver: the observer's address, or the token's.
    const void* key;
    std::weak_ptr<void> life;
    std::string name; // empty = every name
    const Object* objectKey; // null = any poster
    // When this expires the entry is dropped, so an observation tied to a poster ends with that
    // poster.
    std::weak_ptr<Object> objectLife;
    Block block;
};

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<Entry> entries;

    void dropDead()
    {
        std::erase_if(
            entries, [](const Entry& e) { return e.life.expired() || (e.objectKey && e.objectLife.expired()); });
    }
};

namespace {
    class ObservationToken final : public Object {
    public:
        static std::shared_ptr<ObservationToken> create()
        {
            return std::shared_ptr<ObservationToken>(new ObservationToken);
        }
    };
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Created once and never destroyed.
    static auto* center = [] {
        auto* c = new NotificationCenter;
        c->m_state = std::make_shared<State>();
        return c;
    }();
    return *center;
}

std::shared_ptr<NotificationCenter::State> NotificationCenter::state() { return m_state; }

void NotificationCenter::addObserverEntry(const void* key, std::weak_ptr<void> life, const std::string& name,
    const std::shared_ptr<Object>& object, Block block)
{
    auto s = state();
    std::lock_guard lock(s->mutex);
    s->dropDead();
    s->entries.push_back({ key, std::move(life), name, object.get(), object, std::move(block) });
}

void NotificationCenter::addObserver(const std::shared_ptr<Object>& observer, const std::string& name,
    const std::shared_ptr<Object>& object, Block block)
{
    // The observer is both key and lifetime, so the observation lasts only while something else
    // holds the observer.
    addObserverEntry(observer.get(), observer, name, object, std::move(block));
}

std::shared_ptr<Object> NotificationCenter::addObserverForName(
    const std::string& name, const std::shared_ptr<Object>& object, Block block)
{
    // The token is the entry's only lifetime: if the caller lets it go, the observation is dropped
    // at the next clean-up.
    auto token = ObservationToken::create();
    addObserverEntry(token.get(), token, name, object, std::move(block));
    return token;
}

void NotificationCenter::removeObserver(const void* observer)
{
    auto s = state();
    std::lock_guard lock(s->mutex);
    std::erase_if(s->entries, [&](const Entry& e) { return e.key == observer; });
}

void NotificationCenter::removeObserver(
    const void* observer, const std::string& name, const std::shared_ptr<Object>& object)
{
    auto s = state();
    std::lock_guard lock(s->mutex);
    std::erase_if(s->entries, [&](const Entry& e) {
        // An empty name or a null object widens the match, so removeObserver(x, "", nullptr)
        // removes every entry of x.
        return e.key == observer && (name.empty() || e.name == name) && (!object || e.objectKey == object.get());
    });
}

void NotificationCenter::postNotificationName(
    const std::string& name, const std::shared_ptr<Object>& object, UserInfo userInfo)
{
    postNotification(Notification { name, object, std::move(userInfo) });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    struct Delivery {
        std::shared_ptr<void> life;
        Block block;
        const void* key;
    };
    std::vector<Delivery> deliveries;
    auto s = state();
    {
        std::lock_guard lock(s->mutex);
        s->dropDead();
        for (auto& e : s->entries) {
            if (!e.name.empty() && e.name != notification.name)
                continue;
            // The poster is matched by address alone.
            if (e.objectKey && e.objectKey != notification.object.get())
                continue;
            // The strong reference keeps the observer alive through its own delivery even if every
            // other holder releases it meanwhile.
            if (auto life = e.life.lock())
                deliveries.push_back({ std::move(life), e.block, e.key });
        }
    }
    for (auto& d : deliveries) {
        // An observation removed by an earlier observer of this same post is not delivered.
        bool stillRegistered = false;
        {
            std::lock_guard lock(s->mutex);
            // The check is by key, so while the same observer still has another entry, a removed
            // entry for that key is still delivered.
            stillRegistered
                = std::any_of(s->entries.begin(), s->entries.end(), [&](const Entry& e) { return e.key == d.key; });
        }
        if (stillRegistered)
            d.block(notification);
    }
}

std::size_t NotificationCenter::observationCount() const
{
    // const_cast is needed because state() is not const. The count excludes dead entries because
    // they are dropped first.
    auto s = const_cast<NotificationCenter*>(this)->state();
    std::lock_guard lock(s->mutex);
    s->dropDead();
    return s->entries.size();
}

void NotificationCenter::removeAll()
{
    auto s = state();
    std::lock_guard lock(s->mutex);
    s->entries.clear();
}

} // namespace NS
