#include <UI/Nib.h>

#include "NibLoading.h"

#include <UI/ClassRegistry.h>

#include <NS/Bundle.h>
#include <NS/RunLoop.h>

#include <fstream>
#include <sstream>

namespace UI {

namespace nib {

    std::string readResource(const std::string& folder, const std::string& name, const std::string& resource)
    {
        // Names come from code and resources; still, none may leave the resource folder.
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
            fail(resource, "not a resource name");
        auto path = NS::Bundle::mainBundle().resourcePath() + "/" + folder + "/" + name + ".json";
        std::ifstream file(path, std::ios::binary);
        if (!file)
            fail(resource, "no such resource (" + folder + "/" + name + ".json)");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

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

NS::Result<std::shared_ptr<Nib>> Nib::nibWithNibName(const std::string& name)
{
    auto resource = nib::describeResource("nib", name);
    std::string json;
    try {
        json = nib::readResource("nibs", name, resource);
    } catch (const nib::LoadFailure& failure) {
        return nib::loadingError(failure.message);
    }
    return nibWithJSON(json, name);
}

NS::Result<std::shared_ptr<Nib>> Nib::nibWithJSON(const std::string& json, const std::string& name)
{
    return nib::guarded<std::shared_ptr<Nib>>([&] {
        auto resource = nib::describeResource("nib", name);
        auto document = nib::parseJSON(json, resource);
        auto root = document.find("root");
        if (root == document.end())
            nib::fail(resource, "no \"root\" object");
        auto nib = std::shared_ptr<Nib>(new Nib);
        nib->m_name = name;
        nib->m_root = std::make_unique<nib::NodeSpec>(nib::parseNode(*root, resource));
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
        if (!root)
            nib::fail(resource, "unknown class \"" + m_root->className + "\"");
        if (!m_checked) {
            nib::validate({ m_root.get() }, *root, m_root->className, resource);
            m_checked = true;
        }
        nib::TreeBuilder builder(root, resource);
        builder.fill(root, *m_root);
        builder.connect();
        builder.awaken();
        return root;
    });
}

NS::Error Nib::notOfClass(const NS::Object& root) const
{
    return nib::loadingError(
        nib::describeResource("nib", m_name) + ": the root " + root.className() + " is not of the class asked for");
}

} // namespace UI
