// Whole imports of small Hugo trees without Hugo's public/: the old-address check works out the
// files Hugo wrote beside its pages (taxonomy lists, feeds, sitemaps, the files of bundles and
// sections) as Hugo 0.111 wrote them, and counts none as working that the new site lacks.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct SiteFilesCase {
    const char* name;
    const char* settings;                 // hugo.toml after the title and baseURL
    std::vector<const char*> files;       // below content/: "PATH" or "PATH|TEXT"
    std::vector<const char*> expected;    // lines of the report
    std::vector<const char*> not_written; // addresses Hugo didn't write, which the check must not list
};

// A site of the files given, each page showing its title.
class HugoContentTree : public HugoTree {
protected:
    void write_site(const char* settings, const std::vector<const char*>& files) const {
        write("hugo.toml", ::fmt::format("title = \"T\"\nbaseURL = \"https://example.org/\"\n{}", settings));
        write("layouts/_default/single.html", "{{ .Title }}");
        write("layouts/_default/list.html", "{{ .Title }}");
        write("layouts/index.html", "{{ .Title }}");
        for (const std::string file : files) {
            const std::size_t bar = file.find('|');
            const std::string path = file.substr(0, bar);
            const std::string text = bar != std::string::npos ? file.substr(bar + 1)
                                     : path.ends_with(".md") ? ::fmt::format("+++\ntitle = \"{}\"\n+++\nText.\n", path)
                                                             : "file " + path;
            write(fs::path("content") / path, text);
        }
    }
};

class HugoSiteFiles : public HugoContentTree, public ::testing::WithParamInterface<SiteFilesCase> {};

// The addresses the report lists as missing.
std::set<std::string> listed_missing(const std::string& report) {
    std::set<std::string> listed;
    std::istringstream lines(report.substr(report.find("\nOld addresses: ")));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("    /")) listed.insert(line.substr(4));
    }
    return listed;
}

// Every file Hugo wrote besides its HTML pages, and every taxonomy list, is served by the new site
// or listed missing, and everything listed missing is a file Hugo wrote.
TEST_P(HugoSiteFiles, HugosFilesAreReachedOrListed) {
    const SiteFilesCase& c = GetParam();
    write_site(c.settings, c.files);
    const std::string report = import_site();
    for (const char* lines : c.expected) EXPECT_NE(report.find(lines), std::string::npos) << report;
    const std::set<std::string> missing = listed_missing(report);
    for (const char* address : c.not_written) EXPECT_FALSE(missing.contains(address)) << address << "\n" << report;
    const std::optional<fs::path> hugo = hugo_output();
    if (!hugo) return;
    for (const std::string& address : missing) {
        EXPECT_TRUE(fs::is_regular_file(*hugo / hugo::url_to_output_path(address))) << "Hugo wrote no " << address;
    }
    for (const auto& entry : fs::recursive_directory_iterator(*hugo)) {
        const std::string path = entry.path().lexically_relative(*hugo).generic_string();
        const bool taxonomy = path.ends_with("series/index.html") || path.ends_with("categories/index.html");
        if (!entry.is_regular_file() || (path.ends_with(".html") && !taxonomy)) continue;
        const std::string address = "/" + (taxonomy ? path.substr(0, path.size() - 10) : path);
        const bool served = fs::is_regular_file(project() / "public" / path);
        EXPECT_TRUE(served || missing.contains(address)) << address << "\n" << report;
        if (served && !taxonomy && !path.ends_with(".xml")) {
            EXPECT_EQ(published(path), test_support::read_all(entry.path())) << path;
        }
    }
}

const SiteFilesCase kSiteFilesCases[] = {
    {"TaxonomyListsFeedsAndTheSitemap",
     "[taxonomies]\nseries = \"series\"\n",
     {"_index.md", "posts/_index.md", "posts/a.md", "news/b.md"},
     {"  Missing pages: 2\n    /news/\n    /series/\n  Missing other files: 2\n    /news/index.xml\n    /series/index.xml\n"},
     {"/tags/", "/categories/", "/posts/a/index.xml"}},
    {"UglyLanguagesOutputsAndBundleFiles",
     "uglyURLs = true\ndisableKinds = [\"taxonomy\", \"term\"]\n[outputs]\nhome = [\"HTML\"]\n"
     "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n",
     {"posts/_index.md", "posts/b/index.md", "posts/b/index.fi.md", "posts/b/50% off.txt", "posts/b/plan.fi.txt",
      "posts/b/img/A b.txt", "posts/data.txt", "posts/at@home/index.md", "posts/at@home/index.fi.md", "posts/at@home/x.txt"},
     // The Finnish version's files are copied to where Hugo published them, but not where the new
     // site would publish a copy elsewhere (at@home is at-home here).
     {"  Files         5 page files, 0 from static/, 3 copied again to their old addresses\n",
      "  Missing other files: 5\n    /en/sitemap.xml\n    /fi/posts/at@home/x.txt\n    /fi/posts/index.xml\n    /fi/sitemap.xml\n"
      "    /posts/at@home/x.txt\n",
      "\nBuild: 0 errors, 0 warnings.\n"},
     {"/index.xml", "/fi/index.xml", "/series/", "/tags/", "/posts.htmlindex.xml", "/fi/posts/data.txt"}},
    // Hugo drops the whole tree of a language whose front page it kept back, and writes its sitemap.
    {"DraftFrontPage",
     "",
     {"_index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n", "posts/a.md|+++\ntitle = \"A\"\ntags = [\"go\"]\ncategories = [\"c\"]\n+++\n"},
     {"\nOld addresses: 1 of 1 work"},
     {"/categories/", "/categories/index.xml", "/index.xml", "/tags/index.xml", "/posts/"}},
    {"FrontPageOfOneLanguageExpired",
     "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n",
     {"_index.fr.md|+++\ntitle = \"Accueil\"\nexpiryDate = 2020-01-01\n+++\n", "posts/a.md|+++\ntitle = \"A\"\ntags = [\"go\"]\n+++\n",
      "posts/a.fr.md|+++\ntitle = \"A\"\ntags = [\"go\"]\n+++\n"},
     {},
     {"/fr/", "/fr/index.xml", "/fr/categories/", "/fr/tags/", "/fr/tags/go/", "/fr/posts/", "/fr/posts/a/"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoSiteFiles, ::testing::ValuesIn(kSiteFilesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files Hugo published at their own paths below the content folder: those of a front page that
// makes the whole folder one page bundle, those beside no section's page, and those in the folders
// of a bundle, whatever their names. The new site serves each there, or the report names it.
struct OwnPathCase {
    const char* name;
    const char* settings;
    std::vector<const char*> files;                            // as SiteFilesCase's, "../" for the site's other folders
    std::vector<const char*> served;                           // paths below the site's address
    std::vector<std::pair<const char*, const char*>> named;    // a path Hugo published, the report's line on it
};

class HugoOwnPaths : public HugoContentTree, public ::testing::WithParamInterface<OwnPathCase> {};

TEST_P(HugoOwnPaths, FilesKeepTheirPathsOrAreNamed) {
    const OwnPathCase& c = GetParam();
    write_site(c.settings, c.files);
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* path : c.served) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / path)) << path << "\n" << report;
        if (hugo) EXPECT_EQ(published(path), test_support::read_all(*hugo / path)) << path << " by Hugo";
    }
    for (const auto& [path, line] : c.named) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        EXPECT_FALSE(fs::exists(project() / "public" / path)) << path;
        if (hugo) EXPECT_TRUE(fs::is_regular_file(*hugo / path)) << path << " by Hugo";
    }
}

const OwnPathCase kOwnPathCases[] = {
    {"FrontPageBundle",
     "uglyURLs = true\n",
     {"index.md", "Tide-21/archive.zip", "Tide-21/back.txt~", "docs/Boat Log/index.md", "docs/Boat Log/notes.en.txt", "posts/w/index.md",
      "posts/w/#autosave.txt", "posts/w/.hidden.txt"},
     {"Tide-21/archive.zip", "docs/Boat Log/notes.en.txt", "posts/w/#autosave.txt"},
     {{".html", "index.md: Hugo published this page at /.html (uglyURLs)"},
      {"Tide-21/back.txt~", "Tide-21/back.txt~: not imported, an editor's backup by its name"},
      {"posts/w/.hidden.txt", "posts/w/.hidden.txt: not imported, a dotfile"}}},
    // The front page has no en version: Hugo gave its bundle's en files, and each other file
    // without an en one of its name, to the first en page it read, wherever that was.
    {"FrontPageBundleWithoutAPageOfALanguage",
     "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md", "posts/_index.md", "posts/t.mkd", "posts/t.en.mkd", "e.en.txt", "f.txt"},
     {"posts/t.mkd", "f.txt"},
     {{"e.en.txt", "content/e.en.txt: left out, the front page, whose bundle is the whole of content/, has no en version; where Hugo "
                   "published the front page's other versions, it published it with them at /e.en.txt, which the new site doesn't "
                   "serve\n"}}},
    // Only one language enabled: Hugo's pages and the front page's files have no language folder.
    {"FrontPageBundleOfTheOneLanguageEnabled",
     "uglyURLs = true\ndefaultContentLanguageInSubdir = true\ndisableLanguages = [\"fr\"]\n"
     "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n",
     {"index.md", "notes/plan.fr.txt", "notes/list.txt"},
     {"notes/list.txt"},
     {{"notes/plan.fr.txt", "content/notes/plan.fr.txt: left out, the front page, whose bundle is the whole of content/, has no fr version; "
                            "where Hugo published the front page's other versions, it published it with them at /notes/plan.fr.txt, "
                            "which the new site doesn't serve\n"}}},
    {"FrontPageBundleAndASectionOfALanguageItLacks",
     "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md", "posts/_index.md", "posts/_index.en.md", "posts/t.mkd", "posts/t.en.mkd", "f.txt"},
     {"posts/t.mkd", "f.txt"},
     {{"en/posts/t.en.mkd", "content/posts/t.en.mkd: left out, the front page, whose bundle is the whole of content/, has no en "
                            "version; a file of the same name takes its place in the others; Hugo published it at /en/posts/t.en.mkd "
                            "with content/posts/_index.en.md, the first en page it read in content/"},
      {"en/posts/f.txt", "content/f.txt: Hugo published it at /en/posts/f.txt with content/posts/_index.en.md"}}},
    // A folder's index and _index pages come first as Hugo walks it, before its other files and
    // folders; the files of that page's folder are below its address by their path in there.
    {"DraftFrontPageBundleAndASectionOfALanguageItLacks",
     "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n", "Boat Log.md", "_private/Tide-3.en.md", "_private/_index.en.md",
      "_private/list.txt", "docs/Old Stuff/attach.pdf"},
     {},
     {{"en/_private/list.txt", "content/_private/list.txt: Hugo published it at /en/_private/list.txt with "
                               "content/_private/_index.en.md, the first en page it read in content/, where that page is published;"},
      {"en/_private/index.html", "so Hugo published no other page but _private/_index.en.md, the first of a language it lacks, and the "
                                 "other files only as files of these: 3 pages not imported"},
      {"en/_private/docs/Old Stuff/attach.pdf", "content/docs/Old Stuff/attach.pdf: Hugo published it at "
                                                "/en/_private/docs/Old Stuff/attach.pdf with content/_private/_index.en.md"}}},
    // That first page's own url (a section's cleaned as its paths) or a bundle's slug moves the address
    // its files are below.
    {"DraftFrontPageBundleAndASectionWithAUrl",
     "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n", "_private/_index.en.md|+++\ntitle = \"P\"\nurl = \"/Away/There/\"\n+++\n",
      "_private/list.txt", "docs/attach.pdf"},
     {},
     {{"away/there/list.txt", "content/_private/list.txt: Hugo published it at /away/there/list.txt with content/_private/_index.en.md"},
      {"away/there/docs/attach.pdf", "content/docs/attach.pdf: Hugo published it at /away/there/docs/attach.pdf with"}}},
    {"DraftFrontPageBundleAndABundleWithAUrlToAFile",
     "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n", "_private/index.en.md|+++\ntitle = \"P\"\nurl = \"x/y.html\"\n+++\n",
      "_private/list.txt"},
     {},
     {{"en/x/list.txt", "content/_private/list.txt: Hugo published it at /en/x/list.txt with content/_private/index.en.md"}}},
    {"DraftFrontPageBundleAndABundleWithASlug",
     "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n", "a/b/index.en.md|+++\ntitle = \"B\"\nslug = \"-Low Tide \"\n+++\n",
      "a/b/docs/c.pdf", "a/x.txt"},
     {},
     {{"en/a/low-tide/docs/c.pdf", "content/a/b/docs/c.pdf: Hugo published it at /en/a/low-tide/docs/c.pdf with content/a/b/index.en.md"},
      {"en/a/low-tide/a/x.txt", "content/a/x.txt: Hugo published it at /en/a/low-tide/a/x.txt with"}}},
    {"DraftFrontPageBundleAndABundleAPermalinkMayPlace",
     "defaultContentLanguage = \"fr\"\n[permalinks]\nblog = \"/p/:slug/\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n", "blog/index.en.md|+++\ntitle = \"B\"\nslug = \"s1\"\n+++\n", "blog/c.pdf"},
     {},
     {{"en/s1/c.pdf", "content/blog/c.pdf: Hugo published it with content/blog/index.en.md, the first en page it read in content/, "
                      "whose address a permalink pattern may set, below that page's address, which qel can't tell; the new site doesn't "
                      "serve it there\n"}}},
    {"FrontPageBundleAndAPageOfALanguageItLacks",
     "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n",
     {"index.md", "a.en.md", "posts/_index.en.md", "f.txt"},
     {"f.txt"},
     {{"en/f.txt", "content/f.txt: Hugo published it at /en/f.txt with the en copy it made of the front page, where it published "
                   "the front page, as content/a.en.md is the first en page it read in content/; the new site doesn't serve it there\n"}}},
    {"FilesBesideNoSectionsPage",
     "",
     {"_index.md", "docs/_index.md", "docs/Boat Log/INDEX.md", "docs/Boat Log/plan.pdf", "docs/_drafts/_index.md",
      "docs/_drafts/day/Index.markdown", "docs/_drafts/day/pic.jpg", "Notes/_index.md", "Notes/list.txt"},
     // A section's files are below its address, as a bundle's are.
     {"docs/Boat Log/plan.pdf", "docs/_drafts/day/pic.jpg", "notes/list.txt"},
     {}},
    {"FilesOfALanguageBesideNoSectionsPage",
     "defaultContentLanguageInSubdir = true\n[languages.en]\nweight = 1\n[languages.sv]\nweight = 2\n",
     {"_index.md", "docs/_index.md", "docs/trip/INDEX.md", "docs/trip/drafts/old.sv.txt", "docs/trip/plan.pdf"},
     {"sv/docs/trip/drafts/old.sv.txt", "en/docs/trip/plan.pdf"},
     {}},
    {"NamesBelowABundlesFolder",
     "",
     {"_index.md", "posts/w/index.md", "posts/w/#top.txt", "posts/w/sub/#a.txt", "posts/w/sub/b.txt~", "posts/w/sub/.h.txt",
      "posts/w/sub/.d/d.txt"},
     {"posts/w/sub/#a.txt"},
     {{"posts/w/sub/b.txt~", "posts/w/sub/b.txt~: not imported, an editor's backup by its name"},
      {"posts/w/sub/.h.txt", "posts/w/sub/.h.txt: not imported, a dotfile"},
      {"posts/w/sub/.d/d.txt", "posts/w/sub/.d/: not imported, a dotfile"}}},
    {"FilesOfADraftHugoPublished",
     "defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.de]\nweight = 2\nbuildDrafts = true\n",
     {"_index.md", "Tide-7/index.md|+++\ntitle = \"T\"\nheadless = true\n+++\n", "Tide-7/index.de.md|+++\ntitle = \"T\"\ndraft = true\n+++\n",
      "Tide-7/pic.jpg"},
     {"tide-7/pic.jpg"},
     {{"de/tide-7/pic.jpg", "\n    /de/tide-7/pic.jpg\n"}}},
    {"FilesOfASectionQelCantConvert",
     "defaultContentLanguageInSubdir = true\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n",
     {"_index.md", "notes/_index.pdc|{\n  \"title\": \"Notes\"\n}\nText.\n", "notes/list.txt"},
     {"en/notes/list.txt"},
     {}},
    {"AssetOnlyADraftLinks",
     "buildDrafts = true\n",
     {"_index.md", "posts/a.md|+++\ntitle = \"A\"\ndraft = true\n+++\n[A picture](/images/pic.png)\n", "../assets/images/pic.png",
      "../layouts/_default/single.html|{{ range resources.Match \"**\" }}{{ .RelPermalink }}{{ end }}"},
     {},
     {{"images/pic.png", "assets/images/pic.png: not imported, only pages the import keeps back link to it"}}},
    // The front page makes the content folder one bundle: the page linking to it is left out.
    {"AssetOnlyAPageLeftOutLinks",
     "",
     {"index.md", "posts/a.md|+++\ntitle = \"A\"\n+++\n[A picture](/images/pic.png)\n", "../assets/images/pic.png",
      "../layouts/index.html|{{ range resources.Match \"**\" }}{{ .RelPermalink }}{{ end }}"},
     {},
     {{"images/pic.png", "assets/images/pic.png: not imported, only pages the import keeps back or leaves out link to it"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoOwnPaths, ::testing::ValuesIn(kOwnPathCases), [](const auto& info) { return std::string(info.param.name); });

// The front page's bundle that is the whole content folder (content/index.md) holds every other
// file: Hugo published each below the front page's address by its whole path, which is below
// /LANG/ only with several languages enabled. With content/_index.md instead, a file beside no
// section's page is below /LANG/ wherever the languages table has more than one. The new site
// serves each where Hugo published it, or lists it missing, and nowhere else; so does an import of
// the public/ Hugo built, with --oldpublic.
struct WholeContentCase {
    const char* name;
    const char* settings;                  // hugo.toml before its languages, en and fr
    std::vector<const char*> front_pages;  // below content/
    std::vector<std::string> served;       // where Hugo published the files, below the site's address
    std::vector<std::string> missing;      // where it published them too, and the report lists them missing
    // Where Hugo published the front page's versions by uglyURLs, as the report names them.
    std::vector<std::string> named_pages = {};
};

class HugoWholeContentBundle : public HugoContentTree, public ::testing::WithParamInterface<WholeContentCase> {
protected:
    // Where the new site serves a copy of a file of the content folder, whose text names it.
    std::set<std::string> served_content_files() const {
        std::set<std::string> served;
        for (const auto& entry : fs::recursive_directory_iterator(project() / "public")) {
            if (entry.is_regular_file() && test_support::read_all(entry.path()).starts_with("file ")) {
                served.insert(entry.path().lexically_relative(project() / "public").generic_string());
            }
        }
        return served;
    }
};

TEST_P(HugoWholeContentBundle, FilesAreWhereHugoPublishedThem) {
    const WholeContentCase& c = GetParam();
    std::vector<const char*> files = c.front_pages;
    files.insert(files.end(), {"notes/list.txt", "docs/trip/index.md", "docs/trip/drafts/old.txt", "posts/Tide-4/report.PDF", "top.pdf"});
    write_site(::fmt::format("{}[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", c.settings).c_str(), files);
    const std::set<std::string> served(c.served.begin(), c.served.end());
    std::set<std::string> all = served;
    all.insert(c.missing.begin(), c.missing.end());
    if (const std::optional<fs::path> hugo = hugo_output()) {
        std::set<std::string> written;
        for (const auto& entry : fs::recursive_directory_iterator(*hugo)) {
            const std::string path = entry.path().lexically_relative(*hugo).generic_string();
            if (entry.is_regular_file() && !path.ends_with(".html") && !path.ends_with(".xml")) written.insert(path);
        }
        EXPECT_EQ(written, all) << "by Hugo";
        for (const std::string& path : c.named_pages) EXPECT_TRUE(fs::is_regular_file(*hugo / path)) << path << " by Hugo";
    }
    for (const bool old_public : {false, true}) {
        if (old_public) {
            if (!built_by_hugo()) return;
            fs::remove_all(project());
        }
        ImportOptions options;
        options.oldpublic = old_public;
        const std::string report = import_site(options);
        EXPECT_EQ(served_content_files(), old_public ? all : served) << (old_public ? "with --oldpublic\n" : "") << report;
        for (const std::string& path : c.missing) EXPECT_NE(report.find("\n    /" + path + "\n"), std::string::npos) << path << "\n" << report;
        for (const std::string& path : c.named_pages) {
            EXPECT_NE(report.find(::fmt::format("Hugo published this page at /{} (uglyURLs)", path)), std::string::npos) << report;
        }
        EXPECT_EQ(exit_status_, 0) << report;
    }
}

const WholeContentCase kWholeContentCases[] = {
    {"OneLanguageEnabled",
     "uglyURLs = true\ndefaultContentLanguage = \"en\"\ndefaultContentLanguageInSubdir = true\ndisableLanguages = [\"fr\"]\n",
     {"index.md"},
     {"notes/list.txt", "docs/trip/drafts/old.txt", "posts/Tide-4/report.PDF", "top.pdf"},
     {},
     {".html"}},
    {"TwoLanguagesInSubfolders",
     "uglyURLs = true\ndefaultContentLanguageInSubdir = true\n",
     {"index.md", "index.fr.md"},
     {"en/notes/list.txt", "en/docs/trip/drafts/old.txt", "en/posts/Tide-4/report.PDF", "en/top.pdf", "fr/notes/list.txt",
      "fr/docs/trip/drafts/old.txt", "fr/top.pdf"},
     // The new site would publish a copy in content/ at fr/posts/tide-4/.
     {"fr/posts/Tide-4/report.PDF"},
     {"en/.html", "fr/.html"}},
    {"TwoLanguagesTheDefaultAtTheTop",
     "uglyURLs = true\n",
     {"index.md", "index.fr.md"},
     {"notes/list.txt", "docs/trip/drafts/old.txt", "posts/Tide-4/report.PDF", "top.pdf", "fr/notes/list.txt", "fr/docs/trip/drafts/old.txt",
      "fr/top.pdf"},
     {"fr/posts/Tide-4/report.PDF"},
     {".html", "fr/.html"}},
    {"SectionFrontPage",
     "uglyURLs = true\ndefaultContentLanguage = \"en\"\ndefaultContentLanguageInSubdir = true\ndisableLanguages = [\"fr\"]\n",
     {"_index.md"},
     {"en/notes/list.txt", "docs/trip/drafts/old.txt", "en/posts/Tide-4/report.PDF", "top.pdf"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoWholeContentBundle, ::testing::ValuesIn(kWholeContentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A front page bundle Hugo kept back keeps back the files of the whole content folder with it,
// unless another version of it, or the page itself as headless, published them; the report's line
// on the page says the files stay published only where they do.
struct KeptBackFrontPageCase {
    const char* name;
    const char* settings;
    const char* front_matter;
    const char* line;    // the report's line on the front page
    bool files_published;
};

class HugoKeptBackFrontPage : public HugoContentTree, public ::testing::WithParamInterface<KeptBackFrontPageCase> {};

TEST_P(HugoKeptBackFrontPage, FilesArePublishedAsHugoDidAndTheLineSaysSo) {
    const KeptBackFrontPageCase& c = GetParam();
    write_site(c.settings, {c.front_matter, "a.md", "f.txt", "docs/g.pdf"});
    const std::string report = import_site();
    EXPECT_NE(report.find(c.line), std::string::npos) << c.line << "\n" << report;
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* path : {"f.txt", "docs/g.pdf"}) {
        EXPECT_EQ(fs::exists(project() / "public" / path), c.files_published) << path << "\n" << report;
        if (hugo) {
            EXPECT_EQ(fs::exists(*hugo / path), c.files_published) << path << " by Hugo";
        }
    }
}

constexpr const char* kTwoLanguages = "defaultContentLanguage = \"fr\"\n[languages.fr]\nweight = 1\n[languages.en]\nweight = 2\n";

const KeptBackFrontPageCase kKeptBackFrontPageCases[] = {
    {"Draft", "", "index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n",
     "content/index.md: a draft in content/unpublished/, and / shows the starter's front page\n", false},
    {"Future", "", "index.md|+++\ntitle = \"Home\"\ndate = 2031-01-01\n+++\n",
     "content/index.md: Hugo did not publish it (date 2031-01-01 is in the future): imported as a draft in content/unpublished/, and / "
     "shows the starter's front page\n",
     false},
    {"Expired", "", "index.md|+++\ntitle = \"Home\"\nexpiryDate = 2020-01-01\n+++\n",
     "content/index.md: Hugo did not publish it (expiryDate 2020-01-01 has passed): imported as a draft in content/unpublished/, and / "
     "shows the starter's front page\n",
     false},
    {"DraftInEveryLanguage", kTwoLanguages, "index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n",
     "content/index.md: a draft in content/unpublished/, and / shows the starter's front page\n", false},
    {"Headless", "", "index.md|+++\ntitle = \"Home\"\nheadless = true\n+++\n",
     "content/index.md: Hugo did not publish it (a headless bundle): imported as a draft in content/unpublished/, so the files at the top "
     "of content/ stay published, and / shows the starter's front page\n",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoKeptBackFrontPage, ::testing::ValuesIn(kKeptBackFrontPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A draft front page bundle without an en version: its en file is published with no version, by
// Hugo or the new site, and its line says it goes only where the other versions are published.
TEST_F(HugoContentTree, DraftFrontPageBundlesFileOfALanguageItLacksIsPublishedNowhere) {
    write_site(kTwoLanguages, {"index.md|+++\ntitle = \"Home\"\ndraft = true\n+++\n", "e.en.txt"});
    const std::string report = import_site();
    const std::string line = "content/e.en.txt: left out, the front page, whose bundle is the whole of content/, has no en version; where Hugo "
                             "published the front page's other versions, it published it with them at /e.en.txt, which the new site doesn't "
                             "serve\n";
    EXPECT_NE(report.find(line), std::string::npos) << report;
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* path : {"e.en.txt", "en/e.en.txt", "fr/e.en.txt"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / path)) << path;
        if (hugo) {
            EXPECT_FALSE(fs::exists(*hugo / path)) << path << " by Hugo";
        }
    }
}

}  // namespace
}  // namespace qel
