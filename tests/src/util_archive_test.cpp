// `qel util archive` on temporary projects, and the edition helpers on their own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>

#include "editions.h"
#include "test_names.h"
#include "util_tool_fixture.h"
#include "toml/toml.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::TempFolder;

// A page whose front matter has a comment, tags and aliases, and whose body has one link of each
// kind: a relative page link, a relative image, an anchor, a root link and a mailto. Only the ../
// page link is expected to change in an edition. The {{ loud }} text shows that the body is
// copied, not rendered.
const std::string KARAOKE =
    "+++\n# about the course\ntitle = \"Karaoke 101\"\ntags = [\"music\"]\naliases = [\"/old/\"]\n+++\n"
    "Sing {{ loud }}: [other](../other-page/), ![p](img/photo.jpg), [top](#top), [about](/about/), "
    "[mail](mailto:a@b.c).\n";

// Every test starts from the same project: one page folder, karaoke-101, with an image and a
// sub-page that links two levels up. The base fixture, given the tool name, provides project,
// captures, run_tool, run_in, read and exists.
class UtilArchive : public test_support::UtilToolTest {
protected:
    UtilArchive() : UtilToolTest("archive") {
        project.write("qel.toml", "title = \"Site\"\n");
        project.write("content/karaoke-101/index.md", KARAOKE);
        project.write("content/karaoke-101/img/photo.jpg", "jpeg");
        project.write("content/karaoke-101/sub/index.md", "+++\ntitle = \"Sub\"\n+++\nSee [o](../../other-page/).\n");
    }

    // Appends a fixed --today, so year folders, names and the archived stamp come out the same on
    // every run. words is taken by value so the flag can be added to it.
    Outcome run(std::vector<std::string> words) {
        words.push_back("--today=2026-10-12");
        return run_tool(std::move(words));
    }

    // The run succeeded and its report lists the drafts it made as `listing` says.
    static void expect_drafts_listed(const Outcome& outcome, const std::string& listing) {
        // An ASSERT here only leaves the helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // listing must follow the heading directly, so both which drafts are listed and their
        // order are checked.
        EXPECT_NE(outcome.out.find("Drafts, as the pages they copy are (draft = true: shown in preview only):\n" + listing),
                  std::string::npos)
            << outcome.out;
    }
};

// Killed while copying (here by the file size limit), the archive leaves no half edition that
// would block the next one. What the killed run was making stays beside it, as a folder is never
// taken for a leftover: it could be the user's.
TEST_F(UtilArchive, KilledRunLeavesNoHalfEdition) {
    // A 64 KiB file, far larger than the one-block file size limit the killed run is given.
    project.write("content/karaoke-101/a-big.bin", std::string(64 * 1024, 'x'));
    // The last argument is shell text run before the command, so ulimit -f 1 limits only this run.
    // The date is passed by hand because run_tool is called directly, not through run.
    Outcome killed = run_tool({"karaoke-101", "--today=2026-10-12"}, {}, "ulimit -f 1;");
    EXPECT_NE(killed.status, 0);
    // Nothing exists under the edition's final name, so the killed run was copying into another
    // folder.
    EXPECT_FALSE(exists("content/2026/karaoke-101-2026"));
    // Exactly one entry remains in content/2026: the folder the killed run was filling.
    std::vector<fs::path> staged{fs::directory_iterator(project.path() / "content/2026"), fs::directory_iterator()};
    ASSERT_EQ(staged.size(), 1U);
    // Backdating the leftover by an hour makes it look stale. The checks below show that even an
    // old leftover is neither removed nor reused, and that it does not block the new edition.
    fs::last_write_time(staged[0], fs::last_write_time(staged[0]) - std::chrono::hours(1));
    Outcome outcome = run({"karaoke-101"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Without the limit, the whole file arrives.
    EXPECT_EQ(read("content/2026/karaoke-101-2026/a-big.bin").size(), 64U * 1024);
    std::set<fs::path> entries{fs::directory_iterator(project.path() / "content/2026"), fs::directory_iterator()};
    // content/2026 holds exactly the old leftover and the new edition.
    EXPECT_EQ(entries, (std::set<fs::path>{staged[0], project.path() / "content/2026/karaoke-101-2026"}));
}

// With no skel/archived.md, the built-in skeleton is used. The report lists copied files in sorted
// order, then each relative link given one more ../, because the edition sits one level deeper,
// under content/2026/. The label tip comes last because no label was given.
TEST_F(UtilArchive, MakesTheEditionWithTheBuiltInSkeleton) {
    Outcome outcome = run({"karaoke-101"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "Created the 2026 edition in content/2026/karaoke-101-2026/:\n"
              "  content/2026/karaoke-101-2026/img/photo.jpg\n"
              "  content/2026/karaoke-101-2026/index.md\n"
              "  content/2026/karaoke-101-2026/sub/index.md\n"
              "Links changed to work from the new folder:\n"
              "  content/2026/karaoke-101-2026/index.md: ../other-page/ \u2192 ../../other-page/\n"
              "  content/2026/karaoke-101-2026/sub/index.md: ../../other-page/ \u2192 ../../../other-page/\n"
              "If this was a mistake, delete content/2026/karaoke-101-2026/ before publishing.\n"
              "\nIf you archive this page more than once a year, add a label: qel util archive PAGE 2026 late spring\n");
    // The source's front-matter comment and key order are kept. The title gets the edition name,
    // in-feed, archived and edition keys are added, and aliases are commented out behind a note.
    // archived holds the --today date followed by week and weekday. The banner before the body
    // links to the current page by its root address.
    EXPECT_EQ(read("content/2026/karaoke-101-2026/index.md"),
              "+++\n# about the course\ntitle = \"Karaoke 101 (2026)\"\ntags = [\"music\"]\nin-feed = false\n"
              "# Disabled by 'qel util archive': aliases stay with the current page\n# aliases = [\"/old/\"]\n"
              "archived = \"2026-10-12 w42 Mon\"\nedition = \"2026\"\n+++\n\n"
              "> **Archived page.** This is the 2026 edition.\n"
              "> Looking for the current one? See [Karaoke 101](/karaoke-101/).\n\n"
              "Sing {{ loud }}: [other](../../other-page/), ![p](img/photo.jpg), [top](#top), [about](/about/), "
              "[mail](mailto:a@b.c).\n\n");
    // The sub-page gets no banner and no added keys; only its link changes.
    EXPECT_EQ(read("content/2026/karaoke-101-2026/sub/index.md"),
              "+++\ntitle = \"Sub\"\n+++\nSee [o](../../../other-page/).\n");
    EXPECT_EQ(read("content/2026/karaoke-101-2026/img/photo.jpg"), "jpeg");
    // The current page is left byte for byte as it was.
    EXPECT_EQ(read("content/karaoke-101/index.md"), KARAOKE);
}

// Year and label words make both the folder name and the edition name shown. The label is
// slugified for the folder, and the year loses leading zeros: "0042" gives 42. A label with
// nothing to slug, like "!!", is left out of the folder but kept in the name. A page word with a
// leading /content/ and a trailing slash is accepted.
TEST_F(UtilArchive, FolderNamesFromYearAndLabel) {
    struct Case {
        std::vector<std::string> words;
        std::string first_line;
    };
    const Case cases[] = {
        {{"karaoke-101", "2026", "late", "spring"},
         "Created the 2026 late spring edition in content/2026/karaoke-101-2026-late-spring/:"},
        {{"/content/karaoke-101/", "kev\xC3\xA4t"}, "Created the 2026 kev\xC3\xA4t edition in content/2026/karaoke-101-2026-kevat/:"},
        {{"karaoke-101", "0042", "x"}, "Created the 42 x edition in content/42/karaoke-101-42-x/:"},
        {{"karaoke-101", "2025", "!!"}, "Created the 2025 !! edition in content/2025/karaoke-101-2025/:"},
    };
    for (const Case& c : cases) {
        Outcome outcome = run(c.words);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), c.first_line);
        EXPECT_EQ(outcome.out.find("add a label"), std::string::npos) << "the tip comes once, and never with a label";
    }
    // The title carries the whole edition name, label included.
    EXPECT_TRUE(read("content/2026/karaoke-101-2026-late-spring/index.md")
                    .find("title = \"Karaoke 101 (2026 late spring)\"") != std::string::npos);
}

// A bare run gets the tip; a year alone is enough to drop it.
TEST_F(UtilArchive, TheLabelTipComesOnce) {
    EXPECT_NE(run({"karaoke-101"}).out.find("add a label"), std::string::npos);
    EXPECT_EQ(run({"karaoke-101", "2025"}).out.find("add a label"), std::string::npos);
}

// Archiving again for the same year fails with status 1 and prints the exact command, with a
// label, to use instead. The user's edit to the edition survives, so nothing is replaced or
// merged.
TEST_F(UtilArchive, NeverOverwrites) {
    ASSERT_EQ(run({"karaoke-101"}).status, 0);
    project.write("content/2026/karaoke-101-2026/index.md", "mine");
    Outcome again = run({"karaoke-101"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err,
              "error[qel7002 archive-exists]: content/2026/karaoke-101-2026/ already exists; nothing was changed\n"
              "  To archive again this year, add a label: qel util archive karaoke-101 2026 late spring\n");
    EXPECT_EQ(read("content/2026/karaoke-101-2026/index.md"), "mine");
}

// The tip names a page in a folder named "~" in quotes, so that the shell doesn't read it as home.
TEST_F(UtilArchive, TheTipQuotesAFolderNamedTilde) {
    // The page lives in content/~/trip and is named by the word ~/trip.
    project.write("content/~/trip/index.md", KARAOKE);
    ASSERT_EQ(run({"~/trip"}).status, 0);
    Outcome again = run({"~/trip"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("  To archive again this year, add a label: qel util archive '~/trip' 2026 late spring\n"),
              std::string::npos)
        << again.err;
}

// Aliases spanning several lines, with an inline comment, are commented out line by line up to the
// closing bracket. Keys after them stay live. Parsing the result shows no aliases key remains and
// draft still does.
TEST_F(UtilArchive, MultiLineAliasesAreDisabledWhole) {
    project.write("content/karaoke-101/index.md",
                  "+++\ntitle = \"K\"\naliases = [\n  \"/old/\", # first\n  \"/older/\",\n]\ndraft = false\n+++\nBody\n");
    ASSERT_EQ(run({"karaoke-101"}).status, 0);
    const std::string edition = read("content/2026/karaoke-101-2026/index.md");
    EXPECT_NE(edition.find("# Disabled by 'qel util archive': aliases stay with the current page\n# aliases = [\n"
                           "#   \"/old/\", # first\n#   \"/older/\",\n# ]\n"),
              std::string::npos)
        << edition;
    // The front matter is the text between the 4-byte opening "+++\n" and the next "+++\n".
    std::string front = edition.substr(4, edition.find("+++\n", 4) - 4);
    toml::ParseResult parsed = toml::parse(front);
    ASSERT_TRUE(parsed) << parsed.error.message;
    EXPECT_EQ(parsed.document->root().get("aliases"), nullptr);
    EXPECT_NE(parsed.document->root().get("draft"), nullptr);
}

// A language version with no matching skeleton falls back, with a warning, to skel/archived.md,
// not to the built-in banner: the "OLD" line comes from that skeleton. Its edition key is merged
// in after the page's own title.
TEST_F(UtilArchive, LanguageVersionWithoutItsSkeletonGetsTheDefaultBanner) {
    project.write("skel/archived.md", "+++\nedition = \"{{ edition }}\"\n+++\nOLD {{ page.title }}\n{{ body }}");
    project.write("content/karaoke-101/index.fi.md", "+++\ntitle = \"Karaoke\"\n+++\nLaula.\n");
    Outcome outcome = run({"karaoke-101"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "warning[qel7005 archive-language]: no skel/archived.fi.md; the fi page gets the default banner\n");
    EXPECT_EQ(read("content/2026/karaoke-101-2026/index.fi.md"),
              "+++\ntitle = \"Karaoke\"\nedition = \"2026\"\n+++\n\nOLD Karaoke\nLaula.\n");
}

// A skeleton that resolves outside the project is refused with a warning and the built-in one is
// used. archived.fi.md links to archived.md inside skel, but since that leads out too, it is
// refused as well. Neither edition may contain the outside text.
TEST_F(UtilArchive, SkeletonLinkedOutOfTheProjectGetsTheBuiltInBanner) {
    TempFolder outside;
    outside.write("archived.md", "SECRET\n{{ body }}");
    fs::create_directories(project.path() / "skel");
    fs::create_symlink(outside.path() / "archived.md", project.path() / "skel/archived.md");
    fs::create_symlink("archived.md", project.path() / "skel/archived.fi.md");
    project.write("content/karaoke-101/index.fi.md", "+++\ntitle = \"Karaoke\"\n+++\nLaula.\n");
    Outcome outcome = run({"karaoke-101"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string refused = ": warning[qel2005 unreadable]: can't use this skeleton: it leads out of the project\n"
                                "  Using the built-in archive skeleton instead.\n";
    // Trace: index.fi.md sorts first and tries archived.fi.md, then archived.md, giving two
    // warnings. index.md then tries archived.md, giving the third.
    EXPECT_EQ(outcome.err, "skel/archived.fi.md" + refused + "skel/archived.md" + refused + "skel/archived.md" + refused);
    for (const char* page : {"index.md", "index.fi.md"}) {
        const std::string edition = read(std::string("content/2026/karaoke-101-2026/") + page);
        EXPECT_EQ(edition.find("SECRET"), std::string::npos) << edition;
        EXPECT_NE(edition.find("> **Archived page.**"), std::string::npos) << edition;
    }
}

// a-first.jpg sorts before index.md, so it has already been copied when the skeleton fails; the
// edition folder must still be gone afterwards. Three bad skeletons are tried in turn: one without
// {{ body }}, one with invalid TOML, and one that uses an undefined variable.
TEST_F(UtilArchive, SkeletonWithoutBodyRemovesTheHalfMadeEdition) {
    project.write("content/karaoke-101/a-first.jpg", "sorted before index.md");
    project.write("skel/archived.md", "+++\ntitle = \"x\"\n+++\nNo body here.\n");
    Outcome outcome = run({"karaoke-101"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "error[qel7006 archive-skeleton]: the archive skeleton has no {{ body }}, so the page text would be lost\n");
    EXPECT_FALSE(exists("content/2026/karaoke-101-2026"));
    // The year folder made for the attempt stays.
    EXPECT_TRUE(exists("content/2026"));
    EXPECT_EQ(read("content/karaoke-101/index.md"), KARAOKE);
    // The TOML is invalid because title has no value after '='.
    project.write("skel/archived.md", "+++\ntitle = \n+++\n{{ body }}");
    Outcome invalid = run({"karaoke-101"});
    // rfind from position 0 checks only that the message starts with this prefix.
    EXPECT_EQ(invalid.err.rfind("error[qel7006 archive-skeleton]: archive skeleton: ", 0), 0) << invalid.err;
    EXPECT_FALSE(exists("content/2026/karaoke-101-2026"));
    project.write("skel/archived.md", "+++\ntitle = \"{{ nope }}\"\n+++\n{{ body }}");
    Outcome undefined = run({"karaoke-101"});
    EXPECT_EQ(undefined.err.rfind("error[qel3002 template-render]: ", 0), 0) << undefined.err;
    EXPECT_TRUE(undefined.err.ends_with("\n  In skel/archived.md, line 2\n")) << undefined.err;
    EXPECT_FALSE(exists("content/2026/karaoke-101-2026"));
}

// A page folder needs an index file, and a language one like index.en.md counts. A folder without
// one, a missing folder, a link to a folder, and a path that climbs out of content/ are each
// refused with status 1 and the same advice. The outside folder still holds only its one file
// afterwards.
TEST_F(UtilArchive, WhatIsAPageFolder) {
    project.write("content/english-only/index.en.md", "Text\n");
    EXPECT_EQ(run({"english-only"}).status, 0);
    project.write("content/no-page/notes.md", "Text\n");
    TempFolder outside;
    outside.write("index.md", "outside\n");
    fs::create_directory_symlink(outside.path(), project.path() / "content/linked");
    // A ../ path from content/ to the outside folder, so an escape is tried through dots rather
    // than through a link.
    const std::string escape = fs::relative(outside.path(), project.path() / "content").string();
    const std::pair<std::string, std::string> refused[] = {
        {"no-page", "content/no-page/"},
        {"missing", "content/missing/"},
        {"linked", "content/linked/"},
        {escape, "content/" + escape + "/"},
    };
    for (const auto& [word, shown] : refused) {
        Outcome outcome = run({word});
        EXPECT_EQ(outcome.status, 1) << word;
        EXPECT_EQ(outcome.err, "error[qel7004 not-a-page]: " + shown +
                                   " is not a page folder\n  Name the page's folder, e.g. qel util archive karaoke-101\n");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
}

// A file the content scan refuses in the page folder: how to make it, and what it is called.
struct RefusedFile {
    // name is the file's name in the page folder and the instance name; make creates the file,
    // given the project and a folder outside it.
    const char* name;
    std::function<void(const fs::path& project, const fs::path& outside)> make;
    // What the warning says after the file's path and before its notes.
    std::string finding;
    // The build's advice after "It is left out of the edition."; empty when it gives none.
    std::string advice;
};

// googletest finds this PrintTo next to the type and uses it to print a parameter, so failures
// show only the case's name.
void PrintTo(const RefusedFile& c, std::ostream* out) { *out << c.name; }

// Advice for files that lead to a project dotfile; PUBLISH_ADVICE goes with dotfiles and
// dot-folders in the page folder itself.
const std::string DOTFILE_ADVICE = "Only dotfiles in content/ that 'dotfiles' in qel.toml names are published. See: qel help dotfiles";
const std::string PUBLISH_ADVICE = "To publish it, add it to 'dotfiles' in qel.toml. See: qel help dotfiles";
// The page folder relative to the project, used both to place the refused file and to build the
// expected warning path.
const fs::path PAGE = "content/karaoke-101";

// Each case runs on the fixture's project with one RefusedFile added.
class ArchiveLeavesOut : public UtilArchive, public testing::WithParamInterface<RefusedFile> {};

// The edition is made without the file, which a plain copy would publish, and the warning says why.
TEST_P(ArchiveLeavesOut, WhatTheScanRefuses) {
    // The project's .env and an outside secret are what the refused files reach; content/other is
    // the target of the folder link.
    TempFolder outside;
    project.write(".env", "TOKEN=secret\n");
    outside.write("secret.txt", "TOKEN=secret\n");
    project.write("content/other/index.md", "Other\n");
    GetParam().make(project.path(), outside.path());
    Outcome outcome = run({"karaoke-101"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Every warning ends with the left-out note, then the advice line when the case has one.
    std::string notes = "  It is left out of the edition.\n";
    if (!GetParam().advice.empty()) notes += "  " + GetParam().advice + "\n";
    // err must hold exactly one warning. The finding starts with its code and closing bracket, so
    // the format supplies only "warning[".
    EXPECT_EQ(outcome.err, ::fmt::format("{}/{}: warning[{}\n{}", PAGE.string(), GetParam().name, GetParam().finding, notes));
    EXPECT_EQ(outcome.out.find(std::string("karaoke-101-2026/") + GetParam().name), std::string::npos) << outcome.out;
    // symlink_status counts a link left in the edition even when its target can't be reached.
    EXPECT_FALSE(fs::exists(fs::symlink_status(project.path() / "content/2026/karaoke-101-2026" / GetParam().name)));
    // The rest of the page folder is still copied.
    EXPECT_EQ(read("content/2026/karaoke-101-2026/img/photo.jpg"), "jpeg");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveLeavesOut,
    testing::Values(
        RefusedFile{"notes.txt", [](const fs::path& project, const fs::path&) {
                        // A hard link shares .env's contents but not its name, and is still
                        // expected to be traced to .env.
                        fs::create_hard_link(project / ".env", project / PAGE / "notes.txt");
                    },
                    "qel2005 unreadable]: hard link to '.env', a dotfile of the project that is not published; it is not read",
                    DOTFILE_ADVICE},
        RefusedFile{"key.txt", [](const fs::path& project, const fs::path&) {
                        // A relative link that climbs from content/karaoke-101 to the project
                        // root.
                        fs::create_symlink("../../.env", project / PAGE / "key.txt");
                    },
                    "qel2005 unreadable]: symbolic link points to '.env', a dotfile of the project that is not published; "
                    "it is not read",
                    DOTFILE_ADVICE},
        RefusedFile{"secret.txt", [](const fs::path& project, const fs::path& outside) {
                        fs::create_symlink(outside / "secret.txt", project / PAGE / "secret.txt");
                    },
                    "qel2005 unreadable]: symbolic link points outside the project; it is not read",
                    "Copy the file into the project instead. See: qel help security"},
        RefusedFile{"more", [](const fs::path& project, const fs::path&) {
                        // The target is a sibling page inside the project, but links to folders
                        // are refused anyway.
                        fs::create_directory_symlink("../other", project / PAGE / "more");
                    },
                    "qel2005 unreadable]: symbolic link to a folder; links are not walked, so nothing below it is read",
                    "Move the folder here instead, or copy it. See: qel help security"},
        RefusedFile{".env", [](const fs::path& project, const fs::path&) {
                        fs::copy_file(project / ".env", project / PAGE / ".env");
                    },
                    "qel2020 dotfile]: dotfile '.env' is not published", PUBLISH_ADVICE},
        RefusedFile{".git", [](const fs::path& project, const fs::path&) {
                        fs::create_directories(project / PAGE / ".git");
                        // The folder holds a file, so there is content to leave out.
                        fs::copy_file(project / ".env", project / PAGE / ".git/config");
                    },
                    "qel2020 dotfile]: dot-folder '.git' is not published", PUBLISH_ADVICE},
        RefusedFile{"notes.txt~", [](const fs::path& project, const fs::path&) {
                        // A trailing ~ marks editor junk, which comes with no advice.
                        fs::copy_file(project / ".env", project / PAGE / "notes.txt~");
                    },
                    "qel2021 editor-junk]: editor junk 'notes.txt~' is not published", ""}),
    test_support::named_by([](const RefusedFile& c) { return std::string(c.name); }));

// A page that the scan refuses whole, by its page file or a folder on the way, is not archived.
TEST_F(UtilArchive, PageTheScanRefusesIsNotArchived) {
    // One page's index.md is a hard link to .env, and another sits below a dot-folder. Both fail
    // with status 1, print nothing to stdout, and, unlike a skeleton failure, leave no year folder
    // behind.
    project.write(".env", "TOKEN=secret\n");
    fs::create_directories(project.path() / "content/secret");
    fs::create_hard_link(project.path() / ".env", project.path() / "content/secret/index.md");
    project.write("content/.drafts/post/index.md", "Unpublished\n");
    const std::pair<std::string, std::string> refused[] = {
        {"secret", "content/secret/index.md: error[qel2005 unreadable]: hard link to '.env', a dotfile of the project that "
                   "is not published; it is not read\n  Nothing was changed.\n  " + DOTFILE_ADVICE + "\n"},
        {".drafts/post", "content/.drafts: error[qel2020 dotfile]: dot-folder '.drafts' is not published\n"
                         "  Nothing was changed.\n  " + PUBLISH_ADVICE + "\n"},
    };
    for (const auto& [page, error] : refused) {
        Outcome outcome = run({page});
        EXPECT_EQ(outcome.status, 1) << page;
        EXPECT_EQ(outcome.err, error);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(exists("content/2026"));
}

// Each version's banner links to the current page in its own language, wherever the site's
// language puts the main version.
TEST_F(UtilArchive, EachLanguageVersionLinksToItsOwnCurrentPage) {
    // The file without a language suffix is in the site's language and links to /about/; the
    // others link to /about/LANG/. With lang = fi, index.fi.md is the main version and index.en.md
    // gets /about/en/.
    struct Case {
        std::string lang;
        std::vector<std::pair<std::string, std::string>> links;
    };
    const Case cases[] = {
        {"en", {{"index.md", "/about/"}, {"index.fi.md", "/about/fi/"}, {"index.sv.md", "/about/sv/"}}},
        {"fi", {{"index.en.md", "/about/en/"}, {"index.fi.md", "/about/"}}},
    };
    for (const Case& c : cases) {
        // A fresh site for each case, run through run_in instead of the fixture's project.
        TempFolder site;
        site.write("qel.toml", ::fmt::format("title = \"Site\"\nlang = \"{}\"\n", c.lang));
        for (const auto& [file, link] : c.links) site.write("content/about/" + file, "+++\ntitle = \"About\"\n+++\nText.\n");
        Outcome outcome = run_in(site.path(), {"about", "2025"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        for (const auto& [file, link] : c.links) {
            const std::string edition = test_support::read_all(site.path() / "content/2025/about-2025" / file);
            EXPECT_NE(edition.find(::fmt::format("See [About]({})", link)), std::string::npos) << c.lang << " " << file << "\n" << edition;
        }
    }
}

// How a page is a draft: the files written besides blog/post/index.md, which has no draft key.
struct DraftCase {
    // name is the instance name; files are written after the common ones and may replace them.
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
};

class EditionOfADraft : public UtilArchive, public testing::WithParamInterface<DraftCase> {};

// The edition stands in content/2025/, out of reach of the [recursive] tables that made its page
// a draft, so it says so itself, and the build publishes none of it.
TEST_P(EditionOfADraft, IsADraft) {
    // Removes the fixture's page so the build below sees only the blog.
    fs::remove_all(project.path() / "content/karaoke-101");
    project.write("templates/page.html", "<!DOCTYPE html><html lang=\"en\"><title>{{ page.title }}</title>{{ page.content }}</html>\n");
    project.write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHome.\n");
    project.write("content/blog/post/index.md", "+++\ntitle = \"Post\"\n+++\nSecret text.\n");
    project.write("content/blog/post/notes.txt", "secret notes\n");
    project.write("content/blog/post/part/index.md", "Secret part.\n");
    // Written after the defaults, so a case can replace the post that has no draft key.
    for (const auto& [file, text] : GetParam().files) project.write(file, text);
    // Both edition pages are listed as drafts, and the listing ends where the report moves on to
    // the mistake note.
    ASSERT_NO_FATAL_FAILURE(expect_drafts_listed(
        run({"blog/post", "2025"}),
        "  content/2025/post-2025/index.md\n  content/2025/post-2025/part/index.md\nIf this was a mistake"));
    const std::string edition = read("content/2025/post-2025/index.md");
    EXPECT_NE(edition.find("\ndraft = true\n"), std::string::npos) << edition;
    EXPECT_EQ(edition.find("draft = false"), std::string::npos) << edition;
    // Whether or not part/index.md had front matter, its edition holds only draft = true.
    EXPECT_EQ(read("content/2025/post-2025/part/index.md"), "+++\ndraft = true\n+++\nSecret part.\n");
    // A real build then shows the draft marking holds: the home page is published, while neither
    // the edition nor the original post is.
    Outcome build = test_support::run_program({"build"}, project.path(), captures.path());
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    EXPECT_TRUE(exists("public/index.html"));
    EXPECT_FALSE(exists("public/2025/post-2025")) << build.out;
    EXPECT_FALSE(exists("public/blog/post")) << build.out;
}

// First case: the post is a draft through the blog's [recursive] table. Second: a year index sets
// draft = false in its own [recursive] table, which the edition must not take. Third: the page
// sets draft itself, and a skeleton saying draft = false must not win.
INSTANTIATE_TEST_SUITE_P(
    UtilArchive, EditionOfADraft,
    testing::Values(DraftCase{"ByTheRecursiveTableOfAFolderAbove",
                              {{"content/blog/index.md", "+++\ntitle = \"Blog\"\n\n[recursive]\ndraft = true\n+++\nBlog.\n"}}},
                    DraftCase{"ThoughTheYearFolderPublishesWhatItHolds",
                              {{"content/blog/index.md", "+++\ntitle = \"Blog\"\n\n[recursive]\ndraft = true\n+++\nBlog.\n"},
                               {"content/2025/index.md", "+++\ntitle = \"2025\"\n[recursive]\ndraft = false\n+++\nThe year.\n"}}},
                    DraftCase{"ByItsOwnKeyThoughTheSkeletonSaysOtherwise",
                              {{"content/blog/post/index.md", "+++\ntitle = \"Post\"\ndraft = true\n+++\nSecret text.\n"},
                               {"content/blog/post/part/index.md", "+++\ndraft = true\n+++\nSecret part.\n"},
                               {"skel/archived.md", "+++\ndraft = false\n+++\n{{ body }}"}}}),
    [](const testing::TestParamInfo<DraftCase>& info) { return std::string(info.param.name); });

// Whether a page whose front matter can't be read is a draft can't be told: its edition, whose
// front matter comes from the skeleton, is kept back all the same, and the command says why.
TEST_F(UtilArchive, EditionOfAPageWithBrokenFrontMatterIsKeptBack) {
    // A bare yes is no TOML value, so this front matter can't be parsed.
    project.write("content/post/index.md", "+++\ndraft = yes\n+++\nSecret text.\n");
    // The listing adds why this edition is kept back too.
    ASSERT_NO_FATAL_FAILURE(expect_drafts_listed(run({"post", "2025"}), "  content/2025/post-2025/index.md (its page's front "
                                                                        "matter has errors, so it is kept back too: see qel check)\n"));
    EXPECT_NE(read("content/2025/post-2025/index.md").find("\ndraft = true\n"), std::string::npos);
}

// Only the inline ../x/ link changes, getting one more ../ because /2026/p-2026/ is one level
// deeper than /p/. Same-folder targets, reference definitions, autolinks, angle-bracket targets
// and the image already two levels up are left alone. changes holds the single pair.
TEST(Editions, RewriteRelativeLinks) {
    RewrittenLinks rewritten = editions::rewrite_relative_links(
        "[a](../x/) [b](y.png) [c][ref] <../auto/> [d](<../angle/>) ![e](../../img.png)\n\n[ref]: ../z/\n", "/p/",
        "/2026/p-2026/");
    EXPECT_EQ(rewritten.text,
              "[a](../../x/) [b](y.png) [c][ref] <../auto/> [d](<../angle/>) ![e](../../img.png)\n\n[ref]: ../z/\n");
    const std::vector<std::pair<std::string, std::string>> changes{{"../x/", "../../x/"}};
    EXPECT_EQ(rewritten.changes, changes);
}

// The aliases line, or every line from "aliases = [" to the closing ']', is commented out behind
// the note. With no closing ']', only the first line is commented. Front matter without aliases
// comes back unchanged.
TEST(Editions, DisableAliases) {
    const std::string comment = "# Disabled by 'qel util archive': aliases stay with the current page\n";
    const std::pair<std::string, std::string> cases[] = {
        {"aliases = [\"/a/\"]\ntitle = \"T\"\n", comment + "# aliases = [\"/a/\"]\ntitle = \"T\"\n"},
        {"title = \"T\"\naliases = [\n  \"/a/\",\n]", "title = \"T\"\n" + comment + "# aliases = [\n#   \"/a/\",\n# ]"},
        {"x = 1\naliases = [\n\"/a/\"\n", "x = 1\n" + comment + "# aliases = [\n\"/a/\"\n"},
        {"title = \"no aliases\"\n", "title = \"no aliases\"\n"},
    };
    for (const auto& [front, disabled] : cases) EXPECT_EQ(editions::disable_aliases(front), disabled) << front;
}

// Source is merged into target. A key in both takes source's value and trailing comment (title).
// Keys only in target stay put (draft), and new keys go at the end of their table, which is merged
// key by key. Target's other comments are kept.
TEST(Editions, WalkTomlItems) {
    toml::ParseResult target = toml::parse("# top\ntitle = \"A\" # own\ndraft = true\n[checks]\nx = \"off\"\n");
    toml::ParseResult source = toml::parse("title = \"B\"   # skel\nnew = 1\n[checks]\ny = \"warn\"\n");
    ASSERT_TRUE(target && source);
    editions::walk_toml_items(target.document->root(), source.document->root());
    EXPECT_EQ(target.document->to_string(),
              "# top\ntitle = \"B\"   # skel\ndraft = true\nnew = 1\n[checks]\nx = \"off\"\ny = \"warn\"\n");
}

}  // namespace
}  // namespace qel
