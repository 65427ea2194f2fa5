#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "site_fixture.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::SiteFixture;
using Strings = std::vector<std::string>;

ListedFile old_file(const std::string& path) { return {path, "project/oldpublic/" + path, {}, 1}; }

struct ClashCase {
    const char* name;
    Strings new_outputs;
    const char* old_path;
    bool clashes;
};

void PrintTo(const ClashCase& c, std::ostream* out) { *out << c.name; }

class OldFileClash : public testing::TestWithParam<ClashCase> {};

TEST_P(OldFileClash, DecidesWhetherTheOldFileIsPublished) {
    const ClashCase& c = GetParam();
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    for (const std::string& output : c.new_outputs) site.result.claims.sources.emplace(output, "content/x");
    site.old_files = {old_file(c.old_path)};
    build::add_templated_copied_and_old_files(site);
    EXPECT_EQ(site.outputs.contains(c.old_path), !c.clashes);
    EXPECT_EQ(site.result.replaced_old_files.size(), c.clashes ? 1U : 0U);
}

const ClashCase CLASH_CASES[] = {
    {"SamePath", {"a.html"}, "a.html", true},
    {"NewFolderWhereOldFileIs", {"blog/index.html"}, "blog", true},
    {"NewFileWhereOldFolderIs", {"a"}, "a/b.html", true},
    {"NewFileDeeperUp", {"a"}, "a/b/c.html", true},
    // "blog.html" and "blog-x" sort between "blog" and "blog/"; the folder still counts.
    {"FolderBehindSiblings", {"blog-x", "blog.html", "blog/index.html"}, "blog", true},
    {"SiblingsOnly", {"blog-x", "blog.html"}, "blog", false},
    {"PrefixIsNoFolder", {"ab/index.html"}, "a", false},
    {"Free", {"x.html"}, "y.html", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OldFileClash, testing::ValuesIn(CLASH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OldFiles, PublishedAsCopiesWithTheirTimes) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    ListedFile file = old_file("a.html");
    file.mtime = ModifiedTime(std::chrono::seconds(1234));
    site.old_files = {file};
    build::add_templated_copied_and_old_files(site);
    const auto& copy = std::get<CopiedOutput>(site.outputs.at("a.html"));
    EXPECT_EQ(copy.source, file.file);
    EXPECT_EQ(copy.modified, file.mtime);
    EXPECT_EQ(site.result.claims.sources.at("a.html"), file.file);
    EXPECT_EQ(site.result.inputs.at("a.html").sources, std::set<fs::path>{file.file});
    EXPECT_EQ(site.result.stats.oldpublic_files, 1U);
}

TEST(OldFiles, ReplacedFilesGiveOneWarning) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    site.result.claims.sources.emplace("a/index.html", "content/a/index.md");
    site.result.claims.sources.emplace("b.html", "content/b.html");
    site.old_files = {old_file("a"), old_file("b.html"), old_file("c.html")};
    build::add_templated_copied_and_old_files(site);
    EXPECT_EQ(site.result.replaced_old_files, (Strings{"a", "b.html"}));
    EXPECT_EQ(site.result.stats.oldpublic_files, 3U);
    EXPECT_EQ(site.result.stats.oldpublic_replaced, 2U);
    EXPECT_EQ(fixture.diags.warnings,
              Strings{"project/oldpublic: warning[qel6001 oldpublic-replaced]: 2 files in oldpublic/ are replaced by new "
                      "pages, e.g. a\n  List them: qel explain oldpublic\n  If that's what you want, list them in "
                      "qel.toml: [oldpublic] replaced = [\"...\"]"});
}

TEST(OldFiles, OneReplacedFileAndListedOnes) {
    SiteFixture fixture;
    fixture.config.oldpublic_replaced = {"b.html", "A"};
    SiteBuild& site = fixture.site();
    site.result.claims.sources.emplace("a", "content/a");
    site.result.claims.sources.emplace("b.html", "content/b.html");
    site.old_files = {old_file("a"), old_file("b.html")};
    build::add_templated_copied_and_old_files(site);
    EXPECT_EQ(site.result.stats.oldpublic_replaced, 1U);
    ASSERT_EQ(fixture.diags.warnings.size(), 1U);
    EXPECT_NE(fixture.diags.warnings[0].find("1 file in oldpublic/ is replaced by new pages, e.g. a\n"), std::string::npos);

    SiteFixture all_listed;
    all_listed.config.oldpublic_replaced = {"a", "b.html"};
    SiteBuild& quiet = all_listed.site();
    quiet.result.claims.sources.emplace("a", "content/a");
    quiet.result.claims.sources.emplace("b.html", "content/b.html");
    quiet.old_files = {old_file("a"), old_file("b.html")};
    build::add_templated_copied_and_old_files(quiet);
    EXPECT_EQ(quiet.result.stats.oldpublic_replaced, 0U);
    EXPECT_EQ(quiet.result.stats.oldpublic_files, 2U);
    EXPECT_TRUE(all_listed.diags.warnings.empty());
}

TEST(CopiedFiles, ClaimedCheckedAndPublished) {
    test_support::TempFolder folder;
    const fs::path css = folder.path() / "style.css";
    std::ofstream(css) << "p {\n  color: red;\n}\n}\n";
    SiteFixture fixture;
    fixture.copied.push_back(CopiedFile{css, "style.css", "style.css", ModifiedTime(std::chrono::seconds(5))});
    fixture.copied.push_back(CopiedFile{"content/photo.jpg", "photo.jpg", "photo.jpg", {}});
    SiteBuild& site = fixture.site();
    site.converted_sources.insert("/photo.jpg");
    build::add_templated_copied_and_old_files(site);
    EXPECT_FALSE(site.outputs.contains("photo.jpg"));
    EXPECT_FALSE(site.result.claims.sources.contains("photo.jpg"));
    EXPECT_EQ(std::get<CopiedOutput>(site.outputs.at("style.css")).modified, ModifiedTime(std::chrono::seconds(5)));
    ASSERT_EQ(fixture.diags.warnings.size(), 1U);
    EXPECT_TRUE(fixture.diags.warnings[0].starts_with(css.string() + ":4:1: warning[qel2110 css-syntax]: "))
        << fixture.diags.warnings[0];
}

}  // namespace
}  // namespace qel
