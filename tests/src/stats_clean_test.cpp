// qel stats and qel clean run through the built program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <thread>

#include "command_project.h"
#include "descriptor.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

// Each page of these projects is rendered with this template.
constexpr const char* PAGE_TEMPLATE = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
                                      "<body>{{ page.content }}</body></html>\n";

class StatsCommand : public test_support::CommandProject {
protected:
    void SetUp() override {
        CommandProject::SetUp();
        write("templates/page.html", PAGE_TEMPLATE);
        // /boats/ has no page in this project, so the home page's link is the one broken-link
        // finding the report counts.
        write("content/index.md", "+++\ntitle = \"Home\"\n+++\nSee [the boats](/boats/).\n");
    }
    // qel.toml is rewritten on each call, with the given text after the title.
    void settings(const std::string& checks) { write("qel.toml", "title = \"Harbor\"\n" + checks); }
};

// The fixed counts describe the project of CountsPagesAndFindingsByLevel: three pages (home, tug
// and its Finnish file), one dated draft with tags and two aliases, one unlisted page and one
// asset, notes.txt; only the findings tail changes.
std::string report_with(const std::string& findings) {
    return "qel 0.1.43\n"
           "pages            3\n"
           "dated pages      1\n"
           "drafts           1\n"
           "unlisted pages   1\n"
           "language files   1\n"
           "pages with tags  1\n"
           "aliases          2\n"
           "editions         0\n"
           "for-each pages   0\n"
           "templated pages  0\n"
           "templated files  0\n"
           "assets           1\n"
           "images           0\n"
           "oldpublic files  0\n"
           "link style       relative\n"
           "hints            all\n"
           "base-url set     false\n" +
           findings;
}

TEST_F(StatsCommand, CountsPagesAndFindingsByLevel) {
    write("content/tug/index.md",
          "+++\ntitle = \"Tug\"\npublished = 2026-01-05\ndraft = true\ntags = [\"boats\"]\naliases = [\"/a/\", \"/b/\"]\n+++\nText.\n");
    write("content/tug/index.fi.md", "+++\ntitle = \"Hinaaja\"\nlisted = false\n+++\nTeksti.\n");
    write("content/tug/notes.txt", "notes\n");
    struct Case {
        std::string checks;
        std::string findings;
    };
    // The one broken link moves from errors to warnings, or leaves the report, as its level
    // changes.
    const Case cases[] = {
        {"", "errors           1\n  broken-link                    1\nwarnings         0\n"},
        {"[checks]\nbroken-link = \"warn\"\n", "errors           0\nwarnings         1\n  broken-link                    1\n"},
        {"[checks]\nbroken-link = \"off\"\n", "errors           0\nwarnings         0\n"},
    };
    for (const Case& c : cases) {
        settings(c.checks);
        Outcome run = qel({"stats"});
        EXPECT_EQ(run.out, report_with(c.findings)) << c.checks;
        EXPECT_EQ(run.err, "\nNo paths, addresses or titles are included. Saved in .qel/stats/report.txt\n");
        EXPECT_EQ(run.status, 0);
        // The saved report holds exactly what was printed.
        EXPECT_EQ(read(".qel/stats/report.txt"), run.out);
    }
    // Stats builds nothing: it leaves no output page and no image cache.
    EXPECT_FALSE(fs::exists(site_ / "public" / "index.html"));
    EXPECT_FALSE(fs::exists(site_ / ".qel" / "cache" / "img"));
}

// A page is counted as a draft by what makes it one in the build, a folder's [recursive] table too.
TEST_F(StatsCommand, DraftsByTheirFolderCount) {
    settings("");
    write("content/boats/index.md", "+++\ntitle = \"Boats\"\n[recursive]\ndraft = true\n+++\nBoats.\n");
    write("content/boats/tug/index.md", "+++\ntitle = \"Tug\"\n+++\nTug.\n");
    write("content/boats/ferry/index.md", "+++\ntitle = \"Ferry\"\ndraft = false\n+++\nFerry.\n");
    Outcome run = qel({"stats"});
    // The folder's [recursive] draft reaches tug, but ferry's own draft = false keeps it out, so
    // two of the four pages are drafts.
    EXPECT_NE(run.out.find("\npages            4\ndated pages      0\ndrafts           2\n"), std::string::npos) << run.out;
}

TEST_F(StatsCommand, Refusals) {
    settings("");
    // Run from the home folder; the upload is refused with status 1.
    Outcome upload = qel({"stats", "--upload"}, home_.path());
    EXPECT_EQ(upload.err, "error[qel1006 usage]: uploading statistics is not available yet; nothing was sent\n"
                          "  Help: qel help commands\n");
    EXPECT_EQ(upload.status, 1);
    // A quality of 0 makes the settings file fail to read, and stats stops there.
    write("qel.toml", "avif-quality = 0\n");
    Outcome broken = qel({"stats"});
    EXPECT_EQ(broken.err, "error[qel1001 config-syntax]: qel.toml has errors\n");
    EXPECT_EQ(broken.status, 1);
}

TEST_F(StatsCommand, ReportThatCanNotBeSavedIsSaidSo) {
    settings("");
    // A folder standing where the report file belongs makes saving fail: the report is still
    // printed, but the status is 1 and no "Saved in" line appears.
    fs::create_directories(site_ / ".qel" / "stats" / "report.txt");
    Outcome run = qel({"stats"});
    EXPECT_TRUE(run.out.starts_with("qel 0.1.43\n"));
    EXPECT_TRUE(run.err.starts_with("error[qel9001 internal]: can't save the report: ")) << run.err;
    EXPECT_EQ(run.err.find("Saved in"), std::string::npos);
    EXPECT_EQ(run.status, 1);
}

TEST_F(StatsCommand, NothingIsMadeThroughALinkedStateFolder) {
    settings("");
    test_support::TempFolder elsewhere;
    // With .qel linked to another folder, stats refuses to write, and that folder stays empty.
    fs::create_directory_symlink(elsewhere.path(), site_ / ".qel");
    Outcome run = qel({"stats"});
    EXPECT_EQ(run.err, "error[qel9001 internal]: can't write into .qel/: it is a symbolic link\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

using CleanCommand = test_support::CommandProject;

TEST_F(CleanCommand, DeletesTheCacheOnce) {
    write("qel.toml", "");
    write(".qel/cache/img/a.avif", "x");
    write(".qel/progress/built", "");
    fs::create_directories(site_ / "content");
    // Run from content/, so the deleted folder is named relative to that folder.
    Outcome first = qel({"clean"}, site_ / "content");
    EXPECT_EQ(first.out, "Deleted ../.qel/cache/\n");
    EXPECT_EQ(first.status, 0);
    // Clean deletes only the cache and leaves the progress files in .qel.
    EXPECT_TRUE(fs::exists(site_ / ".qel" / "progress" / "built"));
    Outcome second = qel({"clean"});
    EXPECT_EQ(second.out, "Nothing to clean.\n");
    EXPECT_EQ(second.status, 0);
    write(".qel/cache/preview/index.html", "x");
    EXPECT_EQ(qel({"clean"}).out, "Deleted .qel/cache/\n");
}

// A build, or a running preview's rebuild, holds the lock while it converts images into the cache:
// the cache goes only once it is done.
TEST_F(CleanCommand, WaitsForARunningBuild) {
    write("qel.toml", "");
    write(".qel/cache/img/a.avif", "x");
    // An exclusive lock on build.lock stands in for a build that is running.
    Descriptor held(::open((site_ / ".qel/build.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    Outcome run;
    // run is filled by the thread and read only after join.
    std::thread clean([&] { run = qel({"clean"}); });
    const std::string waiting = "Another build of this project is running; waiting for it to finish...\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the captured error output for up to 20 seconds, until clean says it is waiting.
    while (test_support::read_all(captures_.path() / "err") != waiting && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The cache must still be there while the lock is held.
    EXPECT_TRUE(fs::exists(site_ / ".qel/cache/img/a.avif"));
    // Closing the descriptor releases the lock and lets clean go on.
    held.close();
    clean.join();
    EXPECT_EQ(run.err, waiting);
    EXPECT_EQ(run.out, "Deleted .qel/cache/\n");
    EXPECT_FALSE(fs::exists(site_ / ".qel/cache"));
}

TEST_F(CleanCommand, NeverDeletesOutsideTheProject) {
    write("qel.toml", "");
    test_support::TempFolder elsewhere;
    elsewhere.write("cache/keep.txt", "keep");
    // .qel leads outside the project, so clean fails with status 1 and the file there is kept.
    fs::create_symlink(elsewhere.path(), site_ / ".qel");
    Outcome run = qel({"clean"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("error[qel9001 internal]: can't delete .qel/cache/: ")) << run.err;
    EXPECT_TRUE(fs::exists(elsewhere.path() / "cache" / "keep.txt"));
    // Run from the home folder, which is not a project, clean fails too.
    EXPECT_EQ(qel({"clean"}, home_.path()).status, 1);
}

}  // namespace
}  // namespace qel
