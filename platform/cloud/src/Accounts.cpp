/*
 * Turns sign-up, log-in, log-out and password resets into requests on the connection. It keeps the
 * signed-in user's record in the device store and its token in the session file. Sign-up and
 * log-in both end in becomeCurrent: it writes the record before the file, swaps the user and token
 * under m_mutex, and then retires the replaced session. m_mutex guards only m_user and m_token.
 * session() lets it go before taking the user record's own state.mutex. A failed request comes
 * back as its error in an Outcome or a pair.
 */
#include "Accounts.h"

#include "Failure.h"
#include "ValueCoder.h"

#include "Cloud/Error.h"

#include <NS/Data.h>
#include <NS/Log.h>
#include <NS/Settings.h>

#include <filesystem>
#include <map>

namespace Cloud::detail {

Accounts::Accounts(Connection& connection, DeviceStore& device, IdentityMap& identities, std::string sessionFile,
    const std::atomic<bool>& keepsCopies, std::function<void()> signedIn)
    : m_connection(connection)
    , m_device(device)
    , m_identities(identities)
    , m_sessionFile(std::move(sessionFile))
    , m_keepsCopies(keepsCopies)
    , m_signedIn(std::move(signedIn))
{
}

void Accounts::restore(const std::function<bool(const std::string&)>& sessionKnown)
{
    // Its record from the device store, its token from the file. A file that holds no session the backend
    // knows leaves the device signed out (the teacher logs in again); nothing is removed.
    // Its text (with the teacher's lists, as long as they are) is read once and kept as read, decoded on first use.
    auto row = m_device.loadCurrentUser();
    auto token = readSessionFile(m_sessionFile);
    if (!row || !token)
        return;
    if (!sessionKnown(*token)) {
        NS::NSLog("cloud: the session kept on this device is not known; signed out");
        return;
    }
    // Only runs when a stored user row and a token both exist and the backend is said to know the
    // token, so a half-restored session never becomes current.
    auto user = std::dynamic_pointer_cast<User>(m_identities.materialize(*row, true));
    std::lock_guard lock(m_mutex);
    m_user = user;
    m_token = *token;
}

void Accounts::becomeCurrent(const std::shared_ptr<User>& user, const std::string& token, const RecordRow& row)
{
    // The user's record goes first: a session file always has its user in the device store.
    m_device.saveCurrentUser(row);
    // True means the file now names the new token. If the write fails, the old file is removed,
    // and the flag then says whether the file no longer names the previous token (removed, or
    // already absent).
    bool fileLetGoOfPrevious = NS::writeFileAtomically(
        m_sessionFile, std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
    if (!fileLetGoOfPrevious) {
        NS::NSLog("cloud: the session cannot be kept on this device; it lasts for this run only");
        std::error_code ignored;
        fileLetGoOfPrevious
            = std::filesystem::remove(m_sessionFile, ignored) || !std::filesystem::exists(m_sessionFile, ignored);
    }
    // The replaced token is taken out under the lock, so m_mutex is not held through the network
    // call that ends it.
    std::string previous;
    {
        std::lock_guard lock(m_mutex);
        m_user = user;
        previous = std::exchange(m_token, token);
    }
    m_identities.remember(row.className, row.objectId, user);
    // The device's previous session is retired once the device no longer names it: a session file always
    // names a session the backend knows.
    if (fileLetGoOfPrevious && !previous.empty() && previous != token) {
        auto response = m_connection.send(m_connection.request("logOut", previous));
        if (response.error)
            NS::NSLog("cloud: the previous session of this device could not be ended in the backend");
    }
    // Runs last, once currentUser() and request() already see the new user and token.
    if (m_signedIn)
        m_signedIn();
}

Outcome Accounts::signUp(const std::shared_ptr<User>& user)
{
    // Under the record's lock, an objectId means the record is already stored, so sign-up refuses
    // it. decodePending first makes values() include keys still held as stored text. The snapshot
    // lets the request be sent without holding the lock.
    auto& state = stateOf(*user);
    std::map<std::string, Value> values;
    ObjectState::Changes changes;
    std::string password;
    {
        std::lock_guard lock(state.mutex);
        if (state.objectId)
            return Outcome::failure(makeError(ErrorCode::UsernameTaken));
        m_identities.decodePending(state);
        values = state.values();
        changes = state.changes();
        password = state.password().value_or("");
    }
    auto request = m_connection.request("signUp");
    Json data = Json::object();
    // Every value is checked before any is encoded.
    for (auto& [key, value] : values)
        ValueCoder::checkText(value, key);
    // User name and e-mail go at the top of the body, not in data; textOf gives "" for a missing
    // or non-text value.
    for (auto& [key, value] : values)
        if (key != "username" && key != "email")
            data[key] = ValueCoder::encode(value, nullptr, key);
    auto textOf = [&](const char* key) {
        auto it = values.find(key);
        return it != values.end() && it->second.stringValue() ? *it->second.stringValue() : std::string();
    };
    request.body = Json { { "username", textOf("username") }, { "email", textOf("email") }, { "password", password },
        { "data", std::move(data) } };
    auto response = m_connection.send(request);
    if (response.error)
        return Outcome::failure(*response.error);
    auto token = responseText(response.body, "sessionToken");
    // The token is removed from the reply before recordFromResponse reads it.
    response.body.erase("sessionToken");
    auto row = recordFromResponse(response.body);
    {
        std::lock_guard lock(state.mutex);
        state.setPassword(std::nullopt);
        state.savedAs(row);
        // Only the generations that were sent are marked saved, so a key written while the request
        // ran stays changed.
        state.markSaved(changes.generations);
    }
    m_identities.remember(row.className, row.objectId, user);
    if (m_keepsCopies)
        m_device.updatePinned(row);
    becomeCurrent(user, token, row);
    return Outcome::success();
}

std::pair<std::shared_ptr<User>, NS::OptionalError> Accounts::logIn(
    const std::string& username, const std::string& password)
{
    auto request = m_connection.request("logIn");
    request.body = Json { { "username", username }, { "password", password } };
    auto response = m_connection.send(request);
    if (response.error)
        return { nullptr, response.error };
    auto token = responseText(response.body, "sessionToken");
    response.body.erase("sessionToken");
    auto row = recordFromResponse(response.body);
    // A new instance for each log-in: its in-memory flags start afresh.
    auto user = std::dynamic_pointer_cast<User>(m_identities.materialize(row, true));
    // A reply whose record is not a User makes nobody current.
    if (!user)
        return { nullptr, makeError(ErrorCode::Internal) };
    becomeCurrent(user, token, row);
    return { user, std::nullopt };
}

void Accounts::logOut()
{
    // Built before the token is cleared, so it still carries the session being ended. An empty
    // token means nobody was signed in, and nothing is sent.
    auto request = this->request("logOut");
    // The device lets go first: a session file left behind always names a session the backend knows.
    std::filesystem::remove(m_sessionFile);
    m_device.clearCurrentUser();
    {
        std::lock_guard lock(m_mutex);
        m_user.reset();
        m_token.clear();
    }
    if (!request.sessionToken.empty()) {
        auto response = m_connection.send(request);
        if (response.error)
            NS::NSLog("cloud: the session could not be ended in the backend; it is ended on this device");
    }
}

Outcome Accounts::requestPasswordReset(const std::string& email)
{
    auto request = m_connection.request("reset");
    request.body = Json { { "email", email } };
    auto response = m_connection.send(request);
    if (response.error)
        return Outcome::failure(*response.error);
    return Outcome::success();
}

Outcome Accounts::resetPassword(const std::string& email, const std::string& code, const std::string& newPassword)
{
    auto request = m_connection.request("redeemReset");
    request.body = Json { { "email", email }, { "code", code }, { "password", newPassword } };
    auto response = m_connection.send(request);
    if (response.error)
        return Outcome::failure(*response.error);
    auto user = responseText(response.body, "user");
    // The non-empty test matters: signed out, owner() is "", which would match an empty reply.
    if (!user.empty() && owner() == user)
        logOut();
    return Outcome::success();
}

std::shared_ptr<User> Accounts::currentUser()
{
    std::lock_guard lock(m_mutex);
    return m_user;
}

bool Accounts::isCurrent(const std::shared_ptr<Object>& object)
{
    std::lock_guard lock(m_mutex);
    // Checking m_user first keeps a null object from matching while nobody is signed in.
    return m_user && m_user == object;
}

std::pair<std::string, std::string> Accounts::session()
{
    std::shared_ptr<User> user;
    std::string token;
    {
        std::lock_guard lock(m_mutex);
        user = m_user;
        token = m_token;
    }
    // Signed out gives two empty strings; the id is read under the record's own lock.
    if (!user)
        return {};
    auto& state = stateOf(*user);
    std::lock_guard userLock(state.mutex);
    return { state.objectId.value_or(""), token };
}

std::string Accounts::owner() { return session().first; }

Request Accounts::request(std::string operation)
{
    std::string token;
    {
        std::lock_guard lock(m_mutex);
        token = m_token;
    }
    return m_connection.request(std::move(operation), std::move(token));
}

void Accounts::saved(const std::shared_ptr<Object>& object, const RecordRow& row)
{
    // Only the current user's record replaces the device's stored current-user row.
    if (isCurrent(object))
        m_device.saveCurrentUser(row);
}

} // namespace Cloud::detail
