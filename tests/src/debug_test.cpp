/*
 * Checks the debug tag from the text rewrite to the rendered page. rewrite_debug_text turns {%
 * debug %} and {% debugfull %} tags into calls of __qel_debug; value_preview, debug_row and
 * describe_value build the text rows that describe a value. The DebugTag fixture writes a template
 * into a temporary project, loads and renders it, and compares the output. set_debug_enabled
 * chooses between a build, where tags print nothing and each use is recorded for
 * take_debug_entries, and a preview, which writes an HTML table.
 */
#include "debug.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "codes.h"
#include "markdown.h"
#include "temp_folder.h"

namespace qel::debug {
namespace {

namespace fs = std::filesystem;

// Each call takes the expression, the same expression as an escaped string literal, the 1-based
// line where the tag opens, and a mode: 0 is debug alone, 1 debug with an expression, 2 and 3 the
// same for debugfull. Without an expression the value is none and the name empty. Whitespace
// markers are dropped; raw blocks and unclosed tags stay as written, comments are not skipped, and
// names that only begin with debug are left alone.
TEST(RewriteDebugText, TagsBecomeCallsWithTheirLineAndMode) {
    struct Case {
        std::string_view text;
        std::string_view rewritten;
    };
    const Case cases[] = {
        {"\n\n{% debug %}", "\n\n{{ __qel_debug(none, \"\", 3, 0) }}"},
        {"\n\n\n\n\n\n{% debug page.tags %}x", "\n\n\n\n\n\n{{ __qel_debug(page.tags, \"page.tags\", 7, 1) }}x"},
        {"{%- debugfull -%}", "{{ __qel_debug(none, \"\", 1, 2) }}"},
        {"{%+ debugfull  page %}", "{{ __qel_debug(page, \"page\", 1, 3) }}"},
        {"{% debug x ~ \"a\\\\b\" %}", "{{ __qel_debug(x ~ \"a\\\\b\", \"x ~ \\\"a\\\\\\\\b\\\"\", 1, 1) }}"},
        {"{% debug\npage\n%}\n{% debug %}", "{{ __qel_debug(page, \"page\", 1, 1) }}\n{{ __qel_debug(none, \"\", 4, 0) }}"},
        {"{% raw %}{% debug %}{% endraw %}{% debug %}",
         "{% raw %}{% debug %}{% endraw %}{{ __qel_debug(none, \"\", 1, 0) }}"},
        {"{% raw %}\n{% debug %}", "{% raw %}\n{% debug %}"},
        {"{# {% debug %} #}", "{# {{ __qel_debug(none, \"\", 1, 0) }} #}"},
        {"{% debugger %}{% debugfullx %}{% if debug %}", "{% debugger %}{% debugfullx %}{% if debug %}"},
        {"{% debug", "{% debug"},
        {"a {% debug %", "a {% debug %"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewrite_debug_text(c.text), c.rewritten) << c.text;
}

// Length counts characters, not bytes: 60 stay whole, longer text keeps its first 57 characters
// plus an ellipsis, so 56 b and five two-byte é (61 characters) keep one é. Line breaks become
// U+23CE, and true keeps the whole text.
TEST(ValuePreview, MarksLineBreaksAndShortensLongTexts) {
    std::string sixty(60, 'a');
    std::string long_text = std::string(56, 'b') + "\u00e9\u00e9\u00e9\u00e9\u00e9";
    EXPECT_EQ(value_preview("a\nb", false), "a\u23CEb");
    EXPECT_EQ(value_preview(sixty, false), sixty);
    EXPECT_EQ(value_preview(sixty + "b", false), std::string(57, 'a') + "\u2026");
    EXPECT_EQ(value_preview(long_text, false), std::string(56, 'b') + "\u00e9\u2026");
    EXPECT_EQ(value_preview(long_text, true), long_text);
}

// Each nesting level indents its rows by two more spaces, and key a comes before b although it was
// set second. At depth 1 the map's entries still get rows but the list item does not; the
// function's expected summary comes from a second function with the same name and no body.
TEST(DescribeValue, RowsForEachKindOfValue) {
    jinja::ValueMap map;
    map.set("b", 2);
    map.set("a", jinja::ValueList{jinja::Value("x")});
    struct Case {
        std::string label;
        jinja::Value value;
        std::uint32_t depth;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"none", jinja::Value::none(), 1, {debug_row("v", "none", "(not set)", "{{ v }}")}},
        {"undefined", jinja::Value(), 1, {debug_row("v", "undefined", "(not set)", "{{ v }}")}},
        {"truth value", jinja::Value(false), 1, {debug_row("v", "true/false", "false", "{% if v %}")}},
        {"number", jinja::Value(2.5), 1, {debug_row("v", "number", "2.5", "{{ v }}")}},
        {"text", jinja::Value("hi"), 1, {debug_row("v", "text", "\"hi\"", "{{ v }}")}},
        {"empty list", jinja::Value(jinja::ValueList{}), 2, {debug_row("v", "list", "0 items", "{% for x in v %}")}},
        {"map",
         jinja::Value(map),
         2,
         {debug_row("v", "map", "2 keys", "{{ v.KEY }}"), "  " + debug_row("v.a", "list", "1 items", "{% for x in v.a %}"),
          "    " + debug_row("v.a[0]", "text", "\"x\"", "{{ v.a[0] }}"), "  " + debug_row("v.b", "number", "2", "{{ v.b }}")}},
        {"map at depth 1",
         jinja::Value(map),
         1,
         {debug_row("v", "map", "2 keys", "{{ v.KEY }}"), "  " + debug_row("v.a", "list", "1 items", "{% for x in v.a %}"),
          "  " + debug_row("v.b", "number", "2", "{{ v.b }}")}},
        {"function",
         jinja::make_function("f", [](jinja::CallContext&, const jinja::Arguments&) -> jinja::Result<jinja::Value> {
             return jinja::Value::none();
         }),
         1,
         {debug_row("v", "object", jinja::to_display(jinja::make_function("f", nullptr)), "{{ v(...) }}")}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        describe_value("v", c.value, c.depth, false, 0, rows);
        EXPECT_EQ(rows, c.rows) << c.label;
    }
}

// The kind is padded to 10 characters and the value to 40, counting é as one, each followed by a
// space; a name longer than its column is kept whole and followed by one space.
TEST(DebugRow, PadsByCharactersAndNeverCuts) {
    EXPECT_EQ(debug_row("page.title", "text", "\"\u00e9\"", "{{ page.title }}"),
              "page.title               text       \"\u00e9\"" + std::string(37, ' ') + " {{ page.title }}");
    std::string long_name(30, 'n');
    EXPECT_EQ(debug_row(long_name, "number", "1", "h"), long_name + " number     1" + std::string(39, ' ') + " h");
}

class DebugTag : public ::testing::Test {
protected:
    // The debug switch and the recorded uses are module state that outlives a test, so both are
    // reset here to keep tests independent.
    void TearDown() override {
        set_debug_enabled(false);
        take_debug_entries();
    }

    render::LoadedTemplates load(const std::string& page_html) {
        fs::path file = folder_.path() / "templates" / "page.html";
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << page_html;
        // Templates load from the project folder with the default configuration, so page.html is
        // the only template the tests add.
        return render::Templates::new_(config::default_config(folder_.path()), {}, folder_.path());
    }

    // A failed render returns the diagnostic as text, so tests can search the output for error
    // codes and messages.
    std::string render(const std::string& page_html) {
        render::LoadedTemplates loaded = load(page_html);
        jinja::ValueMap page;
        page.set("title", title_);
        page.set("tags", jinja::ValueList{jinja::Value("a"), jinja::Value("b"), jinja::Value("c")});
        auto result = render::render_named_template(loaded.templates, "page.html", render::page_context(page));
        if (auto* failure = std::get_if<Diagnostic>(&result)) return codes::render_diagnostic(*failure, 2);
        return std::get<std::string>(result);
    }

    static std::string table(std::string_view header, const std::vector<std::string>& rows) {
        std::string out(
            "<pre class=\"qel-debug\" style=\"background:#fffbe6;color:#222;border:1px solid #c90;padding:0.5em;"
            "font-size:0.8rem;overflow:auto;text-align:left\">");
        out += header;
        for (const std::string& row : rows) out += "\n" + row;
        return out + "</pre>";
    }

    // The angle brackets let the preview tests check that values are HTML-escaped.
    std::string title_ = "Tug <boats>";
    test_support::TempFolder folder_;
};

TEST_F(DebugTag, InABuildWritesNothingAndRecordsTheUse) {
    EXPECT_EQ(render("a\n{% debug %}b{% debug page %}"), "a\nb");
    EXPECT_EQ(take_debug_entries(), (std::vector<DebugUse>{{"page.html", 2}, {"page.html", 2}}));
    EXPECT_TRUE(take_debug_entries().empty());
}

// In the preview, the list gets a row for itself and one for its first item only, each row
// HTML-escaped, and nothing is recorded.
TEST_F(DebugTag, InThePreviewShowsOneValue) {
    set_debug_enabled(true);
    EXPECT_EQ(render("{% debug page.title %}"),
              table("debug: page.html line 1", {markdown::escape_html(debug_row(
                                                   "page.title", "text", "\"Tug <boats>\"", "{{ page.title }}"))}));
    EXPECT_EQ(render("\n{% debug page.tags %}"),
              "\n" + table("debug: page.html line 2",
                           {markdown::escape_html(debug_row("page.tags", "list", "3 items", "{% for x in page.tags %}")),
                            markdown::escape_html("  " + debug_row("page.tags[0]", "text", "\"a\"", "{{ page.tags[0] }}"))}));
    EXPECT_TRUE(take_debug_entries().empty());
}

TEST_F(DebugTag, ShortensLongTextsUnlessFull) {
    set_debug_enabled(true);
    title_ = std::string(100, 't');
    // The escaped opening quote counts towards the 57 kept characters, leaving 56 t before the
    // ellipsis; debugfull shows all 100.
    EXPECT_NE(render("{% debug page.title %}").find("&quot;" + std::string(56, 't') + "\u2026 "), std::string::npos);
    EXPECT_NE(render("{% debugfull page.title %}").find("&quot;" + title_ + "&quot; "), std::string::npos);
}

TEST_F(DebugTag, AllVariablesLeaveOutFunctions) {
    set_debug_enabled(true);
    std::string out = render("{% set n = 1 %}{% debug %}");
    EXPECT_NE(out.find("\nn "), std::string::npos) << out;
    EXPECT_NE(out.find("\npage "), std::string::npos) << out;
    EXPECT_NE(out.find("\n  page.tags "), std::string::npos) << out;
    EXPECT_EQ(out.find("page.tags[0]"), std::string::npos) << out;
    EXPECT_NE(out.find("\nqel "), std::string::npos) << out;
    EXPECT_NE(out.find("\nsite "), std::string::npos) << out;
    EXPECT_EQ(out.find("__qel_debug"), std::string::npos) << out;
    EXPECT_EQ(out.find("highlight_css"), std::string::npos) << out;
    EXPECT_EQ(out.find("range"), std::string::npos) << out;
}

TEST_F(DebugTag, WrongArgumentsAreEngineErrors) {
    set_debug_enabled(true);
    // Calling __qel_debug by hand with five arguments, or with an undefined value, produces an
    // engine error in the output.
    EXPECT_NE(render("{{ __qel_debug(1, 'x', 1, 1, 5) }}").find("qel3002"), std::string::npos);
    EXPECT_NE(render("{{ __qel_debug(1, nothing, 1, 1) }}").find("undefined value: `nothing` is undefined"),
              std::string::npos);
}

}  // namespace
}  // namespace qel::debug
