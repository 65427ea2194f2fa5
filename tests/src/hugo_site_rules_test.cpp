// What Hugo 0.111 keeps back through the site's shape and settings rather than a page's own front
// matter: an index page at the top of the content, a language's own rules, a theme's section
// pages, and sections whose pages qel can't convert. Checked against Debian's hugo when it is
// installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// content/index.md makes the whole content folder the front page's bundle: Hugo publishes the
// front page and every file as it is, and no other page, a section's included. It writes this
// page and the front page it makes itself to one file, which one differing from build to build,
// so the page is kept back with a word.
TEST_F(HugoTree, AnIndexPageAtTheTopPublishesOnlyTheFrontPageAndFiles) {
    write_plain_site();
    write("content/index.md", marked_page("Home"));
    write("content/about.md", marked_page("About"));
    write("content/posts/_index.md", marked_page("Posts"));
    write("content/posts/a.md", marked_page("A"));
    write("content/posts/b/index.md", marked_page("B"));
    for (const char* file : {"content/posts/b/f.txt", "content/posts/g.txt", "content/top.txt"}) write(file, "file");
    const std::string report = import_site();
    expect_published_as_hugo({{"index.html", true, "front page"},
                              {"about/index.html", false, "about"},
                              {"posts/index.html", false, "section"},
                              {"posts/a/index.html", false, "a"},
                              {"posts/b/index.html", false, "b"},
                              {"posts/b/f.txt", true, "bundle file"},
                              {"posts/g.txt", true, "section file"},
                              {"top.txt", true, "top file"}});
    EXPECT_NE(report.find("content/index.md: this front page makes the whole of content/ one page bundle, so Hugo published no other "
                          "page, and the other files only as files of this one: 4 pages not imported (about.md, posts/_index.md, posts/a.md, posts/b/index.md); "
                          "rename it to _index.md in the Hugo site and import again to import them\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("index.md: Hugo wrote this page and the front page it made itself to one file, index.html, and qel can't tell "
                          "which of them it published: imported as a draft\n"),
              std::string::npos)
        << report;
    expect_no_file_holds(project() / "public", "Text of Home.");
    EXPECT_EQ(exit_status_, 0) << report;
}

// An _index file at the top, in the content folder qel reads or in another language's, makes the
// top a section, so content/index.md is an ordinary page and the pages beside it are Hugo's too.
// Hugo writes that page where the front page is: where it also writes a front page, which one the
// file holds differs from build to build, so both are kept back with a word.
struct TopIndexCase {
    const char* name;
    const char* settings;
    std::vector<std::string> section_pages;  // _index files besides content/index.md
    std::vector<std::string> lines;          // of the report
    bool index_published;
};

class HugoIndexPageBesideATopSection : public HugoTree, public ::testing::WithParamInterface<TopIndexCase> {};

TEST_P(HugoIndexPageBesideATopSection, IsAnOrdinaryPage) {
    const TopIndexCase& c = GetParam();
    write_plain_site(c.settings);
    write("content/index.md", marked_page("Index"));
    write("content/posts/a.md", marked_page("A"));
    for (const std::string& path : c.section_pages) write(path, marked_page("Section"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    EXPECT_TRUE(fs::is_regular_file(project() / "public/posts/a/index.html")) << report;
    if (hugo) EXPECT_TRUE(fs::is_regular_file(*hugo / "posts/a/index.html"));
    for (const std::string& line : c.lines) EXPECT_NE(report.find(line + "\n"), std::string::npos) << line << "\n" << report;
    EXPECT_NE(page("index/index.md").find("Text of Index."), std::string::npos) << report;
    if (c.index_published) {
        EXPECT_NE(published("index/index.html").find("Text of Index."), std::string::npos) << report;
        EXPECT_TRUE(fs::is_regular_file(project() / "public/index.html"));
        if (hugo) EXPECT_NE(test_support::read_all(*hugo / "index.html").find("Text of Index."), std::string::npos);
    } else {
        expect_no_file_holds(project() / "public", "Text of Index.");
        expect_no_file_holds(project() / "public", "Text of Section.");
    }
    EXPECT_EQ(exit_status_, 0) << report;
}

constexpr const char* kFrenchFolder = "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = \"content_fr\"\n";
constexpr const char* kRacing = " to one file, index.html, and qel can't tell which of them it published: imported as a draft";

const TopIndexCase kTopIndexCases[] = {
    {"InAnotherLanguagesFolder", kFrenchFolder, {"content_fr/_index.md"},
     {::fmt::format("index.md: Hugo wrote this page and the front page it made without a file{}", kRacing)}, false},
    {"InBothFolders", kFrenchFolder, {"content_fr/_index.md", "content/_index.md"},
     {::fmt::format("index.md: Hugo wrote this page and _index.md{}", kRacing),
      ::fmt::format("_index.md: Hugo wrote this page and index.md{}", kRacing)},
     false},
    {"InOneLanguage", "", {"content/_index.md"}, {::fmt::format("index.md: Hugo wrote this page and _index.md{}", kRacing)}, false},
    {"WithoutAFrontPage", "[languages.en]\nweight = 1\ndisableKinds = [\"home\"]\n[languages.fr]\nweight = 2\ncontentDir = \"content_fr\"\n",
     {"content_fr/_index.md"}, {}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoIndexPageBesideATopSection, ::testing::ValuesIn(kTopIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hugo makes the front page of a language without an _index file of that language in the
// language's own folder too, and writes an index page of that language there as well.
TEST_F(HugoTree, AnIndexPageRacesTheFrontPageMadeInItsLanguagesFolder) {
    write_plain_site("defaultContentLanguage = \"fr\"\ndefaultContentLanguageInSubdir = true\n"
                     "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("content/_index.en.md", marked_page("English home"));
    write("content/index.md", marked_page("Index"));
    write("content/posts/a.md", marked_page("A"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    if (hugo) EXPECT_TRUE(fs::is_regular_file(*hugo / "fr/index.html"));
    EXPECT_NE(report.find("index.md: Hugo wrote this page and the front page it made without a file to one file, fr/index.html, and qel "
                          "can't tell which of them it published: imported as a draft\n"),
              std::string::npos)
        << report;
    expect_no_file_holds(project() / "public", "Text of Index.");
    EXPECT_EQ(exit_status_, 0) << report;
}

struct FrontPageBundleCase {
    const char* name;
    const char* kinds;  // disableKinds of hugo.toml
    const char* front;  // YAML front matter lines of content/index.md after its title
    // The Hugo site's public/ was built with drafts, future and expired pages, and is imported
    // with --oldpublic.
    bool old_public_of_all = false;
};

class HugoFrontPageBundleKeptBack : public HugoTree, public ::testing::WithParamInterface<FrontPageBundleCase> {};

// content/index.md is of kind page for Hugo: kept back, it takes every file of the content with
// it, those in the folders of its sections, of folders without pages and at the top too, a file
// named .MD (no page for Hugo) among them. Nor does a public/ built with them all publish them.
TEST_P(HugoFrontPageBundleKeptBack, ItsFilesStayOut) {
    const FrontPageBundleCase& c = GetParam();
    write("hugo.toml", ::fmt::format("title = \"T\"\ndisableKinds = [{}]\n", c.kinds));
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "list");
    write("layouts/index.html", "");
    write("content/index.md", marked_page("Home", c.front));
    write("content/posts/_index.md", marked_page("Posts"));
    write("content/posts/b/index.md", marked_page("B"));
    for (const char* file : {"content/posts/b/f.txt", "content/posts/g.txt", "content/notes/n.txt", "content/top.txt", "content/trip.MD"}) {
        write(file, "KEPT FILE");
    }
    if (c.old_public_of_all && test_support::hugo_installed()) {
        EXPECT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-D -F -E"));
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/posts/b/f.txt"));
    }
    ImportOptions options;
    options.oldpublic = c.old_public_of_all;
    const std::string report = import_site(options);
    EXPECT_EQ(exit_status_, 0) << report;
    expect_published_as_hugo({{"posts/b/f.txt", false, "bundle file"},
                              {"posts/g.txt", false, "section file"},
                              {"notes/n.txt", false, "file of a folder without pages"},
                              {"top.txt", false, "top file"},
                              {"trip.MD", false, ".MD file"}});
    for (const char* output : {"public", "oldpublic"}) {
        if (fs::exists(project() / output)) expect_no_file_holds(project() / output, "KEPT FILE");
    }
    EXPECT_NE(report.find("content/index.md: "), std::string::npos) << report;
}

constexpr const char* PLAIN = R"("taxonomy", "term", "RSS", "sitemap")";
constexpr const char* NO_PAGES = R"("taxonomy", "term", "RSS", "sitemap", "page")";

const FrontPageBundleCase kFrontPageBundleCases[] = {
    {"Draft", PLAIN, "draft: true\n"},
    {"PagesDisabled", NO_PAGES, ""},
    {"Future", PLAIN, "publishDate: 2100-01-01\n"},
    {"Expired", PLAIN, "expiryDate: 2000-01-01\n"},
    {"DraftWithOldPublicBuiltWithDrafts", PLAIN, "draft: true\n", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoFrontPageBundleKeptBack, ::testing::ValuesIn(kFrontPageBundleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A language's table sets its own cascade, disableKinds, buildDrafts, buildFuture and
// buildExpired for its pages, in place of the site's.
TEST_F(HugoTree, ALanguagesOwnRulesHoldForItsPages) {
    write_plain_site("defaultContentLanguage = \"en\"\n[cascade]\nexpiryDate = 2020-01-01\n"
                     "[languages.en]\nweight = 1\n"
                     "[languages.fr]\nweight = 2\n[languages.fr.cascade]\ndraft = true\n"
                     "[languages.it]\nweight = 3\n[languages.it.cascade]\nsummary = \"S\"\n"
                     "[languages.de]\nweight = 4\ndisableKinds = [\"page\"]\n[languages.de.cascade]\nsummary = \"S\"\n"
                     "[languages.es]\nweight = 5\nbuildDrafts = true\nbuildFuture = true\nbuildExpired = true\n");
    for (const char* language : {"en", "fr", "it", "de", "es"}) write(::fmt::format("content/posts/a.{}.md", language), marked_page("A"));
    write("content/posts/d.es.md", marked_page("D", "draft: true\n"));
    write("content/posts/f.es.md", marked_page("F", "date: 2099-01-01\n"));
    write("content/posts/e.es.md", marked_page("E", "expiryDate: 2021-01-01\n"));
    struct Case {
        const char* hugo_output;
        const char* qel_output;
        bool published;
    };
    // A page in one language alone is at its folder's address in the new site.
    const Case cases[] = {{"posts/a/index.html", "posts/a/index.html", false},      {"fr/posts/a/index.html", "posts/a/fr/index.html", false},
                          {"it/posts/a/index.html", "posts/a/it/index.html", true}, {"de/posts/a/index.html", "posts/a/de/index.html", false},
                          {"es/posts/a/index.html", "posts/a/es/index.html", true}, {"es/posts/f/index.html", "posts/f/index.html", true},
                          {"es/posts/e/index.html", "posts/e/index.html", true},    {"es/posts/d/index.html", "posts/d/index.html", true}};
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const Case& c : cases) {
        // qel keeps drafts back even where Hugo published them, with a line.
        const bool draft = std::string_view(c.hugo_output).starts_with("es/posts/d/");
        EXPECT_EQ(fs::exists(project() / "public" / c.qel_output), c.published && !draft) << c.qel_output << "\n" << report;
        if (hugo) EXPECT_EQ(fs::exists(*hugo / c.hugo_output), c.published) << c.hugo_output << " by Hugo";
    }
    for (const char* line : {"content/posts/a.fr.md: Hugo did not publish it (draft = true, from the cascade of languages.fr)",
                             "content/posts/a.de.md: Hugo did not publish it (languages.de.disableKinds holds page)",
                             "posts/d.es.md: Hugo published this draft (languages.es.buildDrafts = true); qel keeps drafts back"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
}

// A theme's section page stands for the site's section that has none: its draft, dates and
// cascade keep back the site's pages and files below it. A theme given as a module import is a
// theme all the same, unless the import is disabled.
TEST_F(HugoTree, AThemesSectionPagesHoldForTheSitesSections) {
    write_plain_site("[[module.imports]]\npath = \"tb\"\ndisable = true\n[[module.imports]]\npath = \"ta\"\n");
    write("themes/tb/content/open/_index.md", marked_page("Disabled", "draft: true\n"));
    write("themes/ta/content/docs/_index.md", marked_page("Docs", "draft: true\n"));
    write("themes/ta/content/blog/_index.md", marked_page("Blog", "cascade:\n  expiryDate: 2020-01-01\n"));
    write("themes/ta/content/open/_index.md", marked_page("Open"));
    write("themes/ta/static/theme.txt", "theme");
    write("content/docs/a.md", marked_page("A"));
    write("content/docs/f.txt", "file");
    write("content/blog/b.md", marked_page("B"));
    write("content/open/c.md", marked_page("C"));
    const std::string report = import_site();
    expect_published_as_hugo({{"docs/a/index.html", false, "below a draft"},
                              {"docs/f.txt", false, "file of a draft section"},
                              {"blog/b/index.html", false, "expired by the cascade"},
                              {"open/c/index.html", true, "below a published section"}});
    for (const char* line : {"content/docs/a.md: Hugo did not publish it (it lies below themes/ta/content/docs/_index.md, which Hugo did "
                             "not publish): imported as a draft",
                             "content/blog/b.md: Hugo did not publish it (expiryDate 2020-01-01 has passed, from the cascade of "
                             "themes/ta/content/blog/_index.md)",
                             "themes/ta/static: not imported, 1 static file of the theme ta that no published page links to"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
}

// A section page qel can't convert still decides for Hugo: Org timestamps are its dates, and
// kept back it keeps back the pages and its own files below it.
TEST_F(HugoTree, SectionPagesQelCantConvertKeepBackWhatIsBelow) {
    write_plain_site();
    write("content/later/_index.org", "#+title: Later\n#+date: <2099-01-01 Thu>\n");
    write("content/later/a.md", marked_page("A"));
    write("content/gone/_index.org", "#+title: Gone\n#+expirydate: [2020-01-01 Wed]\n");
    write("content/gone/b.md", marked_page("B"));
    write("content/gone/gone.txt", "file");
    write("content/notes/_index.org", "#+title: Notes\n#+draft: true\n");
    write("content/notes/notes.txt", "file");
    write("content/docs/_index.pdc", marked_page("Docs", "expiryDate: 2020-01-01\n"));
    write("content/docs/docs.txt", "file");
    write("content/open/_index.org", "#+title: Open\n#+date: [2020-01-01 Wed]\n");
    write("content/open/c.md", marked_page("C"));
    write("content/open/open.txt", "file");
    const std::string report = import_site();
    expect_published_as_hugo({{"later/a/index.html", false, "below a later section"},
                              {"gone/b/index.html", false, "below an expired section"},
                              {"gone/gone.txt", false, "file of an expired section"},
                              {"notes/notes.txt", false, "file of a draft section"},
                              {"docs/docs.txt", false, "file of an expired Pandoc section"},
                              {"open/c/index.html", true, "below a published section"},
                              {"open/open.txt", true, "file of a published section"}});
    EXPECT_NE(report.find("content/later/a.md: Hugo did not publish it (it lies below content/later/_index.org, which Hugo did not "
                          "publish): imported as a draft"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace qel
