/*
 * Tests the pass that turns Markdown code blocks in parsed events into highlighted code, tables,
 * charts and sequence diagrams, and that reports notes and errors. render_page puts an empty
 * two-line front matter before the body, parses only the body, runs render_code_block, then
 * renders the events to HTML and the diagnostics to text. The tests check which info string picks
 * which output, how terminal sessions are marked, how the language guess decides, and where block
 * errors are placed in the page file.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "codes.h"
#include "highlight.h"
#include "markdown.h"
#include "markdown_code_blocks.h"
#include "markdown/html.h"
#include "markdown/parser.h"

namespace qel::markdown {
namespace {

// This path opens every expected diagnostic string.
constexpr std::string_view page_path = "content/harbor/index.md";
constexpr std::string_view front_matter = "+++\n+++\n";

struct RenderedPage {
    std::string html;
    std::vector<CodeBlockNote> notes;
    std::vector<std::string> diagnostics;  // as the collector prints them
};

// Runs the code-block pass over a page whose body follows a two-line front matter.
RenderedPage render_page(std::string_view body, bool guess_code_lang = false) {
    const std::string page = std::string(front_matter) + std::string(body);
    // The source holds the whole page and the body's start offset, while md::parse sees only the
    // body. Together they let positions come out as page lines.
    const MarkdownSource source{std::string(page_path), page, front_matter.size()};
    RenderedPage rendered;
    std::vector<Diagnostic> diagnostics;
    // Blocks that get a guessed language add a note to rendered.notes, and block errors go into
    // diagnostics.
    const auto events = render_code_block(md::parse(body), source, guess_code_lang, rendered.notes, diagnostics);
    rendered.html = md::to_html(events);
    for (const Diagnostic& diagnostic : diagnostics) {
        // Every block diagnostic must arrive at the default level. Rendering it with LEVEL_ERROR
        // gives the "error[...]" prefix the expected strings use.
        EXPECT_EQ(diagnostic.level, LEVEL_DEFAULT);
        rendered.diagnostics.push_back(codes::render_diagnostic(diagnostic, LEVEL_ERROR));
    }
    return rendered;
}

// The text must end with its own line feed, or the closing fence would join its last line.
std::string fenced(std::string_view info, std::string_view text) {
    return "```" + std::string(info) + "\n" + std::string(text) + "```\n";
}

// The result of syntax_name is dereferenced unchecked, so the word must name a known syntax.
std::string highlighted(std::string_view word, std::string_view text) {
    return highlight::highlight_code(*highlight::syntax_name(word), text);
}

// This is the output when no language is chosen: a code element with no class, and < escaped.
const std::string plain_ab = "<pre class=\"highlight\"><code>a &lt; b\n</code></pre>\n";

TEST(CodeBlockTest, InfoStringChoosesWhatTheBlockBecomes) {
    const std::string python = "<pre class=\"highlight\"><code class=\"language-python\">" +
                               highlighted("python", "a < b\n") + "</code></pre>\n";
    const std::string rust = "<pre class=\"highlight\"><code class=\"language-rust\">" +
                             highlighted("rust", "a < b\n") + "</code></pre>\n";
    // Language words match in any case ("Python"), and text after a comma or space is ignored.
    // "tsv,wide" stays plain while "tsv wide" makes a table. mermaid, TEXT and none all fall back
    // to plain.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Python", python},
        {"Bar", plain_ab},  // chart words are case-sensitive, and Bar names no syntax
        {"rust,ignore", rust},
        {"rust {linenos=true}", rust},
        {"{.rust}", plain_ab},  // no language word, and guessing is off
        {"", plain_ab},
        {"tsv,wide", plain_ab},
        {"mermaid", plain_ab},
        {"TEXT", plain_ab},
        {"none", plain_ab},
    };
    for (const auto& [info, html] : cases) {
        const RenderedPage page = render_page(fenced(info, "a < b\n"));
        EXPECT_EQ(page.html, html) << info;
        // guess_code_lang defaults to false, so no block here may produce a note.
        EXPECT_TRUE(page.notes.empty()) << info;
    }
}

TEST(CodeBlockTest, EmptyTextBlockIsTheBareWrapper) {
    EXPECT_EQ(render_page(fenced("text", "")).html, "<pre class=\"highlight\"><code></code></pre>\n");
}

TEST(CodeBlockTest, TsvBlockIsJustTheTable) {
    // The first row is the header. A column of numbers gets class num on both its header cell and
    // its body cells.
    EXPECT_EQ(render_page(fenced("tsv wide", "Boat\tCrew\nTug\t3\n")).html,
              "<table>\n<thead>\n<tr><th>Boat</th><th class=\"num\">Crew</th></tr>\n</thead>\n<tbody>\n"
              "<tr><td>Tug</td><td class=\"num\">3</td></tr>\n</tbody>\n</table>\n");
}

TEST(CodeBlockTest, TerminalSessionHighlightsOnlyCommandsAfterAPrompt) {
    // Only a line that starts with "$ " at column 0 splits into a prompt span and a command
    // highlighted as bash. An indented "  $ ls", a bare "$" and other lines are output spans, and
    // an empty line stays empty with no span.
    const std::string expected = "<pre class=\"highlight\"><code class=\"language-linuxcli\">"
                                 "<span class=\"hl-prompt\">$ </span>" +
                                 highlighted("bash", "ls -l\n") +
                                 "<span class=\"hl-output\">total 0</span>\n"
                                 "\n"
                                 "<span class=\"hl-output\">  $ ls</span>\n"
                                 "<span class=\"hl-output\">$</span>\n"
                                 "<span class=\"hl-output\">a &amp; b</span>\n"
                                 "</code></pre>\n";
    // These four info words, in any case, give the same linuxcli output.
    for (const char* info : {"console", "Terminal", "linuxcli", "shell-session"}) {
        EXPECT_EQ(render_page(fenced(info, "$ ls -l\ntotal 0\n\n  $ ls\n$\na & b\n")).html, expected) << info;
    }
}

TEST(CodeBlockTest, GuessedBlocksGetANoteWithTheirLine) {
    const std::string body = "Text.\n\n    $ make\n    done\n\n```\nplain words\n```\n\n```{.x}\nimport os\n```\n\n"
                             "```python\nimport os\n```\n";
    const RenderedPage page = render_page(body, true);
    ASSERT_EQ(page.notes.size(), 3u);
    EXPECT_EQ(page.notes[0].line, 5u);
    EXPECT_EQ(page.notes[0].language, "linuxcli");
    EXPECT_EQ(page.notes[1].line, 8u);
    EXPECT_EQ(page.notes[1].language, "text");
    EXPECT_EQ(page.notes[2].line, 12u);
    EXPECT_EQ(page.notes[2].language, "python");
    EXPECT_NE(page.html.find("<code class=\"language-linuxcli\"><span class=\"hl-prompt\">$ </span>"), std::string::npos);
    EXPECT_NE(page.html.find("<pre class=\"highlight\"><code>plain words\n</code></pre>"), std::string::npos);
    EXPECT_NE(page.html.find("<code class=\"language-python\">"), std::string::npos);

    // The same body with guessing off gives no notes at all.
    EXPECT_TRUE(render_page(body, false).notes.empty());
}

TEST(CodeBlockTest, GuessFollowsTheFirstTestThatDecides) {
    using Kind = GuessedLanguage::Kind;
    const GuessedLanguage none{};
    const GuessedLanguage terminal{Kind::terminal_session, {}};
    // A guessed language has kind language and a name. The terminal guess has an empty name.
    const auto language = [](const char* name) { return GuessedLanguage{Kind::language, name}; };
    // The guess tries its tests in order, and the first one that decides wins. Blank lines before
    // a prompt are skipped, but a leading space stops the prompt test. Shebangs map interpreters
    // to languages, and an unknown one ends the guess at none. CSS needs a rule that opens and a
    // closing-brace line, and loses to js when a function appears. Python needs two markers when a
    // semicolon appears. A line ending in CR LF still gives none.
    const std::vector<std::pair<std::string, GuessedLanguage>> cases = {
        {"", none},
        {"\n  \n$ ls\n", terminal},
        {"$\n", none},  // shorter than two bytes: the prompt test does not apply
        {" $ ls\n", none},
        {"#!/usr/bin/env python3\nls -la\n", language("python")},
        {"#!/bin/zsh\n", language("bash")},
        {"#!/usr/bin/env node\n", language("js")},
        {"#!/usr/bin/perl\n#include <stdio.h>\n", none},  // an unknown shebang ends the guess
        {"  #include \"boat.h\"\n", language("c")},
        {"int main(void) { return 0; }\n", language("c")},
        {"int main(void) { return 0 }\n", none},
        {"\n  <!DOCTYPE html>\n", language("html")},
        {"<HTML lang=en>", language("html")},
        {"<p>Hello</p>", language("html")},
        {"<br>\n", none},
        {"body {\n  color: red;\n}\n", language("css")},
        {"body {\n  color: red;\n  }\n", language("css")},
        {"color: red;\n", none},  // no rule opens
        {"a {\n  b: f(x);\n}\n", none},
        {"a {\n  color: red;\n}\nfunction x() {}\n", language("js")},  // not CSS: it has a function
        {"import os\n", language("python")},
        {"import os\nx = 1;\n", none},  // one marker and a semicolon
        {"import os\nimport sys\nx = 1;\n", language("python")},
        {"from a import b\nclass Boat(Base):  \n", language("python")},
        {"class Boat {\n", none},
        {"ls -la\n", language("bash")},
        {"ls -la\nthe harbor\n", none},
        {"cd /tmp\nls\n", language("bash")},
        {"for f in *; do\n  echo $f\ndone\n", language("bash")},
        {"if [ -f x ]\nfi\n", language("bash")},
        {"const a = 1\nlet b = 2\n", language("js")},
        {"const a = 1;\n", language("js")},
        {"const a = 1\n", none},
        {"items.map(x => {\n", none},
        {"plain words\r\nmore words\r\n", none},
    };
    for (const auto& [text, guess] : cases) {
        const GuessedLanguage got = guess_code_language(text);
        // The kind is printed as an int so that a failure shows what was guessed.
        EXPECT_TRUE(got == guess) << text << " gave kind " << static_cast<int>(got.kind) << " " << got.name;
    }
}

TEST(CodeBlockTest, JavascriptLinesAndClosingBraces) {
    // Of five lines, four count as javascript. A line holding only whitespace and } is a
    // closing-brace line, and "a { }" is not.
    EXPECT_EQ(count_javascript_lines("function f() {\n  console.log(1)\n  document.title\nx => {\nlet\n"), 4u);
    EXPECT_TRUE(has_closing_brace_line("a {\n \t} \n"));
    EXPECT_FALSE(has_closing_brace_line("a { }\n"));
}

// A bar chart with a title option. Its tab-separated rows give a header of series names, then one
// row per year.
constexpr std::string_view boats_chart =
    "```bar title=\"Boats in the harbor\"\nYear\tSail\tMotor\n2024\t21\t25\n2025\t26\t24\n```\n";

TEST(CodeBlockTest, ChartBlockBecomesAFigure) {
    const RenderedPage page = render_page(boats_chart);
    EXPECT_TRUE(page.diagnostics.empty());
    // The title becomes the svg's aria-label and the figcaption. The diagnostics must be empty for
    // the figure to appear.
    EXPECT_TRUE(page.html.starts_with("<figure class=\"chart chart-bar\">\n<svg viewBox=\"0 0 640 318\" font-size=\"13\" "
                                      "direction=\"ltr\" role=\"img\" aria-label=\"Boats in the harbor\">"))
        << page.html;
    // Each bar carries a title naming its row and series, here 2025 and Motor: 24.
    EXPECT_NE(page.html.find("<rect x=\"480.2\" y=\"86\" width=\"121.4\" height=\"208\"><title>2025, Motor: 24</title></rect>"),
              std::string::npos);
    EXPECT_NE(page.html.find("<figcaption>Boats in the harbor</figcaption>"), std::string::npos);
}

TEST(CodeBlockTest, SequenceBlockBecomesADiagram) {
    const RenderedPage page = render_page(
        fenced("sequence", "Browser -> Server: GET /hello/\nServer -> Server: read the file\nServer --> Browser: 200 OK\n"));
    EXPECT_TRUE(page.diagnostics.empty());
    EXPECT_NE(page.html.find("<svg viewBox=\"0 0 291.8 176\" width=\"291.8\" height=\"176\" font-size=\"13\" "
                             "direction=\"ltr\" role=\"img\" aria-label=\"Sequence diagram\">"),
              std::string::npos)
        << page.html;
    // A --> message is drawn as a dashed line, here from the Server lifeline back to Browser.
    EXPECT_NE(page.html.find("<line x1=\"150.2\" y1=\"138\" x2=\"48.2\" y2=\"138\" stroke-dasharray=\"6 4\"/>"),
              std::string::npos);
}

TEST(CodeBlockTest, BlockErrorsArePlacedInThePageFile) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {fenced("bar", "Year\tBoats\n2024\tmany\n"),
         {"content/harbor/index.md:7:6: error[qel2040 chart]: 'many' is not a number; leave the cell empty for a "
          "missing value"}},
        {fenced("sequence", "Browser -> Server: GET\n\nServer answers\n"),
         {"content/harbor/index.md:8:1: error[qel2041 sequence]: 'Server answers' is not a message; write: Sender -> "
          "Receiver: text"}},
        // Columns count characters from the line's start; on the fence line, from the info string.
        {fenced("sequence", "  Server answers\n"),
         {"content/harbor/index.md:6:3: error[qel2041 sequence]: 'Server answers' is not a message; write: Sender -> "
          "Receiver: text"}},
        {fenced("sequence", "\u3000\u3000Server answers\n"),
         {"content/harbor/index.md:6:3: error[qel2041 sequence]: 'Server answers' is not a message; write: Sender -> "
          "Receiver: text"}},
        {fenced("bar", "ماه\tکتاب‌ها\nفروردین\t۱۲\n"),
         {"content/harbor/index.md:7:9: error[qel2040 chart]: '۱۲' is not a number; leave the cell empty for a "
          "missing value"}},
        {fenced("bar title=\"کتاب‌ها\" size=big", "ماه\tکتاب‌ها\nفروردین\t12\n\u00e9t\u00e9\t\t4\n"),
         {"content/harbor/index.md:5:24: error[qel2040 chart]: unknown chart option 'size'; known: title, unit",
          "content/harbor/index.md:8:6: error[qel2040 chart]: this row has 3 columns, the header has 2"}},
        {"- item\n\n  ~~~~ sequence colour=red\n  A -> B\n  ~~~~\n",
         {"content/harbor/index.md:7:17: error[qel2041 sequence]: unknown diagram option 'colour'; known: title"}},
        {fenced("line size=big", "Year\tBoats\n2024\tmany\n"),
         {"content/harbor/index.md:5:9: error[qel2040 chart]: unknown chart option 'size'; known: title, unit",
          "content/harbor/index.md:7:6: error[qel2040 chart]: 'many' is not a number; leave the cell empty for a "
          "missing value"}},
    };
    for (const auto& [body, diagnostics] : cases) {
        const RenderedPage page = render_page("Before.\n\n" + body + "\nAfter.\n");
        EXPECT_EQ(page.diagnostics, diagnostics) << body;
        // A block with errors gives no figure, and the text around it still renders.
        EXPECT_EQ(page.html.find("<figure"), std::string::npos) << body;
        EXPECT_NE(page.html.find("<p>Before.</p>"), std::string::npos) << body;
        EXPECT_NE(page.html.find("<p>After.</p>"), std::string::npos) << body;
    }
}

TEST(CodeBlockTest, EventsOutsideBlocksStayAsTheyAre) {
    std::vector<CodeBlockNote> notes;
    std::vector<Diagnostic> diagnostics;
    const MarkdownSource source{std::string(page_path), "", 0};
    // An empty event list comes back empty.
    EXPECT_TRUE(render_code_block({}, source, true, notes, diagnostics).empty());

    const std::string body = "# Boats\n\n```text\nx\n```\n\n*Sail*\n";
    const md::Events events = md::parse(body);
    const md::Events rendered = render_code_block(events, source, true, notes, diagnostics);
    // The code block's events become one Html event, two fewer events here. That event keeps the
    // start offset of the block's first event, and the events around it are unchanged.
    ASSERT_EQ(rendered.size(), events.size() - 2);
    EXPECT_EQ(rendered[3].kind, md::EventKind::Html);
    EXPECT_EQ(rendered[3].start, events[3].start);
    EXPECT_EQ(md::to_html(rendered), "<h1>Boats</h1>\n<pre class=\"highlight\"><code>x\n</code></pre>\n<p><em>Sail</em></p>\n");
}

}  // namespace
}  // namespace qel::markdown
