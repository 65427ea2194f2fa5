// The record of the dot-entries a build wrote: its text read back as written, lines that could lead
// a removal anywhere else left out, and files proven to be the ones written only while they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "dot_record.h"
#include "program_run.h"
#include "temp_folder.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using dot_record::Record;
using dot_record::WrittenFile;

constexpr std::string_view HEADER = "qel dot-entries 1: path, device, inode, size, time in ns, hash of the bytes\n";
const WrittenFile SOME_FILE{64770, 1234567, 11, 1700000000123456789, "0123456789abcdef"};

TEST(DotRecord, TextReadsBackAsWritten) {
    const Record record{{".htaccess", SOME_FILE},
                        {"a/.well-known/tab\there", SOME_FILE},
                        {".d/line\nbreak %41 \x7f", SOME_FILE},
                        {".well-known/caf\xc3\xa9.txt", WrittenFile{1, 2, 0, -5, "ffffffffffffffff"}}};
    const std::string text = dot_record::record_text(record);
    EXPECT_TRUE(text.starts_with(HEADER)) << text;
    EXPECT_EQ(std::ranges::count(text, '\n'), 5) << text;
    EXPECT_EQ(dot_record::parse_record(text), record);
}

TEST(DotRecord, InDotEntry) {
    EXPECT_TRUE(dot_record::in_dot_entry(".htaccess"));
    EXPECT_TRUE(dot_record::in_dot_entry("a/b/.htaccess"));
    EXPECT_TRUE(dot_record::in_dot_entry(".well-known/security.txt"));
    EXPECT_FALSE(dot_record::in_dot_entry("a/index.html"));
    EXPECT_FALSE(dot_record::in_dot_entry("a.b/c.d"));
}

// One hand-written line after the header, and whether the record keeps it.
struct LineCase {
    const char* name;
    std::string line;
    bool kept;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class RecordLine : public testing::TestWithParam<LineCase> {};

TEST_P(RecordLine, OnlyWellFormedDotPathsOfTheOutputFolder) {
    const LineCase& c = GetParam();
    const Record record = dot_record::parse_record(std::string(HEADER) + c.line + "\n");
    EXPECT_EQ(record.size(), c.kept ? 1u : 0u);
}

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
                    LineCase{"carriage return", ".htaccess\t1\t2\t3\t4\t0123456789abcdef\r", false}),
    test_support::named_by([](const LineCase& c) { return std::string(c.name); }));

TEST(DotRecord, TextOfAnotherFormHoldsNothing) {
    const std::string line = ".htaccess\t1\t2\t3\t4\t0123456789abcdef\n";
    EXPECT_TRUE(dot_record::parse_record(line).empty());
    EXPECT_TRUE(dot_record::parse_record("qel dot-entries 2\n" + line).empty());
    EXPECT_TRUE(dot_record::parse_record("").empty());
    EXPECT_EQ(dot_record::parse_record(std::string(HEADER) + "garbage\n" + line).size(), 1u);
}

class DotRecordFile : public testing::Test {
protected:
    fs::path root() const { return project_.path(); }
    fs::path record_file() const { return root() / ".qel" / dot_record::RECORD_FILE; }

    test_support::TempFolder project_;
};

TEST_F(DotRecordFile, WrittenReadAndRemovedWhenEmpty) {
    EXPECT_TRUE(dot_record::read_record(root()).empty());
    const Record record{{".htaccess", SOME_FILE}};
    EXPECT_FALSE(dot_record::write_record(root(), record));
    EXPECT_EQ(dot_record::read_record(root()), record);
    EXPECT_FALSE(dot_record::write_record(root(), {}));
    EXPECT_FALSE(fs::exists(record_file()));
}

// A record reached through a link is not read, and writing replaces the link instead of following it.
TEST_F(DotRecordFile, NeverThroughALink) {
    const fs::path elsewhere = project_.write("elsewhere.tsv", dot_record::record_text({{".htaccess", SOME_FILE}}));
    const std::string before = test_support::read_all(elsewhere);
    fs::create_directories(record_file().parent_path());
    fs::create_symlink(elsewhere, record_file());
    EXPECT_TRUE(dot_record::read_record(root()).empty());
    EXPECT_FALSE(dot_record::write_record(root(), {{".nojekyll", SOME_FILE}}));
    EXPECT_FALSE(fs::is_symlink(record_file()));
    EXPECT_EQ(test_support::read_all(elsewhere), before);
    EXPECT_EQ(dot_record::read_record(root()).size(), 1u);
}

TEST_F(DotRecordFile, AFileIsAsWrittenWhileItIsTheSameFileWithTheSameBytes) {
    const fs::path file = project_.write("public/.htaccess", "Deny from all\n");
    const std::optional<WrittenFile> written = dot_record::look_at(file, nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size, 14u);
    EXPECT_TRUE(dot_record::is_as_written(file, *written));
    // Changed in place: the same file and size, other bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "Deny from none";
    EXPECT_FALSE(dot_record::is_as_written(file, *written));
    // The bytes written, in another file put in its place.
    fs::rename(project_.write("public/copy", "Deny from all\n"), file);
    EXPECT_FALSE(dot_record::is_as_written(file, *written));
    // A link to a file that is as written is not that file.
    const std::optional<WrittenFile> other = dot_record::look_at(file, nullptr);
    ASSERT_TRUE(other);
    fs::rename(file, root() / "moved");
    fs::create_symlink(root() / "moved", file);
    EXPECT_FALSE(dot_record::is_as_written(file, *other));
    EXPECT_FALSE(dot_record::look_at(file, nullptr));
}

TEST_F(DotRecordFile, LookingAgainAtAnUnchangedFileKeepsItsHash) {
    const fs::path file = project_.write("public/.htaccess", "Deny from all\n");
    std::optional<WrittenFile> written = dot_record::look_at(file, nullptr);
    ASSERT_TRUE(written);
    WrittenFile earlier = *written;
    earlier.hash = "ffffffffffffffff";  // not the bytes' hash: shows it was taken from `earlier`
    EXPECT_EQ(dot_record::look_at(file, &earlier)->hash, "ffffffffffffffff");
    earlier.modified += 1;
    EXPECT_EQ(dot_record::look_at(file, &earlier)->hash, written->hash);
}

}  // namespace
}  // namespace qel
