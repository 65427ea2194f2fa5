/*
 * Tests the link helpers: resolving a link against a page folder, splitting off query and
 * fragment, relative paths between site paths, writing a link in each LinkStyle, and rewriting
 * every internal link found in HTML text. Most rewrite tests go through rewrite_relative, which
 * places the page at /a/b/, so a root path /x/ becomes ../../x/. Each table row prints its input
 * as the failure message, which names the row that failed.
 */
#include "links.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// One input and its expected output, shared by the table-driven tests below.
struct Case {
    std::string_view input;
    std::string_view expected;
};

// Base folder /boats/tugboat/. Links with a scheme or a leading '#', '?' or '//' come back as they
// are, even with .. inside. 'c:/x' counts as having a scheme, while '2x:y' (starts with a digit)
// and 'a b:c' (holds a space) are resolved as paths. Dot segments and doubled slashes collapse,
// and '..' above the root stops at '/': ../../../.. from depth two gives '/'. Query and fragment
// are copied untouched, so the '/../' in '?y=/../z' stays.
TEST(Links, ResolveLink) {
    const Case cases[] = {
        {"", ""},
        {"#engine", "#engine"},
        {"?page=2", "?page=2"},
        {"//host/x.js", "//host/x.js"},
        {"mailto:someone", "mailto:someone"},
        {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
        {"https://example.com/a/../b", "https://example.com/a/../b"},
        {"c:/x", "c:/x"},
        {"2x:y", "/boats/tugboat/2x:y"},
        {"a b:c", "/boats/tugboat/a b:c"},
        {"../", "/boats/"},
        {"..", "/boats/"},
        {".", "/boats/tugboat/"},
        {"./", "/boats/tugboat/"},
        {"./photo.jpg", "/boats/tugboat/photo.jpg"},
        {"photo.jpg", "/boats/tugboat/photo.jpg"},
        {"../x", "/boats/x"},
        {"x/..", "/boats/tugboat/"},
        {"x/.", "/boats/tugboat/x/"},
        {"../../../../", "/"},
        {"../../../..", "/"},
        {"/a//b/./c/../", "/a/b/"},
        {"/", "/"},
        {"/feed.xml", "/feed.xml"},
        {"../x/?q=1#top", "/boats/x/?q=1#top"},
        {"../x?y=/../z", "/boats/x?y=/../z"},
        {"/#top", "/#top"},
        {"../../..#top", "/#top"},
    };
    for (const auto& [link, expected] : cases) EXPECT_EQ(links::resolve_link("/boats/tugboat/", link), expected) << link;
}

// The suffix begins at whichever of '?' or '#' comes first, so in /a#x?q it is '#x?q'; with
// neither, the suffix is empty and the path is the whole string.
TEST(Links, SplitUrlSuffix) {
    EXPECT_EQ(links::split_url_suffix("/a/?q=1#x").path, "/a/");
    EXPECT_EQ(links::split_url_suffix("/a/?q=1#x").suffix, "?q=1#x");
    EXPECT_EQ(links::split_url_suffix("/a#x?q").suffix, "#x?q");
    EXPECT_EQ(links::split_url_suffix("/a/").suffix, "");
    EXPECT_EQ(links::split_url_suffix("/a/").path, "/a/");
}

// Only a path starting with a single '/' is internal; '//' begins a host, and empty,
// fragment-only, relative and absolute URLs are all external.
TEST(Links, IsInternalUrl) {
    EXPECT_TRUE(links::is_internal_url("/"));
    EXPECT_TRUE(links::is_internal_url("/a/b.jpg"));
    EXPECT_FALSE(links::is_internal_url("//cdn/x"));
    EXPECT_FALSE(links::is_internal_url(""));
    EXPECT_FALSE(links::is_internal_url("#x"));
    EXPECT_FALSE(links::is_internal_url("a/b/"));
    EXPECT_FALSE(links::is_internal_url("https://x/"));
}

// Each row gives the page folder, the target and the expected link. From /a/b/ to / climbs two
// folders, hence ../../; the same folder gives ./ with any suffix after it. Comparison is
// case-sensitive, so /A/ and /a/ are two different folders.
TEST(Links, RelativeUrl) {
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"/a/b/", "/a/c/", "../c/"},
        {"/a/b/", "/a/b/", "./"},
        {"/a/b/", "/a/b/#x", "./#x"},
        {"/a/b/", "/", "../../"},
        {"/a/b/", "/a/b/photo.jpg", "photo.jpg"},
        {"/a/b/", "/a/photo.jpg", "../photo.jpg"},
        {"/a/b/", "/a/b/c/d/?q", "c/d/?q"},
        {"/", "/", "./"},
        {"/", "/feed.xml", "feed.xml"},
        {"/A/", "/a/", "../a/"},
    };
    for (const auto& [from, to, expected] : cases) EXPECT_EQ(links::relative_url(from, to), expected) << from << " -> " << to;
}

// All cases are written from page /a/. File style appends index.html to folder targets ahead of
// any query or fragment, but leaves a file target like /x.css as a plain relative path. Absolute
// style prefixes the base with its trailing slashes collapsed to one; with no base, or base '/',
// it gives the root path. Root style ignores the base.
TEST(Links, WriteLink) {
    struct LinkCase {
        std::string_view target;
        LinkStyle style;
        std::optional<std::string_view> base_url;
        std::string_view expected;
    };
    const LinkCase cases[] = {
        {"/b/", LinkStyle::Relative, std::nullopt, "../b/"},
        {"/b/", LinkStyle::Root, "https://x.org/", "/b/"},
        {"/a/", LinkStyle::File, std::nullopt, "./index.html"},
        {"/b/#x", LinkStyle::File, std::nullopt, "../b/index.html#x"},
        {"/a/?q=1", LinkStyle::File, std::nullopt, "./index.html?q=1"},
        {"/x.css", LinkStyle::File, std::nullopt, "../x.css"},
        {"/b/", LinkStyle::Absolute, std::nullopt, "/b/"},
        {"/b/", LinkStyle::Absolute, "https://x.org/", "https://x.org/b/"},
        {"/b/", LinkStyle::Absolute, "https://x.org/site///", "https://x.org/site/b/"},
        {"/b/", LinkStyle::Absolute, "/", "/b/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(links::write_link(c.target, "/a/", c.style, c.base_url), c.expected)
            << c.target << " style " << static_cast<int>(c.style);
    }
}

// A path ending in '/' is its own folder; otherwise the folder runs up to the last '/', and a path
// with no '/' falls back to the root.
TEST(Links, UrlFolder) {
    EXPECT_EQ(links::url_folder("/a/b/"), "/a/b/");
    EXPECT_EQ(links::url_folder("/a/feed.xml"), "/a/");
    EXPECT_EQ(links::url_folder("/feed.xml"), "/");
    EXPECT_EQ(links::url_folder("feed.xml"), "/");
}

// The page folder /a/b/ is two levels deep, so each internal root path gains ../../ in front.
std::string rewrite_relative(std::string_view html) {
    return links::rewrite_links(html, "/a/b/", LinkStyle::Relative, std::nullopt);
}

// href, src, poster, data and action match case-insensitively when a space or newline comes before
// the name and a quote follows '=' directly. A vertical tab or '/' before the name, or the name at
// the very start, prevents a match, as do data-src and xsrc. A matched value is not searched again
// up to its closing quote, so src='/n/' inside an href stays, while an href inside a title value
// is rewritten. A value whose quote never closes is left alone and scanning goes on past it.
TEST(Links, RewriteAttributes) {
    const Case cases[] = {
        {R"(<a href="/x/">)", R"(<a href="../../x/">)"},
        {R"(<a HREF='/x/'>)", R"(<a HREF='../../x/'>)"},
        {R"(<img Src="/p.jpg" alt="/x/">)", R"(<img Src="../../p.jpg" alt="/x/">)"},
        {"<video\nposter=\"/p.jpg\">", "<video\nposter=\"../../p.jpg\">"},
        {R"(<object data="/d.svg"><form action="/s/">)", R"(<object data="../../d.svg"><form action="../../s/">)"},
        // Not matched: unquoted, spaces around '=', other names, name at the text start.
        {"<a href=/x/>", "<a href=/x/>"},
        {R"(<a href ="/x/">)", R"(<a href ="/x/">)"},
        {R"(<a href= "/x/">)", R"(<a href= "/x/">)"},
        {R"(<img data-src="/x.jpg" xsrc="/y.jpg">)", R"(<img data-src="/x.jpg" xsrc="/y.jpg">)"},
        {R"(href="/x/")", R"(href="/x/")"},
        {"<a\vhref=\"/x/\">", "<a\vhref=\"/x/\">"},
        {R"(<a/href="/x/">)", R"(<a/href="/x/">)"},
        // Values that are not internal stay.
        {R"(<a href="" src="#x" data="//cdn/x" action="x/" poster="https://x/">)",
         R"(<a href="" src="#x" data="//cdn/x" action="x/" poster="https://x/">)"},
        // The scan is purely textual: text and script match as well.
        {R"(<p>say href="/x/"</p>)", R"(<p>say href="../../x/"</p>)"},
        // A matched value is not scanned for '='.
        {R"(<a title="x href='/y/'" href="/z/">)", R"(<a title="x href='../../y/'" href="../../z/">)"},
        {R"(<a href="/q/?a=1&b= src='/n/'">)", R"(<a href="../../q/?a=1&b= src='/n/'">)"},
        // An opening quote never closed: later attributes with the other quote still count.
        {R"(<a href="/x/ src='/y/'>)", R"(<a href="/x/ src='../../y/'>)"},
        {"<a href=\"", "<a href=\""},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(rewrite_relative(html), expected) << html;
}

// srcset values are split at commas, and each candidate's URL ends at white space, a no-break
// space included; only internal URLs change. Empty candidates (',,') and the width or density
// descriptors are copied as they stand.
TEST(Links, RewriteSrcset) {
    EXPECT_EQ(rewrite_relative(R"(<img srcset="/a.jpg 480w, /b.jpg 800w">)"),
              R"(<img srcset="../../a.jpg 480w, ../../b.jpg 800w">)");
    EXPECT_EQ(rewrite_relative("<img SRCSET='/a.jpg,\u00a0/b.jpg 2x,,https://x/c.jpg 3x, c.jpg'>"),
              "<img SRCSET='../../a.jpg,\u00a0../../b.jpg 2x,,https://x/c.jpg 3x, c.jpg'>");
    EXPECT_EQ(rewrite_relative(R"(<img srcset="">)"), R"(<img srcset="">)");
}

// Only url(...) inside a <style> element is rewritten; style attributes and text outside the
// element are left alone. Tag names and url match case-insensitively, and the URL may be quoted.
// In url( /bg.png) the URL keeps its leading space and stays unchanged.
TEST(Links, RewriteStyleElements) {
    const Case cases[] = {
        {"<style>a{background:url('/bg.png')}</style>", "<style>a{background:url('../../bg.png')}</style>"},
        {"<STYLE media=x>a{b:URL(/bg.png) c:url(\"/i.svg\")}</Style>", "<STYLE media=x>a{b:URL(../../bg.png) c:url(\"../../i.svg\")}</Style>"},
        {"<style>a{b:url( /bg.png);c:url(//cdn/x);d:url(data:x/y)}</style>",
         "<style>a{b:url( /bg.png);c:url(//cdn/x);d:url(data:x/y)}</style>"},
        {R"x(<p style="background:url(/bg.png)">)x", R"x(<p style="background:url(/bg.png)">)x"},
        {"<p>url(/bg.png)</p><style>x{}</style>url(/y.png)", "<p>url(/bg.png)</p><style>x{}</style>url(/y.png)"},
        // Without its end tag the style runs to the end of the text; without '>' nothing is one.
        {"<style>a{b:url(/bg.png)", "<style>a{b:url(../../bg.png)"},
        {"<style a{b:url(/bg.png)", "<style a{b:url(/bg.png)"},
        // The URL ends at white space, also Unicode white space, and at the end of the content.
        {"<style>a{b:url(/x.png\u00a0)}</style>", "<style>a{b:url(../../x.png\u00a0)}</style>"},
        {"<style>url(/x.png</style>", "<style>url(../../x.png</style>"},
        {"<style>b{}</style><style>c{d:url(/e/)}</style>", "<style>b{}</style><style>c{d:url(../../e/)}</style>"},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(rewrite_relative(html), expected) << html;
}

// One page at /a/ rewritten in three styles. Relative ignores the base; File adds index.html only
// to the folder target /b/, not to the image or the style sheet; Absolute with no base leaves the
// text unchanged.
TEST(Links, RewriteInEveryStyle) {
    const std::string_view html = R"(<a href="/b/#top"><img srcset="/b/p.jpg 2x"><style>x{y:url(/s.css)}</style>)";
    EXPECT_EQ(links::rewrite_links(html, "/a/", LinkStyle::Relative, "https://x.org/"),
              R"(<a href="../b/#top"><img srcset="../b/p.jpg 2x"><style>x{y:url(../s.css)}</style>)");
    EXPECT_EQ(links::rewrite_links(html, "/a/", LinkStyle::File, std::nullopt),
              R"(<a href="../b/index.html#top"><img srcset="../b/p.jpg 2x"><style>x{y:url(../s.css)}</style>)");
    EXPECT_EQ(links::rewrite_links(html, "/a/", LinkStyle::Absolute, "https://x.org/"),
              R"(<a href="https://x.org/b/#top"><img srcset="https://x.org/b/p.jpg 2x"><style>x{y:url(https://x.org/s.css)}</style>)");
    EXPECT_EQ(links::rewrite_links(html, "/a/", LinkStyle::Absolute, std::nullopt), html);
    // The feed's folder is the root.
    EXPECT_EQ(links::rewrite_links(R"(<a href="/x/">)", "/feed.xml", LinkStyle::Relative, std::nullopt), R"(<a href="x/">)");
}

// The base address is text of the site's own: it is escaped where it goes into an attribute,
// while the page's paths are escaped already. A style element reads no escapes.
TEST(Links, AbsoluteLinksEscapeTheBaseAddress) {
    const std::string_view html = R"(<a href="/b/?x=1&amp;y=2"><img srcset="/p.jpg 2x"><style>x{y:url(/s.css)}</style>)";
    EXPECT_EQ(links::rewrite_links(html, "/a/", LinkStyle::Absolute, "https://x.org/r&d/"),
              R"(<a href="https://x.org/r&amp;d/b/?x=1&amp;y=2"><img srcset="https://x.org/r&amp;d/p.jpg 2x">)"
              R"(<style>x{y:url(https://x.org/r&d/s.css)}</style>)");
    // A base holding a quote and tag characters is escaped in full, so the attribute still closes
    // where the page closed it.
    EXPECT_EQ(links::rewrite_links(R"(<a href="/a/">)", "/", LinkStyle::Absolute, R"(https://e/"><script>x</script>)"),
              R"(<a href="https://e/&quot;&gt;&lt;script&gt;x&lt;/script&gt;/a/">)");
}

// Root style writes root paths, which the page already uses, so the output equals the input byte
// for byte, including a NUL and a byte that is not valid UTF-8.
TEST(Links, RootStyleKeepsEveryByte) {
    const char raw[] = "<a href=\"/x/\">\0\xff<style>url(/y)";
    // sizeof raw - 1 drops the literal's terminator but keeps the NUL in the middle, which a
    // C-string constructor would stop at.
    const std::string html(raw, sizeof raw - 1);
    EXPECT_EQ(links::rewrite_links(html, "/a/", LinkStyle::Root, "https://x.org/"), html);
}

}  // namespace
}  // namespace qel
