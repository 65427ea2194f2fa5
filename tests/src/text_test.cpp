/*
 * Tests the text helpers and glob matching by comparing each function's output with fixed
 * expectations, with no shared state between tests. Slug and address-segment cases are
 * parameterised over SlugCase rows, and each instance is named after the row's name field so a
 * failure names its case. The other tests loop over a table of cases and stream the input after
 * any failed expectation, so the message shows which row failed.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <array>

#include "glob.h"

namespace qel {
namespace {

// One row of both slug tables. name becomes the googletest instance name, so it must be unique in
// its suite and use only letters, digits and underscores. text is the input and slug the exact
// expected output.
struct SlugCase {
    std::string_view name;
    std::string_view text;
    std::string_view slug;
};

// Empty fixture: each case is carried entirely by its parameter.
class Slugify : public ::testing::TestWithParam<SlugCase> {};

TEST_P(Slugify, GivesTheSlug) { EXPECT_EQ(text::slugify(GetParam().text), GetParam().slug); }

// Cases fall into two groups: Latin text, where letters missing from the table become separators,
// and other scripts, whose letters and digits are kept. Runs of separators collapse to a single
// dash, as "A - B" gives "a-b". Dashes at either end are dropped, as "Hello, World!" gives
// "hello-world", and input with no letter or digit, like "---" or "!!!", gives an empty slug.
INSTANTIATE_TEST_SUITE_P(
    Text, Slugify,
    ::testing::Values(
        // Latin text: ASCII letters and digits, the table's letters spelled in ASCII, the rest a '-'.
        SlugCase{"Punctuation", "Hello, World!", "hello-world"},
        SlugCase{"SharpS", "Stra\u00dfe 5", "strasse-5"},
        SlugCase{"Umlauts", "\u00c4rger \u00fcber \u00d6l", "arger-uber-ol"},
        SlugCase{"Empty", "", ""},
        SlugCase{"OnlyDashes", "---", ""},
        SlugCase{"OnlyPunctuation", "!!!", ""},
        SlugCase{"OnlySymbols", "\u2605 \u2606", ""},
        SlugCase{"DoubledDash", "A--B", "a-b"},
        SlugCase{"SpacedDash", "A - B", "a-b"},
        SlugCase{"Accents", "\u00dcn\u00efc\u00f6d\u00e9", "unicode"},
        SlugCase{"LatinWithoutReplacement", "x\u0175y", "x-y"},
        SlugCase{"LatinOnlyWithoutReplacement", "\u0175", ""},
        SlugCase{"DigitsFirst", "2026 Spring", "2026-spring"},
        SlugCase{"CapitalStroke", "\u0141", "l"},
        SlugCase{"CapitalYDiaeresis", "\u0178", "y"},
        SlugCase{"CapitalIDot", "\u0130", "i"},
        SlugCase{"CapitalIDotInside", "a\u0130b", "ai-b"},
        SlugCase{"DecomposedLatin", "u\u0308ber", "u-ber"},
        SlugCase{"MarkAfterDigit", "1\u20e3", "1"},
        SlugCase{"FullwidthLatin", "\uff21\uff22", ""},
        // Letters and digits of every other script stay, lower-cased where the script has case.
        SlugCase{"Cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440",
                 "\u043f\u0440\u0438\u0432\u0435\u0442-\u043c\u0438\u0440"},
        SlugCase{"CyrillicAndLatin", "\u041f\u0440\u0438\u0432\u0435\u0442, Moscow 2026",
                 "\u043f\u0440\u0438\u0432\u0435\u0442-moscow-2026"},
        SlugCase{"Greek", "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", "\u03b5\u03bb\u03bb\u03ac\u03b4\u03b1"},
        SlugCase{"GreekFinalSigma", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
        SlugCase{"Chinese", "\u4e1c\u4eac \u65c5\u884c", "\u4e1c\u4eac-\u65c5\u884c"},
        SlugCase{"FullwidthDigits", "\uff12\uff10\uff12\uff16\u5e74", "\uff12\uff10\uff12\uff16\u5e74"},
        SlugCase{"JapaneseLongVowelMark", "\u6771\u4eac\u30bf\u30ef\u30fc", "\u6771\u4eac\u30bf\u30ef\u30fc"},
        SlugCase{"JapaneseDecomposedDakuten", "\u304b\u3099\u3063\u3053\u3046", "\u304b\u3099\u3063\u3053\u3046"},
        SlugCase{"JapanesePunctuation", "\u6771\u4eac\u3001\u5927\u962a\u3002", "\u6771\u4eac-\u5927\u962a"},
        SlugCase{"Hangul", "\ud55c\uad6d\uc5b4 \uc0ac\uc804", "\ud55c\uad6d\uc5b4-\uc0ac\uc804"},
        SlugCase{"DevanagariVowelSignsAndVirama", "\u0939\u093f\u0928\u094d\u0926\u0940",
                 "\u0939\u093f\u0928\u094d\u0926\u0940"},
        SlugCase{"Arabic", "\u0639\u0631\u0628\u064a", "\u0639\u0631\u0628\u064a"},
        SlugCase{"ArabicDigits", "\u0663 \u05d0", "\u0663-\u05d0"},
        SlugCase{"Hebrew", "\u05e2\u05d1\u05e8\u05d9\u05ea", "\u05e2\u05d1\u05e8\u05d9\u05ea"},
        SlugCase{"Thai", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses SlugCase; here the slug field holds the expected address segment.
class AddressSegment : public ::testing::TestWithParam<SlugCase> {};

// The expected result is the slug when the text has a letter or digit. Otherwise it is the text's
// own characters, with each run an address can't hold replaced by one dash. Otherwise it is empty.
TEST_P(AddressSegment, IsTheSlugElseTheTextsOwnCharacters) {
    EXPECT_EQ(text::address_segment(GetParam().text), GetParam().slug);
}

// Letters decide which rule applies: ".NET" has letters, so its slug "net" is used and the dot
// goes. Without letters, a segment that is empty, only white space, only dots, only characters an
// address can't hold, or starts with a dot (".★") gives empty, so no page gets a hidden or
// dot-only name.
INSTANTIATE_TEST_SUITE_P(
    Text, AddressSegment,
    ::testing::Values(
        // A text with a letter or digit gives its slug, Latin exactly as before.
        SlugCase{"Latin", "Hello, World!", "hello-world"},
        SlugCase{"LetterAmongSigns", "C#!", "c"},
        SlugCase{"OtherScript", "Москва", "москва"},
        SlugCase{"LeadingDotBeforeLetters", ".NET", "net"},
        // Without one, its own characters, each run an address can't hold made one '-'.
        SlugCase{"Star", "★", "★"},
        SlugCase{"Pluses", "+++", "+++"},
        SlugCase{"Exclamations", "!!!", "!!!"},
        SlugCase{"SpacedSymbols", "★ ☆", "★-☆"},
        SlugCase{"UnsafeRunBetween", "★?#☆", "★-☆"},
        SlugCase{"SignsAnAddressHolds", "~$&'()*,;=:@", "~$&'()*,;=:@"},
        SlugCase{"Slash", "★/☆", "★-☆"},
        // Nothing that names a page: empty.
        SlugCase{"Empty", "", ""},
        SlugCase{"WhiteSpace", " 	 ", ""},
        SlugCase{"OnlyUnsafe", "?#%", ""},
        SlugCase{"OnlyDashes", "---", ""},
        SlugCase{"Dot", ".", ""},
        SlugCase{"TwoDots", "..", ""},
        SlugCase{"HiddenName", ".★", ""},
        SlugCase{"PrivateUse", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// transliterate_char gives a string for a character in its table, and something that tests false
// otherwise. Counting over U+00DF to U+017E pins the number of table entries in that range at 70,
// so adding or dropping one there fails this test even when the spot checks pass.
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

// Each dash is expected to become a space, and only the first character is upper-cased. One case
// expects that character's upper case to be two letters. Dashes at the ends are not trimmed first:
// "-draft-" gives " draft ". An empty slug gives an empty title.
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

// Distances count code points, not bytes: a two-character non-ASCII string is 2 from empty, not 4.
// Case differences count as edits ("Build" vs "build" is 1). Swapping two neighbouring letters
// costs 2 ("buidl"), so a transposition is not a single edit.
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

// Candidates are tried in array order, and the allowed distance grows with the typed word's
// length. "xyz" is far from every candidate, so the result is nullopt rather than the least bad
// guess.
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

// kept lists control characters to leave as they are. Every other control character, including the
// C1 and bidirectional ones, becomes \xHH for each byte of its UTF-8 form, as do the bytes of
// ill-formed UTF-8. Text that already spells "\x1B" is not escaped again, and joiners, no-break
// spaces and ordinary letters pass through.
TEST(Text, EscapeControls) {
    struct Case {
        std::string text;
        std::string kept;
        std::string expected;
    };
    // The row containing a NUL builds its string with an explicit length of 4, because a plain
    // literal would end at the NUL.
    const Case cases[] = {
        {"plain caf\u00e9 \u2192 \\x1B", "", "plain caf\u00e9 \u2192 \\x1B"},
        {"\x1b[31mred\x1b[0m", "", "\\x1B[31mred\\x1B[0m"},
        {std::string("a\0b\x7f", 4), "", "a\\x00b\\x7F"},
        {"line\nnext\ttab\r", "", "line\\x0Anext\\x09tab\\x0D"},
        {"line\nnext\ttab\r", "\n\t", "line\nnext\ttab\\x0D"},
        {"c1 \u0085 \u009b \u00a0", "", "c1 \\xC2\\x85 \\xC2\\x9B \u00a0"},
        {"caf\xE9 \xC3 \xF0\x9F\x98", "", "caf\\xE9 \\xC3 \\xF0\\x9F\\x98"},
        {"cut \xC3", "", "cut \\xC3"},
        {"rlo \u202Egpj.exe", "", "rlo \\xE2\\x80\\xAEgpj.exe"},
        {"\u202A\u202D \u2066\u2069 \u200E\u200F \u061C", "", "\\xE2\\x80\\xAA\\xE2\\x80\\xAD \\xE2\\x81\\xA6\\xE2\\x81\\xA9 "
                                                      "\\xE2\\x80\\x8E\\xE2\\x80\\x8F \\xD8\\x9C"},
        {"\u200D\u200C \u2065 \u202F \u05D0", "", "\u200D\u200C \u2065 \u202F \u05D0"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::escape_controls(c.text, c.kept), c.expected) << c.text;
}

// One row: a count and its text with a comma every three digits from the right.
struct GroupCase {
    std::uint64_t count;
    std::string grouped;
};

// 999 and 1000 pin where the first comma appears. The last case is the largest uint64_t, so
// grouping must keep every digit at the top of the range.
TEST(Text, GroupThousands) {
    for (const GroupCase& c : {GroupCase{0, "0"}, GroupCase{7, "7"}, GroupCase{999, "999"}, GroupCase{1000, "1,000"},
                               GroupCase{1204, "1,204"}, GroupCase{1234567, "1,234,567"},
                               GroupCase{18446744073709551615u, "18,446,744,073,709,551,615"}}) {
        EXPECT_EQ(text::group_thousands(c.count), c.grouped) << c.count;
    }
}

// valid_utf8 replaces ill-formed parts with U+FFFD, so its result differs from every bad input.
// is_valid_utf8 only answers whether the text is well-formed.
TEST(Text, Utf8Helpers) {
    EXPECT_EQ(text::valid_utf8("a\xFF" "b"), "a\uFFFDb");
    // Ill-formed: a stray byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
    for (std::string_view bad : {"a\xFF" "b", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(text::is_valid_utf8(bad)) << bad;
        EXPECT_NE(text::valid_utf8(bad), bad);
    }
    // Four-byte sequences and U+FFFF are well-formed and must pass.
    EXPECT_TRUE(text::is_valid_utf8("plain, \u00e9, \u20ac, \U0001F600 and \uFFFF"));
    // code_points splits into characters: three bytes here give two.
    EXPECT_EQ(text::code_points("\u00e9x").size(), 2u);
    // Non-ASCII spaces are expected to be stripped from both ends along with ASCII ones, while the
    // inner space stays.
    EXPECT_EQ(text::trim(" \t\u00a0x y\u2003 \n"), "x y");
    // Input of only spaces trims to an empty view.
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
