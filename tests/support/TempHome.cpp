/*
 * Makes unique temporary folders, each removed when the program exits. TempHome points the
 * keepsake home at one such folder for its lifetime and restores the previous home when destroyed.
 * writeConfig writes a keepsake.conf there and reloads settings so later reads see it.
 */
#include "TempHome.h"

#include <NS/Settings.h>
#include <NS/UserDefaults.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace keepsake::testing {

namespace {
    std::mutex s_mutex;
    // Every folder made through makeTempDir is recorded here for removal at exit.
    std::vector<std::string>& madeDirs()
    {
        static std::vector<std::string> dirs;
        return dirs;
    }
    void removeMadeDirs()
    {
        // Removal errors are collected in ec rather than thrown during exit.
        std::error_code ec;
        for (auto& d : madeDirs())
            std::filesystem::remove_all(d, ec);
    }
}

std::string makeTempDir(const std::string& prefix)
{
    auto base = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
    std::string pattern = base.string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the folder actually
    // made.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    std::lock_guard lock(s_mutex);
    // The exit hook is registered only once, when the first folder is recorded.
    if (madeDirs().empty())
        std::atexit(removeMadeDirs);
    madeDirs().push_back(pattern);
    return pattern;
}

TempHome::TempHome()
    : m_path(makeTempDir("keepsake-home"))
    , m_previous(NS::keepsakeHome())
{
    NS::setKeepsakeHomeForTesting(m_path);
}

TempHome::~TempHome() { NS::setKeepsakeHomeForTesting(m_previous); }

void TempHome::writeConfig(const std::string& extraLines) const
{
    // Overwrites the file with fixed 40-character values, then appends extraLines as given, so
    // callers supply their own newlines.
    std::ofstream out(m_path + "/keepsake.conf");
    out << "app_id = " << std::string(40, 'A') << "\n"
        << "client_key = " << std::string(40, 'k') << "\n"
        << extraLines;
    out.close();
    NS::Settings::reload();
}

} // namespace keepsake::testing
