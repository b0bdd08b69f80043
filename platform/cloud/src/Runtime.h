#pragma once

#include "Backend.h"
#include "ClassRegistry.h"
#include "Cloud/Object.h"
#include "Cloud/Query.h"
#include "Cloud/Testing.h"
#include "Cloud/User.h"
#include "DeviceStore.h"
#include "FaultInjection.h"
#include "Transport.h"

#include <NS/Data.h>
#include <NS/RunLoop.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Cloud::detail {

// Everything the client keeps for one home folder and one application: both stores, the live records, the
// signed-in user and the eventual-save queue's bookkeeping.
struct Context {
    std::string home;
    std::string folder;
    std::string applicationId;
    std::string clientKey;
    std::unique_ptr<Backend> backend;
    // The embedded backend's transport; tests put fault injection in front of it (`transport` then points there).
    std::unique_ptr<Transport> embedded;
    std::unique_ptr<Transport> injecting;
    std::atomic<Transport*> transport { nullptr };
    Response send(const Request& request) { return transport.load()->send(request); }
    std::unique_ptr<DeviceStore> device;
    // Turns a stored reference into the live record (made when there is none).
    std::function<std::shared_ptr<Object>(const std::string&, const std::string&)> resolver;

    std::mutex mutex; // guards everything below
    std::weak_ptr<Context> weakSelf;
    std::unordered_map<std::string, std::unordered_map<std::string, std::weak_ptr<Object>>> live; // class → id → record
    std::map<std::string, std::weak_ptr<Object>> liveByLocalId;
    std::map<std::string, std::weak_ptr<File>> liveFiles; // queued file token → file
    std::shared_ptr<User> currentUser;
    std::string sessionToken;
    std::map<std::string, std::pair<std::shared_ptr<Object>, BooleanResultBlock>> queuedCompletions; // by request id
    int failedDrains { 0 };
    bool retryScheduled { false };

    std::mutex queueMutex; // one drain at a time
};

class Runtime {
public:
    static Runtime& shared();
    static ObjectState& stateOf(const Object& object) { return object.m_state; }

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
    std::function<std::shared_ptr<Object>()> factoryFor(const std::string& className)
    {
        return m_classes.factoryFor(className);
    }
    void configure(const std::string& applicationId, const std::string& clientKey);
    bool isConfigured();

    // The context of the current home and application; throws StoreError when a store cannot be opened.
    std::shared_ptr<Context> context();
    NS::OptionalError openStores();

    // Records.
    Outcome save(const std::shared_ptr<Object>&);
    void saveEventually(const std::shared_ptr<Object>&, BooleanResultBlock);
    Outcome remove(const std::shared_ptr<Object>&);
    Outcome pin(const ObjectList&);
    std::pair<std::optional<ObjectList>, NS::OptionalError> find(
        const std::string& className, const std::optional<std::vector<std::string>>& ids, bool local);
    std::pair<std::optional<NS::Data>, NS::OptionalError> download(const File&);
    std::optional<std::string> pathForURL(const std::string& url);

    // Users.
    Outcome signUp(const std::shared_ptr<User>&);
    std::pair<std::shared_ptr<User>, NS::OptionalError> logIn(const std::string& username, const std::string& password);
    std::shared_ptr<User> currentUser();
    void logOut();
    Outcome requestPasswordReset(const std::string& email);
    void trackEvent(const std::string& name);
    void clearLocalDatastore();

    // Runs `work` on the background queue and posts `completion` of its result to the main loop.
    void background(std::function<void()> work) { NS::dispatchBackground(std::move(work)); }
    // Posts to the main loop, or keeps it while the test controls hold completions.
    void post(std::function<void()> completion);

    // Eventual saves.
    std::size_t drain(const std::shared_ptr<Context>&);
    void scheduleDrain();

    // Test controls. The first use installs fault injection, in front of every transport from then on.
    FaultInjection& faults();
    void setReachable(bool);
    bool reachable() const
    {
        auto* faults = m_faults.load();
        return !faults || faults->reachable();
    }
    void releaseHeld(std::optional<std::size_t> index);
    void closeContext(bool abandon);
    // Folds both stores' logs into their files and lets go of them (at exit); or, for tests, closes them as a
    // killed process would leave them.
    void closeStores(bool asACrashWould);

    // Records as stored.
    std::shared_ptr<Object> objectFor(Context&, const std::string& className, const std::string& objectId);
    std::shared_ptr<Object> materialize(Context&, const RecordRow&, bool freshInstance = false);
    // Many records of one class at once, each decoded on first use.
    ObjectList materializeAll(Context&, RecordBatch&& batch);
    // Decodes values kept as stored text; the caller holds the state's mutex.
    void decodePending(ObjectState&);
    std::shared_ptr<Object> materialize(Context&, const Json& record, bool freshInstance = false);
    Request makeRequest(Context&, std::string operation);

private:
    Runtime() = default;
    Outcome uploadFiles(Context&, const std::vector<std::pair<std::string, std::shared_ptr<File>>>&);
    void applySaved(
        Context&, const std::shared_ptr<Object>&, const Json& record, const std::map<std::string, std::uint64_t>& sent);
    void becomeCurrent(Context&, const std::shared_ptr<User>&, const std::string& token, const RecordRow&);
    std::string localOwner(Context&);
    // The signed-in user's id and session token, read together; empty when nobody is signed in.
    std::pair<std::string, std::string> session(Context&);
    // A refusal because the record is not the caller's (or is gone), as opposed to one of its values.
    static bool isAccessRefusal(ErrorCode);
    // Puts the backend's copy of `records` (id → class), plus the owner's saves still queued, into their pinned copies.
    void rollBackPinned(
        Context&, const std::string& owner, const std::map<std::string, std::string>& records, Request find);

    std::atomic<bool> m_localDatastore { false };
    ClassRegistry m_classes;
    std::mutex m_mutex; // configuration, context
    std::mutex m_openMutex; // held while a context is opened (taken before m_mutex)
    std::string m_applicationId;
    std::string m_clientKey;
    std::shared_ptr<Context> m_context;

    // An injected fault of a step that sends nothing (a pin, a find); never one when tests installed none.
    std::optional<NS::Error> takeFault(testing::Operation, const std::string& className);
    static void injectFaults(Context&, FaultInjection&);

    std::atomic<FaultInjection*> m_faults { nullptr }; // installed once, never removed
};

} // namespace Cloud::detail
