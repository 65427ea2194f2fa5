#pragma once
// Calendar dates, week stamps (2026-10-12 w42 Mon), front matter date-times and the local clock.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qel {

struct CivilDate {
    std::int32_t year = 1970;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct TimeOfDay {
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    // Absent when the text gave only HH:MM, so the value is written back the way it was typed.
    std::optional<std::uint32_t> second;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

struct DateValue {
    CivilDate date;
    std::optional<TimeOfDay> time;
    // Minutes east of UTC; only together with a time.
    std::optional<std::int32_t> offset;
    friend bool operator==(const DateValue&, const DateValue&) = default;
};

struct DateTime {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
    std::int32_t hour;
    std::int32_t minute;
    std::int32_t second;
};

// A point in time: whole seconds since 1970-01-01 00:00 UTC and the nanoseconds after them.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanosecond = 0;
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

struct DateError {
    std::string message;
    // Byte offset of the wrong part in the parsed text.
    std::size_t offset = 0;
    // Not a date at all (2202), as opposed to a week stamp that does not match (2201).
    bool invalid = false;
};

}  // namespace qel

namespace qel::date {

std::variant<CivilDate, DateError> parse_date(std::string_view text);
std::variant<DateValue, DateError> parse_date_time(std::string_view text);
// Days since 1970-01-01 in the proleptic Gregorian calendar (1969-12-31 is -1), and back.
std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);
std::optional<CivilDate> valid_civil_date(std::int32_t year, std::uint32_t month, std::uint32_t day);
std::string date_stamp(const CivilDate& date);
std::string week_stamp(const CivilDate& date);
std::string iso_text(const DateValue& value);
std::string display_text(const DateValue& value);
DateTime now_local();
// The instant a clock's time since 1970-01-01 00:00 UTC stands for.
Instant instant_at(std::chrono::nanoseconds since_epoch);
Instant now_instant();
// The start of `date` in the local time zone (TZ, else the system's).
Instant local_day_start(const CivilDate& date);
std::optional<std::uint32_t> offset_hours(std::string_view zone);
std::optional<std::uint32_t> offset_minutes(std::string_view zone);
DateError not_a_time_error(const CivilDate& date, std::string_view time_text, std::size_t offset);

// The run's today: the --today date once the program entry has set it, else the local date.
void set_today(CivilDate date);
CivilDate run_today();

}  // namespace qel::date
