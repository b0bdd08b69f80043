#pragma once

#include <Cloud/Object.h>
#include <NS/Data.h>
#include <NS/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What every record of the application can do beyond the client's own object: turn the id list under a key into
// the linked records (from the device's offline store, or from the network and then pinned there), and reach the
// file stored under a key. The application's records inherit it beside their cloud base.
//
// Each helper calls its callback exactly once, on the main thread: before it returns when there is nothing to ask
// (no list under the key, no file under the name, every answer about a URL), otherwise from the client's
// completion.
class CloudRecord {
public:
    // An optional list: nothing on error, empty when nothing is linked.
    using ObjectsCallback = std::function<void(std::optional<Cloud::ObjectList> objects)>;
    using DataCallback = std::function<void(std::optional<NS::Data> data)>;
    using URLCallback = std::function<void(std::optional<NS::URL> url)>;

    virtual ~CloudRecord() = default;

    // loadObjectIds:classname:callback: — the records of `classname` listed under `key`, from the offline store.
    void loadObjectIds(const std::string& key, const std::string& classname, ObjectsCallback callback) const;
    // fetchObjectIds:classname:callback: — the same from the network; delivered only once they are pinned.
    void fetchObjectIds(const std::string& key, const std::string& classname, ObjectsCallback callback) const;
    // getFileNamed:callback: — the bytes of the file under `name`.
    void getFileNamed(const std::string& name, DataCallback callback) const;
    // getUrlWithName:callback: — the URL of the file under `name`, without downloading it.
    void getUrlWithName(const std::string& name, URLCallback callback) const;

    // The id list under `key` when it is a list of texts ([] included), nothing otherwise.
    std::optional<std::vector<std::string>> idListForKey(const std::string& key) const;
    // An id list as the console shows it: ["a", "b"].
    static std::string describeIds(const std::vector<std::string>& ids);

    // The records of a list that are of the application class T, in order.
    template <class T> static std::vector<std::shared_ptr<T>> recordsOf(const Cloud::ObjectList& objects)
    {
        std::vector<std::shared_ptr<T>> records;
        records.reserve(objects.size());
        for (auto& object : objects) {
            if (auto record = std::dynamic_pointer_cast<T>(object))
                records.push_back(std::move(record));
        }
        return records;
    }

protected:
    CloudRecord() = default;

    // The client object this record is.
    const Cloud::Object& cloudObject() const { return dynamic_cast<const Cloud::Object&>(*this); }
};
