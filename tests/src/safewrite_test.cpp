// Replacing files through exclusive temporary files.
#include "safewrite.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "file_size_limit.h"
#include "program_run.h"
#include "temp_folder.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;

std::size_t entry_count(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(SafeWrite, KeepsModeAndLinksAndLeavesNoTemporaryFile) {
    test_support::TempFolder folder;
    fs::path file = folder.path() / "index.md";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("index.md", folder.path() / "link.md");
    EXPECT_FALSE(safewrite::replace_file(folder.path() / "link.md", "new text"));
    EXPECT_EQ(read_all(file), "new text");
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.md"));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entry_count(folder.path()), 2u);
}

TEST(SafeWrite, KeepsTheOwnerAndGroup) {
    test_support::TempFolder folder;
    fs::path file = folder.path() / "index.md";
    std::ofstream(file) << "old";
    if (::chown(file.c_str(), 1234, 5678) != 0) GTEST_SKIP() << "changing a file's owner needs root";
    EXPECT_FALSE(safewrite::replace_file(file, "new"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
    EXPECT_EQ(read_all(file), "new");
}

TEST(SafeWrite, CreatesAMissingFile) {
    test_support::TempFolder folder;
    EXPECT_FALSE(safewrite::replace_file(folder.path() / "new.txt", "text"));
    EXPECT_EQ(read_all(folder.path() / "new.txt"), "text");
    EXPECT_EQ(entry_count(folder.path()), 1u);
}

TEST(SafeWrite, AFailedWriteLeavesTheFileAsItWasAndNoTemporaryFile) {
    test_support::TempFolder folder;
    fs::path file = folder.path() / "index.md";
    std::ofstream(file) << "old";
    std::error_code error;
    {
        test_support::FileSizeLimit limit(16);
        error = safewrite::replace_file(file, std::string(100, 'x'));
    }
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_EQ(read_all(file), "old");
    EXPECT_EQ(entry_count(folder.path()), 1u);
}

TEST(SafeWrite, AFixedTemporaryNameIsNeverFollowed) {
    test_support::TempFolder folder;
    fs::path victim = folder.path() / "victim";
    std::ofstream(victim) << "keep";
    fs::path target = folder.path() / "page.html";
    fs::path temporary = folder.path() / ".page.html.qel-tmp";
    for (bool hard : {true, false}) {
        if (hard) {
            fs::create_hard_link(victim, temporary);
        } else {
            fs::create_symlink(victim, temporary);
        }
        EXPECT_FALSE(safewrite::replace_through(temporary, target, hard ? "one" : "two"));
        EXPECT_EQ(read_all(victim), "keep");
        EXPECT_EQ(read_all(target), hard ? "one" : "two");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }
    fs::remove(target);
    fs::create_symlink(victim, target);
    EXPECT_FALSE(safewrite::replace_through(temporary, target, "three"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_all(victim), "keep");
    fs::create_directory(temporary);
    EXPECT_EQ(safewrite::replace_through(temporary, target, "four"), std::errc::is_a_directory);
    EXPECT_EQ(read_all(target), "three");
}

// Only this program's own temporary names, and only those older than the run, are leftovers.
struct LeftoverCase {
    const char* name;
    bool old;
    bool removed;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name << (c.old ? " old" : " new"); }

class StaleTemporary : public testing::TestWithParam<LeftoverCase> {};

TEST_P(StaleTemporary, IsRemovedBeforeAWriteBesideIt) {
    test_support::TempFolder folder;
    const fs::path leftover = folder.path() / GetParam().name;
    std::ofstream(leftover) << "half";
    const auto now = fs::last_write_time(leftover);
    fs::last_write_time(leftover, GetParam().old ? now - std::chrono::hours(1) : now + std::chrono::hours(1));
    EXPECT_FALSE(safewrite::replace_file(folder.path() / "index.md", "page"));
    EXPECT_EQ(fs::exists(leftover), !GetParam().removed);
    EXPECT_EQ(read_all(folder.path() / "index.md"), "page");
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleTemporary,
                         testing::Values(LeftoverCase{".index.md.k3x9a0qz.qel-tmp", true, true},
                                         LeftoverCase{".qel.toml.00000000.qel-tmp", true, true},
                                         LeftoverCase{".index.md.k3x9a0qz.qel-tmp", false, false},
                                         LeftoverCase{".index.md.qel-tmp", true, false},
                                         LeftoverCase{"index.md.k3x9a0qz.qel-tmp", true, false},
                                         LeftoverCase{".index.md.K3X9A0QZ.qel-tmp", true, false},
                                         LeftoverCase{".index.md.k3x9a0q.qel-tmp", true, false},
                                         LeftoverCase{".index.md.k3x9a0qz.tmp", true, false}),
                         [](const auto& info) {
                             return test_support::readable_name(info.index, std::string(info.param.name) +
                                                                                (info.param.old ? " old" : " new"));
                         });

// A leftover folder (an edition being made) goes whole; a leftover link goes as a link.
TEST(StaleTemporary, FolderGoesWholeAndLinkAsALink) {
    test_support::TempFolder folder;
    test_support::TempFolder outside;
    const fs::path kept = outside.write("kept.txt", "kept");
    const fs::path half = folder.path() / ".karaoke-2026.abcd1234.qel-tmp";
    fs::create_directories(half / "img");
    std::ofstream(half / "img/photo.jpg") << "half";
    const fs::path link = folder.path() / ".x.abcd1234.qel-tmp";
    fs::create_directory_symlink(outside.path(), link);
    for (const fs::path& path : {half, link}) {
        struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    safewrite::remove_stale_temporaries(folder.path());
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_EQ(read_all(kept), "kept");
}

}  // namespace
}  // namespace qel
