#include <gtest/gtest.h>

#include <string>

#include "build_workers.h"
#include "paths.h"
#include "project_fixture.h"
#include "site_fixture.h"

namespace qel {
namespace {

using test_support::SiteFixture;
using Strings = std::vector<std::string>;

std::string link(const std::string& href) { return "<a href=\"" + href + "\">x</a>"; }

// The errors and warnings of checking one page at b/index.html holding `html`, beside the
// published paths `published`.
Strings link_findings(const std::string& html, const Strings& published, SiteFixture& fixture) {
    SiteBuild& site = fixture.site();
    for (const std::string& path : published) site.result.claims.sources.emplace(path, "content/x");
    fixture.add_rendered("b/index.html", "/b/", html, "content/b/index.md");
    build::check_finished_pages(site);
    Strings out = fixture.diags.errors;
    out.insert(out.end(), fixture.diags.warnings.begin(), fixture.diags.warnings.end());
    return out;
}

Strings link_findings(const std::string& html, const Strings& published) {
    SiteFixture fixture;
    return link_findings(html, published, fixture);
}

std::string nowhere(const std::string& url) {
    return "content/b/index.md: error[qel5001 broken-link]: link to " + url + " goes nowhere\n  On content/b/index.md";
}

// The checks of 120 pages with findings of every kind, shared among `workers` threads.
Strings findings_with_workers(unsigned workers) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    for (int page = 0; page < 120; ++page) {
        const std::string folder = "p" + std::to_string(page) + "/";
        site.result.claims.sources.emplace(folder + "index.html", "content/" + folder + "index.md");
        const std::string other = "/p" + std::to_string((page * 7) % 130) + "/";
        const std::string html = "<html><head><title>" + std::string(page % 5 == 0 ? "" : "T") + "</title></head><body>" +
                                 "<h2 id=\"s" + std::to_string(page % 3) + "\">x</h2><h2 id=\"s0\">y</h2>" +
                                 link(other) + link(other + "#s" + std::to_string(page % 4)) + link("#nowhere" + std::to_string(page % 2)) +
                                 "<a href=\"/p1/\"></a><img src=\"/i" + std::to_string(page % 6) + ".png\">" +
                                 (page % 4 == 0 ? "<div><span></div>" : "") + "<script>if (a </b) {}</SCRIPT></body></html>";
        fixture.add_rendered(folder + "index.html", "/" + folder, html, "content/" + folder + "index.md");
    }
    build::set_worker_count(workers);
    build::check_finished_pages(site);
    build::set_worker_count(0);
    Strings out = fixture.diags.errors;
    out.insert(out.end(), fixture.diags.warnings.begin(), fixture.diags.warnings.end());
    out.push_back(std::to_string(site.result.stats.internal_links) + " internal links");
    return out;
}

TEST(PageChecks, WorkersReportExactlyWhatOneThreadReports) {
    const Strings one = findings_with_workers(1);
    EXPECT_GT(one.size(), 10u);
    EXPECT_EQ(findings_with_workers(3), one);
    EXPECT_EQ(findings_with_workers(8), one);
}

TEST(LinkChecks, Targets) {
    const std::pair<const char*, Strings> cases[] = {
        {"/", {"index.html"}},
        {"/a", {"a"}},
        {"/a", {"a/index.html"}},
        {"/a/", {"a/index.html"}},
        {"/a/?page=2", {"a/index.html"}},
        {"/caf%C3%A9/", {"café/index.html"}},
        {"/100%/", {"100%/index.html"}},
        {"/img.png#top", {"img.png"}},
        {"//cdn.example.org/x", {}},
        {"https://example.org/", {}},
        {"relative/page/", {}},
        {"", {}},
        {"#", {}},
        {"?q=1", {}},
    };
    for (const auto& [url, published] : cases) EXPECT_EQ(link_findings(link(url), published), Strings{}) << url;
    EXPECT_EQ(link_findings(link("/a/"), {"a"}), Strings{nowhere("/a/")});
    EXPECT_EQ(link_findings(link("/"), {}), Strings{nowhere("/")});
}

// A page that is there but could not be read has its own error; links to it add none.
TEST(LinkChecks, UnreadPagesAreNotBrokenLinks) {
    test_support::ProjectFixture project;
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    project.page("", "title = \"Home\"",
                 "[a](/trip/) [b](/trip) [c](/trip/#day-2) [d](/sauna/fi/) [e](/feed.xml) [f](/gone/)\n");
    project.page("trip/", "title = \"Trip\"\npublished = \"2024-02-30\"");
    project.page("sauna/", "title = \"Sauna\"");
    project.write("content/sauna/index.fi.md", "+++\ntitle = \"Sauna\"\nlang = 5\n+++\n");
    project.write("content/feed.xml", "+++\ntitle = [\n+++\n");
    Strings errors = project.build().errors;
    EXPECT_EQ(errors.size(), 4u);
    std::erase_if(errors, [](const std::string& text) { return text.find("[qel5001 ") == std::string::npos; });
    EXPECT_EQ(errors, Strings{"content/index.md:4: error[qel5001 broken-link]: link to /gone/ goes nowhere"});
}

TEST(LinkChecks, Anchors) {
    SiteFixture fixture;
    fixture.add_rendered("c/index.html", "/c/", "<h2 id=\"here\">x</h2><a name=\"old\"></a><p name=\"no\">", "content/c/index.md");
    EXPECT_EQ(link_findings(link("/c/#here") + link("/c/#old") + link("#self") + "<p id=self>", {}, fixture), Strings{});

    SiteFixture again;
    again.add_rendered("c/index.html", "/c/", "<p id=x>", "content/c/index.md");
    EXPECT_EQ(link_findings(link("#missing") + link("/c/?q=1#nope") + link("/c/#no") + "<p>", {}, again),
              (Strings{"content/b/index.md: error[qel5002 broken-anchor]: /c/ has no id 'no' for /c/#no\n"
                       "  On content/b/index.md",
                       "content/b/index.md: error[qel5002 broken-anchor]: /c/ has no id 'nope' for /c/?q=1#nope\n"
                       "  On content/b/index.md",
                       "content/b/index.md: error[qel5002 broken-anchor]: no id 'missing' on this page for #missing\n"
                       "  On content/b/index.md"}));
}

TEST(LinkChecks, DynamicAnchors) {
    SiteFixture fixture;
    fixture.config.dynamic_anchors = {R"(????-??-??--*)"};
    fixture.add_rendered("c/index.html", "/c/", "<p>", "content/c/index.md");
    EXPECT_EQ(link_findings(link("#2024-01-02--talk") + link("/c/#2024-01-02--x") + link("#2024-01-02-x"), {}, fixture),
              Strings{"content/b/index.md: error[qel5002 broken-anchor]: no id '2024-01-02-x' on this page for "
                      "#2024-01-02-x\n  On content/b/index.md"});
}

TEST(LinkChecks, Drafts) {
    SiteFixture fixture;
    fixture.add_page("/soon/").front.draft = true;
    EXPECT_EQ(link_findings(link("/soon/") + link("/soon"), {}, fixture),
              (Strings{"content/b/index.md: warning[qel5003 draft-link]: link to a draft, which is not published: /soon "
                       "(content/soon/index.md)\n  On content/b/index.md",
                       "content/b/index.md: warning[qel5003 draft-link]: link to a draft, which is not published: /soon/ "
                       "(content/soon/index.md)\n  On content/b/index.md"}));

    SiteFixture with_drafts;
    with_drafts.options.drafts = true;
    with_drafts.add_page("/soon/").front.draft = true;
    EXPECT_EQ(link_findings(link("/soon/"), {"soon/index.html"}, with_drafts), Strings{});
}

TEST(LinkChecks, RepeatsAreCheckedOnceAndCountedEachTime) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    fixture.add_rendered("b/index.html", "/b/",
                         link("/x/") + link("/x/") + link("/") + link("#top") + link("//cdn/x") + link("rel/") +
                             "<img src=\"/i.png\" srcset=\"/i.png 1x, /j.png 2x\"><p id=top>",
                         "content/b/index.md");
    site.result.claims.sources.emplace("index.html", "content/index.md");
    site.result.claims.sources.emplace("i.png", "content/i.png");
    site.result.claims.sources.emplace("j.png", "content/j.png");
    build::check_finished_pages(site);
    EXPECT_EQ(site.result.stats.internal_links, 6U);
    ASSERT_EQ(fixture.diags.errors.size(), 1U) << testing::PrintToString(fixture.diags.errors);
    EXPECT_EQ(fixture.diags.errors[0], nowhere("/x/"));
}

TEST(LinkChecks, TemplateFindingsAreGroupedUnlessMarkdownHasThem) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "p" + std::to_string(i);
        fixture.add_rendered(name + "/index.html", "/" + name + "/", "<html><title>t</title>" + link("/gone/") + "</html>",
                             "content/" + name + "/index.md", "page.html");
    }
    build::check_finished_pages(site);
    EXPECT_EQ(fixture.diags.errors,
              Strings{"project/templates/page.html: error[qel5001 broken-link]: link to /gone/ goes nowhere\n"
                      "  On content/p0/index.md and 2 other pages"});

    SiteFixture with_markdown;
    SiteBuild& placed = with_markdown.site();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "p" + std::to_string(i);
        with_markdown.add_rendered(name + "/index.html", "/" + name + "/", link("/gone/"), "content/" + name + "/index.md",
                                   "page.html");
    }
    with_markdown.add_rendered("m/index.html", "/m/", "<p>\n" + link("/gone/"), "content/m/index.md", "page.html")
        .source_refs = {{"/other/", 3}, {"/gone/", 7}};
    build::check_finished_pages(placed);
    EXPECT_EQ(with_markdown.diags.errors,
              Strings{"content/m/index.md:7: error[qel5001 broken-link]: link to /gone/ goes nowhere"});
}

TEST(LinkChecks, GroupLevelsFollowEachPagesFolder) {
    SiteFixture fixture;
    fixture.diags.folder_checks["content/p0"] = {{"broken-link", LEVEL_OFF}};
    fixture.diags.folder_checks["content/p1"] = {{"broken-link", LEVEL_WARNING}};
    SiteBuild& site = fixture.site();
    for (int i = 0; i < 2; ++i) {
        const std::string name = "p" + std::to_string(i);
        fixture.add_rendered(name + "/index.html", "/" + name + "/", link("/gone/"), "content/" + name + "/index.md");
    }
    build::check_finished_pages(site);
    EXPECT_TRUE(fixture.diags.errors.empty());
    EXPECT_EQ(fixture.diags.warnings,
              Strings{"content/p1/index.md: warning[qel5001 broken-link]: link to /gone/ goes nowhere\n"
                      "  On content/p1/index.md"});
}

TEST(LinkChecks, PageChecksFollowTheLinkFindings) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    site.result.claims.sources.emplace("pic.jpg", "content/pic.jpg");
    for (int i = 0; i < 5; ++i) {
        const std::string name = "p" + std::to_string(i);
        fixture.add_rendered(name + "/index.html", "/" + name + "/",
                             "<img src=\"/pic.jpg\" width=1 height=1>" + link("/gone/"), "content/" + name + "/index.md");
    }
    build::check_finished_pages(site);
    ASSERT_EQ(fixture.diags.errors.size(), 1U) << testing::PrintToString(fixture.diags.errors);
    EXPECT_EQ(fixture.diags.warnings,
              Strings{"warning[qel2105 img-alt]: image /pic.jpg has no alt text\n"
                      "  In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"\n"
                      "  On content/p0/index.md and 4 other pages"});
}

// qel build names a page's output in public/, where it publishes it; the preview, which writes
// elsewhere, names the file it really wrote, as seen from where it runs.
TEST(PageChecks, FindingsNameTheOutputWhereThisBuildWritesIt) {
    struct Case {
        bool preview;
        const char* working_folder;
        const char* output;
    };
    for (const Case& c : {Case{false, "/site", "public/b/index.html"},
                          Case{false, "/site/content", "public/b/index.html"},
                          Case{true, "/site", ".qel/cache/preview/b/index.html"},
                          Case{true, "/site/content", "../.qel/cache/preview/b/index.html"}}) {
        SiteFixture fixture;
        fixture.options.preview = c.preview;
        fixture.options.output_dir = c.preview ? "/site/.qel/cache/preview" : "/site/public";
        paths::set_working_folder(c.working_folder);
        fixture.add_rendered("b/index.html", "/b/", "<p id=\"x\"></p><p id=\"x\"></p><div>", "/site/content/b/index.md");
        build::check_finished_pages(fixture.site());
        paths::set_working_folder(".");
        const std::string source = c.working_folder == std::string("/site") ? "content/b/index.md" : "b/index.md";
        EXPECT_EQ(fixture.diags.warnings,
                  (Strings{source + ": warning[qel2109 html-structure]: <div> is never closed\n  At " + c.output + ":1:29",
                           source + ": warning[qel2107 duplicate-id]: id 'x' is used more than once in " + c.output}))
            << c.preview << " " << c.working_folder;
    }
}

}  // namespace
}  // namespace qel
