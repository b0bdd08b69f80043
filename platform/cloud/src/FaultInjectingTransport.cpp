/*
 * Wraps each request on its way to the inner transport with the test faults of FaultInjection,
 * matched by the request's operation name. Names outside the table get no delay, recording or
 * faults, but still fail while the network is off. The order in send is: delay, record the body,
 * check reachability, a fault before sending, then a lost reply after a successful send.
 */
#include "FaultInjectingTransport.h"

#include "Cloud/Error.h"

#include <map>
#include <thread>

namespace Cloud::detail {

namespace {
    std::optional<testing::Operation> operationOf(const std::string& op)
    {
        using testing::Operation;
        // A batch counts as a save, so save faults and delays also hit batches.
        static const std::map<std::string, Operation> table {
            { "save", Operation::Save },
            { "batch", Operation::Save },
            { "delete", Operation::Delete },
            { "upload", Operation::Upload },
            { "download", Operation::Download },
            { "signUp", Operation::SignUp },
            { "logIn", Operation::LogIn },
            { "reset", Operation::Reset },
            { "sync", Operation::Sync },
        };
        auto it = table.find(op);
        return it == table.end() ? std::nullopt : std::optional(it->second);
    }

    std::string jsonText(const Json& body, const char* key)
    {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
}

Response FaultInjectingTransport::send(const Request& request)
{
    auto operation = operationOf(request.operation);
    if (operation) {
        auto wait = m_faults.delay(*operation);
        if (wait.count() > 0)
            std::this_thread::sleep_for(wait);
    }
    if (operation)
        m_faults.recordRequest(*operation, request.body);
    if (!m_faults.reachable())
        return Response::failure(makeError(ErrorCode::ConnectionFailed));
    std::string className = jsonText(request.body, "className");
    // A batch has no className of its own; its first item names the class that faults are matched
    // against.
    if (request.operation == "batch" && request.body.contains("items") && !request.body["items"].empty())
        className = jsonText(request.body["items"][0], "className");
    auto objectId = jsonText(request.body, "objectId");
    if (operation) {
        if (auto fault = m_faults.take(*operation, className, objectId))
            return Response::failure(*fault);
    }
    auto response = m_inner.send(request);
    // The backend has applied the request, yet the caller sees a connection failure, as when the
    // reply is lost.
    if (operation && !response.error && m_faults.take(*operation, className, objectId, true))
        return Response::failure(makeError(ErrorCode::ConnectionFailed));
    return response;
}

} // namespace Cloud::detail
