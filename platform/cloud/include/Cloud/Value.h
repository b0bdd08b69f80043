#pragma once

#include <NS/Date.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Cloud {

class Object;
class File;
namespace detail {
    class ObjectState;
}

// A value stored under a key of a record: text, 64-bit integer, Bool, double, ordered list, date, file or
// record reference. The kinds never convert into one another: the integer 1 is not true, 1.0 is not 1.
class Value {
public:
    using List = std::vector<Value>;
    enum class Type { String, Integer, Bool, Double, List, Date, File, Object };

    Value(std::string text)
        : m_value(std::move(text))
    {
    }
    Value(const char* text)
        : m_value(std::string(text))
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T integer)
        : m_value(static_cast<std::int64_t>(integer))
    {
    }
    Value(bool flag)
        : m_value(flag)
    {
    }
    Value(double number)
        : m_value(number)
    {
    }
    Value(List list)
        : m_value(std::shared_ptr<const List>(std::make_shared<List>(std::move(list))))
    {
    }
    Value(const std::vector<std::string>& texts);
    Value(NS::Date date)
        : m_value(date)
    {
    }
    Value(std::shared_ptr<File> file);
    template <class T>
    requires std::derived_from<T, Object> Value(std::shared_ptr<T> record)
        : m_value(std::shared_ptr<Object>(std::move(record)))
    {
    }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isBool() const { return type() == Type::Bool; }
    bool isDouble() const { return type() == Type::Double; }
    bool isList() const { return type() == Type::List; }
    bool isDate() const { return type() == Type::Date; }
    bool isFile() const { return type() == Type::File; }
    bool isObject() const { return type() == Type::Object; }

    // Each gives the value when it is of that kind, nothing (or null) otherwise.
    const std::string* stringValue() const { return std::get_if<std::string>(&m_value); }
    std::optional<std::int64_t> integerValue() const;
    std::optional<bool> boolValue() const;
    std::optional<double> doubleValue() const;
    const List* listValue() const
    {
        auto* list = std::get_if<std::shared_ptr<const List>>(&m_value);
        return list ? list->get() : nullptr;
    }
    // A list whose every element is text ([] included); nothing for anything else.
    std::optional<std::vector<std::string>> stringList() const;
    std::optional<NS::Date> dateValue() const;
    std::shared_ptr<File> fileValue() const;
    std::shared_ptr<Object> objectValue() const;
    template <class T> std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(objectValue()); }

    // Deep for texts, numbers, lists and dates; files and records compare by identity.
    bool operator==(const Value& other) const;

private:
    // A record's state appends to a list no other value shares in place (see ObjectState::append).
    friend class detail::ObjectState;
    // A list is never changed once made, so the copies of its value share it: copying a long list is a count.
    // The one exception is a list held by a single value, which a record's state may grow in place while it holds
    // the record's lock: nobody else can see it then.
    std::variant<std::string, std::int64_t, bool, double, std::shared_ptr<const List>, NS::Date, std::shared_ptr<File>,
        std::shared_ptr<Object>>
        m_value;
};

} // namespace Cloud
