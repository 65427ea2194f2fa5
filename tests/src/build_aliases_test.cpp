/*
 * Tests alias redirect pages and the sitemap. Some tests use a SiteFixture and call single build
 * steps on an in-memory site, then inspect its rendered pages, outputs, claims, inputs and
 * diagnostics. Others write a real project with ProjectFixture, run a full build and read the
 * files under public/. The in-memory tests call prepared_site after adding pages and before any
 * step, because the steps work on page objects and prepared pages. The order of steps matters:
 * alias pages claim their outputs before copied files are added, so a copied file on the same path
 * loses.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "links.h"
#include "project_fixture.h"
#include "site_fixture.h"
#include "temp_folder.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::SiteFixture;
using Strings = std::vector<std::string>;

// Every page with its page object and prepared, as page preparation leaves a site whose pages all build.
SiteBuild& prepared_site(SiteFixture& fixture) {
    SiteBuild& site = fixture.site();
    // Page objects first, then one default PreparedPage per page. Pages added after this call get
    // no prepared entry.
    build::make_page_objects(site);
    site.prepared.assign(fixture.pages.size(), PreparedPage{});
    return site;
}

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
    SiteBuild& site = prepared_site(fixture);
    build::add_alias_pages(site);
    ASSERT_EQ(site.rendered.size(), 1U);
    const RenderedPage& page = site.rendered[0];
    EXPECT_EQ(page.output_path, "old-address/index.html");
    EXPECT_EQ(page.url, "/old-address/");
    EXPECT_EQ(page.source, "content/new/index.md");
    // Alias pages are not run through a template.
    EXPECT_FALSE(page.template_name);
    EXPECT_EQ(page.html, redirect_page("New", "https://example.org/new/", "/new/", "/new/"));
    // The alias output is recorded as an alias claim, as an output claim and as an input, each
    // naming the page's source.
    EXPECT_EQ(site.result.alias_claims.at("old-address/index.html"), "content/new/index.md");
    EXPECT_EQ(site.result.claims.sources.at("old-address/index.html"), "content/new/index.md");
    EXPECT_EQ(site.result.inputs.at("old-address/index.html").sources, std::set<SharedPath>{"content/new/index.md"});
    EXPECT_TRUE(fixture.diags.errors.empty());
}

TEST(AliasPages, RelativeLinksWithoutBaseUrl) {
    SiteFixture fixture;
    fixture.config.links = LinkStyle::Relative;
    // "/old-address/" is rooted; "old.html" is relative and resolves against the page's folder,
    // giving new/old.html.
    fixture.add_page("/new/", "New").front.aliases = Strings{"/old-address/", "old.html"};
    fixture.add_page("/blog/my-post/").front.aliases = Strings{"old"};
    fixture.add_page("/untitled/", "").front.aliases = Strings{"/u/"};
    SiteBuild& site = prepared_site(fixture);
    build::add_alias_pages(site);
    // Four pages: two aliases from /new/ and one from each other page, in page order and then
    // alias order.
    ASSERT_EQ(site.rendered.size(), 4U);
    // Without a base URL the canonical stays rooted. From old-address/ the relative target is
    // "../new/".
    EXPECT_EQ(site.rendered[0].html, redirect_page("New", "/new/", "../new/", "/new/"));
    EXPECT_EQ(site.rendered[1].output_path, "new/old.html");
    EXPECT_EQ(site.rendered[1].url, "/new/old.html");
    // A relative alias resolves against the page's link base; a page without title is titled after
    // its folder, as its page object is, and an empty title stays empty.
    EXPECT_EQ(site.rendered[2].output_path, "blog/my-post/old/index.html");
    EXPECT_NE(site.rendered[2].html.find("<title>My post</title>"), std::string::npos) << site.rendered[2].html;
    EXPECT_NE(site.rendered[3].html.find("<title></title>"), std::string::npos) << site.rendered[3].html;
}

struct DirectionCase {
    std::string lang;
    bool right_to_left;
};

class AliasDirection : public testing::TestWithParam<DirectionCase> {};

// A redirect page runs the way its page's language is written, whatever the case or the region of
// the language code.
TEST_P(AliasDirection, FollowsThePagesLanguage) {
    SiteFixture fixture;
    PageRecord& page = fixture.add_page("/new/", "New");
    page.front.aliases = Strings{"/old/"};
    page.lang = GetParam().lang;
    SiteBuild& site = prepared_site(fixture);
    build::add_alias_pages(site);
    ASSERT_EQ(site.rendered.size(), 1U);
    const std::string direction = GetParam().right_to_left ? " dir=\"rtl\"" : "";
    // The lang attribute keeps the code as written, so "AR" stays "AR". dir="rtl" is added only
    // for right-to-left cases. "arn" shows that the match is on the whole language part, not on
    // its first letters; an empty code gives lang="" with no dir.
    const std::string start = "<html lang=\"" + GetParam().lang + "\"" + direction + ">\n";
    EXPECT_NE(site.rendered[0].html.find(start), std::string::npos) << site.rendered[0].html;
}

INSTANTIATE_TEST_SUITE_P(Languages, AliasDirection,
                         testing::Values(DirectionCase{"ar", true}, DirectionCase{"fa", true},
                                         DirectionCase{"he", true}, DirectionCase{"ur", true},
                                         DirectionCase{"yi", true}, DirectionCase{"ar-EG", true},
                                         DirectionCase{"AR", true}, DirectionCase{"en", false},
                                         DirectionCase{"el", false}, DirectionCase{"arn", false},
                                         DirectionCase{"", false}),
                         test_support::named_by(
                             [](const DirectionCase& c) { return c.lang.empty() ? "none" : c.lang; }));

TEST(AliasPages, TitlesAndAddressesAreEscaped) {
    SiteFixture fixture;
    fixture.config.links = LinkStyle::Root;
    // The quote and '<' in the address and the '&', '<' and '>' in the title all become HTML
    // entities.
    fixture.add_page("/a\"b<c/", "Fish & <Chips>").front.aliases = Strings{"/old/"};
    SiteBuild& site = prepared_site(fixture);
    build::add_alias_pages(site);
    ASSERT_EQ(site.rendered.size(), 1U);
    EXPECT_EQ(site.rendered[0].html, redirect_page("Fish &amp; &lt;Chips&gt;", "/a&quot;b&lt;c/", "/a&quot;b&lt;c/",
                                                   "/a&quot;b&lt;c/"));
}

TEST(AliasPages, RejectedAliases) {
    SiteFixture fixture;
    // An address with a scheme, or one starting with "//", is off the site, and "/new/" is the
    // page's own address. The repeated "/twice/" is rendered once with no error. "/other-alias/"
    // is claimed first by /new/, so /other/ is refused for it.
    fixture.add_page("/new/").front.aliases =
        Strings{"https://example.com/x/", "//cdn.example.com/x/", "/new/", "/twice/", "/twice/", "/other-alias/"};
    fixture.add_page("/other/").front.aliases = Strings{"/other-alias/", "/new/"};
    SiteBuild& site = prepared_site(fixture);
    // Claims both pages' own outputs, so aliases that land on them collide.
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
    // Only the first "/twice/" and /new/'s "/other-alias/" produce pages.
    ASSERT_EQ(site.rendered.size(), 2U);
    EXPECT_EQ(site.rendered[0].output_path, "twice/index.html");
    EXPECT_EQ(site.rendered[1].output_path, "other-alias/index.html");
}

// Aliases whose output would land on another page's output once written (a NUL ends the file
// name early, an output below another output's path turns that file into a folder, an escaped
// '/' or ".." leads elsewhere), or that no file name can hold.
struct StandInCase {
    std::string name;
    std::string alias;  // as written in TOML
    std::string refusal;
};

// gtest prints only the case name for a parameter.
void PrintTo(const StandInCase& c, std::ostream* out) { *out << c.name; }

class AliasStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(AliasStandIn, IsRefusedAndThePageKeepsItsOutput) {
    test_support::ProjectFixture project;
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    project.page("a/", "aliases = [\"" + GetParam().alias + "\"]", "Page a.\n");
    project.page("b/", "title = \"B\"", "Page b.\n");
    BuildOptions writing;
    // keep_going lets the build go on past the alias error, so b's page is still written and the
    // file counts can be compared.
    writing.keep_going = true;
    test_support::BuiltSite built = project.build(writing);
    ASSERT_EQ(built.errors.size(), 1U) << ::testing::PrintToString(built.errors);
    // rfind with position 0 checks that the error begins with this text.
    EXPECT_EQ(built.errors[0].rfind("content/a/index.md: error[qel5004 alias-collision]: alias '", 0), 0U) << built.errors[0];
    EXPECT_NE(built.errors[0].find(GetParam().refusal), std::string::npos) << built.errors[0];
    EXPECT_TRUE(built.result.alias_claims.empty());
    EXPECT_NE(project.read("public/b/index.html").find("Page b."), std::string::npos);
    EXPECT_EQ(built.result.stats.removed, 0U);
    // Every file the build counts as written is there.
    std::uint64_t files = 0;
    // Counts every regular file under public/, to match against the build's count of written
    // files.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(project.root() / "public")) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(built.result.stats.written, files);
}

// The tail of the refusal for escapes. Each case's expected text begins right after the quoted
// alias.
const std::string NO_FILE_NAME = "' has an escape that no file name can hold\n  An escape such as %20 may stand for any "
                                 "character but '/' or a control character; escaped bytes must be UTF-8, and a folder "
                                 "can't be only '.' or '..'.";

const std::string TEMPORARY_NAME = "' has the form of qel's temporary file names\n  Names that begin with '.' and end in "
                                   "'.qel-tmp' are kept for files being written.";

INSTANTIATE_TEST_SUITE_P(
    Cases, AliasStandIn,
    testing::Values(StandInCase{"nul before an extension", "/b/index.html\\u0000.x", "' is not an address on this site"},
                    StandInCase{"nul in a folder", "/x\\u0000y/", "' is not an address on this site"},
                    StandInCase{"escape sequence", "/b/\\u001b[31m", "' is not an address on this site"},
                    StandInCase{"delete character", "/b\\u007f/", "' is not an address on this site"},
                    StandInCase{"tab inside", "/b/\\tx/", "' is not an address on this site"},
                    StandInCase{"below the page's output", "/b/index.html/", "' has the same address as content/b/index.md"},
                    StandInCase{"escaped slash", "/b%2Findex.html", NO_FILE_NAME},
                    StandInCase{"escaped nul", "/b%00/", NO_FILE_NAME},
                    StandInCase{"escaped line feed", "/b%0A/", NO_FILE_NAME},
                    StandInCase{"escaped parent folder", "/x/%2e%2e/b/", NO_FILE_NAME},
                    StandInCase{"escaped bytes not UTF-8", "/b%FF/", NO_FILE_NAME},
                    StandInCase{"another output's temporary name", "/b/.index.html.qel-tmp", TEMPORARY_NAME},
                    StandInCase{"escaped temporary name", "/b/%2Eindex.html.qel-tmp", TEMPORARY_NAME},
                    StandInCase{"temporary name as a folder", "/b/.index.html.qel-tmp/", TEMPORARY_NAME},
                    StandInCase{"random temporary name", "/b/.index.html.k3x9a0qz.qel-tmp", TEMPORARY_NAME},
                    StandInCase{"name too long", "/" + std::string(300, 'x') + "/",
                                "alias '/" + std::string(39, 'x') + "\u2026' has a name of 300 bytes; a file name holds at most 255"}),
    test_support::named_by([](const StandInCase& c) { return c.name; }));

// An alias written with escapes is published where a server looks for its decoded address, and
// links written either way find it.
TEST(AliasPages, EscapesAreDecodedAsServersDecodeThem) {
    test_support::ProjectFixture project;
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    // "%20" is written as a space and "%C3%BC" as the UTF-8 character, in both the folder names
    // and the links.
    project.page("new/", "aliases = [\"/old%20page/\", \"/%C3%BCber/\"]", "New.\n");
    project.page("links/", "title = \"Links\"", "[a](/old%20page/) [b](/\u00fcber/) [c](/%C3%BCber/)\n");
    test_support::BuiltSite built = project.build();
    EXPECT_TRUE(built.errors.empty()) << ::testing::PrintToString(built.errors);
    EXPECT_TRUE(project.exists("public/old page/index.html"));
    EXPECT_TRUE(project.exists("public/\u00fcber/index.html"));
    // No folder is made under the escaped spelling.
    EXPECT_FALSE(project.exists("public/old%20page"));
}

TEST(AliasPages, OnlyBuiltPagesMakeThem) {
    test_support::ProjectFixture project;
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    // The draft is not built without the drafts option. The broken page's templating refers to an
    // undefined name, so even with keep_going its alias is not written.
    project.page("soon/", "draft = true\naliases = [\"/later/\"]");
    project.page("broken/", "allow-templating = true\naliases = [\"/was-broken/\"]", "{{ missing }}\n");
    test_support::BuiltSite built = project.build();
    EXPECT_TRUE(built.result.alias_claims.empty());

    BuildOptions with_drafts;
    with_drafts.drafts = true;
    with_drafts.keep_going = true;
    built = project.build(with_drafts);
    // With drafts on, the draft's alias is claimed under its source path inside the project root.
    EXPECT_EQ(built.result.alias_claims, (std::map<std::string, SharedPath>{{"later/index.html", project.root() / "content/soon/index.md"}}));
    EXPECT_TRUE(project.exists("public/later/index.html"));
    EXPECT_FALSE(project.exists("public/was-broken/index.html"));
}

TEST(AliasPages, CopiedFileLosesToAnAlias) {
    SiteFixture fixture;
    // The alias output feed.xml is the same path as the copied file's output.
    fixture.add_page("/new/").front.aliases = Strings{"/feed.xml"};
    fixture.copied.push_back(CopiedFile{"content/feed.xml", "feed.xml", "feed.xml", {}, {}});
    SiteBuild& site = prepared_site(fixture);
    build::add_alias_pages(site);
    // Aliases are added first, so the copied file gets a url-collision error and is dropped, while
    // the claim stays with the page.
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
    // Returns the bytes of sitemap.xml, or "(none)" when the step made no sitemap.
    build::add_sitemap(site);
    auto found = site.outputs.find("sitemap.xml");
    if (found == site.outputs.end()) return "(none)";
    return std::get<GeneratedOutput>(found->second).bytes.unpack();
}

TEST(Sitemap, NeedsBaseUrlAndAFreePath) {
    SiteFixture fixture;
    fixture.add_page("/");
    fixture.add_rendered("index.html", "/", "<p>", "content/index.md");
    // Without a base URL no sitemap is made.
    EXPECT_EQ(sitemap_of(prepared_site(fixture)), "(none)");

    SiteFixture taken;
    taken.config.base_url = "https://example.org/";
    taken.add_page("/");
    taken.site().result.claims.sources.emplace("sitemap.xml", "content/sitemap.xml");
    // With sitemap.xml already claimed, no sitemap is made even when a base URL is set.
    EXPECT_EQ(sitemap_of(prepared_site(taken)), "(none)");
}

TEST(Sitemap, ListsBuiltListedPagesInUrlOrder) {
    test_support::TempFolder folder;
    SiteFixture fixture;
    // The trailing slashes collapse to one and the '&' is escaped, as the expected output shows.
    fixture.config.base_url = "https://example.org/a&b///";
    fixture.add_page("/");
    fixture.add_page("/b/");
    fixture.add_page("/a/");
    fixture.add_page("/d/").front.draft = true;
    fixture.add_page("/u/").front.listed = false;
    fixture.add_page("/404/");
    fixture.add_page("/x&y/");
    SiteBuild& site = prepared_site(fixture);
    site.settings_file = folder.path() / "qel.toml";
    // Each URL is rendered to its folder's index.html. /b/page/2/ is rendered without a page of
    // its own and is not listed, nor are the draft, the unlisted page or /404/.
    for (const std::string url : {"/", "/b/", "/a/", "/d/", "/u/", "/404/", "/b/page/2/", "/x&y/"}) {
        const std::string output = url.substr(1) + "index.html";
        fixture.add_rendered(output, url, "<p>", "content" + url + "index.md");
    }
    // /a/ has an input with a known time, the others none.
    const fs::path input = folder.path() / "a.md";
    std::ofstream(input) << "x";
    // The modification time is 2024-05-06 12:00 UTC; lastmod shows only the date.
    fs::last_write_time(input, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::sys_days{std::chrono::year{2024} / 5 / 6}) + std::chrono::hours(12)));
    // Only a/ has an input file whose time can be read, so only a/ gets lastmod.
    site.result.inputs["a/index.html"] = OutputInputs{{input}, {}, {}, false};

    const std::string text = sitemap_of(site);
    EXPECT_EQ(SITEMAP_HEAD.size(), 100U);
    EXPECT_EQ(text, std::string(SITEMAP_HEAD) +
                        "<url><loc>https://example.org/a&amp;b/</loc></url>\n"
                        "<url><loc>https://example.org/a&amp;b/a/</loc><lastmod>2024-05-06</lastmod></url>\n"
                        "<url><loc>https://example.org/a&amp;b/b/</loc></url>\n"
                        "<url><loc>https://example.org/a&amp;b/x&amp;y/</loc></url>\n"
                        "</urlset>\n");
    // The sitemap is claimed by the settings file. Its inputs are the settings file and the
    // sources of the listed pages.
    EXPECT_EQ(site.result.claims.sources.at("sitemap.xml"), site.settings_file);
    const OutputInputs& inputs = site.result.inputs.at("sitemap.xml");
    EXPECT_TRUE(inputs.settings_file);
    EXPECT_EQ(inputs.sources, (std::set<SharedPath>{"content/index.md", "content/b/index.md", "content/a/index.md",
                                                  "content/x&y/index.md"}));
}

TEST(Sitemap, ListsTheValuePagesOfListedForEachPages) {
    test_support::ProjectFixture project;
    project.write("qel.toml", "title = \"T\"\nbase-url = \"https://example.org\"\n");
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    // paginate with one item per page turns the two tagged pages into two pages, so tags/boats/
    // gets a page/2/.
    project.write("templates/list.html",
                  "{% if page.pages is defined %}{{ paginate(page.pages, 1).number }}{% endif %}\n");
    project.page("tags/", "template = \"list.html\"\nfor-each = \"tags\"");
    project.page("hidden/", "template = \"list.html\"\nfor-each = \"tags\"\nlisted = false");
    project.page("a/", "tags = [\"boats\"]");
    project.page("b/", "tags = [\"boats\"]");
    test_support::BuiltSite built = project.build();
    EXPECT_TRUE(built.errors.empty()) << built.errors[0];
    ASSERT_TRUE(project.exists("public/tags/boats/page/2/index.html"));
    const std::string sitemap = project.read("public/sitemap.xml");
    std::string locs;
    // Collects the text of each <loc>, in order, each followed by a space.
    for (std::size_t at = sitemap.find("<loc>"); at != std::string::npos; at = sitemap.find("<loc>", at + 1))
        locs += sitemap.substr(at + 5, sitemap.find("</loc>", at) - at - 5) + " ";
    // The value page tags/boats/ is listed, but its second page is not, and neither are the value
    // pages of the unlisted hidden/.
    EXPECT_EQ(locs, "https://example.org/a/ https://example.org/b/ https://example.org/tags/ https://example.org/tags/boats/ ");
    EXPECT_TRUE(project.exists("public/hidden/boats/index.html"));
}

// Every place the site's address is written into a page or the sitemap holds it escaped.
TEST(Sitemap, TheBaseUrlIsEscapedInPagesRedirectsAndTheSitemap) {
    test_support::ProjectFixture project;
    project.write("qel.toml", "title = \"T\"\nbase-url = \"https://example.org/r&d/\"\nlinks = \"absolute\"\n");
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    project.page("new/", "title = \"New\"\naliases = [\"/old/\"]", "[here](/new/)\n");
    test_support::BuiltSite built = project.build();
    EXPECT_TRUE(built.errors.empty()) << built.errors[0];
    const std::string escaped = "https://example.org/r&amp;d/";
    for (const char* file : {"public/new/index.html", "public/old/index.html", "public/sitemap.xml"}) {
        const std::string text = project.read(file);
        // No file may hold the unescaped "r&d".
        EXPECT_EQ(text.find("r&d"), std::string::npos) << file << "\n" << text;
        EXPECT_NE(text.find(escaped), std::string::npos) << file << "\n" << text;
    }
}

// A sitemap holds URIs: every character outside ASCII and every one a path can't hold as it is
// is escaped there (and only there), from the site's address and the paths alike.
TEST(Sitemap, AddressesAreEscaped) {
    SiteFixture fixture;
    // The Cyrillic part is percent-encoded as UTF-8 bytes, and the existing "%20" is kept rather
    // than escaped again.
    fixture.config.base_url = "https://example.org/блог%20x/";
    const std::string urls[] = {"/москва/", "/東京/", "/a b?#%\"<>/"};
    for (const std::string& url : urls) fixture.add_page(url);
    SiteBuild& site = prepared_site(fixture);
    for (const std::string& url : urls) fixture.add_rendered(url.substr(1) + "index.html", url, "<p>", "content" + url + "index.md");
    // The order is consistent with sorting the unescaped paths byte by byte: 'a', then bytes
    // starting with 0xD0, then 0xE6.
    EXPECT_EQ(sitemap_of(site),
              std::string(SITEMAP_HEAD) +
                  "<url><loc>https://example.org/%D0%B1%D0%BB%D0%BE%D0%B3%20x/a%20b%3F%23%25%22%3C%3E/</loc></url>\n"
                  "<url><loc>https://example.org/%D0%B1%D0%BB%D0%BE%D0%B3%20x/%D0%BC%D0%BE%D1%81%D0%BA%D0%B2%D0%B0/</loc></url>\n"
                  "<url><loc>https://example.org/%D0%B1%D0%BB%D0%BE%D0%B3%20x/%E6%9D%B1%E4%BA%AC/</loc></url>\n"
                  "</urlset>\n");
}

TEST(Sitemap, OldPagesJoinUnlessReplacedOrExcluded) {
    SiteFixture fixture;
    fixture.config.base_url = "https://example.org/";
    fixture.add_page("/");
    SiteBuild& site = prepared_site(fixture);
    fixture.add_rendered("index.html", "/", "<p>", "content/index.md");
    const auto day = [](int d) { return ModifiedTime(std::chrono::sys_days{std::chrono::year{2010} / 1 / d}); };
    // Each old file carries its output path, its path in the old output and its modification day,
    // which becomes lastmod.
    site.old_files = {{"index.html", "oldpublic/index.html", day(2), 1, {}},
                      {"old/index.html", "oldpublic/old/index.html", day(3), 1, {}},
                      {"gone.html", "oldpublic/gone.html", day(4), 1, {}},
                      {"skip.html", "oldpublic/skip.html", day(5), 1, {}}};
    site.old_rows.resize(4);
    // Each old row's URL comes from its file's path; for example, "old/index.html" gives "/old/".
    for (std::size_t i = 0; i < 4; ++i) site.old_rows[i].url = links::output_address(site.old_files[i].path);
    site.old_rows[3].reason = "redirect";
    site.result.replaced_old_files = {"gone.html"};
    // gone.html is left out as replaced, and skip.html because its row has a reason. Old
    // index.html still joins beside the current "/" page.
    EXPECT_EQ(sitemap_of(site), std::string(SITEMAP_HEAD) +
                                    "<url><loc>https://example.org/</loc></url>\n"
                                    "<url><loc>https://example.org/</loc><lastmod>2010-01-02</lastmod></url>\n"
                                    "<url><loc>https://example.org/old/</loc><lastmod>2010-01-03</lastmod></url>\n"
                                    "</urlset>\n");
}

}  // namespace
}  // namespace qel
