// Whole imports of small Hugo trees whose content folders of several languages Hugo 0.111 merged
// into one tree: a page bundle, section or front page of one folder takes in the pages and files of
// another. Each page and file is reached in the new site, or named in the report, where Hugo put it.
// Each is checked against Debian's hugo when it is installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"
#include "program_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Hugo merges the content folders of all languages into one tree: where another language's folder
// holds a page file in a page bundle's folder, Hugo published the bundle in that language too. The
// report names each address.
TEST_F(HugoTree, ABundleWithAPageOfAnotherLanguagesFolderIsNamed) {
    write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = 'content_fr'\n");
    write("layouts/_default/list.html", "x");
    write("content/My Docs/trip/index.md", marked_page("Trip"));
    write("content/My Docs/trip/data.txt", "DATA");
    write("content_fr/My Docs/trip/more.md", marked_page("Autre"));
    const std::string report = import_site();
    EXPECT_NE(report.find("content/My Docs/trip/: Hugo published this page bundle in fr too, as content_fr/My Docs/trip/more.md lies in "
                          "it, which the new site doesn't: /fr/my-docs/trip/, /fr/my-docs/trip/data.txt\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "fr/my-docs/trip/data.txt"));
}

struct SectionElsewhereCase {
    const char* name;
    const char* settings;  // more lines of hugo.toml
    const char* folder;    // the bundle's folder, below each content folder
    const char* front;     // more front matter of its index file
    std::vector<const char*> addresses;  // where Hugo published the index page, the other page, the file and the inner bundle
};

class HugoBundleWhereAnotherLanguageHasASection : public HugoTree, public ::testing::WithParamInterface<SectionElsewhereCase> {};

// Where the content folder of another language holds a section's page in a page bundle's folder,
// Hugo made the folder a section in every language: the index file is a page named index of that
// section, the other page files are its pages, a bundle in a subfolder (inner/index.fi.md, fi no
// language of the site) a page of its own, and the files are published as they are. The new site
// reaches each at Hugo's address.
TEST_P(HugoBundleWhereAnotherLanguageHasASection, IsASection) {
    const SectionElsewhereCase& c = GetParam();
    write_plain_site(::fmt::format("defaultContentLanguage = 'de'\n{}[languages.sv]\nweight = 1\n[languages.de]\nweight = 2\n"
                                   "contentDir = 'content_de'\n",
                                   c.settings));
    write("layouts/_default/list.html", "x");
    write(::fmt::format("content/{}/_index.md", c.folder), marked_page("Resa"));
    write(::fmt::format("content_de/{}/index.md", c.folder), marked_page("Trip", c.front));
    write(::fmt::format("content_de/{}/page.md", c.folder), marked_page("Page"));
    write(::fmt::format("content_de/{}/notes.txt", c.folder), "NOTES");
    write(::fmt::format("content_de/{}/inner/index.fi.md", c.folder), marked_page("Inner"));
    const std::string report = import_site();
    EXPECT_EQ(report.find("inside the page bundle"), std::string::npos) << report;
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* address : c.addresses) {
        EXPECT_TRUE(fs::exists(project() / "public" / address)) << address << "\n" << report;
        if (hugo) EXPECT_TRUE(fs::exists(*hugo / address)) << address << " by Hugo";
    }
}

const SectionElsewhereCase kSectionElsewhereCases[] = {
    {"PrettyAddresses", "", "guides/trip", "",
     {"guides/trip/index.html", "guides/trip/page/index.html", "guides/trip/notes.txt", "guides/trip/inner/index.html"}},
    {"UglyAddresses", "uglyURLs = true\n", "guides/trip", "",
     {"guides/trip/index.html", "guides/trip/page.html", "guides/trip/notes.txt", "guides/trip/inner.html"}},
    {"CapitalsKept", "disablePathToLower = true\nuglyURLs = true\n", "News & Events/Winter_Log", "",
     {"News-Events/Winter_Log/index.html", "News-Events/Winter_Log/page.html", "News & Events/Winter_Log/notes.txt",
      "News-Events/Winter_Log/inner.html"}},
    {"ASlug", "", "guides/trip", "slug: sluggy\n", {"guides/trip/sluggy/index.html", "guides/trip/notes.txt", "guides/trip/inner/index.html"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoBundleWhereAnotherLanguageHasASection, ::testing::ValuesIn(kSectionElsewhereCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page bundle of a content folder qel doesn't read (another language's) holds the pages and
// files of the folder it reads below it, as Hugo merges them into one tree: Hugo published those
// files below that bundle's page too, and not those pages. The report names each.
TEST_F(HugoTree, APageBundleOfAnUnreadFolderHoldsTheReadFoldersPagesAndFiles) {
    write_plain_site("defaultContentLanguage = 'en'\n[languages.sv]\nweight = 1\n[languages.en]\nweight = 2\ncontentDir = 'content_en'\n");
    write("content/guides/log/index.md", marked_page("Logg"));
    write("content_en/guides/log/x.txt", "X");
    write("content_en/guides/log/about/index.md", marked_page("About"));
    write("content_en/guides/log/about/u.txt", "U");
    write("content_en/guides/log/notes.md", marked_page("Notes"));
    const std::string report = import_site();
    EXPECT_NE(report.find("content_en/guides/log/about/u.txt: a file of the page bundle content/guides/log/ of language sv too"),
              std::string::npos)
        << report;
    // The first English page below the bundle, about/index.md, became the bundle's English page, with
    // the bundle's files at their whole path below it.
    EXPECT_NE(report.find("content_en/guides/log/x.txt: left out, as it lies in the folder of the page bundle content/guides/log/ of "
                          "language sv, whose content folder qel doesn't read: Hugo published it at /sv/guides/log/x.txt for the sv page "
                          "content/guides/log/index.md, unless that page's front matter kept its files back or moved them; and at "
                          "/guides/log/about/guides/log/x.txt for the en page content_en/guides/log/about/index.md, which Hugo made that "
                          "bundle's page in en\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/guides/log/x.txt"));
    EXPECT_NE(report.find("guides/log/notes.md: a Markdown file inside the page bundle content/guides/log/ of language sv; Hugo didn't "
                          "publish it either"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/guides/log/notes/index.html"));
    EXPECT_TRUE(fs::exists(project() / "public/guides/log/about/u.txt"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "sv/guides/log/x.txt"));
        EXPECT_FALSE(fs::exists(*hugo / "guides/log/x.txt"));
        EXPECT_TRUE(fs::exists(*hugo / "guides/log/about/guides/log/x.txt"));
        EXPECT_TRUE(fs::exists(*hugo / "sv/guides/log/about/u.txt"));
        EXPECT_TRUE(fs::exists(*hugo / "guides/log/about/u.txt"));
        EXPECT_FALSE(fs::exists(*hugo / "guides/log/notes/index.html"));
    }
}

struct PageOutcome {
    const char* output;  // where Hugo would publish it
    bool published;
    const char* page;  // below x/
};

struct PagesBelowUnreadBundleCase {
    const char* name;
    std::vector<const char*> pages;  // page files below x/ in the folder qel reads, beside x/f.txt
    std::vector<PageOutcome> published;
    const char* named;      // what the report says further
    const char* en_file;    // where Hugo published x/f.txt in English
};

class HugoPagesBelowAnUnreadBundle : public HugoTree, public ::testing::WithParamInterface<PagesBelowUnreadBundleCase> {};

// Below a page bundle of a content folder qel doesn't read, Hugo reads the pages of the folder it
// reads, in the order of its walk (by name, folder by folder), as that bundle's in their language:
// the first makes its page, the others are files of it. So Hugo published an index page below it
// only where it came first; the new site has it only then. The bundle's files it published for
// that English page too, and the report names where.
TEST_P(HugoPagesBelowAnUnreadBundle, OnlyTheFirstIndexPageIsPublished) {
    const PagesBelowUnreadBundleCase& c = GetParam();
    write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\ncontentDir = 'content_en'\n"
                     "[languages.fi]\nweight = 2\ncontentDir = 'content_fi'\n");
    write("content_fi/x/index.md", marked_page("Fi"));
    for (const char* page : c.pages) write(::fmt::format("content_en/x/{}", page), marked_page(page));
    write("content_en/x/f.txt", "F");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    std::vector<Published> outcomes;
    for (const PageOutcome& page : c.published) {
        outcomes.push_back({page.output, page.published, page.page});
        if (!page.published) EXPECT_NE(report.find(::fmt::format("x/{}: ", page.page)), std::string::npos) << report;
    }
    expect_published_as_hugo(outcomes);
    EXPECT_NE(report.find(c.named), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/x/f.txt"));
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_EQ(test_support::read_all(*hugo / c.en_file), "F");
}

const PagesBelowUnreadBundleCase kPagesBelowUnreadBundleCases[] = {
    {"BundleBeforeAPage", {"a/index.md", "p.md"}, {{"x/a/index.html", true, "a/index.md"}},
     "; and at /x/a/x/f.txt for the en page content_en/x/a/index.md, which Hugo made that bundle's page in en\n", "x/a/x/f.txt"},
    // Hugo made the Finnish page the English one too, for b.md, with the bundle's files.
    {"PageBeforeABundle", {"b.md", "c/index.md"}, {{"x/c/index.html", false, "c/index.md"}},
     "content_en/x/f.txt: left out, as it lies in the folder of the page bundle content_fi/x/ of language fi, whose content folder qel "
     "doesn't read: Hugo published it at /fi/x/f.txt for the fi page content_fi/x/index.md, unless that page's front matter kept its "
     "files back or moved them; and at /x/f.txt for the en version Hugo made of that bundle for content_en/x/b.md\n",
     "x/f.txt"},
    {"FolderBeforeTheFileOfItsName", {"a.md", "a/index.md"}, {{"x/a/index.html", true, "a/index.md"}}, "", "x/a/x/f.txt"},
    {"SecondBundle", {"y/index.md", "z/index.md"}, {{"x/y/index.html", true, "y/index.md"}, {"x/z/index.html", false, "z/index.md"}}, "",
     "x/y/x/f.txt"},
    {"SectionAfterABundle",
     {"y/index.md", "z/_index.md", "z/z1.md"},
     {{"x/y/index.html", true, "y/index.md"}, {"x/z/index.html", false, "z/_index.md"}, {"x/z/z1/index.html", false, "z/z1.md"}},
     "",
     "x/y/x/f.txt"},
    // Hugo made the section page the bundle's page, which qel can't import as such.
    {"SectionFirst", {"a/_index.md", "a/a1.md"}, {{"x/a/a1/index.html", false, "a/a1.md"}},
     "x/a/_index.md: left out, the first page of its language inside the page bundle content_fi/x/ of language fi: Hugo published it as "
     "that bundle's page",
     "x/a/x/f.txt"},
    {"DeeperBundles", {"a/b/index.md", "a/c/index.md"}, {{"x/a/b/index.html", true, "a/b/index.md"}, {"x/a/c/index.html", false, "a/c/index.md"}},
     "", "x/a/b/x/f.txt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoPagesBelowAnUnreadBundle, ::testing::ValuesIn(kPagesBelowUnreadBundleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnreadVersionCase {
    const char* name;
    const char* settings;     // more lines of hugo.toml
    const char* folder;       // the bundle's folder, below each content folder
    const char* index_file;   // the index file of the Finnish version
    bool read_bundle;         // whether the folder qel reads has a version of the bundle too
    const char* place;        // where the report says Hugo published the file for the Finnish version
    const char* hugo_file;    // where Hugo published it, below its output
};

class HugoBundleFileOfAnUnreadVersion : public HugoTree, public ::testing::WithParamInterface<UnreadVersionCase> {};

// Hugo merges the content folders of all languages into one tree: a file in the folder of a page
// bundle there (the whole folder for the front page) belongs to the Finnish version in the folder
// qel doesn't read too (one Hugo didn't render, headless, still published its files), and only to
// it where the folder qel reads has no version of the bundle. The report names the Finnish address; the new site never publishes the
// file where Hugo didn't.
TEST_P(HugoBundleFileOfAnUnreadVersion, IsNamedAtTheVersionsAddress) {
    const UnreadVersionCase& c = GetParam();
    write_plain_site(::fmt::format("defaultContentLanguage = 'en'\n{}[languages.en]\nweight = 1\ncontentDir = 'content_en'\n"
                                   "[languages.fi]\nweight = 2\ncontentDir = 'content_fi'\n",
                                   c.settings));
    // The bundle's folder below a content folder, the top of it for the front page.
    const auto in = [&](std::string_view content, std::string_view name) {
        return std::string(c.folder).empty() ? ::fmt::format("{}/{}", content, name) : ::fmt::format("{}/{}/{}", content, c.folder, name);
    };
    write(in("content_fi", c.index_file), marked_page("Matka", "headless: true\n"));
    if (c.read_bundle) write(in("content_en", "index.md"), marked_page("Trip"));
    write(in("content_en", "data.txt"), "DATA");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    const std::string named = c.read_bundle ? ::fmt::format("{}: Hugo also published it {}", in("content_en", "data.txt"), c.place)
                                            : ::fmt::format("{}: left out, as it lies in the folder of the page bundle content_fi/{}/ of "
                                                            "language fi, whose content folder qel doesn't read: Hugo published it only {}",
                                                            in("content_en", "data.txt"), c.folder, c.place);
    EXPECT_NE(report.find(::fmt::format("{} page {}", named, in("content_fi", c.index_file))), std::string::npos) << report;
    const std::optional<fs::path> hugo = hugo_output();
    if (hugo) EXPECT_EQ(test_support::read_all(*hugo / c.hugo_file), "DATA");
    if (c.read_bundle) return;
    EXPECT_FALSE(fs::exists(project() / "public" / c.folder / "data.txt")) << report;
    if (hugo) EXPECT_FALSE(fs::exists(*hugo / c.folder / "data.txt"));
}

const UnreadVersionCase kUnreadVersionCases[] = {
    {"BesideAVersionQelReads", "", "news/trip", "index.md", true, "at /fi/news/trip/data.txt for the fi", "fi/news/trip/data.txt"},
    {"UglyAddressesWithCapitals", "uglyURLs = true\ndisablePathToLower = true\n", "News & Events/trip", "index.md", true,
     "at /fi/News-Events/trip/data.txt for the fi", "fi/News-Events/trip/data.txt"},
    // The permalinks make the address of the front matter qel doesn't read (the title Matka).
    {"ThePermalinksOfItsSection", "[permalinks]\nnews = '/:title/'\n", "news/trip", "index.md", true,
     "below the address the site's permalinks give the fi", "fi/matka/data.txt"},
    {"FrontPage", "", "", "index.md", true, "at /fi/data.txt for the fi", "fi/data.txt"},
    {"OnlyInTheUnreadFolder", "", "news/trip", "index.md", false, "at /fi/news/trip/data.txt for the fi", "fi/news/trip/data.txt"},
    {"OnlyInTheUnreadFolderNamedForItsLanguage", "", "news/trip", "index.fi.md", false, "at /fi/news/trip/data.txt for the fi",
     "fi/news/trip/data.txt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoBundleFileOfAnUnreadVersion, ::testing::ValuesIn(kUnreadVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnreadFileCase {
    const char* name;
    const char* read_file;  // a file of the bundle in the folder qel reads, if any
    const char* named;      // what the unread file's Skipped line goes on with; empty for nothing more
    const char* en_data;    // what Hugo published at /posts/trip/data.txt; empty for nothing
};

class HugoUnreadFileInAReadBundle : public HugoTree, public ::testing::WithParamInterface<UnreadFileCase> {};

// Hugo merges the content folders of all languages into one tree: a file beside the Finnish
// version of a bundle belongs to the English version qel reads too, unless that one has a file of
// the same name. The file stays out; its line names the English address.
TEST_P(HugoUnreadFileInAReadBundle, IsNamedAtTheReadVersionsAddress) {
    const UnreadFileCase& c = GetParam();
    write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\ncontentDir = 'content_en'\n"
                     "[languages.fi]\nweight = 2\ncontentDir = 'content_fi'\n");
    write("content_en/posts/trip/index.md", marked_page("Trip"));
    write("content_fi/posts/trip/index.md", marked_page("Matka"));
    write("content_fi/posts/trip/data.txt", "FI");
    if (*c.read_file) write(::fmt::format("content_en/posts/trip/{}", c.read_file), "EN");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find(::fmt::format("content_fi/posts/trip/data.txt: not imported, a file of language fi, whose content folder qel "
                                        "doesn't read{}\n",
                                        c.named)),
              std::string::npos)
        << report;
    const std::optional<fs::path> hugo = hugo_output();
    if (!hugo) return;
    EXPECT_EQ(fs::exists(*hugo / "posts/trip/data.txt"), *c.en_data != '\0');
    if (*c.en_data) EXPECT_EQ(test_support::read_all(*hugo / "posts/trip/data.txt"), c.en_data);
}

const UnreadFileCase kUnreadFileCases[] = {
    {"SharedWithTheReadVersion", "",
     "; Hugo also published it at /posts/trip/data.txt for the en version of the page bundle content_en/posts/trip/, as it lies in that "
     "bundle's folder; the new site doesn't serve that address",
     "FI"},
    {"ReplacedByAFileOfTheReadVersion", "data.txt", "", "EN"},
    {"ReplacedByAFileNamingTheLanguage", "data.en.txt", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoUnreadFileInAReadBundle, ::testing::ValuesIn(kUnreadFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MergedFrontPageCase {
    const char* name;
    bool own_section_page;  // whether the folder qel reads has an _index.md at its top
};

// A site whose Finnish content folder has an index page at its top; qel reads the English one.
class HugoUnreadFrontPageTree : public HugoTree {
protected:
    void write_site(std::string_view list_layout) const {
        write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\ncontentDir = 'content_en'\n"
                         "[languages.fi]\nweight = 2\ncontentDir = 'content_fi'\n");
        write("layouts/_default/list.html", list_layout);
        write("content_fi/index.md", marked_page("Etusivu"));
    }
};

class HugoFrontPageOfAnUnreadFolder : public HugoUnreadFrontPageTree, public ::testing::WithParamInterface<MergedFrontPageCase> {};

// Hugo merges the content folders of all languages into one tree: an index.md at the top of the
// Finnish folder makes the whole tree one front page bundle, so Hugo published no page of the
// folder qel reads (regular page, bundle, section) unless that folder has a section page at its top.
// Its files Hugo published below each language's front page.
TEST_P(HugoFrontPageOfAnUnreadFolder, PublishesThePagesOfTheReadFolderAsHugoDid) {
    const MergedFrontPageCase& c = GetParam();
    write_site("x");
    if (c.own_section_page) write("content_en/_index.md", marked_page("Home"));
    write("content_en/about.md", marked_page("About"));
    write("content_en/posts/trip/index.md", marked_page("Trip"));
    write("content_en/posts/trip/data.txt", "DATA");
    write("content_en/docs/_index.md", marked_page("Docs"));
    write("content_en/docs/guide.md", marked_page("Guide"));
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    const bool published = c.own_section_page;
    expect_published_as_hugo({{"about/index.html", published, "about.md"},
                              {"posts/trip/index.html", published, "posts/trip/index.md"},
                              {"docs/index.html", published, "docs/_index.md"},
                              {"docs/guide/index.html", published, "docs/guide.md"},
                              {"posts/trip/data.txt", true, "posts/trip/data.txt"}});
    if (published) return;
    // The English pages made Hugo publish an English copy of the front page, which took them in.
    EXPECT_NE(report.find("content_fi/index.md: this front page makes the whole of content_en/ one page bundle too, as Hugo merges the "
                          "content folders of all languages, so Hugo published no page of content_en/ but the copy of that front page it "
                          "made in en at / (where it wrote the en front page it made itself too, and qel can't tell which of them the "
                          "file holds), as about.md is the first en page it read there, unless that front page's front matter kept it "
                          "back, and its other files only as files of these: 4 pages not imported (about.md, docs/_index.md, "
                          "docs/guide.md, posts/trip/index.md)"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "index.html").find("Text of Etusivu."), std::string::npos);
    }
    EXPECT_NE(report.find("content_en/posts/trip/data.txt: Hugo also published it at /fi/posts/trip/data.txt for the fi page "
                          "content_fi/index.md"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_EQ(test_support::read_all(*hugo / "fi/posts/trip/data.txt"), "DATA");
}

// Where the first page Hugo read in a language the front page lacks is a section's (or a bundle's),
// Hugo published that page, which took in the others, and no copy of the front page.
TEST_F(HugoUnreadFrontPageTree, TheFirstSectionPageOfALanguageItLacksIsPublished) {
    write_site("{{ .Content }}");
    write("content_en/docs/_index.md", marked_page("Docs"));
    write("content_en/docs/guide.md", marked_page("Guide"));
    const std::string report = import_site();
    EXPECT_NE(report.find("content_fi/index.md: this front page makes the whole of content_en/ one page bundle too, as Hugo merges the "
                          "content folders of all languages, so Hugo published no page of content_en/ but docs/_index.md, the first en page "
                          "it read there, and its other files only as files of these: 2 pages not imported (docs/_index.md, docs/guide.md)"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "docs/index.html").find("Text of Docs."), std::string::npos);
        EXPECT_FALSE(fs::exists(*hugo / "docs/guide/index.html"));
    }
}

const MergedFrontPageCase kMergedFrontPageCases[] = {
    {"FrontPageOfTheOtherFolderTakesAll", false},
    {"SectionPageHereKeepsThePages", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoFrontPageOfAnUnreadFolder, ::testing::ValuesIn(kMergedFrontPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page of a language whose content folder qel reads, in the content folder of another language,
// made Hugo write its section's list in its language: the page's line names that list and its feed.
TEST_F(HugoTree, TheSectionOfAPageInAnUnreadFolderIsNamed) {
    write_plain_site();
    // With feeds, which Hugo wrote for the section too.
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"sitemap\"]\ndefaultContentLanguage = 'de'\n[languages.de]\n"
                       "weight = 1\n[languages.fi]\nweight = 2\n[languages.sv]\nweight = 3\ncontentDir = 'content_sv'\n");
    write("layouts/_default/list.html", "x");
    write("content/posts/a.md", marked_page("Post"));
    write("content_sv/guides/sivu.fi.md", marked_page("Sivu"));
    const std::string report = import_site();
    EXPECT_NE(report.find("content_sv/guides/sivu.fi.md: a page of language fi in the content folder of language sv, which qel doesn't "
                          "read; Hugo wrote its section's list for it: /fi/guides/, /fi/guides/index.xml\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "fi/guides/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / "fi/guides/index.xml"));
    }
}

// A page of another language in a bundle's folder publishes the bundle in that language too; with
// an index page of that language below the folder, Hugo published the files below that page's
// address instead, which the line says rather than naming the bundle's own.
TEST_F(HugoTree, FilesOfABundlesAddedLanguageBelowAnInnerIndexPageAreNamed) {
    write_plain_site("defaultContentLanguage = 'sv'\n[languages.en]\nweight = 1\ncontentDir = 'content_en'\n[languages.sv]\nweight = 2\n");
    write("layouts/_default/list.html", "x");
    write("content/blog/trip/index.md", marked_page("Trip"));
    write("content/blog/trip/notes.txt", "NOTES");
    write("content_en/blog/trip/notes.md", marked_page("Notes"));
    write("content_en/blog/trip/a+b/_index.md", marked_page("Inner"));
    const std::string report = import_site();
    EXPECT_NE(report.find("content/blog/trip/: Hugo published this page bundle in en too, as content_en/blog/trip/notes.md lies in it, "
                          "which the new site doesn't: /en/blog/trip/; its files content/blog/trip/notes.txt Hugo published below the "
                          "address of one of the en index pages inside it (content_en/blog/trip/a+b/_index.md), which qel can't tell\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "en/blog/trip/notes.txt"));
        EXPECT_EQ(test_support::read_all(*hugo / "en/blog/trip/a+b/blog/trip/notes.txt"), "NOTES");
    }
}

// Hidden files of a content folder qel doesn't read, which Hugo publishes in a front page bundle
// made of the merged folders, are named with its other files.
TEST_F(HugoTree, HiddenFilesOfAnUnreadFolderAreNamed) {
    write_plain_site("[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = 'content_fr'\n");
    write("content/index.md", marked_page("Home"));
    write("content_fr/trip/index.md", marked_page("Voyage"));
    write("content_fr/trip/.hidden.fr.txt", "HIDDEN");
    const std::string report = import_site();
    EXPECT_NE(report.find("content_fr/trip/.hidden.fr.txt: not imported, a file of language fr, whose content folder qel doesn't read\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_EQ(test_support::read_all(*hugo / "fr/trip/.hidden.fr.txt"), "HIDDEN");
}

}  // namespace
}  // namespace qel
