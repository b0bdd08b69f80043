#pragma once

#include <optional>
#include <string>

#include "URL.h"

namespace NS {

// The program's resources (storyboards, nibs, images): KEEPSAKE_RESOURCES, else the folder fixed at build time.
class Bundle {
public:
    static Bundle& mainBundle();
    const std::string& resourcePath() const { return m_path; }
    // <resources>/<subfolder>/<name>.<ext> when it exists (searched in the root, storyboards/, nibs/, images/,
    // models/).
    std::optional<URL> URLForResource(const std::string& name, const std::string& extension) const;
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const;

    void setResourcePath(std::string path) { m_path = std::move(path); }

private:
    Bundle();
    std::string m_path;
};

} // namespace NS
