// The banner of qel without a command, qel build up to the settings, and the bubblewrap re-run,
// run through the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

constexpr const char* BANNER = "qel \u2013 Qelmora static site generator. Help: qel help\n";

// A project at HOME/site.
class Program : public testing::Test {
protected:
    // Only the folder is made, not qel.toml, so a test has no project until it calls settings().
    void SetUp() override { fs::create_directories(site_); }

    Outcome qel(const std::vector<std::string>& words, const fs::path& folder,
                std::vector<std::pair<std::string, std::string>> environment = {}) {
        // HOME always points at the test's own folder, whatever else the caller passes in.
        environment.emplace_back("HOME", home_.path().string());
        return test_support::run_program(words, folder, captures_.path(), environment);
    }
    // Each call replaces qel.toml with the given text.
    void settings(const std::string& text) { std::ofstream(site_ / "qel.toml") << text; }

    test_support::TempFolder home_;
    test_support::TempFolder captures_;
    // site_ is declared after home_, so home_ already exists when this initializer runs.
    fs::path site_ = home_.path() / "site";
};

TEST_F(Program, BannerWithoutAProject) {
    Outcome run = qel({}, site_);
    EXPECT_EQ(run.out, std::string(BANNER) + "\nNext: Create a website:\n  qel init my-website\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// Minutes past midnight of the clock that ends the status line "qel 0.1.43 build ... HH:MM".
int status_line_minutes(const std::string& out) {
    const std::string line = out.substr(0, out.find('\n'));
    // Reads the last five characters of the first line as HH:MM. For example, "... 14:05" gives 14
    // * 60 + 5 = 845.
    return std::stoi(line.substr(line.size() - 5, 2)) * 60 + std::stoi(line.substr(line.size() - 2));
}

// TZ may name a zone or hold a POSIX rule; the offsets east of UTC, in minutes, it may give.
TEST_F(Program, StatusLineClockFollowsTheTimeZone) {
    settings("");
    const std::pair<const char*, std::vector<int>> zones[] = {
        {"Etc/GMT-14", {14 * 60}},  // 14 hours east: the sign is POSIX's
        {"<+0330>-3:30", {3 * 60 + 30}},
        {"<-0930>9:30", {24 * 60 - 9 * 60 - 30}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {60, 120}},  // summer time or not, depending on today
    };
    for (const auto& [zone, offsets] : zones) {
        const int utc = status_line_minutes(qel({"--today", "2026-10-12", "build"}, site_, {{"TZ", "UTC"}}).out);
        const int local = status_line_minutes(qel({"--today", "2026-10-12", "build"}, site_, {{"TZ", zone}}).out);
        // Wraps the difference into 0 to 1439. For example, UTC 20:00 (1200) and local 10:00 (600)
        // give -600 % 1440 = -600; adding 1440 gives 840, which is 14 hours east.
        const int difference = ((local - utc) % 1440 + 1440) % 1440;
        // A minute may pass between the two runs.
        const auto matches = [&](int offset) { return difference == offset || difference == offset + 1; };
        EXPECT_TRUE(std::any_of(offsets.begin(), offsets.end(), matches)) << zone << ": " << difference;
    }
}

TEST_F(Program, BannerInAProject) {
    settings("");
    // The project folder is shown relative to HOME, with '~'.
    std::string project = std::string(BANNER) + "Project: ~/site/\n";
    Outcome run = qel({}, site_);
    EXPECT_EQ(run.out, project + "\nNext: Create your first page:\n  qel new \"My first page\"\n");
    EXPECT_EQ(run.status, 0);
    // "--hints pro" leaves out the first-page hint and points to building instead.
    run = qel({"--hints", "pro"}, site_);
    EXPECT_EQ(run.out, project + "\nNext: Build your website into public/:\n  qel build\n");
    // The hints setting in qel.toml has the same effect, and "--hints=all" on the command line
    // overrides it.
    settings("hints = \"off\"\n");
    EXPECT_EQ(qel({}, site_).out, project + "\nNext: Build your website into public/:\n  qel build\n");
    EXPECT_EQ(qel({"--hints=all"}, site_).out, project + "\nNext: Create your first page:\n  qel new \"My first page\"\n");
    // A qel.toml that does not parse still marks a project: the banner, stderr and status stay as
    // they were.
    settings("title = [\n");
    run = qel({}, site_);
    EXPECT_EQ(run.out, project + "\nNext: Create your first page:\n  qel new \"My first page\"\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    settings("base-url = \"https://x.org/\"\n");
    fs::create_directories(site_ / ".qel" / "progress");
    std::ofstream(site_ / ".qel" / "progress" / "built") << "";
    // With a base URL set and a .qel/progress/built file present, the banner reports that
    // everything is set up.
    EXPECT_EQ(qel({"--hints=pro"}, site_).out, project + "\nEverything is set up. Commands: qel help commands\n");
}

TEST_F(Program, BannerRefusesCommandOptions) {
    // Options that belong to commands are refused when no command is given, with status 1.
    Outcome run = qel({"--drafts"}, site_);
    EXPECT_EQ(run.err, "error[qel1006 usage]: unknown option --drafts for 'qel'\n  Help: qel help commands\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(Program, BuildReportsEverySettingsProblem) {
    // The three problems are a misspelt key, a number out of range and a value that is not one of
    // the choices. All three are reported in one run. The warning points at the key's column; each
    // error points at its value's column, so column 16 follows "avif-quality = " and column 9
    // follows "links = ".
    settings("titel = \"x\"\navif-quality = 0\nlinks = \"Root\"\n");
    Outcome run = qel({"--today", "2026-10-12", "build"}, site_);
    EXPECT_TRUE(run.out.starts_with("qel 0.1.43 build 2026-10-12 w42 Mon ")) << run.out;
    // stdout holds only the status line, with its date, ISO week and weekday.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    EXPECT_EQ(run.err,
              "qel.toml:1:1: warning[qel1002 config-unknown-key]: unknown setting 'titel'\n"
              "  Did you mean 'title'?\n  All settings: qel config\n"
              "qel.toml:2:16: error[qel1003 config-value]: 'avif-quality' must be 1-100, not 0\n"
              "qel.toml:3:9: error[qel1003 config-value]: 'links' can't be \"Root\"; use one of: relative, root, absolute, "
              "file\n");
    EXPECT_EQ(run.status, 1);
    // Setting errors stop the build before public/ is made.
    EXPECT_FALSE(fs::exists(site_ / "public"));
}

TEST_F(Program, BuildWithGoodSettingsCreatesItsFolders) {
    settings("title = \"Boats\"\n");
    fs::create_directories(site_ / "content");
    // Run from a subfolder, the build still finds the project above it and makes public/ and .qel/
    // at the project root.
    Outcome run = qel({"build"}, site_ / "content");
    EXPECT_TRUE(run.out.starts_with("qel 0.1.43 build ")) << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_directory(site_ / "public"));
    EXPECT_TRUE(fs::is_directory(site_ / ".qel"));
}

TEST_F(Program, BwrapNeedsBubblewrap) {
    settings("");
    // A PATH holding only a missing folder leaves no bwrap to find.
    Outcome run = qel({"--bwrap", "build"}, site_, {{"PATH", "/nonexistent"}});
    EXPECT_EQ(run.err,
              "error[qel1006 usage]: --bwrap needs bubblewrap, which is not installed.\n"
              "  Install it: sudo apt-get install bubblewrap\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(Program, BwrapRunsTheBwrapItFoundAndEndsWithItsStatus) {
    settings("");
    fs::path bin = home_.path() / "bin";
    fs::create_directories(bin);
    // The fake records its arguments, so the test sees what the re-run handed to it.
    std::ofstream(bin / "bwrap") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/args\"\nexit 7\n";
    // owner_all replaces the file's permissions and makes it executable for the owner.
    fs::permissions(bin / "bwrap", fs::perms::owner_all);
    Outcome run = qel({"build", "--bwrap=yes", "--today", "2026-10-12"}, site_, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_TRUE(run.err.starts_with("Running: bwrap --ro-bind ")) << run.err;
    // Without preview, no network-sharing note is printed.
    EXPECT_EQ(run.err.find("The network is shared"), std::string::npos);
    EXPECT_EQ(run.status, 7);
    std::string args = test_support::read_all(home_.path() / "args");
    // The re-run ends with --die-with-parent, qel's canonical path, and the user's words in order
    // with "--bwrap=yes" left out.
    EXPECT_TRUE(args.ends_with("\n--die-with-parent\n" + fs::canonical(QEL_BINARY).string() + "\nbuild\n--today\n2026-10-12\n"))
        << args;
    // The project folder is bound read-write at the same path inside.
    EXPECT_NE(args.find("--bind\n" + site_.string() + "\n" + site_.string() + "\n"), std::string::npos) << args;

    // The global values are checked before bubblewrap is started.
    fs::remove(home_.path() / "args");
    // 2026-02-30 is not a date, so --today is refused.
    run = qel({"--bwrap", "--today=2026-02-30", "build"}, site_, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_TRUE(run.err.starts_with("error[qel1006 usage]: --today: ")) << run.err;
    EXPECT_EQ(run.status, 1);
    run = qel({"--bwrap", "--hints=ALL", "build"}, site_, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(run.err, "error[qel1006 usage]: --hints can be all, pro or off, not 'ALL'\n");
    // Neither refused value reached the fake, so no args file was written.
    EXPECT_FALSE(fs::exists(home_.path() / "args"));

    // preview adds --share-net and prints a note about the shared network.
    run = qel({"preview", "--bwrap"}, site_, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_NE(run.err.find("\nThe network is shared, so your browser can reach the preview.\n"), std::string::npos);
    EXPECT_NE(test_support::read_all(home_.path() / "args").find("\n--share-net\n"), std::string::npos);
}

TEST_F(Program, BwrapInitBindsTheWorkingFolder) {
    settings("");
    fs::path inner = site_ / "content";
    fs::create_directories(inner);
    fs::path bin = home_.path() / "bin";
    fs::create_directories(bin);
    // This fake ends with printf's status, so the re-run exits with 0.
    std::ofstream(bin / "bwrap") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/args\"\n";
    fs::permissions(bin / "bwrap", fs::perms::owner_all);
    // For init, the folder bound is the working folder, here content/, rather than the project
    // root.
    Outcome run = qel({"--bwrap", "init", "new-site"}, inner, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(test_support::read_all(home_.path() / "args").find("--bind\n" + inner.string() + "\n" + inner.string() + "\n"),
              std::string::npos);
}

}  // namespace
}  // namespace qel
