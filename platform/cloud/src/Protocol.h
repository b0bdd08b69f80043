#pragma once

#include "Records.h"

#include <NS/Data.h>
#include <NS/Error.h>
#include <NS/JsonNesting.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What travels between the client and the backend: requests and responses as values. The embedded backend
// answers them in process; a remote backend would carry the same values over the network.
namespace Cloud::detail {

using Json = nlohmann::json;

struct Request {
    std::string operation; // "save", "batch", "find", "delete", "upload", "download", "signUp", "logIn", "logOut",
                           // "reset", "event", "stageFile", "stagePart"
    std::string applicationId;
    std::string clientKey;
    std::string sessionToken; // empty when signed out
    std::string requestId; // a retried request with the same id is applied once
    Json body = Json::object();
    std::optional<NS::Data> payload; // file bytes
    std::optional<std::string> payloadFile; // or the path of a file holding them, copied without reading it whole
    // The ids a find asks for, as a JSON array of texts written directly rather than built as JSON values (a
    // child's moments can be a hundred thousand), and how many; a find takes them in place of the body's "ids".
    // The text is shared with the query that wrote it, never copied.
    struct IdList {
        std::shared_ptr<const std::string> json;
        std::size_t count { 0 };
    };
    std::optional<IdList> ids;
};

struct Response {
    NS::OptionalError error;
    Json body = Json::object();
    std::optional<NS::Data> payload;
    // Records found, as their stored texts: never parsed and written again on the way, decoded by the client
    // when their keys are first used.
    std::shared_ptr<RecordBatch> records;

    static Response failure(NS::Error e)
    {
        Response r;
        r.error = std::move(e);
        return r;
    }
};

// The reserved class of user records.
inline constexpr std::string_view UserClass = "@User";
inline constexpr std::string_view FileURLScheme = "keepsake-file";

// Random texts from the system's secure source.
std::string randomAlphanumeric(std::size_t length);
std::string randomHex(std::size_t bytes);
// BLAKE2b-256 of the bytes, in hex.
std::string hashHex(std::string_view bytes);
std::string hashHex(std::span<const std::uint8_t> bytes);
// User names and e-mail addresses are compared by their key (NS::canonicalEmailAddress).
std::string canonical(std::string_view text);
// The key the previous version kept (NS::lowerCasedEmailAddress: lower-cased, the domain as typed); an account
// it stored that could not be given the new key is still found by it.
std::string lowerCasedCanonical(std::string_view text);
// The key versions before that kept (full case folding, NS::caseFoldedEmailAddress); an account they stored that
// could not be given the new key is still found by it.
std::string caseFoldedCanonical(std::string_view text);
// The form names were stored in before that: ASCII blanks trimmed and only ASCII letters lower-cased. A name stored
// so is still found by its spellings of that time.
std::string earlierCanonical(std::string_view text);
// UTC milliseconds, moved on by the tests' clock offset (zero unless a test moved it).
std::int64_t nowMilliseconds();
void setClockOffsetForTesting(std::int64_t milliseconds);
std::int64_t clockOffsetForTesting();

// A class name a record may have: letters, digits and '_', starting with a letter (or the user class).
bool isValidClassName(std::string_view name);
bool isValidKey(std::string_view key);
bool isValidObjectId(std::string_view id);
// Storage name of a stored file: 24 random letters and digits, '-', a cleaned visible name.
bool isValidStorageName(std::string_view name);
std::string storageNameFor(std::string_view visibleName);
std::string fileURLFor(std::string_view storageName);
// The storage name inside one of our file URLs, when the URL is well formed.
std::optional<std::string> storageNameFromURL(std::string_view url);

// A JSON array of texts, written directly (id lists can hold many thousands).
std::string jsonTextArray(const std::vector<std::string>& texts);
// Appends `text` (UTF-8) as a JSON string.
void appendJsonString(std::string& out, std::string_view text);

// Checks that a stored value has one of the shapes values are written in.
bool isValidEncodedValue(const Json& value, int depth = 0);

// A change of a key is a stored value (the key takes it whole) or the elements to add at the end of the key's
// list: {"__append": [values]}. The list of a key that holds no list becomes those elements.
inline constexpr std::string_view AppendMarker = "__append";
bool isListAppend(const Json& change);
// A value, or an append of values.
bool isValidChange(const Json& change);
// Applies the change of `key` to a record's values.
void applyChange(Json& data, const std::string& key, const Json& change);

// Deepest nesting of stored or received text (foundation's limit for every JSON file the program reads).
using NS::MaxJsonNesting;
inline bool nestsDeeperThan(std::string_view text, int limit) { return NS::jsonNestsDeeperThan(text, limit); }
// True when the text is one JSON object nesting no deeper than MaxJsonNesting, its strings UTF-8: a stored
// record's text as it may be handed on, to be parsed when first used. Exactly what parseChecked reads as an
// object: one pass, nothing allocated, unless the text holds what only the parser can settle (an escaped
// surrogate, a number with an exponent), which the parser then decides.
bool isRecordText(std::string_view text);
// Parses stored or received text; a discarded value when it does not parse or nests too deeply.
Json parseChecked(std::string_view text);
// Parses like parseChecked, and throws Json's parse error for text that cannot be read.
Json parseOrThrow(std::string_view text);

bool isValidUTF8(std::string_view text);

// The session token kept in the device's session file at `path`, when the file holds one as the backend hands
// them out (64 hexadecimal digits); a file that is missing, empty or holds anything else is no session.
std::optional<std::string> readSessionFile(const std::string& path);

} // namespace Cloud::detail
