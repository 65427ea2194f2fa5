/*
 * Tests the htmlscan functions: the start-tag tokenizer, entity decoding, element content,
 * collapsed text, URL collection and title lookup. Tokenizer results are flattened by describe
 * into strings, so each expectation compares one vector of strings. A tag's pos is the byte offset
 * of its '<' in the input, and each tokenizer expectation checks those offsets as well as names
 * and attributes.
 */
#include "htmlscan.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using htmlscan::HtmlTag;

// Tags written as "name@pos attr=value attr=value", one per entry, for compact expectations.
std::vector<std::string> describe(std::string_view html) {
    std::vector<std::string> out;
    for (const HtmlTag& tag : htmlscan::tokenize(html)) {
        std::string line = tag.name + "@" + std::to_string(tag.pos);
        // An attribute with no value prints as "name=", the same as one with an empty value, as
        // "disabled=" shows.
        for (const auto& attr : tag.attrs) line += " " + attr.name + "=" + attr.value;
        out.push_back(line);
    }
    return out;
}

using Tags = std::vector<std::string>;

TEST(HtmlScan, TokenizeSkipsWhatIsNoStartTag) {
    EXPECT_EQ(describe("<!DOCTYPE html></p><!-- <a> --><?xml x?>"), Tags{});
    EXPECT_EQ(describe("no markup at all"), Tags{});
    EXPECT_EQ(describe("a < b, c <= d, <"), Tags{});
    EXPECT_EQ(describe("<p>x</p"), Tags{"p@0"});  // the unclosed end tag ends the walk
    EXPECT_EQ(describe("<p></p <a href=x>"), Tags{"p@0"});
    EXPECT_EQ(describe("<p><!-- <a> <b>"), Tags{"p@0"});
    // Tracing the offsets: "<!DOCTYPE html <a" ends at the '>' at offset 17, so the "<a" inside it
    // is never a tag and "<b>" starts at 18.
    EXPECT_EQ(describe("<!DOCTYPE html <a><b>"), Tags{"b@18"});  // passed over up to the first '>'
    // The '>' at offset 4 closes nothing, and with no "-->" after it the rest of the text, "<b>"
    // included, is skipped.
    EXPECT_EQ(describe("<!-->x<b>"), Tags{});  // "-->" is searched after "<!--"
}

TEST(HtmlScan, TokenizeAttributes) {
    const std::pair<std::string_view, Tags> cases[] = {
        {"<input disabled>", {"input@0 disabled="}},
        {"<a href=/x/ title = \"A b\" class='C'>", {"a@0 href=/x/ title=A b class=C"}},
        {"<DIV Class=Big ID=x>", {"div@0 class=Big id=x"}},
        {"<a x=1 x=2>", {"a@0 x=1 x=2"}},
        {"<a href=\"?a=1&amp;b=2\">", {"a@0 href=?a=1&b=2"}},
        {"<a title=\"a>b\" id=c>", {"a@0 title=a>b id=c"}},
        {"<a title=a>b id=c>", {"a@0 title=a"}},
        {"<br/><img src=x.png/>", {"br@0", "img@5 src=x.png/"}},
        {"<a =x y>", {"a@0 y="}},
        {"<a\vb=1>", {"a@0 \vb=1"}},
        {"<my-tag data-x=1>", {"my-tag@0 data-x=1"}},
        // The text ends inside a tag: it is recorded with what was read.
        {"<p><img src=\"x.png\" alt", {"p@0", "img@3 src=x.png alt="}},
        {"<img title='never closed>", {"img@0 title=never closed>"}},
    };
    // Streaming the input into the failure message names the case that failed.
    for (const auto& [html, tags] : cases) EXPECT_EQ(describe(html), tags) << html;
}

TEST(HtmlScan, TokenizeRawTextElements) {
    // The end tag matches case-insensitively. "<script>" (8) plus the script text (29) plus
    // "</SCRIPT>" (9) put "<p>" at 46.
    EXPECT_EQ(describe("<script>var s = \"</div><a href='x'>\";</SCRIPT><p>"), (Tags{"script@0", "p@46"}));
    EXPECT_EQ(describe("<style>a<b{}</style><title><b></title><textarea><i></textarea><i>"),
              (Tags{"style@0", "title@20", "textarea@38", "i@62"}));
    // An end tag with a space before '>' still closes the element: 14 + 3 + 10 bytes put "<b>" at
    // 27.
    EXPECT_EQ(describe("<script src=x><a></script ><b>"), (Tags{"script@0 src=x", "b@27"}));
    // Without the end tag nothing after the start tag is read.
    EXPECT_EQ(describe("<script><a></scrip><b>"), Tags{"script@0"});
}

TEST(HtmlScan, DecodeEntities) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain", "plain"},
        {"&#65;&#x41;&#X41;&#+65;&#x+41;", "AAAAA"},
        {"&#-65; &#; &#x; &#xG1; &#65", "&#-65; &#; &#x; &#xG1; &#65"},
        {"&#55296; &#x110000; &#xD800;", "&#55296; &#x110000; &#xD800;"},
        {"&#1114111;", "\U0010FFFF"},
        {"&#150;", "\u0096"},
        // At most ten bytes between '&' and ';'.
        {"&#000000065;&#0000000065;", "A&#0000000065;"},
        {"&#x00000041;&#x000000041;", "A&#x000000041;"},
        {"&nbsp;&eacute;&hellip;&yuml;&euro;&apos;", "\u00a0\u00e9\u2026\u00ff\u20ac'"},
        {"&Hellip; &hearts; &NBSP;", "&Hellip; &hearts; &NBSP;"},
        {"&amp fish &amp;", "&amp fish &"},
        {"&amp;lt;", "&lt;"},
        {"&&lt;", "&<"},
        {"&abcdefghij;", "&abcdefghij;"},
        {"a & b; c", "a & b; c"},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(htmlscan::decode_entities(text), decoded) << text;
    // Kept out of the table because a string_view built from a literal stops at the NUL, and the
    // expected value needs an explicit length of one.
    EXPECT_EQ(htmlscan::decode_entities("&#0;"), std::string(1, '\0'));
}

TEST(HtmlScan, ElementContent) {
    const std::string_view html = "<a href=x>one <A>two</a> <ab>three</ab> <a-x>four</a-x></a> tail";
    // The nested "<A>" raises the depth, so the content runs to the outer "</a>". "<ab>" and
    // "<a-x>" are other names and don't count.
    EXPECT_EQ(htmlscan::element_content(html, 0, "a"), "one <A>two</a> <ab>three</ab> <a-x>four</a-x>");
    EXPECT_EQ(htmlscan::element_content("<p>open <b>x</b>", 0, "p"), "open <b>x</b>");
    // A start tag cut off before its '>' gives empty content, as does a start position past the
    // end of the text.
    EXPECT_EQ(htmlscan::element_content("<p class", 0, "p"), "");
    EXPECT_EQ(htmlscan::element_content("<p>x</p>", 100, "p"), "");
    EXPECT_EQ(htmlscan::element_content("<p>x</P>", 0, "p"), "x");
    // Comments are not skipped here.
    EXPECT_EQ(htmlscan::element_content("<p>x<!-- </p> -->y</p>", 0, "p"), "x<!-- ");
}

TEST(HtmlScan, CollapsedText) {
    EXPECT_EQ(htmlscan::collapsed_text(" <b>Bold</b>  words<br>\nand&nbsp;more\u00a0 "), "Bold words and more");
    EXPECT_EQ(htmlscan::collapsed_text("a > b <script>x = 1</script>"), "a b x = 1");
    // A tag left unclosed at the end drops everything from its '<', and the decoded "<b>" stays as
    // text.
    EXPECT_EQ(htmlscan::collapsed_text("x &lt;b&gt; y <unclosed"), "x <b> y");
    EXPECT_EQ(htmlscan::collapsed_text(""), "");
}

TEST(HtmlScan, CollectUrls) {
    const std::string_view html =
        "<p><img src=\"/a.jpg\" srcset=\"/a-480.jpg 480w,\u00a0/a-800.jpg 800w, ,\">"
        "<a href=\"\"><a href=\"/one/\" href=\"/two/\"><link href=\"/s.css\"><script src=\"/j.js\"></script>"
        "<form action=\"/go/?a=1&amp;b=2\"><div href=\"/no/\"><video src=\"/v.mp4\" poster=\" /p.jpg \">";
    std::vector<std::pair<std::string, std::uint64_t>> urls;
    // Every URL of a tag carries that tag's pos, so all three img URLs report 3.
    for (const auto& url : htmlscan::collect_urls(html)) urls.emplace_back(url.url, url.pos);
    // srcset is split on commas and whitespace, U+00A0 included, and empty entries are dropped. An
    // empty href is kept, and only the first of two hrefs is taken. The div's href is ignored, and
    // the poster keeps its spaces.
    const std::vector<std::pair<std::string, std::uint64_t>> expected{
        {"/a.jpg", 3},   {"/a-480.jpg", 3}, {"/a-800.jpg", 3},        {"", 67},         {"/one/", 78},
        {"/s.css", 107}, {"/j.js", 127},    {"/go/?a=1&b=2", 156}, {"/v.mp4", 205}, {" /p.jpg ", 205},
    };
    EXPECT_EQ(urls, expected);
}

TEST(HtmlScan, TitleText) {
    // The whole title is trimmed after decoding, the trailing U+00A0 included. Inner runs of
    // spaces stay, as the next line shows.
    EXPECT_EQ(htmlscan::title_text("<head><title>  Tug &amp; Tow \u00a0</title>"), "Tug & Tow");
    EXPECT_EQ(htmlscan::title_text("<TITLE lang=en>A  B</Title>"), "A  B");
    EXPECT_EQ(htmlscan::title_text("<title></title>"), "");
    EXPECT_EQ(htmlscan::title_text("<title>   </title>"), "");
    // nullopt means no complete title element: none at all, no end tag, or an unfinished start
    // tag. An empty title gives "" instead.
    EXPECT_EQ(htmlscan::title_text("<p>no title</p>"), std::nullopt);
    EXPECT_EQ(htmlscan::title_text("<title>open"), std::nullopt);
    EXPECT_EQ(htmlscan::title_text("<title"), std::nullopt);
}

TEST(HtmlScan, FirstAttr) {
    const auto tags = htmlscan::tokenize("<a id=one ID=two>");
    ASSERT_EQ(tags.size(), 1U);
    // Attribute names are lower-cased, so "ID" also matches "id", and the first one in source
    // order wins.
    EXPECT_EQ(tags[0].first_attr("id"), "one");
    EXPECT_EQ(tags[0].first_attr("href"), std::nullopt);
}

}  // namespace
}  // namespace qel
