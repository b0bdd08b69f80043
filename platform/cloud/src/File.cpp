/*
 * Makes File objects from bytes, from a path or from a stored URL, reads their name and URL under
 * the file's mutex, and hands downloads and path lookups to the shared runtime. A file counts as
 * dirty while it has no URL.
 */
#include "Cloud/File.h"

#include "Runtime.h"

namespace Cloud {

using detail::Runtime;

std::shared_ptr<File> File::fileWithData(NS::Data data) { return fileWithName({}, std::move(data)); }

std::shared_ptr<File> File::fileWithName(const std::string& name, NS::Data data)
{
    std::shared_ptr<File> file(new File());
    file->m_name = name;
    file->m_data = std::move(data);
    return file;
}

std::shared_ptr<File> File::fileWithPath(const std::string& name, const std::string& path)
{
    std::shared_ptr<File> file(new File());
    file->m_name = name;
    file->m_path = path;
    return file;
}

std::shared_ptr<File> File::stored(std::string name, std::string url)
{
    std::shared_ptr<File> file(new File());
    file->m_name = std::move(name);
    // An empty URL leaves the file without one, so it counts as dirty.
    if (!url.empty())
        file->m_url = std::move(url);
    return file;
}

std::string File::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

std::optional<std::string> File::url() const
{
    std::lock_guard lock(m_mutex);
    return m_url;
}

bool File::isDirty() const
{
    std::lock_guard lock(m_mutex);
    return !m_url;
}

std::pair<std::optional<NS::Data>, NS::OptionalError> File::getData() { return Runtime::shared().download(*this); }

void File::getDataInBackground(DataResultBlock block)
{
    // The download runs on a background thread. The block, when given, is then posted through the
    // runtime with the data and the error. Without a block the download still runs.
    NS::dispatchBackground([file = self<File>(), block = std::move(block)] {
        auto [data, error] = Runtime::shared().download(*file);
        if (block)
            Runtime::shared().post([file, block, data, error] { block(data, error); });
    });
}

std::optional<std::string> File::pathForURL(const NS::URL& url) { return pathForURL(url.absoluteString()); }

std::optional<std::string> File::pathForURL(const std::string& url) { return Runtime::shared().pathForURL(url); }

} // namespace Cloud
