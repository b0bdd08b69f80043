/*
 * Keeps dates as milliseconds since 1970 and turns them to and from text by a pattern of letter
 * runs (y, M, d, H, m, s, S) and quoted literals. The zone is either a fixed offset or the
 * system's local one. Formatting shifts the instant by the zone's offset and prints calendar
 * fields; parsing reads the fields in pattern order and converts the wall time back to UTC. New
 * formatters copy a process-wide default zone, guarded by a mutex.
 */
#include "NS/Date.h"

#include <array>
#include <atomic>
#include <cctype>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace NS {

namespace {
    constexpr std::array<const char*, 12> monthAbbreviations { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
        "Sep", "Oct", "Nov", "Dec" };

    std::mutex s_defaultZoneMutex;
    // The zone is built on first use; callers hold s_defaultZoneMutex around every read and write
    // of it.
    TimeZone& defaultZone()
    {
        static TimeZone zone = TimeZone::local();
        return zone;
    }

    // One token of a date pattern: a run of one letter, a quoted literal, or one other character.
    struct Token {
        char letter; // 0 for a literal
        int count;
        std::string literal;
    };

    std::vector<Token> tokenize(const std::string& format)
    {
        std::vector<Token> tokens;
        for (std::size_t i = 0; i < format.size();) {
            char c = format[i];
            // Inside quotes, two quotes stand for one, and an empty pair gives a single quote:
            // "'o''clock'" yields o'clock. An unclosed quote runs to the end of the pattern.
            if (c == '\'') {
                std::string literal;
                ++i;
                while (i < format.size()) {
                    if (format[i] == '\'') {
                        if (i + 1 < format.size() && format[i + 1] == '\'') {
                            literal += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    literal += format[i++];
                }
                if (literal.empty())
                    literal = '\'';
                tokens.push_back({ 0, 0, literal });
            } else if (std::isalpha(static_cast<unsigned char>(c))) {
                // A run of one letter becomes one token with its length: "yyyy" gives {'y', 4}.
                int count = 0;
                while (i < format.size() && format[i] == c) {
                    ++count;
                    ++i;
                }
                tokens.push_back({ c, count, {} });
            } else {
                tokens.push_back({ 0, 0, std::string(1, c) });
                ++i;
            }
        }
        return tokens;
    }

    // The width is a minimum and the sign goes before the zeros: padded(-5, 3) is "-005", while
    // padded(42, 1) is "42".
    std::string padded(long value, int width)
    {
        std::string digits = std::to_string(value < 0 ? -value : value);
        while (static_cast<int>(digits.size()) < width)
            digits.insert(digits.begin(), '0');
        return (value < 0 ? "-" : "") + digits;
    }
}

Date Date::now()
{
    return Date(std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

Date Date::fromMillisecondsSince1970(std::int64_t ms) { return Date(Millis(std::chrono::milliseconds(ms))); }

Date::Order Date::compare(const Date& other) const
{
    if (m_time < other.m_time)
        return Order::Ascending;
    if (m_time > other.m_time)
        return Order::Descending;
    return Order::Same;
}

TimeZone TimeZone::local() { return TimeZone(); }

TimeZone TimeZone::fixed(int secondsFromGMT)
{
    TimeZone zone;
    zone.m_fixed = secondsFromGMT;
    return zone;
}

int TimeZone::secondsFromGMT(const Date& date) const
{
    if (m_fixed)
        return *m_fixed;
    std::time_t seconds = static_cast<std::time_t>(date.millisecondsSince1970() / 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff);
}

DateFormatter::DateFormatter()
{
    std::lock_guard lock(s_defaultZoneMutex);
    m_zone = defaultZone();
}

void DateFormatter::setDefaultTimeZone(TimeZone zone)
{
    std::lock_guard lock(s_defaultZoneMutex);
    defaultZone() = zone;
}

std::string DateFormatter::stringFromDate(const Date& date) const
{
    using namespace std::chrono;
    // Adding the offset gives the local wall time, which is then read as if it were UTC to get the
    // fields. Flooring to days keeps the time of day non-negative before 1970.
    auto ms = date.millisecondsSince1970() + static_cast<std::int64_t>(m_zone.secondsFromGMT(date)) * 1000;
    sys_time<milliseconds> t { milliseconds(ms) };
    auto day = floor<days>(t);
    year_month_day ymd { day };
    hh_mm_ss<milliseconds> time { t - day };

    std::string out;
    for (auto& token : tokenize(m_format)) {
        switch (token.letter) {
        case 0:
            out += token.literal;
            break;
        case 'y':
            // "yy" prints the last two digits (2024 gives "24"); other counts pad the whole year
            // to that width.
            out += token.count == 2 ? padded(static_cast<int>(ymd.year()) % 100, 2)
                                    : padded(static_cast<int>(ymd.year()), token.count);
            break;
        case 'M': {
            unsigned month = static_cast<unsigned>(ymd.month());
            // Three or more M's give the English abbreviation, fewer give the number: March is
            // "Mar", or "03" for "MM".
            out += token.count >= 3 ? std::string(monthAbbreviations[month - 1]) : padded(month, token.count);
            break;
        }
        case 'd':
            out += padded(static_cast<unsigned>(ymd.day()), token.count);
            break;
        case 'H':
            out += padded(time.hours().count(), token.count);
            break;
        case 'm':
            out += padded(time.minutes().count(), token.count);
            break;
        case 's':
            out += padded(time.seconds().count(), token.count);
            break;
        case 'S': {
            // Milliseconds are padded to three digits, then cut or zero-filled to the run's
            // length: 45 ms gives "045", "04" for "SS", "04500" for "SSSSS".
            std::string fraction = padded(time.subseconds().count(), 3);
            fraction.resize(static_cast<std::size_t>(token.count), '0');
            out += fraction;
            break;
        }
        default:
            out += std::string(static_cast<std::size_t>(token.count), token.letter);
        }
    }
    return out;
}

std::optional<Date> DateFormatter::dateFromString(const std::string& text) const
{
    using namespace std::chrono;
    int yearValue = 1970, monthValue = 1, dayValue = 1, hour = 0, minute = 0, second = 0, millis = 0;
    std::size_t pos = 0;
    // Reads at most maxDigits digits and moves pos past them. It is false only when no digit is
    // there, so "7" is accepted for "dd".
    auto readNumber = [&](int maxDigits, int& value) {
        int digits = 0;
        long v = 0;
        while (pos < text.size() && digits < maxDigits && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            v = v * 10 + (text[pos++] - '0');
            ++digits;
        }
        value = static_cast<int>(v);
        return digits > 0;
    };
    for (auto& token : tokenize(m_format)) {
        if (token.letter == 0) {
            if (text.compare(pos, token.literal.size(), token.literal) != 0)
                return std::nullopt;
            pos += token.literal.size();
            continue;
        }
        bool ok = true;
        switch (token.letter) {
        case 'y':
            // Two-digit years fall in 2000 to 2099: "24" is 2024.
            ok = readNumber(token.count == 2 ? 2 : 4, yearValue);
            if (ok && token.count == 2)
                yearValue += 2000;
            break;
        case 'M':
            if (token.count >= 3) {
                ok = false;
                for (int m = 0; m < 12; ++m) {
                    if (text.compare(pos, 3, monthAbbreviations[static_cast<std::size_t>(m)]) == 0) {
                        monthValue = m + 1;
                        pos += 3;
                        ok = true;
                        break;
                    }
                }
            } else {
                ok = readNumber(2, monthValue);
            }
            break;
        case 'd':
            ok = readNumber(2, dayValue);
            break;
        case 'H':
            ok = readNumber(2, hour);
            break;
        case 'm':
            ok = readNumber(2, minute);
            break;
        case 's':
            ok = readNumber(2, second);
            break;
        case 'S': {
            std::size_t start = pos;
            // The digits are scaled by how many were read: "5" is 500 ms, "12" is 120 ms, and
            // "12345" (for "SSSSS") is 123 ms.
            ok = readNumber(token.count, millis);
            for (std::size_t digits = pos - start; digits < 3; ++digits)
                millis *= 10;
            for (std::size_t digits = pos - start; digits > 3; --digits)
                millis /= 10;
            break;
        }
        default:
            // Letters that formatting copies as they are make parsing fail.
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    // The whole text must be used: "2024-03-05x" fails against "yyyy-MM-dd".
    if (pos != text.size())
        return std::nullopt;
    year_month_day ymd { year(yearValue), month(static_cast<unsigned>(monthValue)),
        day(static_cast<unsigned>(dayValue)) };
    // ok() rejects days past the month's end, such as February 30; a seconds value of 60 is
    // accepted.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    auto local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millis);
    // The offset depends on the instant, which is not known yet. It is first taken at the wall
    // time read as UTC, then again at the corrected instant, which settles the result when the
    // first guess lands on the other side of a daylight-saving change.
    Date guess(local);
    // Convert the wall-clock time in the formatter's zone back to UTC.
    auto offset = m_zone.secondsFromGMT(guess);
    Date utc(local - seconds(offset));
    offset = m_zone.secondsFromGMT(utc);
    return Date(local - seconds(offset));
}

} // namespace NS
