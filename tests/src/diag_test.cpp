/*
 * Covers the diagnostic code table, the rendering of diagnostics and reports, level resolution,
 * collection into Diagnostics, and mapping a byte offset to a line and column. Rendered paths are
 * shown relative to the folder set with paths::set_working_folder, so tests that set one restore
 * "." at their end. The level of a diagnostic comes from its code's default, the site-wide checks
 * and per-folder entries; push_diagnostic applies it, drops what is off, counts per code and
 * prints unless quiet. LineIndex must place offsets exactly as the line_column function does.
 */
#include "diag.h"

#include <gtest/gtest.h>

#include "codes.h"
#include "paths.h"

namespace qel {
namespace {

// Codes must be strictly ascending, and a code is configurable exactly when it defaults to a
// warning or is 5001 or 5002; 1007 has no entry.
TEST(Codes, TableHas54RowsInCodeOrderAndOnlyWarningsOrLinkErrorsConfigurable) {
    auto rows = codes::all_codes();
    ASSERT_EQ(rows.size(), 54u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].code, rows[i].code);
    for (const codes::CodeInfo& row : rows) {
        bool link_error = row.code == 5001 || row.code == 5002;
        EXPECT_EQ(row.configurable, row.default_level == LEVEL_WARNING || link_error) << row.code;
    }
    ASSERT_TRUE(codes::code_info(2201));
    EXPECT_EQ(codes::code_info(2201)->name, "date");
    EXPECT_FALSE(codes::code_info(1007));
}

TEST(Codes, UnregisteredCodeStopsTheProgram) {
    // The child re-runs the program up to this point instead of forking a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(codes::render_diagnostic(diag::make_diagnostic(1234, "x"), 2), "unregistered code qel1234");
}

// The level is passed to render_diagnostic and picks the word shown: code 1002 renders as a
// warning with both 1 and 0.
struct RenderCase {
    std::optional<std::string> path;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
    std::uint16_t code;
    std::uint8_t level;
    std::vector<std::string> notes;
    std::string expected;
};

// Paths under the working folder become relative; line and column appear only when a path and both
// numbers are present. Each note starts a new line indented by two spaces, while lines inside a
// note keep their own indentation.
TEST(Codes, RenderDiagnostic) {
    paths::set_working_folder("/work/site");
    const RenderCase cases[] = {
        {{}, {}, {}, 1006, 2, {}, "error[qel1006 usage]: unknown command 'buidl'"},
        {"/work/site/content/foo/index.md", 3, 25, 2201, 2, {},
         "content/foo/index.md:3:25: error[qel2201 date]: unknown command 'buidl'"},
        {"qel.toml", {}, {}, 1002, 1, {}, "qel.toml: warning[qel1002 config-unknown-key]: unknown command 'buidl'"},
        {"qel.toml", {}, 7, 1002, 0, {}, "qel.toml: warning[qel1002 config-unknown-key]: unknown command 'buidl'"},
        {{}, 4, 2, 1005, 2, {}, "error[qel1005 no-project]: unknown command 'buidl'"},
        {{}, {}, {}, 1005, 2, {"Go into your project:\n    cd site", "Next"},
         "error[qel1005 no-project]: unknown command 'buidl'\n  Go into your project:\n    cd site\n  Next"},
    };
    for (const RenderCase& c : cases) {
        Diagnostic diagnostic = diag::make_diagnostic(c.code, "unknown command 'buidl'");
        diagnostic.path = c.path;
        diagnostic.line = c.line;
        diagnostic.column = c.column;
        diagnostic.notes = c.notes;
        EXPECT_EQ(codes::render_diagnostic(diagnostic, c.level), c.expected);
    }
    paths::set_working_folder(".");
}

// Control bytes in message, path and notes become uppercase \xHH: ESC, BEL, CR, LF, tab, DEL, the
// two UTF-8 bytes of U+009B, and a NUL, kept by building that note with an explicit length of 10.
// Only the newlines that separate notes stay real.
TEST(Codes, RenderedDiagnosticsShowControlCharactersEscaped) {
    paths::set_working_folder("/work/site");
    Diagnostic diagnostic = diag::make_diagnostic(2004, "title '\x1b]0;pwned\x07\x1b[2J' \r\n\t\x7f\u009b!");
    diagnostic.path = "/work/site/content/a\x1b[31m/index.md";
    diagnostic.notes = {"Lines:\n  one\x1b[0m", std::string("nul \0 here", 10)};
    EXPECT_EQ(codes::render_diagnostic(diagnostic, LEVEL_ERROR),
              "content/a\\x1B[31m/index.md: error[qel2004 front-matter-value]: "
              "title '\\x1B]0;pwned\\x07\\x1B[2J' \\x0D\\x0A\\x09\\x7F\\xC2\\x9B!\n"
              "  Lines:\n  one\\x1B[0m\n"
              "  nul \\x00 here");
    paths::set_working_folder(".");
}

// Reports keep newlines and tabs but escape ESC and a byte that is not valid UTF-8; they go to
// stdout unless a stream is given.
TEST(Diag, ReportsShowControlCharactersEscapedButKeepTheirLayout) {
    testing::internal::CaptureStdout();
    diag::print_report("Skipped:\n\tcontent/a/  \x1b[31mred\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Skipped:\n\tcontent/a/  \\x1B[31mred\n");
    testing::internal::CaptureStderr();
    diag::print_report("caf\xE9\n", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caf\\xE9\n");
}

struct LevelCase {
    std::uint16_t code;
    std::optional<std::string> path;
    std::uint8_t expected;
};

// folder_checks is keyed by folder path relative to the site, and site_checks names checks, not
// numbers.
TEST(Diag, LevelResolution) {
    Diagnostics diags;
    diags.site_checks = {{"url-name", LEVEL_ERROR}, {"dotfile", LEVEL_OFF}, {"img-alt", LEVEL_ERROR}};
    diags.folder_checks["content/a"] = {{"img-alt", LEVEL_OFF}, {"url-collision", LEVEL_WARNING}};
    diags.folder_checks["content/a/b"] = {{"link-text", LEVEL_ERROR}};
    diags.folder_checks["content/c"] = {};
    const LevelCase cases[] = {
        {2012, {}, LEVEL_ERROR},                             // from [checks]
        {2012, "content/x/index.md", LEVEL_ERROR},          // no folder entry on the way
        {2021, {}, LEVEL_WARNING},                           // default
        {2105, "content/a/index.md", LEVEL_OFF},             // folder wins over [checks]
        {2105, "content/a/b/index.md", LEVEL_ERROR},         // nearest entry lacks it: [checks]
        {2111, "content/a/b/index.md", LEVEL_ERROR},         // nearest entry names it
        {2111, "content/a/index.md", LEVEL_WARNING},         // the inner folder's entry is not consulted
        {2105, "content/c/d/index.md", LEVEL_ERROR},         // an empty entry defers to [checks]
        {2010, "content/a/index.md", LEVEL_ERROR},           // not configurable
        {2105, {}, LEVEL_ERROR},                             // no path: [checks] only
    };
    for (const LevelCase& c : cases) {
        EXPECT_EQ(diag::diagnostic_level(diags, c.code, c.path), c.expected)
            << c.code << " " << c.path.value_or("-");
    }
}

// Code 2020, set off in the checks, leaves no trace. 2012 is a warning for the loose page and an
// error for the strict one; per_code keeps the first level seen with a count of 2, while each
// pushed diagnostic still lands in its own list. A level set on the diagnostic itself overrides
// the off setting.
TEST(Diag, PushDropsOffAndCountsPerCodeByFirstLevel) {
    Diagnostics diags;
    diags.quiet = true;
    diags.site_checks = {{"dotfile", LEVEL_OFF}};
    diags.folder_checks["content/strict"] = {{"url-name", LEVEL_ERROR}};
    diag::push_diagnostic(diags, diag::make_diagnostic(2020, "skipped"));
    EXPECT_TRUE(diags.per_code.empty());
    EXPECT_TRUE(diags.warnings.empty());

    Diagnostic loose = diag::make_diagnostic(2012, "renamed");
    loose.path = "content/loose/index.md";
    Diagnostic strict = diag::make_diagnostic(2012, "renamed");
    strict.path = "content/strict/index.md";
    diag::push_diagnostic(diags, loose);
    diag::push_diagnostic(diags, strict);
    EXPECT_EQ(diags.per_code.at(2012), std::make_pair(LEVEL_WARNING, std::uint64_t{2}));
    EXPECT_EQ(diags.error_count, 1u);
    ASSERT_EQ(diags.warnings.size(), 1u);
    ASSERT_EQ(diags.errors.size(), 1u);
    EXPECT_EQ(diags.errors[0], "content/strict/index.md: error[qel2012 url-name]: renamed");

    Diagnostic explicit_level = diag::make_diagnostic(2020, "kept");
    explicit_level.level = LEVEL_WARNING;
    diag::push_diagnostic(diags, explicit_level);
    EXPECT_EQ(diags.warnings.size(), 2u);
}

// Each push prints its rendered line to stderr; quiet silences it but the error is still counted.
TEST(Diag, PushPrintsUnlessQuiet) {
    Diagnostics diags;
    testing::internal::CaptureStderr();
    diag::push_diagnostic(diags, diag::make_diagnostic(9001, "disk full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error[qel9001 internal]: disk full\n");
    diags.quiet = true;
    testing::internal::CaptureStderr();
    diag::push_diagnostic(diags, diag::make_diagnostic(9001, "disk full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(diags.error_count, 2u);
}

TEST(Diag, NotesChain) {
    // Notes are appended in call order; make_diagnostic leaves the level at LEVEL_DEFAULT and no
    // position.
    Diagnostic d = diag::diagnostic_with_note(diag::diagnostic_with_note(diag::make_diagnostic(1006, "m"), "a"), "b");
    EXPECT_EQ(d.notes, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.level, LEVEL_DEFAULT);
    EXPECT_FALSE(d.path || d.line || d.column);
}

// Lines and columns start at 1, a column counts characters, so é takes one; an offset past the end
// lands just after the last character, and only a line feed ends a line.
TEST(Diag, LineColumn) {
    struct Case {
        std::string_view text;
        std::size_t offset;
        std::pair<std::uint32_t, std::uint32_t> expected;
    };
    const Case cases[] = {
        {"abc", 0, {1, 1}},
        {"ab\ncd", 3, {2, 1}},
        {"ab\ncd", 4, {2, 2}},
        {"ab\ncd", 99, {2, 3}},
        {"\xC3\xA9x", 2, {1, 2}},      // é is one column
        {"a\r\nb", 2, {1, 3}},         // a carriage return is an ordinary character
        {"", 0, {1, 1}},
        {"a\n\n", 2, {2, 1}},
        {"a\n\n", 3, {3, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diag::line_column(c.text, c.offset), c.expected) << c.text;
        EXPECT_EQ(diag::LineIndex(c.text).line_column(c.offset), c.expected) << c.text;
    }
}

// One index answers offsets in any order as the scan from the start does.
TEST(Diag, LineIndexPlacesOffsetsInAnyOrder) {
    const std::string_view text = "first\n\xC3\xA9t\xC3\xA9\n\nlast line";
    diag::LineIndex index(text);
    // Offset 7 falls inside the first two-byte é, 12 is the empty line's break, and 99 lies past
    // the end.
    for (std::size_t offset : {20u, 0u, 7u, 13u, 6u, 5u, 12u, 99u}) {
        EXPECT_EQ(index.line_column(offset), diag::line_column(text, offset)) << offset;
    }
}

// One long line of one- and two-byte characters between short ones: every offset, taken from the
// end backwards, is placed as counting from its line's start places it.
TEST(Diag, LineIndexPlacesOffsetsOnOneLongLine) {
    std::string text = "x\n";
    for (int i = 0; i < 300; ++i) text += i % 3 == 0 ? "\xC3\xA9" : "ab";
    text += "\nend";
    diag::LineIndex index(text);
    // Starting at size() + 1 with a post-decrement checks every offset from size() down to 0,
    // including the one just past the end.
    for (std::size_t offset = text.size() + 1; offset-- > 0;) {
        EXPECT_EQ(index.line_column(offset), diag::line_column(text, offset)) << offset;
    }
}

}  // namespace
}  // namespace qel
