#pragma once

#include <CG/Image.h>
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
// completion. An empty callback is allowed: the work is done and nobody is called.
class CloudRecord {
public:
    // An optional list: nothing on error, empty when nothing is linked.
    using ObjectsCallback = std::function<void(std::optional<Cloud::ObjectList> objects)>;
    using DataCallback = std::function<void(std::optional<NS::Data> data)>;
    using URLCallback = std::function<void(std::optional<NS::URL> url)>;
    using PictureCallback = std::function<void(CG::ImagePtr picture)>;
    template <class Record> using RecordsCallback = std::function<void(std::vector<std::shared_ptr<Record>> records)>;

    virtual ~CloudRecord() = default;

    // loadObjectIds:classname:callback: — the records of `classname` listed under `key`, from the offline store.
    void loadObjectIds(const std::string& key, const std::string& classname, ObjectsCallback callback) const;
    // fetchObjectIds:classname:callback: — the same from the network; delivered only once they are pinned.
    void fetchObjectIds(const std::string& key, const std::string& classname, ObjectsCallback callback) const;
    // getFileNamed:callback: — the bytes of the file under `name`.
    void getFileNamed(const std::string& name, DataCallback callback) const;
    // The picture in the file under `name`, decoded off the main thread (for `pixelSize` as CG::Image::decode
    // does, whole when it is zero) and handed over on the main thread; nothing when there is no file, the
    // download fails or the bytes are no picture.
    void getPictureNamed(const std::string& name, CG::Size pixelSize, PictureCallback callback) const;
    // getUrlWithName:callback: — the URL of the file under `name`, without downloading it.
    void getUrlWithName(const std::string& name, URLCallback callback) const;

    // The id list under `key` when it is a list of texts ([] included), nothing otherwise.
    std::optional<std::vector<std::string>> idListForKey(const std::string& key) const;
    // The number of entries of the list under `key`, 0 when there is none.
    long listCount(const std::string& key) const;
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
    Cloud::Object& cloudObject() { return dynamic_cast<Cloud::Object&>(*this); }
    // The file under `key`, or nothing.
    std::shared_ptr<Cloud::File> fileForKey(const std::string& key) const;
    // Appends the objectId of a saved record at the end of the list under `key` (a new list when there is none),
    // in memory. A record without objectId adds nothing: false.
    bool appendObjectId(const std::string& key, const Cloud::Object& record);

    // The records listed under `key` from the offline store. A store that cannot be read answers the empty list
    // (loadObjectIds has written the error), so a screen never waits for an answer that does not come.
    template <class Record>
    void loadRecords(const std::string& key, const std::string& classname, RecordsCallback<Record> callback) const
    {
        loadObjectIds(key, classname, [callback = std::move(callback)](std::optional<Cloud::ObjectList> objects) {
            if (callback)
                callback(objects ? recordsOf<Record>(*objects) : std::vector<std::shared_ptr<Record>> {});
        });
    }
    // loadRecords, after `refresh` (a fetch from the network) unless the records were `fetched` already in this
    // run. Whether that fetch worked or not (offline), the offline store then answers with what it holds.
    template <class Record, class Self>
    static void refreshThenLoad(const std::shared_ptr<Self>& self, bool fetched, const std::string& key,
        const std::string& classname, void (Self::*refresh)(std::function<void(bool)>),
        RecordsCallback<Record> callback)
    {
        if (fetched) {
            self->template loadRecords<Record>(key, classname, std::move(callback));
            return;
        }
        ((*self).*refresh)([self, key, classname, callback = std::move(callback)](bool) mutable {
            self->template loadRecords<Record>(key, classname, std::move(callback));
        });
    }
};
