#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace NS {

// A point in time, UTC, millisecond precision.
class Date {
public:
    using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

    Date() = default;
    explicit Date(Millis t)
        : m_time(t)
    {
    }
    static Date now();
    static Date fromMillisecondsSince1970(std::int64_t ms);

    std::int64_t millisecondsSince1970() const { return m_time.time_since_epoch().count(); }
    double timeIntervalSince1970() const { return millisecondsSince1970() / 1000.0; }
    Millis time() const { return m_time; }

    enum class Order { Ascending = -1, Same = 0, Descending = 1 };
    // Ascending when this date is earlier than `other`.
    Order compare(const Date& other) const;

    auto operator<=>(const Date&) const = default;

private:
    Millis m_time {};
};

// Time zone as a fixed offset from UTC, or the device's own zone (its rules, daylight saving included).
class TimeZone {
public:
    static TimeZone local();
    static TimeZone utc() { return fixed(0); }
    static TimeZone fixed(int secondsFromGMT);
    // Offset from UTC in effect at `date`.
    int secondsFromGMT(const Date& date) const;

private:
    std::optional<int> m_fixed;
};

// Formats and parses dates with Unicode date patterns: yyyy, MM, MMM (English month abbreviation), dd, HH,
// mm, ss, SSS, 'quoted literal' and any other non-letter character. Locale is English.
class DateFormatter {
public:
    DateFormatter();
    void setDateFormat(std::string format) { m_format = std::move(format); }
    const std::string& dateFormat() const { return m_format; }
    void setTimeZone(TimeZone zone) { m_zone = zone; }

    std::string stringFromDate(const Date&) const;
    std::optional<Date> dateFromString(const std::string&) const;

    // The zone every new formatter takes (the device's); tests set it.
    static void setDefaultTimeZone(TimeZone);

private:
    std::string m_format;
    TimeZone m_zone;
};

} // namespace NS
