// The default language's folder (/de/) in a site of several languages on one host, where Hugo
// wrote both its redirect to the front page and a page: which of them its file holds follows the
// order Hugo built the languages in, and the import agrees.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"
#include "program_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

bool is_redirect(const std::string& html) { return html.find("http-equiv=\"refresh\"") != std::string::npos; }

struct MainFolderCase {
    const char* name;
    const char* de_weight;  // the weight line of de, empty for none
    int fi_weight;
    // The page that puts something of de at /de/: one of language de in fi's content folder, whose
    // section Hugo made, or de's own section page.
    const char* page;
    // What Hugo's de/index.html holds, where the order of the languages decides it.
    std::optional<bool> hugo_redirect;
    bool redirect;  // the new site's de/index.html is a redirect (else it has none, or the page)
    std::vector<const char*> lines;
    std::vector<const char*> absent;
    const char* shows = nullptr;  // a text the new site's de/index.html holds
};

class HugoMainLanguageFolder : public HugoTree, public ::testing::WithParamInterface<MainFolderCase> {};

constexpr const char* MADE_SECTION = "content/de/notes/x/index.de.md";
constexpr const char* SECTION_PAGE = "content/de/de/_index.md";
constexpr const char* MADE_SECTION_LINE =
    "content/de/notes/x/index.de.md: a page of language de in the content folder of language fi, which qel doesn't read";

TEST_P(HugoMainLanguageFolder, HoldsWhatHugoWroteLast) {
    const MainFolderCase& c = GetParam();
    write_plain_site(::fmt::format("defaultContentLanguage = \"de\"\n[languages.fi]\nweight = {}\n[languages.de]\n{}contentDir = \"content/de\"\n",
                                   c.fi_weight, c.de_weight));
    // Hugo writes no file for a page whose layout gives nothing.
    write("layouts/_default/list.html", "List {{ .Content }}");
    write("content/de/_index.md", marked_page("Home"));
    write(c.page, marked_page("Page"));
    if (const std::optional<fs::path> hugo = hugo_output(); hugo && c.hugo_redirect) {
        EXPECT_EQ(is_redirect(test_support::read_all(*hugo / "de/index.html")), *c.hugo_redirect);
    }
    const std::string report = import_site();
    EXPECT_EQ(is_redirect(published("de/index.html")), c.redirect);
    if (c.shows) EXPECT_NE(published("de/index.html").find(c.shows), std::string::npos);
    for (const char* line : c.lines) EXPECT_NE(report.find(::fmt::format("\n                  {}\n", line)), std::string::npos) << report;
    for (const char* text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugoMainLanguageFolder,
    ::testing::Values(
        // Hugo built fi first and wrote the redirect with its pages; de's made section came later.
        MainFolderCase{"MadeSectionAfterTheRedirect", "weight = 2\n", 1, MADE_SECTION, false, false,
                       {"content/de/notes/x/index.de.md: a page of language de in the content folder of language fi, which qel "
                        "doesn't read; Hugo wrote its section's list for it: /de/"},
                       {"qel can't tell"}},
        MainFolderCase{"MadeSectionBeforeTheRedirect", "weight = 1\n", 2, MADE_SECTION, true, true, {MADE_SECTION_LINE}, {"/de/: "}},
        // Hugo orders a language without a weight beside one with a weight as it happened to read them.
        MainFolderCase{"MadeSectionInAnUnsureOrder", "", 1, MADE_SECTION, std::nullopt, false,
                       {"/de/: Hugo wrote its redirect to the front page and the list of a section it made without a page file to one "
                        "file, de/index.html, and qel can't tell which of them it published: no redirect is written there",
                        "content/de/notes/x/index.de.md: a page of language de in the content folder of language fi, which qel "
                        "doesn't read; Hugo wrote its section's list for it: /de/ (or the redirect to the front page Hugo wrote there "
                        "too)"},
                       {}},
        MainFolderCase{"SectionPageBeforeTheRedirect", "weight = 1\n", 2, SECTION_PAGE, true, true,
                       {"content/de/de/_index.md: Hugo did not publish it (the redirect of /de/ to the front page took its place): "
                        "imported as a draft"},
                       {"alias /de/"}},
        MainFolderCase{"SectionPageAfterTheRedirect", "weight = 2\n", 1, SECTION_PAGE, false, false, {}, {"alias /de/", "/de/: "},
                       "Text of Page."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
