#include "Cloud/User.h"

#include "Stub.h"

namespace Cloud {
User::User() : Object(cloudClassName()) { }
std::string User::cloudClassName() { return "@User"; }
std::shared_ptr<User> User::user() { CLOUD_STUB(); }
std::shared_ptr<User> User::create() { return std::shared_ptr<User>(new User()); }
std::optional<std::string> User::username() const { CLOUD_STUB(); }
void User::setUsername(std::string) { CLOUD_STUB(); }
std::optional<std::string> User::email() const { CLOUD_STUB(); }
void User::setEmail(std::string) { CLOUD_STUB(); }
void User::setPassword(std::string) { CLOUD_STUB(); }
void User::signUpInBackground(BooleanResultBlock) { CLOUD_STUB(); }
void User::logInWithUsernameInBackground(const std::string&, const std::string&, UserResultBlock) { CLOUD_STUB(); }
std::shared_ptr<User> User::currentUser() { CLOUD_STUB(); }
void User::logOut() { CLOUD_STUB(); }
void User::requestPasswordResetForEmailInBackground(const std::string&) { CLOUD_STUB(); }
void User::requestPasswordResetForEmailInBackground(const std::string&, BooleanResultBlock) { CLOUD_STUB(); }
}
