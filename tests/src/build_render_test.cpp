// Page preparation, render jobs and the render loop, through whole builds of small projects.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "build_prepare.h"
#include "build_workers.h"
#include "image_fixtures.h"
#include "project_fixture.h"

namespace qel {
namespace {

using test_support::BuiltSite;
using test_support::ProjectFixture;

// Every rendered text of the build, errors first.
std::string all_texts(const BuiltSite& built) {
    // Errors come before warnings, one per line, so an empty result means the build reported
    // nothing at all.
    std::string all;
    for (const std::string& text : built.errors) all += text + "\n";
    for (const std::string& text : built.warnings) all += text + "\n";
    return all;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    // The search resumes one character past each match's start, so overlapping matches count: "aa"
    // is found twice in "aaa".
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

BuildOptions keep_going() {
    // Used where a test must read the outputs of a build that also reports errors.
    BuildOptions options;
    options.keep_going = true;
    return options;
}

// Prints only the title and the rendered body, so a page's output shows exactly what its Markdown
// became.
const std::string PAGE_TEMPLATE = "<html><body><h1>{{ page.title }}</h1>\n{{ page.content }}</body></html>\n";

// ---- Invisible characters ----

struct InvisibleCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;  // "line:column message"
};

class InvisibleCharacters : public testing::TestWithParam<InvisibleCase> {};

// Every finding must carry code 2104, the given path, and both a line and a column, since both are
// dereferenced. Columns count characters, not bytes. Each three-byte zero-width character in
// "Spaces" takes one column, 1:1 to 1:4. A leading byte order mark is not reported but still takes
// column 1, which puts the second mark at 1:3 after 'a'.
TEST_P(InvisibleCharacters, AreReportedAtTheirPlace) {
    std::vector<std::string> found;
    for (const Diagnostic& d : build::invisible_characters(GetParam().text, "content/a/index.md")) {
        EXPECT_EQ(d.code, 2104);
        EXPECT_EQ(d.path, "content/a/index.md");
        found.push_back(std::to_string(*d.line) + ":" + std::to_string(*d.column) + " " + d.message);
    }
    EXPECT_EQ(found, GetParam().expected);
}

// A byte order mark is allowed only at the very start, and tab, line feed and carriage return are
// always allowed. Lines are counted by line feeds, so the form feed in "ab\ncd\x0C" sits at 2:3.
// Soft hyphen, DEL and the C1 control U+0085 are reported, while é, the em dash and the euro sign
// are not. The Latin, Hebrew and Arabic-Indic digit rows show that only letters of the scripts
// named qualify on both sides of a half-space.
INSTANTIATE_TEST_SUITE_P(
    Table, InvisibleCharacters,
    testing::Values(InvisibleCase{"LeadingByteOrderMark", "\xEF\xBB\xBFtitle", {}},
                    InvisibleCase{"SecondByteOrderMark", "\xEF\xBB\xBF" "a\xEF\xBB\xBF", {"1:3 U+FEFF (zero-width no-break space)"}},
                    InvisibleCase{"TabLineFeedReturn", "a\tb\r\nc\n", {}},
                    InvisibleCase{"FormFeed", "ab\ncd\x0C", {"2:3 U+000C (control character)"}},
                    InvisibleCase{"Spaces", "\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0",
                                  {"1:1 U+200B (zero-width space)", "1:2 U+200C (zero-width non-joiner)",
                                   "1:3 U+200D (zero-width joiner)", "1:4 U+2060 (word joiner)"}},
                    InvisibleCase{"Overrides", "\xE2\x80\xAE\xE2\x80\xAD", {"1:1 U+202E (right-to-left override)", "1:2 U+202D (left-to-right override)"}},
                    InvisibleCase{"SoftHyphenAndControls", "\xC2\xAD\x7F\xC2\x85\xC3\xA9",
                                  {"1:1 U+00AD (soft hyphen)", "1:2 U+007F (control character)", "1:3 U+0085 (control character)"}},
                    InvisibleCase{"OrdinaryText", "caf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC", {}},
                    // The half-space of Persian, Urdu and the Indic scripts is part of the word
                    // between two of their letters (a vowel sign or virama on the first one
                    // included), and stray anywhere else.
                    InvisibleCase{"PersianHalfSpace", "\u06A9\u062A\u0627\u0628\u200C\u0647\u0627", {}},
                    InvisibleCase{"UrduHalfSpace", "\u06CC\u06C1\u200C\u0627\u06BA", {}},
                    InvisibleCase{"HalfSpaceAfterVowelSign", "\u0628\u0650\u200C\u0647", {}},
                    InvisibleCase{"DevanagariAfterVirama", "\u0915\u094D\u200C\u0937", {}},
                    InvisibleCase{"MalayalamHalfSpace", "\u0D15\u0D4D\u200C\u0D15", {}},
                    InvisibleCase{"HalfSpaceBetweenLatinLetters", "a\u200Cb", {"1:2 U+200C (zero-width non-joiner)"}},
                    InvisibleCase{"HalfSpaceBetweenHebrewLetters", "\u05D0\u200C\u05D1", {"1:2 U+200C (zero-width non-joiner)"}},
                    InvisibleCase{"HalfSpaceBeforeASpace", "\u0628\u200C \u0647", {"1:2 U+200C (zero-width non-joiner)"}},
                    InvisibleCase{"HalfSpaceAtTheStart", "\u200C\u0628\u0647", {"1:1 U+200C (zero-width non-joiner)"}},
                    InvisibleCase{"HalfSpaceAtTheEnd", "\u0628\u0647\u200C", {"1:3 U+200C (zero-width non-joiner)"}},
                    InvisibleCase{"HalfSpaceBetweenTwoScripts", "\u0628\u200C\u0915", {"1:2 U+200C (zero-width non-joiner)"}},
                    InvisibleCase{"HalfSpaceBetweenDigits", "\u0663\u200C\u0664", {"1:2 U+200C (zero-width non-joiner)"}},
                    InvisibleCase{"TwoHalfSpacesInARow", "\u0628\u200C\u200C\u0647",
                                  {"1:2 U+200C (zero-width non-joiner)", "1:3 U+200C (zero-width non-joiner)"}}),
    [](const testing::TestParamInfo<InvisibleCase>& info) { return std::string(info.param.name); });

// Millions of invisible characters would make as many warnings: after the first 1,000 they are
// counted in the 1,001st.
TEST(PagePreparation, InvisibleCharactersPastAThousandAreCounted) {
    std::string text;
    for (int i = 0; i < 1004; ++i) text += "\xE2\x80\x8B";
    text += "\n\xC2\xAD";
    const std::vector<Diagnostic> found = build::invisible_characters(text, "content/a/index.md");
    ASSERT_EQ(found.size(), 1001u);
    EXPECT_EQ(found[999].message, "U+200B (zero-width space)");
    EXPECT_EQ(found[1000].message, "U+200B (zero-width space), and 4 more invisible characters after it");
    EXPECT_EQ(found[1000].column, 1001u);
}

// The draft's zero-width space gives no warning, it claims no output path and it is counted only
// in drafts_skipped.
TEST(PagePreparation, DraftIsSilentAndCountedOnce) {
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.page("", "title = \"Home\"");
    project.page("draft/", "title = \"Draft\"\ndraft = true", "Zero\xE2\x80\x8Bwidth and {{ x }}.\n");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    EXPECT_EQ(built.result.stats.drafts_skipped, 1u);
    EXPECT_EQ(built.result.stats.pages, 1u);
    EXPECT_FALSE(project.exists("public/draft/index.html"));
    EXPECT_FALSE(built.result.claims.sources.contains("draft/index.html"));

    // With drafts built, the same page counts as a page, is no longer skipped, and its zero-width
    // space is reported.
    BuildOptions with_drafts;
    with_drafts.drafts = true;
    BuiltSite drafts = project.build(with_drafts);
    EXPECT_EQ(drafts.result.stats.pages, 2u);
    EXPECT_EQ(drafts.result.stats.drafts_skipped, 0u);
    EXPECT_NE(all_texts(drafts).find("U+200B (zero-width space)"), std::string::npos);
}

// ---- Templated bodies ----

TEST(PagePreparation, TemplatedBodyCallingAMacroWithoutImportNamesTheImport) {
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/macros.html", "{% macro card(text) %}<b>{{ text }}</b>{% endmacro %}\n");
    project.page("a/", "title = \"A\"\nallow-templating = true", "Hello {{ card('x') }}\n");
    project.write("content/a/index.html", "claimed already");
    BuiltSite built = project.build();
    ASSERT_EQ(built.errors.size(), 2u) << all_texts(built);
    EXPECT_EQ(built.errors[0],
              "content/a/index.md:5:10: error[qel3002 template-render]: card is unknown\n"
              "  card is a macro in templates/macros.html. Import it at the top of the page: "
              "{% from \"macros.html\" import card %}");
    // The page claims its path although it publishes nothing.
    EXPECT_NE(built.errors[1].find("error[qel2010 url-collision]"), std::string::npos);
    // The failing page is not counted among built pages.
    EXPECT_EQ(built.result.stats.pages, 0u);
}

TEST(PagePreparation, UnbalancedTemplateCodeGetsTheRawNote) {
    // An unclosed "{%" in a templated body is a syntax error. Its last note tells how to show
    // template marks as text, because this page turned templating on.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.page("a/", "title = \"A\"\nallow-templating = true", "Write {% like this.\n");
    BuiltSite built = project.build();
    ASSERT_EQ(built.errors.size(), 1u) << all_texts(built);
    EXPECT_NE(built.errors[0].find("error[qel3001 template-syntax]"), std::string::npos);
    EXPECT_TRUE(built.errors[0].ends_with(
        "\n  This page has allow-templating = true, so {{ }}, {% %} and {# #} are template code. To show them as "
        "text, put them between {% raw %} and {% endraw %}."));
}

TEST(PagePreparation, TemplatedBodyReadsEarlierSummariesButNotItsOwnLateFields) {
    // The home page's templated body reads the other page's summary through pages('*'). Its own
    // page.content is still none while that body is being rendered.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.page("", "title = \"Home\"\nallow-templating = true",
                 "{% for p in pages('*') %}{% if not p.is_front %}[{{ p.summary | striptags }}]{% endif %}{% endfor %} "
                 "own: {{ page.content is none }}\n");
    project.page("a/", "title = \"A\"", "First words.\n");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    std::string home = project.read("public/index.html");
    EXPECT_NE(home.find("[First words.]"), std::string::npos) << home;
    EXPECT_NE(home.find("own: true"), std::string::npos) << home;
}

// ---- Images and covers ----

TEST(PagePreparation, PagesShowingTheSamePhotoShareOnePlan) {
    // The photo is reached by a relative path from shared/ and by an absolute one from b/, and
    // both give a single plan keyed by "/shared/boat.JPG". An upper-case extension is still taken
    // as an image. The SVG gets no plan, so plans and stats.images both stay at 1.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    test_support::write_file(project.root() / "content/shared/boat.JPG", test_support::jpeg_bytes(40, 30));
    project.page("shared/", "title = \"Shared\"", "![Boat](boat.JPG)\n");
    project.page("b/", "title = \"B\"", "![Boat](/shared/boat.JPG)\n");
    project.write("content/c/logo.SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"20\"></svg>");
    project.page("c/", "title = \"C\"", "![Logo](logo.SVG)\n");
    BuildOptions check;
    check.check_only = true;
    BuiltSite built = project.build(check);
    EXPECT_EQ(all_texts(built), "");
    ASSERT_EQ(built.result.plans.size(), 1u);
    EXPECT_EQ(built.result.plans.begin()->first, "/shared/boat.JPG");
    EXPECT_EQ(built.result.stats.images, 1u);
}

TEST(PagePreparation, UnreadablePhotoIsReportedWhereverItIsMet) {
    // The broken JPEG is met three times: embedded in two pages and named as one page's cover.
    // Each place gives its own "can't read image" error. The broken SVG gives none, since there
    // are only three errors in all.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("content/shared/broken.jpg", "not a picture");
    project.write("content/shared/broken.svg", "not svg either");
    project.page("shared/", "title = \"Shared\"", "![Broken](broken.jpg) ![Icon](broken.svg)\n");
    project.page("b/", "title = \"B\"", "![Broken](/shared/broken.jpg) ![Icon](/shared/broken.svg)\n");
    project.page("c/", "title = \"C\"\ncover = \"/shared/broken.jpg\"");
    BuiltSite built = project.build();
    EXPECT_EQ(count_of(all_texts(built), "error[qel4001 image]: can't read image: "), 3u) << all_texts(built);
    EXPECT_EQ(built.errors.size(), 3u);
}

// A page of a few megabytes can make more Markdown elements than memory allows for: it is refused
// in preparation, before its template is asked to print what it would have made.
TEST(PagePreparation, PageTooLargeToConvertIsRefusedWhereItPassesTheLimit) {
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    std::string headings;
    for (int i = 0; i < 340'000; ++i) headings += "## a\n\n";
    project.page("big/", "title = \"Big\"", headings);
    BuiltSite built = project.build();
    // Three events a heading: the 333,334th, in line 4 + 333,333 × 2, passes a million.
    EXPECT_EQ(built.errors,
              std::vector<std::string>{
                  "content/big/index.md:666670:1: error[qel2005 unreadable]: the page is too large to convert: more than "
                  "1,000,000 Markdown elements by this line\n"
                  "  A page may make 1,000,000 Markdown elements (lines, headings, links, emphasis and the like) and 64 MB "
                  "of HTML; split it into smaller pages."});
    // The refusal comes before rendering, so the build fails and no output is written.
    EXPECT_TRUE(built.result.stats.failed);
    EXPECT_FALSE(project.exists("public/big/index.html"));
}

// Picture markup is hundreds of times its placeholder: filled in, it takes this page of 2 MB
// past the HTML limit, and the page is refused with the same error as one whose Markdown did.
TEST(PagePreparation, PicturesCannotTakeAPagePastItsHtmlLimit) {
    ProjectFixture project;
    // Unlike the element limit, this refusal names no line, since it is found only once the
    // pictures are filled in.
    project.write("templates/page.html", PAGE_TEMPLATE);
    test_support::write_file(project.root() / "content/big/boat.jpg", test_support::jpeg_bytes(1200, 800));
    std::string pictures;
    for (int i = 0; i < 200'000; ++i) pictures += "![](boat.jpg)\n";
    project.page("big/", "title = \"Big\"", pictures);
    BuiltSite built = project.build();
    EXPECT_EQ(built.errors, std::vector<std::string>{"content/big/index.md: error[qel2005 unreadable]: the page is too large to "
                                                     "convert: more than 64 MB of HTML\n"
                                                     "  A page may make 1,000,000 Markdown elements (lines, headings, links, "
                                                     "emphasis and the like) and 64 MB of HTML; split it into smaller pages."});
    EXPECT_FALSE(project.exists("public/big/index.html"));
}

TEST(PagePreparation, CoverRules) {
    ProjectFixture project;
    project.write("templates/page.html", "{{ page.title }}: {{ page.cover.url if page.cover else 'none' }}\n");
    test_support::write_file(project.root() / "content/anim/spin.gif", test_support::gif_bytes(3, 2, {0, 1, 0, 1, 0, 1}, {{0, 0, 0}, {255, 255, 255}}));
    project.page("anim/", "title = \"Anim\"", "![Far](https://example.org/x.png) ![Spin](spin.gif)\n");
    test_support::write_file(project.root() / "content/shared/boat.jpg", test_support::jpeg_bytes(40, 30));
    project.page("trip/", "title = \"Trip\"\ncover = \"../shared/boat.jpg\"");
    project.write("content/notes/readme.txt", "text");
    project.page("notes/", "title = \"Notes\"\n  cover = \"readme.txt\"");
    project.page("gone/", "title = \"Gone\"\ncover = \"missing.png\"");
    BuiltSite built = project.build(keep_going());
    std::string texts = all_texts(built);
    EXPECT_NE(texts.find("content/notes/index.md:3: error[qel4003 cover]: cover \"readme.txt\" is not an image"), std::string::npos)
        << texts;
    EXPECT_NE(texts.find("content/gone/index.md:3: error[qel4003 cover]: cover \"missing.png\" doesn't exist"), std::string::npos)
        << texts;
    // With no cover set, the first local image becomes the cover: the remote PNG is passed over
    // and the GIF is taken.
    EXPECT_EQ(project.read("public/anim/index.html"), "Anim: /anim/spin.gif\n");
    // "../shared/boat.jpg" resolves against /trip/ to /shared/boat.jpg, which gets a plan, and the
    // output shows an address under /shared/.
    EXPECT_NE(project.read("public/trip/index.html").find("Trip: /shared/"), std::string::npos);
    EXPECT_TRUE(built.result.plans.contains("/shared/boat.jpg"));
    // A cover that is not an image leaves the page with no cover, and it still renders.
    EXPECT_EQ(project.read("public/notes/index.html"), "Notes: none\n");
}

// ---- Render jobs ----

TEST(RenderJobs, MissingTemplateKeepsTheClaim) {
    // The error lists what templates/ holds, in sorted order. The page keeps its claim, so the
    // copied content/a/index.html collides, and page_templates still records the missing name.
    ProjectFixture project;
    project.write("templates/base.html", "base");
    project.write("templates/page.html", "page");
    project.page("a/", "title = \"A\"\ntemplate = \"list.html\"");
    project.write("content/a/index.html", "copied");
    BuiltSite built = project.build();
    ASSERT_EQ(built.errors.size(), 2u) << all_texts(built);
    EXPECT_EQ(built.errors[0],
              "content/a/index.md: error[qel3003 template-missing]: template 'list.html' not found; templates/ has: "
              "base.html, page.html");
    EXPECT_NE(built.errors[1].find("url-collision"), std::string::npos);
    EXPECT_EQ(built.result.page_templates.begin()->second, "list.html");
}

// "Linux" and "linux" share the slug linux and merge into one value page: count 2, address
// /tags/linux/, listing New before Old. The warning is raised on the old page. The main output has
// no page.value, so it prints only the values list. The unlisted page adds no value, so there is
// no secret folder.
TEST(RenderJobs, ForEachMergesSpellingsOfOneSlug) {
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/tags.html",
                  "{% if page.value is defined %}{{ page.value }}:{% for p in page.pages %}{{ p.title }},{% endfor %}"
                  "{% endif %}|{% for v in page.values %}{{ v.value }} {{ v.url }} {{ v.count }};{% endfor %}\n");
    project.page("tags/", "title = \"Tags\"\ntemplate = \"tags.html\"\nfor-each = \"tags\"");
    project.page("new/", "title = \"New\"\npublished = \"2026-10-12\"\ntags = [\"Linux\"]");
    project.page("old/", "title = \"Old\"\npublished = \"2026-10-01\"\ntags = [\"linux\"]");
    project.page("hidden/", "title = \"Hidden\"\nlisted = false\ntags = [\"secret\"]");
    BuiltSite built = project.build();
    ASSERT_EQ(built.warnings.size(), 1u) << all_texts(built);
    EXPECT_EQ(built.warnings[0],
              "content/old/index.md: warning[qel2013 value-merge]: 'Linux' and 'linux' are both published at /tags/linux/");
    EXPECT_EQ(project.read("public/tags/linux/index.html"), "Linux:New,Old,|Linux /tags/linux/ 2;");
    EXPECT_EQ(project.read("public/tags/index.html"), "|Linux /tags/linux/ 2;");
    EXPECT_FALSE(project.exists("public/tags/secret/index.html"));
}

TEST(RenderJobs, PaginationGivesFurtherPagesUntilAClaimFails) {
    // 25 posts at 10 per page give 3 pages: 10 at /blog/ itself, 10 at /blog/page/2/ and 5 at
    // /blog/page/3/, with no fourth. stats.pages is 26, the list page plus its 25 posts, so
    // pagination pages are not counted as pages.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/list.html",
                  "{% set p = paginate(pages('*'), 10) %}{{ page.url }} {{ p.number }}/{{ p.total }} "
                  "{{ p.items | length }}\n");
    project.page("blog/", "title = \"Blog\"\ntemplate = \"list.html\"");
    for (int n = 0; n < 25; ++n) project.page("blog/p" + std::to_string(n) + "/", "title = \"P" + std::to_string(n) + "\"");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    EXPECT_EQ(project.read("public/blog/index.html"), "/blog/ 1/3 10\n");
    EXPECT_EQ(project.read("public/blog/page/2/index.html"), "/blog/page/2/ 2/3 10\n");
    EXPECT_EQ(project.read("public/blog/page/3/index.html"), "/blog/page/3/ 3/3 5\n");
    EXPECT_FALSE(project.exists("public/blog/page/4/index.html"));
    EXPECT_EQ(built.result.stats.pages, 26u);

    // A page scanned later at a pagination page's address loses it.
    project.page("blog/page/2/", "title = \"Late\"");
    // The pagination page at blog/page/2/ claimed the path first. The page added there gets the
    // collision, naming content/blog/index.md, and the pagination output stays.
    BuiltSite clashing = project.build(keep_going());
    ASSERT_EQ(clashing.errors.size(), 1u) << all_texts(clashing);
    EXPECT_TRUE(clashing.errors[0].starts_with("content/blog/page/2/index.md: error[qel2010 url-collision]: both produce "))
        << clashing.errors[0];
    EXPECT_TRUE(clashing.errors[0].ends_with("\n  Other source: content/blog/index.md")) << clashing.errors[0];
    EXPECT_EQ(project.read("public/blog/page/2/index.html"), "/blog/page/2/ 2/3 10\n");
}

// pages() gives one list per build for the same arguments: a glob relative to the page is not
// the same argument on two sections, and each output's inputs are the pages it listed.
TEST(RenderJobs, SectionsSharingATemplateListTheirOwnPages) {
    // At 2 per page, a/ with 3 posts gives "a/0 a/1" then "a/2", and b/ with 4 gives "b/0 b/1"
    // then "b/2 b/3". The inputs show each section's own list: 3 files for a/ and 4 for b/. Both
    // outputs of a/ hold the same listed_pages.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/list.html", "{% set p = paginate(pages('*'), 2) %}{{ p.number }}/{{ p.total }}"
                                         "{% for q in p.items %} {{ q.title }}{% endfor %}");
    for (const char* section : {"a/", "b/"}) {
        project.page(section, "title = \"List\"\ntemplate = \"list.html\"");
        for (int n = 0; n < 3; ++n) {
            std::string name = section + std::to_string(n);
            project.page(section + std::string("p") + std::to_string(n) + "/", "title = \"" + name + "\"");
        }
    }
    project.page("b/p3/", "title = \"b/3\"");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    EXPECT_EQ(project.read("public/a/index.html"), "1/2 a/0 a/1");
    EXPECT_EQ(project.read("public/a/page/2/index.html"), "2/2 a/2");
    EXPECT_EQ(project.read("public/b/page/2/index.html"), "2/2 b/2 b/3");
    const OutputInputs& a = built.result.inputs.at("a/page/2/index.html");
    const OutputInputs& b = built.result.inputs.at("b/index.html");
    ASSERT_TRUE(a.listed_pages && b.listed_pages);
    EXPECT_EQ(a.listed_pages->files().size(), 3u);
    EXPECT_EQ(b.listed_pages->files().size(), 4u);
    EXPECT_EQ(a.listed_pages, built.result.inputs.at("a/index.html").listed_pages);
}

TEST(RenderJobs, ForEachValueOutputPaginatesUnderItsOwnUrl) {
    // The value page /tags/linux/ lists 3 pages, so at 2 per page its second page sits under its
    // own address. The main tags page has no page.pages, so it makes no pagination.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/tags.html", "{% if page.pages is defined %}{{ paginate(page.pages, 2).total }}{% endif %}\n");
    project.page("tags/", "title = \"Tags\"\ntemplate = \"tags.html\"\nfor-each = \"tags\"");
    for (int n = 0; n < 3; ++n) project.page("p" + std::to_string(n) + "/", "title = \"P\"\ntags = [\"linux\"]");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    EXPECT_EQ(project.read("public/tags/linux/page/2/index.html"), "2");
    EXPECT_FALSE(project.exists("public/tags/page/2/index.html"));
}

// The folders of the value pages below public/tags/, sorted.
std::vector<std::string> value_folders(const ProjectFixture& project) {
    // Only folders are kept, which leaves out public/tags/index.html itself. Sorting makes the
    // comparison independent of directory_iterator's unspecified order.
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(project.root() / "public/tags")) {
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

struct ForEachCase {
    const char* name;
    std::string key;              // the for-each key
    std::string tags_page_front;  // added to the for-each page's front matter
    std::string other_front;      // the front matter of one other page
    std::string main_output;      // the for-each page's own output: its values
    // The sorted folder names below public/tags/, one per value page.
    std::vector<std::string> value_outputs;
};

class ForEachValues : public testing::TestWithParam<ForEachCase> {};

TEST_P(ForEachValues, ComeFromTextsOfListedBuiltPages) {
    // Errors must be none. A warning may come only from 'topics', which is no known front matter
    // key.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/tags.html", "{% for v in page.values %}{{ v.value }} {{ v.count }};{% endfor %}");
    project.page("tags/", "title = \"Tags\"\ntemplate = \"tags.html\"\nfor-each = \"" + GetParam().key + "\"" +
                              GetParam().tags_page_front);
    project.page("other/", "title = \"Other\"" + GetParam().other_front);
    BuiltSite built = project.build();
    EXPECT_EQ(built.errors, std::vector<std::string>{});
    for (const std::string& warning : built.warnings) EXPECT_NE(warning.find("unknown key 'topics'"), std::string::npos);
    EXPECT_EQ(project.read("public/tags/index.html"), GetParam().main_output);
    EXPECT_EQ(value_folders(project), GetParam().value_outputs);
}

// Only the texts of a list become values, so 7 gives nothing. A plain string gives one value per
// character. Folder names are lower-cased, as "Москва" becomes "москва", while the shown value
// keeps its spelling. The for-each page's own tags count, and unlisted or draft pages add none.
INSTANTIATE_TEST_SUITE_P(
    Table, ForEachValues,
    testing::Values(ForEachCase{"TextsOfAMixedList", "topics", "", "\ntopics = [\"Boats\", 7]", "Boats 1;", {"boats"}},
                    ForEachCase{"PlainTextGivesOneValuePerCharacter", "topics", "", "\ntopics = \"ab\"", "a 1;b 1;", {"a", "b"}},
                    ForEachCase{"OtherScriptsKeepTheirLetters", "tags", "",
                                "\ntags = [\"Москва\", \"日本\", \"عربي\"]",
                                "Москва 1;عربي 1;日本 1;",
                                {"москва", "عربي", "日本"}},
                    ForEachCase{"TheForEachPageItselfContributes", "tags", "\ntags = [\"self\"]", "", "self 1;", {"self"}},
                    ForEachCase{"NotListedContributesNothing", "tags", "", "\nlisted = false\ntags = [\"x\"]", "", {}},
                    ForEachCase{"DraftContributesNothing", "tags", "", "\ndraft = true\ntags = [\"x\"]", "", {}},
                    ForEachCase{"NoValueGivesOnlyTheMainOutput", "tags", "", "", "", {}}),
    [](const testing::TestParamInfo<ForEachCase>& info) { return std::string(info.param.name); });

// A value with no letter or digit gets a page named by its own characters, as a folder does;
// one that no address can be made of gets none and is reported, never left out in silence.
struct ValueAddressCase {
    const char* name;
    std::string tags;                   // the other page's tags, as TOML
    std::vector<std::string> outputs;   // the folders below public/tags/
    std::vector<std::string> findings;  // messages without their notes
};

class ForEachValueAddresses : public testing::TestWithParam<ValueAddressCase> {};

// keep_going lets the value folders be made despite the errors. Each error must end with the
// naming rule's note, and findings keep only each message's first line.
TEST_P(ForEachValueAddresses, FollowTheFolderRule) {
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.page("tags/", "title = \"Tags\"\nfor-each = \"tags\"");
    project.page("other/", "title = \"Other\"\ntags = " + GetParam().tags);
    BuiltSite built = project.build(keep_going());
    std::vector<std::string> findings;
    for (const std::string& text : built.errors) {
        findings.push_back(text.substr(0, text.find('\n')));
        EXPECT_TRUE(text.ends_with("can't be only '-' or begin with '.'. See: qel help tags")) << text;
    }
    for (const std::string& text : built.warnings) findings.push_back(text.substr(0, text.find('\n')));
    EXPECT_EQ(findings, GetParam().findings);
    EXPECT_EQ(value_folders(project), GetParam().outputs);
}

// The start of every "no address" error these cases expect, raised on the other page.
const std::string NO_ADDRESS = "content/other/index.md: error[qel2004 front-matter-value]: ";

// Values made only of signs keep them as their folder name, while letters among signs win, so
// "C#!" gives "c". A run of characters an address can't hold becomes one dash, so U+2605 followed
// by a space or by '?' and then U+2606 gives the same segment, and the second spelling is merged
// with a warning. Empty, white space, only '?#%', or a ".." path step gets no page and an error.
INSTANTIATE_TEST_SUITE_P(
    Table, ForEachValueAddresses,
    testing::Values(
        ValueAddressCase{"SymbolsKeepTheirOwnCharacters", "[\"\u2605\", \"+++\", \"!!!\"]", {"!!!", "+++", "\u2605"}, {}},
        ValueAddressCase{"LettersAmongSignsGiveTheSlug", "[\"C#!\"]", {"c"}, {}},
        ValueAddressCase{"RunsAnAddressCantHoldBecomeOneDash", "[\"\u2605 \u2606\"]", {"\u2605-\u2606"}, {}},
        ValueAddressCase{"OneSegmentMergesWithTheWarning",
                         "[\"\u2605 \u2606\", \"\u2605?\u2606\"]",
                         {"\u2605-\u2606"},
                         {"content/other/index.md: warning[qel2013 value-merge]: '\u2605 \u2606' and '\u2605?\u2606' are both "
                          "published at /tags/\u2605-\u2606/"}},
        ValueAddressCase{"EmptyIsReported", "[\"\", \"\u2605\"]", {"\u2605"},
                         {NO_ADDRESS + "'' in tags gets no page: no address can be made of it"}},
        ValueAddressCase{"WhiteSpaceIsReported", "[\" \"]", {}, {NO_ADDRESS + "' ' in tags gets no page: no address can be made of it"}},
        ValueAddressCase{"OnlyWhatAnAddressCantHoldIsReported", "[\"?#%\"]", {},
                         {NO_ADDRESS + "'?#%' in tags gets no page: no address can be made of it"}},
        ValueAddressCase{"PathStepIsReported", "[\"..\"]", {},
                         {NO_ADDRESS + "'..' in tags gets no page: no address can be made of it"}}),
    [](const testing::TestParamInfo<ValueAddressCase>& info) { return std::string(info.param.name); });

// ---- The render loop ----

TEST(RenderLoop, EqualFailuresAreReportedOnceNamingTheFirstPage) {
    ProjectFixture project;
    project.write("templates/page.html", "{% extends 'base.html' %}\n");
    project.write("templates/base.html", "<html>\n<body>\n\n\n\n\n{{ page.missing }}\n</body></html>\n");
    for (char c = 'a'; c < 'a' + 12; ++c) project.page(std::string(1, c) + "/", "title = \"T\"");
    BuiltSite built = project.build();
    ASSERT_EQ(built.errors.size(), 1u) << all_texts(built);
    EXPECT_TRUE(built.errors[0].starts_with("templates/base.html:7:")) << built.errors[0];
    EXPECT_TRUE(built.errors[0].ends_with("\n  While rendering content/a/index.md and 11 other pages"));
    EXPECT_TRUE(built.result.stats.failed);
    EXPECT_FALSE(project.exists("public/a/index.html"));
}

TEST(RenderLoop, AnExtendsCycleFailsItsPagesWithoutRendering) {
    ProjectFixture project;
    project.write("templates/page.html", "{% extends 'base.html' %}\n");
    project.write("templates/base.html", "<html>{% block body %}{% endblock %}</html>\n{% extends 'page.html' %}\n");
    for (char c = 'a'; c < 'a' + 10; ++c) project.page(std::string(1, c) + "/", "title = \"T\"");
    BuiltSite built = project.build();
    ASSERT_EQ(built.errors.size(), 1u) << all_texts(built);
    EXPECT_EQ(built.errors[0],
              "templates/base.html:2:4: error[qel3001 template-syntax]: extends cycle: 'base.html' extends 'page.html', "
              "which extends 'base.html'");
    EXPECT_TRUE(built.result.stats.failed);
    EXPECT_FALSE(project.exists("public/a/index.html"));
}

// Errors are ordered by their text, so templates/other.html (page b) comes before
// templates/page.html (page a), against the page order.
TEST(RenderLoop, DifferentFailuresAreReportedInTextOrder) {
    ProjectFixture project;
    project.write("templates/page.html", "{{ page.one }}\n");
    project.write("templates/other.html", "{{ page.two }}\n");
    project.page("a/", "title = \"A\"\ntemplate = \"page.html\"");
    project.page("b/", "title = \"B\"\ntemplate = \"other.html\"");
    BuiltSite built = project.build();
    ASSERT_EQ(built.errors.size(), 2u) << all_texts(built);
    EXPECT_TRUE(built.errors[0].starts_with("templates/other.html")) << built.errors[0];
    EXPECT_TRUE(built.errors[0].ends_with("\n  While rendering content/b/index.md"));
    EXPECT_TRUE(built.errors[1].ends_with("\n  While rendering content/a/index.md"));
}

// skip writes nothing for the page and frees its path, so the copied content/a/index.html is
// written with no collision. The reason is recorded.
TEST(RenderLoop, SkipPublishesNothingAndFreesThePath) {
    ProjectFixture project;
    project.write("templates/page.html", "{{ skip('draft copy') }}\n");
    project.page("a/", "title = \"A\"");
    project.write("content/a/index.html", "the copied file wins");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    ASSERT_EQ(built.result.stats.skipped.size(), 1u);
    EXPECT_EQ(built.result.stats.skipped[0].output_path, "a/index.html");
    EXPECT_EQ(built.result.stats.skipped[0].reason, "draft copy");
    EXPECT_EQ(project.read("public/a/index.html"), "the copied file wins");
}

// 7 posts at 2 per page would give 4 pages. Skipping page 2 ends the job, so pages 3 and 4 are
// never made, and only page 2's skip is recorded.
TEST(RenderLoop, SkipOnAPaginationPageEndsItsJob) {
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/list.html",
                  "{% set p = paginate(pages('*'), 2) %}{% if p.number == 2 %}{{ skip('enough') }}{% endif %}{{ p.number }}\n");
    project.page("blog/", "title = \"Blog\"\ntemplate = \"list.html\"");
    for (int n = 0; n < 7; ++n) project.page("blog/p" + std::to_string(n) + "/", "title = \"P\"");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    EXPECT_EQ(project.read("public/blog/index.html"), "1\n");
    EXPECT_FALSE(project.exists("public/blog/page/2/index.html"));
    EXPECT_FALSE(project.exists("public/blog/page/3/index.html"));
    ASSERT_EQ(built.result.stats.skipped.size(), 1u);
    EXPECT_EQ(built.result.stats.skipped[0].output_path, "blog/page/2/index.html");
    EXPECT_EQ(built.result.stats.skipped[0].reason, "enough");
}

TEST(RenderLoop, ListedPagesAndTemplatesAreInputs) {
    ProjectFixture project;
    project.write("templates/page.html", "{% include 'nav.html' %}{% for p in pages('/**') %}{{ p.title }}{% endfor %}\n");
    project.write("templates/nav.html", "nav\n");
    project.page("", "title = \"Home\"");
    project.page("a/", "title = \"A\"");
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    const OutputInputs& inputs = built.result.inputs.at("index.html");
    ASSERT_TRUE(inputs.listed_pages);
    EXPECT_EQ(inputs.listed_pages->files().size(), 2u);
    EXPECT_TRUE(inputs.listed_pages->files().contains(project.root() / "content/a/index.md"));
    EXPECT_TRUE(inputs.templates.contains(project.root() / "templates/nav.html"));
    EXPECT_TRUE(inputs.settings_file);
}

// Every page's body is read by its own template and by a page listing the others, in any order.
TEST(RenderLoop, AListingPageShowsTheBodiesOfOtherPages) {
    // The '/p*' glob leaves out the home list page, so exactly 40 sections appear. Each body ends
    // with a newline before </section>, and the same body appears in the page's own output.
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("templates/list.html", "<html><body>{% for p in pages('/p*') %}<section>{{ p.content }}</section>"
                                         "{% endfor %}</body></html>\n");
    project.page("", "title = \"Home\"\ntemplate = \"list.html\"");
    for (int n = 0; n < 40; ++n) {
        const std::string number = std::to_string(n);
        project.page("p" + number + "/", "title = \"P" + number + "\"\npublished = \"2025-03-" + std::to_string(10 + n % 19) + "\"",
                     "Body **" + number + "** of page " + number + ".\n");
    }
    BuiltSite built = project.build();
    EXPECT_EQ(all_texts(built), "");
    const std::string list = project.read("public/index.html");
    for (int n = 0; n < 40; ++n) {
        const std::string number = std::to_string(n);
        const std::string body = "<p>Body <strong>" + number + "</strong> of page " + number + ".</p>";
        EXPECT_NE(list.find("<section>" + body + "\n</section>"), std::string::npos) << number << "\n" << list;
        EXPECT_NE(project.read("public/p" + number + "/index.html").find(body), std::string::npos) << number;
    }
    EXPECT_EQ(count_of(list, "<section>"), 40u);
}

struct SlowCase {
    const char* name;
    std::vector<int> milliseconds;
    std::vector<std::string> expected;
};

class SlowPages : public testing::TestWithParam<SlowCase> {};

TEST_P(SlowPages, FollowTheMedianAndTheLimits) {
    // Page files are named from 1 (p1, p2, ...) while timings index them from 0. In the first row
    // the 150 ms timing is the fifth, so content/p5/index.md is reported.
    std::vector<PageRecord> pages;
    std::vector<build::RenderTiming> timings;
    for (int ms : GetParam().milliseconds) {
        PageRecord& page = pages.emplace_back();
        page.file = "content/p" + std::to_string(pages.size()) + "/index.md";
        timings.push_back({std::chrono::milliseconds(ms), pages.size() - 1, "page.html"});
    }
    std::vector<std::string> found;
    for (const Diagnostic& d : build::slow_page_warnings(timings, pages)) {
        EXPECT_EQ(d.code, 3004);
        EXPECT_EQ(d.notes, std::vector<std::string>{"Rendered with templates/page.html. Big loops over pages() are the usual cause."});
        found.push_back(*d.path + " " + d.message);
    }
    EXPECT_EQ(found, GetParam().expected);
}

// The median of an even count is its upper middle: {1, 1, 10, 10} has median 10, so no timing
// stands far above it. A lone page is reported only above one second, so 1,500 ms is reported and
// exactly 1,000 ms is not. In {2, 2, 90}, 90 ms is 45 times the median and still gives no warning.
INSTANTIATE_TEST_SUITE_P(
    Table, SlowPages,
    testing::Values(
        SlowCase{"OneFarAboveTheMedian", {5, 5, 5, 5, 150, 5, 5, 5, 5, 5, 5},
                 {"content/p5/index.md slow page, 0.1 s (median 0.005 s)"}},
        SlowCase{"CloseTimings", {50, 60, 90}, {}},
        SlowCase{"AloneOverASecond", {1500}, {"content/p1/index.md slow page, 1.5 s (median 1.500 s)"}},
        SlowCase{"ExactlyOneSecondAlone", {1000}, {}},
        SlowCase{"BelowTheFloor", {2, 2, 90}, {}},
        SlowCase{"UpperMiddleOfAnEvenCount", {1, 1, 10, 10}, {}}),
    [](const testing::TestParamInfo<SlowCase>& info) { return std::string(info.param.name); });

TEST(RenderLoop, FailureGroupNotes) {
    // The count includes the named page, so 2 gives "1 other page" in the singular and 5 gives "4
    // other pages".
    EXPECT_EQ(build::failure_group_note("content/a/index.md", 1), "While rendering content/a/index.md");
    EXPECT_EQ(build::failure_group_note("content/a/index.md", 2), "While rendering content/a/index.md and 1 other page");
    EXPECT_EQ(build::failure_group_note("content/a/index.md", 5), "While rendering content/a/index.md and 4 other pages");
}

TEST(PagePreparation, SummaryLinksPointAtTheirPage) {
    // Fragment-only hrefs get the page address in front, even in an unclosed anchor, while "/y"
    // already has a path and is left alone.
    EXPECT_EQ(build::summary_value_text("<a href=\"#x\">x</a> <a href=\"/y\">y</a> <a href=\"#z\">", "/p/"),
              "<a href=\"/p/#x\">x</a> <a href=\"/y\">y</a> <a href=\"/p/#z\">");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Every file under the folder with its bytes, by relative path.
std::map<std::string, std::string> folder_files(const ProjectFixture& project, const std::string& folder) {
    // Keys are relative to the project root, such as "public/a/index.html", so they keep the
    // folder name.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project.root() / folder)) {
        if (entry.is_regular_file()) {
            std::string relative = std::filesystem::relative(entry.path(), project.root()).string();
            files.emplace(relative, project.read(relative));
        }
    }
    return files;
}

// What one build gave: every diagnostic as printed, in order (slow-page warnings, which follow
// the clock, left out), every output file, the skipped outputs and the written, unchanged and
// removed counts.
struct BuildTrace {
    std::string printed;
    std::map<std::string, std::string> files;
    std::vector<std::string> skipped;
    // written, unchanged and removed, in that order.
    std::array<std::uint64_t, 3> counts{};
    // Each built page's template, the pages that link to it and its code blocks, in the result's order.
    std::vector<std::string> page_maps;
};

// From an empty output folder, or over what the last build left when `fresh` is off.
BuildTrace build_with_workers(const ProjectFixture& project, unsigned workers, bool fresh = true) {
    // Stderr is captured over config loading and the build, so printed holds the diagnostics as
    // printed. The worker count is set back to 0 afterwards. Each slow-page warning's text and its
    // newline are erased from printed, because it follows the clock.
    build::set_worker_count(workers);
    if (fresh) std::filesystem::remove_all(project.root() / "public");
    Diagnostics diags;
    testing::internal::CaptureStderr();
    std::optional<Config> config = config::load_config(project.root(), diags);
    BuildOptions options = keep_going();
    options.output_dir = project.root() / "public";
    BuildResult result = build::build_site(*config, options, diags);
    BuildTrace trace{testing::internal::GetCapturedStderr(), folder_files(project, "public"), {}, {}, {}};
    build::set_worker_count(0);
    for (const std::string& text : diags.warnings) {
        if (text.find("[qel3004 ") != std::string::npos) trace.printed.erase(trace.printed.find(text + "\n"), text.size() + 1);
    }
    for (const SkippedOutput& skipped : result.stats.skipped) trace.skipped.push_back(skipped.output_path + " " + skipped.reason);
    trace.counts = {result.stats.written, result.stats.unchanged, result.stats.removed};
    // Page templates, then backlink sources, then code block rows, each in the result's order, so
    // a change of order under more workers shows up.
    for (const auto& [file, template_name] : result.page_templates) trace.page_maps.push_back(file.string() + " " + template_name);
    for (const auto& [file, sources] : result.backlinks_by_file) {
        trace.page_maps.push_back(file.string() + " <-");
        for (const std::filesystem::path& source : sources) trace.page_maps.back() += " " + source.string();
    }
    for (const CodeBlockRow& row : result.code_block_notes) {
        trace.page_maps.push_back(row.file.string() + ":" + std::to_string(row.line) + " " + row.language);
    }
    return trace;
}

// A site whose pages report in many ways: invisible characters, Markdown findings, code to
// highlight, backlinks and neighbours, templated bodies (one failing), for-each values with differing spellings and
// pagination, a paginated list clashing with a page, pages() everywhere, equal and different
// template failures, skip, a missing template and the debug tag.
void write_busy_site(const ProjectFixture& project) {
    project.write("templates/page.html", "<html><head><title>{{ page.title }}</title></head><body>{{ page.content }}"
                                         "{% for p in pages('/p1*') %}{{ p.summary }}{% endfor %}{% for b in page.backlinks %}"
                                         "{{ b.title }}{% endfor %}{{ page.prev.title }}{{ page.next.title }}</body></html>\n");
    project.write("templates/list.html", "{% set pg = paginate(pages('/p*'), 10) %}{% debug page.title %}<html><head><title>"
                                         "{{ page.title }}</title></head><body>{% for p in pg.items %}<a href=\"{{ p.url }}\">"
                                         "{{ p.title }}</a>{{ p.content }}{% endfor %}</body></html>\n");
    project.write("templates/tag.html", "<html><head><title>{{ page.title }}</title></head><body>{% if page.value is defined %}"
                                        "{% set pg = paginate(page.pages, 4) %}{{ page.value }} {{ pg.number }}/{{ pg.total }}"
                                        "{% for p in pg.items %} {{ p.title }}{% endfor %}{% else %}{% for v in page.values %}"
                                        "<a href=\"{{ v.url }}\">{{ v.value }} {{ v.count }}</a>{% endfor %}{% endif %}"
                                        "</body></html>\n");
    project.write("templates/broken.html", "<html><body>\n{{ page.nothing.deeper }}\n</body></html>\n");
    project.write("templates/other.html", "<html><body>{{ page.title }} {{ page.missing }}</body></html>\n");
    project.write("templates/skip.html", "{% if page.title.endswith('1') %}{{ skip('draft copy') }}{% endif %}"
                                         "<html><head><title>{{ page.title }}</title></head><body></body></html>\n");
    project.write("content/chart/bad.svg", "<svg width=\"3\" height=\"4\"></svg>");
    const std::string spellings[] = {"Linux", "linux", "LINUX", "Harbor"};
    // 150 pages p0 to p149. Each has a zero-width space, a link to the next page and one to one of
    // three missing pages, the SVG with no namespace, a "bar" block with a tab and a Python block,
    // plus an unlabeled block on every fifth page. Tags cycle through four spellings, three of
    // which share one slug, and through t0 to t6.
    for (int n = 0; n < 150; ++n) {
        std::string number = std::to_string(n);
        std::string body = "Page " + number + " \xE2\x80\x8B links to [next](/p" + std::to_string((n + 1) % 150) +
                           "/) and [nowhere](/missing" + std::to_string(n % 3) + "/).\n\n![Icon](/chart/bad.svg)\n\n"
                           "```bar\nnot\ta chart\n```\n\n```python\nprint(" + number + ")\n```\n" +
                           (n % 5 == 0 ? "\n```\nno language\n```\n" : "");
        project.page("p" + number + "/", "title = \"P" + number + "\"\npublished = \"2025-01-" + std::to_string(10 + n % 19) +
                                             "\"\ntags = [\"" + spellings[n % 4] + "\", \"t" + std::to_string(n % 7) + "\"]", body);
    }
    project.page("blog/", "title = \"Blog\"\ntemplate = \"list.html\"");
    // /blog/ lists 150 pages at 10 a page, so its third pagination page clashes with this page.
    project.page("blog/page/3/", "title = \"In the way\"");
    project.page("tags/", "title = \"Tags\"\ntemplate = \"tag.html\"\nfor-each = \"tags\"");
    for (int n = 0; n < 12; ++n) project.page("q" + std::to_string(n) + "/", "title = \"Q\"\ntemplate = \"broken.html\"");
    for (int n = 0; n < 3; ++n) project.page("r" + std::to_string(n) + "/", "title = \"R\"\ntemplate = \"other.html\"");
    // Only S1's title ends in '1', so s1 alone is skipped.
    for (int n = 0; n < 3; ++n) project.page("s" + std::to_string(n) + "/", "title = \"S" + std::to_string(n) + "\"\ntemplate = \"skip.html\"");
    project.page("m/", "title = \"M\"\ntemplate = \"nope.html\"");
    for (int n = 0; n < 4; ++n) {
        // Page t2's templated body fails, and the others call pages() from their bodies.
        project.page("t" + std::to_string(n) + "/", "title = \"T\"\nallow-templating = true",
                     n == 2 ? "{{ page.nothing }}\n" : "{{ pages('/p1*') | length }} {{ page.title }}\n");
    }
}

TEST(RenderLoop, WorkerThreadsChangeNoByteAndNoDiagnostic) {
    ProjectFixture project;
    write_busy_site(project);
    // The one-thread build is the baseline, and each kind of report must appear in its printed
    // text.
    BuildTrace one = build_with_workers(project, 1);
    for (const char* expected : {"[qel2104 ", "[qel2013 ", "[qel2010 ", "[qel3003 ", "and 11 other pages", "and 2 other pages",
                                 "templates/list.html"}) {
        EXPECT_NE(one.printed.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(one.skipped, std::vector<std::string>{"s1/index.html draft copy"});
    EXPECT_GT(one.files.size(), 180u);
    // More than 2 × 170 + 30 = 370 rows in all.
    EXPECT_GT(one.page_maps.size(), 2 * 170u + 150 / 5);
    // Only a backlink row can end with a source path, so some page lists p0 as linking to it.
    EXPECT_NE(std::find_if(one.page_maps.begin(), one.page_maps.end(),
                           [](const std::string& line) { return line.ends_with("content/p0/index.md"); }),
              one.page_maps.end());
    for (unsigned workers : {3u, 8u}) {
        // With 3 and 8 workers, every diagnostic, file, skip, count and page map row must be
        // identical.
        BuildTrace many = build_with_workers(project, workers);
        EXPECT_EQ(many.printed, one.printed) << workers << " workers";
        EXPECT_EQ(many.files, one.files) << workers << " workers";
        EXPECT_EQ(many.skipped, one.skipped) << workers << " workers";
        EXPECT_EQ(many.counts, one.counts) << workers << " workers";
        EXPECT_EQ(many.page_maps, one.page_maps) << workers << " workers";
    }
}

// Built over what the last build left, with a page added since, a stray file and a file where a
// folder goes: each output is compared with the file already there on the thread that rendered
// it, and the folders are made and swept on worker threads.
BuildTrace rebuild_with_workers(const ProjectFixture& project, unsigned workers) {
    // This first build starts from an empty public/. After it come a new page, a stray output and
    // a file where public/p7/ stands, and then the build over them. The new page's source is
    // removed at the end so every call starts from the same project.
    build_with_workers(project, 1);
    project.page("p150/", "title = \"P150\"\ntags = [\"linux\"]", "New page.\n");
    project.write("public/stray/index.html", "gone");
    std::filesystem::remove_all(project.root() / "public/p7");
    project.write("public/p7", "a file where a folder goes");
    BuildTrace trace = build_with_workers(project, workers, false);
    std::filesystem::remove(project.root() / "content/p150/index.md");
    return trace;
}

TEST(RenderLoop, WorkerThreadsChangeNoByteOverAnEarlierBuild) {
    ProjectFixture project;
    write_busy_site(project);
    BuildTrace one = rebuild_with_workers(project, 1);
    EXPECT_GT(one.counts[0], 0u);
    EXPECT_GT(one.counts[1], 0u);
    // Exactly one output is removed, and the stray file is gone.
    EXPECT_EQ(one.counts[2], 1u);
    EXPECT_FALSE(one.files.contains("public/stray/index.html"));
    for (unsigned workers : {3u, 8u}) {
        BuildTrace many = rebuild_with_workers(project, workers);
        EXPECT_EQ(many.printed, one.printed) << workers << " workers";
        EXPECT_EQ(many.files, one.files) << workers << " workers";
        EXPECT_EQ(many.counts, one.counts) << workers << " workers";
    }
}

// An alias page where a copied file stands: the copied file is refused as a collision, so no
// write undoes another, and every worker count leaves what one thread leaves.
TEST(OutputWorkers, AnOutputInAnotherOutputsFolderIsWrittenInOrder) {
    ProjectFixture project;
    project.write("templates/page.html", PAGE_TEMPLATE);
    project.write("content/files/readme", "A file.\n");
    // The alias wants public/files/readme/ as a folder, while the copied file wants that path as a
    // file. 100 more pages give the workers many jobs.
    project.page("old/", "title = \"Old\"\naliases = [\"/files/readme/\"]");
    for (int n = 0; n < 100; ++n) project.page("p" + std::to_string(n) + "/", "title = \"P\"");
    BuildTrace one = build_with_workers(project, 1);
    EXPECT_TRUE(one.files.contains("public/files/readme/index.html"));
    BuildTrace many = build_with_workers(project, 8);
    EXPECT_EQ(many.printed, one.printed);
    EXPECT_EQ(many.files, one.files);
    // Built again over what the first build left: the same.
    BuildTrace again = build_with_workers(project, 8, false);
    EXPECT_EQ(again.printed, one.printed);
    EXPECT_EQ(again.files, one.files);
}

}  // namespace
}  // namespace qel
