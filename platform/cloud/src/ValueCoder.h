#pragma once

#include "Cloud/Object.h"
#include "Cloud/Value.h"
#include "Protocol.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Cloud::detail {

// Values as stored: text, integers, Bools and doubles as JSON's own; lists as arrays; dates, files, record
// references and non-finite doubles as {"__type": …} objects. Knows nothing of stores or live records: a
// reference is turned into a record by the resolver it is given.
class ValueCoder {
public:
    using UnsavedFiles = std::vector<std::pair<std::string, std::shared_ptr<File>>>;
    using Resolver = std::function<std::shared_ptr<Object>(const std::string& className, const std::string& objectId)>;

    // The stored form of the value under `key`. Files without URL are added to `unsaved` when given. Throws
    // Failure (InvalidValue) for text that is not UTF-8 and for a reference to a record without id.
    static Json encode(const Value& value, UnsavedFiles* unsaved, const std::string& key);
    // The stored forms of `changes` (key → value) as the JSON text of one object, written directly rather than
    // built as JSON values first (a list can hold many thousands of ids). Checks and files as encode(). A list
    // named in `appended` (key → number of elements added at its end) is written as the append of those elements
    // alone.
    static std::string encodeText(const std::map<std::string, Value>& changes, UnsavedFiles* unsaved,
        const std::map<std::string, std::size_t>& appended = {});
    // The value of a stored form; nothing for a shape values are never written in.
    static std::optional<Value> decode(const Resolver& resolve, const Json& json);
    // Throws Failure (InvalidValue, naming the key, never the text) when the value holds text that is not UTF-8.
    static void checkText(const Value& value, const std::string& key);

private:
    // encode() and encodeText() of a value whose text was checked.
    static Json encodeChecked(const Value& value, UnsavedFiles* unsaved, const std::string& key);
    static void appendChecked(std::string& out, const Value& value, UnsavedFiles* unsaved, const std::string& key);
};

} // namespace Cloud::detail
