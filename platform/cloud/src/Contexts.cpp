#include "Contexts.h"

#include "Failure.h"

#include <NS/Log.h>
#include <NS/Settings.h>
#include <NS/Token.h>

namespace Cloud::detail {

Contexts::Contexts(ClassRegistry& classes, const std::atomic<bool>& keepsCopies, Context::Hooks hooks)
    : m_classes(classes)
    , m_keepsCopies(keepsCopies)
    , m_hooks(std::move(hooks))
{
}

void Contexts::configure(const std::string& applicationId, const std::string& clientKey)
{
    std::lock_guard lock(m_mutex);
    if (!NS::isToken40(applicationId) || !NS::isToken40(clientKey)) {
        NS::NSLog("cloud: the application id or the client key is malformed (40 letters and digits expected)");
        m_applicationId.clear();
        m_clientKey.clear();
    } else {
        m_applicationId = applicationId;
        m_clientKey = clientKey;
    }
    m_context.reset();
}

bool Contexts::isConfigured()
{
    std::lock_guard lock(m_mutex);
    return !m_applicationId.empty();
}

std::shared_ptr<Context> Contexts::opened(const std::string& home)
{
    std::lock_guard lock(m_mutex);
    if (m_applicationId.empty())
        raise(ErrorCode::NotConfigured);
    if (m_context && m_context->home == home && m_context->applicationId == m_applicationId)
        return m_context;
    return nullptr;
}

std::shared_ptr<Context> Contexts::current()
{
    auto home = NS::keepsakeHome();
    if (auto ctx = opened(home))
        return ctx;
    // One thread opens the stores; the others wait for it and take the same context. The context is published
    // only once the signed-in user is restored, so no thread (a background drain, say) hands out a context whose
    // user is still being read, which would read as nobody signed in.
    std::lock_guard opening(m_openMutex);
    if (auto ctx = opened(home))
        return ctx;
    std::string applicationId, clientKey;
    {
        std::lock_guard lock(m_mutex);
        applicationId = m_applicationId;
        clientKey = m_clientKey;
    }
    auto ctx
        = std::make_shared<Context>(home, applicationId, clientKey, m_classes, m_keepsCopies, m_faults.load(), m_hooks);
    auto publish = [&] {
        std::lock_guard lock(m_mutex);
        if (m_applicationId == ctx->applicationId)
            m_context = ctx;
    };
    try {
        // The user signed in at the end of the last run, when the backend still knows the session.
        ctx->accounts->restore([&ctx](const std::string& token) { return ctx->backend->knowsSession(token); });
    } catch (...) {
        publish();
        throw;
    }
    publish();
    if (ctx->device->queueCount() > 0)
        m_hooks.scheduleDrain();
    return ctx;
}

std::shared_ptr<Context> Contexts::take()
{
    std::shared_ptr<Context> ctx;
    {
        std::lock_guard lock(m_mutex);
        ctx.swap(m_context);
    }
    return ctx;
}

FaultInjection& Contexts::faults()
{
    if (auto* installed = m_faults.load())
        return *installed;
    std::lock_guard lock(m_mutex);
    if (auto* installed = m_faults.load())
        return *installed;
    auto* faults = new FaultInjection(); // lives for the whole process, like the client
    if (m_context)
        m_context->connection->injectFaults(*faults);
    m_faults = faults;
    return *faults;
}

} // namespace Cloud::detail
