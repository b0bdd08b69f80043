/*
 * Keeps user settings as one JSON object in memory, read from a file when the object is built and
 * written out whole after each change. standardUserDefaults creates the shared instance from
 * defaults.json under keepsakeHome() on first use, under a static mutex.
 * reloadStandardUserDefaults destroys it so the next call reads the file again, and references
 * taken before that must not be used. Each instance's m_mutex serialises access, and persistLocked
 * expects it to be held.
 */
#include "NS/UserDefaults.h"

#include "NS/Data.h"
#include "NS/JsonNesting.h"
#include "NS/Log.h"
#include "NS/Settings.h"

#include <memory>

namespace NS {

namespace {
    std::mutex s_standardMutex;
    std::unique_ptr<UserDefaults> s_standard;
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(s_standardMutex);
    if (!s_standard)
        s_standard = std::make_unique<UserDefaults>(keepsakeHome() + "/defaults.json");
    return *s_standard;
}

void UserDefaults::reloadStandardUserDefaults()
{
    std::lock_guard lock(s_standardMutex);
    s_standard.reset();
}

UserDefaults::UserDefaults(std::string path)
    : m_path(std::move(path))
    , m_values(nlohmann::json::object())
{
    // A missing or unreadable file leaves the empty object set above.
    load();
}

void UserDefaults::load()
{
    auto bytes = Data::dataWithContentsOfFile(m_path);
    // A file that cannot be read is not logged; defaults just start empty.
    if (!bytes)
        return;
    // Nested deeper than any stored record may be, it is not read: nothing recursive (a write's dump, say) may
    // meet it.
    auto text = bytes->stringView();
    auto parsed = jsonNestsDeeperThan(text) ? nlohmann::json(nlohmann::json::value_t::discarded)
                                            : nlohmann::json::parse(text, nullptr, false);
    // Parsing with exceptions off gives a discarded value for bad JSON. Only a top-level object is
    // accepted, so an array or a number is treated like bad JSON.
    if (parsed.is_discarded() || !parsed.is_object()) {
        NSLog("user defaults file is unreadable; starting with empty defaults");
        return;
    }
    m_values = std::move(parsed);
}

bool UserDefaults::persistLocked()
{
    // The whole object is written on every save. On failure the error is logged and false
    // returned, and m_values keeps the change anyway.
    auto text = m_values.dump();
    if (!writeFileAtomically(m_path, { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() })) {
        NSLog("could not write the user defaults file");
        return false;
    }
    return true;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    // A missing key, or a value that is not a boolean (even 1 or "true"), reads as false.
    return it != m_values.end() && it->is_boolean() && it->get<bool>();
}

void UserDefaults::setBool(bool value, const std::string& key) { setObject(value, key); }

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // Returns a copy, so the value stays valid after the lock is released.
    return *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

void UserDefaults::setObject(const nlohmann::json& value, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // Inserts or replaces the value, then writes the file at once. Setting n keys writes n times,
    // and the write's result is not passed to the caller.
    m_values[key] = value;
    persistLocked();
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // Erasing an absent key still rewrites the file.
    m_values.erase(key);
    persistLocked();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    return persistLocked();
}

} // namespace NS
