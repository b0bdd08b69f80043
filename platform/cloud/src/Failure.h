#pragma once

#include "Cloud/Error.h"

#include <NS/Error.h>

namespace Cloud::detail {

// Thrown inside the client where a request cannot go on; turned into the error of the call.
struct Failure {
    NS::Error error;
};

[[noreturn]] inline void raise(ErrorCode code) { throw Failure { makeError(code) }; }

} // namespace Cloud::detail
