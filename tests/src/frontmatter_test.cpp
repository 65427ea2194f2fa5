// Reading a front matter block: kinds, dates, stray and site keys, [recursive], and where each
// finding is placed.
#include <gtest/gtest.h>

#include "frontmatter.h"

namespace qel {
namespace {

// The result of one parse_front_matter call, together with the findings gathered while making it.
struct Reading {
    std::optional<ParsedFrontMatter> parsed;
    Diagnostics diags;
    // Errors, then warnings, as rendered.
    std::vector<std::string> findings() const {
        std::vector<std::string> all = diags.errors;
        all.insert(all.end(), diags.warnings.begin(), diags.warnings.end());
        return all;
    }
};

// The block holding `lines`, its first line being line 2 of the file p.md.
Reading read_block(std::string_view lines, const std::map<std::string, KeyDecl>& keys = {}, ChecksMap site_checks = {}) {
    std::string text = "+++\n" + std::string(lines) + "+++\nBody.\n";
    FrontFound found = std::get<FrontFound>(frontmatter::split_front_matter(text));
    Reading reading;
    reading.diags.quiet = true;
    reading.diags.site_checks = std::move(site_checks);
    // front_start is passed so that positions inside the block can be mapped back to lines and
    // columns of the whole text.
    reading.parsed = frontmatter::parse_front_matter("p.md", text, found.front, found.front_start, keys, reading.diags);
    return reading;
}

// The fields a block sets for its own page; a parse failure is flagged and gives an empty
// FrontMatter.
FrontMatter own(std::string_view lines) {
    Reading reading = read_block(lines);
    EXPECT_TRUE(reading.parsed) << lines << testing::PrintToString(reading.findings());
    return reading.parsed ? reading.parsed->own : FrontMatter{};
}

// Each line must reject the block with exactly one finding, placed at its value. "draft = " is 8
// characters, so the value is at column 9. In the published case, the string starts at column 14
// and "2026-12-01 " is 11 characters, so the wrong week is at column 25.
TEST(FrontMatterRead, WrongValuesRejectTheBlock) {
    struct Case {
        std::string_view line;
        std::string_view finding;
    };
    for (const Case& c : {
             Case{"draft = \"yes\"", "p.md:2:9: error[qel2004 front-matter-value]: 'draft' must be true or false, not string"},
             Case{"title = 5", "p.md:2:9: error[qel2004 front-matter-value]: 'title' must be a string, not integer"},
             Case{"checks = \"x\"", "p.md:2:10: error[qel2004 front-matter-value]: 'checks' must be a table, not string"},
             Case{"tags = [1, \"a\"]", "p.md:2:8: error[qel2004 front-matter-value]: 'tags' must be a list of strings, not list"},
             Case{"aliases = { a = 1 }", "p.md:2:11: error[qel2004 front-matter-value]: 'aliases' must be a list of strings, not table"},
             Case{"recursive = \"x\"", "p.md:2:13: error[qel2004 front-matter-value]: 'recursive' must be a table: [recursive]"},
             Case{"published = \"2026-12-01 w01 Mon\"", "p.md:2:25: error[qel2201 date]: 2026-12-01 is w49 Tue, not w01 Mon"},
             Case{"updated = 14:30:00", "p.md:2:11: error[qel2202 date-invalid]: a time needs a date, e.g. 2026-10-12 14:30"},
             Case{"published = 5", "p.md:2:13: error[qel2202 date-invalid]: a date must be a string or a date, not integer"},
             Case{"archived = 2026-10-12T10:00:00", "p.md:2:12: error[qel2202 date-invalid]: use a date without a time, e.g. 2026-10-12"},
             Case{"archived = 5", "p.md:2:12: error[qel2202 date-invalid]: a date must be a string or a date, not integer"},
             Case{"archived = \"2026-10-12 w41 Mon\"", "p.md:2:24: error[qel2201 date]: 2026-10-12 is w42 Mon, not w41 Mon"},
         }) {
        Reading reading = read_block(std::string(c.line) + "\n");
        EXPECT_FALSE(reading.parsed) << c.line;
        EXPECT_EQ(reading.findings(), std::vector<std::string>{std::string(c.finding)}) << c.line;
    }
}

TEST(FrontMatterRead, DateParserFindingsPointIntoTheString) {
    Reading reading = read_block("title = \"x\"\npublished = \"12.10.2026\"\n");
    ASSERT_EQ(reading.diags.errors.size(), 1u);
    EXPECT_TRUE(reading.diags.errors[0].starts_with("p.md:3:14: error[qel2202 date-invalid]: ")) << reading.diags.errors[0];
    // A multi-line string's three quotes are skipped too; a position never leaves the value.
    reading = read_block("published = \"\"\"2026-12-01 w01 Mon\"\"\"\n");
    ASSERT_EQ(reading.diags.errors.size(), 1u);
    EXPECT_TRUE(reading.diags.errors[0].starts_with("p.md:2:27: error[qel2201 date]")) << reading.diags.errors[0];
    // The line break after the three quotes is not part of the string.
    reading = read_block("published = '''\n2026-12-01 w01 Mon'''\n");
    ASSERT_EQ(reading.diags.errors.size(), 1u);
    EXPECT_TRUE(reading.diags.errors[0].starts_with("p.md:3:12: error[qel2201 date]")) << reading.diags.errors[0];
}

TEST(FrontMatterRead, SyntaxErrorIsPlacedInTheFile) {
    Reading reading = read_block("title = \"x\"\ndraft = \n");
    EXPECT_FALSE(reading.parsed);
    ASSERT_EQ(reading.diags.errors.size(), 1u);
    EXPECT_TRUE(reading.diags.errors[0].starts_with("p.md:3:")) << reading.diags.errors[0];
    EXPECT_NE(reading.diags.errors[0].find("error[qel2001 front-matter-syntax]: "), std::string::npos);
}

TEST(FrontMatterRead, BlockOfMoreThanFourMegabytesIsRefusedUnread) {
    std::string values;
    while (values.size() <= frontmatter::MAX_FRONT_MATTER_BYTES) values += "{a = 1},";
    Reading reading = read_block("[extra]\nxs = [" + values + "]\n");
    EXPECT_FALSE(reading.parsed);
    EXPECT_EQ(reading.findings(), std::vector<std::string>{"p.md:2:1: error[qel2005 unreadable]: can't read: the front matter is too "
                                                           "large (5 MB; the limit is 4 MB)"});
    // One mebibyte of the same values is under the limit and parses.
    EXPECT_TRUE(read_block("[extra]\nxs = [" + values.substr(0, 1 << 20) + "]\n").parsed);
}

TEST(FrontMatterRead, StrayKeysWarnAndLandInExtra) {
    // A close misspelling gets a suggestion and a distant name gets none. Both keys still reach
    // extra, the inline table with sorted keys and its date as a string.
    Reading reading = read_block("title = \"x\"\ntitel = \"Tugboat\"\nzzzzzz = { b = 1, a = 2023-05-06 }\n");
    ASSERT_TRUE(reading.parsed);
    EXPECT_EQ(reading.findings(),
              (std::vector<std::string>{
                  "p.md:3:1: warning[qel2002 front-matter-unknown-key]: unknown key 'titel'\n"
                  "  Did you mean 'title'? Templates can still use it as page.extra[\"titel\"].",
                  "p.md:4:1: warning[qel2002 front-matter-unknown-key]: unknown key 'zzzzzz'\n"
                  "  Templates can use it as page.extra[\"zzzzzz\"].",
              }));
    const FrontMatter& front = reading.parsed->own;
    EXPECT_EQ(front.title, "x");
    ASSERT_EQ(front.extra.size(), 2u);
    EXPECT_EQ(jinja::to_repr(front.extra.at("titel")), "'Tugboat'");
    EXPECT_EQ(jinja::to_repr(front.extra.at("zzzzzz")), "{'a': '2023-05-06', 'b': 1}");
}

TEST(FrontMatterRead, StrayKeyRaisedToErrorRejectsTheBlock) {
    // Raising front-matter-unknown-key to an error turns the stray-key warning into a rejection.
    Reading reading = read_block("tag = \"x\"\n", {}, {{"front-matter-unknown-key", LEVEL_ERROR}});
    EXPECT_FALSE(reading.parsed);
    EXPECT_EQ(reading.diags.errors.size(), 1u);
}

TEST(FrontMatterRead, ValuesOfEveryKind) {
    // A single string for tags becomes a one-element list, and keys left out, such as lang and
    // allow-templating, stay unset.
    FrontMatter front = own(
        "title = \"T\"\ntags = \"one\"\naliases = []\ndraft = false\nlisted = true\ntemplate = \"post.html\"\n"
        "summary-lang = \"fi\"\nfor-each = \"items\"\narchived = 2026-10-12\nchecks = { url-name = \"off\" }\n"
        "published = 2026-10-12T14:30:00\nupdated = \"2026-10-13 w42 Tue 09:15\"\n");
    EXPECT_EQ(front.tags, std::vector<std::string>{"one"});
    EXPECT_EQ(front.aliases, std::vector<std::string>{});
    EXPECT_EQ(front.draft, false);
    EXPECT_EQ(front.listed, true);
    EXPECT_EQ(front.template_name, "post.html");
    EXPECT_EQ(front.summary_lang, "fi");
    EXPECT_EQ(front.for_each, "items");
    EXPECT_EQ(front.archived, (CivilDate{2026, 10, 12}));
    EXPECT_EQ(front.checks, (ChecksMap{{"url-name", LEVEL_OFF}}));
    EXPECT_EQ(front.published, (DateValue{{2026, 10, 12}, TimeOfDay{14, 30, std::nullopt}, std::nullopt}));
    EXPECT_EQ(front.updated, (DateValue{{2026, 10, 13}, TimeOfDay{9, 15, std::nullopt}, std::nullopt}));
    EXPECT_FALSE(front.lang);
    EXPECT_FALSE(front.allow_templating);
    EXPECT_TRUE(front.extra.empty());
}

TEST(FrontMatterRead, DateTimesKeepSecondsAndOffsets) {
    // Z reads as offset 0 and -05:30 as -330 minutes. Zero seconds come out unset even with a
    // fraction, as in "00.250".
    EXPECT_EQ(own("published = 2026-10-12T14:30:15Z\n").published,
              (DateValue{{2026, 10, 12}, TimeOfDay{14, 30, 15}, 0}));
    EXPECT_EQ(own("published = 2026-10-12T14:30:00.250-05:30\n").published,
              (DateValue{{2026, 10, 12}, TimeOfDay{14, 30, std::nullopt}, -330}));
    EXPECT_EQ(own("published = 2026-10-12\n").published, (DateValue{{2026, 10, 12}, std::nullopt, std::nullopt}));
    EXPECT_EQ(own("archived = \"2026-10-12 w42 Mon\"\n").archived, (CivilDate{2026, 10, 12}));
}

TEST(FrontMatterRead, EmptyBlockSetsNothing) {
    Reading reading = read_block("");
    ASSERT_TRUE(reading.parsed);
    EXPECT_FALSE(reading.parsed->own.title);
    EXPECT_FALSE(reading.parsed->own.checks);
    EXPECT_FALSE(reading.parsed->recursive);
    EXPECT_TRUE(reading.diags.errors.empty() && reading.diags.warnings.empty());
}

TEST(FrontMatterRead, SiteKeysFollowTheirDeclaredKind) {
    // A declared site key goes to site_keys, not extra. "topics" is a StringList, yet a single
    // string stays a string, unlike "tags".
    std::map<std::string, KeyDecl> keys{{"stars", {KeyKind::Integer, {}}},
                                        {"topics", {KeyKind::StringList, {}}},
                                        {"featured", {KeyKind::Bool, {}}}};
    Reading reading = read_block("topics = \"boats\"\nfeatured = true\n", keys);
    ASSERT_TRUE(reading.parsed);
    EXPECT_EQ(jinja::to_repr(reading.parsed->own.site_keys.at("topics")), "'boats'");
    EXPECT_EQ(jinja::to_repr(reading.parsed->own.site_keys.at("featured")), "True");
    EXPECT_TRUE(reading.parsed->own.extra.empty());

    reading = read_block("stars = \"five\"\n", keys);
    EXPECT_FALSE(reading.parsed);
    EXPECT_EQ(reading.findings(), std::vector<std::string>{
                                      "p.md:2:9: error[qel2004 front-matter-value]: 'stars' must be a whole number, not string"});

    // Site keys are suggested after the known keys.
    reading = read_block("topic = []\n", keys);
    ASSERT_EQ(reading.diags.warnings.size(), 1u);
    EXPECT_NE(reading.diags.warnings[0].find("Did you mean 'topics'?"), std::string::npos) << reading.diags.warnings[0];
}

TEST(FrontMatterRead, RecursiveTableIsReadApart) {
    Reading reading = read_block("title = \"x\"\n[recursive]\ntemplate = \"post.html\"\nrecursive = 1\n");
    ASSERT_TRUE(reading.parsed);
    EXPECT_FALSE(reading.parsed->own.template_name);
    ASSERT_TRUE(reading.parsed->recursive);
    EXPECT_EQ(reading.parsed->recursive->template_name, "post.html");
    EXPECT_EQ(jinja::to_repr(reading.parsed->recursive->extra.at("recursive")), "1");
    EXPECT_EQ(reading.findings(), std::vector<std::string>{
                                      "p.md:5:1: warning[qel2002 front-matter-unknown-key]: unknown key 'recursive'\n"
                                      "  Did you mean 'recursive'? Templates can still use it as page.extra[\"recursive\"]."});

    // An inline table works the same; the top-level keys are reported before those of [recursive].
    reading = read_block("recursive = { draft = true, qqqqqq = 1 }\nzzzzzz = 2\n");
    ASSERT_TRUE(reading.parsed && reading.parsed->recursive);
    EXPECT_EQ(reading.parsed->recursive->draft, true);
    ASSERT_EQ(reading.diags.warnings.size(), 2u);
    EXPECT_NE(reading.diags.warnings[0].find("'zzzzzz'"), std::string::npos);
    EXPECT_NE(reading.diags.warnings[1].find("'qqqqqq'"), std::string::npos);

    // An error inside [recursive] rejects the whole block.
    EXPECT_FALSE(read_block("title = \"x\"\n[recursive]\ndraft = 1\n").parsed);
}

// The same order gives fmt its ranks: title first, then recursive and checks last.
TEST(FrontMatterRead, KnownKeysInCanonicalOrder) {
    std::vector<std::string_view> names;
    for (const KnownKey& known : frontmatter::known_keys()) names.push_back(known.key);
    EXPECT_EQ(names, (std::vector<std::string_view>{"title", "published", "updated", "tags", "lang", "summary-lang",
                                                    "cover", "template", "allow-templating", "skel", "aliases", "draft",
                                                    "listed", "in-feed", "archived", "edition", "for-each", "verbatim",
                                                    "autodetect-code-lang", "recursive", "checks"}));
}

}  // namespace
}  // namespace qel
