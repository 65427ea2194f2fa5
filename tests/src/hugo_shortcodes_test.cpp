// Hugo shortcodes turned into Markdown and template code, the author's own shortcodes, linked
// images, and Hugo's heading ids.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hugo_shortcodes.h"
#include "hugo_veln.h"
#include "image_fixtures.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct ScanCase {
    const char* name;
    std::string body;
    std::string expected;
    std::vector<std::string> problems;
};

// Fixture that builds a temporary Hugo site holding the folder content/posts/trip and one
// language's reference targets, then converts page bodies against them. Problems pile up across
// every convert call in one test.
class HugoShortcodes : public ::testing::Test {
protected:
    HugoShortcodes() {
        // The folders must exist before the fs::canonical calls below, which throw on a missing
        // path.
        fs::create_directories(site() / "content" / "posts" / "trip");
        // Both folders are kept as canonical paths; the outside-the-site tests for images,
        // includes and symlinks are checked against these roots.
        state_.content_folder = fs::canonical(site() / "content");
        state_.site_folder = fs::canonical(site());
        // The targets are filled in place through this reference, so the index built below sees
        // the same maps.
        hugo::ReferenceTargets& targets = references_.by_language[""];
        // Aggregate order is bundle map, source map, language, then an empty optional: the bundle
        // posts/trip resolves to /posts/trip/ and the file posts/hello.md to /posts/hello/.
        targets = {{{"posts/trip", "/posts/trip/"}}, {{"posts/hello.md", "/posts/hello/"}}, "en", std::nullopt};
        // The index is built from the maps as they stand now, so any later change to them needs a
        // rebuild, as ManyRefsAmongManyPages does.
        targets.index = hugo::make_ref_index(targets.bundle_map, targets.source_map, targets.language);
    }

    fs::path site() const { return temp_.path() / "site"; }

    // Paths are relative to the site root, not to the temp folder.
    void write(const fs::path& relative, std::string_view text) const { temp_.write(fs::path("site") / relative, text); }

    hugo::ConvertedBody converted(std::string body, std::size_t body_line = 0, std::optional<std::string> bundle = std::nullopt) {
        HugoPage page;
        page.source_path = bundle ? *bundle + "/index.md" : "posts/page.md";
        page.bundle_folder = bundle;
        page.page_body = std::move(body);
        page.body_line = body_line;
        return hugo::convert_page_shortcodes(page, state_.content_folder, state_, references_, problems_);
    }

    std::string convert(std::string body, std::size_t body_line = 0, std::optional<std::string> bundle = std::nullopt) {
        return converted(std::move(body), body_line, std::move(bundle)).text;
    }

    // Declared first, so the temp folder exists before the other members and is removed only after
    // them.
    test_support::TempFolder temp_;
    VelnShortcodeState state_;
    hugo::ReferenceMaps references_;
    // Never cleared between calls, so a test that converts twice sees the messages of both calls
    // in order.
    std::vector<std::string> problems_;
};

class ShortcodeScan : public HugoShortcodes, public ::testing::WithParamInterface<ScanCase> {};

// Compares the exact list of problems, so their order and wording matter as much as the text.
TEST_P(ShortcodeScan, Converts) {
    EXPECT_EQ(convert(GetParam().body), GetParam().expected);
    EXPECT_EQ(problems_, GetParam().problems);
}

const ScanCase kScanCases[] = {
    {"NoBraces", "plain text", "plain text", {}},
    {"TemplateText", "{{ .Title }} and {{", "{{ .Title }} and {{", {}},
    {"OpenerLast", "text {{<", "text {{<", {}},
    {"OpenerWithoutCloser", "a {{< figure src=a.jpg\n{{% youtube x %}}", "a {{< figure src=a.jpg\n{{% youtube x %}}", {}},
    {"PercentBracesAlone", "{{%}} x", "{{%}} x", {}},
    {"ThreeBraces", "{{{< youtube abc >}}", "{{{< youtube abc >}}", {}},
    {"EmptyName", "{{< >}}", "{{< >}}", {"posts/page.md:1: "}},
    {"EscapeForm", "{{</* figure src=a.jpg */>}}", "{{< figure src=a.jpg >}}", {}},
    {"EscapedGistStays", "{{%/* gist a 1 */%}}", "{{% gist a 1 %}}", {}},
    {"EscapeKeepsItsSpacing", "{{</*mermaid align=\"left\"*/>}}", "{{<mermaid align=\"left\">}}", {}},
    {"EscapedEscape", "{{</*/* katex display */*/>}}", "{{</* katex display */>}}", {}},
    {"YoutubePositional", "{{< youtube abc >}}", "[YouTube video](https://www.youtube.com/watch?v=abc)", {}},
    {"YoutubeNamed", "{{< youtube id=abc >}}", "[YouTube video](https://www.youtube.com/watch?v=abc)", {}},
    {"YoutubePercent", "{{% youtube abc %}}", "[YouTube video](https://www.youtube.com/watch?v=abc)", {}},
    {"YoutubeIdEncoded", "{{< youtube \"a&b c\" >}}", "[YouTube video](https://www.youtube.com/watch?v=a%26b%20c)", {}},
    {"VimeoEncoded", "{{< vimeo \"1/../x\" >}}", "[Vimeo video](https://vimeo.com/1%2F..%2Fx)", {}},
    {"Gist", "{{< gist someone 1234 >}}", "[Gist 1234](https://gist.github.com/someone/1234)", {}},
    {"GistWithoutParameters", "{{< gist >}}", "[Gist ](https://gist.github.com//)", {}},
    {"FigureTitle", "{{< figure src=a.jpg title=T >}}", "![T](a.jpg)", {}},
    {"FigureEmptyAlt", "{{< figure src=a.jpg title=T alt=\"\" >}}", "![](a.jpg)\n\n**T**", {}},
    {"FigureCaptionBesideAlt", "{{< figure src=a.jpg alt=A caption=\"C *c*\" >}}", "![A](a.jpg)\n\nC *c*", {}},
    {"FigureTitleBesideCaption", "{{< figure src=a.jpg caption=C title=T >}}", "![C](a.jpg)\n\n**T**", {}},
    {"FigureEveryText", "{{< figure src=a.jpg alt=A caption=C title=T attr=Me attrlink=\"https://me.example\" >}}",
     "![A](a.jpg)\n\n**T**\\\nC [Me](https://me.example)", {}},
    {"FigureAttributionAlone", "{{< figure src=a.jpg attr=Me >}}", "![](a.jpg)\n\nMe", {}},
    {"FigurePositionalCaption", "{{< figure a.jpg Caption >}}", "![](a.jpg)", {}},
    {"FigureQuotedAlt", "{{< figure src=\"my pic.jpg\" alt=\"a b\" >}}", "![a b](my pic.jpg)", {}},
    {"RefWithAnchor", "[x]({{< ref \"hello.md#intro\" >}})", "[x](/posts/hello/#intro)", {}},
    {"RelrefBundle", "{{< relref path=\"trip\" >}}", "/posts/trip/", {}},
    {"RefMissing", "[x]({{< ref nowhere#a >}})", "[x]()", {"posts/page.md:1: ref to 'nowhere#a', which was not found; the link is left empty, as Hugo left it"}},
    {"HighlightTrimsLineFeeds", "{{< highlight go >}}\n\n  x := 1\n\n{{< /highlight >}}!", "```go\n  x := 1\n```!", {}},
    {"HighlightFenceLongerThanCode", "{{< highlight md >}}\n```\n````\n{{< /highlight >}}", "`````md\n```\n````\n`````", {}},
    {"HighlightNested",
     "{{< highlight md >}}\n{{< highlight go >}}\nx\n{{< /highlight >}}\n{{< /highlight >}}",
     "```md\n{{< highlight go >}}\nx\n{{< /highlight >}}\n```",
     {}},
    {"HighlightUnclosed", "{{< highlight go >}}\nx", "{{< highlight go >}}\nx", {"posts/page.md:1: highlight without /highlight"}},
    {"HighlightAfterAnUnclosedOne", "{{< highlight a >}}\n{{< highlight b >}}\ny\n{{< /highlight >}}",
     "{{< highlight a >}}\n```b\ny\n```", {"posts/page.md:1: highlight without /highlight"}},
    {"UnknownPairedInsideScanned",
     "{{< note >}}\n{{< youtube a >}}\n{{< /note >}}",
     "{{< note >}}\n[YouTube video](https://www.youtube.com/watch?v=a)\n{{< /note >}}",
     {"posts/page.md:1: note"}},
    {"TwoOnOneLine", "x\n{{< a >}}{{< b >}}", "x\n{{< a >}}{{< b >}}", {"posts/page.md:2: a", "posts/page.md:2: b"}},
    {"InsideCodeSpanToo", "`{{< vimeo 7 >}}`", "`[Vimeo video](https://vimeo.com/7)`", {}},
    {"AuthorsShortcodeWithoutTemplate", "{{< img src=a.jpg >}}", "{{< img src=a.jpg >}}", {"posts/page.md:1: img"}},
};

// The name field becomes the test name, so each must be unique and made of identifier characters.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcodeScan, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HugoShortcodes, LineCountsTheFrontMatter) {
    convert("{{< nope >}}", 5);
    EXPECT_EQ(problems_, std::vector<std::string>{"posts/page.md:6: nope"});
}

// Pages of many shortcodes, at sizes where searching the rest of the page for each shortcode's
// line, closing tag or HTML took minutes; one pass over the page takes a fraction of a second.
TEST_F(HugoShortcodes, ManyUnclosedAndNestedShortcodes) {
    // At these counts the body holds 12000 + 6000 + 3 + 6000 lines.
    constexpr std::size_t lines = 12000;
    constexpr std::size_t depth = 6000;
    std::string body;
    for (std::size_t n = 0; n < lines; ++n) {
        // In fmt, "{{{{" and "}}}}" print as "{{" and "}}". Each line holds an unclosed highlight,
        // a ref that resolves, and an unclosed unknown note followed by HTML.
        body += ::fmt::format("{{{{< highlight go >}}}} {{{{< ref \"hello.md\" >}}}} {{{{< note >}}}}<b>{}</b>\n", n);
    }
    // Nested box openers, each followed by HTML; they are closed in reverse order below.
    for (std::size_t n = 0; n < depth; ++n) body += ::fmt::format("{{{{< box >}}}}<i>{}</i>\n", n);
    // The innermost pair is the only complete highlight, so it becomes a fence.
    body += "{{< highlight go >}}\nx\n{{< /highlight >}}\n";
    for (std::size_t n = 0; n < depth; ++n) body += "{{< /box >}}\n";

    const hugo::ConvertedBody page = converted(body);
    EXPECT_TRUE(page.text.starts_with("{{< highlight go >}} /posts/hello/ {{< note >}}<b>0</b>\n"));
    EXPECT_NE(page.text.find("{{< box >}}<i>5999</i>\n```go\nx\n```\n{{< /box >}}\n"), std::string::npos);
    // Each of the first lines yields two problems (highlight without /highlight, and note) and
    // each box yields one: 2 × 12000 + 6000 = 30000. The refs resolve and add none.
    ASSERT_EQ(problems_.size(), 2 * lines + depth);
    EXPECT_EQ(problems_[2 * lines - 2], ::fmt::format("posts/page.md:{}: highlight without /highlight", lines));
    EXPECT_EQ(problems_[2 * lines - 1], ::fmt::format("posts/page.md:{}: note", lines));
    EXPECT_EQ(problems_.back(), ::fmt::format("posts/page.md:{}: box", lines + depth));

    // The boxes have no template, so Hugo showed the HTML inside them as text.
    const hugo::SettledHtml settled = hugo::settle_raw_html(page, {}, HugoSite{});
    // escaped_in names box once, although 6000 boxes were escaped.
    EXPECT_TRUE(settled.own_html);
    EXPECT_EQ(settled.escaped_in, std::vector<std::string>{"box"});
    // The note has no closing tag, so its <b> is not inner text and stays raw, while the box's <
    // becomes &lt;.
    EXPECT_NE(settled.text.find("{{< note >}}<b>11999</b>\n{{< box >}}&lt;i>0&lt;/i>\n"), std::string::npos);
    EXPECT_NE(settled.text.find("{{< box >}}&lt;i>5999&lt;/i>\n```go"), std::string::npos);
}

// Adds 20000 source files next to posts/hello.md and rebuilds the index, since the fixture's index
// predates them.
TEST_F(HugoShortcodes, ManyRefsAmongManyPages) {
    constexpr std::size_t pages = 20000;
    hugo::ReferenceTargets& targets = references_.by_language[""];
    for (std::size_t n = 0; n < pages; ++n) targets.source_map.emplace(::fmt::format("posts/p{}.md", n), ::fmt::format("/posts/p{}/", n));
    targets.index = hugo::make_ref_index(targets.bundle_map, targets.source_map, targets.language);
    std::string body;
    // Upper-case "P{n}.MD" must still resolve to posts/p{n}.md. Each relref names a page that does
    // not exist.
    for (std::size_t n = 0; n < pages; ++n) body += ::fmt::format("{{{{< ref \"P{0}.MD\" >}}}} {{{{< relref gone-{0} >}}}}\n", n);
    const std::string text = convert(body);
    // A relref that is not found leaves nothing, so each line ends in the space that preceded it.
    EXPECT_TRUE(text.starts_with("/posts/p0/ \n/posts/p1/ \n"));
    EXPECT_TRUE(text.ends_with("/posts/p19999/ \n"));
    ASSERT_EQ(problems_.size(), pages);
    EXPECT_EQ(problems_.back(), "posts/page.md:20000: relref to 'gone-19999', which was not found; the link is left empty, as Hugo left it");
}

// One tokenizer case: the text between the delimiters and the tokens it should split into.
struct TokenCase {
    const char* name;
    const char* inner;
    std::vector<std::string> tokens;
};

class ShortcodeTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ShortcodeTokens, Splits) { EXPECT_EQ(hugo::shortcode_tokens(GetParam().inner), GetParam().tokens); }

// Double quotes and backquotes group text and are removed, even in the middle of a token. Empty
// quotes alone give no token, but after name= they give an empty value. Single quotes are ordinary
// characters, and an unclosed quote runs to the end. No-break and ideographic spaces separate
// tokens like ASCII spaces.
const TokenCase kTokenCases[] = {
    {"Plain", "figure src=a.jpg", {"figure", "src=a.jpg"}},
    {"QuoteInsideToken", "x key=\"a b\"", {"x", "key=a b"}},
    {"Backquotes", "x `a \"b` c", {"x", "a \"b", "c"}},
    {"EmptyQuotesAlone", "x \"\"", {"x"}},
    {"EmptyQuotesAfterName", "x alt=\"\"", {"x", "alt="}},
    {"SingleQuoteOrdinary", "x 'a b'", {"x", "'a", "b'"}},
    {"UnclosedQuote", "x \"a b", {"x", "a b"}},
    {"UnicodeSpace", "x\u00a0y\u3000z", {"x", "y", "z"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShortcodeTokens, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "a-b=c" is positional because '-' is not a name character, and "=x" has no name at all. "k==v"
// splits at its first equals into k and "=v", and "n_1=" is named with an empty value.
TEST(ShortcodeArgs, NamedOnlyWithNameCharactersBeforeTheFirstEquals) {
    const std::vector<std::string> tokens{"a-b=c", "=x", "k==v", "n_1=", "pos"};
    const auto args = hugo::shortcode_args(tokens);
    ASSERT_EQ(args.size(), 5u);
    EXPECT_FALSE(args[0].name);
    EXPECT_FALSE(args[1].name);
    EXPECT_EQ(args[2].name, "k");
    EXPECT_EQ(args[2].value, "=v");
    EXPECT_EQ(args[3].name, "n_1");
    EXPECT_EQ(args[3].value, "");
    // A name found returns its value; otherwise the index counts only positional args.
    EXPECT_EQ(hugo::shortcode_param(args, "k", 0), "=v");
    // The positional args are "a-b=c" (0), "=x" (1) and "pos" (2), so index 2 gives "pos" and 99
    // gives nothing.
    EXPECT_EQ(hugo::shortcode_param(args, "missing", 2), "pos");
    EXPECT_EQ(hugo::shortcode_param(args, "missing", 99), std::nullopt);
}

TEST(ShortcodeClosingTag, SkipsOddTagsAndNestedPairs) {
    // Start is where the closing tag's braces begin; end is one past its last brace, here 12, the
    // text length.
    EXPECT_EQ(hugo::find_closing_tag("x {{< /c >}}", "c")->start, 2u);
    EXPECT_EQ(hugo::find_closing_tag("x {{< /c >}}", "c")->end, 12u);
    // The odd "{{<}}" is skipped, and a closer written without inner spaces still counts.
    EXPECT_EQ(hugo::find_closing_tag("{{<}} {{%/c%}}", "c")->start, 6u);
    // The opener at 0 pairs with the closer at 9, so the mixed-delimiter closer at 19 is the
    // match.
    EXPECT_EQ(hugo::find_closing_tag("{{< c >}}{{< /c >}}{{% /c >}}", "c")->start, 19u);
    // "/cc" is another name and "{{ /c }}" is template code, so neither matches.
    EXPECT_FALSE(hugo::find_closing_tag("{{< /cc >}} {{ /c }}", "c"));
}

// A search from behind any shortcode finds what a search of the text from there on finds.
TEST(ShortcodeClosingTag, SearchFromBehindAnyShortcode) {
    // The texts mix nesting across names, odd tags, an opener broken by a nested tag, ideographic
    // spaces, and a closer with no opener.
    const std::string_view texts[] = {
        "{{< c >}}{{< c >}}{{< /c >}}{{< d >}}{{< /c >}}{{< /d >}}{{< /c >}}",
        "{{{< c >}}{{< /c }} {{%c%}} {{< / c >}} {{</c>}}{{< /c x >}}",
        "{{< c {{< /c >}} x }} {{< /c >}}{{<}}{{< /c >}}",
        "{{<\u3000c\u3000>}}{{< /c\u3000>}}{{< cc >}}{{< /cc >}}{{< /c >}}",
        "{{< /c >}}{{< c >}}{{< d >}}{{< /c >}}{{< /d >}}",
    };
    const std::string names[] = {"c", "d", "cc"};
    for (std::string_view text : texts) {
        // Built once over the whole text; each find below must match a fresh index over the
        // remaining text.
        const hugo::ClosingTags closing_tags(text, names);
        for (std::size_t from = 0; from <= text.size(); ++from) {
            // Only offsets at the text's start or just after a '}' are tried, that is, behind the
            // end of some tag.
            if (from > 0 && text[from - 1] != '}') continue;
            const hugo::ClosingTags from_there(text.substr(from), names);
            for (const std::string& name : names) {
                // Both sides agree only because find returns positions relative to from, not to
                // the whole text.
                EXPECT_EQ(closing_tags.find(from, name), from_there.find(0, name)) << text << " from " << from << ": " << name;
            }
        }
    }
    const hugo::ClosingTags nested(texts[0], names);
    // From 9, the opener at 9 nests with the closer at 18, so the closer at 37 is next: 37 − 9 =
    // 28, ending at 38.
    EXPECT_EQ(nested.find(9, "c"), (hugo::TagRange{28, 38}));
    // From 0, both openers nest, the closers at 18 and 37 close them, and the closer at 57
    // remains.
    EXPECT_EQ(nested.find(0, "c"), (hugo::TagRange{57, 67}));
    // Searching from 38, which is inside a c closer, is allowed by a direct call; the d closer at
    // 47 comes out as 9..19.
    EXPECT_EQ(nested.find(38, "d"), (hugo::TagRange{9, 19}));
    // 67 is the end of the text, so nothing remains to find.
    EXPECT_FALSE(nested.find(67, "c"));
}

// kind is the shortcode's delimiter character, '<' or '%'. raw_html and shows_html are the inputs
// and the expected answer of hugo_shows_inner_html.
struct InnerHtmlCase {
    const char* name;
    const char* template_text;
    char kind;
    bool raw_html;
    bool shows_html;
};

class ShortcodeInnerHtml : public ::testing::TestWithParam<InnerHtmlCase> {};

// As Hugo 0.111 published the text between a shortcode's tags.
TEST_P(ShortcodeInnerHtml, AsHugoShowedIt) {
    // Each case's template text sits at a fixed shortcode path; only its text differs between
    // cases.
    const ShortcodeTemplate shortcode_template{"layouts/shortcodes/s.html", GetParam().template_text};
    EXPECT_EQ(hugo::hugo_shows_inner_html(&shortcode_template, GetParam().kind, GetParam().raw_html), GetParam().shows_html);
}

// Inner text printed as is, blank-trimmed, chomped or marked safe shows its HTML; trim alone,
// highlight and plainify do not. markdownify and the % form show it only with raw_html. One use as
// plain text anywhere outweighs a raw print elsewhere, and a use inside a template comment prints
// nothing.
const InnerHtmlCase kInnerHtmlCases[] = {
    {"AsItIs", "<div>{{ .Inner }}</div>", '<', false, true},
    {"TrimmedOfBlanks", "<div>{{- .Inner -}}</div>", '<', false, true},
    {"Chomped", "{{ .Inner | chomp }}", '<', false, true},
    {"MarkedSafe", "{{ trim .Inner \"\\n\" | safeHTML }}", '<', false, true},
    {"Trimmed", "<pre>{{ trim .Inner \"\\n\" }}</pre>", '<', false, false},
    {"Highlighted", "{{ highlight .Inner \"html\" \"\" }}", '<', false, false},
    {"MarkdownWithoutRawHtml", "{{ .Inner | markdownify }}", '<', false, false},
    {"MarkdownWithRawHtml", "{{ .Inner | markdownify }}", '<', true, true},
    {"PercentWithoutRawHtml", "{{ .Inner }}", '%', false, false},
    {"PercentWithRawHtml", "{{ .Inner }}", '%', true, true},
    {"OneUseAsText", "{{ if .Inner }}{{ .Inner }}{{ end }}<p>{{ .Inner | plainify }}</p>", '<', false, false},
    {"NotPrinted", "<hr>{{/* .Inner */}}", '<', false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShortcodeInnerHtml, ::testing::ValuesIn(kInnerHtmlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null template means the shortcode has none, so nothing shows even with raw_html.
TEST(ShortcodeInnerHtml, NoTemplateShowsNothing) { EXPECT_FALSE(hugo::hugo_shows_inner_html(nullptr, '<', true)); }

// ---- The author's shortcodes

class VelnShortcodes : public HugoShortcodes {
protected:
    // Only these names are converted as the author's shortcodes; others, such as note, stay
    // unknown.
    VelnShortcodes() { state_.veln_shortcodes = {"img", "comment", "inc", "listzips", "tag"}; }

    void write_png(const fs::path& relative, std::uint32_t width, std::uint32_t height) const {
        // A real PNG is written so the converter can read the image's width and height.
        write(relative, test_support::png_bytes(test_support::marked_rgb(width, height), width, height, false));
    }
};

TEST_F(VelnShortcodes, ImageSizesAndFloats) {
    write_png("content/posts/small.png", 400, 300);
    write_png("content/posts/big.png", 1000, 750);
    write_png("content/posts/wide.png", 1200, 800);
    // A small image keeps its left class, while "shadow" is not carried over.
    EXPECT_EQ(convert("{{< img src=small.png class=\"left shadow\" >}}"), "![](small.png){.left}");
    // The 1000-pixel image loses its side class entirely.
    EXPECT_EQ(convert("{{< img src=big.png class=left >}}"), "![](big.png)");
    EXPECT_EQ(convert("{{< img src=wide.png max=300 >}}"), "![](wide.png){max=300}");
    EXPECT_EQ(convert("{{< img src=wide.png max=1200x200 >}}"), "![](wide.png){max=1200x200}");
    // For wide.png, max=537 is dropped and 536 is kept; for small.png, 268 is dropped and 267 is
    // kept.
    EXPECT_EQ(convert("{{< img src=wide.png max=537 >}}"), "![](wide.png)");
    EXPECT_EQ(convert("{{< img src=wide.png max=536 >}}"), "![](wide.png){max=536}");
    EXPECT_EQ(convert("{{< img src=small.png max=268 class=right >}}"), "![](small.png){.right}");
    EXPECT_EQ(convert("{{< img src=small.png max=267 class=right >}}"), "![](small.png){.right max=267}");
    // The alt is trimmed and its brackets escaped, a path with a space goes in angle brackets, and
    // the repeated class appears once.
    EXPECT_EQ(convert("{{< img src=\"a b.png\" alt=\" [x] \" class=\"center clear center\" >}}"),
              "![\\[x\\]](<a b.png>){.center .clear}");
    EXPECT_EQ(state_.figure_classes, (std::vector<std::string>{"center", "clear"}));
    // All nine img calls are counted, including those whose attributes were dropped.
    EXPECT_EQ(state_.veln_counts["img"], 9u);
    EXPECT_TRUE(problems_.empty());
}

TEST_F(VelnShortcodes, ImageOutsideTheSiteIsRefused) {
    temp_.write("private.png", test_support::png_bytes(test_support::marked_rgb(4, 4), 4, 4, false));
    // From content/posts, three levels up reaches the temp folder outside the site, so the
    // shortcode stays as written and reports a problem.
    EXPECT_EQ(convert("{{< img src=../../../private.png >}}"), "{{< img src=../../../private.png >}}");
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_EQ(problems_[0], "posts/page.md:1: img (src ../../../private.png lies outside the Hugo site)");
    // A site-absolute path is converted as given, although no such file was written.
    EXPECT_EQ(convert("{{< img src=/images/a.png >}}"), "![](/images/a.png)");
}

TEST_F(VelnShortcodes, CaptionsGatherTheirImages) {
    convert("{{< img src=a.jpg alt=Lake >}}{{< img src=b.jpg alt=\" Lake \" >}}{{< img src=c.jpg >}}");
    // Images are grouped by trimmed alt, so " Lake " joins Lake, and c.jpg without an alt is not
    // recorded.
    EXPECT_EQ(state_.caption_images.at("Lake"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(state_.caption_images.size(), 1u);
}

TEST_F(VelnShortcodes, CommentHidesItsTextUnconverted) {
    // The inner text becomes an HTML comment unconverted, with each "-->" broken into "-- >" so it
    // cannot end the comment early.
    EXPECT_EQ(convert("{{< comment >}}a --> {{< youtube x >}}{{< /comment >}}!"), "<!--a -- > {{< youtube x >}}-->!");
    // Without a closing tag the opener is left as written.
    EXPECT_EQ(convert("{{< comment >}}open"), "{{< comment >}}open");
}

TEST_F(VelnShortcodes, IncludeFencesLongerThanTheFile) {
    write("content/posts/code.md", "````\nx\n\n");
    write("content/shared/a.txt", "plain\n");
    // The file's longest run is four backquotes, so the fence has five. showPath adds the italic
    // path and a blank line, and the trailing blank lines of the file are dropped.
    EXPECT_EQ(convert("{{< inc src=code.md lang=md showPath=true >}}"), "*code.md*\n\n`````md\n````\nx\n`````");
    // A leading slash is read from the content folder, not the page's folder.
    EXPECT_EQ(convert("{{< inc src=/shared/a.txt >}}"), "```\nplain\n```");
    // A missing file and a missing src both leave the shortcode as written.
    EXPECT_EQ(convert("{{< inc src=missing.txt >}}"), "{{< inc src=missing.txt >}}");
    EXPECT_EQ(convert("{{< inc >}}"), "{{< inc >}}");
}

TEST_F(VelnShortcodes, LongCommentsAndIncludes) {
    constexpr std::size_t count = 800000;
    std::string arrows;
    for (std::size_t n = 0; n < count; ++n) arrows += "-->";
    std::string hidden;
    for (std::size_t n = 0; n < count; ++n) hidden += "-- >";
    // 800000 arrows, each rewritten, check that the comment is converted in one pass.
    EXPECT_EQ(convert("{{< comment >}}" + arrows + "{{< /comment >}}"), "<!--" + hidden + "-->");
    const std::string backquotes(1 << 20, '`');
    write("content/posts/quotes.txt", backquotes);
    const std::string fence((1 << 20) + 1, '`');
    // A file of 2^20 backquotes needs a fence of 2^20 + 1.
    EXPECT_EQ(convert("{{< inc src=quotes.txt >}}"), fence + "\n" + backquotes + "\n" + fence);
}

TEST_F(VelnShortcodes, IncludeOutsideTheSiteIsRefused) {
    temp_.write("secret.txt", "password");
    // The link lies inside the site but points outside it, and it is refused like the ../ path.
    fs::create_symlink(temp_.path() / "secret.txt", site() / "content" / "posts" / "link.txt");
    EXPECT_EQ(convert("{{< inc src=../../../secret.txt >}}"), "{{< inc src=../../../secret.txt >}}");
    EXPECT_EQ(convert("{{< inc src=link.txt >}}"), "{{< inc src=link.txt >}}");
    ASSERT_EQ(problems_.size(), 2u);
    // Index 1 is the symlink's message, since the first convert call added index 0.
    EXPECT_EQ(problems_[1], "posts/page.md:1: inc (src link.txt lies outside the Hugo site)");
}

TEST_F(VelnShortcodes, ZipListOfTheBundle) {
    write("content/posts/trip/index.md", "");
    write("content/posts/trip/b.zip", "");
    write("content/posts/trip/sub/a b.zip", "");
    write("content/posts/trip/c.ZIP", "");
    write("content/posts/trip/kept-back.zip", "");
    // kept-back.zip is not in published_files, so it is never listed.
    state_.published_files = {"posts/trip/b.zip", "posts/trip/sub/a b.zip", "posts/trip/c.ZIP"};
    // Only b.zip and sub/a b.zip are listed; c.ZIP, though published, is not. A path with a space
    // is put in angle brackets.
    EXPECT_EQ(convert("{{< listzips >}}", 0, "posts/trip"), "- [b.zip](b.zip)\n- [sub/a b.zip](<sub/a b.zip>)");
    // A bundle folder that does not exist lists nothing, and the text around the shortcode joins
    // up.
    EXPECT_EQ(convert("before{{< listzips >}}after", 0, "posts/none"), "beforeafter");
}

TEST_F(VelnShortcodes, ZipListsOfABigBundleOnALongPage) {
    // 2000 other files and 20000 calls on one page keep the listing's cost bounded as the bundle
    // and page grow.
    for (std::size_t n = 0; n < 2000; ++n) write(::fmt::format("content/posts/trip/f{}.txt", n), "");
    write("content/posts/trip/a.zip", "");
    state_.published_files = {"posts/trip/a.zip"};
    std::string body;
    std::string expected;
    for (std::size_t n = 0; n < 20000; ++n) {
        body += "{{< listzips >}}\n";
        expected += "- [a.zip](a.zip)\n";
    }
    EXPECT_EQ(convert(body, 0, "posts/trip"), expected);
}

TEST_F(VelnShortcodes, TagListNeedsTemplating) {
    const std::string out = convert("{{< tag tag=\"boats\" n=abc >}}");
    // n=abc is not a number, so the limit is 200.
    EXPECT_TRUE(out.starts_with("{% for p in pages(\"/**\") if \"boats\" in p.tags %}{% if loop.index <= 200 %}\n"));
    EXPECT_TRUE(out.ends_with("{% endif %}{% endfor %}"));
    // Tag lists emit template code, so the page is marked as needing templating.
    EXPECT_TRUE(state_.needs_templating);
    // With no tag given it is "post", and "+5" is read as 5.
    EXPECT_NE(convert("{{< tag n=+5 >}}").find("\"post\" in p.tags %}{% if loop.index <= 5 %}"), std::string::npos);
}

TEST_F(VelnShortcodes, TagWithTemplateCodeIsRefused) {
    // Template delimiters and a doubled backslash are refused. The flag is reset on each pass
    // because state_ outlives each call.
    for (const char* value : {"{{ x }}", "a}}", "{%", "x%}", "a\\\\b"}) {
        state_.needs_templating = false;
        const std::string body = std::string("{{< tag tag=`") + value + "` >}}";
        EXPECT_EQ(convert(body), body) << value;
        EXPECT_FALSE(state_.needs_templating) << value;
    }
    // Every refusal reports the same message; only the last one is checked.
    EXPECT_EQ(problems_.back(), "posts/page.md:1: tag (the tag holds template code)");
}

TEST(VelnHelpers, FirstImageTargetAndDestinations) {
    EXPECT_EQ(hugo_veln::first_image_target("x ![a](<b c.jpg> \"t\")"), "b");
    EXPECT_EQ(hugo_veln::first_image_target("![a](pic.jpg)"), "pic.jpg");
    EXPECT_EQ(hugo_veln::first_image_target("![a]"), std::nullopt);
    // A destination with a space is wrapped in angle brackets, and strip_side_classes drops left
    // and right but keeps other classes.
    EXPECT_EQ(hugo_veln::link_destination("a b"), "<a b>");
    EXPECT_EQ(hugo_veln::strip_side_classes({"left", "clear", "right"}), std::vector<std::string>{"clear"});
}

struct LinkGroupCase {
    const char* name;
    const char* body;
    const char* expected;
};

class LinkImageGroups : public ::testing::TestWithParam<LinkGroupCase> {};

// Whole-body rewrite: the output is compared with the expected text exactly.
TEST_P(LinkImageGroups, Rewrites) { EXPECT_EQ(hugo::link_image_groups(GetParam().body), GetParam().expected); }

// An anchor holding only images, blank lines and comments becomes each image linked to its href,
// joined by spaces, with the anchor tags removed. With any text inside, the images are only set
// apart by blank lines. Fenced code is untouched until its own fence closes, and a blank line
// already ends an HTML block.
const LinkGroupCase kLinkGroupCases[] = {
    {"GroupBecomesLinkedImages", "<a href=\"/big/\">\n  ![a](a.jpg)\n![b](b.jpg)\n\n<!-- c -->\n</a>\nafter",
     "\n[![a](a.jpg)](/big/) [![b](b.jpg)](/big/)\n\n<!-- c -->\nafter"},
    {"GroupWithTextIsNoGroup", "<a href=\"/x/\">\n![a](a.jpg)\nwords\n</a>", "<a href=\"/x/\">\n\n![a](a.jpg)\n\nwords\n</a>"},
    {"ImageAfterHtmlSetApart", "<div>\n  ![a](a.jpg)\ntext", "<div>\n\n![a](a.jpg)\n\ntext"},
    {"TildeFenceClosedByBackquotes", "~~~\n<div>\n![a](a.jpg)\n```\nx", "~~~\n<div>\n![a](a.jpg)\n```\nx"},
    {"BlankLineEndsHtml", "<div>\n\n![a](a.jpg)", "<div>\n\n![a](a.jpg)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkImageGroups, ::testing::ValuesIn(kLinkGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every link line here begins a comment that no `</a>` follows, read once, however many there are.
TEST(LinkImageGroups, ManyLinksBeforeOneComment) {
    std::string links;
    // Each of the 120000 anchors opens a comment that only the single closing arrow ends, so none
    // of them form a group.
    for (std::size_t n = 0; n < 120000; ++n) links += "<a href=\"/x/\">\n<!-- c\n";
    links += "-->\n";
    const std::string out = hugo::link_image_groups(links + "<a href=\"/big/\">\n![a](a.jpg)\n</a>\nafter");
    // The leading links come out unchanged, and only the final anchor becomes a linked image.
    EXPECT_EQ(out, links + "\n[![a](a.jpg)](/big/)\n\nafter");
}

// ---- Heading ids

struct HeadingCase {
    // text is the heading, style the id style name, and id the expected result.
    const char* name;
    const char* text;
    const char* style;
    const char* id;
};

class HugoHeadingIds : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(HugoHeadingIds, Styles) { EXPECT_EQ(hugo::hugo_heading_id(GetParam().text, GetParam().style), GetParam().id); }

// github drops punctuation and makes each space a hyphen, so "Fish & Chips" has two. blackfriday
// collapses runs and trims leading spaces. An unknown style acts as github, and github keeps
// Unicode letters. github-ascii strips accents and drops letters without one. Only punctuation
// gives "heading", and tabs are dropped, not hyphenated.
const HeadingCase kHeadingCases[] = {
    {"GithubPlain", "Getting Started!", "github", "getting-started"},
    {"GithubAmpersand", "Fish & Chips", "github", "fish--chips"},
    {"BlackfridayAmpersand", "Fish & Chips", "blackfriday", "fish-chips"},
    {"BlackfridayLeadingSpaces", "  Hello, World!", "blackfriday", "hello-world"},
    {"UnknownStyleIsGithub", "A  b_c", "goldmark", "a--b_c"},
    {"GithubKeepsUnicode", "Über Größe", "github", "über-größe"},
    {"GithubAscii", "Über größe", "github-ascii", "uber-groe"},
    {"OnlyPunctuation", "?!", "github", "heading"},
    {"BlackfridayLowerCaseAsHugo", "İx", "blackfriday", "ix"},
    {"GithubAsciiDropsLettersWithoutAccents", "ÅÆØ ß", "github-ascii", "a-"},
    {"GithubDropsTabs", "Tab\tinside", "github", "tabinside"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoHeadingIds, ::testing::ValuesIn(kHeadingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HugoHeadingIds, UniqueFromOne) {
    // Ids inserted beforehand count as used, so a heading whose text matches one gets a suffix at
    // once.
    hugo::UsedIds used;
    used.ids.insert("custom");
    // The first use keeps the id, and later uses count up from 1.
    EXPECT_EQ(hugo::unique_hugo_id("intro", used), "intro");
    EXPECT_EQ(hugo::unique_hugo_id("intro", used), "intro-1");
    EXPECT_EQ(hugo::unique_hugo_id("intro", used), "intro-2");
    EXPECT_EQ(hugo::unique_hugo_id("custom", used), "custom-1");
}

TEST(HugoHeadingIds, ManyHeadingsOfOneText) {
    hugo::UsedIds used;
    // notes-5 is taken in advance, so the counter skips it.
    used.ids.insert("notes-5");
    std::string last;
    // The first call gives "notes" and the next 49999 give notes-1 to notes-50000 without notes-5.
    for (std::size_t n = 0; n < 50000; ++n) last = hugo::unique_hugo_id("notes", used);
    EXPECT_EQ(last, "notes-50000");
    // notes-6 was already handed out, so it gets its own suffix.
    EXPECT_EQ(hugo::unique_hugo_id("notes-6", used), "notes-6-1");
}

TEST(HugoHeadingIds, OldIdAttribute) {
    // The attribute is merged into an existing trailing brace block, and trailing blanks and the
    // carriage return are trimmed.
    EXPECT_EQ(hugo::add_heading_attribute("## Fix it {.wide}  \r", "old-id=fix-it"), "## Fix it {.wide old-id=fix-it}");
    EXPECT_EQ(hugo::add_heading_attribute("## Fix it\r", "old-id=fix-it"), "## Fix it {old-id=fix-it}");
    // A closing brace with no opening brace is not a block, so a new one is added.
    EXPECT_EQ(hugo::add_heading_attribute("## a}", "#a-1"), "## a} {#a-1}");
}

}  // namespace
}  // namespace qel
