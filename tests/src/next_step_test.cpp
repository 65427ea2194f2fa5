/*
 * Tests the hint that tells a user what to do next, worked out from a project's state on disk:
 * starter and new pages with their recorded hashes, preview runs, flags and page texts. The
 * fixture points HOME and the working folder at a temporary project, fixes the editor name, and
 * builds that state through progress records. step() asks next_step twice, once walking content/
 * and once reading a build's content scan, and requires both to agree. Other tests cover the page
 * walk, what show_hints prints, and the folders named for starter pages.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config.h"
#include "content.h"
#include "hints.h"
#include "paths.h"
#include "progress.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The step and tip texts several tests expect. Once a page is written and previewed, the tips come
// in the order heading, image, code.
constexpr const char* PREVIEW_STEP = "See your site while you write (stop with Ctrl-C):\n  qel preview";
constexpr const char* HEADING_TIP = "Tip: a line starting with '## ' is a heading. See: qel help markdown";
constexpr const char* IMAGE_TIP = "Tip: put an image in your page's folder and add it with ![Description](image.jpg)";
constexpr const char* CODE_TIP = "Tip: put code or commands between lines of three backticks ```. See: qel help markdown";
constexpr const char* BUILD_STEP = "Build your website into public/:\n  qel build";
constexpr const char* ADDRESS_STEP =
    "Set your site's address to get the feed and sitemap:\n  qel config base-url https://example.com/";

// A project at HOME/site, the working folder, with the editor fixed to "ed".
class NextStep : public testing::Test {
protected:
    // With HOME pointed at the temporary folder, the project prints as ~/site in the preview hint.
    // The old HOME is kept only if one was set. The working folder moves into the project, so the
    // paths in hints are relative to it.
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        setenv("HOME", home_.path().c_str(), 1);
        saved_working_ = paths::working_folder();
        root_ = home_.path() / "site";
        fs::create_directories(root_ / "content");
        std::ofstream(root_ / "qel.toml") << "";
        paths::set_working_folder(root_);
        hints::set_editor("ed");
    }
    // Puts back the HOME and working folder that SetUp replaced.
    void TearDown() override {
        if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
        paths::set_working_folder(saved_working_);
    }

    // Writes a page under content/ without recording it, as a user's own edit would.
    void write(const std::string& page, const std::string& text) {
        fs::path file = root_ / "content" / page;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // A starter page is recorded twice: its path alone in starter-pages, and its path with the
    // hash of its text in starter-hashes.
    void starter(const std::string& page, const std::string& text) {
        write(page, text);
        progress::append_line(root_, "starter-pages", page);
        progress::append_line(root_, "starter-hashes", page + "\t" + progress::content_hash(text));
    }
    // Records a page as qel new does: its path and the hash of its text in new-pages.
    void created(const std::string& page, const std::string& text) {
        write(page, text);
        progress::append_line(root_, "new-pages", page + "\t" + progress::content_hash(text));
    }
    // Each preview run is one line in preview-runs, and every line gets the same date.
    void previews(int runs) {
        for (int i = 0; i < runs; ++i) progress::append_line(root_, "preview-runs", "2026-10-12");
    }
    // A project whose own page is written and which was previewed twice.
    void written_page(const std::string& body) {
        starter("index.md", "+++\ntitle = \"Home\"\n+++\n");
        // This '## ' line is inside the front matter, so it must not count as a heading.
        write("mine/index.md", "+++\ntitle = \"Mine\"\n## not a heading here\n+++\n" + body);
        previews(2);
    }
    // Scans content the way a build does, with diagnostics silenced.
    ContentScan scanned() {
        Diagnostics diags;
        diags.quiet = true;
        return content::scan_content(*config::load_config(root_, diags), diags);
    }
    // The step, which must be the same whether the survey walks content/ or takes a build's scan.
    std::optional<std::string> step(bool pro = false, bool base_url_set = false) {
        // With no scan given, next_step_status walks content/ itself; with one, it takes its pages
        // from the scan.
        std::optional<std::string> walked = hints::next_step(hints::next_step_status(root_, base_url_set), pro);
        ContentScan scan = scanned();
        EXPECT_EQ(hints::next_step(hints::next_step_status(root_, base_url_set, &scan), pro), walked);
        return walked;
    }

    test_support::TempFolder home_;
    fs::path root_;
    std::optional<std::string> saved_home_;
    fs::path saved_working_;
};

// With no project root given, the working folder does not matter and the step is to create a site.
// From HOME, the six projects a to f plus the fixture's site make seven: five are listed and
// '...and 2 more' covers the rest.
TEST_F(NextStep, WithoutAProject) {
    paths::set_working_folder(home_.path() / "site" / "content");
    EXPECT_EQ(hints::next_step(hints::next_step_status(std::nullopt, false), false), "Create a website:\n  qel init my-website");
    paths::set_working_folder(home_.path());
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        fs::create_directories(home_.path() / name);
        std::ofstream(home_.path() / name / "qel.toml") << "";
    }
    EXPECT_EQ(hints::next_step(hints::next_step_status(std::nullopt, false), true),
              "Go into one of your projects:\n  cd a\n  cd b\n  cd c\n  cd d\n  cd e\n  ...and 2 more");
}

// Starter pages alone lead to making a page, though pro skips to building. Once an untouched new
// page exists, the hint names it with the editor. A sample page saved after the new page is named
// as the edited one, but one saved before it is not.
TEST_F(NextStep, FirstPageThenWritingOnIt) {
    starter("index.md", "+++\ntitle = \"Home\"\n+++\nHello\n");
    starter("blog/hello/index.md", "Hello\n");
    EXPECT_EQ(step(), "Create your first page:\n  qel new \"My first page\"");
    EXPECT_EQ(step(true), BUILD_STEP);
    created("my-first-page/index.md", "+++\ntitle = \"My first page\"\n+++\n");
    EXPECT_EQ(step(), "Write something on your page:\n  ed content/my-first-page/index.md");
    write("blog/hello/index.md", "Hello, edited\n");
    auto new_page_time = fs::last_write_time(root_ / "content" / "my-first-page" / "index.md");
    fs::last_write_time(root_ / "content" / "blog" / "hello" / "index.md", new_page_time + std::chrono::seconds(5));
    EXPECT_EQ(step(), "Write something on your page (you edited content/blog/hello/index.md, a sample page):\n"
                      "  ed content/my-first-page/index.md");
    // A sample page saved before the new page was made is not what the user just wrote on.
    fs::last_write_time(root_ / "content" / "blog" / "hello" / "index.md", new_page_time - std::chrono::seconds(5));
    EXPECT_EQ(step(), "Write something on your page:\n  ed content/my-first-page/index.md");
}

// Editing the made page moves on to previewing, and one recorded run turns the step into keeping
// the preview running. written_page records two runs to get past both steps.
TEST_F(NextStep, PreviewThenKeepItRunning) {
    created("mine/index.md", "+++\n+++\n");
    write("mine/index.md", "+++\n+++\nSome words.\n");
    EXPECT_EQ(step(), PREVIEW_STEP);
    previews(1);
    EXPECT_EQ(step(), "Keep the preview running in another terminal while you write:\n  cd ~/site && qel preview");
}

// Level one and level four headings leave the heading tip showing. The next test shows that '### '
// with a CRLF line ending is enough.
TEST_F(NextStep, HeadingTipIgnoresOtherLevelsAndFrontMatter) {
    written_page("# Title\n#### Deep\n");
    EXPECT_EQ(step(), HEADING_TIP);
}

// Each tip goes away once any page shows the feature, and the tips come one at a time. An image in
// another page's language version counts, and so does an indented code block, not only a fenced
// one.
TEST_F(NextStep, TipsInOrderUntilEachIsDone) {
    written_page("### Part\r\n");
    EXPECT_EQ(step(), IMAGE_TIP);
    write("other/index.fi.md", "![Boat](boat.jpg)\n");
    EXPECT_EQ(step(), CODE_TIP);
    write("code/index.md", "Text\n\n    make all\n");
    EXPECT_EQ(step(), BUILD_STEP);
}

// Sample pages still there are named as folders to remove, and a name with a space is quoted. Pro
// skips this. Next comes building, then the address, and with the built flag and a base URL set
// there is no step at all.
TEST_F(NextStep, RemoveSamplePagesThenBuildThenAddress) {
    written_page("## Part\n![a](a.png)\n```\nx\n```\n");
    starter("all/index.md", "All\n");
    starter("blog/hello/index.md", "Hello\n");
    starter("blog/my trip/index.md", "Trip\n");
    EXPECT_EQ(step(), "When you don't need the sample pages, remove them:\n  rm -r content/blog/hello 'content/blog/my trip'");
    EXPECT_EQ(step(true), BUILD_STEP);
    fs::remove_all(root_ / "content" / "blog");
    EXPECT_EQ(step(), BUILD_STEP);
    progress::set_flag(root_, "built");
    EXPECT_EQ(step(), ADDRESS_STEP);
    EXPECT_EQ(step(true), ADDRESS_STEP);
    EXPECT_EQ(step(false, true), std::nullopt);
}

// Language versions, nested folders, a listed dot-folder and a verbatim page file: the build's scan
// gives the survey the same pages in the same order as the walk.
TEST_F(NextStep, ScannedPagesAreTheWalkedPages) {
    // The verbatim entry leaves the scan without every page file. The surveys are compared both
    // with it and, after qel.toml is rewritten without it, with a full scan.
    std::ofstream(root_ / "qel.toml") << "dotfiles = [\".well\"]\nverbatim = [\"raw/index.md\"]\n";
    for (const char* page : {"b/index.md", "b/index.fi.md", "b/images/index.md", "a-b/index.md", "a/index.md",
                             ".well/index.md", "raw/index.md", "index.md"}) {
        created(page, "+++\n+++\n");
    }
    write("b/index.fi.md", "+++\n+++\nEdited.\n");
    write("raw/index.md", "Edited too.\n");
    // Reduces a survey to the two lists that come from the pages found: the project's own pages
    // and the new pages still as they were made.
    auto surveyed = [this](const ContentScan* scan) {
        HintStatus status = hints::next_step_status(root_, false, scan);
        return std::pair(status.own_pages, status.untouched_new_pages);
    };
    ContentScan scan = scanned();
    EXPECT_FALSE(scan.every_page_file);
    EXPECT_EQ(surveyed(&scan), surveyed(nullptr));
    std::ofstream(root_ / "qel.toml") << "dotfiles = [\".well\"]\n";
    scan = scanned();
    ASSERT_TRUE(scan.every_page_file);
    EXPECT_EQ(surveyed(&scan), surveyed(nullptr));
    // Folder names map to their index.md, and names ending in .md are used as given; the list is
    // in the order the walk must produce.
    std::vector<fs::path> in_walk_order;
    for (const char* page : {"a", "a-b", "b/images", "b/index.fi.md", "b", "", "raw/index.md"}) {
        fs::path file = root_ / "content" / page;
        in_walk_order.push_back(file.extension() == ".md" ? file : file / "index.md");
    }
    EXPECT_EQ(surveyed(&scan).first, in_walk_order);
}

// The survey reads the pages as the build's scan found them, not as they are later on.
TEST_F(NextStep, ScannedTextsAreWhatTheSurveySees) {
    // The scan was taken before the image was added. Its survey still asks for an image, while a
    // fresh walk sees the image and moves on to the code tip.
    written_page("## Part\n");
    ContentScan scan = scanned();
    write("mine/index.md", "+++\n+++\n## Part\n![a](a.png)\n");
    EXPECT_EQ(hints::next_step(hints::next_step_status(root_, false, &scan), false), IMAGE_TIP);
    EXPECT_EQ(hints::next_step(hints::next_step_status(root_, false), false), CODE_TIP);
}

// The walk keeps only index.md and lower-case language variants such as index.fi.md, in sorted
// order. It leaves out index.FI.md, pages under a dot folder, other .md files, and anything
// reached again through the link looping back to content/.
TEST_F(NextStep, ScanFollowsFolderLinksOnceAndSkipsDotEntries) {
    write("b/index.md", "");
    write("b/index.fi.md", "");
    write("b/index.FI.md", "");
    write("a/.hidden/index.md", "");
    write("a/notes.md", "");
    fs::create_directory_symlink(root_ / "content", root_ / "content" / "a" / "loop");
    std::vector<std::string> pages;
    hints::scan_pages(root_ / "content", root_ / "content", pages);
    EXPECT_EQ(pages, (std::vector<std::string>{"b/index.fi.md", "b/index.md"}));
}

// Links whose targets lie outside the project, whether a page or a folder, are skipped, and so is
// a dangling link. A link to a page inside the project is kept under the link's own path.
TEST_F(NextStep, LinksOutOfTheProjectAreNotFollowed) {
    test_support::TempFolder outside;
    fs::create_directories(outside.path() / "folder");
    std::ofstream(outside.path() / "folder" / "index.md") << "## x\n";
    std::ofstream(outside.path() / "page.md") << "## x\n";
    fs::create_directories(root_ / "content" / "a");
    fs::create_symlink(outside.path() / "page.md", root_ / "content" / "a" / "index.md");
    fs::create_symlink(outside.path() / "folder", root_ / "content" / "b");
    fs::create_symlink("nowhere", root_ / "content" / "c");
    write("d/index.md", "");
    fs::create_directories(root_ / "content" / "e2");
    fs::create_symlink("../d/index.md", root_ / "content" / "e2" / "index.md");
    std::vector<std::string> pages;
    hints::scan_pages(root_ / "content", root_ / "content", pages);
    EXPECT_EQ(pages, (std::vector<std::string>{"d/index.md", "e2/index.md"}));
}

// Off prints nothing, even with extra text. Pro prints the step alone. All with no step and no
// extra prints nothing and sets no flag. The first All output with a step adds the fewer-hints
// line and sets the hinted flag; a later call without the step prints only the extra line.
TEST_F(NextStep, ShowHintsAddsTheFewerHintsLineOnce) {
    auto shown = [this](HintLevel level, std::optional<std::string> extra, bool with_step) {
        testing::internal::CaptureStderr();
        hints::show_hints(root_, level, false, extra, with_step);
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(shown(HintLevel::Off, "Go in: cd site", true), "");
    EXPECT_EQ(shown(HintLevel::Pro, std::nullopt, true), "\nNext: Build your website into public/:\n  qel build\n");
    EXPECT_EQ(shown(HintLevel::All, std::nullopt, false), "");
    EXPECT_FALSE(progress::has_flag(root_, "hinted"));
    EXPECT_EQ(shown(HintLevel::All, "Go in: cd site", true),
              "\nGo in: cd site\nNext: Create your first page:\n  qel new \"My first page\"\n"
              "(Fewer hints: qel config hints pro)\n");
    EXPECT_TRUE(progress::has_flag(root_, "hinted"));
    EXPECT_EQ(shown(HintLevel::All, "Go in: cd site", false), "\nGo in: cd site\n");
}

// Each starter page is named by its folder under content/, as a path relative to the working
// folder /home/user, so /home/user/site shows as site.
TEST(StarterPages, RemovedByTheirFolders) {
    fs::path saved = paths::working_folder();
    paths::set_working_folder("/home/user");
    EXPECT_EQ(hints::starter_pages({"blog/hello/index.md", "about/index.mdindex.md"}, "/home/user/site"),
              (std::vector<std::string>{"site/content/blog/hello", "site/content/about"}));
    paths::set_working_folder(saved);
}

}  // namespace
}  // namespace qel
