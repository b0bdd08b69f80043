/*
 * Passes the client's static calls on to the process-wide runtime. A registered C++ type goes on
 * as a type_index so the registry can compare types, and reset-mail delivery is handed to the
 * backend's outgoing-mail setting.
 */
#include "Cloud/Client.h"

#include "Backend.h"
#include "Runtime.h"

#include <typeindex>

namespace Cloud {

using detail::Runtime;

void Client::enableLocalDatastore() { Runtime::shared().enableLocalDatastore(); }

bool Client::isLocalDatastoreEnabled() { return Runtime::shared().localDatastoreEnabled(); }

void Client::registerFactory(
    const std::string& className, const std::type_info& type, std::function<std::shared_ptr<Object>()> factory)
{
    Runtime::shared().registerFactory(className, std::type_index(type), std::move(factory));
}

bool Client::isRegistered(const std::string& className) { return Runtime::shared().isRegistered(className); }

void Client::setApplicationId(const std::string& applicationId, const std::string& clientKey)
{
    Runtime::shared().configure(applicationId, clientKey);
}

void Client::setResetMailDelivery(ResetMailComposer compose, std::function<void(const std::string& path)> written)
{
    detail::setOutgoingMail({ std::move(compose), std::move(written) });
}

bool Client::isConfigured() { return Runtime::shared().isConfigured(); }

// The event is sent on a background dispatch, so the caller does not wait for it.
void Client::trackAppOpenedWithLaunchOptions(const std::optional<NS::UserInfo>&)
{
    // The launch options are not recorded: they may hold anything the platform passed.
    NS::dispatchBackground([] { Runtime::shared().trackEvent("AppOpened"); });
}

NS::OptionalError Client::openStores() { return Runtime::shared().openStores(); }

void Client::closeStores()
{
    // Background work, such as a pending app-opened event, finishes before the stores are touched;
    // false asks for an orderly checkpoint rather than a close as a crash would leave it.
    NS::waitForBackgroundIdle();
    Runtime::shared().closeStores(false);
}

void Client::clearLocalDatastore() { Runtime::shared().clearLocalDatastore(); }

} // namespace Cloud
