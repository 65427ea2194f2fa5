#include "text.h"

#include <gtest/gtest.h>

#include <array>

#include "glob.h"

namespace qel {
namespace {

TEST(Text, Slugify) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Hello, World!", "hello-world"},
        {"Stra\u00dfe 5", "strasse-5"},
        {"\u00c4rger \u00fcber \u00d6l", "arger-uber-ol"},
        {"", ""},
        {"---", ""},
        {"!!!", ""},
        {"A--B", "a-b"},
        {"A - B", "a-b"},
        {"\u00dcn\u00efc\u00f6d\u00e9", "unicode"},
        {"x\u0175y", "x-y"},
        {"2026 Spring", "2026-spring"},
        {"\u0141", "l"},
        {"\u0178", "y"},
        {"\u0130", "i"},
        {"a\u0130b", "ai-b"},
        {"\u0663 \u05d0", ""},  // other digits and scripts
    };
    for (const auto& [input, slug] : cases) EXPECT_EQ(text::slugify(input), slug) << input;
}

TEST(Text, TransliterateChar) {
    EXPECT_EQ(text::transliterate_char(U'\u00df'), "ss");
    EXPECT_EQ(text::transliterate_char(U'\u00fe'), "th");
    EXPECT_EQ(text::transliterate_char(U'\u0153'), "oe");
    EXPECT_FALSE(text::transliterate_char(U'\u00c4'));
    EXPECT_FALSE(text::transliterate_char(U'\u00f7'));
    EXPECT_FALSE(text::transliterate_char(U'\u017f'));
    EXPECT_FALSE(text::transliterate_char(U'\u0109' + 2));  // U+010B
    int replaced = 0;
    for (char32_t c = 0xDF; c <= 0x17E; ++c) replaced += text::transliterate_char(c) ? 1 : 0;
    EXPECT_EQ(replaced, 70);
}

TEST(Text, TitleFromSlug) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"my-first-page", "My first page"},
        {"a-b-c", "A b c"},
        {"\u00dfx", "SSx"},
        {"1st-place", "1st place"},
        {"-draft-", " draft "},
        {"", ""},
    };
    for (const auto& [slug, title] : cases) EXPECT_EQ(text::title_from_slug(slug), title) << slug;
}

TEST(Text, EditDistance) {
    struct Case {
        std::string_view a, b;
        std::size_t distance;
    };
    const Case cases[] = {
        {"build", "build", 0}, {"abc", "", 3}, {"", "\u00e4\u00f6", 2}, {"saturday", "sunday", 3},
        {"\u00c4b", "ab", 1},  {"Build", "build", 1}, {"buidl", "build", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(text::edit_distance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

TEST(Text, DidYouMean) {
    const std::array<std::string_view, 4> candidates{"title", "tilte", "description", "summary-language"};
    struct Case {
        std::string_view typed;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"titel", "title"},                       // tie at 2 keeps the earlier one
        {"tilt", "tilte"},                        // nearer wins
        {"descripton", "description"},
        {"summary-lnguge-x", "summary-language"},  // 4 edits allowed at 16 characters
        {"xyz", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(text::did_you_mean(c.typed, candidates), c.expected) << c.typed;
}

TEST(Text, EscapeControls) {
    struct Case {
        std::string text;
        std::string kept;
        std::string expected;
    };
    const Case cases[] = {
        {"plain caf\u00e9 \u2192 \\x1B", "", "plain caf\u00e9 \u2192 \\x1B"},
        {"\x1b[31mred\x1b[0m", "", "\\x1B[31mred\\x1B[0m"},
        {std::string("a\0b\x7f", 4), "", "a\\x00b\\x7F"},
        {"line\nnext\ttab\r", "", "line\\x0Anext\\x09tab\\x0D"},
        {"line\nnext\ttab\r", "\n\t", "line\nnext\ttab\\x0D"},
        {"c1 \u0085 \u009b \u00a0", "", "c1 \\xC2\\x85 \\xC2\\x9B \u00a0"},
        {"caf\xE9 \xC3 \xF0\x9F\x98", "", "caf\\xE9 \\xC3 \\xF0\\x9F\\x98"},
        {"cut \xC3", "", "cut \\xC3"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::escape_controls(c.text, c.kept), c.expected) << c.text;
}

struct GroupCase {
    std::uint64_t count;
    std::string grouped;
};

TEST(Text, GroupThousands) {
    for (const GroupCase& c : {GroupCase{0, "0"}, GroupCase{7, "7"}, GroupCase{999, "999"}, GroupCase{1000, "1,000"},
                               GroupCase{1204, "1,204"}, GroupCase{1234567, "1,234,567"},
                               GroupCase{18446744073709551615u, "18,446,744,073,709,551,615"}}) {
        EXPECT_EQ(text::group_thousands(c.count), c.grouped) << c.count;
    }
}

TEST(Text, Utf8Helpers) {
    EXPECT_EQ(text::valid_utf8("a\xFF" "b"), "a\uFFFDb");
    // Ill-formed: a stray byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
    for (std::string_view bad : {"a\xFF" "b", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(text::is_valid_utf8(bad)) << bad;
        EXPECT_NE(text::valid_utf8(bad), bad);
    }
    EXPECT_TRUE(text::is_valid_utf8("plain, \u00e9, \u20ac, \U0001F600 and \uFFFF"));
    EXPECT_EQ(text::code_points("\u00e9x").size(), 2u);
    EXPECT_EQ(text::trim(" \t\u00a0x y\u2003 \n"), "x y");
    EXPECT_EQ(text::trim_start("   "), "");
}

TEST(Glob, Match) {
    struct Case {
        std::string_view pattern, path;
        bool matches;
    };
    const Case cases[] = {
        {"boats/*", "boats/a", true},      {"boats/*", "boats/a/b", false}, {"boats/*", "boats", false},
        {"boats/**", "boats/a", true},     {"boats/**", "boats/a/b", true}, {"boats/**", "boats", false},
        {"**/index.md", "index.md", true}, {"**/index.md", "a/b/index.md", true},
        {"**", "a/b/c", true},             {"**", "", true},                {"tag/**", "tag/x.html", true},
        {"a/**", "a", false},              {"a/**", "a/", true},            {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/b", true},         {"a/**/b", "a/x/y/b", true},     {"a/**/b", "a/x/y/c", false},
        {"*.md", "a/b.md", false},         {"*.md", "b.md", true},          {"?.md", "\u00e4.md", false},
        {"??.md", "\u00e4.md", true},      {"/a", "a", false},              {"/a", "/a", true},
        {"a//b", "a/b", false},            {"a**", "abc", true},            {"a*b*c", "a-b-x-c", true},
        {"a*b*c", "a-b-x-d", false},       {"*", "", true},                 {"x?", "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(glob::glob_match(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

}  // namespace
}  // namespace qel
