// The record of the dot-entries a build wrote: its text read back as written, lines that could lead
// a removal anywhere else left out, and files proven to be the ones written only while they are.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <fstream>

#include "descriptor.h"
#include "dot_record.h"
#include "program_run.h"
#include "temp_folder.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using dot_record::MadeFolder;
using dot_record::Record;
using dot_record::WrittenFile;

// The header line a record text must start with; parse_record keeps nothing unless the text begins
// with exactly this line.
constexpr std::string_view HEADER = "qel dot-entries 1: path, device, inode, size, time in ns, hash of the bytes\n";
// A fixed entry reused across tests; its values only need to survive writing and reading back, and
// its time needs more than 32 bits.
const WrittenFile SOME_FILE{64770, 1234567, 11, 1700000000123456789, "0123456789abcdef"};

TEST(DotRecord, TextReadsBackAsWritten) {
    // The paths hold a tab, newlines, a literal %41, a DEL byte and UTF-8 bytes, so the text form
    // must escape its own separators and its escape character; a %41 read back as A would break
    // the equality at the end.
    const Record record{.files = {{".htaccess", SOME_FILE},
                                  {"a/.well-known/tab\there", SOME_FILE},
                                  {".d/line\nbreak %41 \x7f", SOME_FILE},
                                  {".well-known/caf\xc3\xa9.txt", WrittenFile{1, 2, 0, -5, "ffffffffffffffff"}}},
                        .folders = {{".well-known", MadeFolder{64770, 42}}, {"a/.d/line\nbreak", MadeFolder{1, 2}}}};
    const std::string text = dot_record::record_text(record);
    EXPECT_TRUE(text.starts_with(HEADER)) << text;
    // Seven lines: the header, four files and two folders. The two newlines inside paths would
    // make it nine if they were not escaped.
    EXPECT_EQ(std::ranges::count(text, '\n'), 7) << text;
    // A folder is written with a trailing slash and two number columns, which is how a folder line
    // differs from a file line.
    EXPECT_NE(text.find("\n.well-known/\t64770\t42\n"), std::string::npos) << text;
    // Parsing must give back the identical record, negative time included.
    EXPECT_EQ(dot_record::parse_record(text), record);
}

TEST(DotRecord, InDotEntry) {
    // A path is in a dot-entry when any of its names starts with a dot, at the top or deeper down.
    EXPECT_TRUE(dot_record::in_dot_entry(".htaccess"));
    EXPECT_TRUE(dot_record::in_dot_entry("a/b/.htaccess"));
    EXPECT_TRUE(dot_record::in_dot_entry(".well-known/security.txt"));
    EXPECT_FALSE(dot_record::in_dot_entry("a/index.html"));
    // Dots inside names do not count; only a name that begins with one does.
    EXPECT_FALSE(dot_record::in_dot_entry("a.b/c.d"));
}

// One hand-written line after the header, and whether the record keeps it.
struct LineCase {
    const char* name;
    // The line without its newline; the test adds the header before it and the newline after it.
    std::string line;
    bool kept;
};

// Lets googletest print a case by its name rather than by a line that may hold tabs and control
// bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class RecordLine : public testing::TestWithParam<LineCase> {};

TEST_P(RecordLine, OnlyWellFormedDotPathsOfTheOutputFolder) {
    const LineCase& c = GetParam();
    // Each line stands alone behind a valid header, so a dropped entry means this line itself was
    // refused.
    const Record record = dot_record::parse_record(std::string(HEADER) + c.line + "\n");
    // Files and folders are counted together, so a kept line may become either kind.
    EXPECT_EQ(record.files.size() + record.folders.size(), c.kept ? 1u : 0u);
}

// A file line needs six tab-separated columns: a relative dot-entry path with no empty, '.' or
// '..' name even after %-unescaping, a size of plain digits within 64 bits, a time that may be
// negative, and 16 lowercase hex digits. A trailing carriage return makes the hash 17 characters.
// A folder line needs its trailing slash and exactly two numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordLine,
    testing::Values(LineCase{"well formed", ".htaccess\t1\t2\t3\t4\t0123456789abcdef", true},
                    LineCase{"negative time", ".htaccess\t1\t2\t3\t-4\t0123456789abcdef", true},
                    LineCase{"step out", "../.env\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"step out in the middle", ".well-known/../../.env\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"escaped step out", "%2E%2E/.env\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"absolute", "/etc/.profile\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"empty name", ".a//b\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"this folder", "./.htaccess\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"NUL", ".ht%00access\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"not a dot-entry", "a/index.html\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"empty path", "\t1\t2\t3\t4\t0123456789abcdef", false},
                    LineCase{"column missing", ".htaccess\t1\t2\t3\t0123456789abcdef", false},
                    LineCase{"column too many", ".htaccess\t1\t2\t3\t4\t0123456789abcdef\tx", false},
                    LineCase{"signed size", ".htaccess\t1\t2\t+3\t4\t0123456789abcdef", false},
                    LineCase{"size past 64 bits", ".htaccess\t1\t2\t18446744073709551616\t4\t0123456789abcdef", false},
                    LineCase{"short hash", ".htaccess\t1\t2\t3\t4\t0123456789abcde", false},
                    LineCase{"capital hash", ".htaccess\t1\t2\t3\t4\t0123456789ABCDEF", false},
                    LineCase{"carriage return", ".htaccess\t1\t2\t3\t4\t0123456789abcdef\r", false},
                    LineCase{"folder", ".well-known/\t1\t2", true},
                    LineCase{"folder in a folder", "a/.d/e/\t1\t2", true},
                    LineCase{"folder without its slash", ".well-known\t1\t2", false},
                    LineCase{"folder that is no dot-entry", "a/\t1\t2", false},
                    LineCase{"folder stepping out", ".d/../\t1\t2", false},
                    LineCase{"folder of the output folder", "/\t1\t2", false},
                    LineCase{"folder with a size", ".well-known/\t1\t2\t3", false},
                    LineCase{"folder without an inode", ".well-known/\t1\t", false}),
    test_support::named_by([](const LineCase& c) { return std::string(c.name); }));

TEST(DotRecord, TextOfAnotherFormHoldsNothing) {
    const std::string line = ".htaccess\t1\t2\t3\t4\t0123456789abcdef\n";
    // Without the header line nothing is read, not even a well-formed entry.
    EXPECT_TRUE(dot_record::parse_record(line).empty());
    // A header of another version counts as no header at all.
    EXPECT_TRUE(dot_record::parse_record("qel dot-entries 2\n" + line).empty());
    EXPECT_TRUE(dot_record::parse_record("").empty());
    // Behind the right header, a bad line is dropped alone and the lines after it are still read.
    EXPECT_EQ(dot_record::parse_record(std::string(HEADER) + "garbage\n" + line).files.size(), 1u);
}

class DotRecordFile : public testing::Test {
protected:
    fs::path root() const { return project_.path(); }
    // The record sits in the project's .qel folder, so tests can make, link or check that file
    // directly.
    fs::path record_file() const { return root() / ".qel" / dot_record::RECORD_FILE; }

    test_support::TempFolder project_;
};

TEST_F(DotRecordFile, WrittenReadAndRemovedWhenEmpty) {
    // With no record file yet, reading gives an empty record.
    EXPECT_TRUE(dot_record::read_record(root()).empty());
    const Record record{.files = {{".htaccess", SOME_FILE}}, .folders = {{".d", MadeFolder{1, 2}}}};
    // write_record gives a false value when the write succeeds, so each EXPECT_FALSE here checks a
    // write that went through.
    EXPECT_FALSE(dot_record::write_record(root(), record));
    EXPECT_EQ(dot_record::read_record(root()), record);
    // Writing an empty record deletes the file instead of leaving a header with no entries.
    EXPECT_FALSE(dot_record::write_record(root(), {}));
    EXPECT_FALSE(fs::exists(record_file()));
}

// A record reached through a link is not read, and writing replaces the link instead of following it.
TEST_F(DotRecordFile, NeverThroughALink) {
    // A valid record with one entry, kept outside .qel, so reading through the link would find
    // something if links were followed.
    const fs::path elsewhere = project_.write("elsewhere.tsv", dot_record::record_text({.files = {{".htaccess", SOME_FILE}}, .folders = {}}));
    const std::string before = test_support::read_all(elsewhere);
    fs::create_directories(record_file().parent_path());
    fs::create_symlink(elsewhere, record_file());
    EXPECT_TRUE(dot_record::read_record(root()).empty());
    EXPECT_FALSE(dot_record::write_record(root(), {.files = {{".nojekyll", SOME_FILE}}, .folders = {}}));
    // The write put a regular file where the link was, and the target's bytes stay as they were.
    EXPECT_FALSE(fs::is_symlink(record_file()));
    EXPECT_EQ(test_support::read_all(elsewhere), before);
    EXPECT_EQ(dot_record::read_record(root()).files.size(), 1u);
}

TEST_F(DotRecordFile, AFileIsAsWrittenWhileItIsTheSameFileWithTheSameBytes) {
    const fs::path file = project_.write("public/.htaccess", "Deny from all\n");
    // A null earlier record makes look_at hash the bytes afresh.
    const std::optional<WrittenFile> written = dot_record::look_at(file, nullptr);
    ASSERT_TRUE(written);
    // The size is the byte count of the text, newline included.
    EXPECT_EQ(written->size, 14u);
    EXPECT_TRUE(dot_record::is_as_written(file, *written));
    // Changed in place: the same file and size, other bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "Deny from none";
    // Both texts are 14 bytes long, so only the hash can tell this change apart.
    EXPECT_FALSE(dot_record::is_as_written(file, *written));
    // The bytes written, in another file put in its place.
    fs::rename(project_.write("public/copy", "Deny from all\n"), file);
    // The bytes are the same but the file is another one, so its identity decides here, not its
    // content.
    EXPECT_FALSE(dot_record::is_as_written(file, *written));
    // A link to a file that is as written is not that file.
    const std::optional<WrittenFile> other = dot_record::look_at(file, nullptr);
    ASSERT_TRUE(other);
    fs::rename(file, root() / "moved");
    fs::create_symlink(root() / "moved", file);
    EXPECT_FALSE(dot_record::is_as_written(file, *other));
    // look_at refuses a link, so no WrittenFile can be taken of one.
    EXPECT_FALSE(dot_record::look_at(file, nullptr));
}

// The file written goes, and nothing else: a file with other bytes, or another file with the same
// bytes, stays where it is, and nothing is left beside it.
TEST_F(DotRecordFile, RemovesOnlyTheFileWritten) {
    const fs::path file = project_.write("public/.htaccess", "Deny from all\n");
    // Taken before the file is replaced by a copy with the same bytes.
    const WrittenFile written = *dot_record::look_at(file, nullptr);
    fs::rename(project_.write("public/copy", "Deny from all\n"), file);
    // remove_if_as_written works through this open parent folder; O_DIRECTORY makes the open fail
    // if public is not a folder.
    const Descriptor folder(::open((root() / "public").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    dot_record::Removal kept = dot_record::remove_if_as_written(folder.get(), file, written);
    EXPECT_FALSE(kept.removed);
    // Keeping a file that is not the one written is no failure, so failure stays empty.
    EXPECT_EQ(kept.failure, "");
    EXPECT_EQ(test_support::read_all(file), "Deny from all\n");
    const WrittenFile other = *dot_record::look_at(file, nullptr);
    // The record taken of the file now in place matches it, so this time it goes.
    EXPECT_TRUE(dot_record::remove_if_as_written(folder.get(), file, other).removed);
    // symlink_status makes sure nothing at all is left under the name, not even a dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    // An empty folder shows the removal left no other file beside it.
    EXPECT_TRUE(fs::is_empty(root() / "public"));
}

// A link to a folder is no folder made.
TEST_F(DotRecordFile, OnlyARealFolderIsAFolderMade) {
    fs::create_directories(root() / "public/.d");
    const std::optional<MadeFolder> made = dot_record::folder_at(root() / "public/.d");
    ASSERT_TRUE(made);
    // The value identifies the folder, whatever the spelling of its path.
    EXPECT_EQ(made, dot_record::folder_at(root() / "public/./.d"));
    fs::remove(root() / "public/.d");
    fs::create_directories(root() / "public/other");
    fs::create_directory_symlink(root() / "public/other", root() / "public/.d");
    // The same name, now a link to a real folder, gives no MadeFolder.
    EXPECT_EQ(dot_record::folder_at(root() / "public/.d"), std::nullopt);
}

TEST_F(DotRecordFile, LookingAgainAtAnUnchangedFileKeepsItsHash) {
    const fs::path file = project_.write("public/.htaccess", "Deny from all\n");
    std::optional<WrittenFile> written = dot_record::look_at(file, nullptr);
    ASSERT_TRUE(written);
    WrittenFile earlier = *written;
    earlier.hash = "ffffffffffffffff";  // not the bytes' hash: shows it was taken from `earlier`
    // While the file matches earlier in its other fields, look_at takes the earlier hash instead
    // of hashing the bytes again.
    EXPECT_EQ(dot_record::look_at(file, &earlier)->hash, "ffffffffffffffff");
    earlier.modified += 1;
    // A time that differs by one nanosecond makes look_at hash the file anew and give its true
    // hash.
    EXPECT_EQ(dot_record::look_at(file, &earlier)->hash, written->hash);
}

}  // namespace
}  // namespace qel
