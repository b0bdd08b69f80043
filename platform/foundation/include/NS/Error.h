#pragma once

#include <memory>
#include <optional>
#include <string>

namespace NS {

// An error value: domain, code and the texts the screens print. Descriptions never carry secrets.
struct Error {
    std::string domain;
    long code { 0 };
    std::string localizedDescription;
    std::string localizedFailureReason;
    std::shared_ptr<const Error> underlyingError;

    static Error make(std::string domain, long code, std::string description, std::string reason = {});
    // A one-line description for logs: "Error Domain=D Code=C \"description\"".
    std::string description() const;
};

using OptionalError = std::optional<Error>;

} // namespace NS
