// Whole imports of small Hugo trees where a page bundle of the content folder qel reads has a page
// file of another language in the folder of that language's content, so Hugo published the bundle
// in that language too: the report names the address Hugo wrote that version at, and the redirects
// of its aliases. Each is checked against Debian's hugo when it is installed.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_import.h"
#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct VersionCase {
    const char* name;
    const char* settings;     // more lines of hugo.toml, before the languages
    const char* permalink;    // the pattern of the section sale
    const char* sv_settings;  // more lines of the language sv
    const char* folder;       // the bundle's folder, below each content folder
    std::vector<const char*> list_pages;
    const char* front;       // more front matter of the fr index page
    const char* fr_address;  // where Hugo wrote the bundle's page in fr
    const char* sv_address;  // and its version in sv
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class HugoBundleVersionAddress : public HugoTree, public ::testing::WithParamInterface<VersionCase> {};

// Hugo worked out the version's address as a page of its own language: below the sections that
// language has list pages of (in a content folder qel doesn't read, too), with its own settings,
// from the front matter of the index page it copies, not of the file that made it.
TEST_P(HugoBundleVersionAddress, TheLineGivesHugosAddress) {
    const VersionCase& c = GetParam();
    write_plain_site(::fmt::format("defaultContentLanguage = 'fr'\n{}[permalinks]\nsale = '{}'\n[languages.fr]\nweight = 1\n"
                                   "contentDir = 'content_fr'\n[languages.sv]\nweight = 2\n{}",
                                   c.settings, c.permalink, c.sv_settings));
    write("layouts/_default/list.html", "x");
    write(::fmt::format("content_fr/{}/index.md", c.folder), marked_page("Hello", c.front));
    write(::fmt::format("content/{}/qa.md", c.folder), marked_page("Qa", "slug: own\n"));
    for (const char* list_page : c.list_pages) write(list_page, marked_page("List"));
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find(::fmt::format("content_fr/{0}/: Hugo published this page bundle in sv too, as content/{0}/qa.md lies in it, "
                                        "which the new site doesn't: {1}\n",
                                        c.folder, c.sv_address)),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::exists(project() / "public" / hugo::url_to_output_path(c.fr_address))) << c.fr_address << "\n" << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / hugo::url_to_output_path(c.fr_address)).find("Text of Hello."), std::string::npos)
            << c.fr_address;
        EXPECT_NE(test_support::read_all(*hugo / hugo::url_to_output_path(c.sv_address)).find("Text of Hello."), std::string::npos)
            << c.sv_address;
    }
}

constexpr const char* kLastSection = "/:sections[last]/:slugorfilename/";

const VersionCase kVersionCases[] = {
    {"ListedInTheOtherLanguageOnly", "", kLastSection, "", "sale/hello", {"content/sale/_index.md"}, "", "/hello/", "/sv/sale/hello/"},
    {"ListedInItsOwnLanguageOnly", "", kLastSection, "", "sale/hello", {"content_fr/sale/_index.md"}, "", "/sale/hello/", "/sv/hello/"},
    {"ListedInNeither", "", kLastSection, "", "sale/hello", {}, "", "/hello/", "/sv/hello/"},
    {"DeeperSectionOfTheOtherLanguage", "", "/:sections/:slugorfilename/", "", "sale/b/hello", {"content/sale/b/_index.md"}, "",
     "/sale/hello/", "/sv/sale/b/hello/"},
    {"SlugOfTheIndexPage", "", "/:sections[last]/:slug/", "", "sale/hello", {"content/sale/_index.md"}, "slug: fr-slug\n", "/fr-slug/",
     "/sv/sale/fr-slug/"},
    {"UglyAddresses", "uglyURLs = true\n", kLastSection, "", "sale/hello", {"content/sale/_index.md"}, "", "/hello.html",
     "/sv/sale/hello.html"},
    {"PatternOfTheLanguage", "", kLastSection, "[languages.sv.permalinks]\nsale = '/sv-:slugorfilename/'\n", "sale/hello", {}, "",
     "/hello/", "/sv/sv-hello/"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoBundleVersionAddress, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AliasCase {
    const char* name;
    const char* index_file;  // the bundle's index page, below the site
    const char* page_file;   // the page file of another language that made the version
    const char* line;        // the report's line on the version
    std::vector<const char*> named;  // the redirects of its aliases Hugo wrote, which the new site doesn't serve
};

void PrintTo(const AliasCase& c, std::ostream* out) { *out << c.name; }

class HugoBundleVersionAliases : public HugoTree, public ::testing::WithParamInterface<AliasCase> {};

// The version Hugo made copies the index page's aliases: a relative one Hugo took against the
// version's own address, which the new site doesn't serve; an absolute one both versions wrote at
// one address, which the new site serves with the index page's redirect.
TEST_P(HugoBundleVersionAliases, TheLineNamesTheRedirectsTheNewSiteLacks) {
    const AliasCase& c = GetParam();
    write_plain_site("defaultContentLanguage = 'fr'\n[languages.fr]\nweight = 1\ncontentDir = 'content_fr'\n[languages.sv]\nweight = 2\n");
    write("layouts/_default/list.html", "x");
    write(c.index_file, marked_page("Hello", "aliases: ['../up/', '/abs/', 'rel']\n"));
    write(c.page_file, marked_page("More"));
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* address : c.named) {
        EXPECT_FALSE(fs::exists(project() / "public" / hugo::url_to_output_path(address))) << address;
        if (hugo) EXPECT_TRUE(fs::exists(*hugo / hugo::url_to_output_path(address))) << address << " by Hugo";
    }
    EXPECT_TRUE(fs::exists(project() / "public/abs/index.html"));
    if (hugo) EXPECT_TRUE(fs::exists(*hugo / "abs/index.html"));
}

const AliasCase kAliasCases[] = {
    {"VersionInAnotherLanguage", "content_fr/blog/hello/index.md", "content/blog/hello/qa.md",
     "content_fr/blog/hello/: Hugo published this page bundle in sv too, as content/blog/hello/qa.md lies in it, which the new site "
     "doesn't: /sv/blog/hello/; nor the redirects of that version's aliases: /sv/up/, /sv/blog/rel/\n",
     {"/sv/up/", "/sv/blog/rel/"}},
    // The new site has the sv page where Hugo had the version in fr, with the sv page's redirects.
    {"VersionInTheDefaultLanguage", "content_fr/blog/hello/index.sv.md", "content_fr/blog/hello/more.md",
     "content_fr/blog/hello/: Hugo wrote the redirects of the aliases of the fr version it made of this page bundle, as "
     "blog/hello/more.md lies in it, which the new site doesn't serve: /up/, /blog/rel/\n",
     {"/up/", "/blog/rel/"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoBundleVersionAliases, ::testing::ValuesIn(kAliasCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
