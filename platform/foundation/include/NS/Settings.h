#pragma once

#include <NS/Error.h>

#include <map>
#include <optional>
#include <string>

namespace NS {

// Where Keepsake keeps its data: $KEEPSAKE_HOME, else $XDG_DATA_HOME/keepsake, else ~/.local/share/keepsake.
// The folder is created owner-only (0700) on first use. Tests point it at a temporary folder.
std::string keepsakeHome();
void setKeepsakeHomeForTesting(const std::string& path); // also forgets loaded settings and user defaults

// Errors of the settings: Settings::token40, and the start-up writing keepsake.conf. Their descriptions name
// the setting, never its value.
inline constexpr const char* SettingsErrorDomain = "KeepsakeSettingsError";
enum class SettingsErrorCode : long {
    Missing = 1, // neither keepsake.conf nor the environment has the setting
    Unreadable = 2, // keepsake.conf is there but cannot be read (a folder, no permission)
    Malformed = 3, // the value does not have the required form
    CannotWrite = 4, // keepsake.conf cannot be written
    InUse = 5, // another running program holds the data folder
};

// The installation's settings: "key = value" lines of <home>/keepsake.conf ('#' starts a comment), each
// overridable by an environment variable KEEPSAKE_<KEY in upper case> (for example KEEPSAKE_APP_ID).
class Settings {
public:
    static Settings& shared();
    static void reload();

    std::optional<std::string> value(const std::string& key) const;
    std::string valueOr(const std::string& key, const std::string& fallback) const;
    // A value of exactly 40 ASCII letters and digits; otherwise an error in SettingsErrorDomain (missing,
    // unreadable or malformed) whose description names the key, never the value.
    Result<std::string> token40(const std::string& key) const;

    // When keepsake.conf exists: makes it owner-only (0600) if others can read it, and returns true.
    static bool keepExistingFilePrivate();

    explicit Settings(std::map<std::string, std::string> values)
        : m_values(std::move(values))
    {
    }

private:
    std::map<std::string, std::string> m_values;
};

} // namespace NS
