/*
 * Loads a managed object model from a JSON file at a file URL. The file must hold an object with
 * an "entities" array and, optionally, a string "name". The two-argument createWithContentsOfURL
 * reads the whole file, parses it without exceptions, and checks each entity through readEntity.
 * It returns either the model, with its error cleared, or null, with the error set to a
 * ModelUnreadable error whose reason names the check that failed. The one-argument form throws
 * that error away.
 */
#include "CoreData/ManagedObjectModel.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace CoreData {

namespace {

    NS::Error modelError(const NS::URL& url, const std::string& reason)
    {
        return NS::Error::make(PersistentStoreErrorDomain, static_cast<long>(PersistentStoreErrorCode::ModelUnreadable),
            "The model " + url.lastPathComponent() + " cannot be read", reason);
    }

    // Accepts an object whose "name" is a non-empty string and whose optional "attributes" is an
    // array of distinct non-empty strings. For example, ["x","x"] fails on the second insert into
    // seen. On failure, entity may already hold a partial name and attributes, but the caller then
    // discards it.
    bool readEntity(const nlohmann::json& item, EntityDescription& entity)
    {
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
            return false;
        entity.name = item["name"].get<std::string>();
        if (entity.name.empty())
            return false;
        if (!item.contains("attributes"))
            return true;
        const auto& attributes = item["attributes"];
        if (!attributes.is_array())
            return false;
        std::set<std::string> seen;
        for (const auto& attribute : attributes) {
            if (!attribute.is_string() || attribute.get<std::string>().empty()
                || !seen.insert(attribute.get<std::string>()).second)
                return false;
            entity.attributes.push_back(attribute.get<std::string>());
        }
        return true;
    }

}

std::shared_ptr<ManagedObjectModel> ManagedObjectModel::createWithContentsOfURL(const NS::URL& url)
{
    NS::OptionalError ignored;
    return createWithContentsOfURL(url, ignored);
}

std::shared_ptr<ManagedObjectModel> ManagedObjectModel::createWithContentsOfURL(
    const NS::URL& url, NS::OptionalError& error)
{
    // Cleared first, so a successful load never leaves an error from an earlier call in place.
    error.reset();
    if (!url.isFileURL()) {
        error = modelError(url, "it is not a file");
        return nullptr;
    }
    std::ifstream file(url.path(), std::ios::binary);
    if (!file) {
        error = modelError(url, "the file is missing or unreadable");
        return nullptr;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    // With exceptions off, malformed text gives a discarded value rather than a throw, so it falls
    // into the "not a model description" error below.
    auto json = nlohmann::json::parse(contents.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("entities") || !json["entities"].is_array()) {
        error = modelError(url, "it is not a model description");
        return nullptr;
    }
    auto model = std::shared_ptr<ManagedObjectModel>(new ManagedObjectModel);
    if (json.contains("name")) {
        if (!json["name"].is_string()) {
            error = modelError(url, "its name is not a text");
            return nullptr;
        }
        model->m_name = json["name"].get<std::string>();
    }
    std::set<std::string> names;
    for (const auto& item : json["entities"]) {
        EntityDescription entity;
        // Entity names must be unique across the whole model; a second entity named "A" fails the
        // insert and rejects the entire file.
        if (!readEntity(item, entity) || !names.insert(entity.name).second) {
            error = modelError(url, "an entity is malformed or named twice");
            return nullptr;
        }
        model->m_entities.push_back(std::move(entity));
    }
    return model;
}

} // namespace CoreData
