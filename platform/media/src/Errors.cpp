/*
 * Builds NS::Error values in the media domain from a media code and description.
 */
#include "AV/Errors.h"

namespace AV {

NS::Error mediaError(MediaErrorCode code, std::string description)
{
    return NS::Error::make(MediaErrorDomain, static_cast<long>(code), std::move(description));
}

} // namespace AV
