/*
 * Finds a per-user data folder and reads a key=value config file from it into one process-wide
 * Settings object, where an environment variable overrides the file for each key. One mutex guards
 * the test override of the folder, the shared instance and the set of paths already warned about.
 * shared() builds the instance from the file on first use; reload() and setKeepsakeHomeForTesting
 * destroy it, so the next shared() reads the file again. keepsakeHome creates the folder
 * owner-only or tightens an existing one, and token40 checks a value and explains why it is
 * absent.
 */
#include "NS/Settings.h"

#include "NS/Token.h"

#include "NS/Data.h"
#include "NS/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace NS {

namespace {
    // Guards s_homeOverride, s_shared and the warned-path set in keepOwnerOnly; homeLocked expects
    // it to be held already.
    std::mutex s_mutex;
    std::string s_homeOverride;
    std::unique_ptr<Settings> s_shared;

    // Strips spaces, tabs, CR and LF from both ends, so "  a b \r" gives "a b"; empty or all-blank
    // input gives an empty string.
    std::string trim(std::string_view text)
    {
        auto begin = text.find_first_not_of(" \t\r\n");
        if (begin == std::string_view::npos)
            return {};
        auto end = text.find_last_not_of(" \t\r\n");
        return std::string(text.substr(begin, end - begin + 1));
    }

    // The caller holds s_mutex. The order is the test override, then the home variable, then the
    // XDG data folder plus a subfolder, then a path under HOME; empty variables are skipped, and
    // with no HOME the path is relative to ".".
    std::string homeLocked()
    {
        if (!s_homeOverride.empty())
            return s_homeOverride;
        if (const char* home = std::getenv("KEEPSAKE_HOME"); home && *home)
            return home;
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
            return std::string(xdg) + "/keepsake";
        const char* user = std::getenv("HOME");
        return std::string(user && *user ? user : ".") + "/.local/share/keepsake";
    }

    // A missing or unreadable file gives an empty map, because the first getline fails. The split
    // is at the first '=', so "a = b=c" gives key "a" and value "b=c"; a later duplicate key wins,
    // and an empty key is dropped.
    std::map<std::string, std::string> readConfig(const std::string& path)
    {
        std::map<std::string, std::string> values;
        std::ifstream in(path);
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (first && line.starts_with("\xEF\xBB\xBF"))
                line.erase(0, 3); // a byte-order mark left by an editor
            first = false;
            auto text = trim(line);
            if (text.empty() || text[0] == '#')
                continue;
            auto equals = text.find('=');
            if (equals == std::string::npos)
                continue;
            auto key = trim(std::string_view(text).substr(0, equals));
            auto value = trim(std::string_view(text).substr(equals + 1));
            if (!key.empty())
                values[key] = value;
        }
        return values;
    }

    // Why keepsake.conf gave no values, when it is there but cannot be used.
    std::optional<std::string> configProblem(const std::string& path)
    {
        struct stat info { };
        // No stat result means there is no file, which token40 reports as missing rather than
        // unreadable.
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        if (S_ISDIR(info.st_mode))
            return "keepsake.conf is a folder, not a file";
        if (std::ifstream(path).fail())
            return "keepsake.conf cannot be read";
        return std::nullopt;
    }

    // Children's data lives here: a folder or file that others can read is made owner-only.
    void keepOwnerOnly(const std::string& path, mode_t mode)
    {
        struct stat info { };
        // Does nothing when the path cannot be stat'ed or already has no group or other permission
        // bits.
        if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 077) == 0)
            return;
        if (::chmod(path.c_str(), mode) == 0)
            return;
        // Checked under s_mutex, so concurrent callers print the warning at most once per path.
        static std::set<std::string> said; // once per path and run
        {
            std::lock_guard lock(s_mutex);
            if (!said.insert(path).second)
                return;
        }
        std::fprintf(stderr, "keepsake: %s can be read by other users of this machine and cannot be made private\n",
            path.c_str());
    }

    // Each letter or digit is upper-cased and any other byte becomes '_', so "api.key" gives the
    // prefix followed by "API_KEY".
    std::string environmentName(const std::string& key)
    {
        std::string name = "KEEPSAKE_";
        for (char c : key)
            name += std::isalnum(static_cast<unsigned char>(c))
                ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                : '_';
        return name;
    }
}

// The path is resolved under the lock but the filesystem is touched outside it. Errors are
// swallowed through ec, so the returned folder may not exist.
std::string keepsakeHome()
{
    std::string home;
    {
        std::lock_guard lock(s_mutex);
        home = homeLocked();
    }
    std::error_code ec;
    if (!std::filesystem::exists(home, ec)) {
        std::filesystem::create_directories(home, ec);
        ::chmod(home.c_str(), 0700);
    } else {
        keepOwnerOnly(home, 0700);
    }
    return home;
}

// Drops the shared Settings so the next shared() reads the config from the new folder, then
// reloads user defaults.
void setKeepsakeHomeForTesting(const std::string& path)
{
    {
        std::lock_guard lock(s_mutex);
        s_homeOverride = path;
        s_shared.reset();
    }
    UserDefaults::reloadStandardUserDefaults();
}

// The file is read only when no instance exists; reload() and setKeepsakeHomeForTesting destroy
// the object this reference points to.
Settings& Settings::shared()
{
    std::lock_guard lock(s_mutex);
    if (!s_shared)
        s_shared = std::make_unique<Settings>(readConfig(homeLocked() + "/keepsake.conf"));
    return *s_shared;
}

void Settings::reload()
{
    std::lock_guard lock(s_mutex);
    s_shared.reset();
}

// The environment is checked on every call, so a changed variable takes effect without reload().
std::optional<std::string> Settings::value(const std::string& key) const
{
    if (const char* env = std::getenv(environmentName(key).c_str()))
        return std::string(env);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::string Settings::valueOr(const std::string& key, const std::string& fallback) const
{
    return value(key).value_or(fallback);
}

// An absent value is Unreadable when the config file exists but cannot be used, and Missing
// otherwise; a present value that is not 40 ASCII letters and digits is Malformed. The Unreadable
// check calls keepsakeHome, which may create the folder.
Result<std::string> Settings::token40(const std::string& key) const
{
    auto fail = [](SettingsErrorCode code, std::string description) {
        return Error::make(SettingsErrorDomain, static_cast<long>(code), std::move(description));
    };
    auto text = value(key);
    if (!text) {
        if (auto problem = configProblem(keepsakeHome() + "/keepsake.conf"))
            return fail(SettingsErrorCode::Unreadable, "setting \"" + key + "\" cannot be read: " + *problem);
        return fail(SettingsErrorCode::Missing,
            "setting \"" + key + "\" is missing (keepsake.conf or " + environmentName(key) + ")");
    }
    if (!isToken40(*text))
        return fail(SettingsErrorCode::Malformed,
            "setting \"" + key + "\" is malformed: it must be exactly 40 letters and digits");
    return *text;
}

// Returns false only when the config file is absent; otherwise it tightens the file to 0600 if
// others can read it, and returns true even when chmod fails and a warning is printed.
bool Settings::keepExistingFilePrivate()
{
    auto path = keepsakeHome() + "/keepsake.conf";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return false;
    keepOwnerOnly(path, 0600);
    return true;
}

} // namespace NS
