/*
 * Turns Values into their stored JSON and back. encode() and encodeText() first reject text and
 * keys that are not UTF-8, then hand off to encodeChecked() or appendChecked(), which do not check
 * again; encodeText() writes JSON text directly and can write a list's new tail as an append.
 * Files without a URL are collected for the caller only at the top level, never from inside lists.
 * decode() turns each stored shape back into a Value and drops shapes it does not know.
 */
#include "ValueCoder.h"

#include "Failure.h"

#include "Cloud/File.h"

#include <cmath>

namespace Cloud::detail {

// Text that is not UTF-8 cannot be stored: the save is refused, naming the key (never the text).
void ValueCoder::checkText(const Value& value, const std::string& key)
{
    if (auto* text = value.stringValue()) {
        // The message names the key only when the key itself is valid UTF-8, and "?" otherwise.
        if (!isValidUTF8(*text))
            throw Failure { NS::Error::make(ErrorDomain, static_cast<long>(ErrorCode::InvalidValue),
                "The value of \"" + (isValidUTF8(key) ? key : std::string("?"))
                    + "\" is text that is not valid UTF-8.") };
    } else if (auto* list = value.listValue()) {
        // Lists are checked element by element, recursively, so text nested at any depth is
        // caught.
        for (auto& element : *list)
            checkText(element, key);
    }
}

Json ValueCoder::encode(const Value& value, UnsavedFiles* unsavedFiles, const std::string& key)
{
    checkText(value, key);
    // The value is checked first, so a bad value is reported with its key before a bad key raises
    // InvalidValue.
    if (!isValidUTF8(key))
        raise(ErrorCode::InvalidValue);
    return encodeChecked(value, unsavedFiles, key);
}

std::string ValueCoder::encodeText(const std::map<std::string, Value>& changes, UnsavedFiles* unsavedFiles,
    const std::map<std::string, std::size_t>& appended)
{
    std::string out = "{";
    // std::map visits keys in sorted order, so the same changes always give the same text.
    for (auto& [key, value] : changes) {
        if (!isValidUTF8(key))
            raise(ErrorCode::InvalidValue);
        if (out.size() > 1)
            out += ',';
        appendJsonString(out, key);
        out += ':';
        auto grown = appended.find(key);
        auto* list = value.listValue();
        // The whole value is written when the key is not in appended, the value is not a list, or
        // the count exceeds the list's size; e.g. a 5-element list with 2 appended writes only the
        // elements at positions 3 and 4.
        if (grown == appended.end() || !list || grown->second > list->size()) {
            checkText(value, key);
            appendChecked(out, value, unsavedFiles, key);
            continue;
        }
        // Only the new elements: the ones before were checked and written when they were added.
        out += "{\"";
        out += AppendMarker;
        out += "\":[";
        // Starts count elements before the end; a count of 0 writes an empty array.
        for (auto element = list->end() - static_cast<std::ptrdiff_t>(grown->second); element != list->end();
             ++element) {
            checkText(*element, key);
            if (out.back() != '[')
                out += ',';
            // Files inside an appended tail are not collected.
            appendChecked(out, *element, nullptr, key);
        }
        out += "]}";
    }
    out += '}';
    return out;
}

void ValueCoder::appendChecked(std::string& out, const Value& value, UnsavedFiles* unsavedFiles, const std::string& key)
{
    switch (value.type()) {
    case Value::Type::String:
        appendJsonString(out, *value.stringValue());
        return;
    case Value::Type::Integer:
        out += std::to_string(*value.integerValue());
        return;
    case Value::Type::Bool:
        out += *value.boolValue() ? "true" : "false";
        return;
    case Value::Type::List: {
        out += '[';
        bool first = true;
        for (auto& element : *value.listValue()) {
            if (!first)
                out += ',';
            first = false;
            appendChecked(out, element, nullptr, key);
        }
        out += ']';
        return;
    }
    default:
        // Doubles, dates, files and references go through the JSON builder and are dumped as text;
        // in this function only this path can collect unsaved files.
        out += encodeChecked(value, unsavedFiles, key).dump();
        return;
    }
}

Json ValueCoder::encodeChecked(const Value& value, UnsavedFiles* unsavedFiles, const std::string& key)
{
    switch (value.type()) {
    case Value::Type::String:
        return *value.stringValue();
    case Value::Type::Integer:
        return *value.integerValue();
    case Value::Type::Bool:
        return *value.boolValue();
    case Value::Type::Double: {
        double d = *value.doubleValue();
        if (std::isfinite(d))
            return d;
        // JSON has no NaN or infinity, so these become a Number object: negative infinity is
        // stored as {"__type":"Number","value":"-inf"}.
        return Json { { "__type", "Number" }, { "value", std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf") } };
    }
    case Value::Type::List: {
        auto list = Json::array();
        list.get_ref<Json::array_t&>().reserve(value.listValue()->size());
        for (auto& element : *value.listValue())
            list.push_back(encodeChecked(element, nullptr, key));
        return list;
    }
    case Value::Type::Date:
        return Json { { "__type", "Date" }, { "ms", value.dateValue()->millisecondsSince1970() } };
    case Value::Type::File: {
        auto file = value.fileValue();
        // The file's fields are read under its mutex; a URL that storageNameFromURL cannot read
        // gives an empty name.
        std::lock_guard lock(file->m_mutex);
        std::string storage;
        if (file->m_url)
            storage = storageNameFromURL(*file->m_url).value_or("");
        else if (unsavedFiles)
            unsavedFiles->emplace_back(key, file);
        return Json { { "__type", "File" }, { "name", storage }, { "visible", file->m_name } };
    }
    case Value::Type::Object: {
        auto object = value.objectValue();
        auto& state = object->m_state;
        std::lock_guard lock(state.mutex);
        if (!state.objectId)
            raise(ErrorCode::InvalidValue); // a reference to a record that has not been saved
        return Json { { "__type", "Pointer" }, { "className", state.className }, { "objectId", *state.objectId } };
    }
    }
    // Reached only for a type none of the cases names.
    raise(ErrorCode::InvalidValue);
}

std::optional<Value> ValueCoder::decode(const Resolver& resolve, const Json& json)
{
    switch (json.type()) {
    case Json::value_t::string:
        return Value(json.get<std::string>());
    case Json::value_t::boolean:
        return Value(json.get<bool>());
    case Json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        // Above INT64_MAX the number has no Value form, so it decodes to nothing;
        // 9223372036854775808 is the first such value.
        if (json.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return Value(static_cast<std::int64_t>(json.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return Value(json.get<double>());
    case Json::value_t::array: {
        Value::List list;
        list.reserve(json.size());
        for (auto& element : json)
            if (auto v = decode(resolve, element))
                list.push_back(std::move(*v));
        return Value(std::move(list));
    }
    case Json::value_t::object: {
        // The fields read below have no checks of their own and rely on this shape check.
        if (!isValidEncodedValue(json))
            return std::nullopt;
        const auto& type = json["__type"].get_ref<const std::string&>();
        if (type == "Date")
            return Value(NS::Date::fromMillisecondsSince1970(json["ms"].get<std::int64_t>()));
        if (type == "Number") {
            const auto& text = json["value"].get_ref<const std::string&>();
            if (text == "nan")
                return Value(std::nan(""));
            if (text == "inf" || text == "-inf")
                return Value(text == "inf" ? HUGE_VAL : -HUGE_VAL);
            return std::nullopt;
        }
        if (type == "File") {
            // The storage name was checked above: a tampered name never becomes a URL.
            const auto& storage = json["name"].get_ref<const std::string&>();
            auto visible = json.value("visible", std::string());
            // An empty storage name, as encodeChecked writes for a file whose URL gave no name or
            // that has no URL, passes an empty string instead of a URL.
            auto file = File::stored(visible, storage.empty() ? std::string() : fileURLFor(storage));
            return Value(file);
        }
        if (type == "Pointer")
            return Value(resolve(json["className"].get<std::string>(), json["objectId"].get<std::string>()));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace Cloud::detail
