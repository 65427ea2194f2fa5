/*
 * Tests render_markdown and its helpers on bodies that follow a two-line front matter in
 * content/boats/index.md, so reported lines start at 3 and relative links resolve against /boats/.
 * The render helper builds the full page text, passes the body and a MarkdownSource to
 * render_markdown and collects its diagnostics. The tests then compare the HTML, summary,
 * description, table of contents, links, images, ids and structure faults. Other groups call lower
 * pieces directly: md::parse with assign_heading_ids for heading ids, preprocess_source for table
 * delimiter rows, and fill_image_placeholders for the image markup that replaces the placeholders
 * render_markdown leaves.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "images_markup.h"
#include "markdown.h"
#include "markdown_images.h"
#include "markdown/parser.h"

namespace qel::markdown {
namespace {

constexpr std::string_view page_path = "content/boats/index.md";
constexpr std::string_view front_matter = "+++\n+++\n";

struct Rendered {
    MarkdownOutput output;
    std::vector<Diagnostic> diagnostics;
};

// Renders a body that follows a two-line front matter, with links based on /boats/.
Rendered render(std::string_view body, MarkdownOptions options = {}) {
    // A thread-local string, not a local, so the page text stays alive after render returns; each
    // call overwrites it.
    static thread_local std::string page;
    page = std::string(front_matter) + std::string(body);
    // The last member is the body's byte offset in the page, 8 for "+++\n+++\n", which lines up
    // with positions being reported in page lines.
    const MarkdownSource source{std::string(page_path), page, front_matter.size()};
    Rendered rendered;
    // "/boats/" is the base for relative links, so ../tug/ becomes /tug/.
    rendered.output = render_markdown(body, "/boats/", source, options, rendered.diagnostics);
    return rendered;
}

std::string html_of(std::string_view body) { return render(body).output.html; }

// What render_markdown writes in place of an image: the image's index in output.images between the
// open and close texts.
std::string placeholder(std::size_t index) {
    return std::string(IMAGE_PLACEHOLDER_OPEN) + std::to_string(index) + std::string(IMAGE_PLACEHOLDER_CLOSE);
}

// The two links added inside an h2 with id engine; the AnchorsAndOldIds cases show that h2 to h4
// get them and h1 and h5 do not.
const std::string anchor_engine =
    " <a class=\"anchor\" href=\"#engine\" aria-label=\"Link to this section\">#</a>"
    " <a class=\"top\" href=\"#\" aria-label=\"Back to top\">\u2191</a>";

TEST(RenderMarkdownTest, EmptyBodyGivesEmptyOutput) {
    const MarkdownOutput output = render("").output;
    EXPECT_EQ(output.html, "");
    EXPECT_EQ(output.summary, "");
    EXPECT_EQ(output.description, "");
    EXPECT_TRUE(output.toc.empty() && output.links.empty() && output.images.empty() && output.ids.empty());
    EXPECT_FALSE(output.has_more);
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// A page past what one page may make is refused with the limit it passed, and where, and gives
// nothing else; one within both limits converts as ever.
TEST(RenderMarkdownTest, PagesPastTheirLimitsAreRefused) {
    // Limits lowered so the cases stay small: 1,000 elements and 1 MiB, 1,048,576 bytes, of HTML.
    MarkdownOptions small;
    small.max_elements = 1000;
    small.max_html_bytes = std::size_t{1} << 20;
    const std::string note =
        "A page may make 1,000 Markdown elements (lines, headings, links, emphasis and the like) and 1 MB of HTML; split "
        "it into smaller pages.";
    struct Case {
        const char* name;
        std::string body;
        std::string message;
        std::optional<std::uint32_t> line;
    };
    const Case cases[] = {
        // Three events a heading: the 334th, in line 3 + 333 × 2 of the page, passes 1,000.
        {"headings", repeated("## Heading\n\n", 400), "the page is too large to convert: more than 1,000 Markdown elements by this line",
         3 + 333 * 2},
        // Four events an address, made after parsing.
        {"addresses", repeated("www.a.fi ", 300), "the page is too large to convert: more than 1,000 Markdown elements by this line",
         3},
        // Each attribute of an image is an element too.
        {"image attributes", "x\n\n![a](x.png){" + repeated(".c ", 1100) + "}\n",
         "the page is too large to convert: more than 1,000 Markdown elements by this line", 5},
        // Every quote is written as &quot;, six times its size.
        {"text", repeated("\"", 200'000), "the page is too large to convert: more than 1 MB of HTML", std::nullopt},
    };
    // Each body is rendered twice. With the small limits it must give only diagnostic 2005 and
    // empty output; with the default limits the same body must convert cleanly, which shows the
    // refusal comes from the limits.
    for (const Case& c : cases) {
        const Rendered rendered = render(c.body, small);
        ASSERT_EQ(rendered.diagnostics.size(), 1u) << c.name;
        const Diagnostic& refused = rendered.diagnostics.front();
        EXPECT_EQ(refused.code, 2005) << c.name;
        EXPECT_EQ(refused.message, c.message);
        EXPECT_EQ(refused.path, page_path);
        EXPECT_EQ(refused.line, c.line) << c.name;
        EXPECT_EQ(refused.notes, std::vector<std::string>{note}) << c.name;
        EXPECT_TRUE(rendered.output.html.empty() && rendered.output.summary.empty() && rendered.output.toc.empty() &&
                    rendered.output.ids.empty())
            << c.name;
        const Rendered within = render(c.body);
        EXPECT_TRUE(within.diagnostics.empty()) << c.name;
        EXPECT_FALSE(within.output.html.empty()) << c.name;
    }
}

// Highlighting makes many times the code; a block it would take past the page's HTML limit is
// shown as plain text, and once the blocks' markup is past the limit the page is refused.
TEST(RenderMarkdownTest, CodeBlocksKeepWithinThePageHtmlLimit) {
    MarkdownOptions small;
    small.max_html_bytes = std::size_t{1} << 20;
    // Each line is 27 bytes, so the block holds 216,000 bytes of code.
    const std::string block = "```python\n" + repeated("x = f(y, 'z', [1, 2])  # c\n", 8000) + "```\n\n";
    // With default limits the block is highlighted, seen by the hl- classes.
    EXPECT_NE(render(block).output.html.find("hl-"), std::string::npos);
    // Under the small limit, highlighting would pass 1 MiB, so the block falls back to escaped
    // plain text with no diagnostic.
    const Rendered plain = render(block, small);
    EXPECT_TRUE(plain.diagnostics.empty());
    EXPECT_EQ(plain.output.html.find("hl-"), std::string::npos);
    EXPECT_NE(plain.output.html.find("x = f(y, &#39;z&#39;, [1, 2])  # c\n"), std::string::npos);
    // As plain text each line grows from 27 to 35 bytes when both quotes become &#39;, so a block
    // is about 280,000 bytes and six come to about 1,680,000, past 1,048,576.
    const Rendered refused = render(repeated(block, 6), small);
    ASSERT_EQ(refused.diagnostics.size(), 1u);
    EXPECT_EQ(refused.diagnostics.front().message, "the page is too large to convert: more than 1 MB of HTML");
}

// With no marker, the summary is the first paragraph, skipping headings and images; a list or
// quote before any paragraph gives none. The marker may have spaces or a newline inside the
// comment but must be lower case, and has_more is true only when a marker cut the page.
TEST(RenderMarkdownTest, SummarySelection) {
    struct Case {
        std::string_view body;
        std::string_view summary;
        std::string_view description;
        bool has_more;
    };
    const Case cases[] = {
        {"# Title\n\nFirst *one*\nline.\n\nSecond.\n", "<p>First <em>one</em>\nline.</p>\n", "First one line.", false},
        {"![boat](boat.jpg)\n\nText after.\n", "<p>Text after.</p>\n", "Text after.", false},
        {"- item\n\n  more\n\n> quoted\n", "", "", false},
        {"Intro.\n\n<!--more-->\n\nRest.\n", "<p>Intro.</p>\n", "Intro.", true},
        {"Intro.\n\n<!--  more\n -->\n\nRest.\n", "<p>Intro.</p>\n", "Intro.", true},
        {"<!--More-->\n\nText.\n", "<p>Text.</p>\n", "Text.", false},
        // A marker inside a paragraph, list or quote cuts the summary there; what is open is closed.
        {"One <!--more--> two.\n", "<p>One </p>\n", "One", true},
        {"- a <!--more--> b\n- c\n", "<ul>\n<li>a </li>\n</ul>\n", "a", true},
        {"> *a <!--more--> b*\n", "<blockquote>\n<p><em>a </em></p>\n</blockquote>\n", "a", true},
        // Footnotes are not in the summary, so references there are not links.
        {"Text[^n] here.\n\n[^n]: The note.\n",
         "<p>Text<sup class=\"footnote-reference\">1</sup> here.</p>\n", "Text here.", false},
    };
    for (const Case& c : cases) {
        const MarkdownOutput output = render(c.body).output;
        EXPECT_EQ(output.summary, c.summary) << c.body;
        EXPECT_EQ(output.description, c.description) << c.body;
        EXPECT_EQ(output.has_more, c.has_more) << c.body;
    }
}

// The marker is removed from the body HTML; inline, the spaces on both sides stay, leaving two.
TEST(RenderMarkdownTest, MoreMarkerLeavesTheBody) {
    EXPECT_EQ(html_of("One <!--more--> two.\n"), "<p>One  two.</p>\n");
    EXPECT_EQ(html_of("Intro.\n\n<!--more-->\n\nRest.\n"), "<p>Intro.</p>\n<p>Rest.</p>\n");
}

using Faults = std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>;

// Reduces each fault to message, line and column so that whole lists compare in one check.
Faults faults_of(const std::vector<StructureFault>& faults) {
    Faults found;
    for (const StructureFault& fault : faults) found.emplace_back(fault.message, fault.line, fault.column);
    return found;
}

// Raw HTML that leaves an element open or closes one out of order, in the body and in the summary
// on its own, is found at its line and column in the page file, inside an HTML block too; the
// body's first line is the file's line 3.
TEST(RenderMarkdownTest, StructureFaultsOfThePagesOwnHtmlArePlacedInTheFile) {
    const MarkdownOutput output = render("Intro with <em>open emphasis.\n\n"
                                         "<div class=\"note\">\n\nInside.\n\n<!--more-->\n\n</div>\n\n"
                                         "Stray </span> end tag.\n\n"
                                         "<section>\n  <b>bold\n</section>\n")
                                      .output;
    // Columns count characters from 1: <em> follows the 11 characters of "Intro with ", so it is
    // at 12; </span> follows "Stray ", so 7; <b> follows two spaces, so 3.
    EXPECT_EQ(faults_of(output.html_faults), (Faults{{"<em> is not closed before </p>", 3, 12},
                                                     {"</span> has no matching <span>", 13, 7},
                                                     {"<b> is not closed before </section>", 16, 3}}));
    EXPECT_EQ(faults_of(output.summary_faults), (Faults{{"<em> is not closed before </p>", 3, 12}, {"<div> is never closed", 5, 1}}));
    // HTML produced from Markdown alone is balanced, so neither list has faults.
    const MarkdownOutput markdown_only = render("A *well* formed [page](/x/).\n\n- one\n- two\n").output;
    EXPECT_TRUE(markdown_only.html_faults.empty() && markdown_only.summary_faults.empty());
}

// Elements left open before an end tag are found innermost first, and each is placed at its own
// column, counted in characters.
TEST(RenderMarkdownTest, StructureFaultsFoundInnermostFirstKeepTheirColumns) {
    // "Stray é " is 8 characters though é takes two bytes, so <b> is at 9, <i> at 12 and <u>,
    // after "é ", at 17.
    EXPECT_EQ(faults_of(render("Stray \u00e9 <b><i>\u00e9 <u>z</p> end.\n").output.html_faults),
              (Faults{{"<u> is not closed before </p>", 3, 17},
                      {"<i> is not closed before </p>", 3, 12},
                      {"<b> is not closed before </p>", 3, 9}}));
}

// The first paragraph is wrapped in a div with the summary language in the body HTML only, never
// in the summary. A page that starts with its marker or with a quote gets no div.
TEST(RenderMarkdownTest, SummaryLanguageDiv) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"# T\n\nIntro.\n\nRest.\n",
         "<h1 id=\"t\">T</h1>\n<div lang=\"fi\" dir=\"ltr\">\n<p>Intro.</p>\n</div>\n<p>Rest.</p>\n"},
        {"Intro.\n\n<!--more-->\n\nRest.\n", "<div lang=\"fi\" dir=\"ltr\">\n<p>Intro.</p>\n</div>\n<p>Rest.</p>\n"},
        {"<!--more-->\n\nRest.\n", "<p>Rest.</p>\n"},
        {"> quoted\n", "<blockquote>\n<p>quoted</p>\n</blockquote>\n"},
        // A marker inside a block: the div closes after that block, never inside the paragraph.
        {"- a <!--more--> b\n\nC.\n", "<div lang=\"fi\" dir=\"ltr\">\n<ul>\n<li>a  b</li>\n</ul>\n</div>\n<p>C.</p>\n"},
        {"A <!--more--> b.\n\nC.\n", "<div lang=\"fi\" dir=\"ltr\">\n<p>A  b.</p>\n</div>\n<p>C.</p>\n"},
    };
    MarkdownOptions options;
    options.summary_lang = "fi";
    for (const auto& [body, html] : cases) {
        const MarkdownOutput output = render(body, options).output;
        EXPECT_EQ(output.html, html) << body;
        EXPECT_EQ(output.summary.find("<div"), std::string::npos) << body;
    }
    // The language is escaped as an attribute value, so the quote is written as &quot;.
    options.summary_lang = "\"x";
    EXPECT_EQ(render("A.\n", options).output.html, "<div lang=\"&quot;x\" dir=\"ltr\">\n<p>A.</p>\n</div>\n");
    // An Arabic first paragraph on a page in another language runs right to left.
    options.summary_lang = "ar-EG";
    EXPECT_EQ(render("A.\n", options).output.html, "<div lang=\"ar-EG\" dir=\"rtl\">\n<p>A.</p>\n</div>\n");
}

TEST(RenderMarkdownTest, CommentStripping) {
    // Comments are removed from raw HTML and from inline text but stay, escaped, in code blocks;
    // in the first case an empty paragraph is left where the hidden text was.
    const std::pair<std::string_view, std::string_view> cases[] = {
        // A comment opened in one HTML block and closed in a later one takes the text between.
        {"<div>\n<!-- open\n\nHidden text.\n\n<div>\nclose --> kept\n</div>\n\nShown.\n",
         "<div>\n<p></p>\n kept\n</div>\n<p>Shown.</p>\n"},
        {"<!-- a --><!-- b -->\n\nText.\n", "<p>Text.</p>\n"},
        {"<div><!-- c --></div>\n", "<div></div>\n"},
        {"Inline <!-- gone --> text.\n", "<p>Inline  text.</p>\n"},
        {"```\n<!-- stays -->\n```\n", "<pre class=\"highlight\"><code>&lt;!-- stays --&gt;\n</code></pre>\n"},
    };
    for (const auto& [body, html] : cases) EXPECT_EQ(html_of(body), html) << body;
}

TEST(RenderMarkdownTest, TaskLabels) {
    // A task item's text goes into a label after a disabled checkbox. The label closes before a
    // nested list, and in a loose list it sits inside the paragraph.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"- [x] done *now*\n- [ ] open\n",
         "<ul>\n<li><label><input disabled=\"\" type=\"checkbox\" checked=\"\">\ndone <em>now</em></label></li>\n"
         "<li><label><input disabled=\"\" type=\"checkbox\">\nopen</label></li>\n</ul>\n"},
        {"- [ ] parent\n  - child\n",
         "<ul>\n<li><label><input disabled=\"\" type=\"checkbox\">\nparent</label>\n<ul>\n<li>child</li>\n</ul>\n</li>\n</ul>\n"},
        {"- [ ] loose\n\n- b\n",
         "<ul>\n<li>\n<p><label><input disabled=\"\" type=\"checkbox\">\nloose</label></p>\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
    };
    for (const auto& [body, html] : cases) EXPECT_EQ(html_of(body), html) << body;
}

TEST(RenderMarkdownTest, WriterSubstitutions) {
    // Two trailing spaces and a trailing backslash both give <br>, and a thematic break is a bare
    // <hr>.
    EXPECT_EQ(html_of("a  \nb\\\nc\n\n---\n"), "<p>a<br>\nb<br>\nc</p>\n<hr>\n");
}

TEST(RenderMarkdownTest, LinksAreResolvedAndRecorded) {
    struct Case {
        std::string_view body;
        std::string_view html;
        std::vector<std::string> urls;
    };
    // Only links within the site are recorded: relative ones resolved against /boats/, root paths
    // and fragments. Scheme and protocol-relative URLs and mail autolinks are not. An address in
    // link syntax has no scheme, so it is treated as relative.
    const Case cases[] = {
        {"[a](../tug/)", "<p><a href=\"/tug/\">a</a></p>\n", {"/tug/"}},
        {"[a](#part)", "<p><a href=\"#part\">a</a></p>\n", {"#part"}},
        {"[a](/)", "<p><a href=\"/\">a</a></p>\n", {"/"}},
        {"[a](//cdn.example.com/x)", "<p><a href=\"//cdn.example.com/x\">a</a></p>\n", {}},
        {"[a](https://example.com/)", "<p><a href=\"https://example.com/\">a</a></p>\n", {}},
        {"[a](mate@example.com)", "<p><a href=\"/boats/mate@example.com\">a</a></p>\n", {"/boats/mate@example.com"}},
        {"<mate@example.com>", "<p><a href=\"mailto:mate@example.com\">mate@example.com</a></p>\n", {}},
    };
    for (const Case& c : cases) {
        const MarkdownOutput output = render(c.body).output;
        EXPECT_EQ(output.html, c.html) << c.body;
        std::vector<std::string> urls;
        for (const LinkRef& link : output.links) urls.push_back(link.url);
        EXPECT_EQ(urls, c.urls) << c.body;
    }
    EXPECT_EQ(render("Text.\n\n[a](x/)\n").output.links.at(0).line, 5u);  // counted in the page file
}

TEST(RenderMarkdownTest, TableDelimiterRowsMayHoldTabs) {
    // A tab in a table delimiter row becomes a space. Other rows and anything inside a fence stay
    // as written, and a fence closes only with its own character and at least its length. An
    // unclosed fence runs to the end, so nothing after it changes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a|b\n\n", "a|b\n\n"},
        {"|-\t|-|\n", "|- |-|\n"},
        {"| a\t| b-c |\n", "| a\t| b-c |\n"},
        {"```\n|-\t|-|\n```\n|-\t|\n", "```\n|-\t|-|\n```\n|- |\n"},
        {"````\n```\n|-\t|\n````\n", "````\n```\n|-\t|\n````\n"},
        {"~~~\n|-\t|\n", "~~~\n|-\t|\n"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(preprocess_source(std::string(text)), expected) << text;
    // The tab after the delimiter row's last cell must give the same table as no tab.
    EXPECT_EQ(html_of("a|b\n-|-\t\nc|d\n"), html_of("a|b\n-|-\nc|d\n"));
}

TEST(RenderMarkdownTest, PlainTextOfEvents) {
    const auto events = md::parse("# Head *x*\n\nPara `code`\nline.\n\n- one\n- two\n");
    // Text from separate blocks is joined with nothing between, as in "xPara" and "onetwo", while
    // a soft line break inside a paragraph becomes a space.
    EXPECT_EQ(events_plain_text(events), "Head xPara code line. onetwo");
}

// ---- Heading ids and table of contents ----

std::vector<std::string> heading_ids(std::string_view body) {
    // Parses the body, lets assign_heading_ids set each heading's id and reads them back in order;
    // the id is dereferenced, so every heading must get one.
    auto events = md::parse(body);
    std::vector<TocEntry> toc;
    assign_heading_ids(events, toc);
    std::vector<std::string> ids;
    for (const auto& event : events) {
        if (event.is_start(md::Tag::Heading)) ids.push_back(*event.extra().id);
    }
    return ids;
}

TEST(HeadingIdsTest, GeneratedAndExplicitIds) {
    struct Case {
        std::string_view body;
        std::vector<std::string> ids;
    };
    // A repeated heading gets -2, -3 and so on, skipping any id given explicitly anywhere on the
    // page, later headings included. In the second case engine-2 belongs to "Other", so the second
    // Engine takes engine-3. A generated id never reuses a taken one, so "Engine 2" becomes
    // engine-2-2, but two explicit ids may match. Alt text counts and tags do not, accents are
    // dropped and other scripts are kept in lower case; a heading with nothing left becomes
    // "section".
    const Case cases[] = {
        {"## Engine\n## Engine\n## Engine\n", {"engine", "engine-2", "engine-3"}},
        {"## Engine\n## Engine\n## Other {#engine-2}\n", {"engine", "engine-3", "engine-2"}},
        {"## Engine\n## Engine\n## Engine\n## Other {#engine-3}\n", {"engine", "engine-2", "engine-4", "engine-3"}},
        {"## Engine\n## Engine\n## Engine 2\n## Engine\n", {"engine", "engine-2", "engine-2-2", "engine-3"}},
        {"##\n## !!!\n## ???\n", {"section", "section-2", "section-3"}},
        {"## Same {#x}\n## Again {#x}\n", {"x", "x"}},
        {"## A ![Tug boat](t.jpg) <b>bold</b>\n", {"a-tug-boat-bold"}},
        {"## Ünïcödé *Strong*\n", {"unicode-strong"}},
        // Headings in other scripts keep their letters; only a heading with none left is a section.
        {"## Погода\n## Еда\n## ★\n",
         {"погода", "еда", "section"}},
        {"## 東京タワー\n## 東京タワー\n",
         {"東京タワー", "東京タワー-2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(heading_ids(c.body), c.ids) << c.body;

    auto events = md::parse("## Same {#x}\n## Again {#x}\n## y\n");
    std::vector<TocEntry> toc;
    // The result is the set of distinct ids, so the repeated x is counted once.
    EXPECT_EQ(assign_heading_ids(events, toc), (std::set<std::string>{"x", "y"}));
}

// The table of contents as "level:id(children)" texts.
std::string toc_shape(const std::vector<TocEntry>& toc) {
    // Recursive, so every entry, the last in a group too, is followed by a space, even inside the
    // parentheses.
    std::string shape;
    for (const TocEntry& entry : toc) {
        shape += std::to_string(entry.level) + ":" + entry.id;
        if (!entry.children.empty()) shape += "(" + toc_shape(entry.children) + ")";
        shape += " ";
    }
    return shape;
}

TEST(HeadingIdsTest, TableOfContentsNests) {
    // An entry nests under the nearest earlier entry of a lower level, however deep it goes: "####
    // b" and "### c" both sit under "## a". A shallower heading after a deeper one starts a new
    // top entry. The third case shows that h1 and h5 headings are left out.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"## a\n#### b\n### c\n", "2:a(4:b 3:c ) "},
        {"### a\n## b\n", "3:a 2:b "},
        {"# top\n## a\n### b\n##### deep\n## c\n", "2:a(3:b ) 2:c "},
    };
    for (const auto& [body, shape] : cases) EXPECT_EQ(toc_shape(render(body).output.toc), shape) << body;
    // The entry text is the heading's plain text, without emphasis or code markup.
    EXPECT_EQ(render("## *Fast* `engine`\n").output.toc.at(0).text, "Fast engine");
}

TEST(HeadingIdsTest, AnchorsAndOldIds) {
    // Each old-id with a value becomes an empty span before the text, in the order written, and
    // one without a value adds nothing. Attribute values are escaped in both id and href.
    const std::pair<std::string_view, std::string> cases[] = {
        {"# Engine\n", "<h1 id=\"engine\">Engine</h1>\n"},
        {"##### Engine\n", "<h5 id=\"engine\">Engine</h5>\n"},
        {"## Engine\n", "<h2 id=\"engine\">Engine" + anchor_engine + "</h2>\n"},
        {"#### Engine {.big old-id=motor old-id old-id=m<2}\n",
         "<h4 id=\"engine\" class=\"big\"><span id=\"motor\"></span><span id=\"m&lt;2\"></span>Engine" + anchor_engine +
             "</h4>\n"},
        {"# Top {old-id=start}\n", "<h1 id=\"top\"><span id=\"start\"></span>Top</h1>\n"},
        {"## A {#a\"<b}\n",
         "<h2 id=\"a&quot;&lt;b\">A <a class=\"anchor\" href=\"#a&quot;&lt;b\" aria-label=\"Link to this section\">#</a>"
         " <a class=\"top\" href=\"#\" aria-label=\"Back to top\">\u2191</a></h2>\n"},
    };
    for (const auto& [body, html] : cases) EXPECT_EQ(html_of(body), html) << body;
    // An old-id span's id is not listed in output.ids; only the heading's own id is.
    EXPECT_EQ(render("## A {old-id=b}\n").output.ids, (std::set<std::string>{"a"}));
}

// ---- Autolinks ----

TEST(AutolinkTest, WebAndMailAddresses) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"See www.example.com.", "See <a href=\"http://www.example.com\">www.example.com</a>."},
        {"(https://example.com/a)", "(<a href=\"https://example.com/a\">https://example.com/a</a>)"},
        {"https://en.example.org/wiki/Boat_(ship)",
         "<a href=\"https://en.example.org/wiki/Boat_(ship)\">https://en.example.org/wiki/Boat_(ship)</a>"},
        {"https://example.com/?a=1&boat;", "<a href=\"https://example.com/?a=1\">https://example.com/?a=1</a>&amp;boat;"},
        {"https://example.com/x;", "<a href=\"https://example.com/x;\">https://example.com/x;</a>"},
        {"HTTPS://EXAMPLE.COM and WWW.A.FI", "<a href=\"HTTPS://EXAMPLE.COM\">HTTPS://EXAMPLE.COM</a> and "
                                             "<a href=\"http://WWW.A.FI\">WWW.A.FI</a>"},
        {"xhttps://example.com", "xhttps://example.com"},
        {"http://a.example:8080/x?", "<a href=\"http://a.example:8080/x\">http://a.example:8080/x</a>?"},
        {"www.a!b.example and www.a.example?q", "www.a!b.example and <a href=\"http://www.a.example?q\">www.a.example?q</a>"},
        {"'www.a.example'", "&#39;<a href=\"http://www.a.example\">www.a.example</a>&#39;"},
        {"\"www.example.com\"", "&quot;<a href=\"http://www.example.com\">www.example.com</a>&quot;"},
        {"http://localhost:8080/ and http://", "http://localhost:8080/ and http://"},
        {"https://bücher.example/x", "<a href=\"https://b%C3%BCcher.example/x\">https://bücher.example/x</a>"},
        {"mail mate@example.com, now", "mail <a href=\"mailto:mate@example.com\">mate@example.com</a>, now"},
        {"a.b+c-d@boats.example.fi.", "<a href=\"mailto:a.b+c-d@boats.example.fi\">a.b+c-d@boats.example.fi</a>."},
        {"/path/x@example.com and ssh:x@example.com", "/path/x@example.com and ssh:x@example.com"},
        {"x@host x@.example.com x@a..com", "x@host x@.example.com x@a..com"},
        {"äx@example.com", "äx@example.com"},
        {"https://example.com/?to=a@b.com", "<a href=\"https://example.com/?to=a@b.com\">https://example.com/?to=a@b.com</a>"},
        {"https://user@example.com/x", "https://user@example.com/x"},
        {"https://a.example/ and b@c.example",
         "<a href=\"https://a.example/\">https://a.example/</a> and <a href=\"mailto:b@c.example\">b@c.example</a>"},
    };
    for (const auto& [body, inner] : cases) {
        EXPECT_EQ(html_of(body), "<p>" + std::string(inner) + "</p>\n") << body;
    }
}

TEST(AutolinkTest, AddressesThatStayText) {
    // Addresses already inside a link, code span, kbd or code element, or indented code stay as
    // written. A self-closed <pre/> or "<a>" inside an attribute value does not count as an open
    // element. Autolinks are never recorded in output.links.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"[www.example.com](/x/)", "<p><a href=\"/x/\">www.example.com</a></p>\n"},
        {"`www.example.com`", "<p><code>www.example.com</code></p>\n"},
        {"<kbd>www.example.com</kbd> <code>https://a.fi</code>",
         "<p><kbd>www.example.com</kbd> <code>https://a.fi</code></p>\n"},
        {"<a href=\"/\">www.example.com</a>", "<p><a href=\"/\">www.example.com</a></p>\n"},
        {"<pre/>www.example.com", "<p><pre/><a href=\"http://www.example.com\">www.example.com</a></p>\n"},
        {"<span title=\"<a>\">www.example.com</span>",
         "<p><span title=\"<a>\"><a href=\"http://www.example.com\">www.example.com</a></span></p>\n"},
        {"    www.example.com\n", "<pre class=\"highlight\"><code>www.example.com\n</code></pre>\n"},
        {"## Head\n\nwww.example.com",
         "<h2 id=\"head\">Head <a class=\"anchor\" href=\"#head\" aria-label=\"Link to this section\">#</a> <a "
         "class=\"top\" href=\"#\" aria-label=\"Back to top\">\u2191</a></h2>\n<p><a "
         "href=\"http://www.example.com\">www.example.com</a></p>\n"},
    };
    for (const auto& [body, html] : cases) EXPECT_EQ(html_of(body), html) << body;
    EXPECT_TRUE(render("www.example.com").output.links.empty());
}

// ---- Images ----

TEST(ImageTest, AttributesAndWarnings) {
    struct Case {
        std::string_view body;
        std::vector<std::string> classes;
        std::optional<std::string> id;
        std::optional<std::string> focus;
        std::uint32_t max_kind, max_width, max_height;
        std::vector<std::string> warnings;  // "line:column: message"
    };
    const Case cases[] = {
        {"![a](x.jpg){.right #one .wide #two}", {"right", "wide"}, "two", {}, 2, 0, 0, {}},
        {"![a](x.jpg){focus=30%,60% focus=\"10%,20%\"}", {}, {}, "10%,20%", 2, 0, 0, {}},
        {"![a](x.jpg){max=+200}", {}, {}, {}, 0, 200, 0, {}},
        {"![a](x.jpg){max=200x150}", {}, {}, {}, 1, 200, 150, {}},
        {"![a](x.jpg){max=300 max=200X150}",
         {}, {}, {}, 0, 300, 0,
         {"3:21: can't read max=200X150; use a width, max=200, or a box, max=200x150"}},
        {"![a](x.jpg){max=4294967296}",
         {}, {}, {}, 2, 0, 0,
         {"3:13: can't read max=4294967296; use a width, max=200, or a box, max=200x150"}},
        {"![a](x.jpg){focus=\"a b\"}",
         {}, {}, "a", 2, 0, 0,
         {"3:22: can't read image attribute 'b\"'; use #id, .class or key=value"}},
        {"Text\n![é](x.jpg){.a  style=x size=2}",
         {"a"}, {}, {}, 2, 0, 0,
         {"4:17: style= is not allowed on images; use a class and CSS",
          "4:25: unknown image attribute 'size'; known: focus, max"}},
        // Escapes and entities are placed where they are written, not where their text ends up.
        {"![a](x.jpg){.a\\_b size=2 .c&amp;d #e}",
         {"a_b", "c&d"}, "e", {}, 2, 0, 0,
         {"3:19: unknown image attribute 'size'; known: focus, max"}},
    };
    for (const Case& c : cases) {
        const Rendered rendered = render(c.body);
        ASSERT_EQ(rendered.output.images.size(), 1u) << c.body;
        const ImageRef& image = rendered.output.images[0];
        EXPECT_EQ(image.classes, c.classes) << c.body;
        EXPECT_EQ(image.id, c.id) << c.body;
        EXPECT_EQ(image.focus, c.focus) << c.body;
        EXPECT_EQ(image.max_kind, c.max_kind) << c.body;
        EXPECT_EQ(image.max_width, c.max_width) << c.body;
        EXPECT_EQ(image.max_height, c.max_height) << c.body;
        std::vector<std::string> warnings;
        for (const Diagnostic& d : rendered.diagnostics) {
            // Every image attribute warning uses code 2030 at the default level.
            EXPECT_EQ(d.code, 2030);
            EXPECT_EQ(d.level, LEVEL_DEFAULT);
            EXPECT_EQ(d.path, std::string(page_path));
            warnings.push_back(std::to_string(*d.line) + ":" + std::to_string(*d.column) + ": " + d.message);
        }
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(ImageTest, FiguresAndInlineImages) {
    struct Case {
        std::string_view body;
        std::string html;
        bool figure;
        std::optional<std::string> link;
    };
    // An image alone in its paragraph, even with trailing spaces, or alone inside a link, is a
    // figure: its placeholder replaces the whole paragraph and the link's resolved href moves into
    // the ImageRef. Any other text, even a class block after a space, keeps the image inline.
    const Case cases[] = {
        {"![Tug *boat*](tug.jpg \"T\")", placeholder(0) + "\n", true, {}},
        {"![a](x.jpg){.right}", placeholder(0) + "\n", true, {}},
        {"![a](x.jpg){.right} ", placeholder(0) + "\n", true, {}},
        {"![a](x.jpg){.right} text", "<p>" + placeholder(0) + " text</p>\n", false, {}},
        {"![a](x.jpg) {.right}", "<p>" + placeholder(0) + " {.right}</p>\n", false, {}},
        {"Text ![a](x.jpg)", "<p>Text " + placeholder(0) + "</p>\n", false, {}},
        {"[![a](x.jpg)](../tug/)", placeholder(0) + "\n", true, "/tug/"},
        {"[![a](x.jpg) more](../tug/)", "<p><a href=\"/tug/\">" + placeholder(0) + " more</a></p>\n", false, {}},
        {"- ![a](x.jpg)", "<ul>\n<li>" + placeholder(0) + "</li>\n</ul>\n", false, {}},
        // An image inside the description belongs to it: nothing of the description leaks out.
        {"![a ![b](y.jpg) c](x.jpg)", placeholder(0) + "\n", true, {}},
        {"T ![a ![b](y.jpg) c](x.jpg) d", "<p>T " + placeholder(0) + " d</p>\n", false, {}},
    };
    for (const Case& c : cases) {
        const MarkdownOutput output = render(c.body).output;
        EXPECT_EQ(output.html, c.html) << c.body;
        ASSERT_EQ(output.images.size(), 1u) << c.body;
        EXPECT_EQ(output.images[0].figure, c.figure) << c.body;
        EXPECT_EQ(output.images[0].link, c.link) << c.body;
    }
    const ImageRef first = render("![Tug *boat*](tug.jpg \"T\")").output.images.at(0);
    EXPECT_EQ(first.alt, "Tug boat");
    EXPECT_EQ(first.title, "T");
    EXPECT_EQ(first.line, 3u);
    EXPECT_EQ(render("![a ![b](y.jpg) c](x.jpg)").output.images.at(0).alt, "a b c");
}

TEST(ImageTest, PlaceholdersAreFilled) {
    const std::vector<ImageRef> images = [] {
        ImageRef image;
        image.src = "/boats/x.jpg";
        image.alt = "A \"tug\"";
        return std::vector<ImageRef>{image};
    }();
    const std::string img = "<img src=\"/boats/x.jpg\" alt=\"A &quot;tug&quot;\">";
    const std::string open(IMAGE_PLACEHOLDER_OPEN);
    const std::string close(IMAGE_PLACEHOLDER_CLOSE);
    // Only an index that reads as a number within the image list is replaced, and a leading '+' is
    // accepted. An out-of-range, non-numeric, empty or overlong index, or a missing close, is left
    // as written. With a doubled open, the inner one is matched and the outer stays.
    const std::pair<std::string, std::string> cases[] = {
        {"<p>" + open + "0" + close + "</p>", "<p>" + img + "</p>"},
        {open + "+0" + close, img},
        {open + "1" + close, open + "1" + close},
        {open + "x" + close, open + "x" + close},
        {open + "+" + close, open + "+" + close},
        {open + "99999999999999999999999" + close, open + "99999999999999999999999" + close},
        {open + open + "0" + close, open + img},
        {"a" + open + "0", "a" + open + "0"},
        {"no placeholder", "no placeholder"},
    };
    // With no plans, default settings and no sizes, the markup has only src and alt, and the alt
    // quotes are escaped.
    const std::map<std::string, images::ImagePlan> plans;
    const Config settings;
    const images::ImageSizes sizes;
    const images::MarkupContext context{plans, settings, sizes};
    for (const auto& [html, expected] : cases) EXPECT_EQ(fill_image_placeholders(html, images, context), expected) << html;
    // Filling stops once the text has passed the limit.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += open + "0" + close;
    // The limit is one byte short of three images, so the result is exactly three images: filling
    // stops once the limit is passed, and the rest of the text is dropped.
    EXPECT_EQ(fill_image_placeholders(many, images, context, 3 * img.size() - 1), img + img + img);
}

TEST(ImageTest, AuthorTextCannotFormAPlaceholder) {
    // Private-use characters written by an author around a digit must not leave the placeholder's
    // open marker in the HTML, so filling never acts on page text.
    const MarkdownOutput output = render("a \uE0000\uE001 b").output;
    EXPECT_EQ(output.html.find(IMAGE_PLACEHOLDER_OPEN), std::string::npos);
}

}  // namespace
}  // namespace qel::markdown
