/*
 * Loads nib descriptions from JSON and builds object trees from them. nibWithNibName reads the
 * bundle's "nibs" folder through parsedResource. That is a process-wide cache keyed by path, which
 * parses again only when the file's identity changes. nibWithJSON parses the given text directly
 * and does not cache it. instantiate creates the root from the class registry, validates the spec
 * against it on the first call, then runs TreeBuilder's fill, connect and awaken in that order.
 * Helpers report problems through fail, which throws, and the public entries run their work inside
 * nib::guarded, which returns an NS::Result.
 */
#include <UI/Nib.h>

#include "NibLoading.h"

#include <UI/ClassRegistry.h>

#include <NS/Bundle.h>
#include <NS/RunLoop.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace UI {

namespace nib {

    namespace {

        std::string resourceFile(const std::string& folder, const std::string& name, const std::string& resource)
        {
            // Names come from code and resources; still, none may leave the resource folder.
            if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
                fail(resource, "not a resource name");
            // For example, name "main" in folder "nibs" gives the resource path followed by
            // "/nibs/main.json".
            return NS::Bundle::mainBundle().resourcePath() + "/" + folder + "/" + name + ".json";
        }

        std::string readFile(
            const std::string& path, const std::string& folder, const std::string& name, const std::string& resource)
        {
            std::ifstream file(path, std::ios::binary);
            // A missing or unreadable file fails with its path relative to the resources.
            if (!file)
                fail(resource, "no such resource (" + folder + "/" + name + ".json)");
            std::ostringstream text;
            // Reads the whole file as raw bytes.
            text << file.rdbuf();
            return text.str();
        }

        // The file a path names as it is now: which file it is, its size and when it was last written.
        struct FileIdentity {
            dev_t device {};
            ino_t inode {};
            off_t size {};
            // Seconds and nanoseconds of the last write are merged into one count; 12 s plus 5 ns
            // gives 12000000005.
            std::int64_t writtenNanoseconds {};
            bool operator==(const FileIdentity&) const = default;
        };

        std::optional<FileIdentity> identityOf(const std::string& path)
        {
            struct stat status { };
            // If stat fails, the caller skips the cache and readFile then reports the missing
            // file.
            if (::stat(path.c_str(), &status) != 0)
                return std::nullopt;
            return FileIdentity { status.st_dev, status.st_ino, status.st_size,
                std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
        }

    } // namespace

    std::string readResource(const std::string& folder, const std::string& name, const std::string& resource)
    {
        return readFile(resourceFile(folder, name, resource), folder, name, resource);
    }

    std::shared_ptr<void> parsedResource(const std::string& folder, const std::string& name,
        const std::string& resource, const std::function<std::shared_ptr<void>(const std::string& json)>& parse)
    {
        struct Parsed {
            FileIdentity identity;
            std::shared_ptr<void> value;
        };
        // The mutex guards the map only. parse runs outside the lock, so two threads can parse the
        // same file at once and the last one to store wins.
        static std::mutex mutex;
        static std::map<std::string, Parsed> parsed; // by path
        const auto path = resourceFile(folder, name, resource);
        const auto identity = identityOf(path);
        if (identity) {
            std::lock_guard lock(mutex);
            auto found = parsed.find(path);
            // The cached value is reused only when device, inode, size and write time all match;
            // rewriting the file forces a new parse.
            if (found != parsed.end() && found->second.identity == *identity)
                return found->second.value;
        }
        auto value = parse(readFile(path, folder, name, resource));
        if (identity) {
            std::lock_guard lock(mutex);
            // Replaces any older entry for the same path.
            parsed[path] = Parsed { *identity, value };
        }
        return value;
    }

    // Only a top-level object is accepted; a library parse error becomes a fail message carrying
    // its text.
    Json parseJSON(const std::string& text, const std::string& resource)
    {
        try {
            auto document = Json::parse(text);
            if (!document.is_object())
                fail(resource, "the document must be a JSON object");
            return document;
        } catch (const Json::parse_error& error) {
            fail(resource, std::string("malformed JSON: ") + error.what());
        }
    }

} // namespace nib

namespace {

    std::shared_ptr<nib::NodeSpec> parseNibRoot(const std::string& json, const std::string& resource)
    {
        auto document = nib::parseJSON(json, resource);
        auto root = document.find("root");
        // A document without a "root" key fails.
        if (root == document.end())
            nib::fail(resource, "no \"root\" object");
        return std::make_shared<nib::NodeSpec>(nib::parseNode(*root, resource));
    }

} // namespace

NS::Result<std::shared_ptr<Nib>> Nib::nibWithNibName(const std::string& name)
{
    return nib::guarded<std::shared_ptr<Nib>>([&] {
        auto resource = nib::describeResource("nib", name);
        auto nib = std::shared_ptr<Nib>(new Nib);
        nib->m_name = name;
        // The cache stores the value as shared_ptr<void>, which is cast back here, so Nibs loaded
        // from the same unchanged file share one NodeSpec.
        nib->m_root = std::static_pointer_cast<const nib::NodeSpec>(nib::parsedResource(
            "nibs", name, resource, [&](const std::string& json) { return parseNibRoot(json, resource); }));
        return nib;
    });
}

NS::Result<std::shared_ptr<Nib>> Nib::nibWithJSON(const std::string& json, const std::string& name)
{
    return nib::guarded<std::shared_ptr<Nib>>([&] {
        auto resource = nib::describeResource("nib", name);
        auto nib = std::shared_ptr<Nib>(new Nib);
        nib->m_name = name;
        nib->m_root = parseNibRoot(json, resource);
        return nib;
    });
}

Nib::~Nib() = default;

const std::string& Nib::rootClassName() const { return m_root->className; }

NS::Result<std::shared_ptr<NS::Object>> Nib::instantiate() const
{
    NS::assertMainThread("Nib::instantiate");
    return nib::guarded<std::shared_ptr<NS::Object>>([&] {
        auto resource = nib::describeResource("nib", m_name);
        auto root = nib::registry().instantiate(m_root->className);
        // An unknown root class fails before any validation or building.
        if (!root)
            nib::fail(resource, "unknown class \"" + m_root->className + "\"");
        // Validation runs only on the first instantiate, because the spec it checks does not
        // change between calls.
        if (!m_checked) {
            nib::validate({ m_root.get() }, *root, m_root->className, resource);
            m_checked = true;
        }
        // The root acts both as the owner of outlets and actions and as the first object filled.
        // fill configures it in place rather than building a new one.
        nib::TreeBuilder builder(root, resource);
        builder.fill(root, *m_root);
        // Connecting waits until the whole tree exists, so ids can refer forward or upward.
        // Awakening comes last, once every connection is made.
        builder.connect();
        builder.awaken();
        return root;
    });
}

NS::Error Nib::notOfClass(const NS::Object& root) const
{
    // Builds the error returned when a root is not of the class the caller wanted.
    return nib::loadingError(
        nib::describeResource("nib", m_name) + ": the root " + root.className() + " is not of the class asked for");
}

} // namespace UI
