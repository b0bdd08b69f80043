#pragma once

#include "Object.h"

#include <NS/NotificationCenter.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

namespace Cloud {

// Set-up of the backend client. Start-up calls, on the main thread and in this order: enableLocalDatastore,
// registerSubclass<T> for each record class, setApplicationId, trackAppOpenedWithLaunchOptions.
class Client {
public:
    // Switches on the device's offline store (pinning, local queries, eventual saves).
    static void enableLocalDatastore();
    static bool isLocalDatastoreEnabled();

    // registerSubclass: records of T::cloudClassName() come out as T. Registering again is accepted.
    template <class T> static void registerSubclass()
    {
        registerFactory(T::cloudClassName(), typeid(T), [] { return std::shared_ptr<Object>(T::create()); });
    }
    static bool isRegistered(const std::string& className);

    // setApplicationId:clientKey: two 40-character [A-Za-z0-9] texts from the settings; the application id
    // selects the stores, the client key must match the one the backend knows. Never printed. A malformed
    // pair leaves the client unconfigured: every later request fails with NotConfigured.
    static void setApplicationId(const std::string& applicationId, const std::string& clientKey);
    static bool isConfigured();

    // trackAppOpenedWithLaunchOptions: records the app-opened event in the background; never blocks or reports.
    static void trackAppOpenedWithLaunchOptions(const std::optional<NS::UserInfo>& launchOptions);

    // Opens both stores now (start-up): an error when one is damaged, which is then left as it is.
    static NS::OptionalError openStores();
    // Folds each store's log into its file and closes both (at exit); the next use opens them again.
    static void closeStores();

    // Password-reset mails: the backend says what a mail holds, `compose` writes it out as the message text
    // (an Internet message: the application's mail formatter, with its configured sender), which is kept in
    // <home>/outbox; `written` is then told each new mail's path, for delivery. Both run on the thread that
    // makes the mail while the backend is busy with it: they must not call back into the client, and `written`
    // hands the work on and returns. Until a composer is set, a reset request fails (Internal) and writes
    // nothing; an empty text from it fails the request the same way.
    struct ResetMail {
        std::string to; // the address the account was signed up with, as given
        std::string subject;
        std::string body; // plain text, lines ending in "\n"
    };
    using ResetMailComposer = std::function<std::string(const ResetMail&)>;
    static void setResetMailDelivery(ResetMailComposer compose, std::function<void(const std::string& path)> written);

    // Removes every pinned record from the device's offline store (queued saves stay queued).
    static void clearLocalDatastore();

private:
    static void registerFactory(
        const std::string& className, const std::type_info& type, std::function<std::shared_ptr<Object>()> factory);
};

} // namespace Cloud
