#pragma once

#include "Accounts.h"
#include "Backend.h"
#include "Cloud/File.h"
#include "Connection.h"
#include "ValueCoder.h"

#include <NS/Data.h>
#include <NS/Error.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace Cloud::detail {

// The files side of the client: uploads of the files a save holds, downloads of stored files, and the path on the
// device of a stored file's URL. An upload sends the bytes under the file's visible name; the backend keeps them
// under a storage name of its own, and the file's URL names that. Both save roads upload through `send`.
class Files {
public:
    using Download = std::pair<std::optional<NS::Data>, NS::OptionalError>;

    Files(Connection&, Accounts&, Backend&);

    // Uploads, under the current session, the files of a save that have no URL yet, one after another; the first
    // failure ends it. A file made from a file on disk is copied from there, never read whole.
    Outcome upload(const ValueCoder::UnsavedFiles&);
    // Sends one upload (its request carries the bytes, or the path of a file holding them) under the visible
    // `name` (with `stage`, the file the backend was handed while it was written): the storage name the backend
    // gave the file, or the error.
    std::pair<std::string, NS::OptionalError> send(
        Request& upload, const std::string& name, const std::optional<std::string>& stage = std::nullopt);
    // The uploaded file takes the URL of its storage name.
    static void uploaded(File&, const std::string& storage);

    // What a download of `file` needs of the stores: nothing for a file not uploaded yet (its own bytes, or
    // FileNotFound) or one whose URL is not ours (InvalidFileURL), which are answered here; else the storage name.
    static std::variant<Download, std::string> storedName(const File& file);
    // The bytes of a stored file, from the backend.
    Download download(const std::string& storage);
    // The path of a stored file the signed-in user uploaded, when it is a regular file; nothing otherwise.
    std::optional<std::string> pathFor(const std::string& storage);

private:
    Connection& m_connection;
    Accounts& m_accounts;
    Backend& m_backend;
};

} // namespace Cloud::detail
