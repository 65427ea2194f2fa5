// The Hugo reading side against Hugo itself: the fixture sites under tests/hugo-sites are built
// with the installed hugo, and every address the importer works out for a page must be one that
// Hugo published.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hugo.h"
#include "hugo_built_site.h"
#include "hugo_shortcodes.h"
#include "program_run.h"
#include "test_names.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The file that serves an address below a public folder.
fs::path served_file(const fs::path& public_folder, std::string address) {
    while (address.starts_with('/')) address.erase(0, 1);
    // An empty address or one ending in '/' is served by its folder's index.html: "/posts/a/"
    // becomes "posts/a/index.html", and "/" is stripped to "" and becomes "index.html".
    if (address.empty() || address.ends_with('/')) address += "index.html";
    return public_folder / address;
}

// Each parameter names a fixture site. SetUp builds a fresh copy of it with the installed hugo, so
// the test reads the copy and its public/ together.
class HugoBuilt : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // A skip in SetUp leaves the test body unrun, so these tests pass quietly where hugo is
        // absent.
        if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
        // An assert failing in SetUp also stops the body, which would otherwise read a site hugo
        // never built.
        ASSERT_TRUE(test_support::build_hugo_copy(GetParam(), site(), temp_.path() / "hugo.log")) << "hugo failed on " << GetParam();
    }

    fs::path site() const { return temp_.path() / "site"; }

    // Holds the built copy and hugo's log for one test; every test gets its own.
    test_support::TempFolder temp_;
};

TEST_P(HugoBuilt, EveryOldAddressAndAliasIsOneHugoPublished) {
    auto read = hugo::read_hugo_config(site());
    ASSERT_TRUE(std::holds_alternative<hugo::HugoFolder>(read)) << std::get<Diagnostic>(read).message;
    const hugo::HugoFolder& hugo_folder = std::get<hugo::HugoFolder>(read);
    ImportReport report;
    // Pages are read first, and hugo_permalink then works out their addresses from the site's
    // settings and records its findings in the same report; the loop below checks what it leaves
    // in old_url and page_aliases.
    hugo::ContentFiles files = hugo::read_content_pages(hugo_folder, report);
    hugo::hugo_permalink(files.pages, hugo_folder.site, report);
    // At least six pages, so an empty or short reading can't pass the loop with nothing checked.
    ASSERT_GE(files.pages.size(), 6u);
    for (const HugoPage& page : files.pages) {
        EXPECT_TRUE(fs::is_regular_file(served_file(site() / "public", page.old_url)))
            << page.source_path << " at " << page.old_url;
        for (const std::string& alias : page.page_aliases) {
            EXPECT_TRUE(fs::is_regular_file(served_file(site() / "public", alias)))
                << page.source_path << " alias " << alias;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HugoBuilt, ::testing::Values("harbour", "ugly"),
                         [](const auto& info) { return std::string(info.param); });

// The ids Hugo itself gives headings, under each id style, against the importer's.
class HugoHeadingIdsOfHugo : public ::testing::TestWithParam<std::string> {};

TEST_P(HugoHeadingIdsOfHugo, SameAsHugo) {
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    // "Fish & Chips" and "?!" each appear twice, so the repeats test the suffixes that make ids
    // unique as well as the ids themselves.
    const std::vector<std::string> headings{"Getting Started!", "Fish & Chips", "A  b_c",       "Über Größe", "?!",
                                            "İx",               "Fish & Chips", "1. Start",     "a.b/c:d",    "C++ & C#",
                                            "Emoji 🎉 time",    "ÅÆØ ß",        "x -- y --- z", "?!",
                                            "Number ½ and ² and Ⅻ", "Combining e\u0301 mark", "Devanagari हिन्दी"};
    test_support::TempFolder temp;
    // Only the id style differs between cases; the disabled kinds keep hugo's output to the pages
    // themselves.
    temp.write("site/hugo.toml", "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"
                                 "[markup.goldmark.parser]\nautoHeadingIDType = \"" + GetParam() + "\"\n");
    temp.write("site/layouts/_default/single.html", "{{ .Content }}");
    temp.write("site/layouts/index.html", "");
    std::string page = "+++\ntitle = \"p\"\n+++\n";
    for (const std::string& heading : headings) page += "## " + heading + "\n\n";
    temp.write("site/content/p.md", page);
    ASSERT_TRUE(test_support::run_hugo(temp.path() / "site", temp.path() / "hugo.log"))
        << test_support::read_all(temp.path() / "hugo.log");
    const std::string html = test_support::read_all(temp.path() / "site/public/p/index.html");
    // Captures each h2's id in page order; the compare below is by position, so the order must
    // match that of headings.
    static const std::regex id_attribute(R"re(<h2 id="([^"]*)")re");
    std::vector<std::string> theirs;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id_attribute); it != std::sregex_iterator(); ++it) {
        theirs.push_back((*it)[1]);
    }
    // One UsedIds for the whole loop, in the headings' order, so a repeated heading is numbered as
    // Hugo numbers it on one page.
    hugo::UsedIds used;
    std::vector<std::string> ours;
    for (const std::string& heading : headings) ours.push_back(hugo::unique_hugo_id(hugo::hugo_heading_id(heading, GetParam()), used));
    EXPECT_EQ(ours, theirs) << html;
}

INSTANTIATE_TEST_SUITE_P(Styles, HugoHeadingIdsOfHugo, ::testing::Values("github", "github-ascii", "blackfriday"),
                         test_support::named_by([](const std::string& style) { return style; }));

TEST(HugoFixture, HarbourReadsAsWritten) {
    // Read straight from the source tree without building, so this test runs with or without hugo.
    auto read = hugo::read_hugo_config(fs::path(QEL_SOURCE_DIR) / "tests/hugo-sites/harbour");
    ASSERT_TRUE(std::holds_alternative<hugo::HugoFolder>(read));
    const hugo::HugoFolder& harbour = std::get<hugo::HugoFolder>(read);
    EXPECT_EQ(harbour.site.settings_files, std::vector<std::string>{"hugo.toml"});
    EXPECT_EQ(harbour.site.site_languages, (std::vector<std::string>{"en", "fi"}));
    EXPECT_EQ(harbour.site.hugo_base_url, "https://example.org/");
    ImportReport report;
    const hugo::ContentFiles files = hugo::read_content_pages(harbour, report);
    // Counts the pages read, before any permalink or publishing check.
    EXPECT_EQ(files.pages.size(), 16u);
    // Hugo publishes no hidden names of the content folder, .well-known included.
    EXPECT_EQ(files.loose_files, std::vector<std::string>{"docs/knots.txt"});
    // Skipped lines are compared whole and in order: the hidden .well-known folder, and a Markdown
    // file inside a page bundle.
    EXPECT_EQ(report.skipped, (std::vector<std::string>{".well-known/security.txt: Hugo ignores names that begin with '#' or '.' or end with '~'",
                                                        "posts/day/packing.md: a Markdown file inside the page bundle posts/day/"}));
    const LayoutScan layouts = hugo::scan_layouts(harbour.folder);
    // The expected shortcode order is the one scan_layouts yields, not an alphabetical one.
    EXPECT_EQ(layouts.veln_shortcodes, (std::vector<std::string>{"img", "comment", "inc", "listzips", "tag"}));
    EXPECT_EQ(layouts.comment_address, "https://talk.example.org/quillarbet/list");
    EXPECT_EQ(layouts.site_keys, (std::vector<std::pair<std::string, std::string>>{{"subtitle", "subtitle"}}));
    EXPECT_FALSE(layouts.search_page);
}

}  // namespace
}  // namespace qel
