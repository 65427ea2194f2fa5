// Whole imports of small Hugo trees where what Hugo 0.111 published of a file depends on more than
// the file: the taxonomy page above a term's, the index page of the folder it lies in, a page
// bundle of another content folder, a content folder inside another, the page at an address an
// alias wants, and the other page files of a bundle. Each is checked against Debian's hugo when it
// is installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct HiddenTaxonomyCase {
    const char* name;
    const char* front_matter;  // of the page of the taxonomy or of its term
    bool term_on_pages = false;  // whether Hugo still gave the pages that carry it the term
};

std::string case_name(const ::testing::TestParamInfo<HiddenTaxonomyCase>& info) { return info.param.name; }

class HugoTaxonomyTree : public HugoTree {
protected:
    // A site with Hugo's taxonomies, whose layouts show each page's own text and a list's pages.
    void write_taxonomy_site() const {
        write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n");
        write("layouts/_default/single.html", "{{ .Content }}");
        write("layouts/_default/list.html", "{{ .Content }}{{ range .Pages }}{{ .Title }}{{ end }}");
        write("layouts/index.html", "");
    }
};

class HugoHiddenTaxonomy : public HugoTaxonomyTree, public ::testing::WithParamInterface<HiddenTaxonomyCase> {};

// A taxonomy page Hugo didn't publish (a draft, expired, dated later) takes every term with it:
// the term pages' own text and files, and the pages of tags the published pages carry. The pages
// filed in the taxonomy's folder are published as ever.
TEST_P(HugoHiddenTaxonomy, KeepsBackItsTermPages) {
    write_taxonomy_site();
    write("content/tags/_index.md", marked_page("Tags", GetParam().front_matter));
    write("content/tags/go/_index.md", marked_page("Go"));
    write("content/tags/go/pic.png", "picture");
    write("content/tags/plain.md", marked_page("Plain"));
    write("content/posts/p.md", marked_page("Post", "tags: [go, rust]\n"));
    const std::string report = import_site();
    expect_published_as_hugo({{"tags/go/index.html", false, "term page"},
                              {"tags/go/pic.png", false, "term page's file"},
                              {"tags/rust/index.html", false, "tag without a page file"},
                              {"tags/plain/index.html", true, "page in the taxonomy's folder"},
                              {"posts/p/index.html", true, "tagged page"}});
    EXPECT_NE(report.find("\n                  content/tags/go/_index.md: Hugo did not publish it (it lies below content/tags/_index.md, "
                          "which Hugo did not publish): imported as a draft; its files are not published either: pic.png\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("  Tags "), std::string::npos) << report;
    expect_no_file_holds(project() / "public", "Text of Go.");
}

INSTANTIATE_TEST_SUITE_P(Cases, HugoHiddenTaxonomy,
                         ::testing::Values(HiddenTaxonomyCase{"Draft", "draft: true\n"},
                                           HiddenTaxonomyCase{"Expired", "expiryDate: 2000-01-01\n"},
                                           HiddenTaxonomyCase{"DatedLater", "publishDate: 2100-01-01\n"}),
                         case_name);

// A cascade that makes the taxonomy Hugo made without a page a draft keeps back its terms, but not
// the pages filed in its folder, which are in a section of their own for Hugo.
TEST_F(HugoTaxonomyTree, AMadeTaxonomyKeptBackTakesItsTermsButNotItsPages) {
    write_taxonomy_site();
    write("content/_index.md", marked_page("Home", "cascade:\n- draft: true\n  _target:\n    kind: taxonomy\n"));
    write("content/tags/go/_index.md", marked_page("Go"));
    write("content/tags/go/pic.png", "picture");
    write("content/tags/plain.md", marked_page("Plain"));
    write("content/posts/p.md", marked_page("Post", "tags: [go]\n"));
    const std::string report = import_site();
    expect_published_as_hugo({{"tags/go/index.html", false, "term page"},
                              {"tags/go/pic.png", false, "term page's file"},
                              {"tags/plain/index.html", true, "page in the taxonomy's folder"},
                              {"posts/p/index.html", true, "tagged page"}});
    EXPECT_NE(report.find("\n                  content/tags/go/_index.md: Hugo did not publish it (it lies below content/tags/, which Hugo "
                          "did not publish (draft = true, from the cascade of content/_index.md)): imported as a draft; its files are not "
                          "published either: pic.png\n"),
              std::string::npos)
        << report;
}

class HugoHiddenTerm : public HugoHiddenTaxonomy {};

// A term page Hugo didn't render (a draft, expired, dated later, never rendered) leaves its tag
// without a page, though a published page carries it; the new list of tags leaves it out. Where
// Hugo didn't build the term page at all, its pages lose the term too, which the report says.
TEST_P(HugoHiddenTerm, LeavesItsTagWithoutAPage) {
    write_taxonomy_site();
    write("layouts/_default/single.html", "{{ .Content }}{{ range .GetTerms \"tags\" }}term {{ .Data.Term }};{{ end }}");
    write("content/tags/_index.md", marked_page("Tags"));
    write("content/tags/go/_index.md", marked_page("Go", GetParam().front_matter));
    write("content/posts/p.md", marked_page("Post", "tags: [go, rust]\n"));
    const std::string report = import_site();
    expect_published_as_hugo({{"tags/go/index.html", false, "page of the tag"},
                              {"tags/rust/index.html", true, "page of another tag"},
                              {"posts/p/index.html", true, "tagged page"}});
    EXPECT_EQ(published("tags/index.html").find("tags/go/"), std::string::npos) << published("tags/index.html");
    EXPECT_EQ(report.find("/tags/go/:"), std::string::npos) << report;
    const std::string tags_line = GetParam().term_on_pages ? "tags = [\"go\", \"rust\"]\n" : "tags = [\"rust\"]\n";
    EXPECT_NE(page("posts/p/index.md").find(tags_line), std::string::npos) << page("posts/p/index.md");
    const std::string dropped = "content/tags/go/_index.md: Hugo did not build it, so it took the tag 'go' off the pages that have it; "
                                "it is left out of the tags of 1 page\n";
    EXPECT_EQ(report.find(dropped) != std::string::npos, !GetParam().term_on_pages) << report;
    if (const auto hugo = hugo_output()) {
        const std::string terms = test_support::read_all(*hugo / "posts/p/index.html");
        EXPECT_EQ(terms.find("term go;") != std::string::npos, GetParam().term_on_pages) << terms;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HugoHiddenTerm,
                         ::testing::Values(HiddenTaxonomyCase{"Draft", "draft: true\n"},
                                           HiddenTaxonomyCase{"Expired", "expiryDate: 2000-01-01\n"},
                                           HiddenTaxonomyCase{"DatedLater", "publishDate: 2100-01-01\n"},
                                           HiddenTaxonomyCase{"DatedLaterAsPubdate", "pubdate: 2100-01-01\n"},
                                           HiddenTaxonomyCase{"NeverRendered", "_build: {render: never}\n", true}),
                         case_name);

// Hugo reads either of two expiry dates that disagree, so it builds the term page in some builds
// and not in others, where it takes the tag off the pages that have it. The new site leaves the
// tag out as where Hugo surely didn't build it, and the report names the tag and the address Hugo
// wrote the term page at, with the doubt; Hugo's output holds either way.
TEST_F(HugoTaxonomyTree, ATermPageHugoBuiltInSomeBuildsLeavesItsTagOut) {
    write_taxonomy_site();
    write("layouts/_default/single.html", "{{ .Content }}{{ range .GetTerms \"tags\" }}term {{ .Data.Term }};{{ end }}");
    write("content/tags/_index.md", marked_page("Tags"));
    write("content/tags/go/_index.md",
          "+++\ntitle = \"Go\"\nurl = \"/moved/go/\"\nexpiryDate = \"2099-01-01\"\nEXPIRYDATE = \"2015-01-01\"\n+++\nText of Go.\n");
    write("content/posts/p.md", marked_page("Post", "tags: [go, rust]\n"));
    const std::string report = import_site();
    EXPECT_NE(page("posts/p/index.md").find("tags = [\"rust\"]\n"), std::string::npos) << page("posts/p/index.md");
    EXPECT_FALSE(fs::exists(project() / "public/tags/go/index.html"));
    EXPECT_FALSE(fs::exists(project() / "public/moved/go/index.html"));
    EXPECT_NE(report.find("\n                  content/tags/go/_index.md: the import can't tell whether Hugo built it; where it didn't, it "
                          "took the tag 'go' off the pages that have it; it is left out of the tags of 1 page\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\n                  /moved/go/: no page, as the page of 'go', content/tags/go/_index.md, is kept back; Hugo "
                          "wrote it only if it built that page, which the import can't tell\n"),
              std::string::npos)
        << report;
    if (const auto hugo = hugo_output()) {
        const bool built = fs::exists(*hugo / "moved/go/index.html");
        const std::string terms = test_support::read_all(*hugo / "posts/p/index.html");
        EXPECT_EQ(terms.find("term go;") != std::string::npos, built) << terms;
        EXPECT_FALSE(fs::exists(*hugo / "tags/go/index.html"));
    }
}

// Hugo makes a section of a top folder that holds pages of a language but no _index file of it,
// and gives it what the language's front page cascades: a tag only such a section carries still
// has Hugo's page, which the report names.
TEST_F(HugoTaxonomyTree, ATagOnlyASectionWithoutAFileCarriesIsNamed) {
    write_taxonomy_site();
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\ndefaultContentLanguage = \"fr\"\n"
                       "[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n");
    write("content/_index.md", marked_page("Accueil"));
    write("content/_index.en.md", marked_page("Home", "tags: []\ncascade:\n  tags: [cascaded]\n"));
    write("content/docs/_index.md", marked_page("Docs"));
    write("content/docs/a.en.md", marked_page("A", "tags: [own]\n"));
    const std::string report = import_site();
    EXPECT_FALSE(fs::exists(project() / "public/en/tags/cascaded/index.html"));
    if (const auto hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "en/tags/cascaded/index.html"));
    EXPECT_NE(report.find("\n                  /en/tags/cascaded/: no page, as only pages of other languages have 'cascaded'\n"),
              std::string::npos)
        << report;
}

// Where ignoreFiles names a page bundle's index file, the folder is no bundle for Hugo, and the
// files below it are matched one by one: pages the pattern names are ignored, inner bundles
// included, and the other files published as they are.
TEST_F(HugoTree, IgnoreFilesMatchesBelowABundleWhoseIndexItIgnores) {
    write_plain_site("ignoreFiles = [\"/notes/.+\\\\.md$\"]\n");
    write("content/notes/c/index.md", marked_page("C"));
    write("content/notes/c/sub/page.md", marked_page("Sub"));
    write("content/notes/c/inner/index.md", marked_page("Inner"));
    write("content/notes/c/pic.png", "picture");
    write("content/notes/c/sub/more.png", "picture");
    write("content/other/o.md", marked_page("Other"));
    const std::string report = import_site();
    expect_published_as_hugo({{"notes/c/index.html", false, "ignored index"},
                              {"notes/c/sub/page/index.html", false, "page below it"},
                              {"notes/c/inner/index.html", false, "inner bundle"},
                              {"notes/c/pic.png", true, "file beside the index"},
                              {"notes/c/sub/more.png", true, "file below it"},
                              {"other/o/index.html", true, "other page"}});
    for (const char* path : {"notes/c/index.md", "notes/c/sub/page.md", "notes/c/inner/index.md"}) {
        EXPECT_NE(report.find(::fmt::format("\n                  {}: Hugo ignored it (ignoreFiles '/notes/.+\\.md$')\n", path)),
                  std::string::npos)
            << path << "\n" << report;
    }
}

// Hugo merges the content folders of all languages into one tree, keyed by the lower-cased path,
// where a leaf bundle of another folder takes the place of a page of its folder's name in its
// language: the page is passed over.
TEST_F(HugoTree, APageABundleOfAnotherContentFolderTakesThePlaceOfIsPassedOver) {
    write_plain_site("defaultContentLanguage = \"de\"\n[languages.de]\ncontentDir = \"src\"\nweight = 1\n"
                     "[languages.fi]\ncontentDir = \"content_fi\"\nweight = 2\n");
    write("src/blog/trip.md", marked_page("Plain"));
    write("content_fi/blog/trip/index.de.md", marked_page("Bundle"));
    write("src/blog/Walk.md", marked_page("Capital"));
    write("content_fi/blog/walk/index.de.md", marked_page("Walk"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "blog/trip/index.html").find("Text of Bundle."), std::string::npos);
        EXPECT_NE(test_support::read_all(*hugo / "blog/walk/index.html").find("Text of Walk."), std::string::npos);
    }
    const std::string report = import_site();
    for (const char* passed_over :
         {"blog/Walk.md: Hugo read content_fi/blog/walk/index.de.md", "blog/trip.md: Hugo read content_fi/blog/trip/index.de.md"}) {
        EXPECT_NE(report.find(::fmt::format("\n                  {} for this page and passed over this file\n", passed_over)),
                  std::string::npos)
            << report;
    }
    expect_no_file_holds(project() / "public", "Text of Plain.");
    expect_no_file_holds(project() / "public", "Text of Capital.");
}

// A language's content folder inside the site's is read for both: Hugo published each file there
// in that language and, as a file of the site's content folder, in the default language too.
TEST_F(HugoTree, ALanguageFolderInsideTheContentFolderIsReadForTheDefaultLanguage) {
    write_plain_site("[languages.en]\nweight = 1\n[languages.fr]\ncontentDir = \"content/fr-pages\"\nweight = 2\n");
    write("content/fr-pages/hello.md", marked_page("Hello"));
    write("content/fr-pages/pic.png", "picture");
    const std::string report = import_site();
    expect_published_as_hugo({{"fr-pages/hello/index.html", true, "English page"}, {"fr-pages/pic.png", true, "English file"}});
    EXPECT_NE(published("fr-pages/hello/index.html").find("Text of Hello."), std::string::npos);
    EXPECT_NE(report.find("\n                  content/fr-pages/hello.md: a page of language fr, whose content folder qel doesn't read; "
                          "it is in content/ too, which qel reads\n"
                          "                  content/fr-pages/pic.png: a file of language fr, whose content folder qel doesn't read; "
                          "it is in content/ too, which qel reads\n"),
              std::string::npos)
        << report;
}

struct LanguageCodeFolderCase {
    const char* name;
    const char* settings;  // before the languages tables
    const char* english_address;
    std::vector<const char*> lines;  // the Problems lines about the folder's pages
};

class HugoLanguageCodeFolder : public HugoTree, public ::testing::WithParamInterface<LanguageCodeFolderCase> {};

// A language's content folder inside the site's, named as the language (content/fi): Hugo published
// each page there in both languages, the English copy at the address of the Finnish one or, with
// the main language in a folder of its own, where the new site puts the English page. The report
// says the new site has the English page there, and names the Finnish copy's aliases it doesn't
// serve; the Finnish front page made of the folder's _index file races the English section's list.
TEST_P(HugoLanguageCodeFolder, NamesTheCopyAtTheAddressOfTheEnglishPage) {
    const LanguageCodeFolderCase& c = GetParam();
    write_plain_site(::fmt::format("{}[languages.en]\nweight = 1\n[languages.fi]\ncontentDir = \"content/fi\"\nweight = 2\n", c.settings));
    write("layouts/index.html", "{{ .Content }}");
    write("content/fi/hello.md", marked_page("Hello", "aliases: [old-hello/]\n"));
    write("content/fi/_index.md", marked_page("Fi"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "fi/hello/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / c.english_address / "index.html"));
        EXPECT_NE(test_support::read_all(*hugo / "fi/index.html").find("Text of Fi."), std::string::npos);
    }
    const std::string report = import_site();
    EXPECT_NE(published("fi/hello/index.html").find("Text of Hello."), std::string::npos);
    for (const char* line : c.lines) EXPECT_NE(report.find(::fmt::format("\n                  {}\n", line)), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugoLanguageCodeFolder,
    ::testing::Values(LanguageCodeFolderCase{"EnglishAtTheTop", "", "fi/hello",
                                             {"fi/_index.md: Hugo wrote this page and the fi front page of content/fi/_index.md to one file, "
                                              "fi/index.html, and qel can't tell which of them it published: imported as a draft",
                                              "content/fi/hello.md: Hugo published it in fi too, at /fi/hello/, where the new site has its "
                                              "en page"}},
                      LanguageCodeFolderCase{"EnglishInAFolder", "defaultContentLanguageInSubdir = true\n", "en/fi/hello",
                                             {"content/fi/_index.md: Hugo published it in fi too, at /fi/, where the new site has its en page",
                                              "content/fi/hello.md: Hugo published it in fi too, at /fi/hello/, where the new site has its en "
                                              "page; the aliases of the fi page lead nowhere in the new site: /fi/old-hello/"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With ugly addresses Hugo wrote index.md beside a section's page to the file of the folder's
// address: in a language's content folder inside the one read, where the new site has that
// section's list in the main language, that address shows another page.
TEST_F(HugoTree, AnotherLanguagesPageAtTheAddressOfAListReadShowsAnotherPage) {
    write_plain_site("uglyURLs = true\ndefaultContentLanguageInSubdir = true\n[languages.en]\nweight = 2\n"
                     "[languages.fi]\ncontentDir = \"content/fi\"\nweight = 1\n");
    write("layouts/_default/list.html", "{{ .Content }}");
    write("content/fi/news/notes/_index.md", marked_page("Notes"));
    write("content/fi/news/notes/index.md", marked_page("Index"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "fi/news/notes/index.html").find("Text of Index."), std::string::npos);
    }
    const std::string report = import_site();
    EXPECT_NE(published("fi/news/notes/index.html").find("Text of Notes."), std::string::npos);
    EXPECT_NE(report.find("\n  Showing another page: 1\n    /fi/news/notes/ shows content/fi/news/notes/_index.md, where Hugo had "
                          "content/fi/news/notes/index.md\n"),
              std::string::npos)
        << report;
}

// A section page of the main language that qel can't convert (Org) leaves the folder's address to
// the section's version in another language, where Hugo had the Org page.
TEST_F(HugoTree, AnotherLanguagesListAtTheAddressOfAnUnconvertedSectionPageShowsAnotherPage) {
    write_plain_site("defaultContentLanguage = \"de\"\n[languages.de]\nweight = 1\n[languages.en]\nweight = 2\n");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/sale/_index.org", "#+title: Org sale\n\nText.\n");
    write("content/sale/_index.en.md", marked_page("English sale"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "sale/index.html").find("Org sale"), std::string::npos);
    }
    const std::string report = import_site();
    EXPECT_NE(published("sale/index.html").find("English sale"), std::string::npos);
    EXPECT_NE(report.find("\n  Showing another page: 1\n    /sale/ shows content/sale/_index.en.md, where Hugo had content/sale/_index.org\n"),
              std::string::npos)
        << report;
}

// content/index.md is a page, whose own cascade Hugo applies to nothing, itself included: it
// races the front page Hugo makes, and its files, the content folder's, are published.
TEST_F(HugoTree, TheCascadeOfAnIndexPageAtTheTopLeavesItAlone) {
    write_plain_site();
    write("content/index.md", marked_page("Home", "cascade:\n  draft: true\n"));
    write("content/top.txt", "file");
    const std::string report = import_site();
    expect_published_as_hugo({{"index.html", true, "front page"}, {"top.txt", true, "its file"}});
    EXPECT_EQ(report.find("from its cascade"), std::string::npos) << report;
    EXPECT_NE(report.find("\n                  index.md: Hugo wrote this page and the front page it made itself to one file, index.html, "
                          "and qel can't tell which of them it published: imported as a draft\n"),
              std::string::npos)
        << report;
}

// Hugo published a draft section under buildDrafts at the address a page's alias wants; the new
// site keeps the draft back, so nothing is there, and the line says so.
TEST_F(HugoTree, AnAliasAtTheAddressOfAPageKeptBackIsLeftOutWithAWord) {
    write_plain_site("buildDrafts = true\n");
    write("layouts/_default/list.html", "{{ .Content }}");
    write("content/docs/_index.md", marked_page("Docs", "draft: true\n"));
    write("content/docs/x.md", marked_page("X", "aliases: [/docs/]\n"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "docs/index.html").find("Text of Docs."), std::string::npos);
    }
    const std::string report = import_site();
    EXPECT_FALSE(fs::exists(project() / "public/docs/index.html"));
    EXPECT_NE(report.find("\n                  docs/x.md: alias /docs/ left out, docs/_index.md is at that address, which the new site "
                          "keeps back: no redirect is written there\n"),
              std::string::npos)
        << report;
}

// A bundle whose only index file is of a disabled language: another page file of the default
// language in its folder makes Hugo publish the bundle in that language, from that index file.
TEST_F(HugoTree, ABundleOfADisabledLanguageIsPublishedInTheLanguageOfAnotherPageFile) {
    write_plain_site("disableLanguages = [\"fr\"]\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("content/posts/b/index.fr.md", marked_page("B"));
    write("content/posts/b/other.md", marked_page("Other"));
    write("content/posts/b/pic.png", "picture");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "posts/b/index.html").find("Text of B."), std::string::npos);
        EXPECT_TRUE(fs::exists(*hugo / "posts/b/pic.png"));
    }
    const std::string report = import_site();
    EXPECT_NE(report.find("\n                  content/posts/b/index.fr.md: a draft, as Hugo did not publish it in fr; it published this "
                          "page bundle in en, as posts/b/other.md lies in it, which the new site doesn't: /posts/b/, /posts/b/pic.png\n"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace qel
