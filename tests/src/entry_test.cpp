// Runs the built program in temporary folders and checks what it prints and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using test_support::Outcome;
using test_support::read_all;

// Each test gets a fresh working folder, work_, and a separate captures_ folder that run_program
// is given.
class Entry : public ::testing::Test {
protected:
    Outcome qel(const std::vector<std::string>& words, const fs::path& folder) {
        return test_support::run_program(words, folder, captures_.path());
    }
    // Without a folder the program runs in work_, which holds no project unless a test makes one.
    Outcome qel(const std::vector<std::string>& words) { return qel(words, work_.path()); }

    // A qel.toml with only a title is enough for the folder to count as a project.
    void make_project(const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "qel.toml") << "title = \"Test\"\n";
    }

    test_support::TempFolder work_;
    test_support::TempFolder captures_;
};

TEST_F(Entry, VersionWinsOverEverythingElse) {
    // --version wins wherever it stands: first, after a command, or beside an unknown option. The
    // version command also ignores extra words.
    for (std::vector<std::string> words : {std::vector<std::string>{"--version"}, {"version", "x"},
                                            {"build", "--version"}, {"--version", "build", "--draft"}}) {
        Outcome run = qel(words);
        // The version is pinned to this exact text, so the test must change whenever the program's
        // version does.
        EXPECT_EQ(run.out, "qel 0.1.43\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(Entry, UsageErrors) {
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // The --drafts message is cut after for example ", so each expected message is matched as a
    // prefix of stderr. -x is reported as --x, and words after -- are arguments, not options.
    const Case cases[] = {
        {{"--today=2026-02-30", "version"}, "error[qel1006 usage]: --today: 2026-02-30 is not a valid date\n"},
        {{"--today", "2026-12-01 w01 Mon", "build"},
         "error[qel1006 usage]: --today: 2026-12-01 is w49 Tue, not w01 Mon\n"},
        {{"--today"}, "error[qel1006 usage]: --today needs a value\n"},
        {{"--today", "--drafts", "build"},
         "error[qel1006 usage]: --today: '--drafts' is not a date; write it as YYYY-MM-DD, for example \"",
         },
        {{"--hints=ALL", "build"}, "error[qel1006 usage]: --hints can be all, pro or off, not 'ALL'\n"},
        {{"buidl"}, "error[qel1006 usage]: unknown command 'buidl'\n  Did you mean: qel build\n"},
        {{"deploy"},
         "error[qel1006 usage]: unknown command 'deploy'\n  Did you mean: qel build\n"
         "  qel builds the site into public/. To publish it: qel help publish\n"},
        {{"serve"}, "error[qel1006 usage]: unknown command 'serve'\n  Did you mean: qel preview\n"},
        {{"xyzzy"}, "error[qel1006 usage]: unknown command 'xyzzy'\n  Help: qel help commands\n"},
        {{"--draft"}, "error[qel1006 usage]: unknown option --draft for 'qel'\n  Help: qel help commands\n"},
        {{"build", "--draft"}, "error[qel1006 usage]: unknown option --draft for 'build'\n  Help: qel help commands\n"},
        {{"build", "-x"}, "error[qel1006 usage]: unknown option --x for 'build'\n  Help: qel help commands\n"},
        {{"build", "--", "--drafts"},
         "error[qel1006 usage]: build takes no arguments, got '--drafts'\n  Help: qel help commands\n"},
        {{"help", "--strict"}, "error[qel1006 usage]: unknown option --strict for 'help'\n  Help: qel help commands\n"},
    };
    for (const Case& c : cases) {
        Outcome run = qel(c.words);
        EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        EXPECT_EQ(run.out, "");
        // Every usage error exits with status 1 and prints nothing on stdout.
        EXPECT_EQ(run.status, 1);
    }
}

TEST_F(Entry, NoProjectSuggestsCreatingOne) {
    Outcome run = qel({"build"});
    EXPECT_EQ(run.err,
              "error[qel1005 no-project]: no qel project here (no qel.toml in this folder or above)\n"
              "  Create one: qel init my-website\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(Entry, NoProjectListsProjectsBelow) {
    // Seven projects, site-a to site-g, sit below the working folder.
    for (char c = 'a'; c < 'h'; ++c) make_project(work_.path() / ("site-" + std::string(1, c)));
    Outcome run = qel({"build", "--drafts", "--today", "2026-01-05"});
    // Only the first five are listed, in name order, and the other two are counted. The options
    // given do not change the message.
    EXPECT_EQ(run.err,
              "error[qel1005 no-project]: no qel project here (no qel.toml in this folder or above)\n"
              "  Go into one of your projects:\n"
              "    cd site-a\n    cd site-b\n    cd site-c\n    cd site-d\n    cd site-e\n"
              "    ...and 2 more\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(Entry, CommandsThatReadTheProjectCreateItsStateFolder) {
    for (std::string_view word : {"check", "explain", "config", "stats"}) {
        fs::path site = work_.path() / word;
        make_project(site);
        // Only the .qel folder is checked here; what the command prints and its status do not
        // matter.
        qel({std::string(word)}, site);
        EXPECT_TRUE(fs::is_directory(site / ".qel")) << word;
    }
}

TEST_F(Entry, BareCommandShowsBanner) {
    Outcome run = qel({});
    EXPECT_TRUE(run.out.starts_with("qel \u2013 Qelmora static site generator. Help: qel help\n")) << run.out;
    EXPECT_EQ(run.status, 0);
    make_project(work_.path() / "site");
    // Inside a project the banner adds a Project line, and even the bare command creates .qel.
    run = qel({}, work_.path() / "site");
    EXPECT_NE(run.out.find("\nProject: "), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_directory(work_.path() / "site/.qel"));
    EXPECT_EQ(run.status, 0);
}

TEST_F(Entry, WorkingFolderThatIsGoneIsReported) {
    fs::path gone = work_.path() / "gone";
    fs::create_directory(gone);
    // The shell enters the folder and then removes it, so the program starts in a working folder
    // that no longer exists; its stderr goes to a file in captures_.
    std::string command = "cd " + gone.string() + " && rmdir " + gone.string() + " && " + QEL_BINARY +
                          " version 2>" + (captures_.path() / "err").string();
    int raw = std::system(command.c_str());
    // std::system returns a raw wait status, so WEXITSTATUS takes the exit code out of it.
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_TRUE(read_all(captures_.path() / "err").starts_with("error[qel1006 usage]: can't read the current directory: "));
}

}  // namespace
}  // namespace qel
