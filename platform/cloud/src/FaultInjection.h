#pragma once

#include "Cloud/Testing.h"

#include <NS/Error.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Cloud::detail {

// What tests make go wrong, and when: requests that fail or lose their reply, delays, a lost network, completions
// held back. Installed by the first test control a program uses; a program that uses none has none.
class FaultInjection {
public:
    struct Fault {
        testing::Operation operation;
        std::string className;
        std::string objectId;
        int count;
        bool loseReply;
    };

    // The injected error when a fault of the operation (for the class and object) is due; it is used up.
    std::optional<NS::Error> take(
        testing::Operation, const std::string& className, const std::string& objectId, bool loseReply = false);
    void add(Fault);
    void setDelay(testing::Operation, std::chrono::milliseconds);
    std::chrono::milliseconds delay(testing::Operation);
    // True when the network came back by this call.
    bool setReachable(bool);
    bool reachable() const { return m_reachable; }
    // Clears faults and delays, lets go of held completions (unrun), reachable again.
    void clear();

    // The body of the last request of an operation, its password left out.
    void recordRequest(testing::Operation, nlohmann::json body);
    std::optional<nlohmann::json> lastRequest(testing::Operation);

    void setHolding(bool);
    // Keeps the completion while holding: true when kept.
    bool hold(std::function<void()>& completion);
    std::size_t heldCount();
    // The held completions to post: the one at `index`, or all.
    std::vector<std::function<void()>> release(std::optional<std::size_t> index);

private:
    std::mutex m_mutex;
    std::atomic<bool> m_reachable { true };
    std::vector<Fault> m_faults;
    std::map<testing::Operation, std::chrono::milliseconds> m_delays;
    std::map<testing::Operation, nlohmann::json> m_lastRequests;
    bool m_holding { false };
    std::vector<std::function<void()>> m_held;
};

} // namespace Cloud::detail
