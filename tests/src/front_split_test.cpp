// Finding the front matter block, language file names, and TOML values as template values.
#include <gtest/gtest.h>

#include "content.h"
#include "frontmatter.h"
#include "toml/toml.h"

namespace qel {
namespace {

// After a failed expectation this returns an empty FrontFound, so the calling test can go on and
// report more.
FrontFound found(std::string_view text) {
    FrontSplit split = frontmatter::split_front_matter(text);
    EXPECT_TRUE(std::holds_alternative<FrontFound>(split)) << text;
    return std::holds_alternative<FrontFound>(split) ? std::get<FrontFound>(split) : FrontFound{};
}

// front_start 4 is just past "+++\n". body_start is 4 + 12 for "title = \"x\"\n" + 4 for the
// closing "+++\n", which gives 20.
TEST(SplitFrontMatter, FindsTheBlockAndTheBody) {
    FrontFound block = found("+++\ntitle = \"x\"\n+++\nBody\n");
    EXPECT_EQ(block.front, "title = \"x\"\n");
    EXPECT_EQ(block.body, "Body\n");
    EXPECT_EQ(block.front_start, 4u);
    EXPECT_EQ(block.body_start, 20u);

    block = found("+++\n+++\n");
    EXPECT_EQ(block.front, "");
    EXPECT_EQ(block.body, "");

    // The three byte-order-mark bytes plus "+++\r\n" give front_start 8. Trailing spaces after the
    // closing +++ are allowed.
    block = found("\xEF\xBB\xBF+++\r\na = 1\r\n+++  \nBody");
    EXPECT_EQ(block.front_start, 8u);
    EXPECT_EQ(block.front, "a = 1\r\n");
    EXPECT_EQ(block.body, "Body");

    // "+++ \t\n" is 6 bytes and "a = 1\n" is 6, and the closing "+++" adds 3 for 15, the text's
    // length. A closing line at the very end therefore gives an empty body starting at the end.
    block = found("+++ \t\na = 1\n+++");
    EXPECT_EQ(block.body, "");
    EXPECT_EQ(block.body_start, 15u);
}

TEST(SplitFrontMatter, AbsentAndUnclosed) {
    // The block must open on the first line with exactly three plus signs and nothing before them.
    for (std::string_view text : {"", "Body", " +++\n+++\n", "++++\n+++\n", "Body\n+++\n+++\n"}) {
        EXPECT_TRUE(std::holds_alternative<FrontAbsent>(frontmatter::split_front_matter(text))) << text;
    }
    // An opener with no closing line is unclosed, and "++++" doesn't count as a closing line.
    for (std::string_view text : {"+++", "+++\n", "+++ \r", "+++\na = 1\n++++\n"}) {
        EXPECT_TRUE(std::holds_alternative<FrontUnclosed>(frontmatter::split_front_matter(text))) << text;
    }
}

// The accepted tags have two or three lowercase letters, optionally followed by a hyphen and a
// part of two to eight letters or digits. "index" and ".md" must be lowercase.
TEST(IndexFileLanguage, AcceptsLanguageFileNames) {
    EXPECT_EQ(content::index_file_language("index.fi.md"), "fi");
    EXPECT_EQ(content::index_file_language("index.pt-BR.md"), "pt-BR");
    EXPECT_EQ(content::index_file_language("index.fil.md"), "fil");
    EXPECT_EQ(content::index_file_language("index.zh-Hant2x.md"), "zh-Hant2x");
    for (std::string_view name : {"index.md", "index.FI.md", "index.f.md", "index.fiii.md", "index.pt-B.md",
                                  "index.pt-ABCDEFGHI.md", "index.pt_BR.md", "Index.fi.md", "index.fi.MD", "index.fi-.md"}) {
        EXPECT_EQ(content::index_file_language(name), std::nullopt) << name;
    }
}

// Parses a whole TOML text and converts its root table, flagging a parse failure with its message.
jinja::Value converted(std::string_view text) {
    toml::ParseResult parsed = toml::parse(text);
    EXPECT_TRUE(parsed) << parsed.error.message;
    return frontmatter::toml_table_to_template_map(parsed.document->root());
}

// Map keys come out sorted in to_repr, and arrays of tables become lists of maps.
TEST(TomlToTemplate, EveryKind) {
    jinja::Value value = converted(
        "s = \"text\"\ni = -3\nf = 1.5\nb = true\nlist = [2, \"x\"]\ninline = { b = 1, a = 2 }\n"
        "[[rows]]\nn = 1\n[[rows]]\nn = 2\n[table]\nz = 1\ny = 2\n");
    EXPECT_EQ(jinja::to_repr(value),
              "{'b': True, 'f': 1.5, 'i': -3, 'inline': {'a': 2, 'b': 1}, 'list': [2, 'x'], "
              "'rows': [{'n': 1}, {'n': 2}], 's': 'text', 'table': {'y': 2, 'z': 1}}");
}

// An entry holding an empty Item is dropped from the map, and on its own it converts to none.
TEST(TomlToTemplate, EmptyItemsAreLeftOut) {
    toml::Table table;
    table.set("kept", toml::Value::integer(1));
    table.insert("gone", toml::Item());
    EXPECT_EQ(jinja::to_repr(frontmatter::toml_table_to_template_map(table)), "{'kept': 1}");
    EXPECT_TRUE(frontmatter::toml_item_to_template_value(toml::Item()).is_none());
}

// Dates become strings in TOML notation. A space between date and time becomes "T", and fractional
// seconds lose trailing zeros, so ".500" becomes ".5" and ".000" becomes ".0".
TEST(TomlToTemplate, DatesInTomlNotation) {
    jinja::Value value = converted(
        "a = 2026-10-12\nb = 2026-10-12T14:30\nc = 2026-10-12 14:30:05Z\nd = 14:30:05.500\ne = 2026-10-12T14:30:00-05:30\n"
        "f = 2026-10-12T14:30:00.000+01:00\n");
    EXPECT_EQ(jinja::to_repr(value),
              "{'a': '2026-10-12', 'b': '2026-10-12T14:30', 'c': '2026-10-12T14:30:05Z', 'd': '14:30:05.5', "
              "'e': '2026-10-12T14:30:00-05:30', 'f': '2026-10-12T14:30:00.0+01:00'}");
}

}  // namespace
}  // namespace qel
