// Dates as Hugo 0.111 reads them from front matter and file names: its date parser's forms (Go's
// layouts, tried in its order, with Go's parsing rules), Unix seconds, TOML's date-times, the
// [frontmatter] settings that say which key gives which date, and the instants the dates stand for.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo.h"
#include "hugo_settings.h"
#include "textutil/textutil.h"
#include "timefmt.h"

namespace qel::hugo {
namespace {

// Turns front-matter values into HugoTime, a wall clock with nanoseconds and an optional offset in
// seconds east. Text goes through HUGO_FORMATS in order, each tried by go_parse, which walks its
// layout one LayoutPart at a time and consumes the value as it goes. Integers become Unix seconds
// with offset zero, and TOML timestamps go through toml_parts. shown_date turns a HugoTime back
// into a DateValue to write, while time_instant and with_zone_offset resolve one without an offset
// against the site's zone through timefmt. date_sources builds the key lists from the
// [frontmatter] table, and is_date_key searches the lists kept in site.date_sources.
constexpr std::int64_t SECONDS_PER_DAY = 86400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool digit_at(std::string_view text, std::size_t at) { return at < text.size() && is_digit(text[at]); }

// Rounds toward negative infinity, unlike C++'s truncating division: floor_div(-1, 86400) is -1,
// so one second before day zero falls on the day before. The sign test leaves exact quotients such
// as -86400 / 86400 = -1 unchanged.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// ---- Go's time.Parse, for the layout elements Hugo's formats use

enum class Element {
    // fraction_any reads as many digits as follow, while fraction_exact needs exactly as many as
    // its layout form has.
    long_year, year, month, long_month, zero_month, week_day, long_week_day, day, under_day, zero_day, hour, hour12,
    zero_minute, zero_second, pm, zone_name, num_zone, num_colon_zone, iso_zone, iso_colon_zone, fraction_any, fraction_exact,
};

// Longer forms first, as Go's layout reader takes them.
constexpr std::pair<std::string_view, Element> ELEMENTS[] = {
    {"January", Element::long_month}, {"Jan", Element::month}, {"Monday", Element::long_week_day},
    {"Mon", Element::week_day}, {"MST", Element::zone_name}, {"2006", Element::long_year},
    {"01", Element::zero_month}, {"02", Element::zero_day}, {"04", Element::zero_minute},
    {"05", Element::zero_second}, {"06", Element::year}, {"_2", Element::under_day},
    {"15", Element::hour}, {"2", Element::day}, {"3", Element::hour12}, {"PM", Element::pm},
    {"-07:00", Element::num_colon_zone}, {"-0700", Element::num_zone}, {"Z07:00", Element::iso_colon_zone},
    {"Z0700", Element::iso_zone}, {".999999999", Element::fraction_any}, {".000000000", Element::fraction_exact},
    {".000000", Element::fraction_exact}, {".000", Element::fraction_exact},
};

// One step of a layout. next_part fills it so go_parse can match the literal, read the element and
// carry on with rest. An element of none marks the layout's end, and the whole remainder is then
// literal.
struct LayoutPart {
    std::string_view literal;  // the text before the element
    std::optional<Element> element;
    // form.size() - 1, so ".000" gives 3; it is set for every element but only fraction_exact
    // reads it.
    std::size_t digits = 0;  // of a fraction
    std::string_view rest;   // of the layout after the element
};

// Scans each position and, at the first where any form matches, takes the first matching form in
// table order. For example, "2006-01-02" gives an empty literal, long_year and rest "-01-02".
// Table order lets "2006" win over "2" and "January" over "Jan" at the same position.
LayoutPart next_part(std::string_view layout) {
    for (std::size_t at = 0; at < layout.size(); ++at) {
        for (const auto& [form, element] : ELEMENTS) {
            if (layout.substr(at).starts_with(form)) {
                return {layout.substr(0, at), element, form.size() - 1, layout.substr(at + form.size())};
            }
        }
    }
    // No element is left, so the whole layout is the final literal and rest is empty.
    return {layout, std::nullopt, 0, {}};
}

// Gives an empty view for all-space text, as the npos from find_first_not_of is clamped to the
// size.
std::string_view without_spaces(std::string_view text) { return text.substr(std::min(text.find_first_not_of(' '), text.size())); }

// Go's skip: a space of the layout takes any run of spaces.
bool skip_literal(std::string_view& value, std::string_view literal) {
    while (!literal.empty()) {
        if (literal.front() == ' ') {
            // A layout space fails against any other character, but passes at the end of the value
            // and leaves the following layout text to decide.
            if (!value.empty() && value.front() != ' ') return false;
            literal = without_spaces(literal);
            value = without_spaces(value);
            continue;
        }
        // Every other character must match exactly, case included.
        if (value.empty() || value.front() != literal.front()) return false;
        literal.remove_prefix(1);
        value.remove_prefix(1);
    }
    return true;
}

// One or two digits; two when `fixed`.
std::optional<int> get_number(std::string_view& value, bool fixed) {
    // With fixed, "7" fails but "07" gives 7. Without it, "7:" gives 7 and leaves ":". A third
    // digit stays in the value for the layout to reject.
    if (!digit_at(value, 0)) return std::nullopt;
    if (!digit_at(value, 1)) {
        if (fixed) return std::nullopt;
        const int number = value[0] - '0';
        value.remove_prefix(1);
        return number;
    }
    const int number = (value[0] - '0') * 10 + (value[1] - '0');
    value.remove_prefix(2);
    return number;
}

// Go's atoi: an optional sign and at least one digit, all of the text.
std::optional<int> go_atoi(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    // Nine digits at most keep the number inside an int. "+12" gives 12, while "-" or an empty
    // text gives none.
    if (text.empty() || !std::ranges::all_of(text, is_digit) || text.size() > 9) return std::nullopt;
    int number = 0;
    for (char c : text) number = number * 10 + (c - '0');
    return negative ? -number : number;
}

constexpr std::array<std::string_view, 12> LONG_MONTHS{"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> LONG_DAYS{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The index of the name the value begins with, letters in any case; `length` 3 for the short names.
std::optional<int> lookup_name(std::string_view& value, std::span<const std::string_view> names, std::size_t length) {
    // Names are tried in table order and the first match wins. With length 3, "jun" gives index 5
    // and removes three characters.
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string_view name = length ? names[index].substr(0, length) : names[index];
        if (value.size() >= name.size() && htmlscan::ascii_lowercase(value.substr(0, name.size())) == htmlscan::ascii_lowercase(name)) {
            value.remove_prefix(name.size());
            return static_cast<int>(index);
        }
    }
    return std::nullopt;
}

// Go's leadingInt and parseSignedOffset: +h or -h up to 23 after a zone name.
std::size_t signed_offset_length(std::string_view value) {
    // Returns the characters taken, sign included, or 0 where there is no sign, no digit or an
    // hour above 23: "+3" gives 2 and "+24" gives 0.
    if (value.empty() || (value[0] != '+' && value[0] != '-')) return 0;
    std::size_t digits = 1;
    std::int64_t number = 0;
    while (digit_at(value, digits)) {
        number = number * 10 + (value[digits] - '0');
        // Stops a long digit run from overflowing; any such number is over 23 anyway.
        if (number > 1'000'000) return 0;
        ++digits;
    }
    return digits == 1 || number > 23 ? 0 : digits;
}

// Go's parseTimeZone: the length of a zone name such as EST, CEST, GMT+3 or ChST.
std::optional<std::size_t> zone_name_length(std::string_view value) {
    if (value.size() < 3) return std::nullopt;
    if (value.starts_with("ChST") || value.starts_with("MeST")) return 4;
    // GMT alone gives 3, and a valid signed hour after it adds its length: "GMT+3" gives 5, while
    // "GMT+30" stays 3 and leaves "+30" for the layout.
    if (value.starts_with("GMT")) return 3 + signed_offset_length(value.substr(3));
    // A zone that is only a signed hour, such as "+3", is taken whole as the name.
    if (value[0] == '+' || value[0] == '-') {
        const std::size_t length = signed_offset_length(value);
        return length ? std::optional(length) : std::nullopt;
    }
    // Otherwise counts up to six leading capitals. Three always make a name, four need a final T
    // or must be WITA, and five need T as the fifth letter. Two, six or lowercase letters make no
    // name.
    std::size_t upper = 0;
    while (upper < 6 && upper < value.size() && value[upper] >= 'A' && value[upper] <= 'Z') ++upper;
    if (upper == 3) return 3;
    if (upper == 4 && (value[3] == 'T' || value.starts_with("WITA"))) return 4;
    if (upper == 5 && value[4] == 'T') return 5;
    return std::nullopt;
}

// Go's parseNanoseconds over '.' or ',' and the digits after it, `length` characters in all.
std::optional<std::uint32_t> nanoseconds(std::string_view value, std::size_t length) {
    // Reads at most nine digits after the separator and scales them up to nanoseconds: ".5" with
    // length 2 gives 500000000. Digits past the ninth are not read, though take_fraction still
    // skips them.
    if (value.empty() || (value[0] != '.' && value[0] != ',')) return std::nullopt;
    const std::string_view digits = value.substr(1, std::min<std::size_t>(length, 10) - 1);
    if (!std::ranges::all_of(digits, is_digit)) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : digits) number = number * 10 + static_cast<std::uint32_t>(c - '0');
    for (std::size_t scale = digits.size(); scale < 9; ++scale) number *= 10;
    return number;
}

// A '.' or ',' and the digits after it, as many as there are, when the value begins with them.
std::optional<std::uint32_t> take_fraction(std::string_view& value) {
    // Needs a digit right after the separator. Otherwise the value stays untouched and the caller
    // keeps its earlier nanoseconds.
    if (value.size() < 2 || (value[0] != '.' && value[0] != ',') || !is_digit(value[1])) return std::nullopt;
    std::size_t length = 2;
    while (digit_at(value, length)) ++length;
    const auto read = nanoseconds(value, length);
    value.remove_prefix(length);
    return read;
}

// What a layout's zone elements found: utc from Z or UTC, an offset in seconds east from a numeric
// zone, or a name. go_parse uses them in that order of precedence.
struct ParsedZone {
    bool utc = false;
    std::optional<std::int32_t> offset;
    std::string_view name;
};

// A numeric zone, +hh:mm or +hhmm as the element says, or Z for UTC where it allows one.
bool read_numeric_zone(std::string_view& value, Element element, ParsedZone& zone) {
    const bool iso = element == Element::iso_zone || element == Element::iso_colon_zone;
    if (iso && value.starts_with('Z')) {
        value.remove_prefix(1);
        zone.utc = true;
        return true;
    }
    const bool colon = element == Element::iso_colon_zone || element == Element::num_colon_zone;
    const std::size_t length = colon ? 6 : 5;
    // Length and colon are checked before reading: "+05:30" is six characters with its colon at
    // index 3, and "+0530" is five.
    if (value.size() < length || (colon && value[3] != ':')) return false;
    std::string_view hours = value.substr(1, 2);
    std::string_view minutes = value.substr(colon ? 4 : 3, 2);
    const auto hour = get_number(hours, true);
    const auto minute = get_number(minutes, true);
    if (!hour || !minute || (value[0] != '+' && value[0] != '-')) return false;
    // For +05:30 this is (5 * 60 + 30) * 60 = 19800 seconds, and the sign is applied after.
    const std::int32_t offset = (*hour * 60 + *minute) * 60;
    zone.offset = value[0] == '-' ? -offset : offset;
    value.remove_prefix(length);
    return true;
}

struct GoTime {
    std::int64_t clock;  // as in HugoTime
    std::uint32_t nanosecond;
    std::int32_t offset;  // of the zone Go gave it
};

// Go's time.Parse with the default location UTC; none where Go gives an error.
std::optional<GoTime> go_parse(std::string_view layout, std::string_view value) {
    // month and day start at -1 to tell a missing field from a read one. After the loop a missing
    // one becomes 1, so "3:04PM" yields January 1 of year 0.
    int year = 0;
    int month = -1;
    int day = -1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    bool pm = false;
    bool am = false;
    ParsedZone zone;
    // Each turn matches the literal before an element, then reads the element. At the layout's end
    // the value must be used up, so trailing text fails.
    for (LayoutPart part = next_part(layout);; part = next_part(part.rest)) {
        if (!skip_literal(value, part.literal)) return std::nullopt;
        if (!part.element) {
            if (!value.empty()) return std::nullopt;
            break;
        }
        switch (*part.element) {
            case Element::long_year: {
                // Needs four characters with a leading digit so no sign is taken; go_atoi then
                // rejects any other non-digit among them.
                if (value.size() < 4 || !is_digit(value[0])) return std::nullopt;
                const auto number = go_atoi(value.substr(0, 4));
                if (!number) return std::nullopt;
                year = *number;
                value.remove_prefix(4);
                break;
            }
            case Element::year: {
                if (value.size() < 2) return std::nullopt;
                const auto number = go_atoi(value.substr(0, 2));
                if (!number) return std::nullopt;
                // Two-digit years pivot at 69: "68" is 2068 and "69" is 1969.
                year = *number + (*number >= 69 ? 1900 : 2000);
                value.remove_prefix(2);
                break;
            }
            case Element::month:
            case Element::long_month: {
                const auto index = lookup_name(value, LONG_MONTHS, *part.element == Element::month ? 3 : 0);
                if (!index) return std::nullopt;
                month = *index + 1;
                break;
            }
            case Element::zero_month: {
                const auto number = get_number(value, true);
                if (!number || *number <= 0 || *number > 12) return std::nullopt;
                month = *number;
                break;
            }
            case Element::week_day:
            case Element::long_week_day:
                // A weekday name is only checked, never compared with the date, so "Mon" before a
                // Tuesday still parses.
                if (!lookup_name(value, LONG_DAYS, *part.element == Element::week_day ? 3 : 0)) return std::nullopt;
                break;
            case Element::day:
            case Element::under_day:
            case Element::zero_day: {
                // _2 allows one leading space before a single-digit day. The day's range is left
                // to valid_civil_date below.
                if (*part.element == Element::under_day && value.starts_with(' ')) value.remove_prefix(1);
                const auto number = get_number(value, *part.element == Element::zero_day);
                if (!number) return std::nullopt;
                day = *number;
                break;
            }
            case Element::hour:
            case Element::hour12: {
                const auto number = get_number(value, false);
                // hour allows 0-23 and hour12 allows 0-12; the AM/PM change comes after the loop.
                if (!number || *number >= (*part.element == Element::hour ? 24 : 13)) return std::nullopt;
                hour = *number;
                break;
            }
            case Element::zero_minute: {
                const auto number = get_number(value, true);
                if (!number || *number >= 60) return std::nullopt;
                minute = *number;
                break;
            }
            case Element::zero_second: {
                const auto number = get_number(value, true);
                if (!number || *number >= 60) return std::nullopt;
                second = *number;
                // A fraction of a second is read after the seconds even where the layout has none.
                const auto next = next_part(part.rest);
                // When the layout's next part is a fraction with no literal before it, that
                // element reads the fraction instead, so it is not taken twice.
                const bool layout_fraction = next.literal.empty() && next.element &&
                                             (*next.element == Element::fraction_any || *next.element == Element::fraction_exact);
                // value_or keeps the earlier nanoseconds when no fraction follows.
                if (!layout_fraction) nanosecond = take_fraction(value).value_or(nanosecond);
                break;
            }
            case Element::fraction_any:
                nanosecond = take_fraction(value).value_or(nanosecond);
                break;
            case Element::fraction_exact: {
                // ".000" needs '.' or ',' and exactly three digits. Fewer characters, or a
                // non-digit among them, fail the whole parse.
                const std::size_t length = part.digits + 1;
                const auto read = value.size() >= length ? nanoseconds(value, length) : std::nullopt;
                if (!read) return std::nullopt;
                nanosecond = *read;
                value.remove_prefix(length);
                break;
            }
            case Element::pm: {
                // Only uppercase AM or PM is accepted.
                if (value.size() < 2) return std::nullopt;
                const std::string_view word = value.substr(0, 2);
                if (word != "PM" && word != "AM") return std::nullopt;
                (word == "PM" ? pm : am) = true;
                value.remove_prefix(2);
                break;
            }
            case Element::zone_name: {
                // UTC is checked first, since zone_name_length would otherwise take it as a plain
                // three-letter name.
                if (value.starts_with("UTC")) {
                    zone.utc = true;
                    value.remove_prefix(3);
                    break;
                }
                const auto length = zone_name_length(value);
                if (!length) return std::nullopt;
                zone.name = value.substr(0, *length);
                value.remove_prefix(*length);
                break;
            }
            case Element::num_zone:
            case Element::num_colon_zone:
            case Element::iso_zone:
            case Element::iso_colon_zone:
                if (!read_numeric_zone(value, *part.element, zone)) return std::nullopt;
                break;
        }
    }
    // 3 PM becomes 15, 12 AM becomes 0 and 12 PM stays 12.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    if (month < 0) month = 1;
    if (day < 0) day = 1;
    // Rejects days past the month's end, such as February 30.
    const auto civil = date::valid_civil_date(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day));
    if (!civil) return std::nullopt;
    // The wall clock in seconds from days_from_civil's day zero. Only a GMT+h name changes it
    // below.
    const std::int64_t clock = date::days_from_civil(*civil) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
    if (zone.utc) return GoTime{clock, nanosecond, 0};
    if (zone.offset) return GoTime{clock, nanosecond, *zone.offset};
    // A zone name Go doesn't know keeps the instant read as UTC; GMT+3 moves the clock by its hours.
    const std::int32_t named = zone.name.size() > 3 && zone.name.starts_with("GMT") ? *go_atoi(zone.name.substr(3)) * 3600 : 0;
    // For GMT+3, named is 10800, added both to the clock and as the offset.
    return GoTime{clock + named, nanosecond, named};
}

// What Hugo's date parser does with the zone of each of its formats.
enum class ZoneUse {
    site,        // no zone in the text: the clock is in the site's zone
    named_site,  // a zone name: the clock as Go read it, in the site's zone
    kept,        // a numeric zone, kept
    utc,         // a time of day alone, in UTC
};

// Hugo's date formats, in the order it tries them.
constexpr std::pair<std::string_view, ZoneUse> HUGO_FORMATS[] = {
    {"2006-01-02T15:04:05Z07:00", ZoneUse::kept},
    {"2006-01-02T15:04:05", ZoneUse::site},
    {"Mon, 02 Jan 2006 15:04:05 -0700", ZoneUse::kept},
    {"Mon, 02 Jan 2006 15:04:05 MST", ZoneUse::named_site},
    {"02 Jan 06 15:04 -0700", ZoneUse::kept},
    {"02 Jan 06 15:04 MST", ZoneUse::named_site},
    {"Monday, 02-Jan-06 15:04:05 MST", ZoneUse::named_site},
    {"2006-01-02 15:04:05.999999999 -0700 MST", ZoneUse::kept},
    {"2006-01-02T15:04:05-0700", ZoneUse::kept},
    {"2006-01-02 15:04:05Z0700", ZoneUse::kept},
    {"2006-01-02 15:04:05", ZoneUse::site},
    {"Mon Jan _2 15:04:05 2006", ZoneUse::site},
    {"Mon Jan _2 15:04:05 MST 2006", ZoneUse::named_site},
    {"Mon Jan 02 15:04:05 -0700 2006", ZoneUse::kept},
    {"2006-01-02 15:04:05Z07:00", ZoneUse::kept},
    {"2006-01-02", ZoneUse::site},
    {"02 Jan 2006", ZoneUse::site},
    {"2006-01-02 15:04:05 -07:00", ZoneUse::kept},
    {"2006-01-02 15:04:05 -0700", ZoneUse::kept},
    {"3:04PM", ZoneUse::utc},
    {"Jan _2 15:04:05", ZoneUse::utc},
    {"Jan _2 15:04:05.000", ZoneUse::utc},
    {"Jan _2 15:04:05.000000", ZoneUse::utc},
    {"Jan _2 15:04:05.000000000", ZoneUse::utc},
};

// ---- TOML's date-times as Hugo's TOML reader gives them

struct TomlParts {
    // A TOML value's pieces. date is absent for a time of day alone, and second_of_day for a date
    // alone. offset is set only for a date-time ending in Z or ±hh:mm.
    std::optional<CivilDate> date;
    std::optional<std::int64_t> second_of_day;
    std::uint32_t nanosecond = 0;
    std::optional<std::int32_t> offset;
};

std::optional<int> fixed_number(std::string_view text, std::size_t at, std::size_t length) {
    // None when the field runs past the text or holds a non-digit, so no sign ever reaches
    // go_atoi.
    if (at + length > text.size()) return std::nullopt;
    const std::string_view digits = text.substr(at, length);
    if (!std::ranges::all_of(digits, is_digit)) return std::nullopt;
    return go_atoi(digits);
}

// TOML 1.0: a date, a time with its seconds, or both with an optional zone; none for any other text.
std::optional<TomlParts> toml_parts(std::string_view text) {
    TomlParts parts;
    std::string_view rest = text;
    // A date is recognized by dashes at 4 and 7; without them the text must start with a time.
    if (rest.size() >= 10 && rest[4] == '-' && rest[7] == '-') {
        const auto year = fixed_number(rest, 0, 4);
        const auto month = fixed_number(rest, 5, 2);
        const auto day = fixed_number(rest, 8, 2);
        if (!year || !month || !day) return std::nullopt;
        parts.date = date::valid_civil_date(*year, static_cast<std::uint32_t>(*month), static_cast<std::uint32_t>(*day));
        if (!parts.date) return std::nullopt;
        rest.remove_prefix(10);
        if (rest.empty()) return parts;
        // The separator may be T, t or a space.
        if (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ') return std::nullopt;
        rest.remove_prefix(1);
    }
    const auto hour = fixed_number(rest, 0, 2);
    const auto minute = fixed_number(rest, 3, 2);
    const auto second = fixed_number(rest, 6, 2);
    // The seconds check proves eight characters, so indexes 2 and 5 stay inside the text.
    if (!hour || !minute || !second || rest[2] != ':' || rest[5] != ':' || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    parts.second_of_day = *hour * 3600 + *minute * 60 + *second;
    rest.remove_prefix(8);
    // A '.' with no digit after it stays in rest and then fails below, as no zone starts with '.'.
    if (rest.starts_with('.')) parts.nanosecond = take_fraction(rest).value_or(0);
    if (rest.empty()) return parts;
    // A time of day alone may not carry a zone.
    if (!parts.date) return std::nullopt;
    if (rest == "Z" || rest == "z") {
        parts.offset = 0;
        return parts;
    }
    const auto offset_hour = fixed_number(rest, 1, 2);
    const auto offset_minute = fixed_number(rest, 4, 2);
    // A zone must be exactly six characters: "+05:30" gives 19800 seconds east.
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' || !offset_hour || !offset_minute ||
        *offset_hour > 23 || *offset_minute > 59) {
        return std::nullopt;
    }
    const std::int32_t offset = (*offset_hour * 60 + *offset_minute) * 60;
    parts.offset = rest[0] == '-' ? -offset : offset;
    return parts;
}

// A TOML date-time: an offset one keeps its zone and, as Hugo passes it on in RFC 3339, loses its
// fraction of a second; a local one is in the site's zone; a time of day alone is no date.
std::optional<HugoTime> toml_time(std::string_view text) {
    const auto parts = toml_parts(text);
    if (!parts || !parts->date) return std::nullopt;
    // A date alone reads as midnight.
    const std::int64_t clock = date::days_from_civil(*parts->date) * SECONDS_PER_DAY + parts->second_of_day.value_or(0);
    if (parts->offset) return HugoTime{clock, 0, parts->offset};
    return HugoTime{clock, parts->nanosecond, std::nullopt};
}

// The day and the time of day a clock shows; none outside years 0-9999.
std::optional<timefmt::BrokenDown> clock_reading(std::int64_t clock) {
    // floor_div keeps the time of day within 0-86399 before day zero: clock -1 gives the day
    // before at 23:59:59.
    const std::int64_t days = floor_div(clock, SECONDS_PER_DAY);
    if (days < date::days_from_civil({0, 1, 1}) || days > date::days_from_civil({9999, 12, 31})) return std::nullopt;
    const auto second_of_day = static_cast<std::uint32_t>(clock - days * SECONDS_PER_DAY);
    return timefmt::BrokenDown{date::civil_from_days(days), second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60,
                               std::nullopt};
}

// ":default" replaced by Hugo's own list, each key followed by the other keys Hugo reads it from.
std::vector<std::string> expanded_sources(const std::vector<std::string>& sources, std::initializer_list<std::string_view> defaults) {
    // With defaults date, publishdate and lastmod, [":default"] expands to date, publishdate,
    // pubdate, published, lastmod and modified. A repeat is dropped at its later place, so first
    // appearance sets the order.
    static constexpr std::pair<std::string_view, std::string_view> other_keys[] = {
        {"publishdate", "pubdate"}, {"publishdate", "published"}, {"lastmod", "modified"}, {"expirydate", "unpublishdate"}};
    std::vector<std::string> expanded;
    const auto add_once = [&](std::string_view key) {
        if (std::ranges::find(expanded, key) == expanded.end()) expanded.emplace_back(key);
    };
    const auto add = [&](std::string_view source) {
        add_once(source);
        for (const auto& [key, other] : other_keys) {
            if (key == source) add_once(other);
        }
    };
    for (const std::string& source : sources) {
        if (source != ":default") {
            add(source);
            continue;
        }
        for (std::string_view fallback : defaults) add(fallback);
    }
    return expanded;
}

}  // namespace

std::optional<HugoTime> hugo_text_time(std::string_view text) {
    // The first format go_parse accepts decides. site and named_site drop Go's offset, so the
    // clock is later read in the site's zone. kept and utc keep it, and utc's is 0 because its
    // layouts have no zone.
    for (const auto& [layout, use] : HUGO_FORMATS) {
        const std::optional<GoTime> read = go_parse(layout, text);
        if (!read) continue;
        switch (use) {
            case ZoneUse::site:
            case ZoneUse::named_site:
                return HugoTime{read->clock, read->nanosecond, std::nullopt};
            case ZoneUse::kept:
            case ZoneUse::utc:
                return HugoTime{read->clock, read->nanosecond, read->offset};
        }
    }
    return std::nullopt;
}

std::optional<HugoTime> hugo_time(const HugoValue& value) {
    // Only values holding a string are read. An integer is Unix seconds with offset 0, and one
    // integer_value can't hold gives none. Booleans, floats and nulls are never a date.
    const auto* text = std::get_if<std::string>(&value.node);
    if (!text) return std::nullopt;
    switch (value.kind) {
        case yamlx::ScalarKind::text:
            return hugo_text_time(*text);
        case yamlx::ScalarKind::integer:
            if (const auto seconds = yamlx::integer_value(value)) return HugoTime{*seconds, 0, 0};
            return std::nullopt;
        case yamlx::ScalarKind::timestamp:
            return toml_time(*text);
        case yamlx::ScalarKind::boolean:
        case yamlx::ScalarKind::floating:
        case yamlx::ScalarKind::null:
            break;
    }
    return std::nullopt;
}

// Explains just two failures: an integer too large for integer_value, and a TOML timestamp
// toml_parts rejects. Any other value gives none, including a valid time of day alone.
std::optional<std::string> unreadable_time(const HugoValue& value) {
    const auto* text = std::get_if<std::string>(&value.node);
    if (!text) return std::nullopt;
    if (value.kind == yamlx::ScalarKind::integer && !yamlx::integer_value(value)) {
        return ::fmt::format("the number {} is too large for qel to read as a date as Hugo did", *text);
    }
    if (value.kind == yamlx::ScalarKind::timestamp) {
        const auto parts = toml_parts(*text);
        if (!parts) return ::fmt::format("qel can't read the date-time {} as Hugo did", *text);
    }
    return std::nullopt;
}

std::optional<DateValue> shown_date(const HugoTime& time) {
    std::int64_t clock = time.clock;
    std::optional<std::int32_t> offset = time.offset;
    // The new front matter writes a zone as +hh:mm; another is written as UTC.
    if (offset && (*offset % 60 != 0 || *offset <= -24 * 3600 || *offset >= 24 * 3600)) {
        clock -= *offset;
        offset = 0;
    }
    const std::optional<timefmt::BrokenDown> reading = clock_reading(clock);
    if (!reading) return std::nullopt;
    // Midnight is written as a date alone, dropping any offset. Nanoseconds are never written.
    if (reading->hour == 0 && reading->minute == 0 && reading->second == 0) return DateValue{reading->date, std::nullopt, std::nullopt};
    const TimeOfDay time_of_day{reading->hour, reading->minute, reading->second};
    if (!offset) return DateValue{reading->date, time_of_day, std::nullopt};
    // The offset is written in minutes: 19800 gives 330.
    return DateValue{reading->date, time_of_day, *offset / 60};
}

std::optional<Instant> time_instant(const HugoTime& time, std::string_view zone) {
    // An offset converts directly: clock 3600 at +01:00 is instant 0. Without an offset or a site
    // zone, the clock is taken as UTC.
    if (time.offset) return Instant{time.clock - *time.offset, time.nanosecond};
    if (zone.empty()) return Instant{time.clock, time.nanosecond};
    const std::optional<timefmt::BrokenDown> local = clock_reading(time.clock);
    if (!local) return std::nullopt;
    // Otherwise timefmt resolves the wall clock in the site's zone, and a reading out of range or
    // not resolved gives none.
    const auto resolved = timefmt::resolve_in_zone(zone, *local);
    const auto* in_zone = std::get_if<timefmt::BrokenDown>(&resolved);
    if (!in_zone) return std::nullopt;
    // The instant comes from the reading resolve_in_zone returns, less the offset it reports, or 0
    // where it reports none.
    const std::int64_t wall = date::days_from_civil(in_zone->date) * SECONDS_PER_DAY + in_zone->hour * 3600 + in_zone->minute * 60 +
                              in_zone->second;
    return Instant{wall - in_zone->offset.value_or(0), time.nanosecond};
}

HugoTime with_zone_offset(const HugoTime& time, std::string_view zone) {
    // A time that already has an offset passes unchanged. So do a time with no site zone and one
    // the zone can't resolve.
    if (time.offset || zone.empty()) return time;
    const std::optional<Instant> instant = time_instant(time, zone);
    if (!instant) return time;
    // A local mean time of long ago, in seconds, has no offset the new front matter can write.
    const std::int64_t offset = time.clock - instant->seconds;
    if (offset % 60 != 0) return time;
    // For example, clock 36000 resolving to instant 32400 gets offset 3600.
    return HugoTime{time.clock, time.nanosecond, static_cast<std::int32_t>(offset)};
}

bool is_zero_time(const HugoTime& time, std::string_view zone) {
    // True when the time, resolved in the site's zone, is the start of year 1 in UTC. A time that
    // can't be resolved is never zero.
    return time_instant(time, zone) == Instant{date::days_from_civil({1, 1, 1}) * SECONDS_PER_DAY, 0};
}

std::optional<std::pair<HugoTime, std::string>> filename_date(std::string_view base_name) {
    // Cuts the extension at the last dot, or keeps the whole name when there is none. The first
    // ten characters are then tried against every Hugo format.
    const std::string_view name = base_name.substr(0, base_name.rfind('.'));
    if (name.size() < 10) return std::nullopt;
    const auto time = hugo_text_time(name.substr(0, 10));
    if (!time) return std::nullopt;
    std::string_view slug = name.substr(10);
    while (!slug.empty() && std::string_view(" -_").find(slug.front()) != std::string_view::npos) slug.remove_prefix(1);
    while (!slug.empty() && std::string_view(" -_").find(slug.back()) != std::string_view::npos) slug.remove_suffix(1);
    return std::pair(*time, std::string(slug));
}

HugoDateSources date_sources(const HugoValue* frontmatter) {
    HugoDateSources sources;
    const auto* settings = frontmatter ? std::get_if<HugoTable>(&frontmatter->node) : nullptr;
    // Without a [frontmatter] table, each list is left as HugoDateSources constructs it.
    if (!settings) return sources;
    const auto read = [&](std::string_view key, std::vector<std::string>& list, std::initializer_list<std::string_view> defaults) {
        // A key present, matched without regard to case, replaces its list with its lowercased
        // entries, aliases and ":default" expanded.
        if (const HugoValue* value = lookup_ci(*frontmatter, key)) list = expanded_sources(lower_case_setting_list(value), defaults);
    };
    read("date", sources.date, {"date", "publishdate", "lastmod"});
    read("lastmod", sources.lastmod, {":git", "lastmod", "date", "publishdate"});
    read("publishdate", sources.publish_date, {"publishdate", "date"});
    read("expirydate", sources.expiry_date, {"expirydate"});
    return sources;
}

bool is_date_key(const HugoSite& site, std::string_view lower_key) {
    const HugoDateSources& sources = site.date_sources;
    // True when the lowercased key is in any of the four lists, aliases and ":default" expansions
    // included.
    return std::ranges::any_of(std::initializer_list<const std::vector<std::string>*>{&sources.date, &sources.lastmod,
                                                                                    &sources.publish_date, &sources.expiry_date},
                               [&](const std::vector<std::string>* list) { return std::ranges::find(*list, lower_key) != list->end(); });
}

const std::string* ignored_date(const HugoEntry& entry) {
    const std::string lower = textutil::to_lower(entry.first);
    const std::string* text = nonempty_text(&entry.second);
    // Gives the text of a date or lastmod entry that is non-empty yet not readable by hugo_time,
    // and null for any other entry or key.
    return (lower == "date" || lower == "lastmod") && text && !hugo_time(entry.second) ? text : nullptr;
}

const std::string* published_date_text(const HugoValue& front_matter) {
    const HugoValue* date = lookup_ci(front_matter, "date");
    // Falls back to publishdate only when date is absent or has no non-empty text. A date with
    // text that doesn't parse is not replaced, so the result is null.
    if (!nonempty_text(date)) date = lookup_ci(front_matter, "publishdate");
    return date && hugo_time(*date) ? nonempty_text(date) : nullptr;
}

}  // namespace qel::hugo
