/*
 * Tests reading tab-separated chart blocks of kind bar, stack and line, and drawing them as SVG
 * inside an HTML figure. parse_chart returns either a ParsedChart or a list of BlockErrors.
 * render_chart takes the parsed data and options, and chart_figure wraps the SVG with a data table
 * and a caption. Most checks compare exact markup fragments, or tick and point labels pulled out
 * with regexes, against coordinates traced by hand. The picture is 640 units wide, and its height
 * grows with the legend rows. Text widths are estimated per character and decide the tick column,
 * label thinning and legend wrapping.
 */
#include "chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace qel::chart {
namespace {

using markdown::BlockError;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// On errors it reports only the first message and returns an empty ParsedChart, so the test goes
// on and fails on its own checks.
ParsedChart parsed(ChartKind kind, std::string_view info, std::string_view text) {
    auto result = parse_chart(kind, info, text);
    if (auto* errors = std::get_if<std::vector<BlockError>>(&result)) {
        ADD_FAILURE() << "unexpected error: " << errors->front().message;
        return {};
    }
    return std::get<ParsedChart>(result);
}

// Flattens the errors into (message, line, offset) tuples, so a whole list compares in one
// EXPECT_EQ; an accepted chart gives an empty list.
std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> errors_of(ChartKind kind, std::string_view info,
                                                                             std::string_view text) {
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> found;
    auto result = parse_chart(kind, info, text);
    if (auto* errors = std::get_if<std::vector<BlockError>>(&result)) {
        for (const auto& error : *errors) found.emplace_back(error.message, error.line, error.offset);
    }
    return found;
}

std::string svg_of(ChartKind kind, std::string_view info, std::string_view text) {
    const auto chart = parsed(kind, info, text);
    return render_chart(kind, chart.data, chart.options);
}

// The texts of all elements matching `pattern`'s one capture group, in order.
std::vector<std::string> captures(const std::string& svg, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    // Walks the non-overlapping matches from left to right and keeps group 1 of each.
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::vector<std::string> tick_labels(const std::string& svg) {
    // Matches every text anchored at its end, which includes a right-to-left legend entry; the
    // tests that use it have left-to-right series names.
    return captures(svg, R"re(text-anchor="end">([^<]*)</text>)re");
}

std::vector<std::string> point_labels(const std::string& svg) {
    return captures(svg, R"re(text-anchor="middle">([^<]*)</text>)re");
}

// The width is fixed at 640, so the height alone tells how many legend rows were laid out. at(0)
// throws if the attribute is missing.
std::string viewbox_height(const std::string& svg) { return captures(svg, R"re(viewBox="0 0 640 ([^"]*)")re").at(0); }

// Two series over two rows, so the legend has one row.
const std::string BOATS = "Year\tSail\tMotor\n2024\t21\t25\n2025\t26\t24\n";

// Tick labels, point labels and legend entries run the way their first strong letter does, as
// HTML's dir="auto" has it; a right-to-left one is anchored at its other end, so that it stays in
// its place: a tick label's right edge at the axis, a legend entry's left edge beside its swatch.
TEST(ChartTest, RightToLeftLabelsReadRightToLeftInTheirPlace) {
    // The unit begins with a space, which separates it from the number in every tick label and
    // tooltip.
    const std::string svg = svg_of(ChartKind::bar, "bar unit=\" کتاب\"",
                                   "ماه\tکتاب‌ها\tReaders\nفروردین\t12.5\t4\n3 שורות\t8\t6\nmain.cpp\t10\t3\n");
    // The root element stays ltr; direction is set only on the texts that need it.
    EXPECT_THAT(svg, StartsWith("<svg viewBox=\"0 0 640 318\" font-size=\"13\" direction=\"ltr\" role=\"img\""));
    for (const char* expected : {
             "\" direction=\"rtl\">12.5 کتاب</text>\n",
             "\" direction=\"rtl\">0.0 کتاب</text>\n",
             "\" direction=\"rtl\" text-anchor=\"middle\">3 שורות</text>\n",
             "\" direction=\"rtl\" text-anchor=\"middle\">فروردین</text>\n",
             "\" text-anchor=\"middle\">main.cpp</text>\n",
             "<text x=\"91.5\" y=\"19\" direction=\"rtl\" text-anchor=\"end\">کتاب‌ها</text>\n",
             "<text x=\"176\" y=\"19\">Readers</text>\n",
             // The tooltips are HTML titles, which the browser lays out.
             "<title>فروردین, کتاب‌ها: 12.5 کتاب</title>",
         }) {
        EXPECT_THAT(svg, HasSubstr(expected));
    }
}

TEST(ChartTest, BarChartOfBoatsMatchesTheExpectedMarkup) {
    const auto chart = parsed(ChartKind::bar, "bar title=\"Boats in the harbor\"", BOATS);
    const std::string svg = render_chart(ChartKind::bar, chart.data, chart.options);
    const std::string figure = chart_figure(ChartKind::bar, svg, BOATS, chart.options);
    EXPECT_THAT(figure, StartsWith("<figure class=\"chart chart-bar\">\n<svg viewBox=\"0 0 640 318\" font-size=\"13\" "
                                   "direction=\"ltr\" role=\"img\" aria-label=\"Boats in the harbor\">\n<title>Boats in the harbor</title>\n"));
    // The slot is (632 - 25) / 2 = 303.5, and the two bars share 0.8 of it: 121.4 each. The 2025
    // Motor bar starts at 25 + 303.5 + 30.35 + 121.4 = 480.25, written 480.2. Its height is 24 ×
    // 260 / 30 = 208.
    EXPECT_THAT(figure, HasSubstr("<rect x=\"480.2\" y=\"86\" width=\"121.4\" height=\"208\"><title>2025, Motor: "
                                  "24</title></rect>\n"));
    EXPECT_THAT(figure, HasSubstr("<g class=\"s2\" fill=\"#e69f00\"><rect x=\"87\" y=\"10\" width=\"10\" "
                                  "height=\"10\"/></g><text x=\"101\" y=\"19\">Motor</text>\n"));
    // The zero line runs across the whole plot, from its left edge 25 to its right edge 632.
    EXPECT_THAT(figure, HasSubstr("<line class=\"zero\" x1=\"25\" y1=\"294\" x2=\"632\" y2=\"294\" stroke=\"currentColor\"/>\n"));
    // 25 + 303.5 × 0.5 = 176.75, written 176.8 as the tie rounds to even.
    EXPECT_THAT(figure, HasSubstr("<text x=\"176.8\" y=\"311\" text-anchor=\"middle\">2024</text>\n"));
    EXPECT_THAT(figure, HasSubstr("</svg>\n<details class=\"chart-data\"><summary>Data</summary>\n<table>\n"));
    EXPECT_THAT(figure, HasSubstr("</table>\n</details>\n<figcaption>Boats in the harbor</figcaption>\n</figure>\n"));
    // The bar axis starts at zero, and step 10 reaches 30, the first tick at or above 26.
    EXPECT_EQ(tick_labels(svg), (std::vector<std::string>{"0", "10", "20", "30"}));
}

// Ties go to the even digit (40.25 → 40.2, 291.75 → 291.8), a trailing .0 is dropped, and a
// negative value that rounds to zero keeps its sign.
TEST(ChartTest, FormatNumberKeepsOneDecimalRoundingTiesToEven) {
    const std::vector<std::pair<double, std::string>> cases = {
        {37.5, "37.5"}, {268, "268"},   {40.25, "40.2"}, {40.35, "40.4"},   {0.04, "0"},
        {-0.04, "-0"},  {-2.5, "-2.5"}, {291.75, "291.8"}, {100.0, "100"}, {0.05, "0.1"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(ChartTest, ReadingErrorsNameTheLineAndByteOffset) {
    using Errors = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;
    struct Case {
        ChartKind kind;
        std::string info;
        std::string text;
        Errors errors;
    };
    const std::vector<Case> cases = {
        {ChartKind::bar, "bar", "Year\tBoats\n2024\tmany\n",
         {{"'many' is not a number; leave the cell empty for a missing value", 2, 5}}},
        {ChartKind::bar, "bar", "", {{"the chart has no data", 0, 0}}},
        {ChartKind::bar, "bar", " \n\t\n", {{"the chart has no data", 0, 0}}},
        {ChartKind::bar, "bar", "\nYear  Boats\n2024  3\n",
         {{"the chart needs columns separated by tabs, not spaces: labels, then values", 2, 0}}},
        {ChartKind::bar, "bar", "Year Boats\n2024 3\n",
         {{"the chart needs at least two columns separated by tabs: labels, then values", 1, 0}}},
        {ChartKind::line, "line", "\n\nYear\tBoats\n\n", {{"the chart has a header row but no data rows", 3, 0}}},
        {ChartKind::bar, "bar", "A\tB\n1\t2\t3\t4\n", {{"this row has 4 columns, the header has 2", 2, 4}}},
        {ChartKind::stack, "stack", "A\tB\n\n1\t -2\n", {{"a stack can't have negative values: '-2'", 3, 2}}},
        {ChartKind::bar, "bar", "A\tB\n1\t\n2\n", {{"the chart has no values", 1, 0}}},
        {ChartKind::bar, "bar  colour=red title=x", "A\tB\n1\t2\n", {{"unknown chart option 'colour'; known: title, unit", 0, 5}}},
        {ChartKind::bar, "  bar colour=red", "A\tB\n1\t2\n", {{"unknown chart option 'colour'; known: title, unit", 0, 4}}},
        {ChartKind::bar, "bar size", "A\tB\n1\tx\n2\tinf\n",
         {{"unknown chart option 'size'; known: title, unit", 0, 4},
          {"'x' is not a number; leave the cell empty for a missing value", 2, 2},
          {"'inf' is not a number; leave the cell empty for a missing value", 3, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(errors_of(c.kind, c.info, c.text), c.errors) << c.info << " | " << c.text;
}

TEST(ChartTest, ValuesTooLargeToDrawAreAnError) {
    const std::string message = "the chart's values are too large to draw";
    EXPECT_EQ(errors_of(ChartKind::bar, "bar", "A\tB\n1\t1.7e308\n2\t-1.7e308\n"),
              (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>{{message, 1, 0}}));
    // A stack sums each row, so two cells of 1e308 overflow the total.
    EXPECT_EQ(errors_of(ChartKind::stack, "stack", "A\tB\tC\n1\t1e308\t1e308\n").size(), 1u);
    EXPECT_EQ(errors_of(ChartKind::bar, "bar", "A\tB\n1\t1.7e308\n").size(), 1u);
    // Equal values too large for the axis to widen them.
    EXPECT_EQ(errors_of(ChartKind::line, "line", "A\tB\n1\t1e20\n2\t1e20\n").size(), 1u);
    // render_chart checks on its own and gives an empty string for data it cannot draw. The
    // ChartData fields are labels, series names, values per series, cell texts per series and the
    // decimal-comma flag.
    EXPECT_EQ(render_chart(ChartKind::line, ChartData{{"1"}, {"B"}, {{1e20}}, {{"1e20"}}, false}, {}), "");
}

TEST(ChartTest, CellsReadSpacesCommasAndMinusSigns) {
    // The cells read a decimal comma, a space or no-break space between thousands, the U+2212
    // minus, an empty cell as missing, and a leading plus with an exponent.
    const auto chart = parsed(ChartKind::bar, "bar", "A\tB\na\t8,5\nb\t12 000\nc\t\u22123\nd\t1\u00A0000\ne\t\nf\t+1e3\n");
    const std::vector<std::optional<double>> expected = {8.5, 12000.0, -3.0, 1000.0, std::nullopt, 1000.0};
    EXPECT_EQ(chart.data.values.at(0), expected);
    // The cell keeps its text as written, which tooltips show in place of the parsed number.
    EXPECT_EQ(chart.data.cells.at(0).at(1), "12 000");
    EXPECT_EQ(chart.data.labels, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    // A comma read as the decimal mark makes tick labels use a comma too.
    EXPECT_TRUE(chart.data.decimal_comma);
    EXPECT_FALSE(parsed(ChartKind::bar, "bar", "A\tB\na\t8.5\n").data.decimal_comma);
}

TEST(ChartTest, OptionsReadTitleAndUnit) {
    // A quoted value keeps its leading space.
    const auto quoted = parsed(ChartKind::bar, "bar title=\"Boats in the harbor\" unit=\" °C\"", "A\tB\n1\t20\n").options;
    EXPECT_EQ(quoted.title, "Boats in the harbor");
    EXPECT_EQ(quoted.unit, " °C");
    // A repeated option takes its last value.
    const auto replaced = parsed(ChartKind::bar, "bar unit=% title=a title=b", "A\tB\n1\t2\n").options;
    EXPECT_EQ(replaced.title, "b");
    EXPECT_EQ(replaced.unit, "%");
    // An unclosed quote takes the rest of the info string.
    EXPECT_EQ(parsed(ChartKind::bar, "bar title=\"open", "A\tB\n1\t2\n").options.title, "open");
    EXPECT_EQ(parsed(ChartKind::bar, "bar", "A\tB\n1\t2\n").options.title, std::nullopt);
}

TEST(ChartTest, TitleWithoutValueIsEmptyButPresent) {
    const auto chart = parsed(ChartKind::bar, "bar title", "A\tB\n1\t2\n");
    ASSERT_EQ(chart.options.title, "");
    const std::string svg = render_chart(ChartKind::bar, chart.data, chart.options);
    // An empty title is still written, unlike an absent one, which falls back to the kind's name.
    EXPECT_THAT(svg, HasSubstr("aria-label=\"\">\n<title></title>\n"));
    EXPECT_THAT(chart_figure(ChartKind::bar, svg, "A\tB\n1\t2\n", chart.options), HasSubstr("<figcaption></figcaption>\n"));
}

TEST(ChartTest, UntitledChartIsNamedByItsKind) {
    EXPECT_THAT(svg_of(ChartKind::stack, "stack", "A\tB\n1\t2\n"), HasSubstr("aria-label=\"Stack chart\""));
    EXPECT_THAT(svg_of(ChartKind::line, "line", "A\tB\n1\t2\n"), HasSubstr("<title>Line chart</title>"));
    const auto chart = parsed(ChartKind::bar, "bar", "A\tB\n1\t2\n");
    // Without a title, the figure has no caption at all.
    EXPECT_THAT(chart_figure(ChartKind::bar, "", "A\tB\n1\t2\n", chart.options), Not(HasSubstr("figcaption")));
}

TEST(ChartTest, TicksFollowTheStepAndItsDecimals) {
    struct Case {
        ChartKind kind;
        std::string info;
        std::string text;
        std::vector<std::string> ticks;
    };
    // A line axis need not include zero (50 to 70), but a bar axis always does. Equal values are
    // widened (5 gives 4 to 6), and all zeros give -1 to 1. Every tick shows as many decimals as
    // the step needs, so 0.0025 needs four. The stack axis covers the row totals: 3 + 4 = 7,
    // rounded up to 8 with step 2.
    const std::vector<Case> cases = {
        {ChartKind::line, "line", "A\tB\n1\t50\n2\t60\n3\t70\n", {"50", "55", "60", "65", "70"}},
        {ChartKind::line, "line", "A\tB\n1\t10\n2\t60\n", {"0", "20", "40", "60"}},
        {ChartKind::line, "line", "A\tB\n1\t5\n2\t5\n", {"4.0", "4.5", "5.0", "5.5", "6.0"}},
        {ChartKind::bar, "bar", "A\tB\n1\t0\n2\t0\n", {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
        {ChartKind::bar, "bar", "A\tB\n1\t12.5\n", {"0.0", "2.5", "5.0", "7.5", "10.0", "12.5"}},
        {ChartKind::bar, "bar", "A\tB\n1\t1.25\n", {"0.00", "0.25", "0.50", "0.75", "1.00", "1.25"}},
        {ChartKind::bar, "bar", "A\tB\n1\t0,5\n2\t1\n", {"0,0", "0,2", "0,4", "0,6", "0,8", "1,0"}},
        {ChartKind::bar, "bar unit=%", "A\tB\n1\t50\n", {"0%", "10%", "20%", "30%", "40%", "50%"}},
        {ChartKind::bar, "bar unit=\" °C\"", "A\tB\n1\t-15\n2\t20\n",
         {"-20 °C", "-10 °C", "0 °C", "10 °C", "20 °C"}},
        {ChartKind::stack, "stack", "A\tB\tC\n1\t3\t4\n2\t5\t\n", {"0", "2", "4", "6", "8"}},
        {ChartKind::bar, "bar", "A\tB\n1\t0.5\n", {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
        {ChartKind::bar, "bar", "A\tB\n1\t0.05\n", {"0.00", "0.01", "0.02", "0.03", "0.04", "0.05"}},
        {ChartKind::bar, "bar", "A\tB\n1\t0.0025\n", {"0.0000", "0.0005", "0.0010", "0.0015", "0.0020", "0.0025"}},
        {ChartKind::bar, "bar", "A\tB\n1\t0.00005\n", {"0.00000", "0.00001", "0.00002", "0.00003", "0.00004", "0.00005"}},
        {ChartKind::bar, "bar", "A\tB\n1\t25000\n", {"0", "5000", "10000", "15000", "20000", "25000"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tick_labels(svg_of(c.kind, c.info, c.text)), c.ticks) << c.info << " | " << c.text;
}

TEST(ChartTest, LineChartDrawsZeroLineOnlyWhenTheAxisCrossesZero) {
    EXPECT_THAT(svg_of(ChartKind::line, "line", "A\tB\n1\t50\n2\t70\n"), Not(HasSubstr("class=\"zero\"")));
    // An axis that only touches zero at its edge draws no zero line; a bar chart always draws one.
    EXPECT_THAT(svg_of(ChartKind::line, "line", "A\tB\n1\t0\n2\t70\n"), Not(HasSubstr("class=\"zero\"")));
    EXPECT_THAT(svg_of(ChartKind::line, "line", "A\tB\n1\t-5\n2\t7\n"), HasSubstr("class=\"zero\""));
    EXPECT_THAT(svg_of(ChartKind::bar, "bar", "A\tB\n1\t50\n2\t70\n"), HasSubstr("class=\"zero\""));
}

TEST(ChartTest, SingleSeriesHasAnEmptyLegend) {
    const std::string svg = svg_of(ChartKind::bar, "bar", "Year\tBoats\n2024\t12\n");
    EXPECT_THAT(svg, HasSubstr("<g class=\"legend\" fill=\"currentColor\">\n</g>\n"));
    // With a legend row, the same chart is 318 high (26 more), as in the Boats chart.
    EXPECT_EQ(viewbox_height(svg), "292");
}

TEST(ChartTest, LegendEntriesWrapToNewRows) {
    const std::string name(30, 'n');  // 30 × 7.5 + 32 = 257 units per entry
    const std::string svg = svg_of(ChartKind::bar, "bar", "A\t" + name + "\t" + name + "\t" + name + "\n1\t2\t3\t4\n");
    // The second entry starts at 17.5 + 257 = 274.5. A third would start at 531.5 and run past
    // 640, so it wraps.
    EXPECT_THAT(svg, HasSubstr("<rect x=\"274.5\" y=\"10\" width=\"10\" height=\"10\"/>"));
    EXPECT_THAT(svg, HasSubstr("<g class=\"s3\" fill=\"#009e73\"><rect x=\"17.5\" y=\"30\" width=\"10\" height=\"10\"/></g>"
                               "<text x=\"31.5\" y=\"39\">"));
    EXPECT_EQ(viewbox_height(svg), "338");  // last row 28 + 26 + 260 + 24
}

TEST(ChartTest, EighthSeriesReusesTheFirstColour) {
    const std::string svg = svg_of(ChartKind::bar, "bar", "A\ta\tb\tc\td\te\tf\tg\th\n1\t1\t2\t3\t4\t5\t6\t7\t8\n");
    // Seven colours are used in turn; the eighth series keeps its own class s8 but takes the first
    // colour.
    EXPECT_THAT(svg, HasSubstr("<g class=\"series s8\" fill=\"#0072b2\">"));
    EXPECT_THAT(svg, HasSubstr("<g class=\"series s7\" fill=\"#999999\">"));
}

TEST(ChartTest, PointLabelsAreThinnedToFit) {
    std::string text = "Year\tBoats\n";
    for (int i = 0; i < 100; ++i) text += std::to_string(2000 + i) + "\t" + std::to_string(i + 1) + "\n";
    const std::string svg = svg_of(ChartKind::line, "line", text);
    EXPECT_EQ(tick_labels(svg).back(), "100");  // L = 3 × 7.5 + 10 = 32.5, slot 5.995: every 7th label
    const auto labels = point_labels(svg);
    // Labels 0, 7, ..., 98 make 15.
    ASSERT_EQ(labels.size(), 15u);
    EXPECT_EQ(labels[0], "2000");
    EXPECT_EQ(labels[1], "2007");
    EXPECT_EQ(labels[14], "2098");
}

// The written point labels as drawn: each one's middle and estimated width.
std::vector<std::pair<double, double>> drawn_point_labels(const std::string& svg) {
    std::vector<std::pair<double, double>> labels;
    const std::regex re(R"re(<text x="([^"]*)" y="[^"]*"(?: direction="rtl")? text-anchor="middle">([^<]*)</text>)re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
        labels.emplace_back(std::stod((*it)[1]), text_width((*it)[2].str()));
    }
    return labels;
}

// A label too wide to stand centred under its point at an end of the chart is moved in until it
// fits, and labels are thinned further when that would crowd the next one (8 units between).
TEST(ChartTest, PointLabelsStayInsideThePicture) {
    // Rows "<before>i<after>" with value i, for i from 1 to count.
    const auto weeks = [](std::string_view before, std::string_view after, int count) {
        std::string text = "Week\tBoats\n";
        for (int i = 1; i <= count; ++i) text += ::fmt::format("{}{}{}\t{}\n", before, i, after, i);
        return text;
    };
    // Each case is the name, the text, the number of labels written, and the middles of the first
    // and last.
    const std::vector<std::tuple<std::string, std::string, std::size_t, double, double>> cases = {
        // Slots of 46.7 from 25: every 3rd label would do, but the last one moved in from 608.7 to
        // 576.2 would crowd the one before it, so every 4th is written.
        {"13 English weeks", weeks("Week ", " of spring", 13), 4, 60, 576.2},
        {"13 Persian weeks", weeks("هفتهٔ ", " از فصل بهار", 13), 3, 71.2, 515.3},
        {"one label wider than the picture", "A\tB\n" + std::string(90, 'x') + "\t1\n", 1, 320, 320},
        // Labels that fit stay centred under their points: 25 + 303.5 × 0.5 and 25 + 303.5 × 1.5.
        {"two years", BOATS, 2, 176.8, 480.2},
    };
    for (const auto& [name, text, count, first, last] : cases) {
        const auto labels = drawn_point_labels(svg_of(ChartKind::bar, "bar", text));
        ASSERT_EQ(labels.size(), count) << name;
        EXPECT_DOUBLE_EQ(labels.front().first, first) << name;
        EXPECT_DOUBLE_EQ(labels.back().first, last) << name;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const auto [middle, width] = labels[i];
            // Written with one decimal, a middle may stand 0.05 off.
            if (width < 640) EXPECT_TRUE(middle >= width / 2 - 0.05 && middle + width / 2 <= 640.05) << name << " label " << i;
            // Neighbours must be at least half of each one's width plus 8 apart, middle to middle.
            if (i > 0) EXPECT_GE(middle - labels[i - 1].first, (width + labels[i - 1].second) / 2 + 8) << name << " label " << i;
        }
    }
}

TEST(ChartTest, LongLineChartsDotOnlyIsolatedValues) {
    std::string text = "A\tB\n";
    // Points 5 and 6 have each other as neighbours, so they are joined by a line and drawn without
    // dots.
    for (int i = 0; i < 41; ++i) text += std::to_string(i) + "\t" + (i == 0 || i == 5 || i == 6 || i == 40 ? "3" : "") + "\n";
    const std::string svg = svg_of(ChartKind::line, "line", text);
    EXPECT_EQ(captures(svg, R"re(<circle cx="([^"]*)")re").size(), 2u);  // points 0 and 40
    // The axis for 3 is 2 to 4, so L = 32.5 and the slot is 599.5 / 41 = 14.62. Point 0 stands at
    // 32.5 + 7.31 = 39.8, and 3 is the middle of 8 to 268, which is 138.
    EXPECT_THAT(svg, HasSubstr("<circle cx=\"39.8\" cy=\"138\" r=\"3\"><title>0: 3</title></circle>\n"));
}

TEST(ChartTest, MissingValuesBreakLinesAndDrawNothing) {
    const std::string text = "A\tB\n1\t1\n2\t\n3\t2\n4\t3\n";
    const std::string svg = svg_of(ChartKind::line, "line", text);
    // Axis 1..3, L = 32.5, slot 149.875: the second point is missing, so the line starts again.
    EXPECT_EQ(captures(svg, R"re(<path d="([^"]*)")re"), (std::vector<std::string>{"M107.4 268 M407.2 138 L557.1 8"}));
    EXPECT_EQ(captures(svg, R"re(<circle cx="([^"]*)")re").size(), 3u);
    // A missing value draws no bar, so four rows give three.
    EXPECT_EQ(captures(svg_of(ChartKind::bar, "bar", text), R"re(<rect x="([^"]*)" y="[^"]*" width="[^"]*" height="[^"]*"><title>)re")
                  .size(),
              3u);
}

TEST(ChartTest, NegativeBarsHangFromTheBaseLine) {
    const std::string svg = svg_of(ChartKind::bar, "bar", "A\tB\na\t-10\nb\t10\n");
    // Axis -10..10: the base line is at 138, a bar of -10 spans 138 to 268.
    EXPECT_THAT(svg, HasSubstr("<rect x=\"62.5\" y=\"138\" width=\"239.8\" height=\"130\"><title>a: -10</title></rect>"));
    // L = 32.5 and the slot is 299.75, so a bar is 0.8 × 299.75 = 239.8 wide. The second starts at
    // 32.5 + 299.75 + 29.975 = 362.2.
    EXPECT_THAT(svg, HasSubstr("<rect x=\"362.2\" y=\"8\" width=\"239.8\" height=\"130\"><title>b: 10</title></rect>"));
}

TEST(ChartTest, StackBarsSitOnTheRunningTotal) {
    const std::string svg = svg_of(ChartKind::stack, "stack", "A\tB\tC\nx\t4\t6\n");
    // Axis 0..10, slot 607: each bar is 0.6 × 607 wide and starts where the previous ended.
    EXPECT_THAT(svg, HasSubstr("<rect x=\"146.4\" y=\"190\" width=\"364.2\" height=\"104\"><title>x, B: 4</title></rect>"));
    // With a legend row, the plot runs from 34 to 294, 26 units per step of 1. B = 4 spans 294 to
    // 190, and C = 6 stacks on it from 190 to 34.
    EXPECT_THAT(svg, HasSubstr("<rect x=\"146.4\" y=\"34\" width=\"364.2\" height=\"156\"><title>x, C: 6</title></rect>"));
}

TEST(ChartTest, VeryLongUnitClampsTheSlotWidth) {
    const std::string svg = svg_of(ChartKind::bar, "bar unit=\"" + std::string(100, 'u') + "\"", "A\tB\na\t5\n");
    // L = 101 × 8.3 + 6 = 844.3 (a 'u' is drawn 8.3 wide) leaves no room: the slot is 1 unit, the
    // bar at least 1 wide.
    EXPECT_THAT(svg, HasSubstr("<rect x=\"844.4\" y=\"8\" width=\"1\" height=\"260\">"));
}

TEST(ChartTest, PointTitleNamesTheSeriesOnlyWhenThereAreSeveral) {
    const ChartData one{{"a<b"}, {"S"}, {{1.0}}, {{"1,0"}}, true};
    // The tooltip uses the cell's own text "1,0" with the unit, and escapes HTML; with one series
    // it names only the label.
    EXPECT_EQ(point_title(one, " %", 0, 0), "<title>a&lt;b: 1,0 %</title>");
    const ChartData two{{"2024"}, {"Sail", "M&M"}, {{1.0}, {2.0}}, {{"1"}, {"2"}}, false};
    // With two series, the tooltip names the series as well. The third argument is the row and the
    // fourth the series.
    EXPECT_EQ(point_title(two, "", 0, 1), "<title>2024, M&amp;M: 2</title>");
}

// Widths are estimated per character: one em for a full-width character (East Asian Width W or
// F), 7.5 for any other; the tick column also knows how wide a common font draws ASCII.
TEST(ChartTest, TextWidthsCountFullWidthCharactersAsOneEm) {
    struct Case {
        std::string text;
        double estimated;
        double drawn;
    };
    // For the drawn width, ASCII characters take their own widths; others, such as the degree
    // sign, fall back to the estimate.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"Motor", 37.5, 11.3 + 8 + 5.1 + 8 + 5.4},
        {"°C", 15, 7.5 + 9.1},                          // the degree sign is narrow (ambiguous width)
        {"서울", 26, 26},                               // Hangul
        {"北京", 26, 26},                               // Han
        {"ひらがなカタカナ", 104, 104},                 // kana
        {"ＡＢ１", 39, 39},                             // full-width forms
        {"ｶﾅ", 15, 15},                                 // half-width katakana
        {"서울 Seoul", 26 + 6 * 7.5, 26 + 4.2 + 8.3 + 8 + 8 + 8.3 + 3.7},
        {"שלום", 30, 30},                               // Hebrew letters are narrow
        {"🚢", 13, 13},                                 // a wide emoji
        {"100%", 30, 3 * 8.3 + 12.4},
        {"-2000000 MWh", 90, 4.7 + 7 * 8.3 + 4.2 + 11.3 + 12.9 + 8.3},
        {"2,5", 22.5, 8.3 + 4.2 + 8.3},
        {"2000명", 43, 4 * 8.3 + 13},
        {"20 °C", 37.5, 2 * 8.3 + 4.2 + 7.5 + 9.1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(text_width(c.text), c.estimated) << c.text;
        EXPECT_NEAR(drawn_text_width(c.text), c.drawn, 1e-9) << c.text;
    }
}

// The plot's left edge: the widest tick label at 7.5 a character plus 10, unless a common font
// draws a label so wide that it would start left of the picture; the label's end stands 6 before.
TEST(ChartTest, TickColumnHoldsTheWidestTickLabelAsDrawn) {
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        // Labels that fit keep the column they had: 2 × 7.5 + 10, 4 × 7.5 + 10, 5 × 7.5 + 10.
        {"bar", "A\tB\n1\t30\n", "25", "30"},
        {"bar", "A\tB\n1\t12.5\n", "40", "12.5"},
        {"bar", "A\tB\n1\t25000\n", "47.5", "25000"},
        // 200% is drawn 37.3 wide: 37.3 + 6.
        {"bar unit=%", "A\tB\n1\t200\n", "43.3", "200%"},
        // -2000000 MWh is drawn 99.5 wide: 99.5 + 6.
        {"bar unit=\" MWh\"", "A\tB\n1\t-2000000\n", "105.5", "-2000000 MWh"},
        // The Hangul counter is one em: 4 × 7.5 + 13 + 10.
        {"bar unit=명", "A\tB\n1\t2000\n", "53", "2000명"},
    };
    for (const auto& [info, text, left, widest] : cases) {
        const std::string svg = svg_of(ChartKind::bar, info, text);
        // The axis line starts at the tick column's edge, each tick label ends 6 before it, and
        // the widest label as drawn must fit in that space.
        EXPECT_THAT(svg, HasSubstr("<line x1=\"" + left + "\" ")) << info;
        const double end = std::stod(left) - 6;
        EXPECT_THAT(svg, HasSubstr(::fmt::format("<text x=\"{}\"", format_number(end)))) << info;
        EXPECT_LE(drawn_text_width(widest), end + 1e-9) << info;
    }
}

TEST(ChartTest, FullWidthLegendEntriesTakeTheirRoom) {
    // Each name is 7 × 13 + 2 × 7.5 = 106 wide, so an entry takes 138 from L = 17.5: the fifth
    // starts a new row (at 7.5 a character all five would share one).
    const std::string name = "정기 여객선 승객";
    std::string header = "A", row = "1";
    for (int i = 0; i < 5; ++i) {
        header += "\t" + name;
        row += "\t" + std::to_string(i + 1);
    }
    const std::string svg = svg_of(ChartKind::bar, "bar", header + "\n" + row + "\n");
    // The second and fourth entries start at 17.5 + 138 and 17.5 + 3 × 138.
    EXPECT_THAT(svg, HasSubstr("<rect x=\"155.5\" y=\"10\" width=\"10\" height=\"10\"/>"));
    EXPECT_THAT(svg, HasSubstr("<rect x=\"431.5\" y=\"10\" width=\"10\" height=\"10\"/>"));
    EXPECT_THAT(svg, HasSubstr("<rect x=\"17.5\" y=\"30\" width=\"10\" height=\"10\"/>"));
}

}  // namespace
}  // namespace qel::chart
