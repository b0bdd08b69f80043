#pragma once

#include "ClassRegistry.h"
#include "Context.h"
#include "FaultInjection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Cloud::detail {

// The application the client is configured for and the context open for it. A context is opened on first use
// for the current home, by one thread while the others wait for it, and handed out only once its signed-in user
// is restored. Fault injection, once tests install it, goes in front of the open context's transport and of
// every one opened later.
class Contexts {
public:
    // `keepsCopies`: the device keeps copies of records.
    Contexts(ClassRegistry&, const std::atomic<bool>& keepsCopies, Context::Hooks);

    // A malformed id or key is logged and leaves the client unconfigured. The open context is let go.
    void configure(const std::string& applicationId, const std::string& clientKey);
    bool isConfigured();

    // The context of the current home and application; throws Failure (NotConfigured) when the client is not
    // configured, StoreError when a store cannot be opened.
    std::shared_ptr<Context> current();
    // Takes the open context away (nothing when none is open); the next use opens one again.
    std::shared_ptr<Context> take();

    // The first use installs fault injection.
    FaultInjection& faults();
    // Nothing until tests installed fault injection.
    FaultInjection* installedFaults() const { return m_faults.load(); }

private:
    // The open context when it is the current home's and application's; nothing when another must be opened.
    std::shared_ptr<Context> opened(const std::string& home);

    ClassRegistry& m_classes;
    const std::atomic<bool>& m_keepsCopies;
    const Context::Hooks m_hooks;

    std::mutex m_mutex; // configuration, context
    std::mutex m_openMutex; // held while a context is opened (taken before m_mutex)
    std::string m_applicationId;
    std::string m_clientKey;
    std::shared_ptr<Context> m_context;
    std::atomic<FaultInjection*> m_faults { nullptr }; // installed once, never removed
};

} // namespace Cloud::detail
