#pragma once

#include "ClassRegistry.h"
#include "Cloud/Object.h"
#include "Cloud/Query.h"
#include "Cloud/Testing.h"
#include "Cloud/User.h"
#include "Context.h"
#include "Contexts.h"
#include "FaultInjection.h"

#include <NS/Data.h>
#include <NS/RunLoop.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace Cloud::detail {

// The client's façade: the public classes call it. It opens the context of the current home and application,
// turns failures into errors, and hands each call to the part that does it.
class Runtime {
public:
    static Runtime& shared();

    // Set-up.
    void enableLocalDatastore() { m_localDatastore = true; }
    bool localDatastoreEnabled() const { return m_localDatastore; }
    void registerFactory(
        const std::string& className, std::type_index type, std::function<std::shared_ptr<Object>()> factory)
    {
        m_classes.registerFactory(className, type, std::move(factory));
    }
    bool isRegistered(const std::string& className) { return m_classes.isRegistered(className); }
    std::shared_ptr<Object> makeObject(const std::string& className) { return m_classes.makeObject(className); }
    void configure(const std::string& applicationId, const std::string& clientKey)
    {
        m_contexts.configure(applicationId, clientKey);
    }
    bool isConfigured() { return m_contexts.isConfigured(); }

    // The context of the current home and application; throws StoreError when a store cannot be opened.
    std::shared_ptr<Context> context() { return m_contexts.current(); }
    NS::OptionalError openStores();

    // Records.
    Outcome save(const std::shared_ptr<Object>&);
    void saveEventually(const std::shared_ptr<Object>&, BooleanResultBlock);
    Outcome remove(const std::shared_ptr<Object>&);
    Outcome pin(const ObjectList&);
    // `ids`: the ids asked for as a JSON array of texts, and how many; null for all records of the class.
    std::pair<std::optional<ObjectList>, NS::OptionalError> find(
        const std::string& className, const std::shared_ptr<const std::string>& ids, std::size_t idCount, bool local);
    std::pair<std::optional<NS::Data>, NS::OptionalError> download(const File&);
    std::optional<std::string> pathForURL(const std::string& url);
    // Decodes values kept as stored text; the caller holds the state's mutex.
    void decodePending(ObjectState&);

    // Users.
    Outcome signUp(const std::shared_ptr<User>&);
    std::pair<std::shared_ptr<User>, NS::OptionalError> logIn(const std::string& username, const std::string& password);
    std::shared_ptr<User> currentUser();
    void logOut();
    Outcome requestPasswordReset(const std::string& email);
    Outcome resetPassword(const std::string& email, const std::string& code, const std::string& newPassword);
    void trackEvent(const std::string& name);
    void clearLocalDatastore();

    // Posts to the main loop, or keeps it while the test controls hold completions.
    void post(std::function<void()> completion);

    // Eventual saves.
    std::size_t drain(const std::shared_ptr<Context>& ctx) { return ctx->queue->drain(); }
    void scheduleDrain();

    // Test controls. The first use installs fault injection, in front of every transport from then on.
    FaultInjection& faults() { return m_contexts.faults(); }
    void setReachable(bool);
    bool reachable() const
    {
        auto* faults = m_contexts.installedFaults();
        return !faults || faults->reachable();
    }
    void releaseHeld(std::optional<std::size_t> index);
    void closeContext(bool abandon);
    // Folds both stores' logs into their files and lets go of them (at exit); or, for tests, closes them as a
    // killed process would leave them.
    void closeStores(bool asACrashWould);

private:
    Runtime();
    // A request of `operation` under the current session.
    Request makeRequest(Context&, std::string operation);
    // The signed-in user's id; empty when nobody is signed in.
    std::string localOwner(Context&);
    // An injected fault of a step that sends nothing (a pin, a find); never one when tests installed none.
    std::optional<NS::Error> takeFault(testing::Operation, const std::string& className);

    std::atomic<bool> m_localDatastore { false };
    ClassRegistry m_classes;
    Contexts m_contexts;
};

} // namespace Cloud::detail
