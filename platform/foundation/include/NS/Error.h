#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace NS {

// An error value: domain, code and the texts the screens print. Descriptions never carry secrets.
struct Error {
    std::string domain;
    long code { 0 };
    std::string localizedDescription;
    std::string localizedFailureReason;
    std::shared_ptr<const Error> underlyingError;

    static Error make(std::string domain, long code, std::string description, std::string reason = {});
    // A one-line description for logs: "Error Domain=D Code=C \"description\"".
    std::string description() const;
};

using OptionalError = std::optional<Error>;

namespace detail {
    [[noreturn]] void resultHasNoValue(const OptionalError&);
}

// What a call returns when its caller must be able to recover: the value, or the error that prevented it. The
// platform reports failures this way rather than by exceptions or out-parameters. Asking a failed result for
// its value is a fault of the caller and stops the program.
template <class T> class Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    bool succeeded() const { return m_value.has_value(); }
    explicit operator bool() const { return succeeded(); }
    // Set exactly when the call failed.
    const OptionalError& error() const { return m_error; }

    const T& value() const&
    {
        if (!m_value)
            detail::resultHasNoValue(m_error);
        return *m_value;
    }
    T&& value() &&
    {
        if (!m_value)
            detail::resultHasNoValue(m_error);
        return std::move(*m_value);
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    T valueOr(T fallback) const& { return m_value ? *m_value : std::move(fallback); }

private:
    std::optional<T> m_value;
    OptionalError m_error;
};

} // namespace NS
