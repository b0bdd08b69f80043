/*
 * User is an Object of the user class whose account calls are handed to the shared Runtime. The
 * background variants run the Runtime call through NS::dispatchBackground and, only when a block
 * was given, deliver the result through Runtime::post. Username and email are read from and
 * written to the object's keys.
 */
#include "Cloud/User.h"

#include "Runtime.h"

namespace Cloud {

using detail::Runtime;

User::User()
    : Object(cloudClassName())
{
}

std::string User::cloudClassName() { return std::string(detail::UserClass); }

std::shared_ptr<User> User::user()
{
    // The runtime builds the object; the cast yields null when what it built is not a User.
    return std::dynamic_pointer_cast<User>(Runtime::shared().makeObject(cloudClassName()));
}

// Made directly, without going through the runtime as user() does.
std::shared_ptr<User> User::create() { return std::shared_ptr<User>(new User()); }

std::optional<std::string> User::username() const
{
    auto value = objectForKey("username");
    // Nothing when the key is unset or holds something other than text.
    return value && value->stringValue() ? std::optional(*value->stringValue()) : std::nullopt;
}

void User::setUsername(std::string username) { setObject(std::move(username), "username"); }

std::optional<std::string> User::email() const
{
    auto value = objectForKey("email");
    return value && value->stringValue() ? std::optional(*value->stringValue()) : std::nullopt;
}

void User::setEmail(std::string email) { setObject(std::move(email), "email"); }

void User::setPassword(std::string password)
{
    auto& state = detail::stateOf(*this);
    // The password lives in the object's shared state, so it is set under that state's mutex.
    std::lock_guard lock(state.mutex);
    state.setPassword(std::move(password));
}

void User::signUpInBackground(BooleanResultBlock block)
{
    // The captured pointer keeps the user alive until the runtime call and the posted block have
    // run.
    NS::dispatchBackground([user = self<User>(), block = std::move(block)] {
        auto outcome = Runtime::shared().signUp(user);
        if (block)
            Runtime::shared().post([user, block, outcome] { block(outcome.succeeded, outcome.error); });
    });
}

void User::logInWithUsernameInBackground(
    const std::string& username, const std::string& password, UserResultBlock block)
{
    NS::dispatchBackground([username, password, block = std::move(block)] {
        auto [user, error] = Runtime::shared().logIn(username, password);
        if (block)
            Runtime::shared().post([user, error, block] { block(user, error); });
    });
}

std::shared_ptr<User> User::currentUser() { return Runtime::shared().currentUser(); }

void User::logOut() { Runtime::shared().logOut(); }

void User::requestPasswordResetForEmailInBackground(const std::string& email)
{
    requestPasswordResetForEmailInBackground(email, {});
}

void User::requestPasswordResetForEmailInBackground(const std::string& email, BooleanResultBlock block)
{
    NS::dispatchBackground([email, block = std::move(block)] {
        auto outcome = Runtime::shared().requestPasswordReset(email);
        if (block)
            Runtime::shared().post([block, outcome] { block(outcome.succeeded, outcome.error); });
    });
}

// Runs on the calling thread and returns the runtime's outcome directly.
Outcome User::resetPasswordWithCode(const std::string& email, const std::string& code, const std::string& newPassword)
{
    return Runtime::shared().resetPassword(email, code, newPassword);
}

} // namespace Cloud
