/*
 * Builds Error values and renders them as text; detail::resultHasNoValue is the fatal path taken
 * when the value of a failed result is used.
 */
#include "NS/Error.h"

#include <cstdio>
#include <cstdlib>

namespace NS {

Error Error::make(std::string domain, long code, std::string description, std::string reason)
{
    Error error;
    error.domain = std::move(domain);
    error.code = code;
    error.localizedDescription = std::move(description);
    error.localizedFailureReason = std::move(reason);
    return error;
}

std::string Error::description() const
{
    // Example: domain "File", code 4, description "Gone" and reason "No such file" give: Error
    // Domain=File Code=4 "Gone" (No such file). With an empty reason the parenthesised part is
    // left off.
    std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
    if (!localizedFailureReason.empty())
        text += " (" + localizedFailureReason + ")";
    return text;
}

void detail::resultHasNoValue(const OptionalError& error)
{
    std::fprintf(stderr, "keepsake: the value of a failed result was used (%s)\n",
        error ? error->description().c_str() : "no error");
    // Prints to stderr, then ends the process, so this never returns.
    std::abort();
}

} // namespace NS
