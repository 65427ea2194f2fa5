// CommonMark cases that the spec's examples do not cover, each once found by comparing with the
// reference implementation and checked against the spec text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown/html.h"
#include "markdown/parser.h"

namespace {

// One row of the parameterised suite: Markdown input and the exact HTML the renderer must return
// for it.
struct ConformanceCase {
    // Becomes the generated test's name through the lambda at the end of the instantiation, so
    // each must be unique and made only of letters, digits and underscores.
    std::string name;
    // May hold NUL bytes; those cases build it as std::string(pointer, length) so the literal is
    // not cut short at its first NUL.
    std::string markdown;
    // Compared byte for byte with the rendered output, including the final line feed.
    std::string html;
};

// Concatenates `text` `times` times, giving an empty string for zero; for example repeated("é",
// 999) is 999 characters but 1998 bytes.
std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A definition and its references (full, shortcut and collapsed) with a label of `length`
// two-byte characters.
std::string label_document(std::size_t length) {
    // A label of `length` characters and twice as many bytes, so a byte-counting limit would trip
    // at half the length a character-counting one does.
    std::string label = repeated("é", length);
    // For length n and label L this is "[L]: /u\n\n[L] [x][L] [L][]\n": the definition, then a
    // shortcut, a full reference with text x, and a collapsed reference. At 999 all three become
    // links; at 1000 nothing is a definition or a reference, and both paragraphs stay literal.
    return "[" + label + "]: /u\n\n[" + label + "] [x][" + label + "] [" + label + "][]\n";
}

// Has no members of its own; TestWithParam supplies GetParam, which returns the current
// ConformanceCase.
class CommonMarkConformance : public testing::TestWithParam<ConformanceCase> {};

TEST_P(CommonMarkConformance, RendersAsTheSpecSays) {
    // Parses, then renders in one expression; on a mismatch the input Markdown is streamed after
    // the values so the failing document shows in the report.
    EXPECT_EQ(md::to_html(md::parse(GetParam().markdown)), GetParam().html) << GetParam().markdown;
}

// Makes one test per case, named
// BeyondTheExamples/CommonMarkConformance.RendersAsTheSpecSays/<case name>.
INSTANTIATE_TEST_SUITE_P(
    BeyondTheExamples, CommonMarkConformance,
    testing::Values(
        ConformanceCase{"ItemHoldingOnlyAThematicBreak", "3. ---\n", "<ol start=\"3\">\n<li>\n<hr />\n</li>\n</ol>\n"},
        ConformanceCase{"ItemWithThematicBreakAfterNestedMarker", "- * - - -\n",
                        "<ul>\n<li>\n<ul>\n<li>\n<hr />\n</li>\n</ul>\n</li>\n</ul>\n"},
        ConformanceCase{"ItemStartingWithIndentedCodeInterruptsParagraph", "a\n*   \t`\n",
                        "<p>a</p>\n<ul>\n<li>\n<pre><code>  `\n</code></pre>\n</li>\n</ul>\n"},
        ConformanceCase{"HtmlTagLineIsLazyContinuationOfQuotedParagraph", ">a\n<a>\n",
                        "<blockquote>\n<p>a\n<a></p>\n</blockquote>\n"},
        ConformanceCase{"HtmlTagLineIsLazyContinuationInItem", "- a\n<b>\n", "<ul>\n<li>a\n<b></li>\n</ul>\n"},
        ConformanceCase{"BlankLineAfterLinkDefinitionMakesListLoose", "0. [a]:€\n\n   a\n",
                        "<ol start=\"0\">\n<li>\n<p>a</p>\n</li>\n</ol>\n"},
        ConformanceCase{"ItemBeginsWithAtMostOneBlankLine", "-\n  \n\t_\n",
                        "<ul>\n<li></li>\n</ul>\n<pre><code>_\n</code></pre>\n"},
        ConformanceCase{"BlankLineInNestedListKeepsOuterItemTight", "0.\n   * ±\n\n     *\n   !\n",
                        "<ol start=\"0\">\n<li>\n<ul>\n<li>\n<p>±</p>\n<ul>\n<li></li>\n</ul>\n</li>\n</ul>\n!</li>\n</ol>\n"},
        ConformanceCase{"BlankLineInItemCodeLosesItsIndent", "- a\n\n      code\n        \n      more\n",
                        "<ul>\n<li>\n<p>a</p>\n<pre><code>code\n\nmore\n</code></pre>\n</li>\n</ul>\n"},
        ConformanceCase{"TabBeforeSoftBreakStays", "a\t\nb\n", "<p>a\t\nb</p>\n"},
        ConformanceCase{"TabBeforeHardBreakSpacesStays", "a \t  \nb\n", "<p>a \t<br />\nb</p>\n"},
        ConformanceCase{"CodeSpansAfterUnmatchedLongerRun", "``` ``a`b`` `c`\n",
                        "<p>``` <code>a`b</code> <code>c</code></p>\n"},
        ConformanceCase{"CodeSpansInASentenceAfterAnOpenFenceRun",
                        "Type ``` to open a fence, write `` a`b `` for a backtick, and `ls` to list.\n",
                        "<p>Type ``` to open a fence, write <code>a`b</code> for a backtick, and <code>ls</code> to "
                        "list.</p>\n"},
        ConformanceCase{"CodeSpansOfMixedLengthsClosingOutOfOrder", "`a`` ``b` ```c``` ``\n",
                        "<p><code>a`` ``b</code> <code>c</code> ``</p>\n"},
        ConformanceCase{"CustomElementNamedLikeScriptOpensAnHtmlBlock", "<script-loader src=\"a.js\">\n*x*\n",
                        "<script-loader src=\"a.js\">\n*x*\n"},
        ConformanceCase{"CustomElementNamedLikeStyleOpensAnHtmlBlock", "<style-guide>\n*x*\n\n*y*\n",
                        "<style-guide>\n*x*\n<p><em>y</em></p>\n"},
        ConformanceCase{"CustomElementNamedLikePreOpensAnHtmlBlock", "<PRE-code>\n*x*\n", "<PRE-code>\n*x*\n"},
        ConformanceCase{"CustomElementNamedLikeTextareaOpensAnHtmlBlock", "<textarea-x rows=\"2\">\n*x*\n",
                        "<textarea-x rows=\"2\">\n*x*\n"},
        ConformanceCase{"SelfClosingPreAloneOnItsLineOpensAnHtmlBlock", "<pre/>\n*x*\n", "<pre/>\n*x*\n"},
        ConformanceCase{"CustomElementCannotInterruptAParagraph", "a\n<script-loader>\n*x*\n",
                        "<p>a\n<script-loader>\n<em>x</em></p>\n"},
        ConformanceCase{"CustomElementFollowedByTextIsInline", "<pre-code> b\n*x*\n", "<p><pre-code> b\n<em>x</em></p>\n"},
        ConformanceCase{"NulBeforeUnderscoreEmphasisIsReplacementCharacter", std::string("\0_a_\n", 5),
                        "<p>\uFFFD<em>a</em></p>\n"},
        ConformanceCase{"NulAfterUnderscoreEmphasisIsReplacementCharacter", std::string("_a_\0b\n", 6),
                        "<p><em>a</em>\uFFFDb</p>\n"},
        ConformanceCase{"NulInsideLinkDestinationAndAutolink", std::string("[a](/u\0v) <http://a\0b>\n", 23),
                        "<p><a href=\"/u%EF%BF%BDv\">a</a> <a href=\"http://a%EF%BF%BDb\">http://a\uFFFDb</a></p>\n"},
        // The limit of 999 counts characters, not bytes.
        ConformanceCase{"LinkLabelOf999TwoByteCharacters", label_document(999),
                        "<p><a href=\"/u\">" + repeated("é", 999) + "</a> <a href=\"/u\">x</a> <a href=\"/u\">" +
                            repeated("é", 999) + "</a></p>\n"},
        ConformanceCase{"LinkLabelOf1000TwoByteCharactersIsText", label_document(1000),
                        "<p>[" + repeated("é", 1000) + "]: /u</p>\n<p>[" + repeated("é", 1000) + "] [x][" +
                            repeated("é", 1000) + "] [" + repeated("é", 1000) + "][]</p>\n"}),
    [](const testing::TestParamInfo<ConformanceCase>& info) { return info.param.name; });

}  // namespace
