#pragma once

#include "FaultInjection.h"
#include "Transport.h"

#include <memory>

namespace Cloud::detail {

// Sits in front of the real transport once tests installed fault injection: delays a request, fails it while the
// network is off or when a fault is due, or loses the reply after the backend applied it.
class FaultInjectingTransport final : public Transport {
public:
    FaultInjectingTransport(Transport& inner, FaultInjection& faults)
        : m_inner(inner)
        , m_faults(faults)
    {
    }

    Response send(const Request& request) override;

private:
    Transport& m_inner;
    FaultInjection& m_faults;
};

} // namespace Cloud::detail
