#pragma once

#include <NS/Data.h>
#include <NS/Error.h>
#include <NS/Object.h>
#include <NS/URL.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Cloud {

namespace detail {
    class Files;
    class SaveQueue;
    class ValueCoder;
}

using DataResultBlock = std::function<void(std::optional<NS::Data> data, const NS::OptionalError& error)>;

// A file held by a record: bytes and an optional visible name. It is uploaded by the save of the record that
// holds it; from then on it has a URL inside the client's file store ("keepsake-file://…").
class File : public NS::Object {
public:
    // fileWithData:
    static std::shared_ptr<File> fileWithData(NS::Data data);
    // fileWithName:data:
    static std::shared_ptr<File> fileWithName(const std::string& name, NS::Data data);
    // A file whose bytes are the file at `path` (a movie, say): a save uploads it by copying that file, never
    // holding it in memory whole. The file must stay in place until the save that uploads it has returned.
    static std::shared_ptr<File> fileWithPath(const std::string& name, const std::string& path);

    // Bytes handed over a piece at a time while they are still being made (a photo as it is encoded). A thread of
    // the writer's own stores each piece as it comes, so that the save that uploads the file finds its bytes
    // already written and mostly on the disk. When they cannot be stored so (nobody signed in, no connection),
    // that save uploads them as it does any file's bytes.
    class Writer {
    public:
        ~Writer(); // an unfinished writer stops storing
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        // The next piece. False once the writer is finished.
        bool append(NS::Data piece);
        // The file of all the pieces in order; nullptr when called again.
        std::shared_ptr<File> finish();

    private:
        friend class File;
        explicit Writer(std::string name);
        struct State;
        std::unique_ptr<State> m_state;
    };
    // A writer of a file with the visible name `name` (empty for an unnamed file).
    static std::unique_ptr<Writer> writerWithName(const std::string& name);

    // The visible name ("voice.caf"), or empty for an unnamed file.
    std::string name() const;
    // Absent until uploaded.
    std::optional<std::string> url() const;
    // True until uploaded.
    bool isDirty() const;

    // getDataInBackgroundWithBlock: the bytes (a file not yet uploaded gives its own bytes). Main thread.
    void getDataInBackground(DataResultBlock block);
    // The blocking form (calling thread).
    std::pair<std::optional<NS::Data>, NS::OptionalError> getData();

    // The local path of a URL handed out by this client, after checking that it names a stored file inside the
    // file store; nothing for any other URL (a file URL, another scheme, a path that leaves the store).
    static std::optional<std::string> pathForURL(const NS::URL& url);
    static std::optional<std::string> pathForURL(const std::string& url);

    // A file as read back from a record (used by the client).
    static std::shared_ptr<File> stored(std::string name, std::string url);

private:
    File() = default;
    friend class detail::Files;
    friend class detail::SaveQueue;
    friend class detail::ValueCoder;
    mutable std::mutex m_mutex;
    std::string m_name;
    std::optional<NS::Data> m_data;
    std::optional<std::string> m_path; // bytes in a file on disk, instead of m_data
    std::optional<std::string> m_url;
    std::optional<std::string> m_stage; // its bytes are in the backend already, staged under this token
};

} // namespace Cloud
