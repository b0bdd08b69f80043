#pragma once

#include <concepts>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace NS {

// Console output of the system. Every call writes exactly one whole line (line-atomic across threads).
//   print(items...)  — the items joined by single blanks, to stdout.
//   NSLog(text)      — "<yyyy-mm-dd hh:mm:ss.SSS> keepsake[pid:tid] text", to stderr.
// Tests capture both with LogCapture.

void writeStdoutLine(std::string_view line);
void writeStderrLine(std::string_view line);

// How an item of a console line is written. Strings verbatim, Booleans as true/false, numbers as usual,
// objects with description() by it, an absent optional as "nil".
template <class T> std::string describe(const T& item);

namespace detail {
    template <class T>
    concept HasDescription = requires(const T& t)
    {
        {
            t.description()
            } -> std::convertible_to<std::string>;
    };
    template <class T>
    concept HasDescriptionPtr = requires(const T& t)
    {
        {
            t->description()
            } -> std::convertible_to<std::string>;
    };
    template <class T>
    concept Streamable = requires(std::ostream& os, const T& t)
    {
        os << t;
    };
}

template <class T> std::string describe(const T& item)
{
    if constexpr (std::is_same_v<T, bool>) {
        return item ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(item));
    } else if constexpr (detail::HasDescription<T>) {
        return item.description();
    } else if constexpr (detail::HasDescriptionPtr<T>) {
        return item ? std::string(item->description()) : std::string("nil");
    } else if constexpr (requires {
                             item.has_value();
                             *item;
                         }) {
        return item.has_value() ? describe(*item) : std::string("nil");
    } else {
        static_assert(detail::Streamable<T>, "describe: no way to write this item");
        std::ostringstream out;
        out << item;
        return out.str();
    }
}

template <class... Items> std::string joinItems(const Items&... items)
{
    std::string line;
    bool first = true;
    ((line += (first ? "" : " "), line += describe(items), first = false), ...);
    return line;
}

template <class... Items> void print(const Items&... items) { writeStdoutLine(joinItems(items...)); }

void NSLog(std::string_view text);

// Captures everything printed while it lives (nests; the innermost capture gets the lines). Also passes
// the lines through to the real streams when `echo` is true.
class LogCapture {
public:
    explicit LogCapture(bool echo = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string out() const; // stdout lines, each ending in '\n'
    std::string err() const; // stderr lines (NSLog lines carry their prefix)
    std::string all() const; // both, in order written
    // NSLog lines without their timestamp prefix.
    std::string logMessages() const;
    bool contains(std::string_view text) const;
    void clear();

    struct Impl;

private:
    Impl* m_impl;
};

} // namespace NS
