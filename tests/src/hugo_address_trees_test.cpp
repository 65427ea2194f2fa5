// Whole imports of small Hugo trees whose pages Hugo wrote at addresses its settings and path
// cleaning decide: every address Hugo wrote keeps working, directly or through a redirect.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_import.h"
#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;


struct AddressCase {
    const char* name;
    const char* settings;  // more lines of hugo.toml
    const char* source;    // below content/
    const char* front;     // TOML front matter lines after the title
    const char* address;   // where Hugo 0.111 wrote the page
};

class HugoAddressTree : public HugoTree, public ::testing::WithParamInterface<AddressCase> {};

// The address is where Hugo wrote the page (checked when hugo is installed) and where the new site
// serves it or a redirect to it; with Hugo's own output beside it, no address Hugo wrote is missing.
TEST_P(HugoAddressTree, HugosAddressKeepsWorking) {
    const AddressCase& c = GetParam();
    write_plain_site(c.settings);
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    write(fs::path("content") / c.source, ::fmt::format("+++\ntitle = \"The Page\"\n{}+++\nText.\n", c.front));
    const std::string file = hugo::url_to_output_path(c.address);
    const bool with_hugo = built_by_hugo();
    if (with_hugo) EXPECT_TRUE(fs::is_regular_file(temp_.path() / "site/public" / file)) << "Hugo wrote " << file;
    const std::string report = import_site();
    EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file << "\n" << report;
    if (with_hugo) EXPECT_EQ(report.find("Missing"), std::string::npos) << report;
}

const AddressCase kAddressCases[] = {
    {"PercentInASlug", "uglyURLs = true\n", "posts/sale.md", "slug = \"50% off\"\n", "/posts/50-off.html"},
    {"PercentAloneAndMarks", "", "posts/sale.md", "slug = \"a@b+c~d a%zz\"\n", "/posts/a@b+c~d-azz/"},
    {"PercentInAFileName", "uglyURLs = true\n", "posts/100% pure.md", "", "/posts/100-pure.html"},
    {"PercentInAFolderName", "uglyURLs = true\n", "50% off/deal.md", "", "/50-off/deal.html"},
    {"HyphensAndSpaces", "", "posts/sale.md", "slug = \"--a - b !- c \"\n", "/posts/a-b-c-/"},
    {"CapitalIWithADot", "", "posts/sale.md", "slug = \"İstanbul\"\n", "/posts/istanbul/"},
    {"AccentsRemovedFromASlug", "removePathAccents = true\n[permalinks]\nposts = \"/t/:slug/\"\n", "posts/x.md",
     "slug = \"Über Café\"\n", "/t/uber-cafe/"},
    {"AccentsRemovedUgly", "removePathAccents = true\nuglyURLs = true\n", "posts/café.md", "slug = \"Crème Brûlée\"\n",
     "/posts/creme-brulee.html"},
    {"UglyInItsSection", "[uglyURLs]\nposts = true\nblog = false\n", "posts/deep/hello.md", "", "/posts/deep/hello.html"},
    {"UglyInASectionNamedInCapitals", "[uglyURLs]\nNews = 'true'\n", "news/hello.md", "", "/news/hello.html"},
    {"NotUglyInAnotherSection", "[uglyURLs]\nposts = true\n", "blog/hello.md", "", "/blog/hello/"},
    {"NotUglyForATomlInteger", "[uglyURLs]\nposts = 1\n", "posts/hello.md", "", "/posts/hello/"},
    {"UglyInItsLanguage", "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\nuglyURLs = true\n", "posts/hello.fi.md", "",
     "/fi/posts/hello.html"},
    {"PermalinksOfItsLanguage",
     "[permalinks]\nposts = \"/g/:slug/\"\nblog = \"/gb/:slug/\"\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n"
     "[languages.fi.permalinks]\nposts = \"/fp/:slug/\"\n",
     "blog/hello.fi.md", "", "/fi/blog/hello/"},
    {"CaseKeptInItsLanguage", "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\ndisablePathToLower = true\n",
     "posts/Hello.fi.md", "", "/fi/posts/Hello/"},
    {"UglyWithAPattern", "uglyURLs = true\n[permalinks]\nposts = \"/:year/:slug/\"\n", "posts/hello.md", "date = 2024-03-04\n",
     "/2024/the-page.html"},
    {"YeardayAndWeekday", "[permalinks]\nposts = \"/:yearday/:weekday/:weekdayname/\"\n", "posts/hello.md", "date = 2024-03-04\n",
     "/64/1/monday/"},
    {"MonthNameKeepsItsCase", "disablePathToLower = true\n[permalinks]\nposts = \"/:monthname/:slug/\"\n", "posts/hello.md",
     "date = 2024-03-04\n", "/March/The-Page/"},
    {"FileNameNotSlug", "[permalinks]\nposts = \"/:filename/:slugorfilename/\"\n", "posts/My File.md", "slug = \"own\"\n",
     "/my-file/own/"},
    {"FileNameOfABundlesIndexWithAnotherEnding", "[permalinks]\nposts = \"/:section/:filename/\"\n", "posts/b/index.go.md", "",
     "/posts/index.go/"},
    {"FileNameOfABundle", "[permalinks]\nposts = \"/:section/:filename/\"\n", "posts/b/index.md", "", "/posts/b/"},
    {"FileNameOfABundleInTheDefaultLanguage", "[permalinks]\nposts = \"/:year/:filename/\"\n", "posts/alpha/index.en.md",
     "date = 2024-03-04\n", "/2024/alpha/"},
    {"SlugOrFileNameOfABundleInTheDefaultLanguage", "defaultContentLanguage = \"fi\"\n[permalinks]\nposts = \"/:year/:slugorfilename/\"\n",
     "posts/alpha/index.fi.md", "date = 2024-03-04\n", "/2024/alpha/"},
    {"FileNameOfABundleInItsLanguage", "[permalinks]\nposts = \"/:year/:filename/\"\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n",
     "posts/alpha/index.fi.md", "date = 2024-03-04\n", "/fi/2024/alpha/"},
    {"SlugOrFileNameWithoutASlug", "[permalinks]\nposts = \"/p/:slugorfilename/\"\n", "posts/My File.md", "", "/p/my-file/"},
    {"SectionsAreTheTopFolder", "[permalinks]\nposts = \"/:sections/x/\"\n", "posts/deep/er/hello.md", "", "/posts/x/"},
    {"SectionsCutOfATopFolderWithoutAList", "[permalinks]\ndocs = \"/x:sections[last]/:sections[0]/:sections[Last:]/:slug/\"\n",
     "docs/hello.md", "", "/x/docs/the-page/"},
    {"SectionsCutOfOddBounds", "[permalinks]\nposts = \"/:sections[x]/:sections[ 9 ]/:sections[-1:1]/:sections[]/:slug/\"\n",
     "posts/a/b/hello.md", "", "/posts/posts/posts/posts/the-page/"},
    {"UglyWithAnEmptyPath", "uglyURLs = true\n[permalinks]\nposts = \"/:sections[last:]/\"\n", "posts/hello.md", "", "/.html"},
    {"BackslashInAFileName", "", "posts/back\\slash.md", "", "/posts/back\\slash/"},
    {"PatternUnescaped", "[permalinks]\nposts = \"/a+b/%41/:slug/\"\n", "posts/hello.md", "", "/a-b/a/the-page/"},
    {"RelativeAliasClimbsFromThePagesFolder", "", "posts/hello.md", "aliases = [\"../old/\"]\n", "/old/"},
    {"RelativeAliasStopsAtTheTop", "", "posts/hello.md", "url = \"/deep/er/x/\"\naliases = [\"../../../../top\"]\n", "/top/"},
    {"AliasCleanedOfDotSegments", "", "posts/hello.md", "aliases = [\"/a/../b/./c\"]\n", "/b/c/"},
    {"ClimbingAliasUgly", "uglyURLs = true\n", "posts/hello.md", "aliases = [\"../up/\"]\n", "/up.html"},
    {"ClimbingAliasInItsLanguage", "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n", "posts/hello.fi.md",
     "aliases = [\"../old/\"]\n", "/fi/old/"},
    {"RelativeAliasBesideAFileUrl", "", "posts/hello.md", "url = \"/moved/x.html\"\naliases = [\"rel\"]\n", "/rel/"},
    {"RelativeAliasBesideAFileUrlUgly", "uglyURLs = true\n", "posts/hello.md", "url = \"/moved/x.html\"\naliases = [\"rel\"]\n",
     "/rel.html"},
    {"RelativeAliasOfABundleNamedIndexByItsSlug", "[permalinks]\nposts = \"/:section/:slug\"\n", "posts/b/index.md",
     "slug = \"index\"\naliases = [\"rel\"]\n", "/rel/"},
    {"RelativeAliasOfAPageNamedIndexUgly", "uglyURLs = true\n[permalinks]\nposts = \"/x/:slug\"\n", "posts/hello.md",
     "slug = \"index\"\naliases = [\"rel\"]\n", "/rel.html"},
    {"RelativeAliasOfAPageNamedIndexByAPatternEndingInASlash", "[permalinks]\nposts = \"/x/:slug/\"\n", "posts/hello.md",
     "slug = \"index\"\naliases = [\"rel\"]\n", "/x/rel/"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoAddressTree, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An index.md beside _index.md is a page of its section named index; titled index, it takes that
// name in a pattern's :slug too, and its relative aliases start above the folder of its file.
TEST_F(HugoTree, RelativeAliasOfAPageTitledIndexBesideItsSectionsList) {
    write_plain_site("uglyURLs = true\n[permalinks]\nposts = \"/:sections[last]/:slug\"\n");
    write("layouts/_default/list.html", "x");
    write("content/posts/party 🎉/_index.md", "+++\ntitle = \"Party\"\n+++\n");
    write("content/posts/party 🎉/index.md", "+++\ntitle = \"index\"\naliases = [\"../up/\", \"rel\"]\n+++\nText.\n");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const char* file : {"party-/index.html", "up.html", "rel.html"}) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file << "\n" << report;
        if (hugo) EXPECT_TRUE(fs::is_regular_file(*hugo / file)) << "Hugo wrote " << file;
    }
}

// A section's url is cleaned as Hugo cleans its paths, lower case unless disablePathToLower says
// otherwise; a page's stays as it is written.
TEST_F(HugoTree, ASectionsUrlIsCleaned) {
    for (const auto& [settings, address] : {std::pair{"", "/moved/sl-guide/"}, std::pair{"disablePathToLower = true\n", "/Moved/SL-Guide/"}}) {
        SCOPED_TRACE(settings);
        fs::remove_all(temp_.path() / "site");
        fs::remove_all(project());
        write_plain_site(settings);
        write("layouts/_default/list.html", "x");
        write("content/docs/guide/_index.md", "+++\ntitle = \"Guide\"\nurl = \"/Moved/SL Guide/\"\n+++\n");
        write("content/posts/p.md", "+++\ntitle = \"P\"\nurl = \"/Moved/SL Page/\"\n+++\nText.\n");
        const std::optional<fs::path> hugo = hugo_output();
        import_site();
        for (const std::string written : {address, "/Moved/SL Page/"}) {
            const std::string file = hugo::url_to_output_path(written);
            EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file;
            if (hugo) EXPECT_TRUE(fs::is_regular_file(*hugo / file)) << "Hugo wrote " << file;
        }
    }
}

// An HTML output format of its own moved every page where qel doesn't follow: the report names the
// setting with the pages, and no address it worked out counts as working; with Hugo's public/ the
// pages' files are missing.
TEST_F(HugoTree, AddressesOfSettingsQelDoesntFollowDontCountAsWorking) {
    write_plain_site("[outputFormats.HTML]\nbaseName = \"main\"\n");
    write("content/posts/hello.md", "+++\ntitle = \"Hello\"\n+++\nText.\n");
    write("content/about.md", "+++\ntitle = \"About\"\ndraft = true\n+++\nText.\n");
    std::string report = import_site();
    EXPECT_NE(report.find("                  outputFormats.HTML.baseName: qel doesn't follow this setting, which may have moved the "
                          "addresses of 1 page: posts/hello.md\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Old addresses: 0 of 3 work (worked out from the content; build the Hugo site into public/ for a full "
                          "check).\n  Not known, as settings qel doesn't follow may have moved them (see Problems): 3\n"
                          "    /\n    /posts/\n    /posts/hello/\n"),
              std::string::npos)
        << report;
    if (!built_by_hugo()) return;
    EXPECT_TRUE(fs::is_regular_file(temp_.path() / "site/public/posts/hello/main.html"));
    fs::remove_all(project());
    report = import_site();
    EXPECT_NE(report.find("  Missing pages: 1\n    /posts/hello/main.html\n"), std::string::npos) << report;
}

// Beside an _index.md a folder is a section, not a page bundle: Hugo published its other pages, an
// index.md among them, and its files. Below a page bundle Hugo published no page.
TEST_F(HugoTree, AFolderWithAnIndexAndAListPageIsASection) {
    write_plain_site();
    write("layouts/_default/list.html", "{{ .Title }}");
    for (const char* source : {"docs/_index.md", "docs/inner/index.md", "docs/page.md", "docs/sub/_index.md", "docs/sub/index.md",
                               "trip/index.md", "trip/extra/index.md", "trip/day.md"}) {
        write(fs::path("content") / source, ::fmt::format("+++\ntitle = \"{}\"\n+++\nText of {}.\n", source, source));
    }
    write("content/docs/index.md", "+++\ntitle = \"Own\"\nslug = \"own\"\n+++\nText.\n");
    write("content/docs/file.txt", "docs file");
    write("content/trip/file.txt", "trip file");
    const bool with_hugo = built_by_hugo();
    if (with_hugo) {
        for (const char* file : {"docs/index.html", "docs/own/index.html", "docs/inner/index.html", "docs/page/index.html",
                                 "docs/sub/index.html", "docs/file.txt", "trip/index.html", "trip/file.txt"}) {
            EXPECT_TRUE(fs::is_regular_file(temp_.path() / "site/public" / file)) << "Hugo wrote " << file;
        }
        EXPECT_FALSE(fs::exists(temp_.path() / "site/public/trip/extra"));
    }
    const std::string report = import_site();
    for (const char* file : {"docs/own/index.html", "docs/inner/index.html", "docs/page/index.html", "docs/file.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file << "\n" << report;
    }
    EXPECT_EQ(report.find("docs/inner/index.md: a page inside"), std::string::npos) << report;
    EXPECT_NE(report.find("trip/extra/index.md: a page inside the page bundle trip/; Hugo didn't publish it either"), std::string::npos)
        << report;
    EXPECT_NE(report.find("docs/sub/index.md: alias /docs/sub/ left out, docs/sub/_index.md is at that address"), std::string::npos)
        << report;
    // Hugo wrote docs/sub/index.html for either of its two pages, so the import keeps both back.
    EXPECT_NE(report.find("docs/sub/index.md: Hugo wrote this page and docs/sub/_index.md to one file, docs/sub/index.html, and qel "
                          "can't tell which of them it published: imported as a draft"),
              std::string::npos)
        << report;
    if (with_hugo) EXPECT_NE(report.find("Missing pages: 1\n    /docs/sub/\n"), std::string::npos) << report;
}

// With the default language in a content folder of its own, Hugo read the other languages from
// the site's content folder. qel reads one content folder: it says so and names each page and
// file it leaves there.
TEST_F(HugoTree, TheContentFolderOfAnotherLanguageIsNamedWithItsPages) {
    write_plain_site("defaultContentLanguage = \"fi\"\n[languages.fi]\ncontentDir = \"content_fi\"\nweight = 1\n"
                     "[languages.en]\nweight = 2\n");
    write("content_fi/moi.md", "+++\ntitle = \"Moi\"\n+++\nTeksti.\n");
    write("content/posts/hello.md", "+++\ntitle = \"Hello\"\n+++\nText.\n");
    write("content/posts/notes.txt", "notes");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::is_regular_file(*hugo / "moi/index.html"));
        EXPECT_TRUE(fs::is_regular_file(*hugo / "en/posts/hello/index.html"));
        EXPECT_TRUE(fs::is_regular_file(*hugo / "en/posts/notes.txt"));
    }
    const std::string report = import_site();
    EXPECT_TRUE(fs::is_regular_file(project() / "public/moi/index.html")) << report;
    EXPECT_NE(report.find("                  content of language en is in content (contentDir): not read; qel reads one content "
                          "folder, so copy its pages into content_fi as NAME.en.md and import again\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  Skipped       2:\n                  content/posts/hello.md: a page of language en, whose content folder "
                          "qel doesn't read\n                  content/posts/notes.txt: not imported, a file of language en, whose content folder "
                          "qel doesn't read\n"),
              std::string::npos)
        << report;
}

// A list page whose name holds its language is that language's wherever it lies: in the content
// folder of another language, which qel doesn't read, it still makes its folder a section of the
// pages qel reads, and the report names its true language.
TEST_F(HugoTree, AListPageInAnotherLanguagesFolderMakesASection) {
    write_plain_site("[languages.en]\nweight = 1\n[languages.sv]\ncontentDir = \"content_sv\"\nweight = 2\n"
                     "[permalinks]\ndocs = \"/d/:sections[last]/:slug/\"\nposts = \"/p/:sections[last]/:slug/\"\n");
    write("layouts/_default/list.html", "");
    write("content/docs/hello.md", "+++\ntitle = \"Hello\"\n+++\nText.\n");
    write("content/posts/moi.md", "+++\ntitle = \"Moi\"\n+++\nText.\n");
    write("content_sv/docs/_index.en.md", "+++\ntitle = \"Docs\"\n+++\n");
    write("content_sv/posts/_index.md", "+++\ntitle = \"Inlagg\"\n+++\n");
    const std::vector<std::string> addresses{"/d/docs/hello/", "/p/moi/"};
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const std::string& address : addresses) EXPECT_TRUE(fs::is_regular_file(*hugo / hugo::url_to_output_path(address))) << address;
    }
    const std::string report = import_site();
    for (const std::string& address : addresses) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(address))) << address << "\n" << report;
    }
    EXPECT_NE(report.find("content_sv/docs/_index.en.md: a page of language en in the content folder of language sv, which qel "
                          "doesn't read\n                  content_sv/posts/_index.md: a page of language sv, whose content folder"),
              std::string::npos)
        << report;
}

// A page Hugo didn't render but had in its tree (a headless bundle, _build render = never) made
// its language's top section, whose list Hugo wrote: worked out from the content, the report
// names that list among the missing pages.
TEST_F(HugoTree, ASectionOfPagesHugoDidntRenderIsNamed) {
    write_plain_site("uglyURLs = true\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("layouts/_default/list.html", "List.");
    write("content/posts/p.md", "+++\ntitle = \"P\"\n+++\nText.\n");
    write("content/posts/b/index.fr.md", "+++\ntitle = \"B\"\nheadless = true\n+++\nText.\n");
    write("content/News/c.fr.md", "+++\ntitle = \"C\"\n[_build]\nrender = \"never\"\n+++\nText.\n");
    write("content/Old/d.fr.md", "+++\ntitle = \"D\"\ndraft = true\n+++\nText.\n");
    const std::vector<std::string> lists{"fr/news.html", "fr/posts.html"};
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const std::string& list : lists) EXPECT_TRUE(fs::is_regular_file(*hugo / list)) << list;
        EXPECT_FALSE(fs::exists(*hugo / "fr/old.html"));
    }
    const std::string report = import_site();
    EXPECT_NE(report.find("\n    /fr/news.html\n    /fr/posts.html\n"), std::string::npos) << report;
}

// Hugo joins a content folder to the site's folder, which cleans it without looking at the disk:
// content/../content_fi is content_fi even where content/ doesn't exist.
TEST_F(HugoTree, AContentFolderWithDotDotIsReadWhereHugoReadIt) {
    write_plain_site("contentDir = \"pages\"\ndefaultContentLanguage = \"fi\"\n"
                     "[languages.fi]\ncontentDir = \"content/../content_fi\"\nweight = 1\n"
                     "[languages.en]\ncontentDir = \"content/./../content_en/\"\nweight = 2\n");
    write("content_fi/moi.md", "+++\ntitle = \"Moi\"\n+++\nTeksti.\n");
    write("content_en/hello.md", "+++\ntitle = \"Hello\"\n+++\nText.\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::is_regular_file(*hugo / "moi/index.html"));
        EXPECT_TRUE(fs::is_regular_file(*hugo / "en/hello/index.html"));
    }
    const std::string report = import_site();
    EXPECT_TRUE(fs::is_regular_file(project() / "public/moi/index.html")) << report;
    EXPECT_NE(report.find("content of language en is in content_en (languages.en.contentDir): not read; qel reads one content "
                          "folder, so copy its pages into content_fi as NAME.en.md"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("content_en/hello.md: a page of language en, whose content folder qel doesn't read\n"), std::string::npos)
        << report;
}

// A page that Hugo wrote at a hidden name (an empty slug before ".html") has its files in a hidden
// folder. Reading Hugo's public/, the check counts them with the page and lists them missing where
// the new site lacks them; a hidden file that is no page's stays out.
TEST_F(HugoTree, APagesFilesAtAHiddenNameAreOldAddresses) {
    write_plain_site("uglyURLs = true\n[permalinks]\nposts = \"/:slug.html\"\n");
    write("content/posts/about/index.md", "+++\n+++\nText.\n");
    write("content/posts/about/Photo 1.txt", "photo");
    const std::vector<std::string> written{".html.html", ".html/Photo 1.txt"};
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const std::string& file : written) EXPECT_TRUE(fs::is_regular_file(*hugo / file)) << "Hugo wrote " << file;
    }
    for (const std::string& file : written) write(fs::path("public") / file, "old");
    write("public/.htaccess", "old");
    const std::string report = import_site();
    EXPECT_NE(report.find("Old addresses: 1 of 2 work (every file in"), std::string::npos) << report;
    EXPECT_NE(report.find("  Missing other files: 1\n    /.html/Photo 1.txt\n"), std::string::npos) << report;
}

struct LooseFileCase {
    const char* name;
    const char* settings;  // more lines of hugo.toml
    const char* file;      // below content/
    const char* address;   // where Hugo 0.111 published it
};

class HugoLooseFileTree : public HugoTree, public ::testing::WithParamInterface<LooseFileCase> {};

// A file in a folder without a section page of its own (no _index; INDEX.md is no bundle's) is no
// page's: Hugo published it at its path as written, below its language's folder, which with
// defaultContentLanguageInSubdir counts disabled languages too. Without Hugo's public/ the new
// site serves the address, or the report names it.
TEST_P(HugoLooseFileTree, AFileOutsideSectionsKeepsItsPathAsWritten) {
    write_plain_site(::fmt::format("defaultContentLanguage = \"en\"\ndefaultContentLanguageInSubdir = true\n{}", GetParam().settings));
    write("content/posts/_index.md", "+++\ntitle = \"Posts\"\n+++\n");
    write("content/posts/Trip/INDEX.md", "+++\ntitle = \"Trip\"\n+++\nText.\n");
    write(fs::path("content") / GetParam().file, "file");
    const std::string address = GetParam().address;
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::is_regular_file(*hugo / address.substr(1))) << address;
    const std::string report = import_site();
    const bool reached = fs::is_regular_file(project() / "public" / address.substr(1));
    EXPECT_TRUE(reached || report.find("\n    " + address + "\n") != std::string::npos) << report;
    EXPECT_EQ(exit_status_, 0) << report;
}

const LooseFileCase LOOSE_FILE_CASES[] = {
    {"beside_a_capital_index", "[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n", "posts/Trip/map.de.png",
     "/de/posts/Trip/map.de.png"},
    {"in_folders_with_capitals_and_spaces", "[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n", "Archive/Old Stuff/plan.pdf",
     "/en/Archive/Old Stuff/plan.pdf"},
    {"of_one_language_enabled", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ndisabled = true\n", "notes/sub/x.pdf",
     "/en/notes/sub/x.pdf"},
};

INSTANTIATE_TEST_SUITE_P(Files, HugoLooseFileTree, ::testing::ValuesIn(LOOSE_FILE_CASES),
                         [](const ::testing::TestParamInfo<LooseFileCase>& info) { return std::string(info.param.name); });

// Bundles whose index pages name their language, the default one included, are at their own
// folders' names under :filename: none races another for one file, none is kept back, and no
// redirect is written from an address Hugo never served.
TEST_F(HugoTree, BundlesWithTheLanguageInTheirIndexNamesKeepTheirFolderNames) {
    write_plain_site("[permalinks]\nposts = \"/:year/:filename/\"\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    const std::vector<std::string> names{"alpha", "beta", "gamma"};
    for (const std::string& name : names) {
        for (const char* language : {"en", "fi"}) {
            write(::fmt::format("content/posts/{}/index.{}.md", name, language),
                  ::fmt::format("+++\ntitle = \"{} {}\"\ndate = 2024-03-04\n+++\nText.\n", name, language));
        }
    }
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    for (const std::string& name : names) {
        for (const std::string address : {"/2024/" + name + "/", "/fi/2024/" + name + "/"}) {
            const std::string file = hugo::url_to_output_path(address);
            if (with_hugo) EXPECT_TRUE(fs::is_regular_file(temp_.path() / "site/public" / file)) << "Hugo wrote " << file;
            EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file << "\n" << report;
        }
        EXPECT_EQ(page(::fmt::format("posts/{}/index.md", name)).find("draft"), std::string::npos) << report;
    }
    EXPECT_EQ(report.find("index.en"), std::string::npos) << report;
    EXPECT_EQ(report.find("one file"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/2024/index.en")) << report;
    if (with_hugo) EXPECT_EQ(report.find("Missing"), std::string::npos) << report;
    EXPECT_EQ(exit_status_, 0) << report;
}

// :sections[…] cuts the folders of the page's section: the deepest with a list page below the top.
TEST_F(HugoTree, SectionsCutTheFoldersOfThePagesSection) {
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.sv]\nweight = 2\n"
                     "[permalinks]\nposts = \"/:sections[last]/:sections[1:]/:sections[:last]/:slug/\"\n");
    write("layouts/_default/list.html", "");
    write("content/posts/_index.md", "+++\ntitle = \"Posts\"\n+++\n");
    write("content/posts/a/b/_index.md", "+++\ntitle = \"B\"\n+++\n");
    write("content/posts/a/b/hello.md", "+++\ntitle = \"Hello\"\n+++\nText.\n");
    write("content/posts/c/moi.md", "+++\ntitle = \"Moi\"\n+++\nText.\n");
    // A list page is a section of its own language only.
    write("content/posts/a/b/hej.sv.md", "+++\ntitle = \"Hej\"\n+++\nText.\n");
    const std::vector<std::string> addresses{"/b/a/b/posts/a/hello/", "/posts/moi/", "/sv/posts/hej/"};
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const std::string& address : addresses) EXPECT_TRUE(fs::is_regular_file(*hugo / hugo::url_to_output_path(address))) << address;
    }
    const std::string report = import_site();
    for (const std::string& address : addresses) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(address))) << address << "\n" << report;
    }
}

// An alias with a `#` part reaches its page: a browser asks the server for the path without it,
// and a folder's path without its closing slash is sent on to the folder. The old addresses are
// worked out from the content; Hugo wrote each alias into a folder of its own, '#' and all.
TEST_F(HugoTree, AliasesWithAFragmentReachTheirPages) {
    write_plain_site();
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    write("content/notes/trip.md", "+++\ntitle = \"Trip\"\naliases = [\"/notes/trip#top\", \"/old/trip#x/\"]\n+++\nText.\n");
    write("content/notes/log.md", "+++\ntitle = \"Log\"\nslug = \"log.v2\"\naliases = [\"/notes/log.v2#top\"]\n+++\nText.\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* folder : {"notes/trip#top", "old/trip#x", "notes/log.v2#top"}) {
            EXPECT_TRUE(fs::is_regular_file(*hugo / folder / "index.html")) << folder;
        }
    }
    const std::string report = import_site();
    const std::string old_addresses = report.substr(report.find("\nOld addresses:"));
    for (const char* address : {"/notes/trip", "/old/trip", "/notes/log.v2"}) {
        EXPECT_EQ(old_addresses.find(address), std::string::npos) << address << "\n" << report;
    }
    EXPECT_EQ(exit_status_, 0) << report;
}

// Hugo writes an alias into a folder unless it ends in .html, a dot in its last name or not, and
// with uglyURLs into an .html file. Worked out from the content, the old addresses are those.
struct DottedAliasCase {
    const char* name;
    const char* settings;
    std::vector<std::string> files;  // where Hugo wrote the aliases
};

class HugoDottedAlias : public HugoTree, public ::testing::WithParamInterface<DottedAliasCase> {};

TEST_P(HugoDottedAlias, IsAnOldAddressThatWorks) {
    write_plain_site(GetParam().settings);
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    write("content/notes/trip.md", "+++\ntitle = \"Trip\"\naliases = [\"/notes/old.v1\", \"/files/trip.pdf\"]\n+++\nText.\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const std::string& file : GetParam().files) EXPECT_TRUE(fs::is_regular_file(*hugo / file)) << file << " by Hugo";
    }
    const std::string report = import_site();
    for (const std::string& file : GetParam().files) EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file << "\n" << report;
    const std::string old_addresses = report.substr(report.find("\nOld addresses:"));
    for (const char* alias : {"old.v1", "trip.pdf"}) EXPECT_EQ(old_addresses.find(alias), std::string::npos) << alias << "\n" << report;
}

const DottedAliasCase kDottedAliasCases[] = {
    {"InAFolder", "", {"notes/old.v1/index.html", "files/trip.pdf/index.html"}},
    {"AsAnHtmlFileWithUglyUrls", "uglyURLs = true\n", {"notes/old.v1.html", "files/trip.pdf.html"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoDottedAlias, ::testing::ValuesIn(kDottedAliasCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An old address where the new site shows a page Hugo had elsewhere, while Hugo had another page
// there or a redirect to one, doesn't work: the report says which page it shows, worked out from
// the content and with Hugo's public/.
struct OtherPageCase {
    const char* name;
    const char* settings;
    std::vector<std::pair<const char*, const char*>> pages;  // below content/, with their front matter
    const char* address;
    const char* by_hugo;  // a text of what Hugo wrote there
    const char* line;
};

class HugoOtherPageAtOldAddress : public HugoTree, public ::testing::WithParamInterface<OtherPageCase> {};

TEST_P(HugoOtherPageAtOldAddress, DoesntWork) {
    const OtherPageCase& test = GetParam();
    write_plain_site(test.settings);
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    for (const auto& [source, front] : test.pages) write(fs::path("content") / source, ::fmt::format("+++\n{}+++\nText of {}.\n", front, source));
    const auto expect_named = [&](const std::string& report) {
        const std::string group = ::fmt::format("  Showing another page: 1\n    {} {}\n", test.address, test.line);
        EXPECT_NE(report.find(group), std::string::npos) << report;
        // Each address listed below the count is one that doesn't work.
        std::size_t working = 0;
        std::size_t total = 0;
        const std::string old_addresses = report.substr(report.find("\nOld addresses: ") + 1);
        ASSERT_EQ(std::sscanf(old_addresses.c_str(), "Old addresses: %zu of %zu", &working, &total), 2) << report;
        std::size_t listed = 0;
        for (std::size_t at = 0; (at = old_addresses.find("\n    /", at)) != std::string::npos; ++at) ++listed;
        EXPECT_EQ(working + listed, total) << report;
    };
    expect_named(import_site());
    if (!built_by_hugo()) return;
    EXPECT_NE(test_support::read_all(temp_.path() / "site/public" / hugo::url_to_output_path(test.address)).find(test.by_hugo), std::string::npos);
    fs::remove_all(project());
    const std::string report = import_site();
    expect_named(report);
    // The old site's copy serves every address but that one, where the new page stays.
    std::size_t total = 0;
    ASSERT_EQ(std::sscanf(report.substr(report.find("\nOld addresses: ") + 1).c_str(), "Old addresses: %*zu of %zu", &total), 1);
    fs::remove_all(project());
    ImportOptions options;
    options.oldpublic = true;
    const std::string copied = import_site(options);
    EXPECT_NE(copied.find(::fmt::format("The old site is in oldpublic/, so {} of {} work now.", total - 1, total)), std::string::npos) << copied;
}

const OtherPageCase kOtherPageCases[] = {
    {"PageBesideItsSectionWithUglyUrls",
     "uglyURLs = true\n",
     {{"posts/notes/_index.md", "title = \"The section\"\n"}, {"posts/notes/index.md", "title = \"The page\"\n"}},
     "/posts/notes/",
     "Text of posts/notes/index.md.",
     "shows content/posts/notes/_index.md, where Hugo had content/posts/notes/index.md"},
    {"AliasOfAPageThatMovedThere",
     "[permalinks]\nposts = \"/:year/:slug/\"\n",
     {{"posts/q.md", "title = \"Q\"\ndate = 2020-01-01\n"}, {"posts/p.md", "title = \"P\"\ndate = 2021-01-01\naliases = [\"/posts/q/\"]\n"}},
     "/posts/q/",
     "/2021/p/",
     "shows content/posts/q.md, where Hugo had a redirect to content/posts/p.md"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoOtherPageAtOldAddress, ::testing::ValuesIn(kOtherPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With uglyURLs an alias naming a folder's index.html is the file of that folder's address, where
// the new site has the folder's list: the address shows another page, whichever form it is listed in.
TEST_F(HugoTree, AnAliasAtTheFileOfAListsAddressShowsAnotherPage) {
    write_plain_site("uglyURLs = true\n");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/docs/_index.md", "+++\ntitle = \"Docs\"\n+++\n");
    write("content/docs/readme/index.md", "+++\ntitle = \"Readme\"\naliases = [\"/docs/index.html\"]\n+++\nText.\n");
    const std::string line = " shows content/docs/_index.md, where Hugo had a redirect to content/docs/readme/index.md\n";
    std::string report = import_site();
    EXPECT_NE(report.find("  Showing another page: 1\n    /docs/index.html" + line), std::string::npos) << report;
    if (!built_by_hugo()) return;
    EXPECT_NE(test_support::read_all(temp_.path() / "site/public/docs/index.html").find("/docs/readme.html"), std::string::npos);
    fs::remove_all(project());
    report = import_site();
    EXPECT_NE(report.find("  Showing another page: 1\n    /docs/" + line), std::string::npos) << report;
}

}  // namespace
}  // namespace qel
