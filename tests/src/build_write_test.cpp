// Writing the output folder from an output set: unchanged files stay untouched, written files get
// the time of their newest input, stale files go, and no write leaves the output folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "build.h"
#include "dot_record.h"
#include "progress.h"
#include "program_run.h"
#include "site_fixture.h"
#include "temp_folder.h"
#include "test_seam.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Wraps bytes as a generated output, the kind write_outputs writes from memory rather than copying
// from a source.
GeneratedOutput generated(std::string_view bytes) { return {textutil::PackedText(bytes)}; }

// A time a whole number of seconds past the clock's epoch, for comparing against times set with
// set_mtime.
ModifiedTime at_second(std::int64_t seconds) { return ModifiedTime(std::chrono::seconds(seconds)); }

// Reads the entry's own time with lstat, so a link reports its own time rather than its target's.
// Seconds and nanoseconds are summed and cast to ModifiedTime's duration, so results compare
// exactly with at_second. A failed lstat fails the test but still returns the zeroed time.
ModifiedTime own_mtime(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return ModifiedTime(std::chrono::duration_cast<ModifiedTime::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Only the modification time changes: the access entry is UTIME_OMIT, nanoseconds are zero, and
// AT_SYMLINK_NOFOLLOW sets a link's own time rather than its target's.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class WriteOutputs : public ::testing::Test {
protected:
    // Outputs go to public/ under the temporary project; diags_ is quiet, yet the tests still read
    // its errors and warnings.
    WriteOutputs() {
        config_.root = root();
        options_.output_dir = public_dir();
        diags_.quiet = true;
    }

    fs::path root() const { return project_.path(); }
    fs::path public_dir() const { return root() / "public"; }

    fs::path write(const fs::path& relative, std::string_view text) { return project_.write(relative, text); }

    std::string read(const fs::path& relative) { return test_support::read_all(root() / relative); }

    // One write phase over `outputs`; gives its statistics.
    BuildStats write_all(const OutputSet& outputs, const InputsMap& inputs = {}) {
        // A fresh SiteBuild per call, so the only state carried from one call to the next is what
        // lies on disk: the output folder and the dot-entry record under the project.
        SiteBuild site(config_, options_, diags_);
        site.settings_file = root() / "qel.toml";
        site.outputs = outputs;
        site.result.inputs = inputs;
        // Every run claims broken.txt for content/broken.txt, so a failure writing that output is
        // placed at its source, as UnreadableCopySourceIsReportedAtItsClaimant expects.
        site.result.claims.sources["broken.txt"] = root() / "content/broken.txt";
        build::write_outputs(site);
        return site.result.stats;
    }

    // content/broken.txt, a link to itself, which no open gets past.
    fs::path unreadable_source() {
        fs::path source = root() / "content/broken.txt";
        fs::create_directories(source.parent_path());
        // The link target "broken.txt" is relative to the link's own folder, so the link resolves
        // to itself.
        fs::create_symlink("broken.txt", source);
        return source;
    }

    // A generated page and a copy of content/photo.jpg, whose time is second 1000.
    OutputSet page_and_copy() {
        fs::path photo = write("content/photo.jpg", "JPEG");
        // Second 1000 lets a copy that keeps its source's time be told apart from one stamped with
        // the time of writing.
        set_mtime(photo, 1000);
        // The copy carries its source path, the time the build saw and the identity found_file
        // gives. CopySourceSwappedForALinkIsNotPublished replaces a file after taking this
        // identity and expects the copy to be refused.
        return {{"index.html", generated("<p>home</p>")},
                {"a/photo.jpg", CopiedOutput{photo, own_mtime(photo), test_support::found_file(photo)}}};
    }

    test_support::TempFolder project_;
    Config config_;
    BuildOptions options_;
    Diagnostics diags_;
};

// After the first write, index.html is moved back to second 5. The second run still counts both
// outputs unchanged and leaves that time alone, so matching bytes are not rewritten even when the
// file's time differs from what a write would give.
TEST_F(WriteOutputs, SecondWriteWritesNothingAndKeepsBytesAndTimes) {
    OutputSet outputs = page_and_copy();
    BuildStats first = write_all(outputs);
    EXPECT_EQ(first.written, 2u);
    EXPECT_EQ(read("public/index.html"), "<p>home</p>");
    EXPECT_EQ(read("public/a/photo.jpg"), "JPEG");
    EXPECT_EQ(own_mtime(public_dir() / "a/photo.jpg"), at_second(1000));
    set_mtime(public_dir() / "index.html", 5);
    BuildStats second = write_all(outputs);
    EXPECT_EQ(second.written, 0u);
    EXPECT_EQ(second.unchanged, 2u);
    EXPECT_EQ(second.removed, 0u);
    EXPECT_EQ(own_mtime(public_dir() / "index.html"), at_second(5));
    EXPECT_EQ(own_mtime(public_dir() / "a/photo.jpg"), at_second(1000));
    EXPECT_TRUE(diags_.errors.empty());
}

// A written file takes the newest time among its readable inputs: sources (the missing one is
// passed over), templates, listed pages and, since the flag is set, the settings file. First run:
// newest of 100, 300, 200 and 50 is 300. With the settings file at 400 and new bytes, the rewrite
// gets 400.
TEST_F(WriteOutputs, WrittenFileGetsNewestInputTime) {
    fs::path page = write("content/index.md", "page");
    fs::path layout = write("templates/page.html", "layout");
    fs::path listed = write("content/b/index.md", "listed");
    fs::path settings = write("qel.toml", "");
    set_mtime(page, 100);
    set_mtime(layout, 300);
    set_mtime(listed, 200);
    set_mtime(settings, 50);
    OutputInputs inputs{{page, root() / "content/missing.md"}, {layout}, std::make_shared<const ListedPages>(std::set<SharedPath>{listed}), true};
    write_all({{"index.html", generated("x")}}, {{"index.html", inputs}});
    EXPECT_EQ(own_mtime(public_dir() / "index.html"), at_second(300));
    set_mtime(settings, 400);
    write_all({{"index.html", generated("y")}}, {{"index.html", inputs}});
    EXPECT_EQ(own_mtime(public_dir() / "index.html"), at_second(400));
}

// The only source is missing and the settings flag is false, so no input time exists and the file
// keeps the clock time of its writing, later than five seconds before the run.
TEST_F(WriteOutputs, FileWithoutReadableInputKeepsTimeOfWriting) {
    auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    OutputInputs inputs{{root() / "content/gone.md"}, {}, {}, false};
    write_all({{"feed.xml", generated("x")}}, {{"feed.xml", inputs}});
    EXPECT_GT(own_mtime(public_dir() / "feed.xml"), before);
}

// Only the copy whose source moved to second 2000 is rewritten, and it takes that time; the page
// stays unchanged.
TEST_F(WriteOutputs, TouchedCopySourceRewritesCopyWithNewTime) {
    OutputSet outputs = page_and_copy();
    write_all(outputs);
    fs::path photo = root() / "content/photo.jpg";
    set_mtime(photo, 2000);
    outputs["a/photo.jpg"] = CopiedOutput{photo, own_mtime(photo), test_support::found_file(photo)};
    BuildStats stats = write_all(outputs);
    EXPECT_EQ(stats.written, 1u);
    EXPECT_EQ(stats.unchanged, 1u);
    EXPECT_EQ(own_mtime(public_dir() / "a/photo.jpg"), at_second(2000));
}

// Removed are old/deep/page.html, the leftover .old.qel-tmp and keep/stale.txt (3). The emptied
// old/ tree goes too, while keep/ stays for the new page and public/ itself stays.
TEST_F(WriteOutputs, StaleFilesAndEmptiedFoldersGo) {
    write("public/old/deep/page.html", "old");
    write("public/.old.qel-tmp", "left over");
    write("public/keep/stale.txt", "stale");
    BuildStats stats = write_all({{"keep/index.html", generated("new")}});
    EXPECT_EQ(stats.removed, 3u);
    EXPECT_FALSE(fs::exists(public_dir() / "old"));
    EXPECT_FALSE(fs::exists(public_dir() / "keep/stale.txt"));
    EXPECT_EQ(read("public/keep/index.html"), "new");
    EXPECT_TRUE(fs::is_directory(public_dir()));
}

// What the sweep finds in the output folder beside one published page, and what it must leave.
struct DotEntryCase {
    const char* name;
    bool preview;
    // Paths relative to the output folder, each written with "theirs" before the build; kept lists
    // the ones expected to survive besides the two published outputs.
    std::vector<std::string> present;
    std::vector<std::string> kept;
    std::uint64_t removed;
};

// gtest prints a parameter through this PrintTo, so a failing case shows its name instead of raw
// bytes.
void PrintTo(const DotEntryCase& c, std::ostream* out) { *out << c.name; }

class SweepOfDotEntries : public WriteOutputs, public testing::WithParamInterface<DotEntryCase> {};

// Every case publishes index.html and .well-known/security.txt. Non-folder entries left in the
// output folder are collected and compared with kept plus those two, both sorted so iteration
// order doesn't matter.
TEST_P(SweepOfDotEntries, KeepsWhatTheBuildDidNotPublish) {
    const DotEntryCase& c = GetParam();
    options_.preview = c.preview;
    // In preview the output folder is .qel/cache/preview, where the preview case shows unpublished
    // dot entries are removed too.
    const fs::path folder = c.preview ? fs::path(".qel/cache/preview") : fs::path("public");
    options_.output_dir = root() / folder;
    for (const std::string& file : c.present) write(folder / file, "theirs");
    BuildStats stats = write_all({{"index.html", generated("home")}, {".well-known/security.txt", generated("Contact: x")}});
    EXPECT_EQ(stats.removed, c.removed);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(options_.output_dir)) {
        if (!entry.is_directory()) left.push_back(paths::slash_path(options_.output_dir, entry.path()));
    }
    std::vector<std::string> expected = c.kept;
    expected.insert(expected.end(), {".well-known/security.txt", "index.html"});
    std::ranges::sort(left);
    std::ranges::sort(expected);
    EXPECT_EQ(left, expected);
}

// Without a record, outside preview, dot entries the build didn't publish stay: a .git checkout or
// .git file, one deep in an otherwise stale folder (so old/deeper stays), dotfiles beside outputs,
// and unpublished files inside the published .well-known. Stale plain files go, and so do leftover
// .qel-tmp files, each counted as removed. In preview every unpublished entry goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SweepOfDotEntries,
    testing::Values(
        DotEntryCase{"deploy checkout", false, {".git/HEAD", ".git/objects/ab/cdef", "stale.html"}, {".git/HEAD", ".git/objects/ab/cdef"}, 1},
        DotEntryCase{"worktree file", false, {".git"}, {".git"}, 0},
        DotEntryCase{"deep in a stale folder", false, {"old/deeper/.git/HEAD", "old/deeper/page.html"}, {"old/deeper/.git/HEAD"}, 1},
        DotEntryCase{"dotfile beside an output", false, {".nojekyll", ".well-known/.keep"}, {".nojekyll", ".well-known/.keep"}, 0},
        DotEntryCase{"unrecorded files of a published dot-folder", false, {".well-known/old.txt", ".well-known/acme-challenge/token"},
                     {".well-known/old.txt", ".well-known/acme-challenge/token"}, 0},
        DotEntryCase{"leftover temporary file", false, {".old.html.k3x9a0qz.qel-tmp", "a/.b.html.qel-tmp"}, {}, 2},
        DotEntryCase{"preview folder", true, {".git/HEAD", ".old.html"}, {}, 2}),
    test_support::named_by([](const DotEntryCase& c) { return std::string(c.name); }));

// Beside one published page, what the record of the dot-entries earlier builds wrote lets the sweep
// remove. Each recorded path describes a file below the project as it is when recorded (the file
// the build wrote, or, in a forged record, another one); some files change after that.
struct RecordedCase {
    const char* name;
    std::vector<std::string> present;  // in public/, each holding "theirs"
    // Each pair is a path relative to public/ as the record names it, then a project-relative file
    // whose state at recording is stored for that path.
    std::vector<std::pair<std::string, std::string>> recorded;
    std::vector<std::string> changed;  // in place, after they were recorded
    // The expected result of left_in_public(), after the changed files were rewritten and the
    // build ran.
    std::vector<std::string> kept;
    // Recorded paths expected in changed_dot_entries, the ones the sweep found but would not
    // remove.
    std::vector<std::string> reported;
    std::uint64_t removed;
    std::vector<std::string> made = {};  // folders in public/ the record holds as made by a build
};

void PrintTo(const RecordedCase& c, std::ostream* out) { *out << c.name; }

class SweepWithRecord : public WriteOutputs, public testing::WithParamInterface<RecordedCase> {
protected:
    // Every file left in public/ but the page, and every folder left empty, with a trailing '/'.
    std::vector<std::string> left_in_public() {
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(public_dir())) {
            const std::string path = paths::slash_path(public_dir(), entry.path());
            if (!entry.is_directory()) {
                if (path != "index.html") left.push_back(path);
            } else if (fs::is_empty(entry.path())) {
                left.push_back(path + "/");
            }
        }
        std::ranges::sort(left);
        return left;
    }
};

// Recorded files are created if absent and their state stored with look_at. Made folders are
// stored with folder_at. The record is then written, the changed files are rewritten, and one
// build runs with index.html as its only output.
TEST_P(SweepWithRecord, RemovesOnlyWhatTheBuildProvablyWrote) {
    const RecordedCase& c = GetParam();
    for (const std::string& file : c.present) write("public" / fs::path(file), "theirs");
    dot_record::Record record;
    for (const auto& [path, file] : c.recorded) {
        // Files a forged entry points at outside public/ are created here so look_at has something
        // real to describe.
        if (!fs::exists(root() / file)) write(file, "theirs");
        record.files.emplace(path, dot_record::look_at(root() / file, nullptr).value());
    }
    for (const std::string& folder : c.made) record.folders.emplace(folder, dot_record::folder_at(public_dir() / folder).value());
    // The record must be on disk before the build reads it; a truthy result from write_record
    // stops the test here.
    ASSERT_FALSE(dot_record::write_record(root(), record));
    // Truncating rewrites the file in place, so its content no longer matches the recorded state
    // while its path stays the same.
    for (const std::string& file : c.changed) std::ofstream(public_dir() / file, std::ios::binary | std::ios::trunc) << "THEIRS";
    BuildStats stats = write_all({{"index.html", generated("home")}});
    EXPECT_EQ(stats.removed, c.removed);
    EXPECT_EQ(left_in_public(), c.kept);
    EXPECT_EQ(stats.changed_dot_entries, c.reported);
    // Files outside public/ that a record pointed at must keep their content whatever the sweep
    // decided.
    for (const auto& [path, file] : c.recorded) {
        if (!file.starts_with("public/")) {
            EXPECT_EQ(read(file), "theirs") << file;
        }
    }
    // Nothing is left to prove: what went, what changed and what was never the build's are forgotten.
    EXPECT_TRUE(dot_record::read_record(root()).empty());
    EXPECT_TRUE(diags_.errors.empty());
}

// Matching recorded dotfiles go even when no output claims them. A made folder goes once emptied,
// along with a temporary file inside it. An unmade folder stays, even when empty. User files in a
// dot-folder stay, and a changed file stays and is reported. A forged entry whose file was never
// the one in public/ stays and is reported, as does a folder recorded as a file. Paths leading out
// of public/ remove and report nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SweepWithRecord,
    testing::Values(
        RecordedCase{"dotfiles no output claims",
                     {".htaccess", "a/.htaccess"},
                     {{".htaccess", "public/.htaccess"}, {"a/.htaccess", "public/a/.htaccess"}},
                     {}, {}, {}, 2},
        RecordedCase{"dot-folder emptied",
                     {".well-known/security.txt", ".well-known/.security.txt.k3x9a0qz.qel-tmp"},
                     {{".well-known/security.txt", "public/.well-known/security.txt"}},
                     {}, {}, {}, 2, {".well-known"}},
        RecordedCase{"dot-folder no build made, emptied",
                     {".well-known/security.txt", ".well-known/a/b.txt"},
                     {{".well-known/security.txt", "public/.well-known/security.txt"},
                      {".well-known/a/b.txt", "public/.well-known/a/b.txt"}},
                     {}, {".well-known/"}, {}, 2, {".well-known/a"}},
        RecordedCase{"the user's files in a dot-folder the build wrote into",
                     {".well-known/security.txt", ".well-known/mine.txt", ".well-known/sub/theirs.txt"},
                     {{".well-known/security.txt", "public/.well-known/security.txt"}},
                     {}, {".well-known/mine.txt", ".well-known/sub/theirs.txt"}, {}, 1},
        RecordedCase{"changed since it was written",
                     {".htaccess"}, {{".htaccess", "public/.htaccess"}}, {".htaccess"}, {".htaccess"}, {".htaccess"}, 0},
        RecordedCase{"deploy checkout in a forged record",
                     {".git/HEAD", "blog/.git"},
                     {{".git/HEAD", "HEAD"}, {"blog/.git", "worktree"}},
                     {}, {".git/HEAD", "blog/.git"}, {".git/HEAD", "blog/.git"}, 0},
        RecordedCase{"outside the output folder", {}, {{"../.env", ".env"}, {".x/../../.env", ".env"}}, {}, {}, {}, 0},
        RecordedCase{"a folder the record names as a file", {".git/HEAD"}, {{".git", "public/.git/HEAD"}}, {}, {".git/HEAD"}, {".git"}, 0}),
    test_support::named_by([](const RecordedCase& c) { return std::string(c.name); }));

// Only the dot entry .htaccess enters the record, with the content hash of its bytes. A later
// build without it and without a/b.html removes both (2). With nothing left to record, the record
// file itself is deleted.
TEST_F(WriteOutputs, RecordFollowsThePublishedDotEntries) {
    write_all({{"index.html", generated("home")}, {".htaccess", generated("Deny")}, {"a/b.html", generated("b")}});
    const dot_record::Record record = dot_record::read_record(root());
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files.begin()->first, ".htaccess");
    EXPECT_EQ(record.files.begin()->second.hash, progress::content_hash("Deny"));
    EXPECT_TRUE(record.folders.empty());
    EXPECT_EQ(write_all({{"index.html", generated("home")}}).removed, 2u);
    EXPECT_FALSE(fs::exists(public_dir() / ".htaccess"));
    EXPECT_FALSE(fs::exists(root() / ".qel/dot-entries.tsv"));
}

// A recorded file the build itself replaced by a folder for new outputs is not the user's change.
TEST_F(WriteOutputs, DotfileReplacedByTheBuildIsNotReportedAsChanged) {
    // The first build records .x as a file; the second needs .x as a folder for .x/y. Afterwards
    // the record holds .x/y as a file and .x as a folder the build made, and the replaced file is
    // not reported.
    write_all({{".x", generated("file")}});
    BuildStats stats = write_all({{".x/y", generated("in a folder")}});
    EXPECT_TRUE(stats.changed_dot_entries.empty());
    const dot_record::Record record = dot_record::read_record(root());
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files.begin()->first, ".x/y");
    EXPECT_EQ(record.folders, (decltype(record.folders){{".x", dot_record::folder_at(public_dir() / ".x").value()}}));
}

// The preview's folder is swept whole, so it needs no record and none is kept for it.
TEST_F(WriteOutputs, PreviewKeepsNoRecord) {
    // With preview on and the output under .qel/cache/preview, publishing a dotfile still writes
    // no record file.
    options_.preview = true;
    options_.output_dir = root() / ".qel/cache/preview";
    write_all({{".htaccess", generated("Deny")}});
    EXPECT_FALSE(fs::exists(root() / ".qel/dot-entries.tsv"));
}

// A recorded file behind a link in public/ is never reached, even when it is as written.
TEST_F(WriteOutputs, RecordNeverLeadsThroughALink) {
    // The record holds secret/key's exact state under .link/key. The sweep still doesn't pass
    // through the link in public/, so the file and the link both stay and nothing counts as
    // removed.
    const fs::path key = write("secret/key", "theirs");
    fs::create_directories(public_dir());
    fs::create_symlink(root() / "secret", public_dir() / ".link");
    ASSERT_FALSE(dot_record::write_record(root(), {.files = {{".link/key", dot_record::look_at(key, nullptr).value()}}, .folders = {}}));
    EXPECT_EQ(write_all({{"index.html", generated("home")}}).removed, 0u);
    EXPECT_EQ(read("secret/key"), "theirs");
    EXPECT_TRUE(fs::is_symlink(public_dir() / ".link"));
}

// An empty set removes every unpublished plain file (here 1) but leaves public/ itself in place,
// empty.
TEST_F(WriteOutputs, EmptyOutputSetKeepsTheOutputFolder) {
    write("public/a.txt", "a");
    EXPECT_EQ(write_all({}).removed, 1u);
    EXPECT_TRUE(fs::is_directory(public_dir()));
    EXPECT_TRUE(fs::is_empty(public_dir()));
}

// A folder tree standing where feed.xml must go is cleared so the file can be written, and counts
// as one write.
TEST_F(WriteOutputs, FolderWhereFileMustGoIsReplaced) {
    write("public/feed.xml/inner/x.txt", "x");
    BuildStats stats = write_all({{"feed.xml", generated("<rss/>")}});
    EXPECT_EQ(stats.written, 1u);
    EXPECT_EQ(read("public/feed.xml"), "<rss/>");
}

// A link to a folder inside public/ is removed as a single entry; the real folder it points to and
// its page stay.
TEST_F(WriteOutputs, LinkToFolderInsideOutputIsRemovedAsLink) {
    write("public/real/index.html", "real");
    fs::create_directory_symlink(public_dir() / "real", public_dir() / "alias");
    BuildStats stats = write_all({{"real/index.html", generated("real")}});
    EXPECT_EQ(stats.removed, 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(public_dir() / "alias")));
    EXPECT_EQ(read("public/real/index.html"), "real");
}

// When public/ itself is a link, nothing is written or removed, the folder it points to is
// untouched, and one internal error names public/.
TEST_F(WriteOutputs, OutputFolderThatIsALinkIsRefused) {
    write("elsewhere/precious.txt", "keep me");
    fs::create_directory_symlink(root() / "elsewhere", public_dir());
    BuildStats stats = write_all(page_and_copy());
    EXPECT_EQ(stats.written + stats.removed, 0u);
    EXPECT_EQ(read("elsewhere/precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(root() / "elsewhere/index.html"));
    ASSERT_EQ(diags_.errors.size(), 1u);
    EXPECT_EQ(diags_.errors[0], "error[qel9001 internal]: can't write into " + paths::folder_display(public_dir()) +
                                    ": it is a symbolic link");
}

// The preview's output folder lies three folders down: a link at any of them would lead the
// writes and the removal of stale files out of the project.
struct LinkedFolderCase {
    // Relative to the project root; linked is this folder or one of its parents, turned into a
    // link to a folder outside the project.
    const char* output_folder;
    const char* linked;
};

void PrintTo(const LinkedFolderCase& c, std::ostream* out) { *out << c.linked; }

class LinkedOnTheWay : public WriteOutputs, public testing::WithParamInterface<LinkedFolderCase> {};

TEST_P(LinkedOnTheWay, OutputFolderReachedThroughALinkIsRefused) {
    test_support::TempFolder outside;
    const fs::path linked = root() / GetParam().linked;
    options_.output_dir = root() / GetParam().output_folder;
    // keep.txt goes where the output folder lands through the link. With linked .qel and output
    // .qel/cache/preview, lexically_relative gives cache/preview, so the file is
    // <outside>/cache/preview/keep.txt. When linked equals the output folder the relative part is
    // ".".
    const fs::path kept = outside.write(fs::path(".") / options_.output_dir.lexically_relative(linked) / "keep.txt", "keep");
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(outside.path(), linked);
    BuildStats stats = write_all(page_and_copy());
    EXPECT_EQ(stats.written + stats.removed, 0u);
    EXPECT_EQ(test_support::read_all(kept), "keep");
    EXPECT_FALSE(fs::exists(kept.parent_path() / "index.html"));
    ASSERT_EQ(diags_.errors.size(), 1u);
    // The error names the linked folder, not the output folder, so a link at any folder on the way
    // is caught.
    EXPECT_EQ(diags_.errors[0],
              "error[qel9001 internal]: can't write into " + paths::folder_display(linked) + ": it is a symbolic link");
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkedOnTheWay,
                         testing::Values(LinkedFolderCase{"public", "public"},
                                         LinkedFolderCase{".qel/cache/preview", ".qel"},
                                         LinkedFolderCase{".qel/cache/preview", ".qel/cache"},
                                         LinkedFolderCase{".qel/cache/preview", ".qel/cache/preview"}),
                         test_support::named_by([](const LinkedFolderCase& c) { return std::string(c.linked); }));

// A link where a folder must go is replaced by a real folder, leaving outside/index.html as it
// was. A plain file where a folder must go is replaced as well.
TEST_F(WriteOutputs, LinkWhereFolderMustBeIsReplacedByRealFolder) {
    write("outside/index.html", "outside");
    fs::create_directories(public_dir());
    fs::create_directory_symlink(root() / "outside", public_dir() / "blog");
    write("public/file-in-the-way", "stale");
    BuildStats stats = write_all({{"blog/index.html", generated("blog")},
                                  {"file-in-the-way/index.html", generated("page")}});
    EXPECT_EQ(stats.written, 2u);
    EXPECT_EQ(read("outside/index.html"), "outside");
    EXPECT_FALSE(fs::is_symlink(public_dir() / "blog"));
    EXPECT_EQ(read("public/blog/index.html"), "blog");
    EXPECT_EQ(read("public/file-in-the-way/index.html"), "page");
}

// Names of up to 255 bytes, the most a file system holds, are written, though the temporary
// names beside them would be longer; two that begin alike keep their temporary files apart.
TEST_F(WriteOutputs, LongestNamesAreWritten) {
    // 245 bytes of stem plus a 10-byte suffix make 255-byte names. The two names share the
    // 245-byte stem, and their temporary files must still not collide.
    const std::string stem(245, 'n');
    const std::string first = stem + "-first.txt";
    const std::string second = stem + "-other.txt";
    BuildStats stats = write_all({{first, generated("1")}, {second, generated("2")}});
    EXPECT_TRUE(diags_.errors.empty()) << ::testing::PrintToString(diags_.errors);
    EXPECT_EQ(stats.written, 2u);
    EXPECT_EQ(read("public/" + first), "1");
    EXPECT_EQ(read("public/" + second), "2");
}

// Both files hold "outside", so only the link check shows the link was replaced by a regular file
// rather than written through.
TEST_F(WriteOutputs, LinkAtTargetIsReplacedNotWrittenThrough) {
    fs::path outside = write("outside.html", "outside");
    fs::create_directories(public_dir());
    fs::create_symlink(outside, public_dir() / "index.html");
    write_all({{"index.html", generated("outside")}});
    EXPECT_FALSE(fs::is_symlink(public_dir() / "index.html"));
    EXPECT_EQ(read("public/index.html"), "outside");
    EXPECT_EQ(read("outside.html"), "outside");
}

TEST_F(WriteOutputs, UnreadableCopySourceIsReportedAtItsClaimant) {
    BuildStats stats = write_all({{"broken.txt", CopiedOutput{unreadable_source(), at_second(1), std::nullopt}},
                                  {"ok.txt", generated("ok")}});
    EXPECT_EQ(stats.written, 1u);
    ASSERT_EQ(diags_.errors.size(), 1u);
    EXPECT_EQ(diags_.errors[0], paths::relative_display(root() / "content/broken.txt") +
                                    ": error[qel9001 internal]: can't write " +
                                    paths::relative_display(public_dir() / "broken.txt") +
                                    ": not a regular file");
}

// A source deleted after the scan, as while the preview rebuilds, is no failure to write: its
// output is dropped, and what an earlier build made of it goes with the stale files.
TEST_F(WriteOutputs, CopyWhoseSourceWentIsDropped) {
    // photo.jpg goes between builds. Its copy is dropped without error or warning, and the earlier
    // a/photo.jpg is removed as stale (removed 1) along with a/. Only the new copy is written,
    // since the page is unchanged.
    OutputSet outputs = page_and_copy();
    write_all(outputs);
    fs::remove(root() / "content/photo.jpg");
    fs::path added = write("content/added.jpg", "NEW");
    outputs.emplace("b/added.jpg", CopiedOutput{added, own_mtime(added), std::nullopt});
    BuildStats stats = write_all(outputs);
    EXPECT_EQ(diags_.errors, std::vector<std::string>{});
    EXPECT_EQ(diags_.warnings, std::vector<std::string>{});
    EXPECT_EQ(stats.written, 1u);
    EXPECT_EQ(stats.removed, 1u);
    EXPECT_FALSE(fs::exists(public_dir() / "a"));
    EXPECT_EQ(read("public/b/added.jpg"), "NEW");
}

// A FIFO is refused as not a regular file; opening one for reading would block until a writer
// appeared.
TEST_F(WriteOutputs, CopyOfAFifoFailsInsteadOfWaiting) {
    fs::path pipe = root() / "content/pipe.txt";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    BuildStats stats = write_all({{"pipe.txt", CopiedOutput{pipe, at_second(1), std::nullopt}}});
    EXPECT_EQ(stats.written, 0u);
    ASSERT_EQ(diags_.errors.size(), 1u);
    EXPECT_TRUE(diags_.errors[0].ends_with(": not a regular file")) << diags_.errors[0];
    EXPECT_FALSE(fs::exists(public_dir() / "pipe.txt"));
}

// The content scan found a file; by the time the site is written, a link to a secret stands there.
TEST_F(WriteOutputs, CopySourceSwappedForALinkIsNotPublished) {
    // The identity is taken from the regular file before it is replaced by a relative link to the
    // project's .env. The copy is refused with a request to build again, and ok.txt is still
    // written.
    write(".env", "TOKEN=secret\n");
    const fs::path notes = write("content/broken.txt", "my notes\n");
    const paths::FileIdentity found = test_support::found_file(notes);
    fs::remove(notes);
    fs::create_symlink("../.env", notes);
    BuildStats stats = write_all({{"broken.txt", CopiedOutput{notes, at_second(1), found}}, {"ok.txt", generated("ok")}});
    EXPECT_EQ(stats.written, 1u);
    EXPECT_FALSE(fs::exists(public_dir() / "broken.txt"));
    ASSERT_EQ(diags_.errors.size(), 1u);
    EXPECT_EQ(diags_.errors[0], paths::relative_display(notes) + ": error[qel9001 internal]: can't write " +
                                    paths::relative_display(public_dir() / "broken.txt") +
                                    ": the file changed during the build; build again");
}

// Another program swaps a folder of the output for a link to a folder outside the project after
// the build made the folder and before it writes the page and the image in it: nothing outside is
// written, and the build says why the two files weren't.
TEST_F(WriteOutputs, FolderSwappedForALinkBeforeTheWriteLeadsNowhere) {
    test_support::TempFolder elsewhere;
    const fs::path outside = elsewhere.write("features/index.html", "precious\n").parent_path();
    // The seam calls this at named points inside write_outputs. At "output folders made" it moves
    // public/features away and puts a link to the outside folder in its place, after the folders
    // exist and before any file is written.
    test_seam::Installed racer([&](std::string_view point, const fs::path&) {
        if (point != "output folders made") return;
        fs::rename(public_dir() / "features", root() / "moved");
        fs::create_directory_symlink(outside, public_dir() / "features");
    });
    BuildStats stats = write_all({{"features/index.html", generated("<p>page</p>")},
                                  {"features/photo-400.avif", generated("AVIF")},
                                  {"index.html", generated("<p>home</p>")}});
    EXPECT_EQ(test_support::read_all(outside / "index.html"), "precious\n");
    // The outside folder still holds only its own file, so neither the page nor the image reached
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    // Only the home page is written; each of the two files under features/ gets its own error, in
    // output order.
    EXPECT_EQ(stats.written, 1u);
    std::vector<std::string> expected;
    for (const char* file : {"features/index.html", "features/photo-400.avif"}) {
        expected.push_back("error[qel9001 internal]: can't write " + paths::relative_display(public_dir() / file) +
                           ": a folder on its way turned into a link or a file during the build; build again");
    }
    EXPECT_EQ(diags_.errors, expected);
}

// keep.txt already matches and broken.txt fails. public/ ends holding only keep.txt while the
// sweep removed nothing, so the failed write cleaned up its own temporary file.
TEST_F(WriteOutputs, FailedCopyLeavesNoTemporaryFile) {
    write("public/keep.txt", "keep");
    BuildStats stats = write_all({{"keep.txt", generated("keep")},
                                  {"broken.txt", CopiedOutput{unreadable_source(), at_second(1), std::nullopt}}});
    EXPECT_EQ(diags_.errors.size(), 1u);
    // Nothing was left for the stale sweep to find.
    EXPECT_EQ(stats.removed, 0u);
    std::vector<fs::path> left{fs::directory_iterator(public_dir()), fs::directory_iterator()};
    EXPECT_EQ(left, std::vector<fs::path>{public_dir() / "keep.txt"});
}

// No write's temporary file meets another output, even one named as temporary files once were.
TEST_F(WriteOutputs, NoTemporaryFileMeetsAnotherOutput) {
    // An output named like a temporary file is written as an ordinary output, and the page's own
    // temporary file neither replaces nor removes it.
    BuildStats stats = write_all({{"a/.index.html.qel-tmp", generated("other")}, {"a/index.html", generated("page")}});
    EXPECT_EQ(stats.written, 2u);
    EXPECT_EQ(read("public/a/.index.html.qel-tmp"), "other");
    EXPECT_EQ(read("public/a/index.html"), "page");
}

TEST(WriteOutputFile, ReplacesThroughTemporaryFileBeside) {
    test_support::TempFolder folder;
    fs::path target = folder.path() / "a/b.html";
    // A falsy result means success. The missing a/ is created, and the second call replaces the
    // content, leaving only b.html behind with no temporary file beside it.
    EXPECT_FALSE(build::write_output_file(target, "one"));
    EXPECT_FALSE(build::write_output_file(target, "two"));
    EXPECT_EQ(test_support::read_all(target), "two");
    EXPECT_FALSE(fs::exists(folder.path() / "a/.b.html.qel-tmp"));
    std::vector<fs::path> left{fs::directory_iterator(folder.path() / "a"), fs::directory_iterator()};
    EXPECT_EQ(left.size(), 1u);
}

class EnterRenderedPages : public ::testing::Test {
protected:
    // The bytes `html` at `url` enters the output set with.
    std::string entered(std::string url, std::string html, bool preview, bool draft) {
        Config config;
        BuildOptions options;
        options.preview = preview;
        Diagnostics diags;
        SiteBuild site(config, options, diags);
        // Marking the url as a draft is what makes the preview banner apply.
        if (draft) site.draft_urls.insert(url);
        site.rendered.push_back({"out.html", url, std::move(html), "content/x.md", {}, std::nullopt});
        // The page is finished and then entered, the order the build uses; the entered bytes for
        // out.html are returned.
        build::finish_rendered_page(site, site.rendered.back());
        build::enter_rendered_pages(site);
        return std::get<GeneratedOutput>(site.outputs.at("out.html")).bytes.unpack();
    }
};

constexpr std::string_view BANNER =
    "<div style=\"background:#b00020;color:#fff;padding:0.4em 1em;font:bold 1rem sans-serif;text-align:center\">"
    "Draft: shown in preview only, not published</div>";

TEST_F(EnterRenderedPages, DraftBannerInPreviewOnly) {
    // The size pins the banner text. With a body tag, the banner goes after the tag on a new line;
    // without one, it goes first with a newline before the page. Outside preview, or for a page
    // that isn't a draft, the bytes pass through unchanged.
    EXPECT_EQ(BANNER.size(), 154u);
    EXPECT_EQ(entered("/d/", "<html><body class=\"x\"><p>t</p>", true, true),
              "<html><body class=\"x\">\n" + std::string(BANNER) + "<p>t</p>");
    EXPECT_EQ(entered("/d/", "<p>t</p>", true, true), std::string(BANNER) + "\n<p>t</p>");
    EXPECT_EQ(entered("/d/", "<body><p>t</p>", false, true), "<body><p>t</p>");
    EXPECT_EQ(entered("/d/", "<body><p>t</p>", true, false), "<body><p>t</p>");
}

// A page whose finished bytes the output folder holds already keeps none of them, not even room.
TEST(FinishRenderedPage, AnUnchangedPageLetsItsBytesGo) {
    // The page's 4007 bytes already match out.html in the output folder. It is marked same_as_file
    // and its string emptied; capacity under 16 shows the storage was released, not only cleared.
    test_support::TempFolder folder;
    std::string html = "<p>" + std::string(4000, 'x') + "</p>";
    std::ofstream(folder.path() / "out.html", std::ios::binary) << html;
    Config config;
    BuildOptions options;
    options.output_dir = folder.path();
    Diagnostics diags;
    SiteBuild site(config, options, diags);
    RenderedPage page{"out.html", "/", html, "content/x.md", {}, std::nullopt};
    build::finish_rendered_page(site, page);
    EXPECT_TRUE(page.same_as_file);
    EXPECT_EQ(page.html, "");
    EXPECT_LT(page.html.capacity(), 16u);
}

TEST_F(EnterRenderedPages, LinksRewrittenRelativeExceptOnThe404Page) {
    // Root-relative links are rewritten relative to the page's url: from /a/b/, /a/c/ becomes
    // ../c/. The /404/ page keeps them as written.
    EXPECT_EQ(entered("/a/b/", "<a href=\"/a/c/\">c</a>", false, false), "<a href=\"../c/\">c</a>");
    EXPECT_EQ(entered("/404/", "<a href=\"/a/c/\">c</a>", false, false), "<a href=\"/a/c/\">c</a>");
}

}  // namespace
}  // namespace qel
