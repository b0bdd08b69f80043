/*
 * Builds requests that carry the application id and client key, and sends them through an atomic
 * transport pointer. The pointer first points at an in-process transport that calls
 * Backend::handle, and can be switched to a fault-injecting wrapper around it. Also reads pieces
 * of a response body.
 */
#include "Connection.h"

#include "FaultInjectingTransport.h"

namespace Cloud::detail {

namespace {
    // The backend in this process: a request is answered by a call.
    class EmbeddedTransport final : public Transport {
    public:
        explicit EmbeddedTransport(Backend& backend)
            : m_backend(backend)
        {
        }

        Response send(const Request& request) override { return m_backend.handle(request); }

    private:
        Backend& m_backend;
    };
}

Connection::Connection(std::string applicationId, std::string clientKey, Backend& backend)
    : m_applicationId(std::move(applicationId))
    , m_clientKey(std::move(clientKey))
    , m_embedded(std::make_unique<EmbeddedTransport>(backend))
    , m_transport(m_embedded.get())
{
}

Connection::~Connection() = default;

Request Connection::request(std::string operation, std::string token) const
{
    Request request;
    request.operation = std::move(operation);
    request.applicationId = m_applicationId;
    request.clientKey = m_clientKey;
    request.sessionToken = std::move(token);
    return request;
}

void Connection::injectFaults(FaultInjection& faults)
{
    // The wrapper sends on through the embedded transport, which stays owned here; the pointer is
    // switched only once the wrapper exists.
    m_injecting = std::make_unique<FaultInjectingTransport>(*m_embedded, faults);
    m_transport = m_injecting.get();
}

std::string responseText(const Json& body, const char* key)
{
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

RecordRow recordFromResponse(const Json& record)
{
    // at() and get() throw when a field is missing or of another type; the data is kept as JSON
    // text.
    return RecordRow { record.at("className").get<std::string>(), record.at("objectId").get<std::string>(),
        record.at("owner").get<std::string>(), record.at("createdAt").get<std::int64_t>(), record.at("data").dump() };
}

} // namespace Cloud::detail
