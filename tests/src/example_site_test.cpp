// The example site that scripts/run-example builds: a first build publishes its pages, a second
// one finds nothing to change.

#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(ExampleSite, BuildsAndThenHasNoChanges) {
    test_support::TempFolder folder;
    fs::path site = folder.path() / "harbor";
    // Works on a copy, so the build's output and state land in the temporary folder and not in the
    // source tree. public and .qel are removed from the copy so that output or state already
    // sitting in examples/harbor cannot make the first build find less to do.
    fs::copy(fs::path(QEL_SOURCE_DIR) / "examples/harbor", site, fs::copy_options::recursive);
    fs::remove_all(site / "public");
    fs::remove_all(site / ".qel");
    fs::create_directories(folder.path() / "captures");

    // Each run starts in the copied site and gets the same captures folder, which is created
    // beforehand.
    test_support::Outcome first = test_support::run_program({"build"}, site, folder.path() / "captures");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Built in "), std::string::npos) << first.out;
    // The two spaces and the trailing newline pin the checks line of the build summary exactly, so
    // any text after OK on that line would not match.
    EXPECT_NE(first.out.find("  Checks      OK\n"), std::string::npos) << first.out << first.err;
    std::string front = test_support::read_all(site / "public/index.html");
    EXPECT_NE(front.find("<title>Harbor Notes</title>"), std::string::npos) << front;
    EXPECT_NE(front.find("The tugboat"), std::string::npos) << front;
    std::string tugboat = test_support::read_all(site / "public/boats/tugboat/index.html");
    EXPECT_NE(tugboat.find("<picture>"), std::string::npos) << tugboat;
    EXPECT_NE(tugboat.find("<pre"), std::string::npos);
    // The code's colours, for light and dark mode.
    EXPECT_NE(tugboat.find(".hl-keyword"), std::string::npos);
    EXPECT_NE(tugboat.find("@media (prefers-color-scheme: dark)"), std::string::npos);
    EXPECT_NE(test_support::read_all(site / "public/boats/index.html").find("<svg"), std::string::npos);
    std::string arrivals = test_support::read_all(site / "public/arrivals/index.html");
    EXPECT_NE(arrivals.find("<figure class=\"wide\""), std::string::npos);
    EXPECT_NE(arrivals.find("<figure class=\"diagram sequence\">"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(site / "public/forecast/index.html")) << "the weather page's alias";

    // Nothing is edited between the two runs, so the second build must report no changes. The
    // leading newline makes the phrase begin a line of output.
    test_support::Outcome second = test_support::run_program({"build"}, site, folder.path() / "captures");
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("\nNo changes. ("), std::string::npos) << second.out;
}

}  // namespace
}  // namespace qel
