#pragma once

#include "Protocol.h"

namespace Cloud::detail {

// Carries requests to a backend and brings back its responses.
class Transport {
public:
    virtual ~Transport() = default;
    virtual Response send(const Request&) = 0;
};

} // namespace Cloud::detail
