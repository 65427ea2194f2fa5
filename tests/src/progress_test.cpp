/*
 * Checks the progress store kept under .qel/progress in a project: flags are empty files, lists
 * grow one line at a time and read back without blank lines or CR endings, pairs split at the
 * first tab, and content_hash gives 64-bit FNV-1a in hex. Each test makes a TempFolder project and
 * calls the progress functions with its path. Several tests put symbolic links, FIFOs or
 * directories where the store or a key's file would be, then check that writes go around them and
 * that reads give nothing.
 */
#include "progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads the file whole in binary mode, so the exact bytes the store wrote, newlines included, are
// compared.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A project with no .qel folder at all must read as an unset flag and empty lists, not fail.
TEST(Progress, NothingRecordedReadsAsNothing) {
    test_support::TempFolder project;
    EXPECT_FALSE(progress::has_flag(project.path(), "built"));
    EXPECT_TRUE(progress::read_lines(project.path(), "preview-runs").empty());
    EXPECT_TRUE(progress::read_pairs(project.path(), "new-pages").empty());
}

TEST(Progress, FlagsAreEmptyFiles) {
    test_support::TempFolder project;
    fs::path flag = project.path() / ".qel" / "progress" / "built";
    progress::set_flag(project.path(), "built");
    EXPECT_TRUE(progress::has_flag(project.path(), "built"));
    // Text written into the flag file must be emptied by the next set_flag, so setting a flag
    // rewrites the file and does not just check that it exists.
    std::ofstream(flag) << "left over";
    progress::set_flag(project.path(), "built");
    EXPECT_TRUE(progress::has_flag(project.path(), "built"));
    EXPECT_EQ(fs::file_size(flag), 0u);
}

// The same value appended twice is kept twice, since lists are not deduplicated, and every line,
// the last too, ends in a newline.
TEST(Progress, AppendCreatesTheStoreAndAddsLines) {
    test_support::TempFolder project;
    progress::append_line(project.path(), "preview-runs", "2026-10-12");
    progress::append_line(project.path(), "preview-runs", "2026-10-12");
    EXPECT_EQ(contents(project.path() / ".qel" / "progress" / "preview-runs"), "2026-10-12\n2026-10-12\n");
    EXPECT_EQ(progress::read_lines(project.path(), "preview-runs"), (std::vector<std::string>{"2026-10-12", "2026-10-12"}));
}

TEST(Progress, ListsSkipBlankLinesAndLineEndings) {
    test_support::TempFolder project;
    fs::create_directories(project.path() / ".qel" / "progress");
    // CRLF, a blank line, a line with no tab and a last line with no newline: read_lines drops
    // only the CR and the blank line; read_pairs also drops "no tab" and splits at the first tab,
    // so the last pair is ("b/index.md", "y\tz").
    std::ofstream(project.path() / ".qel" / "progress" / "new-pages") << "a/index.md\tx\r\n\nno tab\nb/index.md\ty\tz";
    EXPECT_EQ(progress::read_lines(project.path(), "new-pages"),
              (std::vector<std::string>{"a/index.md\tx", "no tab", "b/index.md\ty\tz"}));
    EXPECT_EQ(progress::read_pairs(project.path(), "new-pages"), (Pairs{{"a/index.md", "x"}, {"b/index.md", "y\tz"}}));
    // One byte that is not valid text makes the whole list read as empty, good first line
    // included.
    std::ofstream(project.path() / ".qel" / "progress" / "bad") << "ok\n\xFF\n";
    EXPECT_TRUE(progress::read_lines(project.path(), "bad").empty());
}

// The empty input gives the FNV-1a offset basis itself, since no byte is mixed in; digests are 16
// lowercase hex digits.
TEST(Progress, ContentHashIsFnv1a64) {
    EXPECT_EQ(progress::content_hash(""), "cbf29ce484222325");
    EXPECT_EQ(progress::content_hash("a"), "af63dc4c8601ec8c");
}

// Writes never go through a symbolic link: not for .qel, not for progress, not for a key's file.
TEST(Progress, NeverWritesThroughLinks) {
    test_support::TempFolder project;
    test_support::TempFolder elsewhere;
    fs::path target = elsewhere.path() / "target";
    std::ofstream(target) << "keep";

    fs::create_directories(project.path() / ".qel" / "progress");
    fs::create_symlink(target, project.path() / ".qel" / "progress" / "built");
    progress::set_flag(project.path(), "built");
    fs::create_symlink(target, project.path() / ".qel" / "progress" / "preview-runs");
    progress::append_line(project.path(), "preview-runs", "2026-10-12");
    EXPECT_EQ(contents(target), "keep");

    // With progress itself a link into the other folder, appending to key "target" would reach the
    // kept file, and a new flag would appear beside it.
    fs::remove_all(project.path() / ".qel" / "progress");
    fs::create_symlink(elsewhere.path(), project.path() / ".qel" / "progress");
    progress::append_line(project.path(), "target", "x");
    progress::set_flag(project.path(), "flag");
    EXPECT_EQ(contents(target), "keep");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "flag"));

    fs::remove_all(project.path() / ".qel");
    fs::create_directories(elsewhere.path() / "progress");
    fs::create_symlink(elsewhere.path(), project.path() / ".qel");
    progress::set_flag(project.path(), "built");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "progress" / "built"));
}

// A FIFO would block a read and /dev/zero never ends; even a link to the store's own regular file
// is refused, so a read follows no link at all.
TEST(Progress, ReadsOnlyRegularFilesThatAreNotLinks) {
    test_support::TempFolder project;
    progress::append_line(project.path(), "new-pages", "a\tb");
    fs::path store = project.path() / ".qel" / "progress";
    ASSERT_EQ(::mkfifo((store / "preview-runs").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", store / "starter-pages");
    fs::create_symlink("new-pages", store / "starter-hashes");
    EXPECT_TRUE(progress::read_lines(project.path(), "preview-runs").empty());
    EXPECT_TRUE(progress::read_lines(project.path(), "starter-pages").empty());
    EXPECT_TRUE(progress::read_lines(project.path(), "starter-hashes").empty());
    EXPECT_EQ(progress::read_lines(project.path(), "new-pages"), std::vector<std::string>{"a\tb"});
}

// set_flag and append_line leave a directory or FIFO at a key's path as it is and do not fail.
TEST(Progress, SkipsKeysThatAreNotRegularFiles) {
    test_support::TempFolder project;
    fs::create_directories(project.path() / ".qel" / "progress" / "built");
    progress::set_flag(project.path(), "built");
    progress::append_line(project.path(), "built", "x");
    EXPECT_TRUE(fs::is_directory(project.path() / ".qel" / "progress" / "built"));
    fs::path pipe = project.path() / ".qel" / "progress" / "hinted";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    progress::set_flag(project.path(), "hinted");
    progress::append_line(project.path(), "hinted", "x");
    EXPECT_TRUE(fs::is_fifo(pipe));
}

}  // namespace
}  // namespace qel
