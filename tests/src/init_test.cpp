// qel init: the starters, the placeholders, the progress records, and starter sites that build
// without a single diagnostic.

#include "init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "paths.h"
#include "progress.h"
#include "program_run.h"
#include "temp_folder.h"
#include "toml/toml.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_all;

const CivilDate TODAY{2026, 10, 12};

struct Marker {
    const char* name;
    std::string text;
    std::string filled;
};

class Placeholders : public testing::TestWithParam<Marker> {};

TEST_P(Placeholders, AreFilled) {
    EXPECT_EQ(init::fill_placeholders(GetParam().text, "my \"site\" \\ x", TODAY), GetParam().filled);
}

INSTANTIATE_TEST_SUITE_P(
    Init, Placeholders,
    testing::Values(Marker{"Title", "t = \"[[qel:title]]\"", "t = \"my \\\"site\\\" \\\\ x\""},
                    Marker{"Today", "[[qel:today]]", "2026-10-12 w42 Mon"},
                    Marker{"DaysBefore", "[[qel:today-3]]", "2026-10-09 w41 Fri"},
                    Marker{"PlusSign", "[[qel:today-+1]]", "2026-10-11 w41 Sun"},
                    Marker{"AfterToday", "[[qel:today--2]]", "2026-10-14 w42 Wed"},
                    Marker{"NotANumber", "[[qel:today-x]]", "2026-10-12 w42 Mon"},
                    Marker{"Empty", "[[qel:today-]]", "2026-10-12 w42 Mon"},
                    Marker{"LoneSign", "[[qel:today--]]", "2026-10-12 w42 Mon"},
                    Marker{"BeyondSixtyFourBits", "[[qel:today-99999999999999999999]]", "2026-10-12 w42 Mon"},
                    Marker{"BeyondTheCalendar", "[[qel:today--9223372036854775807]]", "2026-10-12 w42 Mon"},
                    Marker{"Unclosed", "a [[qel:today-1]] b [[qel:today-2", "a 2026-10-11 w41 Sun b [[qel:today-2"},
                    Marker{"Several", "[[qel:today-1]][[qel:today-2]]", "2026-10-11 w41 Sun2026-10-10 w41 Sat"}),
    [](const testing::TestParamInfo<Marker>& info) { return info.param.name; });

TEST(Init, StartersAreListedInTableOrder) {
    EXPECT_EQ(init::starter_names(), (std::vector<std::string>{"kitchen-sink", "minimal"}));
}

TEST(Init, StarterFilesHaveTheirPathsBelowTheStarter) {
    auto files = init::starter_files("minimal");
    ASSERT_EQ(files.size(), 23u);
    EXPECT_EQ(init::starter_files("kitchen-sink").size(), 49u);
    EXPECT_EQ(files.front().first, "Makefile");
    bool has_gitignore = false;
    for (auto& [path, contents] : files) has_gitignore |= path == ".gitignore";
    EXPECT_TRUE(has_gitignore);
    EXPECT_TRUE(init::starter_files("blog").empty());
}

TEST(Init, BothStartersHoldTheBuiltInSkeletons) {
    for (auto starter : {"minimal", "kitchen-sink"}) {
        std::map<std::string, std::string> files;
        for (auto& [path, contents] : init::starter_files(starter)) files[path] = contents;
        EXPECT_EQ(files["skel/default.md"].size(), 163u) << starter;
        EXPECT_EQ(files["skel/archived.md"].size(), 262u) << starter;
    }
}

class InitCommand : public testing::Test {
public:
    InitCommand() { fs::create_directories(captures()); }
    fs::path work() const { return folder.path() / "work"; }
    fs::path captures() const { return folder.path() / "captures"; }
    Outcome qel(const std::vector<std::string>& words, const fs::path& where) const {
        fs::create_directories(where);
        return test_support::run_program(words, where, captures());
    }
    Outcome qel(const std::vector<std::string>& words) const { return qel(words, work()); }

    test_support::TempFolder folder;
};

std::size_t count_files(const fs::path& project) {
    std::size_t count = 0;
    for (auto& entry : fs::recursive_directory_iterator(project)) {
        if (entry.is_regular_file() && entry.path().string().find("/.qel/") == std::string::npos) ++count;
    }
    return count;
}

bool has_diagnostic(const std::string& text) {
    return text.find("error[") != std::string::npos || text.find("warning[") != std::string::npos;
}

// The sample pages the next-step hints offer to remove, removed as the hint says: their folders.
void remove_sample_pages(const fs::path& project) {
    for (auto& page : progress::read_lines(project, "starter-pages")) {
        if (page == "index.md" || page == "all/index.md") continue;
        fs::remove_all(project / "content" / fs::path(page).parent_path());
    }
}

void expect_builds_cleanly(const InitCommand& test, const fs::path& project) {
    Outcome built = test_support::run_program({"build"}, project, test.captures());
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_FALSE(has_diagnostic(built.err)) << built.err;
    EXPECT_NE(built.out.find("  Checks      OK\n"), std::string::npos) << built.out;
}

TEST_F(InitCommand, MinimalStarterWritesTheSiteAndRecordsItsPages) {
    Outcome made = qel({"init", "my-website", "--today", "2026-10-12"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Created my-website/ from the 'minimal' starter.\n");
    EXPECT_EQ(made.err, "\nGo into your project:\n  cd my-website\n(Fewer hints: qel config hints pro)\n");
    fs::path project = work() / "my-website";
    EXPECT_EQ(count_files(project), 23u);
    EXPECT_TRUE(fs::is_regular_file(project / ".gitignore"));
    EXPECT_EQ(progress::read_lines(project, "starter-pages"),
              (std::vector<std::string>{"all/index.md", "features/index.md", "hello/index.md", "index.md",
                                        "writing/index.md"}));
    for (auto& [page, hash] : progress::read_pairs(project, "starter-hashes")) {
        EXPECT_EQ(hash, progress::content_hash(read_all(project / "content" / page))) << page;
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
        EXPECT_EQ(hash.size(), 16u);
    }
    EXPECT_NE(read_all(project / "content/hello/index.md").find("published = \"2026-10-09 w41 Fri\""),
              std::string::npos);
    EXPECT_NE(read_all(project / "qel.toml").find("title = \"my-website\""), std::string::npos);
    EXPECT_EQ(read_all(project / "qel.toml").find("hints"), std::string::npos);

    expect_builds_cleanly(*this, project);
    // The front page has no title of its own: it shows the site's.
    EXPECT_NE(read_all(project / "public/index.html").find("<h1>my-website</h1>"), std::string::npos);
    remove_sample_pages(project);
    expect_builds_cleanly(*this, project);
}

// Gives the starter's first post the tags, written as a TOML list.
void set_first_post_tags(const fs::path& project, const std::string& tags) {
    const fs::path post = project / "content/blog/first-post/index.md";
    std::string text = read_all(post);
    const std::size_t line = text.find("\ntags = [");
    ASSERT_NE(line, std::string::npos) << text;
    text.replace(line + 1, text.find('\n', line + 1) - line - 1, "tags = " + tags);
    std::ofstream(post, std::ios::binary) << text;
}

// Tags in other scripts, and tags of signs alone, get pages of their own where the starter's tag
// links lead.
void expect_tag_pages_in_every_script(const InitCommand& test, const fs::path& project) {
    set_first_post_tags(project, "[\"news\", \"qel\", \"Москва\", \"日本\", \"Ελλάδα\", \"عربي\", \"★\", \"+++\", \"!!!\"]");
    expect_builds_cleanly(test, project);
    const std::string page = read_all(project / "public/blog/first-post/index.html");
    for (const std::string tag : {"москва", "日本", "ελλάδα", "عربي", "★", "+++", "!!!"}) {
        EXPECT_TRUE(fs::is_regular_file(project / "public/tags" / tag / "index.html")) << tag;
        EXPECT_NE(page.find("/tags/" + tag + "/\""), std::string::npos) << tag;
    }
}

// An empty tag gets no page: the build stops on the one error that names it, with no broken link
// of the starter's.
void expect_empty_tag_named(const InitCommand& test, const fs::path& project) {
    set_first_post_tags(project, "[\"news\", \"\"]");
    Outcome built = test_support::run_program({"build"}, project, test.captures());
    EXPECT_EQ(built.status, 1);
    EXPECT_TRUE(built.err.starts_with("content/blog/first-post/index.md: error[qel2004 front-matter-value]: '' in tags "
                                      "gets no page: no address can be made of it\n"))
        << built.err;
    EXPECT_EQ(built.err.find("error[", built.err.find("error[") + 1), std::string::npos) << built.err;
    EXPECT_EQ(built.err.find("warning["), std::string::npos) << built.err;
}

TEST_F(InitCommand, KitchenSinkStarterBuildsWithAndWithoutItsSamplePages) {
    Outcome made = qel({"init", "sink", "--starter", "kitchen-sink", "--hints", "off"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Created sink/ from the 'kitchen-sink' starter.\n");
    EXPECT_EQ(made.err, "");
    fs::path project = work() / "sink";
    EXPECT_EQ(count_files(project), 49u);
    EXPECT_TRUE(fs::is_regular_file(project / "oldpublic/index.html"));
    auto pages = progress::read_lines(project, "starter-pages");
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "languages/index.md"), 1);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "languages/index.fi.md"), 0);

    expect_builds_cleanly(*this, project);
    expect_tag_pages_in_every_script(*this, project);
    expect_empty_tag_named(*this, project);
    remove_sample_pages(project);
    expect_builds_cleanly(*this, project);
}

// Each starter, emptied of its sample pages as the hints suggest, with pages of the user's own.
class StarterSite : public InitCommand, public testing::WithParamInterface<const char*> {
protected:
    fs::path make() {
        Outcome made = qel({"init", "site", "--starter", GetParam(), "--hints", "off"});
        EXPECT_EQ(made.status, 0) << made.err;
        fs::path project = work() / "site";
        remove_sample_pages(project);
        return project;
    }
    std::string front_page(const fs::path& project) {
        expect_builds_cleanly(*this, project);
        return read_all(project / "public/index.html");
    }
};

TEST_P(StarterSite, FrontPageListsTheNewestPagesWhereverTheyAre) {
    fs::path project = make();
    EXPECT_NE(front_page(project).find("No pages yet"), std::string::npos);
    Outcome added = qel({"new", "blog/First post", "--hints", "off"}, project);
    ASSERT_EQ(added.status, 0) << added.err;
    fs::create_directories(project / "content/blog/undated");
    std::ofstream(project / "content/blog/undated/index.md") << "+++\ntitle = \"An undated note\"\n+++\n\nText.\n";
    std::string html = front_page(project);
    EXPECT_NE(html.find(">First post</a>"), std::string::npos) << html;
    EXPECT_NE(html.find(">An undated note</a>"), std::string::npos) << html;
    EXPECT_EQ(html.find("No pages yet"), std::string::npos) << html;
}

TEST_P(StarterSite, FrontPageTakesTheSiteTitleThatQelConfigSets) {
    fs::path project = make();
    Outcome set = qel({"config", "title", "Bread & butter"}, project);
    ASSERT_EQ(set.status, 0) << set.err;
    std::string html = front_page(project);
    EXPECT_NE(html.find("<title>Bread &amp; butter</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h1>Bread &amp; butter</h1>"), std::string::npos) << html;
    EXPECT_EQ(html.find(">site<"), std::string::npos) << html;
}

// A page in Arabic runs right to left, and so does its old address. Where another page lists it,
// and where it lists its English version, each keeps its own language and direction; so does a
// summary in English of a page in Arabic.
TEST_P(StarterSite, ArabicPagesRunRightToLeft) {
    fs::path project = make();
    fs::create_directories(project / "content/koshari");
    std::ofstream(project / "content/koshari/index.md")
        << "+++\ntitle = \"الكشري\"\nlang = \"ar\"\npublished = \"2026-01-02\"\n"
           "aliases = [\"/kushari/\"]\n+++\nطبق مصري.\n";
    std::ofstream(project / "content/koshari/index.en.md") << "+++\ntitle = \"Koshari\"\n+++\nAn Egyptian dish.\n";
    fs::create_directories(project / "content/ful");
    std::ofstream(project / "content/ful/index.md")
        << "+++\ntitle = \"فول\"\nlang = \"ar\"\nsummary-lang = \"en\"\n+++\nBeans, slowly cooked.\n\nفول مدمس.\n";
    const std::string front = front_page(project);
    EXPECT_NE(front.find("<li lang=\"ar\" dir=\"rtl\">\n"), std::string::npos) << front;
    const std::string english_summary = "<div class=\"summary\" lang=\"en\" dir=\"ltr\"><p>Beans, slowly cooked.</p>";
    EXPECT_NE(front.find(english_summary), std::string::npos) << front;
    const std::string arabic = read_all(project / "public/koshari/index.html");
    EXPECT_NE(arabic.find("<html lang=\"ar\" dir=\"rtl\">"), std::string::npos) << arabic;
    const std::string old_address = read_all(project / "public/kushari/index.html");
    EXPECT_NE(old_address.find("<html lang=\"ar\" dir=\"rtl\">"), std::string::npos) << old_address;
    const std::string english = read_all(project / "public/koshari/en/index.html");
    EXPECT_NE(english.find("<html lang=\"en\">"), std::string::npos) << english;
    // Only the kitchen sink lists a page's other language versions.
    if (std::string(GetParam()) == "kitchen-sink") {
        EXPECT_NE(arabic.find("hreflang=\"en\" lang=\"en\" dir=\"ltr\">Koshari</a>"), std::string::npos) << arabic;
    }
}

INSTANTIATE_TEST_SUITE_P(Init, StarterSite, testing::Values("minimal", "kitchen-sink"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "minimal" ? "Minimal" : "KitchenSink";
                         });

TEST_F(InitCommand, TitlesWithQuotesAndBackslashesStayValidToml) {
    Outcome made = qel({"init", "my \"quoted\" \\ site"});
    ASSERT_EQ(made.status, 0) << made.err;
    fs::path project = work() / "my \"quoted\" \\ site";
    auto parsed = toml::parse(read_all(project / "qel.toml"));
    ASSERT_TRUE(parsed) << parsed.error.message;
    EXPECT_EQ(*parsed.document->root().get("title")->value()->as_string(), "my \"quoted\" \\ site");
}

TEST_F(InitCommand, CdLineQuotesTheNamesBytesForTheShell) {
    Outcome made = qel({"init", "caf\xE9", "--hints", "pro"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "\nGo into your project:\n  cd 'caf'\"$(printf '\\351')\"\n");
    Outcome again = qel({"init", "caf\xE9"});
    EXPECT_NE(again.err.find("  Pick another name, or go into it: cd 'caf'\"$(printf '\\351')\"\n"), std::string::npos) << again.err;
}

// A folder named "~" is no home folder: the cd lines quote it, so that dash and bash both go into
// the project qel made, never into the user's home.
TEST_F(InitCommand, CdLinesQuoteAFolderNamedTilde) {
    Outcome made = qel({"init", "~/site", "--hints", "pro"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "\nGo into your project:\n  cd '~/site'\n");
    Outcome again = qel({"init", "~/site"});
    EXPECT_NE(again.err.find("  Pick another name, or go into it: cd '~/site'\n"), std::string::npos) << again.err;
    const std::string cd = made.err.substr(made.err.find("cd "));
    for (const char* shell : {"/bin/sh", "bash"}) {
        const std::string line = "cd " + paths::single_quoted(work().string()) + " && HOME=" +
                                 paths::single_quoted(folder.path().string()) + " " + shell + " -ec " +
                                 paths::single_quoted(cd.substr(0, cd.size() - 1) + " && test -f qel.toml");
        EXPECT_EQ(std::system(line.c_str()), 0) << shell << ": " << line;
    }
}

TEST_F(InitCommand, HintsLevelGoesIntoTheNewSettings) {
    Outcome made = qel({"init", "site", "--hints", "pro"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "\nGo into your project:\n  cd site\n");
    std::string settings = read_all(work() / "site/qel.toml");
    EXPECT_NE(settings.find("\n\n# Next-step hints: all, pro or off\nhints = \"pro\"\n"), std::string::npos)
        << settings;
    EXPECT_FALSE(fs::exists(work() / "site/.qel/progress/hinted"));
}

struct Refusal {
    const char* name;
    std::vector<std::string> words;
    std::string err;
};

class InitRefusals : public InitCommand, public testing::WithParamInterface<Refusal> {};

TEST_P(InitRefusals, CreateNothing) {
    fs::create_directories(work() / "taken");
    std::ofstream(work() / "file") << "x";
    fs::create_symlink(work() / "nowhere", work() / "dangling");
    Outcome refused = qel(GetParam().words);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, GetParam().err);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(fs::is_empty(work() / "taken"));
    EXPECT_FALSE(fs::exists(work() / "new"));
    EXPECT_FALSE(fs::exists(work() / "nowhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Init, InitRefusals,
    testing::Values(
        Refusal{"NoName", {"init"}, "error[qel1006 usage]: which name? For example: qel init my-website\n  Help: qel help commands\n"},
        Refusal{"TwoNames", {"init", "a", "b"},
                "error[qel1006 usage]: init takes one name; use quotes if it has spaces\n  Help: qel help commands\n"},
        Refusal{"UnknownStarter", {"init", "new", "--starter", "blog"},
                "error[qel7003 init-exists]: no starter called 'blog'; available: kitchen-sink, minimal\n"},
        Refusal{"UnknownOption", {"init", "new", "--theme", "x"},
                "error[qel1006 usage]: unknown option --theme for 'init'\n  Help: qel help commands\n"},
        Refusal{"ExistingFolder", {"init", "taken"},
                "error[qel7003 init-exists]: taken/ already exists; qel init never overwrites\n"
                "  Pick another name, or go into it: cd taken\n"},
        Refusal{"ExistingFile", {"init", "file"},
                "error[qel7003 init-exists]: file/ already exists; qel init never overwrites\n"
                "  Pick another name, or go into it: cd file\n"},
        Refusal{"LinkToNothing", {"init", "dangling"},
                "error[qel7003 init-exists]: dangling/ already exists; qel init never overwrites\n"
                "  Pick another name, or go into it: cd dangling\n"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

struct Inside {
    const char* name;
    const char* where;  // below the work folder
    const char* project;
    std::string err;
};

// Another project's build would take a project made inside its folder for its own files.
class InitInsideAProject : public InitCommand, public testing::WithParamInterface<Inside> {};

TEST_P(InitInsideAProject, IsRefusedWithAdviceThatWorks) {
    const Inside& c = GetParam();
    const fs::path enclosing = work() / "My Site";
    fs::create_directories(enclosing / "content");
    std::ofstream(enclosing / "qel.toml") << "title = \"Site\"\n";
    const fs::path where = work() / c.where;
    Outcome refused = qel({"init", c.project}, where);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(fs::exists(where / c.project));
    EXPECT_FALSE(fs::exists(enclosing / ".qel"));

    const std::string advice = "Create it outside that project: ";
    std::string command = c.err.substr(c.err.find(advice) + advice.size());
    command.pop_back();
    command.replace(command.find("qel init"), 3, paths::single_quoted(QEL_BINARY));
    const std::string line = "cd " + paths::single_quoted(where.string()) + " && " + command + " --hints off";
    ASSERT_EQ(std::system(("bash -c " + paths::single_quoted(line)).c_str()), 0) << line;
    EXPECT_TRUE(fs::is_regular_file(work() / "blog/qel.toml"));
}

// What builds write in .qel/ describes this computer only (the record of published dotfiles names
// files by device and inode), so each starter's .gitignore keeps all of it out of git.
TEST_F(InitCommand, StartersKeepTheStateFolderOutOfGit) {
    if (std::system("command -v git >/dev/null") != 0) GTEST_SKIP() << "git is not installed";
    for (const char* starter : {"minimal", "kitchen-sink"}) {
        SCOPED_TRACE(starter);
        ASSERT_EQ(qel({"init", starter, "--starter", starter, "--hints", "off"}).status, 0);
        const fs::path project = work() / starter;
        // The front page without pictures, so the build converts none, and a published dotfile.
        std::vector<fs::path> left_out;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(project / "content")) {
            const std::string extension = entry.path().extension().string();
            if (entry.path().extension() == ".md" || extension == ".jpg" || extension == ".png" || extension == ".svg") {
                left_out.push_back(entry.path());
            }
        }
        for (const fs::path& file : left_out) fs::remove(file);
        std::ofstream(project / "content/index.md") << "+++\ntitle = \"Home\"\n+++\nHello.\n";
        std::ofstream(project / "content/.htaccess") << "Options -Indexes\n";
        ASSERT_EQ(qel({"config", "dotfiles", "[\".htaccess\"]"}, project).status, 0);
        Outcome built = qel({"build", "--hints", "off"}, project);
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        ASSERT_TRUE(fs::exists(project / ".qel/dot-entries.tsv"));
        const std::string git = "git -C " + paths::single_quoted(project.string());
        // Lists what git would add, and fails if there is any.
        const std::string check = git + " init -q && ! " + git + " status --porcelain --untracked-files=all -- .qel | grep .";
        EXPECT_EQ(std::system(check.c_str()), 0) << "git sees files in .qel/";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Init, InitInsideAProject,
    testing::Values(Inside{"InContent", "My Site/content", "blog",
                           "error[qel7003 init-exists]: blog/ would be inside the project of ../qel.toml\n"
                           "  Create it outside that project: cd ../.. && qel init blog\n"},
                    Inside{"AtItsRoot", "My Site", "blog",
                           "error[qel7003 init-exists]: blog/ would be inside the project of qel.toml\n"
                           "  Create it outside that project: cd .. && qel init blog\n"},
                    Inside{"NamedIntoIt", "", "My Site/content/blog/",
                           "error[qel7003 init-exists]: My Site/content/blog/ would be inside the project of "
                           "My Site/qel.toml\n  Create it outside that project: qel init blog\n"}),
    [](const testing::TestParamInfo<Inside>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
