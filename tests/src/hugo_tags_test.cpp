// Tags of a Hugo site after the import: every page of a tag Hugo published is at its old address
// here, or the report says where it is now or why it has none.
#include <gtest/gtest.h>

#include <filesystem>

#include "hugo.h"
#include "hugo_built_site.h"
#include "hugo_import.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Written as in the tags of the tree below; Hugo's own output shows where it put each one.
const std::vector<std::string> TAGS = {"Москва", "日本", "عربي", "Ελλάδα", "हिन्दी", "Hello World", "C++", "Café",
                                       "node_js", "二〇二六", "ΟΔΟΣ", "a / b", "x  ~ y", "+++", "★", "-"};

class HugoTags : public ::testing::Test {
protected:
    HugoTags() {
        temp_.write("site/hugo.toml", "baseURL = \"https://example.org/\"\ntitle = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n");
        temp_.write("site/layouts/_default/single.html", "{{ .Content }}");
        temp_.write("site/layouts/_default/list.html", "{{ .Title }}");
        std::string tags;
        for (const std::string& tag : TAGS) tags += (tags.empty() ? "\"" : ", \"") + tag + "\"";
        temp_.write("site/content/posts/a.md", "+++\ntitle = \"A\"\ntags = [" + tags + "]\n+++\nText.\n");
    }

    fs::path site() const { return temp_.path() / "site"; }
    fs::path project() const { return temp_.path() / "new"; }

    test_support::TempFolder temp_;
};

TEST_F(HugoTags, EveryTagPageHugoPublishedWorksOrIsNamed) {
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    ASSERT_TRUE(test_support::run_hugo(site(), temp_.path() / "hugo.log")) << test_support::read_all(temp_.path() / "hugo.log");
    std::vector<std::string> by_hugo;
    for (const std::string& tag : TAGS) {
        const std::string segment = hugo::hugo_term_segment(tag, true);
        if (segment.empty()) continue;  // Hugo gives such a tag no page either
        EXPECT_TRUE(fs::is_regular_file(site() / "public/tags" / segment / "index.html")) << tag << " " << segment;
        by_hugo.push_back("/tags/" + segment + "/");
    }
    auto outcome = hugo::import_hugo(site(), project().string(), {}, HintLevel::Off, CivilDate{2026, 1, 1});
    ASSERT_TRUE(std::holds_alternative<ImportOutcome>(outcome)) << std::get<Diagnostic>(outcome).message;
    const std::string report = std::get<ImportOutcome>(outcome).report_text;

    for (const char* kept : {"/tags/москва/", "/tags/日本/", "/tags/عربي/", "/tags/ελλάδα/", "/tags/हिन्दी/",
                             "/tags/hello-world/", "/tags/+++/", "/tags/★/"}) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(kept))) << kept;
    }
    for (const std::string& address : by_hugo) {
        if (fs::is_regular_file(project() / "public" / hugo::url_to_output_path(address))) continue;
        EXPECT_NE(report.find("\n                  " + address + ": "), std::string::npos) << address << "\n" << report;
    }
    EXPECT_NE(report.find("  Tags          8 of Hugo's tag pages are not at their old address"), std::string::npos) << report;
    for (const char* line : {"/tags/c++/: 'C++' is at /tags/c/\n", "/tags/café/: 'Café' is at /tags/cafe/\n",
                             "/tags/οδοσ/: 'ΟΔΟΣ' is at /tags/οδος/\n", "/tags/-/: no page, as no address can be made of '-'\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
}

TEST(HugoTagLines, TagTooLongForTheFileSystemIsNamedWithoutPage) {
    test_support::TempFolder temp;
    // With the tags folder there, the file system looks at the long name and refuses it.
    fs::create_directories(temp.path() / "tags");
    const std::string tag(300, 'a');
    HugoPage page;
    page.source_path = "posts/a.md";
    page.hugo_front_matter = HugoValue{HugoTable{{"tags", HugoValue{HugoList{HugoValue{tag}}}}}};
    const std::vector<std::string> lines = hugo::tag_address_lines(std::span(&page, 1), HugoSite{}, temp.path(), {});
    EXPECT_EQ(lines, std::vector<std::string>{"/tags/" + tag + "/: no page for '" + tag + "'"});
}

}  // namespace
}  // namespace qel
