#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace NS {

// Small persistent settings of the user, stored as compact JSON in <home>/defaults.json. Every write replaces
// the file atomically (temporary file, sync, rename), so a crash never leaves a torn file. A file that cannot be
// parsed, or nests deeper than MaxJsonNesting, is reported once and read as empty; the next write replaces it.
class UserDefaults {
public:
    static UserDefaults& standardUserDefaults();
    // Forgets the in-memory values and reads the file again, as a new launch would.
    static void reloadStandardUserDefaults();

    bool boolForKey(const std::string& key) const; // absent or not a Bool → false
    void setBool(bool value, const std::string& key);

    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    void setObject(const nlohmann::json& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Writes are immediate; this exists for callers that ask for it.
    bool synchronize();

    explicit UserDefaults(std::string path);

private:
    void load();
    bool persistLocked();
    std::string m_path;
    mutable std::mutex m_mutex;
    nlohmann::json m_values;
};

} // namespace NS
