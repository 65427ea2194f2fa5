/*
 * Checks the UTF-8 encoder, case mapping and HTML escaping against fixed inputs, comparing each
 * call's output with an exact expected string.
 */
#include "textutil/textutil.h"

#include <gtest/gtest.h>

namespace {

struct Encoded {
    char32_t code_point;
    std::string bytes;
};

TEST(AppendUtf8, WritesTheShortestFormAtEachLengthBoundary) {
    // Each pair of cases sits on either side of a length boundary; going from 0x7F to 0x80, for
    // instance, the output grows from one byte to two.
    const Encoded cases[] = {
        {U'\0', std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [code_point, bytes] : cases) {
        // Starting from "x" shows that append_utf8 adds after existing text instead of replacing
        // it.
        std::string out = "x";
        textutil::append_utf8(out, code_point);
        EXPECT_EQ(out, "x" + bytes) << std::hex << static_cast<unsigned>(code_point);
    }
}

TEST(CaseMapping, MapsFullUnicodeInTheRootLocale) {
    EXPECT_EQ(textutil::to_upper("abc-XYZ 09"), "ABC-XYZ 09");
    EXPECT_EQ(textutil::to_lower("ABC-xyz 09"), "abc-xyz 09");
    // One character may become several, and the Turkish dotted I is not treated specially.
    EXPECT_EQ(textutil::to_upper("stra\xC3\x9F" "e i"), "STRASSE I");
    EXPECT_EQ(textutil::to_lower("\xC3\x84RGER \xCE\xA3"), "\xC3\xA4rger \xCF\x83");
    // A byte that cannot start a UTF-8 sequence comes out as the three bytes shown, while the
    // ASCII before it is still mapped.
    EXPECT_EQ(textutil::to_upper("a\xFF"), "A\xEF\xBF\xBD");
}

TEST(EscapeHtml, ReplacesTheFiveMarkupCharactersAndKeepsTheRest) {
    EXPECT_EQ(textutil::escape_html(R"(<a href="x">Tom & Jerry's</a>)"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
    EXPECT_EQ(textutil::escape_html("plain \xC3\xA9t\xC3\xA9"), "plain \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(textutil::escape_html(""), "");
}

TEST(EscapeHtml, SpellsTheQuoteAsAsked) {
    // The second argument replaces only the quote's spelling; the ampersand is still written as
    // &amp;.
    EXPECT_EQ(textutil::escape_html(R"("&")", "&#34;"), "&#34;&amp;&#34;");
}

TEST(AppendEscapedHtml, AppendsAfterWhatIsThere) {
    std::string out = "<b>";
    textutil::append_escaped_html(out, "1 < 2");
    EXPECT_EQ(out, "<b>1 &lt; 2");
}

}  // namespace
