/*
 * Formats a broken-down date-time through a strftime-like pattern, and resolves a wall-clock time
 * in a zone of ICU's database. format_time works out the weekday, ISO year, ISO week and day of
 * year once, through calendar_of. It then walks the pattern, copying plain bytes and passing each
 * conversion to append_conversion; %z and %:z go to offset_text instead, because they need the
 * optional offset. resolve_in_zone turns the local fields into a UTC instant with ICU's offset
 * rules, then breaks that instant plus its own offset back into date and clock fields. Month and
 * weekday names are fixed English, so the output never depends on the process locale.
 */
#include "timefmt.h"

#include <fmt/core.h>
#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace qel::timefmt {
namespace {

// Indexed by month minus 1; %b and %h take the first three letters.
constexpr std::array<std::string_view, 12> MONTHS{"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
// Monday first, to match Calendar::weekday, so index 0 is Monday.
constexpr std::array<std::string_view, 7> WEEKDAYS{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};

constexpr std::int64_t SECONDS_PER_DAY = 86400;

struct Calendar {
    std::int64_t days;
    // Monday 0 to Sunday 6.
    std::int64_t weekday;
    std::int32_t iso_year;
    std::int64_t iso_week;
    std::int64_t day_of_year;
};

Calendar calendar_of(const CivilDate& date) {
    std::int64_t days = date::days_from_civil(date);
    // This formula makes day 0 a Thursday (3); the second modulo keeps negative days in 0..6, so
    // day -1 gives 2, a Wednesday.
    std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
    // ISO weeks begin on Monday and belong to the year that holds their Thursday: step back to the
    // week's Monday, then forward 3 days.
    std::int64_t thursday = days - weekday + 3;
    std::int32_t iso_year = date::civil_from_days(thursday).year;
    // Whole weeks between that year's January 1 and the Thursday: a Thursday on January 1 is week
    // 1, and one on January 8 is week 2.
    std::int64_t iso_week = (thursday - date::days_from_civil({iso_year, 1, 1})) / 7 + 1;
    return {days, weekday, iso_year, iso_week, days - date::days_from_civil({date.year, 1, 1}) + 1};
}

// The sign goes before the padding, and the width counts digits only: -5 at width 2 gives "-05";
// unpadded drops the fill but never the sign.
void append_number(std::string& out, std::int64_t value, int width, char pad, bool unpadded) {
    std::string digits = std::to_string(std::llabs(value));
    if (value < 0) out += '-';
    if (!unpadded && static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), pad);
    out += digits;
}

// The offset is in seconds, cut to whole minutes: -19800 is 330 minutes, written "-05:30" with the
// colon or "-0530" without; leftover seconds are dropped.
std::string offset_text(std::int32_t offset, bool colon) {
    std::int32_t magnitude = std::abs(offset) / 60;
    return ::fmt::format("{}{:02}{}{:02}", offset < 0 ? '-' : '+', magnitude / 60, colon ? ":" : "", magnitude % 60);
}

// Appends one conversion; false when the letter names none.
bool append_conversion(std::string& out, char letter, bool unpadded, const BrokenDown& time, const Calendar& cal) {
    const CivilDate& date = time.date;
    auto number = [&](std::int64_t value, int width) { append_number(out, value, width, '0', unpadded); };
    // Midnight and noon read 12: hour 0 gives 12, and hour 13 gives 1.
    std::int64_t hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    switch (letter) {
        case 'Y': number(date.year, 4); break;
        case 'C': number(date.year / 100, 2); break;
        case 'y': number(date.year % 100, 2); break;
        case 'G': number(cal.iso_year, 4); break;
        case 'g': number(cal.iso_year % 100, 2); break;
        case 'm': number(date.month, 2); break;
        case 'd': number(date.day, 2); break;
        // Pads with a space instead of a zero: day 7 gives " 7", or "7" after '-'.
        case 'e': append_number(out, date.day, 2, ' ', unpadded); break;
        case 'j': number(cal.day_of_year, 3); break;
        case 'B': out += MONTHS[date.month - 1]; break;
        case 'b':
        case 'h': out += MONTHS[date.month - 1].substr(0, 3); break;
        case 'A': out += WEEKDAYS[static_cast<std::size_t>(cal.weekday)]; break;
        case 'a': out += WEEKDAYS[static_cast<std::size_t>(cal.weekday)].substr(0, 3); break;
        // %u counts Monday 1 to Sunday 7; %w counts Sunday 0 to Saturday 6, so weekday 6 (Sunday)
        // gives 0.
        case 'u': number(cal.weekday + 1, 1); break;
        case 'w': number((cal.weekday + 1) % 7, 1); break;
        case 'V': number(cal.iso_week, 2); break;
        case 'H': number(time.hour, 2); break;
        case 'I': number(hour12, 2); break;
        case 'M': number(time.minute, 2); break;
        case 'S': number(time.second, 2); break;
        case 'p': out += time.hour < 12 ? "AM" : "PM"; break;
        // The compound forms always pad, even after '-'.
        case 'F': out += ::fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day); break;
        case 'D': out += ::fmt::format("{:02}/{:02}/{:02}", date.month, date.day, date.year % 100); break;
        case 'R': out += ::fmt::format("{:02}:{:02}", time.hour, time.minute); break;
        case 'T': out += ::fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second); break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '%': out += '%'; break;
        default: return false;
    }
    return true;
}

}  // namespace

std::variant<std::string, TimeError> format_time(std::string_view pattern, const BrokenDown& time) {
    const Calendar cal = calendar_of(time.date);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Bytes other than '%' are copied one at a time, so UTF-8 text in the pattern passes
        // through whole.
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        std::size_t start = i;
        // A conversion is '%', an optional '-', an optional ':', then a letter, in that order:
        // "%-:z" reads, but "%:-z" fails with '-' as its letter.
        bool unpadded = i + 1 < pattern.size() && pattern[i + 1] == '-';
        if (unpadded) ++i;
        bool colon = i + 1 < pattern.size() && pattern[i + 1] == ':';
        if (colon) ++i;
        // A pattern ending in "%" or "%-" is an error that quotes that tail; every error returns
        // at once, and the output built so far is dropped.
        if (i + 1 >= pattern.size()) return TimeError{::fmt::format("the pattern ends in the unfinished conversion {}", pattern.substr(start))};
        char letter = pattern[++i];
        std::string_view conversion = pattern.substr(start, i + 1 - start);
        // %z fails for a time without an offset; a '-' is accepted here and changes nothing.
        if (letter == 'z') {
            if (!time.offset) return TimeError{::fmt::format("{} needs a date with a UTC offset", conversion)};
            out += offset_text(*time.offset, colon);
        } else if (colon || !append_conversion(out, letter, unpadded, time, cal)) {
            return TimeError{::fmt::format("{} is not a conversion", conversion)};
        }
    }
    return out;
}

std::variant<BrokenDown, TimeError> resolve_in_zone(std::string_view zone, const BrokenDown& local) {
    // ICU gives back a zone for any name, and an unknown name yields the unknown-zone ID, which is
    // how it is told apart; only a BasicTimeZone offers getOffsetFromLocal.
    std::unique_ptr<icu::TimeZone> found(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    icu::UnicodeString id;
    auto* rules = dynamic_cast<icu::BasicTimeZone*>(found.get());
    if (!rules || found->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
        return TimeError{"no such zone in the time-zone database", true};
    }
    // The local fields are read as if they were UTC seconds; the input's own offset is not used.
    std::int64_t wall = date::days_from_civil(local.date) * SECONDS_PER_DAY + local.hour * 3600 + local.minute * 60 +
                        local.second;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    // FORMER for both cases: a skipped time takes the offset before the change, and a repeated
    // time takes its first occurrence. ICU gives offsets in milliseconds.
    rules->getOffsetFromLocal(static_cast<UDate>(wall) * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst,
                              status);
    std::int64_t utc = wall - (raw + dst) / 1000;
    // A skipped time reads with the offset before the change; the instant then has the new one.
    if (U_SUCCESS(status)) rules->getOffset(static_cast<UDate>(utc) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return TimeError{u_errorName(status)};
    std::int32_t offset = (raw + dst) / 1000;
    std::int64_t shifted = utc + offset;
    // Floor division, so times before day 0 land on the earlier day: shifted -1 gives day -1 and
    // second 86399, that is 23:59:59.
    std::int64_t days = shifted >= 0 ? shifted / SECONDS_PER_DAY : -((-shifted + SECONDS_PER_DAY - 1) / SECONDS_PER_DAY);
    std::int64_t second_of_day = shifted - days * SECONDS_PER_DAY;
    BrokenDown resolved;
    resolved.date = date::civil_from_days(days);
    resolved.hour = static_cast<std::uint32_t>(second_of_day / 3600);
    resolved.minute = static_cast<std::uint32_t>(second_of_day / 60 % 60);
    resolved.second = static_cast<std::uint32_t>(second_of_day % 60);
    resolved.offset = offset;
    return resolved;
}

}  // namespace qel::timefmt
