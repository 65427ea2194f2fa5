/*
 * Tests the HTML checks that run on built pages and the merging of their results. Structure
 * findings are turned into "message@byte offset" strings. Page findings are rendered as code,
 * message, notes and source path, and cover tags left open, image alt text and size, link texts,
 * duplicate ids and empty titles. Findings that lie inside a text shown from a page's Markdown are
 * moved into a separate placed list under that page's source. The same finding on several pages or
 * files is merged into one that counts them, and per-folder check levels decide whether it counts
 * and what level it has.
 */
#include <gtest/gtest.h>

#include <string>

#include "codes.h"
#include "htmlscan.h"
#include "page_checks.h"

namespace qel {
namespace {

using Strings = std::vector<std::string>;

// Structure findings written as "message@pos".
Strings structure(std::string_view html) {
    Strings out;
    // pos is a byte offset: that of the open tag when a tag is left open, and that of the end tag
    // when the end has no match.
    for (const auto& found : checks::structure_findings(html)) out.push_back(found.message + "@" + std::to_string(found.pos));
    return out;
}

struct StructureCase {
    const char* name;
    const char* html;
    Strings expected;
};

// Lets gtest print a failing case by its name instead of the bytes of the struct.
void PrintTo(const StructureCase& c, std::ostream* out) { *out << c.name; }

class Structure : public testing::TestWithParam<StructureCase> {};

TEST_P(Structure, Findings) { EXPECT_EQ(structure(GetParam().html), GetParam().expected); }

// Example, AllInnerClosedTogether: the </div> at byte 12 closes <i> at 8 and then <b> at 5,
// innermost first, and the </b> at 18 has nothing left to match. Names are given in lower case
// (</DIV> reports as </div>), and p, li, void and self-closing tags need no end. An unclosed
// script is placed at the end of the input, offset 17, rather than at its open tag.
const StructureCase STRUCTURE_CASES[] = {
    {"SpanNotClosedBeforeDiv", "<div><span>x</div>", {"<span> is not closed before </div>@5"}},
    {"OptionalEndsLeftOpen", "<ul><li>a<li>b</ul><p>x<div></div>", {}},
    {"LoneOptionalEnd", "x</p>", {}},
    {"LoneDivEnd", "x</DIV>", {"</div> has no matching <div>@1"}},
    {"VoidAndSelfClosing", "<br></br><div/><img src=a><IMG>", {}},
    {"NeverClosed", "<main><div>\n<section>", {"<main> is never closed@0", "<div> is never closed@6", "<section> is never closed@12"}},
    {"ScriptContentSkipped", "<div><script>if (a<b) x('</div>')</script></div>", {}},
    {"ScriptEndIgnoresCase", "<div><script>x</SCRIPT></div>", {}},
    {"CommentSkipped", "<div><!-- <span> --></div>", {}},
    {"UnclosedCommentEndsTheScan", "<div><!-- <span>", {"<div> is never closed@0"}},
    {"QuotedGreaterThan", "<div title=\"a > b\" data-x='<span>'></div>", {}},
    {"UnclosedQuoteRunsToTheEnd", "<div title=\"x></div>", {"<div> is never closed@0"}},
    {"UnclosedScriptPlacedAtTheEnd", "<p><script>var x;", {"<script> is never closed@17"}},
    {"DoctypeAndProcessingInstructions", "<!DOCTYPE html><?xml x?><html><body></body></html>", {}},
    {"LessThanDigitIsATag", "a <3 b", {"<3> is never closed@2"}},
    {"LessThanSpaceIsText", "a < b and c <= d", {}},
    {"AllInnerClosedTogether", "<div><b><i>x</div></b>", {"<i> is not closed before </div>@8", "<b> is not closed before </div>@5",
                                                          "</b> has no matching <b>@18"}},
    {"SelfClosingScript", "<script src=a.js/><div></div>", {}},
    {"UnmatchedEndsAfterManyOpen", "<div><div><p></span></b><div></div>", {"</span> has no matching <span>@13",
                                                                           "</b> has no matching <b>@20",
                                                                           "<div> is never closed@0", "<div> is never closed@5"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Structure, testing::ValuesIn(STRUCTURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Findings written as "code message | note | note".
Strings describe(const std::vector<Diagnostic>& findings) {
    Strings out;
    for (const Diagnostic& found : findings) {
        // The line is built as code, then message, then each note after " | ", then " @path" only
        // when a path is set. For example: "2109 <div> is never closed | At ...
        // @content/a/index.md".
        std::string line = std::to_string(found.code) + " " + found.message;
        for (const std::string& note : found.notes) line += " | " + note;
        if (found.path) line += " @" + *found.path;
        out.push_back(line);
    }
    return out;
}

Strings findings(std::string_view html, std::optional<std::string> template_name = std::nullopt) {
    // Output and source paths are fixed, so every expected line ends in "@content/a/index.md"
    // unless the finding lost its path in a merge.
    return describe(checks::page_findings("public/a/index.html", html, "content/a/index.md", template_name));
}

TEST(PageChecks, StructureNotesPlaceTheFindingAndNameTheTemplate) {
    EXPECT_EQ(findings("<p>\n  é<div>", "page.html"),
              Strings{"2109 <div> is never closed | At public/a/index.html:2:4 | Made with templates/page.html @content/a/index.md"});
    EXPECT_EQ(findings("</div>"), Strings{"2109 </div> has no matching <div> | At public/a/index.html:1:1 @content/a/index.md"});
}

// A page of one long line: each finding is placed at its own column, counted in characters.
TEST(PageChecks, FindingsOnOneLongLineKeepTheirColumns) {
    std::string html = "<body><p>";
    // Each repeat gives two findings: </b> finds <i> open, then </i> finds nothing to match.
    for (int i = 0; i < 1000; ++i) html += "<b><i>\xC3\xA9</b></i>";  // 15 characters in 16 bytes
    const Strings found = findings(html);
    ASSERT_EQ(found.size(), 2000u);
    const std::string at = "2109 <i> is not closed before </b> | At public/a/index.html:1:";
    const std::string lone = "2109 </i> has no matching <i> | At public/a/index.html:1:";
    // The first <i> follows "<body><p><b>", 12 characters, so it is at column 13; its </i> is at
    // column 21. The last repeat begins at character 9 + 999 × 15 = 14994, which puts its <i> at
    // column 14998 and its </i> at column 15006.
    EXPECT_EQ(found[0], at + "13 @content/a/index.md");
    EXPECT_EQ(found[1], lone + "21 @content/a/index.md");
    EXPECT_EQ(found[1998], at + "14998 @content/a/index.md");
    EXPECT_EQ(found[1999], lone + "15006 @content/a/index.md");
}

TEST(PageChecks, DuplicateIdsOnceEachInByteOrder) {
    // z is used three times and b twice. The bare `id` and `id=""` both count as the empty id, so
    // '' is also reported. Each id is reported once, and the ids come sorted by their bytes, not
    // in page order.
    EXPECT_EQ(findings(R"(<p id=z></p><p id="b"></p><p id=z></p><a name=b></a><p id=b></p><p id=z></p><p id=""></p><p id>)"),
              (Strings{"2107 id '' is used more than once in public/a/index.html @content/a/index.md",
                       "2107 id 'b' is used more than once in public/a/index.html @content/a/index.md",
                       "2107 id 'z' is used more than once in public/a/index.html @content/a/index.md"}));
}

TEST(PageChecks, Images) {
    const std::string hint = " | In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"";
    // An empty alt counts as alt text, so this image lacks only its size.
    EXPECT_EQ(findings(R"(<img src="a.jpg" alt="">)"),
              Strings{"2106 image a.jpg has no width and height, so the page jumps while loading @content/a/index.md"});
    EXPECT_EQ(findings(R"(<img src="a.jpg" width=1 height=2><img width=1 height=2 alt=x>)"),
              Strings{"2105 image a.jpg has no alt text" + hint + " @content/a/index.md"});
    // Setting width alone still counts as missing both sizes; for the same image the alt finding
    // comes before the size finding.
    EXPECT_EQ(findings(R"(<img src=b.png width=1>)"),
              (Strings{"2105 image b.png has no alt text" + hint + " @content/a/index.md",
                       "2106 image b.png has no width and height, so the page jumps while loading @content/a/index.md"}));
    // Pins the hint at 58 bytes once its leading " | " separator is taken off.
    EXPECT_EQ(std::string(" | In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"").size() - 3, 58U);
}

TEST(PageChecks, LinkTexts) {
    const std::string note = " | Screen readers name a link by its text. Give it text, or an image with alt text. @content/a/index.md";
    // A link may be named by its text, an image's alt, a title or an aria-label. An aria-label or
    // alt of only white space does not count, and an <a> without href is not a link. The last case
    // never closes its link, so the link runs to the end of the page.
    const std::pair<const char*, Strings> cases[] = {
        {R"(<a href="/x/">Text</a>)", {}},
        {R"(<a href="/x/"><img src=a.png alt="A" width=1 height=1></a>)", {}},
        {R"(<a href="/x/" title="Go"></a>)", {}},
        {R"(<a href="/x/" aria-label="Go"></a>)", {}},
        {R"(<a href="/x/" aria-label="  "></a>)", {"2111 a link to /x/ has no text" + note}},
        {R"(<a href="/x/"><img src=a.png alt=" " width=1 height=1></a>)", {"2111 a link to /x/ has no text" + note}},
        {R"(<a href="/x/">&amp;nbsp;</a>)", {"2111 a link to /x/ has no text" + note}},
        {R"(<a id=top></a>)", {}},
        {R"(<a href="/x/"><span> </span>)", {"2111 a link to /x/ has no text" + note, }},
    };
    for (const auto& [html, expected] : cases) {
        Strings got = findings(html);
        // Structure findings are dropped, because the unclosed case also reports a tag that is
        // never closed.
        std::erase_if(got, [](const std::string& line) { return line.starts_with("2109"); });
        EXPECT_EQ(got, expected) << html;
    }
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A link's content runs to the end tag that closes it, nested links counted, or to the end of the
// page, and its text is read from all of it. Each case is read as it is and with "@" made a long
// stretch of markup, then of white space, so that contents are long too; neither changes which
// links lack text.
TEST(PageChecks, LinkTextsOfNestedAndUnclosedLinks) {
    // Example: in "<a href=/a/>x@<a href=/b/>@</a></a>" the outer link has the x, so only /b/
    // lacks text. In the fifth case the y stands after both ends and belongs to neither. In the
    // last case the href is read in full from its quotes, while the content begins at the first
    // '>' with a comment that never ends, which hides the image.
    const std::pair<std::string_view, Strings> cases[] = {
        {"<a href=/a/><a href=/b/>@", {"/a/", "/b/"}},
        {"<a href=/a/>@<a href=/b/>z", {}},
        {"<a href=/a/>x@<a href=/b/>@</a></a>", {"/b/"}},
        {"<a href=/a/>@<a href=/b/>@</a>y</a>", {"/b/"}},
        {"<a href=/a/>@<a href=/b/>@</a></a>y", {"/a/", "/b/"}},
        // The outer link reads a no-break space across the inner one, which reads "sp;".
        {"<a href=/a/>@&nb<a href=/b/>sp;</a>@</a>", {"/a/"}},
        {"<a href=/a/>@&amp;<a href=/b/>nbsp;</a>@</a>", {"/a/"}},
        {"<a href=/a/>@<a href=/b/>@<img alt=x></a></a>", {}},
        {"<a href=/a/>@<a href=/b/><img alt=\" \">@</a></a>", {"/a/", "/b/"}},
        // An end tag inside an alt text ends the link there and cuts the alt text short.
        {"<a href=/a/>@<img alt=\"</a>\">", {"/a/"}},
        {"<a href=/a/>@<img alt=\"&nbsp;</a>x\">", {"/a/"}},
        {"<a href=/a/>@<img alt=\"&nbsp;x</a>\">", {}},
        // A '>' in a quoted attribute of the link starts its content inside the attribute.
        {"<a href='/a/><img alt=q>'>@", {}},
        {"<a href='/a/><!--'>@<img alt=q>", {"/a/><!--"}},
    };
    // Stretches used to replace '@': none, 1400 bytes of empty <i> pairs, and 1200 bytes of
    // no-break spaces, spaces and newlines; none of them adds link text.
    const std::string stretches[] = {"", repeated("<i></i>", 200), repeated("&nbsp; \n", 150)};
    for (const auto& [html, expected] : cases) {
        for (const std::string& stretch : stretches) {
            std::string page(html);
            // The next search starts after the inserted stretch, so each '@' in the case is
            // replaced once.
            for (std::size_t at = page.find('@'); at != std::string::npos; at = page.find('@', at + stretch.size()))
                page.replace(at, 1, stretch);
            Strings without_text;
            for (const std::string& line : findings(page)) {
                const std::string_view start = "2111 a link to ";
                // Keeps only the link target, the text between "2111 a link to " and " has no
                // text".
                if (line.starts_with(start)) without_text.push_back(line.substr(start.size(), line.find(" has no text") - start.size()));
            }
            EXPECT_EQ(without_text, expected) << html << " with " << stretch.size() << " bytes at @";
        }
    }
}

TEST(PageChecks, TitleOnlyForDocuments) {
    // A fragment without <html> is not checked for a title. A document needs a title that holds
    // more than white space, and the &#32; character reference counts as white space too.
    EXPECT_EQ(findings("<p>fragment</p>"), Strings{});
    EXPECT_EQ(findings("<html><head></head><body></body></html>"),
              Strings{"2108 the page has an empty <title> @content/a/index.md"});
    EXPECT_EQ(findings("<html><title> &#32; </title></html>"), Strings{"2108 the page has an empty <title> @content/a/index.md"});
    EXPECT_EQ(findings("<html><title>Home</title></html>"), Strings{});
}

TEST(PageChecks, OrderOnOnePage) {
    // The html element's optional end closes the open div, so structure gives one finding, and the
    // whole page gives one of each kind.
    const Strings got = findings(R"(<html><div><img src=a.png><a href="/b/"></a><p id=x id=y><p id=x></html>)");
    ASSERT_EQ(got.size(), 6U) << testing::PrintToString(got);
    // Findings are grouped by kind, not by place in the page: the duplicate id (2107) comes before
    // the image findings although the image stands earlier in the page.
    const char* codes[] = {"2109", "2107", "2105", "2106", "2111", "2108"};
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with(codes[i])) << got[i];
}

// A finding that lies in a text shown from a page's Markdown, such as a summary on a list page,
// is placed as that text's own finding, wherever the text stands; the list's own faults stay the
// list's, and a text that differs by a byte is not the shown text.
TEST(PageChecks, FindingsInShownTextsArePlacedAsTheTextsOwn) {
    const std::string summary = "<p>New <em>boat</p>\n<img src=\"x.png\">";
    checks::ShownTexts shown;
    // The summary holds three findings of its own: <em> left open before </p>, and an image with
    // neither alt nor size.
    shown.add(checks::shown_findings(summary, "content/boat/index.md", true));
    auto check = [&](const std::string& shown_summary, Strings& placed_found) {
        // The list page shows the summary inside an <li>, then adds a <div> left open before
        // </li>, which is the list's own finding at 2:27.
        const std::string page = "<html><title>Home</title><ul><li>" + shown_summary + "</li><li><div></li></ul></html>";
        std::vector<Diagnostic> placed;
        // Findings inside the shown text go to `placed` under the source of the shown text, placed
        // at their spot in the list page and without the template note. Only the <div> stays in
        // the list's own findings.
        const Strings own = describe(checks::page_findings("public/index.html", page, htmlscan::tokenize(page), "content/index.md",
                                                           "list.html", &shown, &placed));
        placed_found = describe(placed);
        return own;
    };
    const std::string list_fault =
        "2109 <div> is not closed before </li> | At public/index.html:2:27 | Made with templates/list.html @content/index.md";
    Strings placed;
    EXPECT_EQ(check(summary, placed), Strings{list_fault});
    // 1:41: the list's prefix "<html><title>Home</title><ul><li>" is 33 characters, "<p>New " adds
    // 7, so <em> starts at column 41.
    EXPECT_EQ(placed, (Strings{"2109 <em> is not closed before </p> | At public/index.html:1:41 @content/boat/index.md",
                               "2105 image x.png has no alt text | In Markdown: ![Description](image.jpg). In HTML: alt=\"...\" "
                               "@content/boat/index.md",
                               "2106 image x.png has no width and height, so the page jumps while loading @content/boat/index.md"}));
    // "Old" instead of "New" makes the text differ, so nothing is recognised as shown. All four
    // findings then stay the list's own, and `placed` stays empty.
    const Strings own = check("<p>Old <em>boat</p>\n<img src=\"x.png\">", placed);
    EXPECT_TRUE(placed.empty()) << testing::PrintToString(placed);
    EXPECT_EQ(own.size(), 4U) << testing::PrintToString(own);
}

// The findings that `html`, a page made from `source`, shows from `shown`; none may be the page's own.
Strings shown_on_page(const checks::ShownTexts& shown, const std::string& html, const char* source) {
    std::vector<Diagnostic> placed;
    // Uses the overload that takes the page's tokens, template name, shown texts and an out-list
    // for placed findings.
    const Strings own =
        describe(checks::page_findings("public/x/index.html", html, htmlscan::tokenize(html), source, "page.html", &shown, &placed));
    EXPECT_EQ(own, Strings{});
    return describe(placed);
}

// Pages of the same HTML: each page's finding is its own text's, never another page's, and a
// list that shows them takes the first's.
TEST(PageChecks, SameTextOnSeveralPagesIsEachPagesOwn) {
    const std::string body = "<p>A <img src=\"/a.svg\" width=1 height=1></p>";
    checks::ShownTexts shown;
    // The same body is added three times, once for each source page.
    for (const char* page : {"content/index.md", "content/b/index.md", "content/c/index.md"})
        shown.add(checks::shown_findings(body, page, false));
    const std::string alt = "2105 image /a.svg has no alt text | In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"";
    for (const char* page : {"content/index.md", "content/b/index.md", "content/c/index.md"})
        EXPECT_EQ(shown_on_page(shown, "<main>" + body + "</main>", page), Strings{alt + " @" + page}) << page;
    // A list made from a fourth source shows the body twice; both findings go to the first source
    // added, content/index.md.
    EXPECT_EQ(shown_on_page(shown, "<ul><li>" + body + "<li>" + body + "</ul>", "content/list/index.md"),
              (Strings{alt + " @content/index.md", alt + " @content/index.md"}));
}

// A text of many findings at tags of one name: every one is placed where the page shows it, and
// the page's own faults of the same tags stay its own.
TEST(PageChecks, EveryFindingOfALongShownTextIsPlaced) {
    std::string body = "<p>";
    for (int i = 0; i < 1000; ++i) body += "<b><i>x</b></i>";
    body += "</p>";
    checks::ShownTexts shown;
    shown.add(checks::shown_findings(body, "content/a/index.md", true));
    const std::string page = "<html><title>T</title><body><div>" + body + "</div>\n<b><i>y</b></i></body></html>";
    std::vector<Diagnostic> placed;
    const Strings own =
        describe(checks::page_findings("public/a/index.html", page, htmlscan::tokenize(page), "content/a/index.md", "page.html", &shown, &placed));
    EXPECT_EQ(own, (Strings{"2109 <i> is not closed before </b> | At public/a/index.html:2:4 | Made with templates/page.html @content/a/index.md",
                            "2109 </i> has no matching <i> | At public/a/index.html:2:12 | Made with templates/page.html @content/a/index.md"}));
    ASSERT_EQ(placed.size(), 2000U);
    // The prefix up to "<p>" is 36 characters, so repeat 999 starts at character 36 + 999 × 15 =
    // 15021, which puts <i> at column 15025 and </i> at column 15033.
    EXPECT_EQ(describe({placed[1998], placed[1999]}),
              (Strings{"2109 <i> is not closed before </b> | At public/a/index.html:1:15025 @content/a/index.md",
                       "2109 </i> has no matching <i> | At public/a/index.html:1:15033 @content/a/index.md"}));
}

// Findings placed in a page's Markdown: each place once however many pages show it; the same
// finding in several files once, counting the files, its place given up for the count.
TEST(PageChecks, PlacedFindingsMergeOverFilesNotOverPlacesInOneFile) {
    // Builds one and the same alt-text finding placed at a file and line.
    const auto at = [](const char* path, std::uint32_t line) {
        Diagnostic found = diag::make_diagnostic(2105, "image /a.svg has no alt text");
        found.path = path;
        found.line = line;
        return found;
    };
    const auto placed = [](const std::vector<Diagnostic>& merged) {
        Strings out;
        for (const Diagnostic& found : merged) out.push_back(codes::render_diagnostic(found, found.level));
        return out;
    };
    Diagnostics diags;
    // Within one file the same line is kept once, while two lines stay two findings, in the order
    // first found; each is rendered as "path:line: level[...]".
    EXPECT_EQ(placed(checks::merge_placed_findings({at("content/a.md", 5), at("content/a.md", 3), at("content/a.md", 5)}, diags)),
              (Strings{"content/a.md:5: warning[qel2105 img-alt]: image /a.svg has no alt text",
                       "content/a.md:3: warning[qel2105 img-alt]: image /a.svg has no alt text"}));
    // Over three files (a, b and c) the finding is kept once, loses its place and notes "On
    // content/a.md and 2 other pages". Repeats inside a file do not add to the count.
    EXPECT_EQ(placed(checks::merge_placed_findings(
                  {at("content/a.md", 5), at("content/b.md", 4), at("content/a.md", 3), at("content/b.md", 4), at("content/c.md", 1)}, diags)),
              Strings{"warning[qel2105 img-alt]: image /a.svg has no alt text\n  On content/a.md and 2 other pages"});
    // Raising img-alt to an error under content makes the merged finding an error, even though
    // other/b.md lies outside that folder; one other page is written in the singular.
    diags.folder_checks["content"] = {{"img-alt", LEVEL_ERROR}};
    EXPECT_EQ(placed(checks::merge_placed_findings({at("content/a.md", 5), at("other/b.md", 4)}, diags)),
              Strings{"error[qel2105 img-alt]: image /a.svg has no alt text\n  On content/a.md and 1 other page"});
}

// Builds count findings, each page (content/p0 … content/pN-1) giving one image without alt. The
// pages have no <html>, so there is no title finding.
std::vector<Diagnostic> image_on_pages(std::size_t count) {
    std::vector<Diagnostic> all;
    for (std::size_t i = 0; i < count; ++i) {
        auto page = checks::page_findings("public/p/index.html", "<img src=/a.jpg width=1 height=1>",
                                          "content/p" + std::to_string(i) + "/index.md", std::nullopt);
        all.insert(all.end(), page.begin(), page.end());
    }
    return all;
}

TEST(PageChecks, SameFindingOnFivePagesMerges) {
    Diagnostics diags;
    const auto merged = checks::merge_page_findings(image_on_pages(5), diags);
    ASSERT_EQ(merged.size(), 1U);
    EXPECT_FALSE(merged[0].path);
    EXPECT_EQ(merged[0].level, LEVEL_WARNING);
    // Every note is rendered on its own line, indented two spaces, with the count note last.
    EXPECT_EQ(codes::render_diagnostic(merged[0], merged[0].level),
              "warning[qel2105 img-alt]: image /a.jpg has no alt text\n"
              "  In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"\n"
              "  On content/p0/index.md and 4 other pages");
}

TEST(PageChecks, FoldersThatTurnTheCheckOffDropOutOfTheCount) {
    Diagnostics diags;
    // Folder keys act on the sources below them: p0 to p2 turn img-alt off, which leaves p3 and p4
    // to count.
    diags.folder_checks["content/p0"] = {{"img-alt", LEVEL_OFF}};
    diags.folder_checks["content/p1"] = {{"img-alt", LEVEL_OFF}};
    diags.folder_checks["content/p2"] = {{"img-alt", LEVEL_OFF}};
    auto merged = checks::merge_page_findings(image_on_pages(5), diags);
    ASSERT_EQ(merged.size(), 1U);
    EXPECT_EQ(merged[0].notes.back(), "On content/p3/index.md and 1 other page");

    // With p3 raised to an error and p4 still at the default warning, the merged finding is an
    // error.
    diags.folder_checks["content/p3"] = {{"img-alt", LEVEL_ERROR}};
    merged = checks::merge_page_findings(image_on_pages(5), diags);
    EXPECT_EQ(merged.at(0).level, LEVEL_ERROR);

    // When one page is left, the finding keeps that page's path and only the hint note, with no
    // count note, and keeps its error level.
    diags.folder_checks["content/p4"] = {{"img-alt", LEVEL_OFF}};
    merged = checks::merge_page_findings(image_on_pages(5), diags);
    ASSERT_EQ(merged.size(), 1U);
    EXPECT_EQ(merged[0].path, "content/p3/index.md");
    EXPECT_EQ(merged[0].notes.size(), 1U);
    EXPECT_EQ(merged[0].level, LEVEL_ERROR);
}

TEST(PageChecks, MergingKeepsFirstFoundOrderAndCountsRepeatsOnOnePage) {
    Diagnostics diags;
    // The same image twice on one page counts as one page and one other, as the note shows. The
    // merged finding comes first because it was found first, and the title finding keeps its path.
    auto all = checks::page_findings("public/x.html", "<html><img src=a width=1 height=1><img src=a width=1 height=1></html>",
                                     "content/x.html", std::nullopt);
    const auto merged = checks::merge_page_findings(all, diags);
    EXPECT_EQ(describe(merged), (Strings{"2105 image a has no alt text | In Markdown: ![Description](image.jpg). In HTML: "
                                         "alt=\"...\" | On content/x.html and 1 other page",
                                         "2108 the page has an empty <title> @content/x.html"}));
}

}  // namespace
}  // namespace qel
