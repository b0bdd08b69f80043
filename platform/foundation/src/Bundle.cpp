/*
 * Finds resource files. The resource folder comes from the environment or from a build-time
 * default, and a name is looked up there and in a fixed list of subfolders, giving a path or a
 * file URL.
 */
#include "NS/Bundle.h"

#include <cstdlib>
#include <filesystem>

#ifndef KEEPSAKE_RESOURCE_DIR
#define KEEPSAKE_RESOURCE_DIR "resources"
#endif

namespace NS {

Bundle::Bundle()
{
    const char* fromEnvironment = std::getenv("KEEPSAKE_RESOURCES");
    // An empty KEEPSAKE_RESOURCES counts as unset; the default is a relative path, so it resolves
    // against the current working folder.
    m_path = fromEnvironment && *fromEnvironment ? fromEnvironment : KEEPSAKE_RESOURCE_DIR;
}

Bundle& Bundle::mainBundle()
{
    static Bundle bundle;
    return bundle;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension) const
{
    // Names come from our own code and resources; still, nothing may climb out of the resource folder.
    if (name.empty() || name.find("..") != std::string::npos || name.find('/') != std::string::npos)
        return std::nullopt;
    std::string file = extension.empty() ? name : name + "." + extension;
    // The first folder holding the file wins, "" standing for the resource folder itself;
    // filesystem errors count as not found.
    for (const char* folder : { "", "storyboards/", "nibs/", "images/", "models/" }) {
        auto candidate = m_path + "/" + folder + file;
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

std::optional<URL> Bundle::URLForResource(const std::string& name, const std::string& extension) const
{
    auto path = pathForResource(name, extension);
    if (!path)
        return std::nullopt;
    return URL::fileURLWithPath(*path);
}

} // namespace NS
