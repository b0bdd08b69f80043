/*
 * Connects File objects to the backend through the connection and the current account's requests.
 * upload reads each file's fields under its mutex and sends without it; on success the file takes
 * the URL of the storage name the backend returned. A download takes two steps: storedName answers
 * a file that is not uploaded from its own bytes, and otherwise gives the storage name that
 * download asks the backend for. pathFor gives a stored file's local path only to its owner.
 */
#include "Files.h"

#include "Cloud/Error.h"

#include <mutex>
#include <sys/stat.h>

namespace Cloud::detail {

Files::Files(Connection& connection, Accounts& accounts, Backend& backend)
    : m_connection(connection)
    , m_accounts(accounts)
    , m_backend(backend)
{
}

Outcome Files::upload(const ValueCoder::UnsavedFiles& files)
{
    for (auto& [key, file] : files) {
        NS::Data bytes;
        std::optional<std::string> path, stage;
        std::string name;
        {
            // The file's fields are copied under its lock, so the upload itself runs without
            // holding it.
            std::lock_guard lock(file->m_mutex);
            if (file->m_url)
                continue;
            if (!file->m_data && !file->m_path)
                return Outcome::failure(makeError(ErrorCode::FileNotFound));
            if (file->m_data)
                bytes = *file->m_data;
            path = file->m_path;
            stage = file->m_stage;
            name = file->m_name;
        }
        auto request = m_accounts.request("upload");
        if (path)
            request.payloadFile = path; // copied from its file, never read whole
        else
            request.payload = bytes;
        auto [storage, error] = send(request, name, stage);
        // The first failure stops the loop; files uploaded before it keep their new URLs.
        if (error)
            return Outcome::failure(*error);
        uploaded(*file, storage);
    }
    return Outcome::success();
}

std::pair<std::string, NS::OptionalError> Files::send(
    Request& upload, const std::string& name, const std::optional<std::string>& stage)
{
    // Any body the request came with is replaced.
    upload.body = Json { { "name", name } };
    if (stage)
        upload.body["stage"] = *stage; // written while it was made (File::Writer); the bytes go along in case
    auto response = m_connection.send(upload);
    if (response.error)
        return { {}, response.error };
    auto storage = responseText(response.body, "name");
    // A storage name that fails the check is reported as Internal, and the file gets no URL.
    if (!isValidStorageName(storage))
        return { {}, makeError(ErrorCode::Internal) };
    return { std::move(storage), std::nullopt };
}

void Files::uploaded(File& file, const std::string& storage)
{
    std::lock_guard lock(file.m_mutex);
    file.m_url = fileURLFor(storage);
}

std::variant<Files::Download, std::string> Files::storedName(const File& file)
{
    std::optional<std::string> url;
    {
        std::lock_guard lock(file.m_mutex);
        if (!file.m_url) {
            if (file.m_data)
                return Download { *file.m_data, std::nullopt };
            if (file.m_path)
                if (auto bytes = NS::Data::dataWithContentsOfFile(*file.m_path))
                    return Download { std::move(bytes), std::nullopt };
            return Download { std::nullopt, makeError(ErrorCode::FileNotFound) };
        }
        url = file.m_url;
    }
    // The URL is parsed after the lock is released. A URL that yields no storage name gives
    // InvalidFileURL.
    auto storage = storageNameFromURL(*url);
    if (!storage)
        return Download { std::nullopt, makeError(ErrorCode::InvalidFileURL) };
    return std::move(*storage);
}

Files::Download Files::download(const std::string& storage)
{
    auto request = m_accounts.request("download");
    request.body = Json { { "name", storage } };
    auto response = m_connection.send(request);
    if (response.error)
        return { std::nullopt, response.error };
    // A successful reply without a payload counts as a missing file.
    if (!response.payload)
        return { std::nullopt, makeError(ErrorCode::FileNotFound) };
    return { std::move(response.payload), std::nullopt };
}

std::optional<std::string> Files::pathFor(const std::string& storage)
{
    // Files belong to their owner on the device too.
    auto owner = m_accounts.owner();
    if (owner.empty() || !m_backend.isFileOf(storage, owner))
        return std::nullopt;
    auto path = m_backend.filesFolder() + "/" + storage;
    struct stat info { };
    // lstat does not follow a symbolic link, so a link in the folder is not given out as a path.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return path;
}

} // namespace Cloud::detail
