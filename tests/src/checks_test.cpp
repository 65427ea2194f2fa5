// Style sheet syntax, link-path decoding and SVG sizes.
#include <gtest/gtest.h>

#include "checks.h"

namespace qel {
namespace {

// Each case names a style sheet and the findings check_css must return. The number in a finding is
// the zero-based byte offset of the character that starts the problem: in "a { color: red;" the
// unclosed { is byte 2.
struct CssCase {
    std::string name;
    std::string css;
    std::vector<CssFinding> findings;
};

class CheckCss : public ::testing::TestWithParam<CssCase> {};

// The whole vector is compared, so the findings must match in number and in order, not just as a
// set.
TEST_P(CheckCss, Findings) { EXPECT_EQ(checks::check_css(GetParam().css), GetParam().findings); }

// Braces inside strings and comments are not counted. In FirstOfTwoRulesUnclosed, the } at the end
// closes the { at byte 18, which leaves byte 2 open. A string broken by a line feed is reported at
// its opening quote, and scanning goes on. InOrderThenUnclosed shows the order: findings come in
// text order, and the braces left open at the end follow them, in the order they were opened. An
// unclosed comment is the only finding reported there, with no brace finding.
INSTANTIATE_TEST_SUITE_P(
    StyleSheets, CheckCss,
    ::testing::Values(
        CssCase{"Empty", "", {}}, CssCase{"Clean", "a { color: red; }\nb { x: y }\n", {}},
        CssCase{"UnclosedRule", "a { color: red;", {{2, "{ is never closed"}}},
        CssCase{"FirstOfTwoRulesUnclosed", "a { color: red;\nb { color: blue; }", {{2, "{ is never closed"}}},
        CssCase{"StrayClose", "a { x: y } }", {{11, "} has no matching {"}}},
        CssCase{"BracesInStringsAndComments", "a { content: \"}{\"; b: '{' } /* } { */", {}},
        CssCase{"StringBrokenByLineFeed", "a { content: \"x\n}\nb { }", {{13, "string is not closed on its line"}}},
        CssCase{"EscapedLineFeedContinuesString", "a { content: \"x\\\ny\"; }", {}},
        CssCase{"EscapedQuote", "a { content: \"x\\\"}\"; }", {}},
        CssCase{"StringToTheEnd", "a { content: 'x", {{13, "string is not closed on its line"}, {2, "{ is never closed"}}},
        CssCase{"UnclosedCommentAfterUnclosedBrace", "a { x: y; /* note", {{10, "comment /* is never closed"}}},
        CssCase{"InOrderThenUnclosed", "} a { b { 'x\n", {{0, "} has no matching {"}, {10, "string is not closed on its line"},
                                                        {4, "{ is never closed"}, {8, "{ is never closed"}}}),
    [](const auto& info) { return info.param.name; });

// text holds the escaped path and decoded holds the plain path. Both the decoding and the encoding
// suites use this type.
struct DecodeCase {
    std::string name;
    std::string text;
    std::string decoded;
};

class PercentDecodePath : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodePath, Decodes) { EXPECT_EQ(checks::percent_decode_path(GetParam().text), GetParam().decoded); }

// Hex digits match in either case, and %2F becomes a slash. A % with no two hex digits after it
// stays as written, and + is not turned into a space. Bytes that do not form valid UTF-8, such as
// a lone %E9, come out as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Paths, PercentDecodePath,
    ::testing::Values(DecodeCase{"Letter", "/%41b", "/Ab"}, DecodeCase{"LowerCaseHex", "%c3%a9", "\u00e9"},
                      DecodeCase{"Utf8Pair", "/caf%C3%A9/", "/caf\u00e9/"},
                      DecodeCase{"LoneHighByte", "/%E9/", "/\ufffd/"}, DecodeCase{"OneDigitAtEnd", "/a%4", "/a%4"},
                      DecodeCase{"NotHex", "/%zz", "/%zz"}, DecodeCase{"PercentAtEnd", "/a%", "/a%"},
                      DecodeCase{"PlusStays", "/a+b", "/a+b"}, DecodeCase{"SlashDecoded", "/a%2Fb", "/a/b"}),
    [](const auto& info) { return info.param.name; });

// A path written into a page as a URL: what may not stand in one is escaped, letters beyond
// ASCII stay, and decoding gives the path back.
class PercentEncodePath : public ::testing::TestWithParam<DecodeCase> {};

// Both directions are checked. encode must give exactly the escaped text, and decoding that text
// must give back the plain path.
TEST_P(PercentEncodePath, EncodesAndDecodesBack) {
    EXPECT_EQ(checks::percent_encode_path(GetParam().decoded), GetParam().text);
    EXPECT_EQ(checks::percent_decode_path(GetParam().text), GetParam().decoded);
}

// Space, %, #, ?, tab and U+0085 (as its two UTF-8 bytes %C2%85) are escaped. Non-ASCII letters,
// slashes and commas are kept as they are.
INSTANTIATE_TEST_SUITE_P(
    Paths, PercentEncodePath,
    ::testing::Values(DecodeCase{"Space", "/my%20photo.jpg", "/my photo.jpg"},
                      DecodeCase{"PercentHashAndQuestionMark", "/100%25%23%3F.jpg", "/100%#?.jpg"},
                      DecodeCase{"LettersBeyondAscii", "/\u043a\u043e\u0442.jpg", "/\u043a\u043e\u0442.jpg"},
                      DecodeCase{"ControlCharacters", "/a%09%C2%85b", "/a\t\u0085b"},
                      DecodeCase{"SlashesAndCommasStay", "/a,b/c.jpg", "/a,b/c.jpg"}),
    [](const auto& info) { return info.param.name; });

// size is compared both with a width and height pair and with std::nullopt; nullopt means no size
// can be read.
struct SvgCase {
    std::string name;
    std::string svg;
    SvgSize size;
};

class SvgIntrinsicSize : public ::testing::TestWithParam<SvgCase> {};

TEST_P(SvgIntrinsicSize, Reads) { EXPECT_EQ(checks::svg_intrinsic_size(GetParam().svg), GetParam().size); }

using Size = std::pair<std::uint32_t, std::uint32_t>;

// width and height are read first. Tag and attribute names match in any case, and spaces and
// repeated px are tolerated. Values are rounded half away from zero: 10.5 gives 11. The zero test
// comes before rounding, so 0.4 gives width 0 while "0" falls back. Percent, em, zero and nan fall
// back to viewBox, which needs four numbers, a nonzero width, and commas or spaces between them,
// not tabs. Infinity is clamped to the uint32 maximum. Only the first svg element counts.
INSTANTIATE_TEST_SUITE_P(
    Documents, SvgIntrinsicSize,
    ::testing::Values(
        SvgCase{"Pixels", "<svg width=\"120px\" height=\"40\">", Size{120, 40}},
        SvgCase{"PxRepeatedAndSpaces", "<?xml version=\"1.0\"?><SVG WIDTH=\" 7pxpx \" height='8'>", Size{7, 8}},
        SvgCase{"PercentFallsBackToViewBox", "<svg width=\"100%\" height=\"50\" viewBox=\"0, 0, 300, 150\">",
                Size{300, 150}},
        SvgCase{"RoundsHalfAwayFromZero", "<svg width=\"0.4\" height=\"10.5\">", Size{0, 11}},
        SvgCase{"Exponent", "<svg width=\"1e2\" height=\".5e1\">", Size{100, 5}},
        SvgCase{"InfinityClamped", "<svg width=\"Infinity\" height=\"1\">", Size{4294967295u, 1}},
        SvgCase{"EmFallsBack", "<svg width=\"10em\" height=\"5\" viewBox=\"0 0 20 10\">", Size{20, 10}},
        SvgCase{"ZeroWidthFallsBack", "<svg width=\"0\" height=\"5\">", std::nullopt},
        SvgCase{"NanNotUsable", "<svg width=\"nan\" height=\"5\" viewBox=\"0 0 4 4\">", Size{4, 4}},
        SvgCase{"HexNotANumber", "<svg width=\"0x10\" height=\"5\">", std::nullopt},
        SvgCase{"ThreeNumbers", "<svg viewBox=\"0 0 300\">", std::nullopt},
        SvgCase{"ZeroViewBoxWidth", "<svg viewBox=\"0 0 0 150\">", std::nullopt},
        SvgCase{"TabsDoNotSeparate", "<svg viewBox=\"0\t0\t300\t150\">", std::nullopt},
        SvgCase{"DoubleSpaces", "<svg viewBox=\"0  0  30  15\">", Size{30, 15}},
        SvgCase{"FirstSvgElementCounts", "<html><svg viewBox=\"0 0 3 4\"><svg width=\"9\" height=\"9\"></svg>",
                Size{3, 4}},
        SvgCase{"NoSvgElement", "<html><body>no image</body></html>", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qel
