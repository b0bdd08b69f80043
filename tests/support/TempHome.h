#pragma once

#include <string>

namespace keepsake::testing {

// A fresh, empty KEEPSAKE_HOME for the life of the object; the previous home comes back afterwards.
// Settings and user defaults are reloaded from the new folder.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return m_path; }
    // Writes keepsake.conf with a valid application id and client key (and any extra lines).
    void writeConfig(const std::string& extraLines = {}) const;

private:
    std::string m_path;
    std::string m_previous;
};

// A new empty temporary folder (removed at process exit).
std::string makeTempDir(const std::string& prefix = "keepsake-test");

} // namespace keepsake::testing
