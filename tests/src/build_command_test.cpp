// `qel build` end to end, and the parts of its summary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <fstream>
#include <thread>

#include "build.h"
#include "descriptor.h"
#include "image_fixtures.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

// The second argument is where the warning word starts, since "a.md: " is 6 characters; the prefix
// runs from there up to, but not including, the closing ']', and to the end of the text when no
// ']' follows, as the second case shows.
TEST(WarningTypePrefix, UpToTheClosingBracket) {
    EXPECT_EQ(build::warning_type_prefix("a.md: warning[qel2104 invisible-char]: x", 6), "warning[qel2104 invisible-char");
    EXPECT_EQ(build::warning_type_prefix("warning[open", 0), "warning[open");
}

// A text is about a path only when it starts with that whole path followed by ':', so
// "content/a.md" does not pick "content/ab.md: error", and no filter picks a text that has no path
// in front.
TEST(NextDiagnosticForPath, SelectsTextsAboutThePath) {
    std::vector<std::string> texts{"content/a.md:1:1: error", "content/ab.md: error", "content/a.md: warning",
                                   "error[qel1002 x]"};
    // Drains the cursor: each call resumes at next, moves it past the text it returns, and returns
    // null once no text is left, so the loop collects every match in the texts' order.
    auto selected_by = [&texts](const std::vector<fs::path>& filters) {
        std::vector<std::string> selected;
        std::size_t next = 0;
        while (const std::string* text = build::next_diagnostic_for_path(texts, next, filters)) selected.push_back(*text);
        return selected;
    };
    EXPECT_EQ(selected_by({"content/a.md"}), (std::vector<std::string>{texts[0], texts[2]}));
    // Several filters select the union, still in the order of the texts, not of the filters.
    EXPECT_EQ(selected_by({"content/ab.md", "content/a.md"}), (std::vector<std::string>{texts[0], texts[1], texts[2]}));
    // An empty filter list selects every text, including the one without a path.
    EXPECT_EQ(selected_by({}).size(), 4u);
}

// With the last argument true, a filter is a folder: it picks texts about the folder itself or any
// path below it, again matching only whole path components.
TEST(NextDiagnosticForPath, FolderSelectsTextsAboutPathsBelowIt) {
    std::vector<std::string> texts{"content/a/index.md:1:1: error", "content/ab.md: error", "content/a: error",
                                   "index.md:2: error",             "../b.md: error",       "../../c.md: error",
                                   "error[qel1002 x]"};
    auto selected_by = [&texts](const fs::path& folder) {
        std::vector<std::string> selected;
        std::size_t next = 0;
        const std::vector<fs::path> filters{folder};
        while (const std::string* text = build::next_diagnostic_for_path(texts, next, filters, true)) selected.push_back(*text);
        return selected;
    };
    // content/a picks content/a/index.md and content/a itself, but not content/ab.md, whose name
    // merely starts with the same letters; the text without a path is never picked.
    EXPECT_EQ(selected_by("content/a"), (std::vector<std::string>{texts[0], texts[2]}));
    // A folder that holds the working folder holds every path shown without "..".
    EXPECT_EQ(selected_by("."), (std::vector<std::string>{texts[0], texts[1], texts[2], texts[3]}));
    // One level up also holds ../b.md, but not ../../c.md, which lies two levels up.
    EXPECT_EQ(selected_by(".."), (std::vector<std::string>{texts[0], texts[1], texts[2], texts[3], texts[4]}));
}

// Shared stats of a build that wrote: 1234 ms in total, of which 400 ms went to templates and 300
// ms to images, so the derived other time is 534 ms, shown as 0.53s.
BuildStats written_stats() {
    BuildStats stats;
    stats.total_time = std::chrono::milliseconds(1234);
    stats.template_time = std::chrono::milliseconds(400);
    stats.image_time = std::chrono::milliseconds(300);
    stats.written = 3;
    stats.unchanged = 1204;
    stats.pages = 1234;
    return stats;
}

// Every optional line is present here. Counts get thousands separators (1234 pages shows as
// 1,234), the draft line is singular for one draft and counts draft_files for its folder, removed
// defaults to 0, the sandbox text is printed as given, and each skipped output gets its own line.
// With no warnings, Checks says OK.
TEST(BuildSummary, FullSummaryLines) {
    BuildStats stats = written_stats();
    stats.drafts_skipped = 1;
    stats.images = 2;
    stats.image_files = 1500;
    stats.encoded = 4;
    stats.cached = 1496;
    stats.oldpublic_files = 12;
    stats.oldpublic_replaced = 2;
    stats.internal_links = 4321;
    stats.skipped = {{"a/index.html", "not ready"}, {"feed.xml", "no posts"}};
    stats.draft_files = {{"b/map.png", "content/b/index.md"}, {"b/notes.txt", "content/b/index.md"}};
    Diagnostics diags;
    EXPECT_EQ(build::build_summary(stats, diags, "none (qel build --bwrap runs in a sandbox)"),
              "Built in 1.23s  (templates 0.40s, images 0.30s, other 0.53s)\n"
              "  Pages       1,234, 1 draft skipped (and 2 files in its folder)\n"
              "  Images      2 \u2192 1,500 files, 4 encoded, 1,496 cached\n"
              "  Output      3 written, 1,204 unchanged, 0 removed\n"
              "  oldpublic   12 files, 2 replaced by new pages\n"
              "  Links       4,321 internal OK\n"
              "  Checks      OK\n"
              "  Sandbox     none (qel build --bwrap runs in a sandbox)\n"
              "  Skipped     a/index.html: not ready\n"
              "  Skipped     feed.xml: no posts\n");
}

// Templates take 2 s of a 1.234 s total, so other would be negative and is shown as 0.00s. With no
// images and no old-site files those lines are left out, while Links stays even at 0. A warning
// turns Checks to see below and is listed by its first line only; the note after the newline is
// dropped.
TEST(BuildSummary, OptionalLinesLeftOutAndOtherTimeFloored) {
    BuildStats stats = written_stats();
    stats.template_time = std::chrono::seconds(2);
    stats.drafts_skipped = 3;
    stats.draft_files = {{"b/notes.txt", "content/b/index.md"}};
    Diagnostics diags;
    diags.warnings = {"a.md: warning[qel2002 x]: y\n  note"};
    EXPECT_EQ(build::build_summary(stats, diags, "S"),
              "Built in 1.23s  (templates 2.00s, images 0.30s, other 0.00s)\n"
              "  Pages       1,234, 3 drafts skipped (and 1 file in their folders)\n"
              "  Output      3 written, 1,204 unchanged, 0 removed\n"
              "  Links       0 internal OK\n"
              "  Checks      see below\n"
              "  Sandbox     S\n"
              "  1 warning:\n"
              "    a.md: warning[qel2002 x]: y\n");
}

// Nothing written or removed gives the one-line No changes form, with 56 ms rounded to 0.06s. A
// carriage return before the newline is cut along with the note, so no stray \r ends the second
// listed line.
TEST(BuildSummary, NoChangesThenWarnings) {
    BuildStats stats;
    stats.total_time = std::chrono::milliseconds(56);
    stats.unchanged = 9;
    Diagnostics diags;
    diags.warnings = {"a: warning[qel1 a]: one", "b: warning[qel1 a]: two\r\n  note"};
    EXPECT_EQ(build::build_summary(stats, diags, "S"),
              "No changes. (0.06s)\n"
              "  2 warnings:\n"
              "    a: warning[qel1 a]: one\n"
              "    b: warning[qel1 a]: two\n");
}

// A failed build prints only the error count, singular or plural, and no warnings, whatever the
// stats say was written.
TEST(BuildSummary, FailedShowsOnlyTheCount) {
    BuildStats stats = written_stats();
    stats.failed = true;
    Diagnostics diags;
    diags.warnings = {"w"};
    for (std::uint64_t errors : {1u, 2u}) {
        diags.error_count = errors;
        EXPECT_EQ(build::build_summary(stats, diags, "S"),
                  errors == 1 ? "Build failed: 1 error. Nothing was written to public/.\n"
                              : "Build failed: 2 errors. Nothing was written to public/.\n");
    }
}

// Errors of a build that went on to write came from writing: only the counts of what was done.
TEST(BuildSummary, FailedWritesShowWhatWasWritten) {
    // Here failed stays false while error_count is 2, so the summary takes the while-writing form
    // and reports the three output counts from written_stats.
    Diagnostics diags;
    diags.warnings = {"w"};
    diags.error_count = 2;
    EXPECT_EQ(build::build_summary(written_stats(), diags, "S"),
              "Build failed: 2 errors while writing public/: 3 written, 1,204 unchanged, 0 removed.\n");
}

// Makes count warnings of one code, on content/p1.md, content/p2.md and so on, each with a note
// line below it that the summary drops.
std::vector<std::string> numbered(std::string_view code, std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t index = 1; index <= count; ++index) {
        texts.push_back("content/p" + std::to_string(index) + ".md:1:1: warning[" + std::string(code) +
                        "]: found\n  note");
    }
    return texts;
}

// The lines of the warnings section, after the no-changes line.
std::string warning_section(const std::vector<std::string>& warnings) {
    // Empty stats give the one-line No changes form, so everything after its first newline is the
    // warnings section.
    Diagnostics diags;
    diags.warnings = warnings;
    std::string summary = build::build_summary(BuildStats{}, diags, "S");
    return summary.substr(summary.find('\n') + 1);
}

// Five warnings of one type pass the limit of three and collapse into one entry that gives their
// count, the type prefix and the first of them; the single qel2002 warning is still listed on its
// own, and the header counts all six.
TEST(WarningGrouping, MoreThanThreeOfOneTypeBecomeOneEntry) {
    std::vector<std::string> warnings = numbered("qel2002 other", 1);
    for (const std::string& text : numbered("qel2104 invisible-char", 5)) warnings.push_back(text);
    EXPECT_EQ(warning_section(warnings),
              "  6 warnings:\n"
              "    content/p1.md:1:1: warning[qel2002 other]: found\n"
              "    5 warnings of type warning[qel2104 invisible-char] (first: content/p1.md:1:1: "
              "warning[qel2104 invisible-char]: found)\n");
}

// Three of a type is not more than three, so each one is listed.
TEST(WarningGrouping, ThreeOfOneTypeAreListed) {
    EXPECT_EQ(warning_section(numbered("qel2105 img-alt", 3)),
              "  3 warnings:\n"
              "    content/p1.md:1:1: warning[qel2105 img-alt]: found\n"
              "    content/p2.md:1:1: warning[qel2105 img-alt]: found\n"
              "    content/p3.md:1:1: warning[qel2105 img-alt]: found\n");
}

// The untyped text, the two img-size warnings and one entry for the 22 duplicate-id warnings make
// four entries for 25 warnings. The closing line still reports 25 minus 20, that is 5, so it
// counts warnings past the twentieth, not entries left out.
TEST(WarningGrouping, TwentyFiveInFourEntries) {
    std::vector<std::string> warnings = {"plain warning without a type"};
    for (const std::string& text : numbered("qel2106 img-size", 2)) warnings.push_back(text);
    for (const std::string& text : numbered("qel2107 duplicate-id", 22)) warnings.push_back(text);
    EXPECT_EQ(warning_section(warnings),
              "  25 warnings:\n"
              "    plain warning without a type\n"
              "    content/p1.md:1:1: warning[qel2106 img-size]: found\n"
              "    content/p2.md:1:1: warning[qel2106 img-size]: found\n"
              "    22 warnings of type warning[qel2107 duplicate-id] (first: content/p1.md:1:1: "
              "warning[qel2107 duplicate-id]: found)\n"
              "    \u2026 and 5 more above\n");
}

// Twenty-one untyped warnings make 21 entries: w0 to w19 are shown, w20 is not, and the closing
// line counts the one left out.
TEST(WarningGrouping, AtMostTwentyEntries) {
    std::vector<std::string> warnings;
    for (std::size_t index = 0; index < 21; ++index) warnings.push_back("w" + std::to_string(index));
    std::string section = warning_section(warnings);
    EXPECT_NE(section.find("    w19\n    \u2026 and 1 more above\n"), std::string::npos) << section;
    EXPECT_EQ(section.find("w20"), std::string::npos);
}

// Each test gets a fresh project with a minimal site and a separate folder where the run's output
// is captured; runs start in the project folder.
class BuildCommand : public ::testing::Test {
protected:
    void SetUp() override { project_.write_minimal_site(); }

    void write(const fs::path& relative, std::string_view text) { project_.write(relative, text); }

    Outcome qel(std::vector<std::string> words) {
        return test_support::run_program(words, project_.path(), captures_.path());
    }

    // The marker that a successful build leaves under .qel/progress; the failed runs below leave
    // none.
    bool built_flag() const { return fs::exists(project_.path() / ".qel/progress/built"); }

    std::string read(const fs::path& relative) { return test_support::read_all(project_.path() / relative); }

    test_support::TempFolder project_;
    test_support::TempFolder captures_;
};

// The first stdout line is the version status line, so the summary is taken from after its first
// newline. public/stale.txt comes from no source, so it is removed and counted. A second build
// with nothing changed must take the No changes form.
TEST_F(BuildCommand, PrintsStatusLineAndSummary) {
    write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHello.\n");
    write("public/stale.txt", "old");
    Outcome run = qel({"build", "--hints=off"});
    EXPECT_TRUE(run.out.starts_with("qel 0.1.43 build ")) << run.out;
    std::string summary = run.out.substr(run.out.find('\n') + 1);
    EXPECT_TRUE(summary.starts_with("Built in ")) << summary;
    EXPECT_NE(summary.find("\n  Pages       1\n  Output      1 written, 0 unchanged, 1 removed\n  Links       0 internal OK\n"
                           "  Checks      OK\n  Sandbox     none (qel build --bwrap runs in a sandbox)\n"),
              std::string::npos)
        << summary;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(project_.path() / "public/stale.txt"));
    EXPECT_TRUE(built_flag());
    run = qel({"build", "--hints=off"});
    std::string again = run.out.substr(run.out.find('\n') + 1);
    EXPECT_TRUE(again.starts_with("No changes. (")) << again;
}

// public/ as a gh-pages checkout: its repository, and a worktree's .git file, outlive every build.
TEST_F(BuildCommand, DeployCheckoutInPublicIsKept) {
    // Only stale.txt counts as removed: the .git folder's files and the worktree's .git file in
    // blog/ are neither removed nor counted.
    write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHello.\n");
    write("public/.git/HEAD", "ref: refs/heads/gh-pages\n");
    write("public/.git/objects/ab/cdef", "unpushed");
    write("public/blog/.git", "gitdir: ../../.git/worktrees/blog\n");
    write("public/stale.txt", "old");
    Outcome run = qel({"build", "--hints=off"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  Output      1 written, 0 unchanged, 1 removed\n"), std::string::npos) << run.out;
    EXPECT_EQ(read("public/.git/HEAD"), "ref: refs/heads/gh-pages\n");
    EXPECT_EQ(read("public/.git/objects/ab/cdef"), "unpushed");
    EXPECT_EQ(read("public/blog/.git"), "gitdir: ../../.git/worktrees/blog\n");
    EXPECT_FALSE(fs::exists(project_.path() / "public/stale.txt"));
}

// draft = 1 gives one qel2004 error; the summary goes to stdout and the finding goes to stderr.
TEST_F(BuildCommand, ErrorsLeavePublicUntouched) {
    write("public/stale.txt", "old");
    write("content/a/index.md", "+++\ndraft = 1\n+++\n");
    Outcome run = qel({"build"});
    EXPECT_NE(run.out.find("\nBuild failed: 1 error. Nothing was written to public/.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("error[qel2004"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 1);
    // A second such page gives two errors, worded in the plural. public/ keeps its stale file
    // through both failed runs, and no built marker appears.
    write("content/b/index.md", "+++\ndraft = 2\n+++\n");
    run = qel({"build"});
    EXPECT_TRUE(run.out.ends_with("\nBuild failed: 2 errors. Nothing was written to public/.\n")) << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read("public/stale.txt"), "old");
    EXPECT_FALSE(built_flag());
}

// Files far too large to hold (sparse here, so they cost no disk) are reported with their size
// and the limit, and the build fails cleanly instead of running out of memory.
TEST_F(BuildCommand, FilesTooLargeToHoldFailTheBuildCleanly) {
    struct Case {
        const char* name;
        const char* file;
        std::string_view head;
        const char* page;
        const char* error;
    };
    // 30 << 30 bytes is 30 GiB, reported as 30720 MB (30 × 1024); the limit differs by kind, 1024
    // MB for images and 64 MB for old-site pages.
    constexpr std::uint64_t THIRTY_GIGABYTES = 30ull << 30;
    const Case cases[] = {
        {"image", "content/big.jpg", "\xFF\xD8\xFF\xE0", "![Big](big.jpg)\n",
         "content/big.jpg: error[qel4001 image]: can't read image: the file is too large (30720 MB; the limit is 1024 MB)\n"},
        {"old page", "oldpublic/big.html", "<html><title>Big</title>", "Home.\n",
         "oldpublic/big.html: error[qel2005 unreadable]: can't read: the file is too large (30720 MB; the limit is 64 MB)\n"},
    };
    for (const Case& c : cases) {
        // Each case builds its own project, so one giant file never meets the other case; only the
        // capture folder is shared.
        test_support::TempFolder project;
        project.write_minimal_site();
        project.write("content/index.md", std::string("+++\ntitle = \"Home\"\n+++\n") + c.page);
        // The head is written first and the file is then extended, so it starts like its kind
        // while the rest is a hole that takes no disk.
        fs::resize_file(project.write(c.file, c.head), THIRTY_GIGABYTES);
        Outcome run = test_support::run_program({"build"}, project.path(), captures_.path());
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << ": " << run.err;
        EXPECT_TRUE(run.out.ends_with("\nBuild failed: 1 error. Nothing was written to public/.\n")) << c.name << ": " << run.out;
        EXPECT_EQ(run.status, 1) << c.name;
    }
}

// Names no file system holds are found where they are read, by check and build alike, so the
// build fails before it writes anything.
TEST_F(BuildCommand, OverLongNamesAreFoundBeforeAnythingIsWritten) {
    // 240 letters plus .jpg make a 244-byte name, under the 255-byte limit, yet the names of the
    // image's versions come to 258 bytes; the 300-letter tag and alias exceed the limit
    // themselves.
    const std::string image = std::string(240, 'p') + ".jpg";
    write("content/pic/" + image, test_support::jpeg_bytes(8, 8));
    write("content/pic/index.md", "![A photo](" + image + ")\n");
    write("content/tags/index.md", "+++\nfor-each = \"tags\"\n+++\n");
    write("content/tagged/index.md", "+++\ntags = [\"" + std::string(300, 't') + "\"]\naliases = [\"/" +
                                         std::string(300, 'a') + "/\"]\n+++\nHi.\n");
    write("public/stale.txt", "old");
    const std::string limit = " bytes; a file name holds at most 255";
    // Long names are shortened in the findings to 40 characters and an ellipsis: 40 t's for the
    // tag, and the slash plus 39 a's for the alias.
    const std::vector<std::string> errors{
        "content/pic/" + image + ": error[qel4001 image]: the image's versions get names of 258" + limit +
            "\n  Give the image a shorter file name.\n",
        "content/tagged/index.md: error[qel2004 front-matter-value]: '" + std::string(40, 't') +
            "\u2026' in tags gives a folder name of 300" + limit + "\n",
        "content/tagged/index.md: error[qel5004 alias-collision]: alias '/" + std::string(39, 'a') +
            "\u2026' has a name of 300" + limit + "\n"};
    // check prints its findings on stdout, unlike build, whose findings go to stderr.
    Outcome check = qel({"check"});
    for (const std::string& error : errors) EXPECT_NE(check.out.find(error), std::string::npos) << error << check.out;
    EXPECT_EQ(check.status, 1);
    Outcome build = qel({"build"});
    // build finds the same three errors and fails before public/ is touched: the stale file stays
    // and no index page appears.
    EXPECT_TRUE(build.out.ends_with("\nBuild failed: 3 errors. Nothing was written to public/.\n")) << build.out;
    EXPECT_EQ(build.status, 1);
    EXPECT_EQ(read("public/stale.txt"), "old");
    EXPECT_FALSE(fs::exists(project_.path() / "public/index.html"));
}

// A write that fails names its cause, and the summary says the build failed, not that it built.
TEST_F(BuildCommand, AFailedWriteFailsTheBuild) {
    write("content/small/index.md", "Small.\n");
    write("content/big/index.md", std::string(4000, 'x') + "\n");
    // Files may grow to 2 KiB only, so writing the big page fails even for root.
    Outcome run = test_support::run_program({"build", "--hints=off"}, project_.path(), captures_.path(), {},
                                            "ulimit -f 2; trap '' XFSZ;");
    EXPECT_NE(run.err.find("content/big/index.md: error[qel9001 internal]: can't write public/big/index.html: File too large\n"),
              std::string::npos)
        << run.err;
    // The small page was written before the failure, so the summary takes the while-writing form
    // with 1 written; the build still exits 1 and leaves no built marker.
    EXPECT_TRUE(run.out.ends_with("\nBuild failed: 1 error while writing public/: 1 written, 0 unchanged, 0 removed.\n"))
        << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(built_flag());
    EXPECT_NE(read("public/small/index.html").find("Small."), std::string::npos);
}

TEST_F(BuildCommand, StrictWithWarningsEndsWithTwoAfterFlagAndHints) {
    write("content/foo/index.md", "+++\ntitle = \"Foo\"\ntag = \"x\"\n+++\nHi.\n");
    Outcome run = qel({"build", "--strict"});
    EXPECT_NE(run.out.find("  1 warning:\n    content/foo/index.md:3:1: warning[qel2002"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Next: "), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(built_flag());
    EXPECT_EQ(qel({"build"}).status, 0);
}

// Unclosed CSS gives warnings, not errors, so check exits 0. Columns point at the fault: in c { x:
// "y the quote is the 8th character, and in a { color: red; the brace is the 3rd. The template's
// finding is printed before the content's.
TEST_F(BuildCommand, StyleSheetFaultsAreCssWarningsAtTheirLine) {
    write("content/style.css", "a { color: red;");
    write("templates/site.css", "b {}\nc { x: \"y\n}");
    Outcome run = qel({"check"});
    EXPECT_EQ(run.out,
              "templates/site.css:2:8: warning[qel2110 css-syntax]: string is not closed on its line\n"
              "content/style.css:1:3: warning[qel2110 css-syntax]: { is never closed\n");
    EXPECT_EQ(run.status, 0);
}

// Usage errors exit 1: build takes no positional words, and --drafts is not an option of check.
TEST_F(BuildCommand, UsageErrors) {
    Outcome run = qel({"build", "extra"});
    EXPECT_TRUE(run.err.starts_with("error[qel1006 usage]: build takes no arguments, got 'extra'\n")) << run.err;
    EXPECT_EQ(run.status, 1);
    run = qel({"check", "--drafts"});
    EXPECT_NE(run.err.find("unknown option --drafts for 'check'"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 1);
}

// public/ is made a link to another folder of the project; the build must refuse to write through
// it, leaving that folder's file as it was.
TEST_F(BuildCommand, OutputFolderThatIsALinkIsRefused) {
    write("elsewhere/keep.txt", "keep");
    write("content/index.md", "Home.\n");
    fs::create_directory_symlink(project_.path() / "elsewhere", project_.path() / "public");
    Outcome run = qel({"build"});
    EXPECT_NE(run.err.find("error[qel9001 internal]: can't write into public/: it is a symbolic link"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read("elsewhere/keep.txt"), "keep");
}

// While another build holds the project's lock, a build waits, says so once, and then builds.
TEST_F(BuildCommand, SecondBuildWaitsForTheFirst) {
    write("content/index.md", "Home.\n");
    fs::create_directories(project_.path() / ".qel");
    // The test takes an exclusive flock on the build's own lock file; Descriptor owns the
    // descriptor, and closing it releases the lock.
    Descriptor held(::open((project_.path() / ".qel/build.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    Outcome run;
    // run is assigned in the thread and read only after join, which orders the write before the
    // reads.
    std::thread second([&] { run = qel({"build", "--hints=off"}); });
    const std::string waiting = "Another build of this project is running; waiting for it to finish...\n";
    // Polls the captured stderr file until it holds exactly the waiting line, giving up after 20
    // seconds so that a build that never waits cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (test_support::read_all(captures_.path() / "err") != waiting && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // While the lock is held, the second build has written nothing.
    EXPECT_FALSE(fs::exists(project_.path() / "public/index.html"));
    // Releasing the lock lets the waiting build go on.
    held.close();
    second.join();
    // The waiting line appears once, however long the build waited, and nothing else is printed.
    EXPECT_EQ(run.err, waiting);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(read("public/index.html").find("Home."), std::string::npos);
}

// The lock file is made only in a real .qel/ folder, never through a link.
TEST_F(BuildCommand, LockIsNeverTakenThroughALink) {
    test_support::TempFolder outside;
    write("content/index.md", "Home.\n");
    // .qel is a link to a folder outside the project; the build refuses it and creates nothing
    // there, so that folder stays empty.
    fs::create_directory_symlink(outside.path(), project_.path() / ".qel");
    Outcome run = qel({"build"});
    EXPECT_EQ(run.err, "error[qel9001 internal]: can't write into .qel/: it is a symbolic link\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // fs::remove deletes the link itself, not the folder it points to.
    fs::remove(project_.path() / ".qel");
    fs::create_directories(project_.path() / ".qel");
    const fs::path kept = outside.write("kept.txt", "kept");
    // Now .qel is a real folder but the lock file is a link; taking the lock through it is
    // refused, and the linked file keeps its text.
    fs::create_symlink(kept, project_.path() / ".qel/build.lock");
    run = qel({"build"});
    EXPECT_EQ(run.err, "error[qel9001 internal]: can't lock .qel/build.lock: it is a symbolic link\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(test_support::read_all(kept), "kept");
}

}  // namespace
}  // namespace qel
