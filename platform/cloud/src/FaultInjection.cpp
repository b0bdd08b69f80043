/*
 * Keeps the test fault state behind one mutex; reachability alone is an atomic, read and written
 * without it. Faults stay in the order added and are used up by take, while delays and last
 * request bodies are kept per operation. Completions given to hold pile up until release hands
 * them back for the caller to post.
 */
#include "FaultInjection.h"

#include "Cloud/Error.h"

namespace Cloud::detail {

std::optional<NS::Error> FaultInjection::take(
    testing::Operation operation, const std::string& className, const std::string& objectId, bool loseReply)
{
    std::lock_guard lock(m_mutex);
    // The first matching fault in the order added wins, and an empty className or objectId matches
    // any. A count of 2 fires on two calls, and then the fault is erased.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->operation != operation || it->loseReply != loseReply)
            continue;
        if (!it->className.empty() && it->className != className)
            continue;
        if (!it->objectId.empty() && it->objectId != objectId)
            continue;
        if (--it->count <= 0)
            m_faults.erase(it);
        return makeError(ErrorCode::InjectedFault);
    }
    return std::nullopt;
}

void FaultInjection::add(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void FaultInjection::setDelay(testing::Operation operation, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_delays[operation] = delay;
}

std::chrono::milliseconds FaultInjection::delay(testing::Operation operation)
{
    std::lock_guard lock(m_mutex);
    auto it = m_delays.find(operation);
    return it == m_delays.end() ? std::chrono::milliseconds(0) : it->second;
}

bool FaultInjection::setReachable(bool reachable)
{
    // Only a change from unreachable to reachable gives true: false then true gives true, true
    // then true gives false.
    bool was = m_reachable.exchange(reachable);
    return reachable && !was;
}

void FaultInjection::clear()
{
    // Held completions are moved out here, so they are destroyed unrun after the lock is released.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        m_delays.clear();
        m_lastRequests.clear();
        m_holding = false;
        dropped.swap(m_held);
    }
    m_reachable = true;
}

void FaultInjection::recordRequest(testing::Operation operation, nlohmann::json body)
{
    body.erase("password");
    std::lock_guard lock(m_mutex);
    m_lastRequests[operation] = std::move(body);
}

std::optional<nlohmann::json> FaultInjection::lastRequest(testing::Operation operation)
{
    std::lock_guard lock(m_mutex);
    auto it = m_lastRequests.find(operation);
    return it == m_lastRequests.end() ? std::nullopt : std::optional(it->second);
}

void FaultInjection::setHolding(bool holding)
{
    std::lock_guard lock(m_mutex);
    m_holding = holding;
}

bool FaultInjection::hold(std::function<void()>& completion)
{
    std::lock_guard lock(m_mutex);
    if (!m_holding)
        return false;
    // The completion is moved out of the caller's function only when it is kept; otherwise the
    // caller still has it.
    m_held.push_back(std::move(completion));
    return true;
}

std::size_t FaultInjection::heldCount()
{
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

std::vector<std::function<void()>> FaultInjection::release(std::optional<std::size_t> index)
{
    std::vector<std::function<void()>> release;
    std::lock_guard lock(m_mutex);
    if (index) {
        // An index past the end releases nothing. Removing one shifts the later ones down: after
        // index 1 goes, the former index 2 is index 1.
        if (*index >= m_held.size())
            return release;
        release.push_back(std::move(m_held[*index]));
        m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(*index));
    } else {
        release.swap(m_held);
    }
    return release;
}

} // namespace Cloud::detail
