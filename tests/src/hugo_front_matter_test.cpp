// Front matter where Hugo 0.111 finds it and in every form it reads: after white space, byte-order
// marks and HTML comment lines, between "---" or "+++" lines, as JSON and as Org "#+KEY: value"
// lines in a Markdown file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hugo_front_matter.h"
#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The front matter of a text as the importer reads it, as TOML text, or the reader's message.
std::string read_front_matter(std::string_view text) {
    // With no fence, the splitter's problem, if any, is returned. Otherwise either the parser's
    // message or the value as inline TOML comes back, so each expectation is one string.
    const hugo::FrontMatterSplit split = hugo::split_front_matter(text);
    if (!split.fence) return split.problem.value_or("no front matter");
    const auto parsed = hugo::parse_front_matter(split);
    if (const auto* why = std::get_if<std::string>(&parsed)) return *why;
    return hugo::value_to_toml_text(std::get<HugoValue>(parsed));
}

TEST(HugoFrontMatterForms, OrgLinesAsHugoReadsThem) {
    // Org keys are lower-cased and values trimmed, a trailing \r included. tags and keys ending in
    // [] become lists split on spaces. A line with no space after the colon, and anything after
    // the blank line, are not read.
    EXPECT_EQ(read_front_matter("#+TITLE: Upper\n#+Draft:   true  \r\n#+tags: a  b\n#+keywords[]: x y\n#+nospace:x\n\nBody #+no: 1\n"),
              "{ title = \"Upper\", draft = \"true\", tags = [\"a\", \"b\"], keywords = [\"x\", \"y\"] }");
    // A key given twice keeps both values, joined by a newline.
    EXPECT_EQ(read_front_matter("#+draft: true\n#+draft: true\n"), "{ draft = \"true\\ntrue\" }");
    // A #+BEGIN_ block stops the read with a message instead of a partial result.
    EXPECT_EQ(read_front_matter("#+title: T\n#+BEGIN_SRC go\n#+draft: true\n"), "it holds a #+BEGIN_ block, which qel doesn't follow");
    EXPECT_EQ(read_front_matter("#+SETUPFILE: ../setup.org\n"), "it brings in another file with #+SETUPFILE, which qel doesn't follow");
    // The day of the first Org timestamp, closed on its line, in the four date keys alone.
    EXPECT_EQ(read_front_matter("#+date: x <2099-01-02 Fri 10:00>--<2099-01-03 Sat>\n#+lastmod: [2021-01-01 Fri]\n"
                                "#+expirydate: <2020-01-01 Wed\n#+publishdate: <2020-01-01>\n#+pubdate: <2099-01-01 Thu>\n"),
              "{ date = \"2099-01-02\", lastmod = \"2021-01-01\", expirydate = \"<2020-01-01 Wed\", publishdate = \"<2020-01-01>\", "
              "pubdate = \"<2099-01-01 Thu>\" }");
}

TEST(HugoFrontMatterForms, JsonAsGoReadsIt) {
    // The JSON object ends at its closing brace, so the x on the next line is body. \/ is JSON's
    // escaped slash and reads as /.
    const hugo::FrontMatterSplit split = hugo::split_front_matter("{\"draft\": 1, \"headless\": true, \"slug\": \"a\\/b\"}\nx");
    const auto parsed = hugo::parse_front_matter(split);
    ASSERT_TRUE(std::holds_alternative<HugoValue>(parsed)) << std::get<std::string>(parsed);
    const HugoValue& front = std::get<HugoValue>(parsed);
    // Go reads every JSON number as a float, which Hugo's flags don't take for true.
    EXPECT_EQ(hugo::hugo_key_flag(front, "draft"), false);
    EXPECT_EQ(hugo::hugo_key_flag(front, "headless"), true);
    EXPECT_EQ(*hugo::nonempty_text(hugo::lookup_ci(front, "slug")), "a/b");
}

// published says whether Hugo publishes the page. Rows expected unpublished carry "Secret." as
// their text.
struct PlaceCase {
    const char* name;  // the page is content/p/NAME.md
    const char* text;
    bool published;
};

// Checked against what Hugo 0.111 publishes.
const PlaceCase kPlaceCases[] = {
    {"blank-lines", "\n\n---\ntitle: B\ndraft: true\n---\nSecret.\n", false},
    {"blank-lines-published", "\n\n---\ntitle: B\n---\nText.\n", true},
    {"spaces", "   ---\ntitle: S\ndate: 2099-01-01\n---\nSecret.\n", false},
    {"crlf", "\r\n\r\n+++\r\ntitle = \"C\"\r\ndraft = true\r\n+++\r\nSecret.\r\n", false},
    {"bom-then-blank-line", "\xEF\xBB\xBF\n---\ntitle: M\ndraft: true\n---\nSecret.\n", false},
    {"tab", "\t\n---\ntitle: T\nexpiryDate: 2020-01-01\n---\nSecret.\n", false},
    {"form-feed", "\f\n---\ntitle: F\ndraft: true\n---\nText.\n", true},
    {"html-comment", "<!--\n---\ntitle: H\ndraft: true\n---\n-->\nSecret.\n", false},
    {"comment-line", "\n<!-- note -->\n+++\ntitle = \"N\"\ndraft = true\n+++\nSecret.\n", false},
    {"fence-comment", "--- # front matter\ntitle: A\ndraft: true\n---\nSecret.\n", false},
    {"fence-comment-no-space", "---#x\ntitle: A\ndraft: true\n---\nSecret.\n", false},
    {"toml-fence-comment", "+++ # front matter\ntitle = \"A\"\ndraft = true\n+++\nSecret.\n", false},
    {"bom-blank-lines-fence-comment", "\xEF\xBB\xBF\n\n--- # x\ntitle: A\ndraft: true\n---\nSecret.\n", false},
    {"fence-comment-published", "+++# c\ntitle = \"A\"\n+++\nText.\n", true},
    {"org", "#+title: O\n#+draft: true\n\nSecret.\n", false},
    {"org-capitals", "#+TITLE: O\n#+DRAFT: TRUE\n\nSecret.\n", false},
    {"org-after-blank-lines", "\n\n#+title: O\n#+draft: 1\n\nSecret.\n", false},
    {"org-expired", "#+title: O\n#+expirydate: 2020-01-01\n\nSecret.\n", false},
    {"org-twice", "#+title: O\n#+draft: true\n#+draft: true\n\nText.\n", true},
    {"org-no-space", "#+title: O\n#+draft:true\n\nText.\n", true},
    {"org-list", "#+title: O\n#+draft[]: true\n\nText.\n", true},
    {"org-published", "#+title: O\n#+date: 2020-01-02\n#+tags[]: a b\n\nText.\n", true},
    {"org-timestamp-later", "#+title: O\n#+date: <2099-01-01 Thu>\n\nSecret.\n", false},
    {"org-timestamp-expired", "#+title: O\n#+expirydate: [2020-01-01 Wed]\n\nSecret.\n", false},
    {"org-timestamp-capitals", "#+title: O\n#+PublishDate: x <2099-01-01 Thu 10:00>\n\nSecret.\n", false},
    {"json", "{\"title\": \"J\", \"draft\": true}\nSecret.\n", false},
    {"json-spaces", "\n  {\"title\": \"J\", \"expiryDate\": \"2020-01-01\"}\nSecret.\n", false},
    {"json-tabs", "{\n\t\"title\": \"J\",\n\t\"draft\": true\n}\nSecret.\n", false},
    {"json-brace-in-text", "{\"title\": \"J \\\" } {\", \"draft\": true}\nSecret.\n", false},
    {"json-number", "{\"title\": \"J\", \"draft\": 1}\nText.\n", true},
    {"json-published", "{\"title\": \"J\", \"date\": \"2020-01-02\"}\nText.\n", true},
};

TEST_F(HugoTree, FrontMatterWhereAndAsHugoReadsIt) {
    write_plain_site();
    // Hugo's tags taxonomy gives the pages their tags.
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n");
    // This layout is written along with the config the test sets above.
    write("layouts/_default/list.html", "x");
    std::vector<Published> outputs;
    for (const PlaceCase& page : kPlaceCases) {
        write(::fmt::format("content/p/{}.md", page.name), page.text);
        // Each page is expected at p/NAME/index.html, present or absent as its row says, and its
        // name labels any failure message.
        outputs.push_back({fs::path("p") / page.name / "index.html", page.published, page.name});
    }
    const std::string report = import_site();
    expect_published_as_hugo(outputs);
    // No row may be listed under the report's Problems.
    EXPECT_EQ(report.find("Problems"), std::string::npos) << report;
    // The Org date and tags become TOML keys. The date is written as published, with its week and
    // weekday.
    EXPECT_NE(page("p/org-published/index.md").find("title = \"O\"\npublished = \"2020-01-02 w01 Thu\"\ntags = [\"a\", \"b\"]\n"),
              std::string::npos)
        << page("p/org-published/index.md");
    // The HTML comment around the front matter is not kept: the body after the closing fence
    // starts with "Secret." and the --> line is gone.
    EXPECT_TRUE(page("p/html-comment/index.md").ends_with("+++\n\nSecret.\n")) << page("p/html-comment/index.md");
}

}  // namespace
}  // namespace qel
