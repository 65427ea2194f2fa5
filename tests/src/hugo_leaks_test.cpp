// Pages and files Hugo 0.111 keeps back in ways the import once missed: the content files it passes
// over for another file of their page, files of a disabled language outside any section's folder,
// and in the old copy the pages of terms only drafts have and Org pages Hugo kept back. Checked against Debian's hugo when it
// is installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "hugo_tree.h"
#include "program_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// With de the default language, a.de.md is the page of a.md: Hugo reads the file with the code,
// a draft included, and passes over the other. Of a folder's index files the first in byte order
// is the page (fr is no language of this site), and of other files of one page the last Hugo
// reads. A bundle takes the place of a page of its folder's name, at the top of the content too.
// Files of one page in folders whose names differ in case are kept back with a word.
TEST_F(HugoTree, FilesOfOnePageAreReadAsHugoReadsThem) {
    write_plain_site("defaultContentLanguage = \"de\"\n[languages.de]\nweight = 1\n[languages.en]\nweight = 2\n");
    write("content/posts/a.md", marked_page("plain-a"));
    write("content/posts/a.de.md", marked_page("coded-a", "draft: true\n"));
    write("content/posts/b.md", marked_page("plain-b"));
    write("content/posts/b.de.md", marked_page("coded-b"));
    write("content/posts/c/index.md", marked_page("plain-c"));
    write("content/posts/c/index.de.md", marked_page("coded-c", "draft: true\n"));
    write("content/posts/d.md", marked_page("plain-d"));
    write("content/posts/d.markdown", marked_page("markdown-d", "draft: true\n"));
    write("content/posts/e.md", marked_page("plain-e"));
    write("content/posts/E.de.md", marked_page("coded-e", "draft: true\n"));
    write("content/posts/f/index.md", marked_page("plain-f", "draft: true\n"));
    write("content/posts/f/index.fr.md", marked_page("fr-f"));
    write("content/k.md", marked_page("plain-k"));
    write("content/k/index.md", marked_page("bundle-k", "draft: true\n"));
    write("content/Docs/g.md", marked_page("upper-g"));
    write("content/docs/g.md", marked_page("lower-g"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    const std::pair<const char*, const char*> read[] = {
        {"posts/b/index.html", "coded-b"}, {"posts/d/index.html", "plain-d"}, {"posts/e/index.html", "plain-e"}, {"posts/f/index.html", "fr-f"}};
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        for (const auto& entry : fs::recursive_directory_iterator(*site)) {
            const std::string text = test_support::read_all(entry.path());
            for (const char* kept_back : {"plain-a", "coded-a", "plain-b", "plain-c", "coded-c", "markdown-d", "coded-e", "plain-f", "plain-k", "bundle-k"}) {
                EXPECT_EQ(text.find(kept_back), std::string::npos) << kept_back << " in " << entry.path();
            }
        }
        for (const auto& [output, marker] : read) {
            EXPECT_NE(test_support::read_all(*site / output).find(::fmt::format("Text of {}.", marker)), std::string::npos) << *site / output;
        }
    }
    EXPECT_FALSE(fs::exists(project() / "public/docs/g/index.html"));
    for (const char* passed : {"posts/a.md: Hugo read posts/a.de.md", "posts/b.md: Hugo read posts/b.de.md",
                               "posts/c/index.md: Hugo read posts/c/index.de.md", "posts/d.markdown: Hugo read posts/d.md",
                               "posts/E.de.md: Hugo read posts/e.md", "posts/f/index.md: Hugo read posts/f/index.fr.md",
                               "k.md: Hugo read k/index.md"}) {
        EXPECT_NE(report.find(::fmt::format("{} for this page and passed over this file\n", passed)), std::string::npos)
            << passed << "\n" << report;
    }
    for (const char* undecided : {"Docs/g.md: Hugo reads one of this file and docs/g.md", "docs/g.md: Hugo reads one of this file and Docs/g.md"}) {
        EXPECT_NE(report.find(::fmt::format("{} for one page, and qel can't tell which: imported as a draft\n", undecided)),
                  std::string::npos)
            << undecided << "\n" << report;
    }
}

// Beside an _index file the folder is a section, and its index files are pages of their own:
// index.fr.md (fr no language of the site) is the page index.fr, not index.md's other file. Hugo
// writes index.md at the section's own address, where the two race: both are kept back, named.
TEST_F(HugoTree, IndexFilesOfASectionAreEachAPage) {
    write_plain_site();
    write("layouts/_default/list.html", "{{ .Content }}");
    write("content/posts/h/_index.md", marked_page("section-h"));
    write("content/posts/h/index.md", marked_page("plain-h", "aliases: [/old/plain-h/]\n"));
    write("content/posts/h/index.fr.md", marked_page("fr-h"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        EXPECT_TRUE(fs::exists(*site / "posts/h/index.fr/index.html")) << *site;
    }
    if (hugo) {
        EXPECT_TRUE(fs::exists(*hugo / "old/plain-h/index.html"));
        EXPECT_NE(test_support::read_all(*hugo / "posts/h/index.fr/index.html").find("Text of fr-h."), std::string::npos);
    }
    // The old address /posts/h/index.fr/ redirects to the page's new folder.
    EXPECT_NE(test_support::read_all(project() / "public/posts/h/index-fr/index.html").find("Text of fr-h."), std::string::npos);
    EXPECT_EQ(report.find("passed over"), std::string::npos) << report;
    EXPECT_NE(report.find("posts/h/index.md: Hugo wrote this page and posts/h/_index.md to one file, posts/h/index.html, and qel "
                          "can't tell which of them it published: imported as a draft\n"),
              std::string::npos)
        << report;
}

// Only index and _index as written are a folder's own page; Index.md is a page of its own name.
// With content/index.md, a draft, the content is that page's bundle: Hugo keeps back its files and
// Index.md with it. Beside an _index file it publishes Index.md at /index/.
class HugoIndexFileInAnotherCase : public HugoTree, public ::testing::WithParamInterface<bool> {};

TEST_P(HugoIndexFileInAnotherCase, IsNoFoldersOwnPage) {
    const bool section = GetParam();
    write_plain_site();
    write("layouts/_default/list.html", "{{ .Content }}");
    if (section) {
        write("content/_index.md", marked_page("section"));
    } else {
        write("content/index.md", marked_page("lower", "draft: true\n"));
    }
    write("content/Index.md", marked_page("upper"));
    write("content/docs/f.txt", "bundle-file");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        if (section) {
            EXPECT_NE(test_support::read_all(*site / "index/index.html").find("Text of upper."), std::string::npos) << *site << report;
        } else {
            for (const char* kept_back : {"Text of lower.", "Text of upper.", "bundle-file"}) expect_no_file_holds(*site, kept_back);
        }
    }
    EXPECT_EQ(report.find("passed over this file"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Cases, HugoIndexFileInAnotherCase, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "BesideASection" : "InTheFrontPagesDraftBundle"); });

// A file in a folder without pages of its own is of the language its name holds: Hugo publishes
// none of a disabled language's.
TEST_F(HugoTree, LooseFilesOfADisabledLanguageAreKeptBack) {
    write_plain_site("[languages.en]\nweight = 1\n[languages.de]\nweight = 2\ndisabled = true\n");
    write("content/docs/guide/p.md", marked_page("p"));
    write("content/docs/guide/notes.de.txt", "secret");
    write("content/docs/guide/notes.txt", "open");
    write("content/top.de.txt", "secret");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        EXPECT_FALSE(fs::exists(*site / "docs/guide/notes.de.txt")) << *site;
        EXPECT_FALSE(fs::exists(*site / "top.de.txt")) << *site;
        EXPECT_EQ(test_support::read_all(*site / "docs/guide/notes.txt"), "open") << *site;
    }
    for (const char* line : {"docs/guide/notes.de.txt: left out, their language is disabled\n", "top.de.txt: left out, their language is disabled\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    }
}

// The files of a bundle go with a version Hugo published, not with one it kept back that comes
// first in byte order: that version's slug is no folder of the new site.
TEST_F(HugoTree, BundleFilesGoWithAPublishedVersion) {
    write_plain_site("[languages.en]\nweight = 1\n[languages.de]\nweight = 2\ndisabled = true\n[languages.fr]\nweight = 3\n");
    write("content/posts/a/index.md", marked_page("a"));
    write("content/posts/a/index.de.md", marked_page("a-de", "slug: secret-a\n"));
    write("content/posts/a/plan.pdf", "plan");
    write("content/posts/b/index.md", marked_page("b"));
    write("content/posts/b/index.fr.md", marked_page("b-fr", "slug: secret-b\ndraft: true\n"));
    write("content/posts/b/photo.txt", "photo");
    const std::optional<fs::path> hugo = hugo_output();
    import_site();
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        EXPECT_EQ(test_support::read_all(*site / "posts/a/plan.pdf"), "plan") << *site;
        EXPECT_EQ(test_support::read_all(*site / "posts/b/photo.txt"), "photo") << *site;
        for (const auto& entry : fs::recursive_directory_iterator(*site)) {
            EXPECT_EQ(entry.path().string().find("secret"), std::string::npos) << entry.path();
        }
    }
}

// Pages Hugo renders to one file race to write it, and which one it published differs from build
// to build: each is kept back with a word. A page Hugo doesn't render (a draft, an index file
// beside an _index file read as headless) leaves the file to the other.
TEST_F(HugoTree, PagesRacingForOneFileAreKeptBack) {
    write_plain_site();
    write("layouts/_default/list.html", "List {{ .Content }}");
    write("content/posts/a/_index.md", marked_page("race-a-section"));
    write("content/posts/a/index.md", marked_page("race-a-leaf"));
    write("content/posts/b/_index.md", marked_page("sole-b-section"));
    write("content/posts/b/index.md", "  {\n  \"title\": \"headless-b\",\n  \"headless\": \"T\"\n}\nText of headless-b.\n");
    write("content/notes/x/index.md", marked_page("race-x", "url: /same/\n"));
    write("content/notes/x/file.txt", "race-x file");
    write("content/notes/y.md", marked_page("race-y", "url: /same/\n"));
    write("content/notes/a.md", marked_page("sole-z", "url: /other/\n"));
    write("content/notes/b.md", marked_page("draft-w", "url: /other/\ndraft: true\n"));
    // Sections whose only pages race: Hugo wrote their lists, which the new site can't have.
    write("content/guides/g.md", marked_page("race-g", "url: /twice/\n"));
    write("content/more/m.md", marked_page("race-m", "url: /twice/\n"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const auto& entry : fs::recursive_directory_iterator(project() / "public")) {
        const std::string text = test_support::read_all(entry.path());
        for (const char* kept_back : {"race-a", "headless-b", "race-x", "race-y", "draft-w", "race-g", "race-m"}) {
            EXPECT_EQ(text.find(kept_back), std::string::npos) << kept_back << " in " << entry.path();
        }
    }
    EXPECT_NE(published("posts/b/index.html").find("Text of sole-b-section."), std::string::npos);
    EXPECT_NE(published("other/index.html").find("Text of sole-z."), std::string::npos);
    const std::string_view undecided = "and qel can't tell which of them it published: imported as a draft";
    for (const std::string& line :
         {::fmt::format("posts/a/_index.md: Hugo wrote this page and posts/a/index.md to one file, posts/a/index.html, {}\n", undecided),
          ::fmt::format("posts/a/index.md: Hugo wrote this page and posts/a/_index.md to one file, posts/a/index.html, {}\n", undecided),
          ::fmt::format("notes/x/index.md: Hugo wrote this page and notes/y.md to one file, same/index.html, {}, and so are the files "
                        "Hugo published with it: content/notes/x/file.txt\n",
                        undecided),
          ::fmt::format("notes/y.md: Hugo wrote this page and notes/x/index.md to one file, same/index.html, {}\n", undecided)}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    // Kept back, and named at the address Hugo published it at.
    EXPECT_FALSE(fs::exists(project() / "public/same/file.txt"));
    EXPECT_NE(report.find("\n    /same/file.txt\n"), std::string::npos) << report;
    for (const char* list : {"guides", "more"}) {
        EXPECT_NE(report.find(::fmt::format("\n    /{}/\n", list)), std::string::npos) << list << "\n" << report;
        if (hugo) {
            EXPECT_TRUE(fs::exists(*hugo / list / "index.html")) << list;
        }
    }
    if (!hugo) return;
    // Hugo published one page of each race, the other not at all.
    EXPECT_NE(test_support::read_all(*hugo / "posts/b/index.html").find("Text of sole-b-section."), std::string::npos);
    EXPECT_NE(test_support::read_all(*hugo / "other/index.html").find("Text of sole-z."), std::string::npos);
    for (const auto& [file, markers] : {std::pair{"posts/a/index.html", std::pair{"race-a-section", "race-a-leaf"}},
                                        std::pair{"same/index.html", std::pair{"race-x", "race-y"}}}) {
        const std::string text = test_support::read_all(*hugo / file);
        EXPECT_NE(text.find(markers.first) == std::string::npos, text.find(markers.second) == std::string::npos) << file;
    }
}

// x/index.en.md beside x/_index.fr.md alone is a page of the section x, which Hugo makes for en
// too and writes to the page's file: which of them the file holds differs from build to build,
// whether or not fr's section file is published. Where en has no sections, the page is published.
TEST_F(HugoTree, AnIndexPageBesideAnotherLanguagesSectionRacesItsList) {
    write_plain_site("defaultContentLanguage = 'fr'\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n"
                     "[languages.de]\nweight = 3\ndisableKinds = ['section', 'taxonomy', 'term', 'RSS', 'sitemap']\n");
    write("layouts/_default/list.html", "List");
    write("content/x/index.en.md", marked_page("race-en"));
    write("content/x/_index.fr.md", marked_page("section-fr", "draft: true\n"));
    write("content/y/index.de.md", marked_page("sole-de"));
    write("content/y/_index.fr.md", marked_page("section-y-fr"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    EXPECT_FALSE(fs::exists(project() / "public/en/x/index.html")) << report;
    EXPECT_NE(report.find("x/index.en.md: Hugo wrote this page and the list of its section it made itself to one file, en/x/index.html, "
                          "and qel can't tell which of them it published: imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("y/index.de.md"), std::string::npos) << report;
    EXPECT_NE(report.find("/de/y/ → /y/index/\n"), std::string::npos) << report;
    EXPECT_NE(published("y/index/index.html").find("Text of sole-de."), std::string::npos) << report;
    if (!hugo) return;
    EXPECT_NE(test_support::read_all(*hugo / "de/y/index.html").find("Text of sole-de."), std::string::npos);
    // Hugo wrote the page or its section's list there, or both at once, the list over the page's start.
    const std::string raced = test_support::read_all(*hugo / "en/x/index.html");
    EXPECT_TRUE(raced.starts_with("List") || raced.find("Text of race-en.") != std::string::npos) << raced;
}

// A version of a bundle that races another page for its file was rendered by Hugo all the same,
// with its files: where another version publishes them, they are copied to that address too.
TEST_F(HugoTree, FilesOfARacingVersionKeepTheirAddress) {
    write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("content/docs/trip/index.md", marked_page("Trip"));
    write("content/docs/trip/index.fi.md", marked_page("Matka", "url: /fi/x/\n"));
    write("content/docs/trip/data.txt", "DATA");
    write("content/docs/other.fi.md", marked_page("Other", "url: /fi/x/\n"));
    const std::string report = import_site();
    EXPECT_EQ(published("docs/trip/data.txt"), "DATA") << report;
    EXPECT_EQ(published("fi/x/data.txt"), "DATA") << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "fi/x/data.txt"));
    }
}

// An HTML page whose markup key names Markdown is read by Hugo as Markdown, which leaves out its
// HTML, text and all: such pages are kept back with a word. With a markup it doesn't know Hugo
// publishes the HTML as it is written.
TEST_F(HugoTree, HtmlPagesHugoReadAsAnotherMarkupAreKeptBack) {
    write_plain_site();
    const std::pair<const char*, bool> markups[] = {{"md", false}, {"MD", false}, {"goldmark", false}, {"mdown", false},
                                                    {"markdown", false}, {"html", true}, {"foo", true}};
    for (std::size_t index = 0; index < std::size(markups); ++index) {
        write(::fmt::format("content/p/m{}.html", index),
              ::fmt::format("---\ntitle: t\nmarkup: {0}\n---\n<p>Text of markup-{0}.</p>\n", markups[index].first));
    }
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (std::size_t index = 0; index < std::size(markups); ++index) {
        const auto& [markup, published] = markups[index];
        const std::string output = ::fmt::format("p/m{}/index.html", index);
        const std::string text = ::fmt::format("Text of markup-{}.", markup);
        EXPECT_EQ(test_support::read_all(project() / "public" / output).find(text) != std::string::npos, published) << markup;
        if (hugo) {
            EXPECT_EQ(test_support::read_all(*hugo / output).find(text) != std::string::npos, published) << markup << " by Hugo";
        }
        const std::string line = ::fmt::format("p/m{}.html: markup {}: Hugo read this HTML page as Markdown, which left out its HTML "
                                               "(\"raw HTML omitted\"): imported as a draft\n",
                                               index, markup);
        EXPECT_EQ(report.find(line) != std::string::npos, !published) << line << report;
    }
}

// A public/ built with hugo -D holds the pages of terms only drafts have: they are named as files
// of the draft and nothing is copied; the page of a term published pages have too is not named.
TEST_F(HugoTree, OldCopyIsRefusedForTermsOnlyPagesKeptBackHave) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n[taxonomies]\ntag = \"tags\"\ncategory = \"topics\"\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Title }}{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}");
    write("layouts/_default/term.html", "{{ .Title }}");
    write("layouts/index.html", "");
    write("content/posts/draft.md", marked_page("draft", "draft: true\ntags: [Secret, shared]\ntopics: [hidden]\n"));
    write("content/posts/open.md", marked_page("open", "tags: [shared, public]\n"));
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-D"));
    ASSERT_TRUE(fs::exists(temp_.path() / "site/public/tags/secret/index.html"));
    ImportOptions options;
    options.oldpublic = true;
    const std::string report = import_site(options);
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    EXPECT_NE(report.find("3 files: posts/draft/index.html (posts/draft.md), tags/secret/index.html (posts/draft.md), "
                          "topics/hidden/index.html (posts/draft.md)\n"),
              std::string::npos)
        << report;
}

// Org pages are left out of the new site, but Hugo read their front matter: a public/ built with
// hugo -D -F -E that holds the Org pages Hugo keeps back, and the Markdown pages below a draft Org
// section, is not copied.
TEST_F(HugoTree, OldCopyIsRefusedForOrgPagesHugoKeptBack) {
    write_plain_site();
    write("layouts/_default/list.html", "{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}");
    write("content/notes/_index.org", "#+title: Notes\n#+draft: t\n");
    write("content/notes/a.md", marked_page("Secret note"));
    write("content/posts/draft.org", "#+title: Secret draft\n#+draft: TRUE\n#+url: /moved/away/\n\nText.\n");
    write("content/posts/later.org", "\xef\xbb\xbf\r\n#+title: Secret later\r\n#+publishDate: 2099-01-01\r\n\r\nText.\r\n");
    write("content/posts/gone.org", "#+title: Secret gone\n#+expiryDate: 2001-01-01\n#+slug: gone-away\n\nText.\n");
    write("content/posts/open.org", "#+title: Open\n\nText.\n");
    write("content/posts/plain.md", marked_page("Plain"));
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-D -F -E"));
    ASSERT_TRUE(fs::exists(temp_.path() / "site/public/moved/away/index.html"));
    ImportOptions options;
    options.oldpublic = true;
    const std::string report = import_site(options);
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    expect_no_file_holds(project() / "public", "Secret");
    EXPECT_NE(report.find("5 files: moved/away/index.html (posts/draft.org), notes/a/index.html (notes/a.md), notes/index.html "
                          "(notes/_index.org), posts/gone-away/index.html (posts/gone.org), posts/later/index.html (posts/later.org)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("content/notes/a.md: Hugo did not publish it (it lies below content/notes/_index.org, which Hugo did not "
                          "publish): imported as a draft\n"),
              std::string::npos)
        << report;
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* kept_back : {"notes/a/index.html", "moved/away/index.html", "posts/later/index.html", "posts/gone-away/index.html"}) {
        EXPECT_FALSE(fs::exists(*hugo / kept_back)) << kept_back << " by Hugo";
    }
    EXPECT_TRUE(fs::exists(*hugo / "posts/open/index.html"));
}

// A page that races the front page for its file, whichever Hugo wrote there last, is kept back
// with it: the front page goes below content/unpublished/, so the site's own files stay and the
// starter's front page shows at /, and a plain build passes.
TEST_F(HugoTree, TheFrontPageAndAPageRacingItAreKeptBack) {
    write_plain_site();
    write("layouts/index.html", "{{ .Content }}");
    write("content/_index.md", marked_page("home-front"));
    write("content/notes/f.md", marked_page("race-f", "url: /\n"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    expect_no_file_holds(project() / "public", "home-front");
    expect_no_file_holds(project() / "public", "race-f");
    for (const char* line : {"notes/f.md: Hugo wrote this page and _index.md to one file, index.html, and qel can't tell which of them it "
                             "published: imported as a draft\n",
                             "_index.md: Hugo wrote this page and notes/f.md to one file, index.html, and qel can't tell which of them it "
                             "published: imported as a draft\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    EXPECT_TRUE(fs::exists(project() / "public/index.html"));
    EXPECT_TRUE(fs::exists(project() / "content/unpublished/index.md"));
    if (hugo) {
        const std::string front = test_support::read_all(*hugo / "index.html");
        EXPECT_TRUE(front.find("home-front") != std::string::npos || front.find("race-f") != std::string::npos) << front;
    }
}

// Hugo publishes the files of a page whose slug ends in a line break in a folder without it: a
// public/ built with hugo -F holds them there, and they are named with the page.
TEST_F(HugoTree, OldCopyIsRefusedForFilesBesideAPageWhoseSlugEndsInALineBreak) {
    write_plain_site();
    write("content/notes/a/index.md", marked_page("later", "slug: |\n  secret\npublishDate: 2999-01-01\n"));
    write("content/notes/a/pic.txt", "picture");
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-F"));
    ASSERT_TRUE(fs::exists(temp_.path() / "site/public/notes/secret/pic.txt"));
    ASSERT_TRUE(fs::exists(temp_.path() / "site/public/notes/secret-/index.html"));
    ImportOptions options;
    options.oldpublic = true;
    const std::string report = import_site(options);
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    EXPECT_NE(report.find("2 files: notes/secret-/index.html (notes/a/index.md), notes/secret/pic.txt (notes/a/index.md)\n"),
              std::string::npos)
        << report;
    for (const char* kept_back : {"notes/secret/pic.txt", "notes/secret-/index.html"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / kept_back)) << kept_back << "\n" << report;
    }
}

}  // namespace
}  // namespace qel
