#pragma once

#include <NS/Error.h>

namespace Cloud {

// Errors of the backend client. Descriptions are fixed texts: they never carry request fields, names,
// addresses, passwords or tokens.
inline constexpr const char* ErrorDomain = "KeepsakeCloudError";

enum class ErrorCode : long {
    Internal = 1,
    ConnectionFailed = 100, // the backend cannot be reached, or its answer was lost: the request may be applied
    ObjectNotFound = 101, // no such record, or not one of the caller's
    InvalidQuery = 102,
    InvalidClassName = 103,
    MissingObjectId = 104,
    InvalidValue = 105,
    StoreCorrupt = 106, // a store file cannot be opened or read
    NotConfigured = 107, // application id and client key not set, or malformed
    InvalidClientKey = 108,
    SessionMissing = 109, // no user is signed in
    AccessDenied = 110,
    FileNotFound = 111,
    InvalidFileURL = 112,
    UsernameMissing = 200,
    PasswordMissing = 201,
    UsernameTaken = 202,
    EmailTaken = 203,
    EmailInvalid = 204,
    InvalidLogin = 205, // the same for an unknown user and a wrong password
    InvalidResetCode = 206, // the same for an unknown address and a wrong, used, spent or expired code
    InjectedFault = 900, // made by the test controls
};

NS::Error makeError(ErrorCode);
bool isError(const NS::OptionalError&, ErrorCode);

// Result of a blocking call: a success flag and an error; success ⇔ no error.
struct Outcome {
    bool succeeded { false };
    NS::OptionalError error;

    static Outcome success() { return { true, std::nullopt }; }
    static Outcome failure(NS::Error e) { return { false, std::move(e) }; }
    explicit operator bool() const { return succeeded; }
};

} // namespace Cloud
