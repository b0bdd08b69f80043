#pragma once

#include "FileStaging.h"
#include "Protocol.h"
#include "Sqlite.h"

#include "Cloud/Client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Cloud::detail {

// Reset mails: who writes out their text, and who is told the path of each one written into the outbox (both
// on the backend's thread, while it holds its lock: hand the work on, never call back into the client).
struct OutgoingMail {
    Client::ResetMailComposer compose;
    std::function<void(const std::string& path)> written;
};
void setOutgoingMail(OutgoingMail);
// Password hashes made from now on cost the least the hash allows (see Cloud::testing).
void setQuickPasswordHashesForTesting(bool quick);
OutgoingMail outgoingMail();

// A session not used for this long has ended.
inline constexpr std::int64_t SessionIdleLimitMs = 30LL * 24 * 60 * 60 * 1000;

// The embedded backend of one application: records, users, sessions, files, reset mails and events in one
// SQLite store and a file folder. Every request is checked for the client key and, where records or files
// are touched, for a session; a user reaches only what it owns.
class Backend {
public:
    // `folder` holds backend.sqlite and files/; `outbox` receives reset mails.
    Backend(std::string folder, std::string outbox);
    ~Backend();

    Response handle(const Request&);
    // True when the session of `token` is open.
    bool knowsSession(const std::string& token);

    // True when the stored file `name` was uploaded by `user`.
    bool isFileOf(const std::string& name, const std::string& user);

    // For tests and benchmarks.
    Database& database() { return *m_db; }
    const std::string& filesFolder() const { return m_files; }
    void abandon();

private:
    Response dispatch(const Request&);
    std::optional<std::string> sessionUser(const Request&);
    // The id of the user whose `column` ("username" or "email") is the typed name, compared by its key.
    std::optional<std::string> userWith(const char* column, const std::string& typed);
    // True when the typed name is the user's `column` of an account (by its key, or by the key of an account
    // an earlier version kept).
    bool isTaken(const char* column, const std::string& typed);
    // The address a user signed up with, as given (empty when the account has none).
    std::string signedUpAddress(const std::string& userId);
    // Accounts kept by earlier versions get this version's keys.
    void rekeyEarlierUsers();
    Response signUp(const Request&);
    Response logIn(const Request&);
    Response logOut(const Request&);
    Response reset(const Request&);
    Response redeemReset(const Request&);
    Response event(const Request&);
    Response save(const Request&, const std::string& user);
    Response sync(const Request&);
    Response batch(const Request&, const std::string& user);
    Response find(const Request&, const std::string& user);
    Response remove(const Request&, const std::string& user);
    Response stageFile(const Request&, const std::string& user);
    Response stagePart(const Request&, const std::string& user);
    Response upload(const Request&, const std::string& user);
    Response uploadFromFile(const Request&, const std::string& user);
    Response recordUpload(
        const Request&, const std::string& user, const std::string& name, const std::string& hash, std::int64_t size);
    Response download(const Request&, const std::string& user);

    // Applies one save inside the caller's transaction; remembers its reply under its request id.
    Response applySave(const std::string& requestId, const Json& body, const std::string& user);
    // The reply given before to a request id (a request sent again after its reply was lost).
    std::optional<Response> storedReply(const std::string& requestId, const std::string& user);
    void rememberReply(const std::string& requestId, const std::string& user, const Json& body);
    Json recordJson(const std::string& className, const std::string& id, const std::string& owner, std::int64_t created,
        const Json& data) const;
    std::int64_t nextCreated();
    std::string newObjectId();
    Response startSession(const std::string& userId, std::int64_t created, const std::string& dataText);
    // True when every file a value names (at any depth) was uploaded by `user`.
    bool namesOnlyFilesOf(const Json& value, const std::string& user);

    std::mutex m_mutex;
    std::string m_folder;
    std::string m_files;
    std::string m_outbox;
    std::unique_ptr<Database> m_db;
    FileStaging m_staging;
    std::int64_t m_lastCreated { 0 };
};

} // namespace Cloud::detail
