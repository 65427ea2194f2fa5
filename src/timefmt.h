#pragma once
// Date-times for people and feeds: a locale-free strftime with English names, and wall-clock
// times resolved in a zone of ICU's time-zone database.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "date.h"

namespace qel::timefmt {

// A date and time of day to format; the offset from UTC in seconds only when one is known.
struct BrokenDown {
    CivilDate date;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    std::optional<std::int32_t> offset;
};

// Why a pattern or a zone could not be used.
struct TimeError {
    std::string reason;
    // The zone's name is not in the database.
    bool unknown_zone = false;
};

// strftime: %Y %m %d %e %j %B %b %h %A %a %u %w %V %G %g %y %C %H %I %M %S %p %z %:z %F %R %T %D
// %n %t %%; a '-' after the '%' drops the leading zero or space.
std::variant<std::string, TimeError> format_time(std::string_view pattern, const BrokenDown& time);

// The wall-clock time in the named zone with its offset there. A time the zone skips takes the
// offset in force before the change (so it comes out later by the gap); a time that occurs twice
// takes its first occurrence.
std::variant<BrokenDown, TimeError> resolve_in_zone(std::string_view zone, const BrokenDown& local);

}  // namespace qel::timefmt
