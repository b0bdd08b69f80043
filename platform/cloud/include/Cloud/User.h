#pragma once

#include "Object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Cloud {

class User;
using UserResultBlock = std::function<void(std::shared_ptr<User> user, const NS::OptionalError& error)>;

// The record of a signed-up person, in the backend's own user class. The application's `User` derives from
// it and is registered with Cloud::Client::registerSubclass<User>().
class User : public Object {
public:
    // The reserved cloud class of user records.
    static std::string cloudClassName();
    // A new user record (an instance of the registered user class when there is one).
    static std::shared_ptr<User> user();
    static std::shared_ptr<User> create();

    // User name and e-mail as given; the backend compares them trimmed and lower-cased.
    std::optional<std::string> username() const;
    void setUsername(std::string username);
    std::optional<std::string> email() const;
    void setEmail(std::string email);
    // Write-only; kept in memory until the sign-up has been sent.
    void setPassword(std::string password);

    // signUpInBackgroundWithBlock: creates the account with the keys set on this record and makes this
    // record the current user. A taken user name or e-mail is an error.
    void signUpInBackground(BooleanResultBlock block = {});

    // logInWithUsernameInBackground:password:block: the same error for an unknown user and a wrong password.
    static void logInWithUsernameInBackground(
        const std::string& username, const std::string& password, UserResultBlock block);

    // The signed-in user, restored at launch from the device; the same instance for the whole signed-in run.
    static std::shared_ptr<User> currentUser();
    // Ends the session in the backend and on the device; the current user is absent afterwards.
    static void logOut();

    // requestPasswordResetForEmailInBackground: records a reset mail for the address when an account has it.
    // The answer never tells whether it has.
    static void requestPasswordResetForEmailInBackground(const std::string& email);
    static void requestPasswordResetForEmailInBackground(const std::string& email, BooleanResultBlock block);

protected:
    User();
};

} // namespace Cloud
