// Dates as Hugo 0.111 reads them and the [frontmatter] settings. Every date form here was put to
// Debian's hugo 0.111.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hugo.h"
#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Seconds since the Unix epoch for a civil date and time read as UTC: days_from_civil gives the
// day count, times 86400, plus the hours, minutes and seconds. The signed types allow year 0 and
// negative results, which the Kitchen and Stamp rows rely on.
std::int64_t clock_at(std::int32_t year, std::uint32_t month, std::uint32_t day, std::int64_t hour = 0, std::int64_t minute = 0,
                      std::int64_t second = 0) {
    // The epoch is 1970-01-01, as the UnixSeconds row shows: clock_at(2100, 1, 1) is 47482 days
    // times 86400, which is 4102444800.
    return date::days_from_civil({year, month, day}) * 86400 + hour * 3600 + minute * 60 + second;
}

// A time in the site's zone, or with its offset in hours.
HugoTime local(std::int64_t clock, std::uint32_t nanosecond = 0) { return {clock, nanosecond, std::nullopt}; }
// The offset is stored in seconds, so zoned(c, -7) holds -25200. local leaves it empty, so the
// time takes the site's zone later.
HugoTime zoned(std::int64_t clock, std::int32_t hours, std::uint32_t nanosecond = 0) { return {clock, nanosecond, hours * 3600}; }

// One row of the text table. The name becomes the test's suffix, the text goes to hugo_text_time
// as it stands, and expected is nullopt where the form must be rejected.
struct TextTimeCase {
    const char* name;
    const char* text;
    std::optional<HugoTime> expected;
};

class HugoTextTimes : public ::testing::TestWithParam<TextTimeCase> {};

// The whole optional is compared, so a rejected form must give nullopt and not a partly filled
// time. The text is printed on failure to name the row.
TEST_P(HugoTextTimes, AreThoseHugoRead) { EXPECT_EQ(hugo::hugo_text_time(GetParam().text), GetParam().expected) << GetParam().text; }

// Clocks hold the wall-clock time as written, not UTC: the +02:00 row keeps 10:00 and sets the
// offset beside it. Fractions are cut at nine digits, not rounded. Named zones such as EET, GMT or
// EST keep no offset. GMT+3 and GMT-5 are folded into the clock, so 00:00 GMT-5 becomes 19:00 the
// day before. The weekday is not checked. Two-digit years 68 and 69 land in 2068 and 1969. Kitchen
// and Stamp have no year and land in year 0 at offset zero.
const TextTimeCase kTextTimeCases[] = {
    {"Rfc3339", "2030-01-01T10:00:00Z", zoned(clock_at(2030, 1, 1, 10), 0)},
    {"Rfc3339WithoutZone", "2030-01-01T10:00:00", local(clock_at(2030, 1, 1, 10))},
    {"Rfc3339Fraction", "2030-01-01T10:00:00.123+02:00", zoned(clock_at(2030, 1, 1, 10), 2, 123'000'000)},
    {"FractionAfterComma", "2030-01-01T10:00:00,5Z", zoned(clock_at(2030, 1, 1, 10), 0, 500'000'000)},
    {"NineDigitsOfAFraction", "2030-01-01T10:00:00.1234567891Z", zoned(clock_at(2030, 1, 1, 10), 0, 123'456'789)},
    {"OneDigitHour", "2030-01-01T9:00:00Z", zoned(clock_at(2030, 1, 1, 9), 0)},
    {"ZoneWithoutColon", "2030-01-01T10:00:00+0200", zoned(clock_at(2030, 1, 1, 10), 2)},
    {"LowerCaseT", "2030-01-01t10:00:00z", std::nullopt},
    {"LowerCaseZ", "2030-01-01T10:00:00z", std::nullopt},
    {"Spaced", "2030-01-01 10:00:00", local(clock_at(2030, 1, 1, 10))},
    {"SpacedZ", "2030-01-01 10:00:00Z", zoned(clock_at(2030, 1, 1, 10), 0)},
    {"SpacedOffset", "2030-01-01 10:00:00+02:00", zoned(clock_at(2030, 1, 1, 10), 2)},
    {"SpacedOffsetWithoutColon", "2030-01-01 10:00:00+0200", zoned(clock_at(2030, 1, 1, 10), 2)},
    {"OffsetAfterASpace", "2030-01-01 10:00:00 +02:00", zoned(clock_at(2030, 1, 1, 10), 2)},
    {"GoTimeString", "2030-01-01 10:00:00.5 +0200 EET", zoned(clock_at(2030, 1, 1, 10), 2, 500'000'000)},
    {"NoSeconds", "2030-01-01 10:00", std::nullopt},
    {"ZAfterASpace", "2030-01-01 10:00:00 Z", std::nullopt},
    {"UtcAfterASpace", "2030-01-01 10:00:00 UTC", std::nullopt},
    {"OneDigitMonth", "2030-1-1", std::nullopt},
    {"NoSuchDay", "2030-02-30", std::nullopt},
    {"Hour24", "2030-01-01T24:00:00Z", std::nullopt},
    {"Second60", "2030-01-01T10:00:60Z", std::nullopt},
    {"EmptyFraction", "2030-01-01T10:00:00.Z", std::nullopt},
    {"LeadingSpace", " 2030-01-01", std::nullopt},
    {"Rfc1123Numeric", "Fri, 01 Jan 2100 00:00:00 +0000", zoned(clock_at(2100, 1, 1), 0)},
    {"Rfc1123Gmt", "Fri, 01 Jan 2100 00:00:00 GMT", local(clock_at(2100, 1, 1))},
    {"Rfc1123NamedZoneIsTheSites", "Fri, 01 Jan 2100 00:00:00 EST", local(clock_at(2100, 1, 1))},
    {"Rfc1123GmtPlusHours", "Fri, 01 Jan 2100 00:00:00 GMT+3", local(clock_at(2100, 1, 1, 3))},
    {"Rfc1123GmtMinusHours", "Fri, 01 Jan 2100 00:00:00 GMT-5", local(clock_at(2099, 12, 31, 19))},
    {"Rfc1123WrongWeekday", "Sat, 01 Jan 2100 00:00:00 +0000", zoned(clock_at(2100, 1, 1), 0)},
    {"Rfc1123LowerCaseWeekday", "fri, 01 Jan 2100 00:00:00 +0000", zoned(clock_at(2100, 1, 1), 0)},
    {"Rfc1123OneDigitDay", "Fri, 1 Jan 2100 00:00:00 +0000", std::nullopt},
    {"Rfc1123FiveLetterZone", "Fri, 01 Jan 2100 00:00:00 ABCDT", local(clock_at(2100, 1, 1))},
    {"Rfc1123NoZoneName", "Fri, 01 Jan 2100 00:00:00 ABCDE", std::nullopt},
    {"Rfc1123NoWeekday", "Xyz, 01 Jan 2100 00:00:00 +0000", std::nullopt},
    {"Rfc1123OffsetOfADay", "Fri, 01 Jan 2100 00:00:00 +2400", zoned(clock_at(2100, 1, 1), 24)},
    {"DayMonthYear", "01 Jan 2100", local(clock_at(2100, 1, 1))},
    {"DayMonthYearInCapitals", "01 JAN 2100", local(clock_at(2100, 1, 1))},
    {"DayMonthYearOneDigitDay", "1 Jan 2100", std::nullopt},
    {"Rfc822", "02 Jan 06 15:04 MST", local(clock_at(2006, 1, 2, 15, 4))},
    {"Rfc850", "Friday, 01-Jan-68 00:00:00 EST", local(clock_at(2068, 1, 1))},
    {"Rfc850LastCentury", "Friday, 01-Jan-69 00:00:00 EST", local(clock_at(1969, 1, 1))},
    {"Ansic", "Mon Jan  2 15:04:05 2006", local(clock_at(2006, 1, 2, 15, 4, 5))},
    {"RubyDate", "Mon Jan 02 15:04:05 -0700 2006", zoned(clock_at(2006, 1, 2, 15, 4, 5), -7)},
    {"Kitchen", "3:04PM", zoned(clock_at(0, 1, 1, 15, 4), 0)},
    {"Stamp", "Jan  2 15:04:05", zoned(clock_at(0, 1, 2, 15, 4, 5), 0)},
};

// Each instance is named after its row, as in Forms/HugoTextTimes.AreThoseHugoRead/Rfc3339. gtest
// needs these names unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, HugoTextTimes, ::testing::ValuesIn(kTextTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The toml text is pasted after "date = " unchanged, so a TOML string must carry its own quotes,
// as in QuotedText.
struct ValueTimeCase {
    const char* name;
    const char* toml;  // the value of a TOML key
    std::optional<HugoTime> expected;
};

class HugoValueTimes : public ::testing::TestWithParam<ValueTimeCase> {};

// TOML's date-times as Hugo's TOML reader gives them, integers as Unix seconds, and texts as above.
TEST_P(HugoValueTimes, AreThoseHugoRead) {
    // This builds a one-key document, so the root table's first entry is the date value. The
    // newline ends the key's line.
    auto parsed = hugo::parse_toml_document(::fmt::format("date = {}\n", GetParam().toml));
    // The parse can give another variant alternative. Stopping here avoids std::get throwing
    // bad_variant_access on the next line.
    ASSERT_TRUE(std::holds_alternative<HugoValue>(parsed)) << GetParam().toml;
    // Index 0 relies on the table holding only the one key written above.
    const HugoValue& value = std::get<HugoTable>(std::get<HugoValue>(parsed).node)[0].second;
    EXPECT_EQ(hugo::hugo_time(value), GetParam().expected) << GetParam().toml;
    // Every row, including those hugo_time rejects such as Float, Boolean and QuotedNumber, is
    // expected to give no unreadable time.
    EXPECT_EQ(hugo::unreadable_time(value), std::nullopt);
}

// TOML's own date-times are read more loosely than text, so a lower-case t and z pass here. An
// offset date-time loses its fraction, while a local one keeps it: 0.75 gives 750'000'000 ns.
// Integers are Unix seconds at UTC, and underscores are allowed, so 1_000 is 1000. A float or a
// quoted number is no date, and quoted text follows the text table's rules.
const ValueTimeCase kValueTimeCases[] = {
    {"Offset", "2030-01-01T10:00:00Z", zoned(clock_at(2030, 1, 1, 10), 0)},
    {"LowerCaseTAndZ", "2030-01-01t10:00:00z", zoned(clock_at(2030, 1, 1, 10), 0)},
    {"SpaceAndLowerCaseZ", "2030-01-01 10:00:00z", zoned(clock_at(2030, 1, 1, 10), 0)},
    {"OffsetLosesItsFraction", "2030-01-01T10:00:00.5+02:00", zoned(clock_at(2030, 1, 1, 10), 2)},
    {"LocalKeepsItsFraction", "2030-01-01t10:00:00.75", local(clock_at(2030, 1, 1, 10), 750'000'000)},
    {"LocalDate", "2030-01-01", local(clock_at(2030, 1, 1))},
    {"TimeOfDay", "10:00:00", std::nullopt},
    {"UnixSeconds", "4102444800", zoned(clock_at(2100, 1, 1), 0)},
    {"UnixSecondsWithUnderscores", "1_000", zoned(1000, 0)},
    {"Float", "4102444800.0", std::nullopt},
    {"Boolean", "true", std::nullopt},
    {"QuotedText", "\"01 Jan 2100\"", local(clock_at(2100, 1, 1))},
    {"QuotedNumber", "\"4102444800\"", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Toml, HugoValueTimes, ::testing::ValuesIn(kValueTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HugoDateSources, DefaultAndOtherKeysAdded) {
    // A default-built HugoDateSources holds the key lists for a site with no [frontmatter] table,
    // and date_sources(nullptr) must give the same.
    const HugoDateSources defaults;
    EXPECT_EQ(hugo::date_sources(nullptr).publish_date, defaults.publish_date);
    // Keys may be an array or one space-separated text, as PublishDate shows. The setting's name
    // is matched whatever its case.
    auto parsed = hugo::parse_toml_document(
        "date = [\":filename\", \":default\"]\nPublishDate = \"releaseDate :default\"\nlastmod = [\"lastmod\"]\n");
    const HugoDateSources sources = hugo::date_sources(&std::get<HugoValue>(parsed));
    using Keys = std::vector<std::string>;
    // Here ":default" expands, where it stands, to the default keys for that date. Given keys are
    // lower-cased, so releaseDate becomes releasedate, while ":filename" stays as written.
    // lastmod, given only "lastmod", still gains "modified".
    EXPECT_EQ(sources.date, (Keys{":filename", "date", "publishdate", "pubdate", "published", "lastmod", "modified"}));
    EXPECT_EQ(sources.publish_date, (Keys{"releasedate", "publishdate", "pubdate", "published", "date"}));
    EXPECT_EQ(sources.lastmod, (Keys{"lastmod", "modified"}));
    // expirydate is absent from the table, so it keeps its defaults.
    EXPECT_EQ(sources.expiry_date, defaults.expiry_date);
}

TEST(HugoFileNameDates, DateAndSlug) {
    using Named = std::optional<std::pair<HugoTime, std::string>>;
    // A leading YYYY-MM-DD gives midnight in the site's zone. What follows one '-' or '_'
    // separator is the slug, with its case kept.
    EXPECT_EQ(hugo::filename_date("2020-02-02-old-news"), Named({local(clock_at(2020, 2, 2)), "old-news"}));
    EXPECT_EQ(hugo::filename_date("2020-02-02_Old_News"), Named({local(clock_at(2020, 2, 2)), "Old_News"}));
    // Only the date is read. A time after it stays in the slug, T included.
    EXPECT_EQ(hugo::filename_date("2020-02-02T10:00:00-x"), Named({local(clock_at(2020, 2, 2)), "T10:00:00-x"}));
    // Month 13 fails the whole match, so there is neither a date nor a slug.
    EXPECT_EQ(hugo::filename_date("2020-13-02-bad"), Named());
    EXPECT_EQ(hugo::filename_date("plain"), Named());
}

TEST(HugoTimeInstants, InTheSitesZone) {
    const HugoTime morning = local(clock_at(2030, 1, 1, 8));
    // With an empty zone name a local time is read as UTC, so the instant equals the clock.
    EXPECT_EQ(hugo::time_instant(morning, ""), (Instant{clock_at(2030, 1, 1, 8), 0}));
    // New York is UTC-5 in January, so 08:00 local is 13:00 UTC.
    EXPECT_EQ(hugo::time_instant(morning, "America/New_York"), (Instant{clock_at(2030, 1, 1, 13), 0}));
    // A written offset overrides the site's zone: 08:00 at -10 is 18:00 UTC.
    EXPECT_EQ(hugo::time_instant(zoned(clock_at(2030, 1, 1, 8), -10), "America/New_York"), (Instant{clock_at(2030, 1, 1, 18), 0}));
    // An unknown zone gives no instant at all. with_zone_offset below instead leaves the time as
    // it was.
    EXPECT_EQ(hugo::time_instant(morning, "Mars/Olympus_Mons"), std::nullopt);
}

TEST(HugoTimeInstants, ZoneOffsetAddedWhereTheTimeHasNone) {
    // Summer and winter in Helsinki; an offset written stays, and a zone the database lacks adds none.
    EXPECT_EQ(hugo::with_zone_offset(local(clock_at(2030, 7, 1, 8)), "Europe/Helsinki"), zoned(clock_at(2030, 7, 1, 8), 3));
    // Helsinki is +3 in July and +2 in January, so the offset added follows the date.
    EXPECT_EQ(hugo::with_zone_offset(local(clock_at(2030, 1, 1, 8)), "Europe/Helsinki"), zoned(clock_at(2030, 1, 1, 8), 2));
    EXPECT_EQ(hugo::with_zone_offset(zoned(clock_at(2030, 1, 1, 8), -10), "Europe/Helsinki"), zoned(clock_at(2030, 1, 1, 8), -10));
    EXPECT_EQ(hugo::with_zone_offset(local(clock_at(2030, 1, 1, 8)), ""), local(clock_at(2030, 1, 1, 8)));
    EXPECT_EQ(hugo::with_zone_offset(local(clock_at(2030, 1, 1, 8)), "Mars/Olympus_Mons"), local(clock_at(2030, 1, 1, 8)));
    // Helsinki's local mean time of the year 1 was 1:39:49 ahead of UTC.
    EXPECT_EQ(hugo::with_zone_offset(local(clock_at(1, 1, 1)), "Europe/Helsinki"), local(clock_at(1, 1, 1)));
}

// A date written without a zone, or with a zone name, which Hugo's date reader drops, is in the
// site's timeZone (or its language's): the new front matter gives it that zone's offset.
TEST_F(HugoTree, DatesWithoutAnOffsetAreInTheSitesZone) {
    // The site's zone is Asia/Kolkata (+05:30). The fi language sets Helsinki, which its pages use
    // instead.
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\", \"taxonomy\", \"term\"]\ntimeZone = \"Asia/Kolkata\"\n"
                       "defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n"
                       "timeZone = \"Europe/Helsinki\"\n");
    // The layout prints the date in Go's reference-time form, so Hugo's file holds exactly the
    // case's published text, such as 2020-07-02 10:00:00 +05:30.
    write("layouts/_default/single.html", "{{ .Date.Format \"2006-01-02 15:04:05 -07:00\" | safeHTML }}");
    write("layouts/index.html", "");
    // Each case is a source under content/, the date written in its front matter, and the time
    // with offset that both Hugo and the new front matter should show. The GMT name is dropped, so
    // that page gets Kolkata's +05:30.
    const struct {
        const char* source;
        const char* date;
        const char* published;
    } cases[] = {
        {"posts/local.md", "2020-07-02 10:00:00", "2020-07-02 10:00:00 +05:30"},
        {"posts/named.md", "Thu, 02 Jul 2020 10:00:00 GMT", "2020-07-02 10:00:00 +05:30"},
        {"posts/offset.md", "2020-07-02T10:00:00+02:00", "2020-07-02 10:00:00 +02:00"},
        {"posts/finnish.fi.md", "2020-07-02 10:00:00", "2020-07-02 10:00:00 +03:00"},
    };
    for (const auto& page : cases) write(fs::path("content") / page.source, ::fmt::format("---\ntitle: P\ndate: {}\n---\nText.\n", page.date));
    import_site();
    // When hugo_output gives nothing, only the imported front matter is checked.
    const std::optional<fs::path> hugo = hugo_output();
    for (const auto& page : cases) {
        const std::string written(page.published);
        // The new front matter writes the date, ISO week, weekday and time. 2020-07-02 is a
        // Thursday in week 27, so it reads "2020-07-02 w27 Thu 10:00:00 +05:30". substr(11) skips
        // the date and its space.
        const std::string line = ::fmt::format("published = \"{} w27 Thu {}\"\n", written.substr(0, 10), written.substr(11));
        const fs::path source(page.source);
        const std::string name = source.stem().string();
        const bool finnish = name.ends_with(".fi");
        // Each page becomes a folder named after its stem. posts/local.md gives
        // posts/local/index.md, and finnish.fi.md drops ".fi" to give posts/finnish/index.fi.md.
        const fs::path folder = source.parent_path() / (finnish ? name.substr(0, name.size() - 3) : name);
        const std::string text = this->page(folder / (finnish ? "index.fi.md" : "index.md"));
        EXPECT_NE(text.find(line), std::string::npos) << page.source << "\n" << text;
        // Hugo writes the Finnish page under fi/ and the English ones at the root, where the empty
        // piece adds nothing.
        if (hugo) EXPECT_EQ(test_support::read_all(*hugo / (finnish ? "fi" : "") / folder / "index.html"), written) << page.source << " by Hugo";
    }
}

TEST(HugoShownDates, AsTheNewFrontMatterWritesThem) {
    // An offset of +2 is written as 120 minutes beside the time.
    EXPECT_EQ(hugo::shown_date(zoned(clock_at(2030, 1, 1, 10, 30), 2)), (DateValue{{2030, 1, 1}, TimeOfDay{10, 30, 0}, 120}));
    // A time at midnight shows the date alone, with no time or offset, even at +14.
    EXPECT_EQ(hugo::shown_date(zoned(clock_at(2030, 1, 1), 14)), (DateValue{{2030, 1, 1}, std::nullopt, std::nullopt}));
    // An offset of a day or more can't be written as one, so the time is written in UTC.
    EXPECT_EQ(hugo::shown_date(zoned(clock_at(2100, 1, 1, 10), 24)), (DateValue{{2099, 12, 31}, TimeOfDay{10, 0, 0}, 0}));
    // A clock of 2^50 seconds, some 35 million years on, gives no shown date.
    EXPECT_EQ(hugo::shown_date(zoned(std::int64_t{1} << 50, 0)), std::nullopt);
}

}  // namespace
}  // namespace qel
