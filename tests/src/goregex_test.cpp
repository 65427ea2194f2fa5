// Go's regular expressions, as ignoreFiles holds them, matched with ICU as Go matches them.
#include <gtest/gtest.h>

#include <string>

#include "goregex.h"

namespace qel {
namespace {

struct GoRegexCase {
    const char* name;
    const char* pattern;
    const char* path;
    bool matches;
};

class GoRegexMatches : public ::testing::TestWithParam<GoRegexCase> {};

TEST_P(GoRegexMatches, AsGoMatches) {
    auto regex = goregex::Regex::compile(GetParam().pattern);
    ASSERT_TRUE(regex) << GetParam().pattern;
    EXPECT_EQ(regex->search(GetParam().path), GetParam().matches) << GetParam().pattern << " on " << GetParam().path;
}

const GoRegexCase kGoRegexCases[] = {
    {"Ending", R"(\.secret\.md$)", "/s/content/posts/plan.secret.md", true},
    {"EndingElsewhere", R"(\.secret\.md$)", "/s/content/posts/plan.secret.md.txt", false},
    {"AnchoredAtTheContentFolder", "^posts/", "/s/content/posts/a.md", false},
    {"AnyCase", "(?i)UPPER", "/s/content/upper-case.md", true},
    {"AsciiDigits", R"(\d)", "/s/\u0663.md", false},
    {"PosixClass", "[[:digit:]]{4}-", "/s/2020-x.md", true},
    {"WordBoundary", R"(\bnews\b)", "/s/news.md", true},
    {"NoWordBoundary", R"(\bnews\b)", "/s/newsy.md", false},
    {"WordBoundaryAtALetterBeyondAscii", R"(\bnews)", "/s/\u00e9news.md", true},
    {"NegatedClass", R"([^/]*\.tmp$)", "/s/b.tmp", true},
    {"Count", "a{2}", "/s/aa", true},
    {"BraceThatIsNoCount", "a{,2}", "/s/a{,2}", true},
    {"NamedGroup", "(?P<n>x)y", "/s/xy", true},
    {"Quoted", R"(\Qa.b\E)", "/s/a.b", true},
    {"QuotedDot", R"(\Qa.b\E)", "/s/axb", false},
    {"QuotedTextRepeatsItsLastCharacter", R"(/\Qab\E*\.md$)", "/s/a.md", true},
    {"QuotedTextIsNotRepeatedWhole", R"(/\Qab\E*\.md$)", "/s/abab.md", false},
    {"EmptyQuoteLeavesTheRepetitionToWhatCameBefore", R"(/a\Q\E*\.md$)", "/s/aa.md", true},
    {"HexCharacter", R"(\x{e9})", "/s/\u00e9", true},
    {"AmpersandsInAClass", "[a-c&&x]", "/s/&", true},
    {"BracketInAClass", "[[x]", "/s/[", true},
    {"Script", R"(\p{Greek})", "/s/\u03b1", true},
    {"DotAndLineFeed", "^/s/.$", "/s/\n", false},
    {"Octal", R"(\056md)", "/s/a.md", true},
    {"CountWithALeadingZeroIsText", "x{02}", "/s/x{02}.md", true},
    {"CountWithALeadingZeroCountsNothing", "x{02}", "/s/taxx.md", false},
    {"NonCapturingGroup", "(?:a|b)c$", "/s/bc", true},
    {"GroupOfNoFlags", "a(?)b", "/s/ab", true},
};

INSTANTIATE_TEST_SUITE_P(Patterns, GoRegexMatches, ::testing::ValuesIn(kGoRegexCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Go matches in linear time; ICU's matcher gives up where it would backtrack for hours.
TEST(GoRegex, GivesUpWhereICUWouldBacktrackWithoutEnd) {
    auto regex = goregex::Regex::compile("(a+)+b");
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->search("/s/" + std::string(40, 'a')), std::nullopt);
    EXPECT_EQ(regex->search("/s/" + std::string(40, 'a') + "b"), true);
}

// Each search stays below the limit of one search, but together they pass the pattern's budget:
// from there on the pattern gives up on every path, a short one too, instead of costing as much
// again on each further path.
TEST(GoRegex, SearchesOfOnePatternShareOneBudget) {
    auto regex = goregex::Regex::compile("(a+)+$");
    ASSERT_TRUE(regex);
    // About 420 steps each: 40 searches are well over the budget of 10,000.
    const std::string backtracking = "/s/" + std::string(20, 'a') + ".md";
    constexpr int MOST_SEARCHES = 40;
    int searches = 0;
    while (searches < MOST_SEARCHES && regex->search(backtracking) == false) ++searches;
    EXPECT_GE(searches, goregex::PATTERN_STEP_BUDGET / goregex::SEARCH_STEP_LIMIT);
    EXPECT_LT(searches, MOST_SEARCHES);
    EXPECT_EQ(regex->search("/s/a"), std::nullopt);
    EXPECT_EQ(goregex::Regex::compile("(a+)+$")->search("/s/a"), true);
}

// What Go refuses, and what ICU would read otherwise, is refused.
TEST(GoRegex, RefusesWhatItCantCarryOver) {
    for (const char* pattern : {"(?U)a+", "a++", "a**", "(?=a)", R"(\1)", "a{1001}", "[[:foo:]]", "(", R"(\Z)", "\xff", R"(\C)",
                                "[z-a]", "(?x)a", "a{123456789}", "(?-)a"}) {
        EXPECT_FALSE(goregex::Regex::compile(pattern)) << pattern;
    }
}

}  // namespace
}  // namespace qel
