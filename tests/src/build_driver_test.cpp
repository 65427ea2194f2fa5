// One whole build through the driver: which runs write and which leave the output folder alone.
#include <gtest/gtest.h>

#include "build.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Every test builds the same project: a config, one stylesheet to copy and a stale file in
// public/, with diagnostics kept quiet.
class BuildSite : public ::testing::Test {
protected:
    BuildSite() {
        project_.write("qel.toml", "title = \"Test\"\n");
        project_.write("content/style.css", "body { color: red; }\n");
        project_.write("public/stale.txt", "old");
        config_.root = project_.path();
        diags_.quiet = true;
    }

    // keep_going lets a build with errors still write; check_only only checks and never writes.
    BuildResult build(bool keep_going, bool check_only) {
        BuildOptions options;
        options.output_dir = project_.path() / "public";
        options.keep_going = keep_going;
        options.check_only = check_only;
        return build::build_site(config_, options, diags_);
    }

    // Adds a page whose draft = 1 gives exactly one error.
    void add_error() { project_.write("content/a/index.md", "+++\ndraft = 1\n+++\n"); }

    bool published(std::string_view name) const { return fs::exists(project_.path() / "public" / name); }

    test_support::TempFolder project_;
    Config config_;
    Diagnostics diags_;
};

// The stylesheet is the only output, so 1 file is written, and stale.txt is the one removed file.
TEST_F(BuildSite, ProjectWithoutPagesWritesItsCopiedFiles) {
    BuildResult result = build(false, false);
    EXPECT_TRUE(diags_.errors.empty()) << diags_.errors.front();
    EXPECT_FALSE(result.stats.failed);
    EXPECT_EQ(test_support::read_all(project_.path() / "public/style.css"), "body { color: red; }\n");
    EXPECT_FALSE(published("stale.txt"));
    EXPECT_EQ(result.stats.written, 1u);
    EXPECT_EQ(result.stats.removed, 1u);
    EXPECT_GT(result.stats.total_time.count(), 0);
}

// Two files go, stale.txt and gone/deep/page.html. The folders left empty, and public/empty, are
// removed without being counted, while kept/ keeps its rewritten stylesheet.
TEST_F(BuildSite, StaleFilesGoAndSoDoTheFoldersTheyLeaveEmpty) {
    project_.write("public/gone/deep/page.html", "old");
    project_.write("public/kept/style.css", "old");
    project_.write("content/kept/style.css", "p {}\n");
    fs::create_directories(project_.path() / "public/empty");
    BuildResult result = build(false, false);
    EXPECT_EQ(result.stats.removed, 2u);
    EXPECT_FALSE(published("gone"));
    EXPECT_FALSE(published("empty"));
    EXPECT_EQ(test_support::read_all(project_.path() / "public/kept/style.css"), "p {}\n");
}

// A check alone never counts as failed, even with an error.
TEST_F(BuildSite, CheckOnlyWithErrorsWritesNothingAndDoesNotFail) {
    add_error();
    BuildResult result = build(true, true);
    EXPECT_EQ(diags_.error_count, 1u);
    EXPECT_FALSE(result.stats.failed);
    EXPECT_TRUE(published("stale.txt"));
    EXPECT_FALSE(published("style.css"));
}

// Errors fail the build and leave public/ as it was; with keep_going, the same project is written
// and the stale file removed.
TEST_F(BuildSite, ErrorsFailTheBuildUnlessItGoesOn) {
    add_error();
    BuildResult result = build(false, false);
    EXPECT_TRUE(result.stats.failed);
    EXPECT_TRUE(published("stale.txt"));
    EXPECT_FALSE(published("style.css"));
    result = build(true, false);
    EXPECT_FALSE(result.stats.failed);
    EXPECT_FALSE(published("stale.txt"));
    EXPECT_TRUE(published("style.css"));
}

}  // namespace
}  // namespace qel
