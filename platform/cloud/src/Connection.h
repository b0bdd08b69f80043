#pragma once

#include "Backend.h"
#include "FaultInjection.h"
#include "Transport.h"

#include <atomic>
#include <memory>
#include <string>

namespace Cloud::detail {

// The way to the backend for one application: its id and client key, which every request carries, and the
// transport requests go by (the embedded backend's; tests put fault injection in front of it).
class Connection {
public:
    Connection(std::string applicationId, std::string clientKey, Backend& backend);
    ~Connection();

    // A request of `operation` under the session `token` (none when empty).
    Request request(std::string operation, std::string token = {}) const;
    Response send(const Request& request) { return m_transport.load()->send(request); }
    // From now on requests go through fault injection; the embedded transport stays, for a request under way.
    void injectFaults(FaultInjection&);

private:
    const std::string m_applicationId;
    const std::string m_clientKey;
    std::unique_ptr<Transport> m_embedded;
    std::unique_ptr<Transport> m_injecting;
    std::atomic<Transport*> m_transport { nullptr };
};

// Parts of a response: the text under `key` (empty when absent or not text), and a record the backend answered
// with (its values as JSON text).
std::string responseText(const Json& body, const char* key);
RecordRow recordFromResponse(const Json& record);

} // namespace Cloud::detail
