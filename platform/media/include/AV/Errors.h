#pragma once

#include <NS/Error.h>

#include <memory>
#include <string>

namespace AV {

inline constexpr const char* MediaErrorDomain = "KeepsakeMediaError";

enum class MediaErrorCode : long {
    Unknown = -11800,
    InvalidSettings = -11801,
    CannotOpen = -11802, // missing, unreadable or refused source
    NotMedia = -11803, // bytes that do not decode as the media asked for
    DeviceUnavailable = -11804, // no microphone or camera, or access denied
    CannotWrite = -11805,
    ExportFailed = -11806,
    Cancelled = -11807,
    NoRecording = -11808,
};

NS::Error mediaError(MediaErrorCode, std::string description);

// A made object or the error that prevented it (the platform's `init…:error:` pattern).
template <class T> struct Result {
    std::shared_ptr<T> value;
    NS::OptionalError error;
    explicit operator bool() const { return value != nullptr; }
};

} // namespace AV
