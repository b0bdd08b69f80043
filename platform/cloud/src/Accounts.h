#pragma once

#include "Cloud/User.h"
#include "Connection.h"
#include "DeviceStore.h"
#include "IdentityMap.h"

#include <NS/Error.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Cloud::detail {

// Who is signed in on this device: sign-up, log-in, the current user and its session, log-out, password resets.
// The signed-in user's record is kept in the device store and the session token in a 0600 file beside it, so
// both come back at launch without the network. The requests throw Failure or StoreError on failure.
class Accounts {
public:
    // `keepsCopies`: the device keeps copies of records. `signedIn` runs after a user signed in or up.
    Accounts(Connection&, DeviceStore&, IdentityMap&, std::string sessionFile, const std::atomic<bool>& keepsCopies,
        std::function<void()> signedIn);

    // Restores the user signed in at the end of the last run, when its session file holds a session that
    // `sessionKnown` says the backend knows; otherwise the device is signed out.
    void restore(const std::function<bool(const std::string&)>& sessionKnown);
    Outcome signUp(const std::shared_ptr<User>&);
    std::pair<std::shared_ptr<User>, NS::OptionalError> logIn(const std::string& username, const std::string& password);
    // The device lets go at once; the backend is told afterwards, and a failure there is only logged.
    void logOut();
    Outcome requestPasswordReset(const std::string& email);
    // A new password with the code of the reset mail. When this device is signed in to that account, it signs
    // out: the backend has ended every session of it.
    Outcome resetPassword(const std::string& email, const std::string& code, const std::string& newPassword);

    std::shared_ptr<User> currentUser();
    bool isCurrent(const std::shared_ptr<Object>& object);
    // The signed-in user's id, and with it the session token, read together; empty when nobody is signed in.
    std::string owner();
    std::pair<std::string, std::string> session();
    // A request of `operation` under the current session.
    Request request(std::string operation);
    // A save of the signed-in user's record was applied: the device's copy of it follows.
    void saved(const std::shared_ptr<Object>& object, const RecordRow& row);

private:
    void becomeCurrent(const std::shared_ptr<User>&, const std::string& token, const RecordRow&);

    Connection& m_connection;
    DeviceStore& m_device;
    IdentityMap& m_identities;
    const std::string m_sessionFile;
    const std::atomic<bool>& m_keepsCopies;
    const std::function<void()> m_signedIn;

    std::mutex m_mutex; // guards the two below
    std::shared_ptr<User> m_user;
    std::string m_token;
};

} // namespace Cloud::detail
