/*
 * Exercises the date module's free functions: parse_date reads a YYYY-MM-DD date that may carry
 * its own ISO week stamp, parse_date_time adds an optional time and zone offset, and week_stamp,
 * date_stamp, iso_text and display_text format the results. Each parser returns a variant holding
 * either the value or a DateError, and the table-driven cases check its message, byte offset and
 * invalid flag through the parsed and expect_errors helpers. ParseDateFailures calls
 * date::set_today before its cases, and nothing in the file resets it.
 */
#include "date.h"

#include <gtest/gtest.h>

#include <span>

namespace qel {
namespace {

// On failure this records a non-fatal failure labelled with the input and returns a default
// CivilDate, so the caller's comparison fails as well instead of std::get throwing.
CivilDate parsed(std::string_view text) {
    auto result = date::parse_date(text);
    EXPECT_TRUE(std::holds_alternative<CivilDate>(result)) << text;
    return std::holds_alternative<CivilDate>(result) ? std::get<CivilDate>(result) : CivilDate{};
}

// In these tables invalid is true for malformed or impossible dates, times and zones, and false
// only when a real date is followed by a missing, wrong or extra text where its week stamp
// belongs.
struct ErrorCase {
    std::string_view text;
    std::string_view message;
    std::size_t offset;
    bool invalid;
};

// Parse is any callable returning a variant with a DateError alternative, so one helper serves
// both parsers; the ASSERT leaves the loop at the first input that parses, before std::get could
// throw.
template <typename Parse>
void expect_errors(Parse parse, std::span<const ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        auto result = parse(c.text);
        ASSERT_TRUE(std::holds_alternative<DateError>(result)) << c.text;
        const DateError& error = std::get<DateError>(result);
        EXPECT_EQ(error.message, c.message) << c.text;
        EXPECT_EQ(error.offset, c.offset) << c.text;
        EXPECT_EQ(error.invalid, c.invalid) << c.text;
    }
}

TEST(Date, ParseDateAcceptsDateAndItsOwnWeekStamp) {
    const CivilDate expected{2026, 10, 12};
    // Two spaces between the date and its stamp are accepted, while two spaces inside the stamp
    // fail below.
    for (std::string_view text : {"2026-10-12", "2026-10-12 w42 Mon", "2026-10-12  w42 Mon"}) {
        EXPECT_EQ(parsed(text), expected) << text;
    }
    // Leap-day bounds: 2024 is divisible by 4, 2000 and year 0 by 400, and 9999-12-31 is the
    // largest four-digit date; parsed itself checks that each one succeeds.
    for (std::string_view text : {"2024-02-29", "2000-02-29", "0000-02-29", "9999-12-31"}) parsed(text);
}

TEST(Date, ParseDateFailures) {
    date::set_today({2026, 10, 12});
    // Every week-stamp complaint names the correct stamp and has offset 11, and every bad date has
    // offset 0; 2100 is divisible by 100 but not by 400, so it has no 29 February.
    const ErrorCase cases[] = {
        {"2026-10-12 w42 Mon ", "2026-10-12 is w42 Mon, not w42 Mon", 11, false},
        {"2026-10-12 W42 Mon", "2026-10-12 is w42 Mon, not W42 Mon", 11, false},
        {"2026-10-12 w42  Mon", "2026-10-12 is w42 Mon, not w42  Mon", 11, false},
        {"2026-10-12 ", "2026-10-12 is w42 Mon", 11, false},
        {"2026-10-12x", "2026-10-12 is w42 Mon, not x", 11, false},
        {"2026-12-01 w01 Mon", "2026-12-01 is w49 Tue, not w01 Mon", 11, false},
        {"2100-02-29", "2100-02-29 is not a valid date", 0, true},
        {"2026-02-29", "2026-02-29 is not a valid date", 0, true},
        {"2026-04-31", "2026-04-31 is not a valid date", 0, true},
        {"2026-13-01", "2026-13-01 is not a valid date", 0, true},
        {"2026-00-10", "2026-00-10 is not a valid date", 0, true},
        {"2026-10-00 w42 Mon", "2026-10-00 is not a valid date", 0, true},
        {"12.10.2026", "'12.10.2026' is not a date; write it as YYYY-MM-DD, for example \"2026-10-12 w42 Mon\"", 0, true},
        {"2026-1-12", "'2026-1-12' is not a date; write it as YYYY-MM-DD, for example \"2026-10-12 w42 Mon\"", 0, true},
        {"2026-10-1", "'2026-10-1' is not a date; write it as YYYY-MM-DD, for example \"2026-10-12 w42 Mon\"", 0, true},
        {"", "'' is not a date; write it as YYYY-MM-DD, for example \"2026-10-12 w42 Mon\"", 0, true},
        {"+026-10-12", "'+026-10-12' is not a date; write it as YYYY-MM-DD, for example \"2026-10-12 w42 Mon\"", 0, true},
    };
    expect_errors(date::parse_date, cases);
}

TEST(Date, WeekStamps) {
    // ISO weeks start on Monday and week 1 holds the year's first Thursday, so 2027-01-01 is in
    // w53 of 2026 and 2024-12-30 in w01 of 2025; the stamp carries no year, as the date_stamp
    // check shows.
    const std::pair<CivilDate, std::string_view> cases[] = {
        {{2026, 12, 31}, "w53 Thu"}, {{2027, 1, 1}, "w53 Fri"}, {{2024, 12, 30}, "w01 Mon"},
        {{2021, 1, 3}, "w53 Sun"},   {{2026, 10, 12}, "w42 Mon"}, {{2026, 12, 1}, "w49 Tue"},
        {{0, 1, 1}, "w52 Sat"},      {{9999, 12, 31}, "w52 Fri"}, {{1970, 1, 1}, "w01 Thu"},
    };
    for (const auto& [day, stamp] : cases) EXPECT_EQ(date::week_stamp(day), stamp) << date::date_stamp(day);
    EXPECT_EQ(date::date_stamp({2027, 1, 1}), "2027-01-01 w53 Fri");
}

// iso_text joins date and time with T and puts the offset straight after the time; display_text
// adds the week stamp and spaces. A lone trailing T, trailing spaces and a lowercase z are
// accepted, -00:00 becomes Z while -00:30 stays, and second 60 passes.
TEST(Date, ParseDateTimeRoundTrips) {
    struct Case {
        std::string_view text;
        std::string_view iso;
        std::string_view display;
    };
    const Case cases[] = {
        {"2026-10-12", "2026-10-12", "2026-10-12 w42 Mon"},
        {"2026-10-12T", "2026-10-12", "2026-10-12 w42 Mon"},
        {"2026-10-12T14:30", "2026-10-12T14:30", "2026-10-12 w42 Mon 14:30"},
        {"2026-10-12 14:30", "2026-10-12T14:30", "2026-10-12 w42 Mon 14:30"},
        {"2026-10-12 w42 Mon 14:30", "2026-10-12T14:30", "2026-10-12 w42 Mon 14:30"},
        {"2026-10-12 14:30:15", "2026-10-12T14:30:15", "2026-10-12 w42 Mon 14:30:15"},
        {"2026-10-12T14:30:00", "2026-10-12T14:30:00", "2026-10-12 w42 Mon 14:30:00"},
        {"2026-10-12 14:30:60", "2026-10-12T14:30:60", "2026-10-12 w42 Mon 14:30:60"},
        {"2026-10-12 w42 Mon 14:30 +03:00", "2026-10-12T14:30+03:00", "2026-10-12 w42 Mon 14:30 +03:00"},
        {"2026-10-12 14:30+03:00", "2026-10-12T14:30+03:00", "2026-10-12 w42 Mon 14:30 +03:00"},
        {"2026-10-12T14:30Z", "2026-10-12T14:30Z", "2026-10-12 w42 Mon 14:30 Z"},
        {"2026-10-12T14:30z", "2026-10-12T14:30Z", "2026-10-12 w42 Mon 14:30 Z"},
        {"2026-10-12 14:30 -00:00", "2026-10-12T14:30Z", "2026-10-12 w42 Mon 14:30 Z"},
        {"2026-10-12 14:30 -05:30", "2026-10-12T14:30-05:30", "2026-10-12 w42 Mon 14:30 -05:30"},
        {"2026-10-12 14:30 -00:30", "2026-10-12T14:30-00:30", "2026-10-12 w42 Mon 14:30 -00:30"},
        {"2026-10-12 14:30   ", "2026-10-12T14:30", "2026-10-12 w42 Mon 14:30"},
    };
    for (const Case& c : cases) {
        auto result = date::parse_date_time(c.text);
        ASSERT_TRUE(std::holds_alternative<DateValue>(result))
            << c.text << ": " << std::get<DateError>(result).message;
        EXPECT_EQ(date::iso_text(std::get<DateValue>(result)), c.iso) << c.text;
        EXPECT_EQ(date::display_text(std::get<DateValue>(result)), c.display) << c.text;
    }
    // The offset is kept in minutes: +03:00 gives 3 × 60 = 180.
    auto offset = std::get<DateValue>(date::parse_date_time("2026-10-12 14:30 +03:00")).offset;
    EXPECT_EQ(offset, 180);
}

// Offsets point at the faulty part: 11 for a time right after the date, 19 after 'w42 Mon ', 17
// for a zone after '14:30 ', 16 for a Z with no space before it. A lowercase t is no separator, so
// the rest is judged as a week stamp.
TEST(Date, ParseDateTimeFailures) {
    const ErrorCase cases[] = {
        {"2026-10-12 24:00", "'24:00' is not a time; write it as HH:MM, for example \"2026-10-12 w42 Mon 14:30\"", 11, true},
        {"2026-10-12 14:60", "'14:60' is not a time; write it as HH:MM, for example \"2026-10-12 w42 Mon 14:30\"", 11, true},
        {"2026-10-12 14:3", "'14:3' is not a time; write it as HH:MM, for example \"2026-10-12 w42 Mon 14:30\"", 11, true},
        {"2026-10-12 14:30:00:00", "'14:30:00:00' is not a time; write it as HH:MM, for example \"2026-10-12 w42 Mon 14:30\"", 11, true},
        {"2026-10-12TZ", "'Z' is not a time; write it as HH:MM, for example \"2026-10-12 w42 Mon 14:30\"", 11, true},
        {"2026-10-12 w42 Mon 7:30", "'7:30' is not a time; write it as HH:MM, for example \"2026-10-12 w42 Mon 14:30\"", 19, true},
        {"2026-10-12 14:30 +3:00", "'+3:00' is not a time zone; write it as +03:00, -05:00 or Z", 17, true},
        {"2026-10-12 14:30 +24:00", "'+24:00' is not a time zone; write it as +03:00, -05:00 or Z", 17, true},
        {"2026-10-12 14:30 +03:60", "'+03:60' is not a time zone; write it as +03:00, -05:00 or Z", 17, true},
        {"2026-10-12 14:30 CET", "'CET' is not a time zone; write it as +03:00, -05:00 or Z", 17, true},
        {"2026-10-12 14:30Z ", "'Z ' is not a time zone; write it as +03:00, -05:00 or Z", 16, true},
        {"2026-10-12t14:30", "2026-10-12 is w42 Mon, not t14:30", 11, false},
        {"2026-10-13 w42 Mon 14:30", "2026-10-13 is w42 Tue, not w42 Mon", 11, false},
    };
    expect_errors(date::parse_date_time, cases);
}

// The offset helpers give a value equal to the parsed number, or one testing false when hours
// reach 24 or the minutes lack a digit.
TEST(Date, ValidCivilDateAndOffsets) {
    EXPECT_TRUE(date::valid_civil_date(2024, 2, 29));
    EXPECT_FALSE(date::valid_civil_date(2023, 2, 29));
    EXPECT_FALSE(date::valid_civil_date(2023, 0, 1));
    EXPECT_EQ(date::offset_hours("+05:30"), 5u);
    EXPECT_EQ(date::offset_minutes("+05:30"), 30u);
    EXPECT_FALSE(date::offset_hours("+24:00"));
    EXPECT_FALSE(date::offset_minutes("+05:3"));
}

}  // namespace
}  // namespace qel
