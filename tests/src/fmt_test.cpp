// Front matter tidying: one page text at a time, and `qel fmt` run on temporary projects.
#include "fmt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "program_run.h"
#include "temp_folder.h"
#include "toml/toml.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_all;

// Each case feeds one whole page text to fmt_file. The results show these rules. Known keys move
// into canonical order, and unknown keys keep their relative order after them. Single quotes
// become double quotes unless the text holds a double quote. The date keys get a week and weekday
// stamp. A blank line is added before a body that doesn't already start with one. A byte-order
// mark and CRLF line ends are kept.
TEST(FmtFile, TidiesToCanonicalForm) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view tidied;
    };
    // Cases are grouped by rule. For example, "archived" is stamped only when it holds a date
    // without a time. A date is left alone when it sits under another key, inside an array, in an
    // inline table or in an array of tables.
    const Case cases[] = {
        {"order, quotes and date stamp", "+++\npublished = 2026-10-12\ntitle = 'Tugboat'\n+++\nBody\n",
         "+++\ntitle = \"Tugboat\"\npublished = \"2026-10-12 w42 Mon\"\n+++\n\nBody\n"},
        {"blank line kept", "+++\ntitle = \"T\"\n+++\n\nBody\n", "+++\ntitle = \"T\"\n+++\n\nBody\n"},
        {"empty body", "+++\ntitle = \"T\"\n+++\n", "+++\ntitle = \"T\"\n+++\n"},
        {"closing line at the end", "+++\ntitle = \"T\"\n+++", "+++\ntitle = \"T\"\n+++"},
        {"line of spaces is not blank", "+++\ntitle = \"T\"\n+++\n  \nx", "+++\ntitle = \"T\"\n+++\n\n  \nx"},
        {"CRLF body start", "+++\r\ntitle = 'T'\r\n+++\r\n\r\nBody", "+++\r\ntitle = \"T\"\r\n+++\r\n\r\nBody"},
        {"byte-order mark", "\xEF\xBB\xBF+++\ntitle = 'T'\n+++\nB", "\xEF\xBB\xBF+++\ntitle = \"T\"\n+++\n\nB"},
        {"unparsable date stays", "+++\npublished = \"12.10.2026\"\n+++\n\n", "+++\npublished = \"12.10.2026\"\n+++\n\n"},
        {"date string", "+++\nupdated = '2026-10-12 14:30'\n+++\n\n",
         "+++\nupdated = \"2026-10-12 w42 Mon 14:30\"\n+++\n\n"},
        {"date string keeps zero seconds", "+++\nupdated = \"2026-10-12T14:30:00\"\n+++\n\n",
         "+++\nupdated = \"2026-10-12 w42 Mon 14:30:00\"\n+++\n\n"},
        {"date-time drops zero seconds", "+++\npublished = 2026-10-12T14:30:00\n+++\n\n",
         "+++\npublished = \"2026-10-12 w42 Mon 14:30\"\n+++\n\n"},
        {"date-time with offset", "+++\npublished = 2026-10-12T14:30:05Z\n+++\n\n",
         "+++\npublished = \"2026-10-12 w42 Mon 14:30:05 Z\"\n+++\n\n"},
        {"local time stays", "+++\npublished = 14:30:00\n+++\n\n", "+++\npublished = 14:30:00\n+++\n\n"},
        {"archived date", "+++\narchived = 2026-10-12\n+++\n\n", "+++\narchived = \"2026-10-12 w42 Mon\"\n+++\n\n"},
        {"archived with a time stays", "+++\narchived = 2026-10-12T10:00:00\n+++\n\n",
         "+++\narchived = 2026-10-12T10:00:00\n+++\n\n"},
        {"date under another key stays", "+++\nwhen = 2026-10-12\n+++\n\n", "+++\nwhen = 2026-10-12\n+++\n\n"},
        {"double quote inside", "+++\ntitle = \"say \\\"hi\\\"\"\n+++\n\n", "+++\ntitle = 'say \"hi\"'\n+++\n\n"},
        {"unknown keys keep their order after known ones", "+++\nzeta = 1\ndraft = true\nalpha = 2\ntitle = 'T'\n+++\n\n",
         "+++\ntitle = \"T\"\ndraft = true\nzeta = 1\nalpha = 2\n+++\n\n"},
        {"arrays, nested too", "+++\ntags = ['a', ['b']]\n+++\n\n", "+++\ntags = [\"a\", [\"b\"]]\n+++\n\n"},
        {"dates inside arrays stay", "+++\npublished = [2026-10-12, '2026-10-12']\n+++\n\n",
         "+++\npublished = [2026-10-12, \"2026-10-12\"]\n+++\n\n"},
        {"comments move with their keys", "+++\n# when\npublished = 2026-10-12 # day\ntitle = 'T'\n+++\n\n",
         "+++\ntitle = \"T\"\n# when\npublished = \"2026-10-12 w42 Mon\" # day\n+++\n\n"},
        {"recursive and checks tables",
         "+++\ntitle = 'T'\n[recursive]\ndraft = true\npublished = 2026-10-12\n[checks]\nurl-name = 'off'\ndotfile = 'warn'\n+++\n\n",
         "+++\ntitle = \"T\"\n[recursive]\npublished = \"2026-10-12 w42 Mon\"\ndraft = true\n[checks]\nurl-name = \"off\"\n"
         "dotfile = \"warn\"\n+++\n\n"},
        {"a line of +++ in a string stays escaped", "+++\nnote = \"above\\n+++\\nbelow\"\n+++\n\n",
         "+++\nnote = \"above\\n+++\\nbelow\"\n+++\n\n"},
        {"+++ with a carriage return or spaces too", "+++\nnote = \"a\\n+++\\r\\nb\"\nx = \"c\\n+++  \"\n+++\n\n",
         "+++\nnote = \"a\\n+++\\r\\nb\"\nx = \"c\\n+++  \"\n+++\n\n"},
        {"other lines still take the multi-line form", "+++\nnote = \"a\\n++++\\n +++\"\n+++\n\n",
         "+++\nnote = \"\"\"\na\n++++\n +++\"\"\"\n+++\n\n"},
        {"a tab is written escaped", "+++\ntitle = 'tab\there'\n+++\n\n", "+++\ntitle = \"tab\\there\"\n+++\n\n"},
        {"an escaped tab is tidy", "+++\ntitle = \"tab\\there\"\n+++\n\n", "+++\ntitle = \"tab\\there\"\n+++\n\n"},
        {"inline tables and arrays of tables stay",
         "+++\nchecks = {dotfile = 'off'}\n[[links]]\nname = 'x'\npublished = 2026-10-12\n+++\n\n",
         "+++\nchecks = {dotfile = 'off'}\n[[links]]\nname = 'x'\npublished = 2026-10-12\n+++\n\n"},
    };
    // ASSERT_TRUE ends the test at the first case that fails, so *tidied is never read from an
    // empty optional.
    for (const Case& c : cases) {
        std::optional<std::string> tidied = fmt::fmt_file(c.text);
        ASSERT_TRUE(tidied) << c.name;
        EXPECT_EQ(*tidied, c.tidied) << c.name;
    }
}

TEST(FmtFile, LeavesTextsWithoutAUsableBlock) {
    // The texts are: no block at all, an opener with no closing line, a block that isn't valid
    // TOML, and the empty string. fmt_file gives nullopt for each.
    for (std::string_view text : {"Just text\n", "+++\ntitle = 'T'\n", "+++\ntitle = \n+++\nBody\n", ""}) {
        EXPECT_FALSE(fmt::fmt_file(text)) << text;
    }
}

// A tidied text must already be in canonical form. The first text checks that the escaped +++ line
// inside the string stays escaped. The second checks that an offset date-time and a tab inside
// [recursive] do not drift on a second pass.
TEST(FmtFile, TidyingTwiceChangesNothingMore) {
    for (std::string_view text : {"+++\nnote = \"above\\n+++\\nbelow\"\ntitle = 'T'\n+++\nBody\n",
                                  "+++\npublished = 2026-10-12T14:30:00Z\n[recursive]\nx = '\t'\n+++\n"}) {
        std::optional<std::string> once = fmt::fmt_file(text);
        ASSERT_TRUE(once) << text;
        // The optionals are compared directly, so the check fails if the second pass gives nullopt
        // or any different text.
        EXPECT_EQ(fmt::fmt_file(*once), once) << text;
    }
}

// keeps_front_matter takes the split of the original page and a candidate text. It accepts the
// candidate only if the candidate still splits into a block with the same values and the same
// body. The stamped "2026-10-12 w42 Mon" counts as equal to the bare TOML date, so values are
// compared as read, not as text.
TEST(FmtFile, TheGuardRefusesResultsThatReadBackDifferently) {
    constexpr std::string_view page = "+++\nnote = \"above\\n+++\\nbelow\"\npublished = 2026-10-12\n+++\nBody\n";
    // std::get throws if the split found no block; this page is built to have one.
    const FrontFound before = std::get<FrontFound>(frontmatter::split_front_matter(page));
    struct Case {
        std::string_view name;
        std::string_view tidied;
        bool keeps;
    };
    // The multi-line case puts "+++" alone on a line, which closes the block early. The other
    // refusals cover a changed date, a dropped key, a shortened body and text with no block.
    const Case cases[] = {
        {"tidied", "+++\nnote = \"above\\n+++\\nbelow\"\npublished = \"2026-10-12 w42 Mon\"\n+++\n\nBody\n", true},
        {"a +++ line closes the block early",
         "+++\nnote = \"\"\"\nabove\n+++\nbelow\"\"\"\npublished = \"2026-10-12 w42 Mon\"\n+++\n\nBody\n", false},
        {"another date", "+++\nnote = \"above\\n+++\\nbelow\"\npublished = \"2026-10-13\"\n+++\n\nBody\n", false},
        {"a key lost", "+++\nnote = \"above\\n+++\\nbelow\"\n+++\n\nBody\n", false},
        {"another body", "+++\nnote = \"above\\n+++\\nbelow\"\npublished = 2026-10-12\n+++\nBod\n", false},
        {"no block", "Body\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt::keeps_front_matter(before, c.tidied), c.keeps) << c.name;
}

// Ranks follow the known_keys order tested in frontmatter_test.cpp, where "checks" is the last of
// 21 names. Any other key, including "Title" (matching is case-sensitive), ranks 21, after all of
// them.
TEST(FmtFile, KeyRanksFollowTheCanonicalOrder) {
    EXPECT_EQ(fmt::front_matter_key_rank("title"), 0u);
    EXPECT_EQ(fmt::front_matter_key_rank("recursive"), 19u);
    EXPECT_EQ(fmt::front_matter_key_rank("checks"), 20u);
    EXPECT_EQ(fmt::front_matter_key_rank("Title"), 21u);
}

// toml_date_checked gives nullopt for a time without a date, and for 2100-02-29 because 2100 is
// not a leap year. A valid date such as 2028-02-29 comes back as a DateValue with no time and no
// offset.
TEST(FmtFile, TomlDatesMustBeRealDates) {
    toml::DateTime local_time;
    local_time.has_time = true;
    EXPECT_FALSE(fmt::toml_date_checked(local_time));
    toml::DateTime leap_day;
    leap_day.has_date = true;
    leap_day.year = 2100;
    leap_day.month = 2;
    leap_day.day = 29;
    EXPECT_FALSE(fmt::toml_date_checked(leap_day));
    leap_day.year = 2028;
    EXPECT_EQ(fmt::toml_date_checked(leap_day), (DateValue{{2028, 2, 29}, std::nullopt, std::nullopt}));
}

// Each test gets a fresh work folder holding a minimal qel.toml, so "qel" runs there as in a real
// project. captures_ is a second temporary folder handed to run_program.
class FmtCommand : public ::testing::Test {
protected:
    FmtCommand() { std::ofstream(work_.path() / "qel.toml") << "title = \"Test\"\n"; }
    // Pages are written in binary mode so the given bytes, CRLF included, reach the file
    // unchanged. Missing parent folders under content are created first.
    void write_page(const std::string& source, std::string_view text) {
        fs::path path = work_.path() / "content" / source;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string page(const std::string& source) { return read_all(work_.path() / "content" / source); }
    // Runs the program with the given words, with work_ as the project folder.
    Outcome qel(const std::vector<std::string>& words) {
        return test_support::run_program(words, work_.path(), captures_.path());
    }

    test_support::TempFolder work_;
    test_support::TempFolder captures_;
};

// Untidy in four ways: keys out of order, a single-quoted string, a bare date, and no blank line
// before the body.
constexpr std::string_view TUGBOAT = "+++\npublished = 2026-10-12\ntitle = 'Tugboat'\n+++\nBody\n";

// The same page goes through three stages. --check warns with status 1 and writes nothing. A plain
// fmt rewrites the page and names it. After that, both forms report the front matter as tidy with
// status 0.
TEST_F(FmtCommand, ChecksTidiesThenFindsNothing) {
    write_page("tug/index.md", TUGBOAT);
    Outcome checked = qel({"fmt", "--check"});
    EXPECT_EQ(checked.err, "content/tug/index.md: warning[qel7008 fmt]: front matter is not tidy; run: qel fmt\n");
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(page("tug/index.md"), TUGBOAT);

    Outcome tidied = qel({"fmt"});
    EXPECT_EQ(tidied.out, "Tidied content/tug/index.md\n");
    EXPECT_EQ(tidied.status, 0);
    EXPECT_EQ(page("tug/index.md"), "+++\ntitle = \"Tugboat\"\npublished = \"2026-10-12 w42 Mon\"\n+++\n\nBody\n");

    // The first element is spelled out as a vector so the braced list deduces a single element
    // type.
    for (std::vector<std::string> words : {std::vector<std::string>{"fmt"}, {"fmt", "--check"}}) {
        Outcome again = qel(words);
        EXPECT_EQ(again.out, "Front matter is tidy.\n");
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(again.status, 0);
    }
}

// A page without front matter is passed over without a message. A page whose front matter can't be
// parsed is left byte for byte as it was and makes the exit status 1. The other pages, including
// the language version index.fi.md, are still tidied.
TEST_F(FmtCommand, TidiesLanguageVersionsAndPassesOverPagesItCannotRead) {
    write_page("index.md", "No front matter\n");
    write_page("boat/index.md", "+++\ntitle = 'Boat'\n+++\nBody\n");
    write_page("boat/index.fi.md", "+++\ntitle = 'Vene'\n+++\nTeksti\n");
    write_page("broken/index.md", "+++\ntitle = \n+++\nBody\n");
    Outcome run = qel({"fmt"});
    EXPECT_EQ(run.out, "Tidied content/boat/index.md\nTidied content/boat/index.fi.md\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(page("index.md"), "No front matter\n");
    EXPECT_EQ(page("broken/index.md"), "+++\ntitle = \n+++\nBody\n");
}

// A page that can't be read may be untidy: neither command may call the front matter tidy.
struct UnreadablePage {
    // Used as the instantiated test's name through the naming lambda below.
    std::string name;
    // Creates the unreadable entry at the path it is given, which is content/b/index.md.
    std::function<void(const fs::path&)> make;
    // Expected text that follows the page path at the start of stderr.
    std::string finding;
};

class FmtUnreadablePage : public FmtCommand, public ::testing::WithParamInterface<UnreadablePage> {};

// Page a is already tidy. An empty stdout therefore means neither "Tidied" nor "Front matter is
// tidy." is printed while page b is unreadable, and both commands exit with 1.
TEST_P(FmtUnreadablePage, IsAnError) {
    write_page("a/index.md", "+++\ntitle = \"A\"\n+++\n\nBody\n");
    fs::create_directories(work_.path() / "content/b");
    GetParam().make(work_.path() / "content/b/index.md");
    for (std::vector<std::string> words : {std::vector<std::string>{"fmt"}, {"fmt", "--check"}}) {
        Outcome run = qel(words);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("content/b/index.md" + GetParam().finding)) << run.err;
        EXPECT_EQ(run.status, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fmt, FmtUnreadablePage,
    ::testing::Values(
        UnreadablePage{"Fifo", [](const fs::path& page) { ASSERT_EQ(::mkfifo(page.c_str(), 0644), 0); },
                       ": error[qel2005 unreadable]: can't read: not a regular file"},
        UnreadablePage{"DanglingLink", [](const fs::path& page) { fs::create_symlink("missing.md", page); },
                       ": error[qel2005 unreadable]: broken symbolic link"},
        UnreadablePage{"LinkLoop", [](const fs::path& page) { fs::create_symlink("index.md", page); },
                       ": error[qel2005 unreadable]: symbolic link loop"},
        UnreadablePage{"BrokenFrontMatter", [](const fs::path& page) { std::ofstream(page) << "+++\ntitle = \n+++\n"; },
                       ":2:9: error[qel2001 front-matter-syntax]: expected a value"}),
    [](const ::testing::TestParamInfo<UnreadablePage>& info) { return info.param.name; });

// Turning the fmt check off silences the warning, but --check still counts the page as untidy and
// exits with 1.
TEST_F(FmtCommand, CheckCountsUntidyPagesEvenWhenTheWarningIsOff) {
    std::ofstream(work_.path() / "qel.toml") << "title = \"Test\"\n[checks]\nfmt = \"off\"\n";
    write_page("tug/index.md", TUGBOAT);
    Outcome run = qel({"fmt", "--check"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
}

// The 4000 extra bytes make the tidied page larger than the limit set in the shell. The page
// itself is written by the test process, which has no such limit.
TEST_F(FmtCommand, AWriteFailureStopsWithThePagePath) {
    std::string page_text(TUGBOAT);
    page_text += std::string(4000, 'x');
    write_page("tug/index.md", page_text);
    // Files may grow to 1 KB only, so writing the page fails even for root.
    Outcome run = test_support::run_program({"fmt"}, work_.path(), captures_.path(), {}, "ulimit -f 2; trap '' XFSZ;");
    EXPECT_NE(run.err.find("content/tug/index.md: error[qel9001 internal]: can't write: File too large\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 1);
    // The original text survives the failed write, and the single entry left in the folder shows
    // that no temporary file stays behind.
    EXPECT_EQ(page("tug/index.md"), page_text);
    EXPECT_EQ(std::distance(fs::directory_iterator(work_.path() / "content" / "tug"), fs::directory_iterator()), 1);
}

// A hard link at the old temporary name shares its data with other.txt. Any write through that
// name would change other.txt, so "keep" must survive while the page is still tidied.
TEST_F(FmtCommand, NeverWritesThroughAFileAtTheOldTemporaryName) {
    write_page("tug/index.md", TUGBOAT);
    fs::path other = work_.path() / "other.txt";
    std::ofstream(other) << "keep";
    fs::create_hard_link(other, work_.path() / "content" / "tug" / ".index.md.qel-tmp");
    Outcome run = qel({"fmt"});
    EXPECT_EQ(run.out, "Tidied content/tug/index.md\n");
    EXPECT_EQ(read_all(other), "keep");
    EXPECT_EQ(page("tug/index.md"), "+++\ntitle = \"Tugboat\"\npublished = \"2026-10-12 w42 Mon\"\n+++\n\nBody\n");
}

// Tidying a page removes only what a cut-short write of that page left, never a user's folder or
// file of a like name beside it.
TEST_F(FmtCommand, RemovesOnlyThePagesOwnLeftovers) {
    write_page("tug/index.md", TUGBOAT);
    const fs::path folder = work_.path() / "content" / "tug";
    // This is a folder whose name has the temporary form, holding a user file.
    write_page("tug/.notes.abcdefgh.qel-tmp/plan.md", "plan");
    // This is a file with the temporary form but another page's stem.
    write_page("tug/.draft.20240101.qel-tmp", "draft");
    // This is the only entry that follows the page's own name, ".index.md.", plus a suffix and
    // ".qel-tmp".
    write_page("tug/.index.md.k3x9a0qz.qel-tmp", "half");
    for (const char* name : {".notes.abcdefgh.qel-tmp", ".draft.20240101.qel-tmp", ".index.md.k3x9a0qz.qel-tmp"}) {
        // All three are backdated by an hour, so they differ only in name and kind, not in age.
        fs::last_write_time(folder / name, fs::last_write_time(folder / name) - std::chrono::hours(1));
    }
    EXPECT_EQ(qel({"fmt"}).out, "Tidied content/tug/index.md\n");
    EXPECT_EQ(page("tug/.notes.abcdefgh.qel-tmp/plan.md"), "plan");
    EXPECT_EQ(page("tug/.draft.20240101.qel-tmp"), "draft");
    EXPECT_FALSE(fs::exists(folder / ".index.md.k3x9a0qz.qel-tmp"));
}

// The string holding a +++ line must stay a one-line escaped string. A multi-line form would close
// the block early, so a later --check must find the page tidy.
TEST_F(FmtCommand, APageWithALineOfPlusSignsInAStringStaysReadable) {
    write_page("tug/index.md", "+++\nnote = \"above\\n+++\\nbelow\"\ntitle = 'T'\n+++\nBody\n");
    EXPECT_EQ(qel({"fmt"}).out, "Tidied content/tug/index.md\n");
    EXPECT_EQ(page("tug/index.md"), "+++\ntitle = \"T\"\nnote = \"above\\n+++\\nbelow\"\n+++\n\nBody\n");
    Outcome again = qel({"fmt", "--check"});
    EXPECT_EQ(again.out, "Front matter is tidy.\n");
    EXPECT_EQ(again.status, 0);
}

// A qel.toml with a syntax error stops the command with a config-syntax error. An unknown option
// is refused with a usage error; both exit with 1.
TEST_F(FmtCommand, RefusesBrokenSettingsAndUnknownOptions) {
    std::ofstream(work_.path() / "qel.toml") << "title = \n";
    Outcome broken = qel({"fmt"});
    EXPECT_TRUE(broken.err.ends_with("error[qel1001 config-syntax]: qel.toml has errors\n")) << broken.err;
    EXPECT_EQ(broken.status, 1);
    Outcome unknown = qel({"fmt", "--write"});
    EXPECT_TRUE(unknown.err.starts_with("error[qel1006 usage]: unknown option --write for 'fmt'\n")) << unknown.err;
    EXPECT_EQ(unknown.status, 1);
}

}  // namespace
}  // namespace qel
