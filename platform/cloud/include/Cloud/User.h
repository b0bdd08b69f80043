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

    // User name and e-mail as given; the backend keeps them cleaned (NS::cleanEmailAddress) and compares them
    // by their key (NS::canonicalEmailAddress). Sign-up takes only an e-mail that is a mailbox our mail can
    // reach (NS::isValidMailbox), else EmailInvalid.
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

    // requestPasswordResetForEmailInBackground: when an account has the address, writes a reset mail with a new
    // one-time code into the outbox, to the address the account was signed up with (kept hashed; one hour;
    // earlier codes of the account no longer work). The answer never tells whether an account has it.
    static void requestPasswordResetForEmailInBackground(const std::string& email);
    static void requestPasswordResetForEmailInBackground(const std::string& email, BooleanResultBlock block);

    // Sets a new password with the code of the account's reset mail, blocking (off the main thread, or where no
    // loop runs). The code works once, within its hour, and is spent after five wrong tries; success ends every
    // session of the account. An unknown address and a wrong code give the same error (InvalidResetCode).
    static Outcome resetPasswordWithCode(
        const std::string& email, const std::string& code, const std::string& newPassword);

protected:
    User();
};

} // namespace Cloud
