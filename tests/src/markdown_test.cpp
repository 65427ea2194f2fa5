/*
 * Tests Markdown helpers: HTML escaping, Unicode white space handling, strict reading of decimal
 * numbers, tab-separated tables rendered as HTML, and the summary and body texts taken from a
 * page, split at a more marker.
 */
#include "markdown.h"
#include "markdown_block_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qel::markdown {
namespace {

// Exactly & < > " ' are replaced, and existing entities are escaped again. Every other byte passes
// through, UTF-8 letters and newlines included.
TEST(EscapeHtmlTest, EscapesTheFiveSpecialCharactersOnly) {
    EXPECT_EQ(escape_html("\"Tom\" & 'Jerry' <b>"), "&quot;Tom&quot; &amp; &#39;Jerry&#39; &lt;b&gt;");
    EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
    EXPECT_EQ(escape_html("Ärger\nüber €"), "Ärger\nüber €");
}

// ---- Code blocks: errors of the chart and sequence readers, and tab-separated tables ----

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpace) {
    // No-break, ideographic and line-separator spaces are trimmed like ASCII ones.
    EXPECT_EQ(trim_white_space("\u00A0\t x y \u3000\r\n"), "x y");
    EXPECT_EQ(trim_white_space(" \u2028 "), "");
    EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero width space is no white space
    // Counts are in bytes: U+202F takes three bytes in UTF-8, and one ASCII space more gives 4.
    EXPECT_EQ(leading_white_space("\u202F x"), 4u);
    // 'bar' is three bytes, so the no-break space is found at offset 3.
    EXPECT_EQ(find_white_space("bar\u00A0title"), 3u);
    EXPECT_EQ(find_white_space("bar"), std::string_view::npos);
}

// The whole text must be a number: a leading space, a comma, hex, a space between digit groups or
// a NaN payload all give no value. Underflow such as 1e-400 yields 0 and overflow yields infinity.
// NaN is checked with isnan because it never equals itself.
TEST(DecimalFloatTest, ReadsTheStandardGrammarOnly) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"1", 1.0},      {"-1.5", -1.5}, {"+2", 2.0},        {".5", 0.5},   {"5.", 5.0},      {"1e3", 1000.0},
        {"1E-3", 0.001}, {"-0", -0.0},   {"1e-400", 0.0},    {"", {}},      {".", {}},        {"1e", {}},
        {"1 000", {}},   {"0x10", {}},   {"nan(1)", {}},     {" 1", {}},    {"1,5", {}},      {"e5", {}},
        {"--1", {}},     {"1.2.3", {}},  {"infinit", {}},    {"1e+", {}},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal_float(text), value) << text;
    EXPECT_EQ(parse_decimal_float("-Infinity"), -INFINITY);
    EXPECT_EQ(parse_decimal_float("inf"), INFINITY);
    EXPECT_EQ(parse_decimal_float("1e400"), INFINITY);
    EXPECT_TRUE(std::isnan(parse_decimal_float("NaN").value()));
}

// The header cells take the class of their column, and the blank line between rows is skipped.
// '8,5' counts as a number here, though parse_decimal_float rejects '1,5'.
TEST(TsvTableTest, MarksNumericColumnsHeaderIncluded) {
    EXPECT_EQ(tsv_table("Year\tBoats\n2024\t12\n\n2025\t8,5\n"),
              "<table>\n<thead>\n<tr><th class=\"num\">Year</th><th class=\"num\">Boats</th></tr>\n</thead>\n<tbody>\n"
              "<tr><td class=\"num\">2024</td><td class=\"num\">12</td></tr>\n"
              "<tr><td class=\"num\">2025</td><td class=\"num\">8,5</td></tr>\n</tbody>\n</table>\n");
}

// In these rows, column 1 is numeric when at least one row has a non-blank value there and all
// such values are numbers. Rows too short for the column are skipped, and 'nan' and 'Infinity'
// count as numbers, while '12 000' does not.
TEST(TsvTableTest, NumericColumnRules) {
    const std::vector<std::pair<std::vector<std::vector<std::string>>, bool>> cases = {
        {{{"2024", "12"}, {"2025", "8,5"}}, true},
        {{{"2024", "12"}, {"2026", "12 000"}}, false},
        {{{"2024", ""}, {"2025", " "}}, false},  // no values at all
        {{{"2024"}, {"2025", "-1e3"}}, true},    // short rows don't count
        {{{"2024", "nan"}, {"2025", "Infinity"}}, true},
        {{{"2024", "x"}, {"2025", "1"}}, false},
    };
    for (const auto& [rows, numeric] : cases) EXPECT_EQ(is_numeric_column(rows, 1), numeric) << rows.back().back();
}

// Leading blank lines are dropped and header cells trimmed. Each row is cut or padded to the
// header's width, so 'dropped' vanishes and the A&B row gets an empty Note cell; that empty cell
// does not stop Note from being numeric.
TEST(TsvTableTest, RowsFollowTheHeaderColumnsAndEscape) {
    EXPECT_EQ(tsv_table("\n  \nName\t Note \nA&B\n<x>\t1\tdropped\n"),
              "<table>\n<thead>\n<tr><th>Name</th><th class=\"num\">Note</th></tr>\n</thead>\n<tbody>\n"
              "<tr><td>A&amp;B</td><td class=\"num\"></td></tr>\n"
              "<tr><td>&lt;x&gt;</td><td class=\"num\">1</td></tr>\n</tbody>\n</table>\n");
    // Input of blank lines alone gives no table at all, while a header alone gives a table with an
    // empty body.
    EXPECT_EQ(tsv_table(" \n\t\n"), "");
    EXPECT_EQ(tsv_table("Only\n"), "<table>\n<thead>\n<tr><th>Only</th></tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n");
}

}  // namespace
}  // namespace qel::markdown

// ---- Plain text of a page body, for language detection ----

namespace qel::markdown {
namespace {

// The summary is the first paragraph, skipping headings, quotes and lists, and the body joins
// every block's text with spaces; code spans and code blocks vanish, and image alt text is kept.
// With a <!--more--> marker the summary is the text before it, the body is the text after it, and
// has_more is set. The marker is case-sensitive, so <!--More--> is not one.
TEST(MarkdownPlainTextTest, SummaryAndBodyTexts) {
    struct Case {
        std::string_view markdown;
        std::string_view summary;
        std::string_view body;
        bool has_more = false;
    };
    const Case cases[] = {
        {"First *para*\nhere.\n\nSecond [link](x) `code`.\n", "First para here.", "First para here. Second link . "},
        {"# Title\n\n> Quoted\n\n- a\n- b\n\nPara one.\n", "Para one.", "Title Quoted  a b  Para one. "},
        {"```\nfenced code\n```\n\n    indented code\n\nText\n", "Text", "Text "},
        {"Intro text.\n\n<!--more-->\n\nRest *of* it.\n", "Intro text. ", "Rest of it. ", true},
        {"Intro <!-- more --> after\n\nRest\n", "Intro ", " after Rest ", true},
        {"Intro\n\n<!--More-->\n\nRest\n", "Intro", "Intro Rest "},
        {"![alt text](a.png) caption\n", "alt text caption", "alt text caption "},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        PlainTexts texts = markdown_plain_text(c.markdown);
        EXPECT_EQ(texts.summary, c.summary) << c.markdown;
        EXPECT_EQ(texts.body, c.body) << c.markdown;
        EXPECT_EQ(texts.has_more, c.has_more) << c.markdown;
    }
}

// A marker is an Html event whose text is <!--, the word more with optional white space and
// newlines around it, then -->; white space may also surround the whole comment. An event of
// another kind never counts, even with the same text.
TEST(MarkdownPlainTextTest, MoreMarkers) {
    auto html = [](std::string text) {
        md::Event event;
        event.kind = md::EventKind::Html;
        event.text = std::move(text);
        return event;
    };
    EXPECT_TRUE(is_more_marker(html("<!--more-->\n")));
    EXPECT_TRUE(is_more_marker(html(" <!--\n more \n-->")));
    EXPECT_FALSE(is_more_marker(html("<!--More-->")));
    EXPECT_FALSE(is_more_marker(html("<!--more->")));
    EXPECT_FALSE(is_more_marker(html("<!---->")));
    md::Event text = html("<!--more-->");
    text.kind = md::EventKind::Text;
    EXPECT_FALSE(is_more_marker(text));
}

}  // namespace
}  // namespace qel::markdown
