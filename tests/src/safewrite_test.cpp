// Replacing files through exclusive temporary files.
#include "safewrite.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "descriptor.h"
#include "file_size_limit.h"
#include "program_run.h"
#include "temp_folder.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;

// Counts every entry in the folder, links and hidden names included, so a leftover temporary file
// raises the count.
std::size_t entry_count(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(SafeWrite, KeepsModeAndLinksAndLeavesNoTemporaryFile) {
    test_support::TempFolder folder;
    fs::path file = folder.path() / "index.md";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("index.md", folder.path() / "link.md");
    // A result of false is an empty error code, meaning success. The write goes through the link
    // to the file it names.
    EXPECT_FALSE(safewrite::replace_file(folder.path() / "link.md", "new text"));
    EXPECT_EQ(read_all(file), "new text");
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.md"));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The two entries are the file and the link; a third would be a temporary file left behind.
    EXPECT_EQ(entry_count(folder.path()), 2u);
}

TEST(SafeWrite, KeepsTheOwnerAndGroup) {
    test_support::TempFolder folder;
    fs::path file = folder.path() / "index.md";
    std::ofstream(file) << "old";
    // The ids are arbitrary; only a privileged process can give a file another owner, so without
    // that the test is skipped.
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
        // The size limit lives only inside this block, so the checks after it run without it.
        test_support::FileSizeLimit limit(16);
        error = safewrite::replace_file(file, std::string(100, 'x'));
    }
    // The 100-byte write exceeds the 16-byte limit; the error comes back as a value rather than
    // leaving a half-written file.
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
            // First a hard link and then a symlink to the victim sits on the fixed temporary name;
            // writing through either would change the victim.
            fs::create_hard_link(victim, temporary);
        } else {
            fs::create_symlink(victim, temporary);
        }
        EXPECT_FALSE(safewrite::replace_through(temporary, target, hard ? "one" : "two"));
        EXPECT_EQ(read_all(victim), "keep");
        EXPECT_EQ(read_all(target), hard ? "one" : "two");
        // The planted entry is gone after each write; symlink_status also sees a dangling link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }
    fs::remove(target);
    // The target itself is now a link; a write through a fixed temporary name replaces the link
    // with a regular file and leaves the victim alone.
    fs::create_symlink(victim, target);
    EXPECT_FALSE(safewrite::replace_through(temporary, target, "three"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_all(victim), "keep");
    // A directory on the temporary name cannot be replaced, so the write fails and the target
    // keeps its earlier content.
    fs::create_directory(temporary);
    EXPECT_EQ(safewrite::replace_through(temporary, target, "four"), std::errc::is_a_directory);
    EXPECT_EQ(read_all(target), "three");
}

// A write removes only its own target's leftovers: regular files of its temporary names, older
// than the run. Another file's temporary name, a user's file of a like name, a folder or a link
// stays.
enum class Kind { File, Folder, Link };

struct LeftoverCase {
    std::string name;
    Kind kind;
    // Whether the entry is older than the run, the first condition for removal.
    bool old;
    // Whether the write beside it is expected to remove the entry.
    bool removed;
    // The file written in the test; the leftover must be one of this name's temporary names to be
    // removed.
    std::string target = "index.md";
};

// Lets the test framework print a case by its entry name.
void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

// `path` made as `kind`, modified an hour before or after now.
void make_entry(const fs::path& path, Kind kind, bool old, const fs::path& outside) {
    if (kind == Kind::File) std::ofstream(path) << "half";
    if (kind == Kind::Folder) {
        fs::create_directory(path);
        std::ofstream(path / "notes.txt") << "notes";
    }
    if (kind == Kind::Link) fs::create_symlink(outside, path);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // One hour either side of now puts the entry clearly before or after the start of the run.
    const time_t when = now.tv_sec + (old ? -3600 : 3600);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    // AT_SYMLINK_NOFOLLOW sets the link's own times, leaving the file it points to untouched.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class StaleTemporary : public testing::TestWithParam<LeftoverCase> {};

TEST_P(StaleTemporary, IsRemovedBeforeAWriteBesideIt) {
    test_support::TempFolder folder;
    test_support::TempFolder outside;
    const fs::path kept = outside.write("kept.txt", "kept");
    const fs::path leftover = folder.path() / GetParam().name;
    make_entry(leftover, GetParam().kind, GetParam().old, kept);
    EXPECT_FALSE(safewrite::replace_file(folder.path() / GetParam().target, "page"));
    EXPECT_EQ(fs::exists(fs::symlink_status(leftover)), !GetParam().removed);
    if (GetParam().kind == Kind::Folder) {
        EXPECT_EQ(read_all(leftover / "notes.txt"), "notes");
    }
    EXPECT_EQ(read_all(folder.path() / GetParam().target), "page");
    EXPECT_EQ(read_all(kept), "kept");
}

// Longer than the 200 bytes a temporary name keeps of its target's name.
const std::string LONG_NAME(250, 'x');

std::string case_name(const LeftoverCase& c) {
    const std::string kind = c.kind == Kind::Folder ? " folder" : c.kind == Kind::Link ? " link" : "";
    // Names are cut to 30 characters so the 250-byte cases still give short test names.
    return c.name.substr(0, 30) + kind + (c.old ? " old" : " new");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleTemporary,
    testing::Values(LeftoverCase{".index.md.k3x9a0qz.qel-tmp", Kind::File, true, true},
                    LeftoverCase{".index.md.k3x9a0qz.qel-tmp", Kind::File, false, false},
                    LeftoverCase{".qel.toml.00000000.qel-tmp", Kind::File, true, false},
                    LeftoverCase{".draft.20240101.qel-tmp", Kind::File, true, false},
                    LeftoverCase{".md.k3x9a0qz.qel-tmp", Kind::File, true, false},
                    LeftoverCase{".index.md.abcdefgh.qel-tmp", Kind::Folder, true, false},
                    LeftoverCase{".index.md.abcdefgh.qel-tmp", Kind::Link, true, false},
                    LeftoverCase{".index.md.qel-tmp", Kind::File, true, false},
                    LeftoverCase{"index.md.k3x9a0qz.qel-tmp", Kind::File, true, false},
                    LeftoverCase{".index.md.K3X9A0QZ.qel-tmp", Kind::File, true, false},
                    LeftoverCase{".index.md.k3x9a0q.qel-tmp", Kind::File, true, false},
                    LeftoverCase{".index.md.k3x9a0qz.tmp", Kind::File, true, false},
                    // A name too long to be kept whole in a temporary name is cut to its first 200 bytes.
                    LeftoverCase{"." + LONG_NAME.substr(0, 200) + ".k3x9a0qz.qel-tmp", Kind::File, true, true, LONG_NAME},
                    LeftoverCase{"." + LONG_NAME.substr(0, 199) + ".k3x9a0qz.qel-tmp", Kind::File, true, false, LONG_NAME}),
    [](const auto& info) { return test_support::readable_name(info.index, case_name(info.param)); });

// In a folder of the program's own, every old regular file of a temporary name is a leftover; a
// folder or a link of such a name is never one.
TEST(StaleTemporary, AFolderOrALinkIsNeverALeftover) {
    test_support::TempFolder folder;
    test_support::TempFolder outside;
    const fs::path kept = outside.write("kept.txt", "kept");
    // Each of the three entries belongs to a different target, and all are old; the sweep covers
    // the whole folder, not one target's names.
    const fs::path file = folder.path() / ".a.w40.avif.abcd1234.qel-tmp";
    const fs::path half = folder.path() / ".karaoke-2026.abcd1234.qel-tmp";
    const fs::path link = folder.path() / ".x.abcd1234.qel-tmp";
    make_entry(file, Kind::File, true, kept);
    make_entry(half, Kind::Folder, true, kept);
    make_entry(link, Kind::Link, true, outside.path());
    // Only the regular file goes; the folder keeps its contents, and the link and what it points
    // to both stay.
    safewrite::remove_stale_temporaries(folder.path());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_all(half / "notes.txt"), "notes");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_all(kept), "kept");
}

// What is renamed aside keeps its bytes under a fresh name that no sweep of leftovers takes.
TEST(RenameAside, MovesTheFileUnderANameNoLeftoverHas) {
    test_support::TempFolder folder;
    const fs::path file = folder.write(".htaccess", "theirs");
    // rename_aside works relative to an open descriptor of the folder, not by path alone.
    const Descriptor open_folder(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto aside = safewrite::rename_aside(open_folder.get(), file);
    ASSERT_TRUE(std::holds_alternative<fs::path>(aside));
    const fs::path& moved = std::get<fs::path>(aside);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(moved.parent_path(), folder.path());
    EXPECT_TRUE(moved.filename().string().starts_with("..htaccess."));
    // The aside name begins with a dot, the old name and a dot, yet lacks the temporary form, so
    // no sweep of leftovers takes it.
    EXPECT_FALSE(safewrite::has_temporary_form(moved.filename().string()));
    EXPECT_EQ(read_all(moved), "theirs");
    // Once the file has been moved, a second call on the same name reports the missing file as an
    // error value.
    EXPECT_EQ(std::get<std::error_code>(safewrite::rename_aside(open_folder.get(), file)), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace qel
