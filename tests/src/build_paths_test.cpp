// Output paths of addresses, the page table's alias and address maps, and path claims.
#include <gtest/gtest.h>

#include "build.h"

namespace qel {
namespace {

struct OutputPathCase {
    std::string name;
    std::string address;
    std::optional<std::string> output;
};

class PageOutputPath : public ::testing::TestWithParam<OutputPathCase> {};

// Every case resolves against the page address /blog/post/, so relative addresses land below it:
// "old-name/" gives blog/post/old-name/index.html, and "../" climbs one level to /blog/, giving
// blog/index.html.
TEST_P(PageOutputPath, FromBlogPost) {
    EXPECT_EQ(build::page_output_path("/blog/post/", GetParam().address), GetParam().output);
}

// A last segment with a dot is a file (feed.xml, photos/2019.05), while a trailing slash, a
// segment without a dot or a dot only in an earlier segment gives a folder with index.html. The
// query and fragment are cut at the real marks before escapes are decoded, which is why
// "/a%3Fb/?c" keeps "a?b". A bare "%" with no hex digits stays as text. An escape that decodes to
// a slash, NUL, line feed, invalid UTF-8 or a ".." segment gives no path.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PageOutputPath,
    ::testing::Values(OutputPathCase{"Root", "/", "index.html"}, OutputPathCase{"Folder", "/about/", "about/index.html"},
                      OutputPathCase{"FolderWithoutSlash", "/about", "about/index.html"},
                      OutputPathCase{"File", "/feed.xml", "feed.xml"},
                      OutputPathCase{"DotInEarlierSegment", "/a/b.c/d", "a/b.c/d/index.html"},
                      OutputPathCase{"QueryCut", "/old/?p=12", "old/index.html"},
                      OutputPathCase{"QueryAndFragment", "/x?y#z", "x/index.html"},
                      OutputPathCase{"Fragment", "/x#z", "x/index.html"},
                      OutputPathCase{"Relative", "old-name/", "blog/post/old-name/index.html"},
                      OutputPathCase{"Parent", "../", "blog/index.html"},
                      OutputPathCase{"Trimmed", " \u00a0/about/\t", "about/index.html"},
                      OutputPathCase{"DottedFolder", "/photos/2019.05/", "photos/2019.05/index.html"},
                      OutputPathCase{"DottedFile", "/photos/2019.05", "photos/2019.05"},
                      OutputPathCase{"Scheme", "https://example.com/a/", std::nullopt},
                      OutputPathCase{"ProtocolRelative", "//h/x", std::nullopt},
                      OutputPathCase{"FragmentOnly", "#top", std::nullopt},
                      OutputPathCase{"Empty", "", std::nullopt},
                      OutputPathCase{"EscapedSpace", "/old%20page/", "old page/index.html"},
                      OutputPathCase{"EscapedLetter", "/%C3%BCber/", "\u00fcber/index.html"},
                      OutputPathCase{"EscapedQuestionMark", "/a%3Fb/?c", "a?b/index.html"},
                      OutputPathCase{"PercentWithoutDigitsStays", "/100%/", "100%/index.html"},
                      OutputPathCase{"EscapedSlash", "/a%2Fb/", std::nullopt},
                      OutputPathCase{"EscapedNul", "/a%00/", std::nullopt},
                      OutputPathCase{"EscapedLineFeed", "/a%0a/", std::nullopt},
                      OutputPathCase{"EscapedBytesNotUtf8", "/%FF/", std::nullopt},
                      OutputPathCase{"EscapedDotFolder", "/a/%2E%2E/b/", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Each call resumes through `next` and skips addresses that have no output path. The first call
// passes the scheme address and returns a/index.html. The second passes the protocol-relative
// "//h/" and resolves "b.txt" against /p/ as a file, p/b.txt. The third finds nothing left and
// returns nullopt.
TEST(FirstLinkTarget, SkipsAddressesWithoutOutputPath) {
    std::vector<std::string> addresses{"https://x.org/", "/a/", "//h/", "b.txt"};
    std::size_t next = 0;
    EXPECT_EQ(build::first_link_target("/p/", addresses, next), "a/index.html");
    EXPECT_EQ(build::first_link_target("/p/", addresses, next), "p/b.txt");
    EXPECT_EQ(build::first_link_target("/p/", addresses, next), std::nullopt);
}

// Each address is cut at whichever of '?' or '#' comes first, so "/b/#c?d" gives "/b/". Once
// `next` has passed the last address, nullopt comes back.
TEST(StripQueryFragment, CutsBeforeTheFirstMark) {
    std::vector<std::string> addresses{"/a/?x#y", "/b/#c?d", "/e/"};
    std::size_t next = 0;
    EXPECT_EQ(build::strip_query_fragment(addresses, next), "/a/");
    EXPECT_EQ(build::strip_query_fragment(addresses, next), "/b/");
    EXPECT_EQ(build::strip_query_fragment(addresses, next), "/e/");
    EXPECT_EQ(build::strip_query_fragment(addresses, next), std::nullopt);
}

// url and link_base are both set to the page's address, so its aliases resolve as they would for a
// scanned page. Aliases are assigned only when some are given, leaving the default front matter
// untouched otherwise.
PageRecord page(std::string url, std::vector<std::string> aliases = {}) {
    PageRecord record;
    record.url = url;
    record.link_base = url;
    if (!aliases.empty()) record.front.aliases = std::move(aliases);
    return record;
}

// "/x/" and "/x" both resolve to x/index.html and appear once in the set. "/" gives index.html,
// and the mailto address has a scheme, so it gives no output path and is left out.
TEST(AliasOutputs, SortedWithoutDuplicatesAndRootAlias) {
    std::vector<PageRecord> pages{page("/b/", {"/x/", "/", "mailto:a@b"}), page("/a/", {"/x"})};
    EXPECT_EQ(build::alias_output_paths(pages), (std::set<std::string>{"index.html", "x/index.html"}));
}

// Page 0 lists "/old/" and "/third/" as aliases, yet the pages whose own url they are keep them.
// "/feed.xml" and "/" are claimed by no page's url, so they map to page 3, which aliases them.
TEST(AddressMap, OwnUrlWinsOverEarlierAliasAndAliasesNeverDisplace) {
    std::vector<PageRecord> pages{page("/first/", {"/old/", "/third/"}), page("/old/"), page("/third/"),
                                  page("/fourth/", {"/feed.xml", "/"})};
    std::map<std::string, std::size_t> expected{{"/first/", 0}, {"/old/", 1}, {"/third/", 2},
                                                {"/fourth/", 3}, {"/feed.xml", 3}, {"/", 3}};
    EXPECT_EQ(build::address_map(pages), expected);
}

// The first claimant keeps a path; a second one at the same path, at a path inside it or at a
// folder it needs gets the collision, and so does any path of a temporary file's form.
TEST(ClaimOutput, FirstClaimantWinsSecondGetsCollision) {
    // first is claimed by content/a/index.md unless it is empty. second is claimed by
    // content/b/index.md and must be refused with refusal as the message.
    struct Case {
        std::string first;
        std::string second;
        std::string refusal;
    };
    const std::string temporary = "  Names that begin with '.' and end in '.qel-tmp' are kept for files being written.";
    const Case cases[] = {
        {"a/index.html", "a/index.html", "both produce public/a/index.html\n  Other source: content/a/index.md"},
        {"a/file.txt/index.html", "a/file.txt",
         "both produce public/a/file.txt, one as a file and one as a folder\n  Other source: content/a/index.md"},
        {"feed.xml", "feed.xml/index.html",
         "both produce public/feed.xml, one as a file and one as a folder\n  Other source: content/a/index.md"},
        {"a", "a/b/c.html", "both produce public/a, one as a file and one as a folder\n  Other source: content/a/index.md"},
        {"", "p1/.index.html.qel-tmp", "public/p1/.index.html.qel-tmp has the form of qel's temporary file names\n" + temporary},
        {"", ".x.qel-tmp/index.html", "public/.x.qel-tmp/index.html has the form of qel's temporary file names\n" + temporary},
    };
    // Each case starts from fresh claims rooted at "public" and its own Diagnostics, so one case's
    // refusals never reach the next case's errors.
    for (const Case& c : cases) {
        OutputClaims claims{"public", {}};
        Diagnostics diags;
        diags.quiet = true;
        if (!c.first.empty()) {
            EXPECT_TRUE(build::claim_output(claims, c.first, "content/a/index.md", diags));
        }
        EXPECT_FALSE(build::claim_output(claims, c.second, "content/b/index.md", diags)) << c.second;
        // A refused claim records nothing, so sources holds only the first claim, or stays empty
        // for the temporary-form cases, which are refused with no earlier claim.
        EXPECT_EQ(claims.sources.size(), c.first.empty() ? 0U : 1U) << c.second;
        EXPECT_EQ(diags.errors, std::vector<std::string>{"content/b/index.md: error[qel2010 url-collision]: " + c.refusal});
    }
    // Neighbours that sort between a file and its folder are no clash.
    OutputClaims claims{"public", {}};
    Diagnostics diags;
    // '-' and '.' sort before '/', so "blog-x" and "blog.html" fall between "blog" and any
    // "blog/..." path, yet neither clashes with the file "blog". ".well-known/x", "a.qel-tmp" and
    // ".qel-tmp.x" each lack either the leading dot or the ".qel-tmp" ending, so none has the
    // temporary form.
    for (const char* path : {"blog", "blog-x", "blog.html", "blogs/index.html", ".well-known/x", "a.qel-tmp", ".qel-tmp.x"}) {
        EXPECT_TRUE(build::claim_output(claims, path, "content/a", diags)) << path;
    }
}

}  // namespace
}  // namespace qel
