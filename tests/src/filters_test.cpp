// The text, URL and date filters as templates call them.
#include "filters.h"

#include <gtest/gtest.h>

#include <span>

#include "timefmt.h"

namespace qel {
namespace {

using jinja::Value;

// Template source and the exact expected output, or "!" and an error message.
struct FilterCase {
    std::string template_text;
    std::string expected;
};

std::string failed(const jinja::Error& error) {
    // The leading "!" lets one expected string stand for either rendered text or an error, and
    // innermost() gives the message of the error that caused the failure.
    std::string text = "!";
    text += error.innermost().message();
    return text;
}

// Renders with the filters registered; an error gives its message prefixed by "!".
std::string render(std::string_view source, std::optional<std::string> base_url = std::nullopt,
                   std::optional<std::string> timezone = std::nullopt, jinja::ValueMap context = {}) {
    jinja::Environment env;
    // Under this mode, as the cases show, `missing|slug` and `missing|absolute` fail while
    // `missing|date` renders empty.
    env.set_undefined_mode(jinja::UndefinedMode::SemiStrict);
    env.set_auto_escape_callback([](std::string_view name) {
        // The template is named "t.html", so output is HTML-escaped; that is why '!&!'|slug
        // expects "!&amp;!".
        return name.ends_with(".html") ? jinja::AutoEscape::Html : jinja::AutoEscape::None;
    });
    env.add_filter("slug", filters::slug_filter);
    // The URL and time-zone filters are built from this render's arguments, so each call registers
    // them afresh with its own base URL and zone.
    env.add_filter("absolute", filters::absolute_filter(base_url));
    env.add_filter("absolutize", filters::absolutize_filter(base_url));
    env.add_filter("rfc3339", filters::rfc3339_filter(timezone));
    env.add_filter("date", filters::date_filter);
    env.add_filter("newest_date", filters::newest_date_filter);
    // A template that fails to parse is reported the same way as a render error.
    if (auto added = env.add_template("t.html", std::string(source)); !added) return failed(added.error());
    auto out = env.render("t.html", Value(std::move(context)));
    return out ? *out : failed(out.error());
}

void expect_cases(std::span<const FilterCase> cases, std::optional<std::string> base_url = std::nullopt,
                  std::optional<std::string> timezone = std::nullopt) {
    for (const FilterCase& c : cases) {
        // The template text is printed with a failure to say which case failed.
        EXPECT_EQ(render(c.template_text, base_url, timezone), c.expected) << c.template_text;
    }
}

TEST(Slug, Texts) {
    // Input that leaves nothing, such as "", "?#%" or "..", becomes empty; symbols and "+" are
    // kept, numbers are accepted, and any extra argument is rejected.
    const FilterCase cases[] = {
        {"{{ 'Hello World'|slug }}", "hello-world"},
        {"[{{ ''|slug }}]", "[]"},
        {"[{{ '?#%'|slug }}]", "[]"},
        {"[{{ '..'|slug }}]", "[]"},
        {"{{ '★ ☆'|slug }}", "★-☆"},
        {"{{ '+++'|slug }}", "+++"},
        {"{{ '!&!'|slug }}", "!&amp;!"},
        {"{{ 42|slug }}", "42"},
        {"{{ missing|slug }}", "!`missing` is undefined"},
        {"{{ 'a'|slug(1) }}", "!expected at most 1 argument(s), got 2"},
        {"{{ 'a'|slug(x=1) }}", "!unexpected keyword argument 'x'"},
    };
    expect_cases(cases);
}

TEST(Absolute, WithBaseUrl) {
    // Only site-root paths starting with one "/" get the base URL; relative paths, full URLs and
    // "//" URLs stay as they are.
    const FilterCase cases[] = {
        {"{{ '/x/'|absolute }}", "https://example.org/x/"},
        {"{{ '/'|absolute }}", "https://example.org/"},
        {"[{{ ''|absolute }}]", "[]"},
        {"{{ 'x/y'|absolute }}", "x/y"},
        {"{{ 'https://a.org/'|absolute }}", "https://a.org/"},
        {"{{ '//cdn.org/x'|absolute }}", "//cdn.org/x"},
        {"{{ missing|absolute }}", "!`missing` is undefined"},
    };
    expect_cases(cases, "https://example.org/");
}

TEST(Absolute, WithoutBaseUrlPathsStay) { EXPECT_EQ(render("{{ '/x/'|absolute }}"), "/x/"); }

TEST(Absolutize, FragmentLinksAndSiteRootLinks) {
    jinja::ValueMap html;
    // Only double-quoted lower-case href and src attributes change below: the single-quoted '#q'
    // and the upper-case HREF stay as they are.
    html.set("a", Value::safe("<a href=\"#top\">t</a> <img src=\"/i.png\"> <a href='#q'>q</a> <A HREF=\"#r\">r</A>"));
    const std::string with_page = "{{ a|absolutize('/p/') }}";
    // Although the input is marked safe, the result comes out escaped, so absolutize returns plain
    // text unless it is piped through safe.
    EXPECT_EQ(render(with_page, "https://example.org/", std::nullopt, html),
              "&lt;a href=&#34;https://example.org/p/#top&#34;&gt;t&lt;/a&gt; &lt;img "
              "src=&#34;https://example.org/i.png&#34;&gt; &lt;a href=&#39;#q&#39;&gt;q&lt;/a&gt; &lt;A "
              "HREF=&#34;#r&#34;&gt;r&lt;/A&gt;");
    jinja::ValueMap plain;
    plain.set("a", "<a href=\"#top\"></a><img src=\"/i.png\">");
    EXPECT_EQ(render("{{ a|absolutize|safe }}", "https://example.org/", std::nullopt, plain),
              "<a href=\"#top\"></a><img src=\"https://example.org/i.png\">");
    // Without a base URL, fragment links still get the page path but "/i.png" stays as it is.
    EXPECT_EQ(render("{{ a|absolutize('/p/')|safe }}", std::nullopt, std::nullopt, plain),
              "<a href=\"/p/#top\"></a><img src=\"/i.png\">");
    // none as the page path leaves fragment links as they are.
    EXPECT_EQ(render("{{ a|absolutize(none)|safe }}", std::nullopt, std::nullopt, plain), "<a href=\"#top\"></a><img src=\"/i.png\">");
}

TEST(DateFilter, Conversions) {
    // 12 October 2026 is a Monday in ISO week 42; its day of the year is 273 + 12 = 285, and 2
    // March is 31 + 28 + 2 = 61, written "061" or, with "%-j", "61".
    const std::string day = "{{ '2026-10-12T14:30:05+03:00'|date('";
    const FilterCase cases[] = {
        {day + "%-d.%-m.%Y') }}", "12.10.2026"},
        {day + "%Y %m %d %B %b %A %a') }}", "2026 10 12 October Oct Monday Mon"},
        {day + "%V %G %u %j') }}", "42 2026 1 285"},
        {day + "%H:%M:%S %z %F %R') }}", "14:30:05 +0300 2026-10-12 14:30"},
        {day + "at %%%e %I%p %T %:z') }}", "at %12 02PM 14:30:05 +03:00"},
        {"{{ '2026-03-02'|date('%-d.%-m.%Y %j %-j') }}", "2.3.2026 061 61"},
        {"{{ '2027-01-01'|date('%V %G %a') }}", "53 2026 Fri"},
        {"{{ '2026-10-12T14:30:60'|date('%S') }}", "59"},
        {"{{ '2026-10-12T14:30:05+03:00'|date }}", "2026-10-12 w42 Mon 14:30:05 +03:00"},
        {"{{ ' 2026-10-12 '|date }}", "2026-10-12 w42 Mon"},
        {"[{{ none|date }}{{ missing|date }}{{ missing|date('%Y') }}{{ '2026-10-12'|date('') }}]", "[]"},
        {"{{ '2026-10-12'|date(none) }}", "2026-10-12 w42 Mon"},
        {"{{ '2026-10-12'|date('%z') }}", "!date(\"%z\"): %z needs a date with a UTC offset"},
        {"{{ '2026-10-12'|date('%Q') }}", "!date(\"%Q\"): %Q is not a conversion"},
        {"{{ '2026-10-12'|date('50%') }}", "!date(\"50%\"): the pattern ends in the unfinished conversion %"},
        {"{{ '12.10.2026'|date }}",
         "!date: '12.10.2026' is not a date; write it as YYYY-MM-DD, for example \"" + date::date_stamp(date::run_today()) + "\""},
        {"{{ '2026-10-12'|date('%Y', 1) }}", "!expected at most 2 argument(s), got 3"},
    };
    // 1 January 2027 is a Friday in ISO week 53 of 2026, a leap second :60 reads as 59,
    // surrounding spaces are trimmed, and none, an undefined value or an empty pattern give empty
    // text.
    expect_cases(cases);
}

TEST(Rfc3339, WithoutZone) {
    // Without an offset the result ends in "Z"; a "Z" in the input becomes "+00:00", second 60 is
    // kept, and unlike date, a leading space is not trimmed.
    const FilterCase cases[] = {
        {"{{ '2026-10-12'|rfc3339 }}", "2026-10-12T00:00:00Z"},
        {"{{ '2026-10-12T14:30'|rfc3339 }}", "2026-10-12T14:30:00Z"},
        {"{{ '2026-10-12T14:30Z'|rfc3339 }}", "2026-10-12T14:30:00+00:00"},
        {"{{ '2026-10-12T14:30-05:30'|rfc3339 }}", "2026-10-12T14:30:00-05:30"},
        {"{{ '2026-10-12T14:30:60'|rfc3339 }}", "2026-10-12T14:30:60Z"},
        {"{{ '2026-10-12 14:30 +03:0x'|rfc3339 }}", "!'+03:0x' is not a time zone; write it as +03:00, -05:00 or Z"},
        {"{{ ' 2026-10-12'|rfc3339 }}", "!' 2026-10-12' is not a date; write it as YYYY-MM-DD, for example \"" +
                                            date::date_stamp(date::run_today()) + "\""},
    };
    expect_cases(cases);
}

TEST(Rfc3339, InAZone) {
    // Helsinki is +03:00 in July and +02:00 in January; second 60 with an explicit offset stays
    // 60, but resolved in the zone it becomes 59.
    const FilterCase cases[] = {
        {"{{ '2026-07-01'|rfc3339 }}", "2026-07-01T00:00:00+03:00"},
        {"{{ '2026-01-01T12:00'|rfc3339 }}", "2026-01-01T12:00:00+02:00"},
        {"{{ '2026-10-12T14:30-05:30'|rfc3339 }}", "2026-10-12T14:30:00-05:30"},
        {"{{ '2026-10-12T14:30:60+02:00'|rfc3339 }}", "2026-10-12T14:30:60+02:00"},
        {"{{ '2026-10-12T14:30:60'|rfc3339 }}", "2026-10-12T14:30:59+03:00"},
        // Summer time begins at 03:00 on 29 March: 03:30 is skipped and reads as 04:30.
        {"{{ '2026-03-29T03:30'|rfc3339 }}", "2026-03-29T04:30:00+03:00"},
        // Summer time ends at 04:00 on 25 October: 03:30 happens twice; the first is taken.
        {"{{ '2026-10-25T03:30'|rfc3339 }}", "2026-10-25T03:30:00+03:00"},
        {"{{ '2026-10-25T04:30'|rfc3339 }}", "2026-10-25T04:30:00+02:00"},
    };
    expect_cases(cases, std::nullopt, "Europe/Helsinki");
    // An unknown zone name fails when a date is formatted.
    EXPECT_EQ(render("{{ '2026-10-12'|rfc3339 }}", std::nullopt, "Mars/Olympus"),
              "!time zone 'Mars/Olympus': no such zone in the time-zone database");
}

TEST(NewestDate, GreatestDateText) {
    jinja::ValueMap context;
    auto page = [](std::optional<std::string> published, std::optional<std::string> updated) {
        jinja::ValueMap map;
        // A page without a published date gets none here, and "updated_iso" is set only when
        // given.
        map.set("published_iso", published ? Value(*published) : Value::none());
        if (updated) map.set("updated_iso", *updated);
        return Value(std::move(map));
    };
    context.set("pages", jinja::ValueList{page("2026-10-12", std::nullopt), page("2026-10-12T08:00", std::nullopt),
                                          page("2026-09-30", "2026-10-13")});
    context.set("undated", jinja::ValueList{page(std::nullopt, std::nullopt), Value(5), Value("2030-01-01")});
    context.set("times", jinja::ValueList{page("2026-10-12", std::nullopt), page("2026-10-12T08:00", std::nullopt)});
    // The newest of all published and updated values wins, so 2026-09-30's update to 2026-10-13
    // beats 2026-10-12.
    EXPECT_EQ(render("{{ pages|newest_date }}", {}, {}, context), "2026-10-13");
    // "2026-10-12T08:00" counts as newer than the bare "2026-10-12" of the same day.
    EXPECT_EQ(render("{{ times|newest_date }}", {}, {}, context), "2026-10-12T08:00");
    // Pages without dates, a number and even a date string are ignored, so the result is none, as
    // it is for an empty list.
    EXPECT_EQ(render("{{ undated|newest_date is none }} {{ []|newest_date is none }}", {}, {}, context), "True True");
    EXPECT_EQ(render("{{ 5|newest_date }}", {}, {}, context), "!int is not iterable");
}

TEST(FormatTime, ResolvesNegativeOffsetsAcrossMidnight) {
    // A local time of 00:30 on 1 January with no offset yet; New York is five hours behind UTC,
    // where it is already 05:30.
    timefmt::BrokenDown local{{2026, 1, 1}, 0, 30, 0, std::nullopt};
    auto resolved = timefmt::resolve_in_zone("America/New_York", local);
    ASSERT_TRUE(std::holds_alternative<timefmt::BrokenDown>(resolved));
    auto written = timefmt::format_time("%F %T %z", std::get<timefmt::BrokenDown>(resolved));
    // The time keeps its local date and clock and gets the -0500 offset instead of being moved
    // across midnight.
    EXPECT_EQ(std::get<std::string>(written), "2026-01-01 00:30:00 -0500");
}

}  // namespace
}  // namespace qel
