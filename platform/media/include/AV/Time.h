#pragma once

#include <cstdint>

namespace AV {

// A media time: value / timescale seconds.
struct Time {
    std::int64_t value { 0 };
    std::int32_t timescale { 1 };

    double seconds() const { return timescale ? double(value) / timescale : 0.0; }
    bool operator==(const Time&) const = default;
};

inline constexpr Time TimeZero { 0, 1 };
// A tolerance without bound (the default of image generators).
inline constexpr Time TimePositiveInfinity { INT64_MAX, 1 };

Time TimeMakeWithSeconds(double seconds, std::int32_t preferredTimescale);

} // namespace AV
