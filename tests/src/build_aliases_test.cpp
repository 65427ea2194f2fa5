#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "links.h"
#include "site_fixture.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::SiteFixture;
using Strings = std::vector<std::string>;

std::string redirect_page(const std::string& title, const std::string& canonical, const std::string& target,
                          const std::string& link) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
           "</title>\n<link rel=\"canonical\" href=\"" + canonical + "\">\n<meta http-equiv=\"refresh\" content=\"0; url=" +
           target + "\">\n<meta name=\"robots\" content=\"noindex\">\n</head>\n<body>\n<p>This page has moved: <a href=\"" +
           link + "\">" + title + "</a></p>\n</body>\n</html>\n";
}

TEST(AliasPages, RootLinksWithBaseUrl) {
    SiteFixture fixture;
    fixture.config.links = LinkStyle::Root;
    fixture.config.base_url = "https://example.org/";
    fixture.add_page("/new/", "New").front.aliases = Strings{"/old-address/"};
    SiteBuild& site = fixture.site();
    build::add_alias_pages(site);
    ASSERT_EQ(site.rendered.size(), 1U);
    const RenderedPage& page = site.rendered[0];
    EXPECT_EQ(page.output_path, "old-address/index.html");
    EXPECT_EQ(page.url, "/old-address/");
    EXPECT_EQ(page.source, "content/new/index.md");
    EXPECT_FALSE(page.template_name);
    EXPECT_EQ(page.html, redirect_page("New", "https://example.org/new/", "/new/", "/new/"));
    EXPECT_EQ(site.result.alias_claims.at("old-address/index.html"), "content/new/index.md");
    EXPECT_EQ(site.result.claims.sources.at("old-address/index.html"), "content/new/index.md");
    EXPECT_EQ(site.result.inputs.at("old-address/index.html").sources, std::set<fs::path>{"content/new/index.md"});
    EXPECT_TRUE(fixture.diags.errors.empty());
}

TEST(AliasPages, RelativeLinksWithoutBaseUrl) {
    SiteFixture fixture;
    fixture.config.links = LinkStyle::Relative;
    fixture.add_page("/new/", "New").front.aliases = Strings{"/old-address/", "old.html"};
    fixture.add_page("/blog/post/").front.aliases = Strings{"old"};
    SiteBuild& site = fixture.site();
    build::add_alias_pages(site);
    ASSERT_EQ(site.rendered.size(), 3U);
    EXPECT_EQ(site.rendered[0].html, redirect_page("New", "/new/", "../new/", "/new/"));
    EXPECT_EQ(site.rendered[1].output_path, "new/old.html");
    EXPECT_EQ(site.rendered[1].url, "/new/old.html");
    // A relative alias resolves against the page's link base; a page without title has an empty one.
    EXPECT_EQ(site.rendered[2].output_path, "blog/post/old/index.html");
    EXPECT_NE(site.rendered[2].html.find("<title></title>"), std::string::npos);
}

TEST(AliasPages, TitlesAndAddressesAreEscaped) {
    SiteFixture fixture;
    fixture.config.links = LinkStyle::Root;
    fixture.add_page("/a\"b<c/", "Fish & <Chips>").front.aliases = Strings{"/old/"};
    SiteBuild& site = fixture.site();
    build::add_alias_pages(site);
    ASSERT_EQ(site.rendered.size(), 1U);
    EXPECT_EQ(site.rendered[0].html, redirect_page("Fish &amp; &lt;Chips&gt;", "/a&quot;b&lt;c/", "/a&quot;b&lt;c/",
                                                   "/a&quot;b&lt;c/"));
}

TEST(AliasPages, RejectedAliases) {
    SiteFixture fixture;
    fixture.add_page("/new/").front.aliases =
        Strings{"https://example.com/x/", "//cdn.example.com/x/", "/new/", "/twice/", "/twice/", "/other-alias/"};
    fixture.add_page("/other/").front.aliases = Strings{"/other-alias/", "/new/"};
    SiteBuild& site = fixture.site();
    site.result.claims.sources.emplace("new/index.html", "content/new/index.md");
    site.result.claims.sources.emplace("other/index.html", "content/other/index.md");
    build::add_alias_pages(site);
    EXPECT_EQ(fixture.diags.errors,
              (Strings{"content/new/index.md: error[qel5004 alias-collision]: alias 'https://example.com/x/' is not an "
                       "address on this site",
                       "content/new/index.md: error[qel5004 alias-collision]: alias '//cdn.example.com/x/' is not an "
                       "address on this site",
                       "content/new/index.md: error[qel5004 alias-collision]: alias '/new/' has the same address as "
                       "content/new/index.md",
                       "content/other/index.md: error[qel5004 alias-collision]: alias '/other-alias/' has the same "
                       "address as content/new/index.md",
                       "content/other/index.md: error[qel5004 alias-collision]: alias '/new/' has the same address as "
                       "content/new/index.md"}));
    ASSERT_EQ(site.rendered.size(), 2U);
    EXPECT_EQ(site.rendered[0].output_path, "twice/index.html");
    EXPECT_EQ(site.rendered[1].output_path, "other-alias/index.html");
}

TEST(AliasPages, DraftsMakeNoAliasUnlessBuilt) {
    SiteFixture fixture;
    PageRecord& draft = fixture.add_page("/soon/");
    draft.front.draft = true;
    draft.front.aliases = Strings{"/later/"};
    build::add_alias_pages(fixture.site());
    EXPECT_TRUE(fixture.site().rendered.empty());

    SiteFixture with_drafts;
    with_drafts.options.drafts = true;
    with_drafts.pages = fixture.pages;  // copied before either build is made
    build::add_alias_pages(with_drafts.site());
    EXPECT_EQ(with_drafts.site().rendered.size(), 1U);
}

TEST(AliasPages, CopiedFileLosesToAnAlias) {
    SiteFixture fixture;
    fixture.add_page("/new/").front.aliases = Strings{"/feed.xml"};
    fixture.copied.push_back(CopiedFile{"content/feed.xml", "feed.xml", "feed.xml", {}});
    SiteBuild& site = fixture.site();
    build::add_alias_pages(site);
    build::add_templated_copied_and_old_files(site);
    ASSERT_EQ(fixture.diags.errors.size(), 1U);
    EXPECT_NE(fixture.diags.errors[0].find("[qel2010 url-collision]"), std::string::npos);
    EXPECT_FALSE(site.outputs.contains("feed.xml"));
    EXPECT_EQ(site.result.claims.sources.at("feed.xml"), "content/new/index.md");
}

// ---- The sitemap ----

constexpr std::string_view SITEMAP_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";

std::string sitemap_of(SiteBuild& site) {
    build::add_sitemap(site);
    auto found = site.outputs.find("sitemap.xml");
    if (found == site.outputs.end()) return "(none)";
    return std::get<GeneratedOutput>(found->second).bytes;
}

TEST(Sitemap, NeedsBaseUrlAndAFreePath) {
    SiteFixture fixture;
    fixture.add_page("/");
    fixture.add_rendered("index.html", "/", "<p>", "content/index.md");
    EXPECT_EQ(sitemap_of(fixture.site()), "(none)");

    SiteFixture taken;
    taken.config.base_url = "https://example.org/";
    taken.add_page("/");
    taken.site().result.claims.sources.emplace("sitemap.xml", "content/sitemap.xml");
    EXPECT_EQ(sitemap_of(taken.site()), "(none)");
}

TEST(Sitemap, ListsBuiltListedPagesInUrlOrder) {
    test_support::TempFolder folder;
    SiteFixture fixture;
    fixture.config.base_url = "https://example.org/a&b///";
    fixture.add_page("/");
    fixture.add_page("/b/");
    fixture.add_page("/a/");
    fixture.add_page("/d/").front.draft = true;
    fixture.add_page("/u/").front.listed = false;
    fixture.add_page("/404/");
    fixture.add_page("/x&y/");
    SiteBuild& site = fixture.site();
    site.settings_file = folder.path() / "qel.toml";
    for (const std::string url : {"/", "/b/", "/a/", "/d/", "/u/", "/404/", "/b/page/2/", "/x&y/"}) {
        const std::string output = url.substr(1) + "index.html";
        fixture.add_rendered(output, url, "<p>", "content" + url + "index.md");
    }
    // /a/ has an input with a known time, the others none.
    const fs::path input = folder.path() / "a.md";
    std::ofstream(input) << "x";
    fs::last_write_time(input, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::sys_days{std::chrono::year{2024} / 5 / 6}) + std::chrono::hours(12)));
    site.result.inputs["a/index.html"] = OutputInputs{{input}, {}, {}, false};

    const std::string text = sitemap_of(site);
    EXPECT_EQ(SITEMAP_HEAD.size(), 100U);
    EXPECT_EQ(text, std::string(SITEMAP_HEAD) +
                        "<url><loc>https://example.org/a&amp;b/</loc></url>\n"
                        "<url><loc>https://example.org/a&amp;b/a/</loc><lastmod>2024-05-06</lastmod></url>\n"
                        "<url><loc>https://example.org/a&amp;b/b/</loc></url>\n"
                        "<url><loc>https://example.org/a&amp;b/x&amp;y/</loc></url>\n"
                        "</urlset>\n");
    EXPECT_EQ(site.result.claims.sources.at("sitemap.xml"), site.settings_file);
    const OutputInputs& inputs = site.result.inputs.at("sitemap.xml");
    EXPECT_TRUE(inputs.settings_file);
    EXPECT_EQ(inputs.sources, (std::set<fs::path>{"content/index.md", "content/b/index.md", "content/a/index.md",
                                                  "content/x&y/index.md"}));
}

TEST(Sitemap, OldPagesJoinUnlessReplacedOrExcluded) {
    SiteFixture fixture;
    fixture.config.base_url = "https://example.org/";
    fixture.add_page("/");
    SiteBuild& site = fixture.site();
    fixture.add_rendered("index.html", "/", "<p>", "content/index.md");
    const auto day = [](int d) { return ModifiedTime(std::chrono::sys_days{std::chrono::year{2010} / 1 / d}); };
    site.old_files = {{"index.html", "oldpublic/index.html", day(2), 1},
                      {"old/index.html", "oldpublic/old/index.html", day(3), 1},
                      {"gone.html", "oldpublic/gone.html", day(4), 1},
                      {"skip.html", "oldpublic/skip.html", day(5), 1}};
    site.old_rows.resize(4);
    for (std::size_t i = 0; i < 4; ++i) site.old_rows[i].url = links::output_address(site.old_files[i].path);
    site.old_rows[3].reason = "redirect";
    site.result.replaced_old_files = {"gone.html"};
    EXPECT_EQ(sitemap_of(site), std::string(SITEMAP_HEAD) +
                                    "<url><loc>https://example.org/</loc></url>\n"
                                    "<url><loc>https://example.org/</loc><lastmod>2010-01-02</lastmod></url>\n"
                                    "<url><loc>https://example.org/old/</loc><lastmod>2010-01-03</lastmod></url>\n"
                                    "</urlset>\n");
}

}  // namespace
}  // namespace qel
