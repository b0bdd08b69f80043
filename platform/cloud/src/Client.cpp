#include "Cloud/Client.h"

#include "Stub.h"

namespace Cloud {
NS::Error makeError(ErrorCode) { CLOUD_STUB(); }
bool isError(const NS::OptionalError&, ErrorCode) { CLOUD_STUB(); }
void Client::enableLocalDatastore() { CLOUD_STUB(); }
bool Client::isLocalDatastoreEnabled() { CLOUD_STUB(); }
bool Client::isRegistered(const std::string&) { CLOUD_STUB(); }
void Client::setApplicationId(const std::string&, const std::string&) { CLOUD_STUB(); }
bool Client::isConfigured() { CLOUD_STUB(); }
void Client::trackAppOpenedWithLaunchOptions(const std::optional<NS::UserInfo>&) { CLOUD_STUB(); }
void Client::clearLocalDatastore() { CLOUD_STUB(); }
void Client::registerFactory(const std::string&, const std::type_info&, std::function<std::shared_ptr<Object>()>) { CLOUD_STUB(); }
}
