/*
 * Parses, checks and formats the dates and times that a project writes, and finds the local time
 * and the start of a local day. parse_date wants YYYY-MM-DD, optionally followed by the ISO week
 * stamp that date_stamp prints, and accepts that stamp only when it is the right one.
 * parse_date_time splits off a clock and a zone and reports each error with a byte offset into the
 * text. Dates convert to and from a count of days since 1970-01-01, on which the week stamps rest.
 * Local time comes from ICU unless TZ holds a POSIX rule, which the C library reads instead.
 * run_today gives the day fixed by set_today, else reads the clock on each call.
 */
#include "date.h"

#include <fmt/core.h>
#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "text.h"

namespace qel::date {
namespace {

// Monday first, indexed by the weekday number that week_stamp computes, where Monday is 0.
constexpr std::array<std::string_view, 7> WEEKDAYS{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A function-local static, so the day set by set_today is seen by every later run_today.
std::optional<CivilDate>& today_cell() {
    static std::optional<CivilDate> today;
    return today;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

DateTime date_time_of(const std::tm& time) {
    return {time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec};
}

// Whether TZ holds a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3" or "<+0330>-3:30": a name
// of three or more letters, or any name in angle brackets, then an offset. ICU knows no such
// zone; the C library reads the rule itself, with no zone file.
bool tz_is_posix_rule() {
    // "CET-1CEST" passes: three letters, then '-' and a digit. "Europe/Helsinki" fails, since '/'
    // follows the name, and "UTC" fails, having no offset at all.
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return false;
    std::string_view rule = tz;
    std::size_t name_end = 0;
    if (rule.starts_with('<')) {
        name_end = rule.find('>');
        if (name_end == std::string_view::npos) return false;
        ++name_end;
    } else {
        while (name_end < rule.size() && std::isalpha(static_cast<unsigned char>(rule[name_end]))) ++name_end;
        if (name_end < 3) return false;
    }
    std::string_view offset = rule.substr(name_end);
    if (offset.starts_with('+') || offset.starts_with('-')) offset.remove_prefix(1);
    return !offset.empty() && is_digit(offset.front());
}

DateTime local_time_from_c_library() {
    // localtime_r need not read TZ itself, so tzset makes it take the current rule.
    tzset();
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    return date_time_of(local);
}

std::uint32_t month_length(std::int32_t year, std::uint32_t month) {
    switch (month) {
        case 4: case 6: case 9: case 11: return 30;
        // Gregorian leap years: 2000 has 29 days in February, 1900 has 28.
        case 2: return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
        default: return 31;
    }
}

// Reads digits, with an optional leading '+', as an unsigned number.
std::optional<std::uint32_t> read_unsigned(std::string_view text) {
    // Overflow is not checked; the callers here pass fields of at most four digits.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

bool has_date_shape(std::string_view text) {
    if (text.size() < 10) return false;
    // A continuation byte can't start a character, so a date glued to a broken or partial UTF-8
    // sequence is refused.
    if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !is_digit(text[i])) return false;
    }
    return true;
}

std::uint32_t number_at(std::string_view text, std::size_t from, std::size_t length) {
    // Dereferenced unchecked: has_date_shape has already made every digit position a digit.
    return *read_unsigned(text.substr(from, length));
}

struct Split {
    std::string_view date;
    std::string_view time;
    std::size_t time_offset = 0;
};

// Byte offset of the character after the first ten, or the text's end.
std::size_t eleventh_character(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are skipped, so a multibyte character counts once.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == 10) return i;
    }
    return text.size();
}

Split split_date_time(std::string_view text) {
    // "2024-02-05T14:30" splits at the 'T', with the time starting at byte 11.
    if (text.size() > 10 && text[10] == 'T') return {text.substr(0, 10), text.substr(11), 11};
    // The time is the rest from the first space-separated word holding ':'. For "2024-02-05 w06
    // Mon 14:30 +02:00", "w06" and "Mon" are passed over, the date part keeps its week stamp for
    // parse_date to check, and the time "14:30 +02:00" starts at byte 19.
    for (std::size_t space = text.find(' ', eleventh_character(text)); space != std::string_view::npos;
         space = text.find(' ', space + 1)) {
        std::string_view word = text.substr(space + 1);
        word = word.substr(0, word.find(' '));
        if (word.find(':') != std::string_view::npos) return {text.substr(0, space), text.substr(space + 1), space + 1};
    }
    // No word has a colon: all of it is the date, and the time offset points at the end.
    return {text, {}, text.size()};
}

std::optional<TimeOfDay> parse_clock(std::string_view clock) {
    std::array<std::uint32_t, 3> fields{};
    std::size_t count = 0;
    while (true) {
        std::size_t colon = clock.find(':');
        std::string_view field = clock.substr(0, colon);
        // Every field must be exactly two digits, so "7:30" is refused, and a fourth field ends
        // the parse.
        if (count == 3 || field.size() != 2) return std::nullopt;
        auto value = read_unsigned(field);
        if (!value) return std::nullopt;
        fields[count++] = *value;
        if (colon == std::string_view::npos) break;
        clock.remove_prefix(colon + 1);
    }
    // A second of 60 is let through for a leap second.
    if (count < 2 || fields[0] >= 24 || fields[1] >= 60 || (count == 3 && fields[2] > 60)) return std::nullopt;
    TimeOfDay time{fields[0], fields[1], std::nullopt};
    if (count == 3) time.second = fields[2];
    return time;
}

std::optional<std::int32_t> parse_zone(std::string_view zone) {
    if (zone == "Z" || zone == "z") return 0;
    // Only Z or ±HH:MM. Offsets are in minutes: "-05:30" gives -330.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    auto hours = offset_hours(zone);
    auto minutes = offset_minutes(zone);
    if (!hours || !minutes) return std::nullopt;
    auto offset = static_cast<std::int32_t>(*hours * 60 + *minutes);
    return zone[0] == '-' ? -offset : offset;
}

std::string time_text(const TimeOfDay& time) {
    if (time.second) return ::fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, *time.second);
    return ::fmt::format("{:02}:{:02}", time.hour, time.minute);
}

std::string zone_text(std::int32_t offset) {
    if (offset == 0) return "Z";
    std::int32_t magnitude = offset < 0 ? -offset : offset;
    // The reverse of parse_zone: -330 gives "-05:30", and zero gives "Z" rather than "+00:00".
    return ::fmt::format("{}{:02}:{:02}", offset < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
}

}  // namespace

// Counts the year from March so that the leap day is the last day of the year. For 1970-01-01 it
// is year 1969, era 4, day of year 306, and the result comes to 0.
std::int64_t days_from_civil(const CivilDate& date) {
    std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    std::int64_t month = date.month;
    std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    // Era arithmetic rounds toward minus infinity, so negative day counts map to dates before 1970
    // as well.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t day_of_era = days - era * 146097;
    std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    auto day = static_cast<std::uint32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    auto month = static_cast<std::uint32_t>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    auto year = static_cast<std::int32_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

std::optional<CivilDate> valid_civil_date(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    if (month < 1 || month > 12 || day < 1 || day > month_length(year, month)) return std::nullopt;
    return CivilDate{year, month, day};
}

std::string week_stamp(const CivilDate& date) {
    std::int64_t days = days_from_civil(date);
    // 1970-01-01 was a Thursday; Monday is 0.
    std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
    std::int64_t thursday = days - weekday + 3;
    CivilDate thursday_date = civil_from_days(thursday);
    std::int64_t year_start = days_from_civil({thursday_date.year, 1, 1});
    std::int64_t week = (thursday - year_start) / 7 + 1;
    return ::fmt::format("w{:02} {}", week, WEEKDAYS[static_cast<std::size_t>(weekday)]);
}

std::string date_stamp(const CivilDate& date) {
    return ::fmt::format("{:04}-{:02}-{:02} {}", date.year, date.month, date.day, week_stamp(date));
}

std::variant<CivilDate, DateError> parse_date(std::string_view text) {
    if (!has_date_shape(text)) {
        // The example in the message is today's date in the accepted form.
        return DateError{::fmt::format("'{}' is not a date; write it as YYYY-MM-DD, for example \"{}\"", text,
                                       date_stamp(run_today())),
                         0, true};
    }
    std::string_view day_text = text.substr(0, 10);
    auto date = valid_civil_date(static_cast<std::int32_t>(number_at(text, 0, 4)), number_at(text, 5, 2),
                                 number_at(text, 8, 2));
    if (!date) return DateError{::fmt::format("{} is not a valid date", day_text), 0, true};
    if (text.size() == 10) return *date;
    std::string stamp = week_stamp(*date);
    std::string_view written = text::trim_start(text.substr(10));
    // The week stamp is accepted only after a single space position and only when it equals the
    // computed one exactly.
    if (text[10] == ' ' && written == stamp) return *date;
    written = text::trim_end(written);
    // These errors point at byte 11, just after the date and its space, and name the stamp that
    // would be right.
    if (written.empty()) return DateError{::fmt::format("{} is {}", day_text, stamp), 11, false};
    return DateError{::fmt::format("{} is {}, not {}", day_text, stamp, written), 11, false};
}

std::variant<DateValue, DateError> parse_date_time(std::string_view text) {
    Split split = split_date_time(text);
    auto date = parse_date(split.date);
    if (auto* error = std::get_if<DateError>(&date)) return std::move(*error);
    DateValue value{std::get<CivilDate>(date), std::nullopt, std::nullopt};
    if (split.time.empty()) return value;
    // The clock is the leading run of digits and colons, so "14:30+02:00" splits into "14:30" and
    // "+02:00" without a space.
    std::string_view clock = split.time.substr(0, split.time.find_first_not_of("0123456789:"));
    std::string_view zone = text::trim_start(split.time.substr(clock.size()));
    value.time = parse_clock(clock);
    if (!value.time) return not_a_time_error(value.date, split.time, split.time_offset);
    if (zone.empty()) return value;
    value.offset = parse_zone(zone);
    if (!value.offset) {
        // Offset into the whole text where the zone begins: the time's start, plus the time's
        // length, minus the zone's length.
        return DateError{::fmt::format("'{}' is not a time zone; write it as +03:00, -05:00 or Z", zone),
                         split.time_offset + split.time.size() - zone.size(), true};
    }
    return value;
}

std::string iso_text(const DateValue& value) {
    std::string text = ::fmt::format("{:04}-{:02}-{:02}", value.date.year, value.date.month, value.date.day);
    if (value.time) text += ::fmt::format("T{}", time_text(*value.time));
    if (value.offset) text += zone_text(*value.offset);
    return text;
}

std::string display_text(const DateValue& value) {
    std::string text = date_stamp(value.date);
    if (value.time) text += ::fmt::format(" {}", time_text(*value.time));
    if (value.offset) text += ::fmt::format(" {}", zone_text(*value.offset));
    return text;
}

DateTime now_local() {
    if (tz_is_posix_rule()) return local_time_from_c_library();
    // ICU settles the zone (TZ, else the system's zone, Windows names mapped to IANA ones) and
    // takes its rules from the zone database built into its data library, so no zone files are
    // read; a zone it can't settle behaves as UTC.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    calendar.setTime(icu::Calendar::getNow(), status);
    const auto field = [&](UCalendarDateFields name) { return calendar.get(name, status); };
    DateTime now{field(UCAL_EXTENDED_YEAR), field(UCAL_MONTH) + 1, field(UCAL_DATE),
                 field(UCAL_HOUR_OF_DAY),   field(UCAL_MINUTE),    field(UCAL_SECOND)};
    // Any ICU call that failed leaves status set; then the UTC time from the C library is returned
    // instead.
    if (U_SUCCESS(status)) return now;
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return date_time_of(utc);
}

Instant instant_at(std::chrono::nanoseconds since_epoch) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    // floor keeps the nanoseconds non-negative: -1.5 s gives -2 seconds and 500000000 nanoseconds.
    return {seconds.count(), static_cast<std::uint32_t>((since_epoch - seconds).count())};
}

Instant now_instant() { return instant_at(std::chrono::system_clock::now().time_since_epoch()); }

Instant local_day_start(const CivilDate& date) {
    const std::int64_t midnight = days_from_civil(date) * 86400;
    if (tz_is_posix_rule()) {
        tzset();
        std::tm local{};
        local.tm_year = date.year - 1900;
        local.tm_mon = static_cast<int>(date.month) - 1;
        local.tm_mday = static_cast<int>(date.day);
        // -1 lets mktime decide whether daylight saving applies at that midnight.
        local.tm_isdst = -1;
        return {static_cast<std::int64_t>(std::mktime(&local)), 0};
    }
    // As the local clock reads it: a midnight the zone skips is taken with the offset before the change.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    const auto* rules = dynamic_cast<const icu::BasicTimeZone*>(zone.get());
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    if (rules) {
        // Reads the UTC midnight value as local wall time and asks for the offset in force then,
        // in milliseconds. In a zone at +02:00 the day starts 7200 seconds before the UTC
        // midnight.
        rules->getOffsetFromLocal(static_cast<UDate>(midnight) * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst,
                                  status);
    }
    // Without zone rules the day starts at UTC midnight.
    if (!rules || U_FAILURE(status)) return {midnight, 0};
    return {midnight - (raw + dst) / 1000, 0};
}

std::optional<std::uint32_t> offset_hours(std::string_view zone) {
    // Expects the six-byte ±HH:MM form, hours in bytes 1 and 2. The sign and colon are checked by
    // parse_zone, not here.
    if (zone.size() != 6) return std::nullopt;
    auto hours = read_unsigned(zone.substr(1, 2));
    if (!hours || *hours >= 24) return std::nullopt;
    return hours;
}

// Minutes are bytes 4 and 5 of the same ±HH:MM form.
std::optional<std::uint32_t> offset_minutes(std::string_view zone) {
    if (zone.size() != 6) return std::nullopt;
    auto minutes = read_unsigned(zone.substr(4, 2));
    if (!minutes || *minutes >= 60) return std::nullopt;
    return minutes;
}

DateError not_a_time_error(const CivilDate& date, std::string_view time_text, std::size_t offset) {
    return DateError{::fmt::format("'{}' is not a time; write it as HH:MM, for example \"{} 14:30\"", time_text,
                                   date_stamp(date)),
                     offset, true};
}

void set_today(CivilDate date) { today_cell() = date; }

CivilDate run_today() {
    // Without set_today, each call reads the local clock again, so the day can change between
    // calls.
    if (today_cell()) return *today_cell();
    DateTime now = now_local();
    return {now.year, static_cast<std::uint32_t>(now.month), static_cast<std::uint32_t>(now.day)};
}

}  // namespace qel::date
