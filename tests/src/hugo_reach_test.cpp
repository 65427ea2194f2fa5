// Whole imports of small Hugo trees whose pages and files Hugo 0.111 published at addresses one
// wouldn't expect: each is reached in the new site, or named in the report, where Hugo put it.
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

// Whether a file of the new site's output or Hugo's holds an HTML redirect.
bool holds_redirect(const fs::path& file) { return test_support::read_all(file).find("http-equiv=\"refresh\"") != std::string::npos; }

// A static folder keeps its name, capitals and all: the new site publishes its files at the
// addresses Hugo did.
TEST_F(HugoTree, StaticFolderNamesKeepTheirAddress) {
    write_plain_site();
    write("static/Images/logo.png", "png");
    write("static/Docs/Old Files/a b.pdf", "pdf");
    write("static/css/site.css", "css");
    write("static/Top.TXT", "top");
    import_site();
    EXPECT_EQ(exit_status_, 0);
    expect_published_as_hugo({{"Images/logo.png", true, "capital folder"},
                              {"Docs/Old Files/a b.pdf", true, "folders with capitals and spaces"},
                              {"css/site.css", true, "folder in small letters"},
                              {"Top.TXT", true, "file at the top"},
                              {"images/logo.png", false, "the folder in small letters"}});
    EXPECT_EQ(published("Images/logo.png"), "png");
}

// A page whose url names a file that is no HTML page (humans.txt): a redirect written into it
// would be followed by nothing, so none is written and the address is named.
TEST_F(HugoTree, AUrlOfAFileThatIsNoPageIsNamedNotRedirected) {
    write_plain_site();
    write("content/humans.md", "---\ntitle: Humans\nurl: /humans.txt\n---\nWe are people.\n");
    write("content/notes/old.md", "---\ntitle: Old\nurl: /notes/old.html\n---\nOld.\n");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find("\n                  humans.md: Hugo published the page as the file /humans.txt, which no redirect can stand "
                          "in for; it is at /humans/ now\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("/humans.txt \u2192"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/humans.txt"));
    EXPECT_NE(published("humans/index.html").find("We are people."), std::string::npos);
    // An .html file takes a redirect as well as a folder's page does.
    EXPECT_TRUE(holds_redirect(project() / "public/notes/old.html"));
    if (hugo) {
        EXPECT_NE(test_support::read_all(*hugo / "humans.txt").find("We are people."), std::string::npos);
        EXPECT_TRUE(fs::exists(*hugo / "notes/old.html"));
    }
}

// Hugo matches ignoreFiles on the folders of a content file as well as on the file; below a
// subfolder of a page bundle it matches only that subfolder, and publishes its files whatever
// the patterns say of them. A front page index.md makes the whole content one bundle.
struct IgnoreCase {
    const char* name;
    const char* pattern;
    std::vector<std::string> published;
    std::vector<std::string> ignored;
    bool front_page_bundle = false;
};

class HugoIgnoreFiles : public HugoTree, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(HugoIgnoreFiles, ReachTheFilesHugoMatched) {
    write_plain_site(::fmt::format("ignoreFiles = ['{}']\n", GetParam().pattern));
    write("content/notes/trip/index.md", "---\ntitle: Trip\n---\nText.\n");
    write("content/notes/trip/top.txt", "top");
    write("content/notes/trip/drafts/old.txt", "old");
    write("content/notes/trip/drafts/deeper/d.txt", "deeper");
    write("content/notes/loose/l.txt", "loose");
    write("content/notes/loose/page.md", "---\ntitle: Loose page\n---\nText.\n");
    if (GetParam().front_page_bundle) write("content/index.md", "---\ntitle: Home\n---\nHome.\n");
    const std::string report = import_site();
    std::vector<Published> expected;
    for (const std::string& file : GetParam().published) expected.push_back({file, true, file});
    for (const std::string& file : GetParam().ignored) {
        expected.push_back({file, false, file});
        EXPECT_NE(report.find(::fmt::format("Hugo ignored it (ignoreFiles '{}')", GetParam().pattern)), std::string::npos) << report;
    }
    expect_published_as_hugo(expected);
}

const IgnoreCase kIgnoreCases[] = {
    {"FilesOfABundlesSubfolderAreNotMatched", "notes/.*\\.txt$",
     {"notes/trip/drafts/old.txt", "notes/trip/drafts/deeper/d.txt", "notes/trip/index.html"},
     {"notes/trip/top.txt", "notes/loose/l.txt"}},
    {"ABundlesSubfolderIsMatched", "trip/drafts$", {"notes/trip/top.txt", "notes/loose/l.txt"},
     {"notes/trip/drafts/old.txt", "notes/trip/drafts/deeper/d.txt"}},
    {"FoldersBelowABundlesSubfolderAreNotMatched", "drafts/deeper$", {"notes/trip/drafts/deeper/d.txt", "notes/trip/drafts/old.txt"}, {}},
    {"AFolderTakesItsFilesAndPagesAlong", "notes/loose$", {"notes/trip/top.txt"},
     {"notes/loose/l.txt", "notes/loose/page/index.html"}},
    {"ABundlesFolderTakesTheBundleAlong", "notes/trip$", {"notes/loose/l.txt"}, {"notes/trip/index.html", "notes/trip/top.txt"}},
    {"FilesBelowTheFolderOfAFrontPageBundleAreNotMatched", "notes/.*\\.txt$",
     {"notes/loose/l.txt", "notes/trip/top.txt", "notes/trip/drafts/old.txt"}, {}, true},
    {"AFolderOfAFrontPageBundleIsMatched", "content/notes$", {}, {"notes/loose/l.txt", "notes/trip/top.txt"}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoIgnoreFiles, ::testing::ValuesIn(kIgnoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hugo's page bundles are each language's own: an index file of another language inside a
// bundle makes a page of its own, which Hugo published below that language's folder.
TEST_F(HugoTree, APageOfAnotherLanguageInsideABundleIsImported) {
    write_plain_site("[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("content/docs/guide/index.md", "---\ntitle: Guide\n---\nGuide text.\n");
    write("content/docs/guide/inner/index.fi.md", "---\ntitle: Sisempi\n---\nSisempi teksti.\n");
    write("content/docs/guide/inner/pic.png", "png");
    const std::string report = import_site();
    EXPECT_EQ(report.find("Hugo didn't publish it either"), std::string::npos) << report;
    EXPECT_NE(published("fi/docs/guide/inner/index.html").find("http-equiv=\"refresh\""), std::string::npos) << report;
    expect_published_as_hugo({{"docs/guide/index.html", true, "the bundle"},
                              {"docs/guide/inner/pic.png", true, "the bundle's file in its subfolder"},
                              {"fi/docs/guide/inner/index.html", true, "the page of the other language"}});
    bool found = false;
    for (const auto& entry : fs::recursive_directory_iterator(project() / "public")) {
        found = found || test_support::read_all(entry.path()).find("Sisempi teksti.") != std::string::npos;
    }
    EXPECT_TRUE(found) << report;
}

struct BundleLanguageCase {
    const char* name;
    const char* languages;  // the languages tables of hugo.toml
    const char* page;       // a page file of fr, below the site
    const char* named_as;   // how the line names it, or "" where fr has its own bundle or none
    std::vector<const char*> draft_sections = {};
    bool own_kept_back = false;  // Hugo kept back the bundle's version in en, the index file's
};

class HugoBundleInAnotherLanguage : public HugoTree, public ::testing::WithParamInterface<BundleLanguageCase> {};

// A page file of another language in a bundle's folder, beside its index file, below it, or in the
// same folder of that language's own content folder: Hugo published the bundle in that language too, which the
// new site doesn't have; the report names those addresses. An index file of that language makes a
// bundle of its own instead.
TEST_P(HugoBundleInAnotherLanguage, IsNamed) {
    const BundleLanguageCase& c = GetParam();
    write_plain_site(c.languages);
    write("content/notes/trip/index.md", "---\ntitle: Trip\n---\nTrip text.\n");
    write(c.page, "---\ntitle: Plus\n---\nPlus.\n");
    write("content/notes/trip/doc.pdf", "pdf");
    // Hugo gives the version only the files in folders it walks after the version's page file.
    write("content/notes/trip/aa/early.txt", "early");
    write("content/notes/trip/zz/late.txt", "late");
    const bool beside = std::string_view(c.page).starts_with("content/notes/trip/");
    for (const char* section : c.draft_sections) write(section, "---\ntitle: Notes\ndraft: true\n---\n");
    const std::string report = import_site();
    const std::string start = c.own_kept_back ? "content/notes/trip/index.md: a draft, as Hugo did not publish it in en; it published"
                                              : "content/notes/trip/: Hugo published";
    const std::string line = ::fmt::format("\n                  {} this page bundle in fr{}, as {} lies in it, which the new site doesn't: "
                                           "/fr/notes/trip/, /fr/notes/trip/doc.pdf{}\n",
                                           start, c.own_kept_back ? "" : " too", c.named_as, beside ? ", /fr/notes/trip/zz/late.txt" : "");
    const bool named = *c.named_as != '\0';
    EXPECT_EQ(report.find(named ? line : "published this page bundle") != std::string::npos, named) << report;
    // The page's own line says which of its versions Hugo kept back, where it published another.
    EXPECT_EQ(report.find("content/notes/trip/index.md: Hugo did not publish it (in en, as ") != std::string::npos, named && c.own_kept_back)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        const std::string written = test_support::read_all(*hugo / "fr/notes/trip/index.html");
        EXPECT_EQ(written.find("Trip text.") != std::string::npos, named) << written;
        if (named) {
            EXPECT_TRUE(fs::exists(*hugo / "fr/notes/trip/doc.pdf"));
            EXPECT_EQ(fs::exists(*hugo / "fr/notes/trip/zz/late.txt"), beside);
            EXPECT_FALSE(fs::exists(*hugo / "fr/notes/trip/aa/early.txt"));
        }
        EXPECT_EQ(fs::exists(*hugo / "notes/trip/index.html"), !c.own_kept_back);
    }
}

const BundleLanguageCase kBundleLanguageCases[] = {
    {"BesideItsIndex", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", "content/notes/trip/more.fr.md",
     "notes/trip/more.fr.md"},
    // Below the index file, Hugo reaches the page file when it walks its folder, whose other files
    // it walks after the page files and subfolders.
    {"InASubfolder", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", "content/notes/trip/sub/more.fr.md",
     "notes/trip/sub/more.fr.md"},
    {"BesideTheFilesOfItsSubfolder", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", "content/notes/trip/zz/more.fr.md",
     "notes/trip/zz/more.fr.md"},
    {"InTheLanguagesContentFolder", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = \"content_fr\"\n",
     "content_fr/notes/trip/more.md", "content_fr/notes/trip/more.md"},
    {"WithAnIndexInTheLanguagesContentFolder", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = \"content_fr\"\n",
     "content_fr/notes/trip/index.md", ""},
    // A draft section or the cascade of the page's own language keeps back that language's version
    // alone, and those of the other language keep back the other.
    {"BelowADraftSectionOfTheIndexsLanguage", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", "content/notes/trip/more.fr.md",
     "notes/trip/more.fr.md", {"content/notes/_index.md"}, true},
    {"BelowADraftSectionOfEachLanguage", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", "content/notes/trip/more.fr.md", "",
     {"content/notes/_index.md", "content/notes/_index.fr.md"}, true},
    {"DraftByTheCascadeOfTheIndexsLanguage", "[languages.en]\nweight = 1\n[languages.en.cascade]\ndraft = true\n[languages.fr]\nweight = 2\n",
     "content/notes/trip/more.fr.md", "notes/trip/more.fr.md", {}, true},
    {"DraftByTheCascadeOfTheOtherLanguage", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n[languages.fr.cascade]\ndraft = true\n",
     "content/notes/trip/more.fr.md", ""},
    {"BelowADraftSectionOfTheOtherLanguage", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", "content/notes/trip/more.fr.md", "",
     {"content/notes/_index.fr.md"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoBundleInAnotherLanguage, ::testing::ValuesIn(kBundleLanguageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The front page's bundle is the whole content folder: a page file of another language anywhere in
// it made Hugo publish a copy of the front page in that language, with the pages of its tags; the
// new site has no such copy, and the report names its address and the tags' old addresses.
struct FrontPageCopyCase {
    const char* name;
    const char* settings;
    const char* address;  // where Hugo wrote the copy
    const char* line;
    std::vector<std::string> tag_addresses;
    const char* tag_line;
};

class HugoFrontPageCopy : public HugoTree, public ::testing::WithParamInterface<FrontPageCopyCase> {};

TEST_P(HugoFrontPageCopy, IsNamed) {
    const FrontPageCopyCase& c = GetParam();
    write("hugo.toml", ::fmt::format("baseURL = \"https://example.org/\"\ndefaultContentLanguage = \"fr\"\n{}"
                                     "[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
                                     c.settings));
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/index.md", "---\ntitle: Home\ntags: [go]\n---\nHome text.\n");
    write("content/notes/other.en.md", "---\ntitle: Other\n---\nOther text.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("\n                  content/index.md: Hugo published this page bundle in en too, as notes/other.en.md "
                                        "lies in its bundle, the whole of content/, which the new site doesn't: {}\n",
                                        c.line)),
              std::string::npos)
        << report;
    const std::string old_addresses = report.substr(report.find("\nOld addresses: "));
    for (const std::string& address : c.tag_addresses) EXPECT_NE(old_addresses.find("\n    " + address + "\n"), std::string::npos) << address;
    EXPECT_NE(report.find(::fmt::format("\n                  {}: {}\n", c.tag_addresses.front(), c.tag_line)), std::string::npos) << report;
    const std::optional<fs::path> hugo = hugo_output();
    if (!hugo) return;
    if (std::string_view(c.address).ends_with(".html")) {
        EXPECT_NE(test_support::read_all(*hugo / hugo::url_to_output_path(c.address)).find("Home text."), std::string::npos);
    }
    for (const std::string& address : c.tag_addresses) EXPECT_TRUE(hugo::is_published(*hugo, address)) << address << " by Hugo";
}

const FrontPageCopyCase kFrontPageCopyCases[] = {
    {"UglyUrls", "uglyURLs = true\n", "/en/.html", "/en/.html", {"/en/tags/go.html", "/en/tags/go/index.xml"},
     "'go' is at /tags/go/ (the main language's pages alone)"},
    // The front page itself raced the front page Hugo made in fr: the new site keeps it back.
    {"RacingTheLanguagesFrontPage", "", "/en/",
     "/en/ (where it wrote the en front page it made itself too, and qel can't tell which of them the file holds)",
     {"/en/tags/go/", "/en/tags/go/index.xml"}, "no page, as the main language's pages that have 'go' are kept back"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoFrontPageCopy, ::testing::ValuesIn(kFrontPageCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A headless bundle's version in another language is headless too: Hugo published its files alone.
TEST_F(HugoTree, HeadlessBundleInAnotherLanguageHasItsFilesNamed) {
    write_plain_site("[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n");
    write("content/trip/index.md", "---\ntitle: Trip\nheadless: true\n---\nTrip text.\n");
    write("content/trip/more.de.md", "---\ntitle: Mehr\n---\nMehr.\n");
    write("content/trip/plan.pdf", "pdf");
    write("content/trip/drafts/old.txt", "old");
    const std::string report = import_site();
    EXPECT_NE(report.find("\n                  content/trip/: Hugo published the files of this page bundle in de too, as trip/more.de.md lies in "
                          "it, which the new site doesn't: /de/trip/plan.pdf\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "de/trip/plan.pdf"));
        EXPECT_FALSE(fs::exists(*hugo / "de/trip/index.html"));
        EXPECT_FALSE(fs::exists(*hugo / "de/trip/drafts/old.txt"));
    }
}

// The bundle of a page named index by its slug has its files in the folder above the page's
// address, in the other language too.
TEST_F(HugoTree, BundleNamedIndexInAnotherLanguageIsNamedWithItsFiles) {
    write_plain_site("[permalinks]\ndocs = '/d/:slug'\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("content/docs/guide/index.md", "---\ntitle: Guide\nslug: index\n---\nText.\n");
    write("content/docs/guide/more.fr.md", "---\ntitle: Plus\n---\nPlus.\n");
    write("content/docs/guide/map.png", "png");
    const std::string report = import_site();
    EXPECT_NE(report.find("content/docs/guide/: Hugo published this page bundle in fr too, as docs/guide/more.fr.md lies in it, which "
                          "the new site doesn't: /fr/d/index/, /fr/d/map.png\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* file : {"fr/d/index/index.html", "fr/d/map.png"}) EXPECT_TRUE(fs::exists(*hugo / file)) << file;
    }
}

// A section Hugo didn't render (_build render = never, its own or from its cascade) but whose
// files it published, and those of the pages below it: the new site keeps the section back and
// its files published where Hugo published them.
TEST_F(HugoTree, FilesOfASectionKeptBackStayPublished) {
    write_plain_site();
    write("layouts/_default/list.html", "List.");
    write("content/own/_index.md", "---\ntitle: Own\n_build:\n  render: never\n---\n");
    write("content/own/s.txt", "own file");
    write("content/own/p/index.md", "---\ntitle: P\n---\nText of p.\n");
    write("content/own/p/f.txt", "file of p");
    write("content/cascaded/_index.md", "---\ntitle: Cascaded\ncascade:\n  _build:\n    render: never\n---\n");
    write("content/cascaded/s.txt", "cascaded file");
    write("content/cascaded/c/index.md", "---\ntitle: C\n---\nText of c.\n");
    write("content/cascaded/c/f.txt", "file of c");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find("content/own/_index.md: Hugo did not publish it (_build render = never): imported as a draft in "
                          "content/own/unpublished/, as its files stay published in content/own/ where Hugo published them"),
              std::string::npos)
        << report;
    expect_published_as_hugo({{"own/s.txt", true, "the section's file"},
                              {"own/p/f.txt", true, "the file of a page below it"},
                              {"own/p/index.html", true, "the page below it"},
                              {"own/index.html", false, "the section"},
                              {"cascaded/s.txt", true, "the file of the section its cascade keeps back"},
                              {"cascaded/c/f.txt", true, "the file of the page its cascade keeps back"},
                              {"cascaded/c/index.html", false, "that page"},
                              {"cascaded/index.html", false, "that section"}});
    expect_no_file_holds(project() / "public", "Text of c.");
}

// A section version whose expiry dates disagree may or may not be published by Hugo from build to
// build, and its files with it: the new site keeps it back, serves the files where another version
// published them, and names the address the unsure version may have given them.
TEST_F(HugoTree, FilesOfAnUnsureSectionVersionAreNamed) {
    write_plain_site("defaultContentLanguage = 'en'\ndefaultContentLanguageInSubdir = true\n[languages.en]\nweight = 1\n"
                     "[languages.de]\nweight = 2\n");
    write("layouts/_default/list.html", "List.");
    write("content/Archive/Old Stuff/_index.md", "+++\ntitle = 'Old'\nexpiryDate = 2015-01-01\nEXPIRYDATE = 2099-01-01\n+++\n");
    write("content/Archive/Old Stuff/_index.de.md", "+++\ntitle = 'Alt'\n+++\n");
    write("content/Archive/Old Stuff/list.txt", "list");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find("content/Archive/Old Stuff/list.txt: Hugo may also have published it at /en/archive/old-stuff/list.txt, with a "
                          "page the import keeps back"),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::exists(project() / "public/de/archive/old-stuff/list.txt"));
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "de/archive/old-stuff/list.txt"));
}

// A list's address holds no date, so where the site publishes future and expired pages, dates
// whose spellings disagree decide nothing: a section's version Hugo didn't render still
// publishes its files in its language's folder, and one it rendered is published.
TEST_F(HugoTree, DatesThatDecideNothingKeepNoSectionBack) {
    write_plain_site("buildFuture = true\nbuildExpired = true\ndefaultContentLanguage = 'fr'\ndefaultContentLanguageInSubdir = true\n"
                     "[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n");
    write("layouts/_default/list.html", "List.");
    write("content/notes/_index.md", "---\ntitle: Notes\n---\n");
    write("content/notes/_index.en.md", "+++\ntitle = 'Notes'\npublishDate = 2015-01-01\nPUBLISHDATE = 2099-01-01\n[_build]\nrender = 'never'\n+++\n");
    write("content/notes/list.txt", "list");
    write("content/docs/_index.en.md", "---\ntitle: Docs\nexpiryDate: 2020-01-01\nEXPIRYDATE: 2099-01-01\n---\n");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_EQ(report.find("disagree"), std::string::npos) << report;
    expect_published_as_hugo({{"fr/notes/list.txt", true, "the section's file"},
                              {"en/notes/list.txt", true, "its file for the version not rendered"},
                              {"en/notes/index.html", false, "the version not rendered"},
                              {"en/docs/index.html", true, "the section whose expiry dates disagree"}});
}

// A bundle's version whose slug gives it a folder of its own: Hugo gave each version its own copy
// of the files, below its address, where the page's relative links find them.
TEST_F(HugoTree, EachVersionOfABundleInAFolderOfItsOwnHasItsFiles) {
    write_plain_site("defaultContentLanguage = 'fr'\ndefaultContentLanguageInSubdir = true\n[languages.fr]\nweight = 1\n"
                     "[languages.en]\nweight = 2\n");
    write("content/notes/tide/index.md", "---\ntitle: Marée\n---\n[Notes](notes.txt)\n");
    write("content/notes/tide/index.en.md", "---\ntitle: Tide\nslug: tide-in-english\n---\n[Notes](notes.txt)\n");
    write("content/notes/tide/notes.txt", "notes");
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_EQ(published("notes/tide/notes.txt"), "notes") << report;
    EXPECT_EQ(published("notes/tide-in-english/notes.txt"), "notes") << report;
    if (with_hugo) {
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/fr/notes/tide/notes.txt"));
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/en/notes/tide-in-english/notes.txt"));
    }
}

// A section's file goes with the section's versions only where one is in the file's language:
// Hugo published any other at its own path below its language's folder. A version in another
// language's content folder, which qel doesn't read, had its share too, which is named.
TEST_F(HugoTree, FilesOfASectionFollowTheLanguagesOfItsVersions) {
    write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = 'content_fr'\n"
                     "[languages.de]\nweight = 3\n");
    write("layouts/_default/list.html", "List.");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content_fr/posts/_index.md", "---\ntitle: Billets\n---\n");
    write("content/posts/cover.png", "png");
    write("content/posts/plan.fr.pdf", "pdf");
    write("content/posts/only.de.txt", "de");
    write("content/Notes/_index.fr.md", "---\ntitle: Notes\n---\n");
    write("content/Notes/list.txt", "list");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    for (const char* file : {"cover.png", "plan.fr.pdf"}) {
        EXPECT_NE(report.find(::fmt::format("content/posts/{0}: Hugo also published it at /fr/posts/{0} for the section's fr page in "
                                            "another content folder, which qel doesn't read",
                                            file)),
                  std::string::npos)
            << report;
    }
    EXPECT_EQ(report.find("/fr/posts/only.de.txt"), std::string::npos) << report;
    EXPECT_EQ(report.find("versions of the page that are not published"), std::string::npos) << report;
    expect_published_as_hugo({{"posts/cover.png", true, "the file of the default language"},
                              {"de/posts/only.de.txt", true, "the file of a language without a version, in its folder"},
                              {"posts/only.de.txt", false, "that file with the versions of other languages"},
                              {"posts/plan.fr.pdf", true, "the French file, which the English version has too"},
                              {"Notes/list.txt", true, "the file of the default language beside a French version alone"},
                              {"fr/notes/list.txt", false, "that file with the French version"}});
}

// A page whose outputs hold no HTML is in Hugo's site all the same: its files were published,
// unless _build publishResources is off.
TEST_F(HugoTree, FilesOfAPageWithoutAnHtmlOutputStayPublished) {
    write_plain_site();
    write("content/notes/b/index.md", "---\ntitle: B\noutputs: json\n---\nText of b.\n");
    write("content/notes/b/f.txt", "file of b");
    write("content/notes/c/index.md", "---\ntitle: C\noutputs: json\n_build:\n  publishResources: false\n---\nText of c.\n");
    write("content/notes/c/g.txt", "file of c");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_EQ(report.find("its files are not published either: f.txt"), std::string::npos) << report;
    expect_published_as_hugo({{"notes/b/f.txt", true, "the file of the page without HTML"},
                              {"notes/b/index.html", false, "that page"},
                              {"notes/c/g.txt", false, "the file of the page without HTML or published files"}});
    expect_no_file_holds(project() / "public", "Text of b.");
}

// A version of an Org bundle that Hugo published, beside one it only published the files of:
// the files stay published where Hugo published them for the other, and the line of the
// version names the addresses they had for it.
TEST_F(HugoTree, AnUnconvertedVersionNamesTheAddressesOfItsFiles) {
    write_plain_site("defaultContentLanguage = 'fr'\n[languages.fr]\nweight = 1\n[languages.de]\nweight = 2\n");
    write("content/posts/h/index.org", "#+title: H\n#+headless: true\n\nText.\n");
    write("content/posts/h/index.de.org", "#+title: HD\n\nText de.\n");
    write("content/posts/h/notes.txt", "notes");
    const std::string report = import_site();
    EXPECT_NE(report.find("posts/h/index.de.org: an Org page, which qel can't convert: left out; Hugo published the files of its "
                          "page bundle for it at /de/posts/h/notes.txt, which the new site doesn't serve\n"),
              std::string::npos)
        << report;
    expect_published_as_hugo({{"posts/h/notes.txt", true, "the file of the version not rendered"}});
    if (const auto hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "de/posts/h/notes.txt"));
}

// Below a section whose cascade keeps its pages back, a bundle's file that a file for its language
// replaced (plan.pdf beside plan.en.pdf) stays out, though the other files stay published.
TEST_F(HugoTree, AReplacedFileOfABundleBelowASectionKeptBackStaysOut) {
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ndisabled = true\n");
    write("layouts/_default/list.html", "List.");
    write("content/posts/_index.md", "---\ntitle: Posts\ncascade:\n  _build:\n    render: link\n---\n");
    write("content/posts/b/index.md", "---\ntitle: B\n---\nText of b.\n");
    write("content/posts/b/index.fr.md", "---\ntitle: BF\n---\nText of bf.\n");
    write("content/posts/b/plan.pdf", "REPLACED");
    write("content/posts/b/plan.en.pdf", "english");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    expect_published_as_hugo({{"posts/b/plan.en.pdf", true, "the file for the language"}, {"posts/b/plan.pdf", false, "the file it replaced"}});
}

// A bundle Hugo didn't render whose url names a file (/moved/doc.json): it published the files
// alone, in the folder of that file (the top of the site for /doc.json), so the new site
// publishes them there, the page kept back below them, and no address shows the page's slug.
struct FileUrlCase {
    const char* name;
    const char* front;   // YAML front matter lines after the title
    const char* file;    // where Hugo 0.111 published the bundle's file
    const char* output;  // where Hugo would have written the page
    const char* line;    // the report's line on the page, after its path
};

class HugoFileUrlBundle : public HugoTree, public ::testing::WithParamInterface<FileUrlCase> {};

TEST_P(HugoFileUrlBundle, FilesStayWhereHugoPublishedThem) {
    const FileUrlCase& c = GetParam();
    write_plain_site();
    write("content/_index.md", "---\ntitle: Home\n---\n");
    write("content/trip/index.md", ::fmt::format("---\ntitle: Trip\nslug: secret-slug\n{}---\nText.\n", c.front));
    write("content/trip/pic.txt", "file of trip");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find(::fmt::format("content/trip/index.md: {}\n", c.line)), std::string::npos) << report;
    EXPECT_EQ(report.find("secret-slug"), std::string::npos) << report;
    EXPECT_EQ(report.find("copied again"), std::string::npos) << report;
    expect_published_as_hugo({{c.file, true, "the file"}, {c.output, false, "the page"}});
    for (const auto& entry : fs::recursive_directory_iterator(project() / "public")) {
        EXPECT_EQ(entry.path().string().find("secret-slug"), std::string::npos) << entry.path();
    }
}

const FileUrlCase kFileUrlCases[] = {
    {"InAFolder", "url: /moved/doc.json\n_build:\n  render: never\n", "moved/pic.txt", "moved/doc.json",
     "Hugo did not publish it (_build render = never): imported as a draft in content/moved/unpublished/, as its files stay "
     "published in content/moved/ where Hugo published them"},
    {"AtTheTop", "url: /doc.json\n_build:\n  render: never\n", "pic.txt", "doc.json",
     "Hugo did not publish it (_build render = never): imported as a draft in content/unpublished/, as its files stay "
     "published at the top of content/ where Hugo published them"},
    {"HeadlessAtTheTopAsAnHtmlFile", "url: /doc.html\nheadless: true\n", "pic.txt", "doc.html",
     "Hugo did not publish it (a headless bundle): imported as a draft in content/unpublished/, as its files stay "
     "published at the top of content/ where Hugo published them"},
};

INSTANTIATE_TEST_SUITE_P(Urls, HugoFileUrlBundle, ::testing::ValuesIn(kFileUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An Org bundle Hugo didn't render whose url names a file at the top: qel can't convert its page,
// and its files stay published at the top, where Hugo published them.
TEST_F(HugoTree, FilesOfAnOrgBundleKeptBackWithAFileUrlAtTheTop) {
    write_plain_site();
    write("content/_index.md", "---\ntitle: Home\n---\n");
    write("content/notes/o/index.org", "#+title: Org\n#+headless: true\n#+url: /o.json\n\nText.\n");
    write("content/notes/o/data.txt", "file of o");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find("the files of its page bundle stay published at the top of content/ where Hugo published them: data.txt\n"),
              std::string::npos)
        << report;
    expect_published_as_hugo({{"data.txt", true, "the file"}, {"notes/o/data.txt", false, "the file in the bundle's folder"}});
}

// A slug ending in white space gives the page an address ending in '-' (my-slug-), but Hugo
// published the bundle's files below the slug without it.
TEST_F(HugoTree, FilesOfABundleWhoseSlugEndsInWhiteSpace) {
    write_plain_site();
    write("content/docs/guide/index.md", "---\ntitle: Guide\nslug: |+\n  my-slug\n\n---\nText.\n");
    write("content/docs/guide/images/map.png", "png");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_EQ(report.find("my-slug-/images"), std::string::npos) << report;
    EXPECT_NE(published("docs/my-slug/index.html").find("Text."), std::string::npos);
    expect_published_as_hugo({{"docs/my-slug/images/map.png", true, "the file"}, {"docs/my-slug-/images/map.png", false, "below the '-'"}});
}

// A page named index by its slug, by a pattern ending in that name, is at /d/index/, but Hugo
// published its bundle's files in /d/.
TEST_F(HugoTree, FilesOfABundleNamedIndexByItsSlug) {
    write_plain_site("[permalinks]\ndocs = '/d/:slug'\n");
    write("content/docs/guide/index.md", "---\ntitle: Guide\nslug: index\n---\nText.\n");
    write("content/docs/guide/images/map.png", "png");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    expect_published_as_hugo({{"d/images/map.png", true, "the file"}, {"d/index/images/map.png", false, "below the page's address"}});
}

// A section whose list page is in a format qel can't convert (Org) is a section all the same:
// :sections names it in the addresses of its pages.
TEST_F(HugoTree, AnOrgSectionIsPartOfTheSections) {
    write_plain_site("[permalinks]\nposts = '/:sections/:slug/'\n");
    write("layouts/_default/list.html", "x");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/sub/_index.org", "#+title: Sub\n");
    write("content/posts/sub/a.md", "---\ntitle: A\nslug: a\n---\nText of a.\n");
    const std::string report = import_site();
    EXPECT_NE(published("posts/sub/a/index.html").find("Text of a."), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/a"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "posts/sub/a/index.html").find("Text of a."), std::string::npos);
    }
}

// The files beside a section's Org page are published by Hugo at the section's address: the
// import copies them there again, or, where the new site can't serve that address, names it.
TEST_F(HugoTree, FilesOfAnOrgSectionKeepOrNameTheirAddress) {
    struct Case {
        const char* settings;
        const char* section;
        const char* address;
        bool served;
    };
    const char* const languages = "defaultContentLanguage = 'de'\ndefaultContentLanguageInSubdir = true\n[languages.de]\n[languages.en]\n";
    for (const Case& form : {Case{languages, "My Notes", "de/my-notes/data.txt", true}, Case{"uglyURLs = true\n", "café/docs", "café/docs/data.txt", false}}) {
        write_plain_site(form.settings);
        write("layouts/_default/list.html", "x");
        write(::fmt::format("content/{}/_index.org", form.section), "#+title: Notes\n");
        write(::fmt::format("content/{}/data.txt", form.section), "DATA");
        write(::fmt::format("content/{}/a.md", form.section), marked_page("A"));
        const std::string report = import_site();
        EXPECT_EQ(exit_status_, 0) << report;
        if (form.served) {
            EXPECT_EQ(published(form.address), "DATA") << form.address << "\n" << report;
        } else {
            EXPECT_NE(report.find(::fmt::format("  Missing other files: 1\n    /{}\n", form.address)), std::string::npos) << report;
        }
        if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / form.address)) << form.address;
        fs::remove_all(project());
        fs::remove_all(temp_.path() / "hugo-public");
        fs::remove_all(temp_.path() / "site/content");
    }
}

// The list and feed Hugo wrote for a section whose list page qel can't convert are named missing,
// worked out from the content.
TEST_F(HugoTree, TheListAndFeedOfAnOrgSectionAreNamed) {
    write_plain_site();
    write("hugo.toml", "title = \"T\"\nuglyURLs = true\ndisableKinds = [\"taxonomy\", \"term\", \"sitemap\"]\n");
    write("layouts/_default/list.html", "List.");
    write("content/guides/log/_index.org", "#+title: Log\n");
    write("content/guides/log/index.md", "---\ntitle: Own\n---\nOwn text.\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* file : {"guides/log.html", "guides/log/index.xml", "guides/log/index.html"}) {
            EXPECT_TRUE(fs::is_regular_file(*hugo / file)) << file;
        }
    }
    const std::string report = import_site();
    EXPECT_NE(report.find("\n    /guides/log.html\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n    /guides/log/index.xml\n"), std::string::npos) << report;
}

// The new site's pages are in Hugo's default content language: <html lang> says so.
TEST_F(HugoTree, TheSitesLanguageIsHugosDefaultContentLanguage) {
    write_plain_site("defaultContentLanguage = 'fi'\n");
    write("content/tervetuloa.md", "---\ntitle: Tervetuloa\n---\nTämä on suomea.\n");
    import_site();
    EXPECT_EQ(exit_status_, 0);
    EXPECT_NE(test_support::read_all(project() / "qel.toml").find("\nlang = \"fi\"\n"), std::string::npos)
        << test_support::read_all(project() / "qel.toml");
    EXPECT_NE(published("tervetuloa/index.html").find("<html lang=\"fi\""), std::string::npos) << published("tervetuloa/index.html");
}

// Pages Hugo published though a setting seems to keep them back: outputs that name only the feed
// where feeds are off (Hugo falls back to HTML), and a page below the expired list of a taxonomy.
TEST_F(HugoTree, PagesHugoPublishedAreNotGivenAFalseReason) {
    write_plain_site("[outputs]\nsection = ['rss']\npage = ['rss']\n");
    write("layouts/_default/list.html", "List.");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/p.md", "---\ntitle: P\n---\nText of p.\n");
    write("content/tags/_index.md", "---\ntitle: Tags\nexpiryDate: 2020-01-01\n---\n");
    write("content/tags/x.md", "---\ntitle: X\n---\nText of x.\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("holds no HTML"), std::string::npos) << report;
    EXPECT_EQ(report.find("tags/x.md: it lies below"), std::string::npos) << report;
    expect_published_as_hugo({{"posts/index.html", true, "the section"}, {"posts/p/index.html", true, "its page"},
                              {"tags/x/index.html", true, "the page below the expired taxonomy list"}});
}

// A section that Hugo may or may not have kept back, as it takes either of two spellings of a key
// that disagree: the pages below it are drafts for that reason, not for front matter qel can't read.
TEST_F(HugoTree, PagesBelowASectionWhoseKeysDisagreeAreToldWhy) {
    write_plain_site();
    write("content/posts/_index.md", "---\ntitle: Posts\nexpiryDate: 2020-01-01\nEXPIRYDATE: 2099-01-01\n---\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("posts/a.md: it lies below content/posts/_index.md, which Hugo may have kept back: expiryDate and EXPIRYDATE "
                          "disagree, and Hugo takes either"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("whose front matter can't be read"), std::string::npos) << report;
    EXPECT_NE(page("posts/a/index.md").find("\ndraft = true\n"), std::string::npos) << page("posts/a/index.md");
}

}  // namespace
}  // namespace qel
