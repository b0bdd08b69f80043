/*
 * Typed accessors over Value's variant: each returns the held value only when the variant holds
 * that type, and nothing or null otherwise.
 */
#include "Cloud/Value.h"

#include "Cloud/File.h"
#include "Cloud/Object.h"

namespace Cloud {

Value::Value(const std::vector<std::string>& texts)
    : m_value(std::shared_ptr<const List>(std::make_shared<List>(texts.begin(), texts.end())))
{
}

Value::Value(std::shared_ptr<File> file)
    : m_value(std::move(file))
{
}

std::optional<std::int64_t> Value::integerValue() const
{
    if (auto* v = std::get_if<std::int64_t>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<bool> Value::boolValue() const
{
    if (auto* v = std::get_if<bool>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<double> Value::doubleValue() const
{
    if (auto* v = std::get_if<double>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<std::vector<std::string>> Value::stringList() const
{
    auto* list = listValue();
    if (!list)
        return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(list->size());
    for (auto& element : *list) {
        auto* text = element.stringValue();
        // One non-text element makes the whole result nothing; an empty list gives an empty
        // vector.
        if (!text)
            return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

std::optional<NS::Date> Value::dateValue() const
{
    if (auto* v = std::get_if<NS::Date>(&m_value))
        return *v;
    return std::nullopt;
}

std::shared_ptr<File> Value::fileValue() const
{
    if (auto* v = std::get_if<std::shared_ptr<File>>(&m_value))
        return *v;
    return nullptr;
}

std::shared_ptr<Object> Value::objectValue() const
{
    if (auto* v = std::get_if<std::shared_ptr<Object>>(&m_value))
        return *v;
    return nullptr;
}

bool Value::operator==(const Value& other) const
{
    auto* list = listValue();
    auto* otherList = other.listValue();
    // Lists are held through shared pointers, so comparing the variants would compare pointers;
    // lists are compared by their elements instead, and a list never equals a non-list.
    if (list || otherList)
        return list && otherList && *list == *otherList;
    return m_value == other.m_value;
}

} // namespace Cloud
