/*
 * Gives each ErrorCode a fixed English message and builds errors in ErrorDomain, with the code
 * stored as a long. isError tests an optional error for one code of that domain.
 */
#include "Cloud/Error.h"

namespace Cloud {

namespace {
    // Returns string literals, so the pointer stays valid for the whole program.
    const char* describe(ErrorCode code)
    {
        switch (code) {
        case ErrorCode::Internal:
            return "The backend failed to complete the request.";
        case ErrorCode::ConnectionFailed:
            return "The backend cannot be reached.";
        case ErrorCode::ObjectNotFound:
            return "No record was found for this request.";
        case ErrorCode::InvalidQuery:
            return "The query is not supported.";
        case ErrorCode::InvalidClassName:
            return "The class name is not valid.";
        case ErrorCode::MissingObjectId:
            return "The record has not been saved yet.";
        case ErrorCode::InvalidValue:
            return "A value cannot be stored.";
        case ErrorCode::StoreCorrupt:
            return "A data store on this device is damaged and cannot be read.";
        case ErrorCode::NotConfigured:
            return "The backend client is not configured.";
        case ErrorCode::InvalidClientKey:
            return "The client key is not valid for this application.";
        case ErrorCode::SessionMissing:
            return "No user is signed in.";
        case ErrorCode::AccessDenied:
            return "This record belongs to another user.";
        case ErrorCode::FileNotFound:
            return "The file is not available.";
        case ErrorCode::InvalidFileURL:
            return "The file address is not valid.";
        case ErrorCode::UsernameMissing:
            return "A user name is required.";
        case ErrorCode::PasswordMissing:
            return "A password is required.";
        case ErrorCode::UsernameTaken:
            return "This user name is already taken.";
        case ErrorCode::EmailTaken:
            return "This e-mail address is already taken.";
        case ErrorCode::EmailInvalid:
            return "The e-mail address is not valid.";
        case ErrorCode::InvalidLogin:
            return "The user name or the password is not correct.";
        case ErrorCode::InvalidResetCode:
            return "The reset code is not correct, was used or has expired.";
        // Shares the generic message that the fallback below also uses.
        case ErrorCode::InjectedFault:
            return "The request failed.";
        }
        // Reached by a value outside the listed enumerators, such as one cast from an integer, so
        // every input gets a message.
        return "The request failed.";
    }
}

// The message always matches the code, so two errors with equal codes carry the same text.
NS::Error makeError(ErrorCode code) { return NS::Error::make(ErrorDomain, static_cast<long>(code), describe(code)); }

bool isError(const NS::OptionalError& error, ErrorCode code)
{
    // False when there is no error, and also when another domain uses the same number; a code of 2
    // from some other domain does not match.
    return error && error->domain == ErrorDomain && error->code == static_cast<long>(code);
}

} // namespace Cloud
