/*
 * Reads linked records and stored files through the record's own client object. The id list under
 * a key becomes an objectId query, either against the offline store or against the network
 * followed by pinning. A file under a key gives its bytes, a decoded picture or its URL. Most
 * helpers first swap an empty callback for one that does nothing, so their completions can call it
 * without checking.
 */
#include "model/CloudRecord.h"

#include <Cloud/File.h>
#include <Cloud/Query.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>

std::optional<std::vector<std::string>> CloudRecord::idListForKey(const std::string& key) const
{
    auto value = cloudObject().objectForKey(key);
    if (!value)
        return std::nullopt;
    return value->stringList();
}

long CloudRecord::listCount(const std::string& key) const
{
    auto value = cloudObject().objectForKey(key);
    // A key holding anything other than a list counts as 0.
    auto list = value ? value->listValue() : nullptr;
    return list ? static_cast<long>(list->size()) : 0;
}

std::shared_ptr<Cloud::File> CloudRecord::fileForKey(const std::string& key) const
{
    auto value = cloudObject().objectForKey(key);
    return value ? value->fileValue() : nullptr;
}

bool CloudRecord::appendObjectId(const std::string& key, const Cloud::Object& record)
{
    auto id = record.objectId();
    // A record not saved yet has no id. An empty id is refused as well, so the list never gains an
    // empty entry.
    if (!id || id->empty())
        return false;
    cloudObject().addObject(*id, key);
    return true;
}

std::string CloudRecord::describeIds(const std::vector<std::string>& ids)
{
    // Reserves 2 for the brackets, plus 4 per id for its quotes and separator. For "ab" and "c"
    // that is 2 + 6 + 5 = 13, while the text is 11 long, because the last id gets no separator.
    std::size_t length = 2;
    for (const auto& id : ids)
        length += id.size() + 4;
    std::string text;
    text.reserve(length);
    text += '[';
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            text += ", ";
        text += '"';
        text += ids[i];
        text += '"';
    }
    text += ']';
    return text;
}

namespace {

// A helper given no callback still does its work; it simply tells nobody.
template <class Callback> Callback orNothing(Callback callback)
{
    if (callback)
        return callback;
    // The generic lambda takes any single argument, so it fits each of the callback types.
    return [](auto) {};
}

}

void CloudRecord::loadObjectIds(const std::string& key, const std::string& classname, ObjectsCallback callback) const
{
    callback = orNothing(std::move(callback));
    auto ids = idListForKey(key);
    // No list under the key means nothing is linked. That gives an empty list, which callers can
    // tell apart from the nothing sent on error.
    if (!ids) {
        callback(Cloud::ObjectList {});
        return;
    }
    NS::print("Loading ", key, " : ", describeIds(*ids));
    auto query = Cloud::Query::queryWithClassName(classname);
    query->whereKeyContainedIn("objectId", std::move(*ids));
    // Only records already pinned on the device can be found.
    query->fromLocalDatastore();
    query->findObjectsInBackground(
        [callback = std::move(callback)](std::optional<Cloud::ObjectList> objects, const NS::OptionalError& error) {
            // A result counts only with no error and a list present. Anything else is reported as
            // nothing.
            if (!error && objects) {
                callback(std::move(objects));
                return;
            }
            NS::print("Error fetching students:", error);
            callback(std::nullopt);
        });
}

void CloudRecord::fetchObjectIds(const std::string& key, const std::string& classname, ObjectsCallback callback) const
{
    callback = orNothing(std::move(callback));
    auto ids = idListForKey(key);
    if (!ids) {
        callback(Cloud::ObjectList {});
        return;
    }
    NS::print("Fetching ", key, " : ", describeIds(*ids));
    NS::print(classname);
    auto query = Cloud::Query::queryWithClassName(classname);
    query->whereKeyContainedIn("objectId", std::move(*ids));
    query->findObjectsInBackground([key, callback = std::move(callback)](std::optional<Cloud::ObjectList> objects,
                                       const NS::OptionalError& error) mutable {
        if (error) {
            NS::print("Error fetching ", key, " : ", error);
            callback(std::nullopt);
            return;
        }
        // Pinning before delivering means a later loadObjectIds finds these records offline. The
        // pin's bool is ignored, and only pinError decides.
        Cloud::Object::pinAllInBackground(
            objects, [key, objects, callback = std::move(callback)](bool, const NS::OptionalError& pinError) mutable {
                if (!pinError && objects) {
                    callback(std::move(objects));
                    return;
                }
                NS::print("Error pinning ", key, " : ", pinError);
                callback(std::nullopt);
            });
    });
}

void CloudRecord::getFileNamed(const std::string& name, DataCallback callback) const
{
    callback = orNothing(std::move(callback));
    auto file = fileForKey(name);
    if (!file) {
        callback(std::nullopt);
        return;
    }
    // Capturing file keeps it alive until its download completes.
    file->getDataInBackground(
        [file, name, callback = std::move(callback)](std::optional<NS::Data> data, const NS::OptionalError& error) {
            if (!error && data) {
                callback(std::move(data));
                return;
            }
            NS::print("error getting ", name, ": ", error);
            callback(std::nullopt);
        });
}

void CloudRecord::getPictureNamed(const std::string& name, CG::Size pixelSize, PictureCallback callback) const
{
    // This callback does not pass through orNothing, so each call below checks it first.
    getFileNamed(name, [pixelSize, callback = std::move(callback)](std::optional<NS::Data> data) mutable {
        if (!data) {
            if (callback)
                callback(nullptr);
            return;
        }
        // The bytes move to a background thread for decoding. The picture, which is null when the
        // bytes do not decode, goes back to the main thread.
        NS::dispatchBackground([data = std::move(*data), pixelSize, callback = std::move(callback)]() mutable {
            auto picture = CG::Image::decode(data, pixelSize);
            NS::dispatchMain([picture = std::move(picture), callback = std::move(callback)]() mutable {
                if (callback)
                    callback(std::move(picture));
            });
        });
    });
}

void CloudRecord::getUrlWithName(const std::string& name, URLCallback callback) const
{
    callback = orNothing(std::move(callback));
    auto file = fileForKey(name);
    auto text = file ? file->url() : std::nullopt;
    // Nothing is downloaded. A missing file, a file without a URL or text that does not parse as
    // one all give nothing.
    callback(text ? NS::URL::URLWithString(*text) : std::nullopt);
}
