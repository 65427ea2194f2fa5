// `qel util vitag` with `sed -i` scripts as the editor, on temporary projects.
#include <gtest/gtest.h>

#include "util_tool_fixture.h"
#include "utils.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::TempFolder;

// The comment line and the trailing comment on the tags line let the tests check that an edit
// keeps them.
const std::string TUGBOAT = "+++\n# boat\ntitle = \"Tugboat\"\ntags = [\"boats\", \"repair\"] # kept\n+++\nBody\n";
const std::string PLAIN = "Just text.\n";
// The tag file the tool writes to .qel/cache/vitag.txt. Two header comments are followed by one
// "path<TAB>tags" line per page in path order, where a page without tags has an empty field. The
// tugboat translation index.fi.md gets no line.
const std::string TAG_FILE =
    "# Tags of every page. Change the tags after the tab, separated by commas.\n"
    "# Save and quit to apply. Lines can't be added or removed.\n"
    "content/plain/index.md\t\n"
    "content/tugboat/index.md\tboats, repair\n";

class UtilVitag : public test_support::UtilToolTest {
protected:
    UtilVitag() : UtilToolTest("vitag") {
        project.write("qel.toml", "title = \"T\"\n");
        project.write("content/tugboat/index.md", TUGBOAT);
        project.write("content/tugboat/index.fi.md", "+++\ntags = [\"veneet\"]\n+++\nTeksti\n");
        project.write("content/plain/index.md", PLAIN);
    }

    // The editor command goes in EDITOR, and each sed script edits the tag file in place.
    Outcome run(const std::string& editor, const std::string& shell_setup = "") {
        return run_tool({}, {{"EDITOR", editor}}, shell_setup);
    }
};

TEST_F(UtilVitag, UnchangedSaveWritesNoPage) {
    // Three saves that keep the tags the same. "true" edits nothing. The sed adds spaces and empty
    // items, which the tool drops. The last one adds a blank line and a comment. None of them may
    // rewrite a page.
    for (std::string editor : {"true", "sed -i 's/boats, repair/ boats ,,repair, /'", "sed -i '2a\\\n\\n# note'"}) {
        Outcome outcome = run(editor);
        EXPECT_EQ(outcome.status, 0) << editor << outcome.err;
        EXPECT_EQ(outcome.out, "No tags changed.\n") << editor;
        EXPECT_EQ(read("content/tugboat/index.md"), TUGBOAT);
        EXPECT_EQ(read("content/plain/index.md"), PLAIN);
    }
    // The tag file stays in the cache after the run, with the same content each time.
    run("true");
    EXPECT_EQ(read(".qel/cache/vitag.txt"), TAG_FILE);
}

TEST_F(UtilVitag, ChangedTagsAreWritten) {
    struct Case {
        std::string_view name;
        std::string editor;
        std::string out;
        std::string page;
        std::string expected;
    };
    // A rewritten page gets a blank line after its front matter. Clearing the tags removes the key
    // altogether. A page without front matter gets a new block, and a tag holding a double quote
    // is written as a single-quoted TOML string.
    const Case cases[] = {
        {"reordered", "sed -i 's/boats, repair/repair, boats/'", "content/tugboat/index.md: repair, boats\n",
         "content/tugboat/index.md", "+++\n# boat\ntitle = \"Tugboat\"\ntags = [\"repair\", \"boats\"] # kept\n+++\n\nBody\n"},
        {"cleared", "sed -i 's/\tboats, repair$/\t/'", "content/tugboat/index.md: no tags\n", "content/tugboat/index.md",
         "+++\n# boat\ntitle = \"Tugboat\"\n+++\n\nBody\n"},
        {"new front matter", "sed -i 's|^content/plain/index.md\t$|&ships, \"quoted\"|'",
         "content/plain/index.md: ships, \"quoted\"\n", "content/plain/index.md",
         "+++\ntags = [\"ships\", '\"quoted\"']\n+++\n\nJust text.\n"},
    };
    for (const Case& c : cases) {
        // Both pages are reset before each case, so one case's edit can't carry into the next.
        project.write("content/tugboat/index.md", TUGBOAT);
        project.write("content/plain/index.md", PLAIN);
        Outcome outcome = run(c.editor);
        EXPECT_EQ(outcome.status, 0) << c.name << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.name;
        EXPECT_EQ(read(c.page), c.expected) << c.name;
    }
}

TEST_F(UtilVitag, RefusedEditsChangeNothing) {
    struct Case {
        std::string_view name;
        std::string editor;
        std::string err;
    };
    const std::string changed_lines =
        "error[qel1006 usage]: lines were added, removed or renamed; nothing was changed\n  Help: qel help commands\n";
    const Case cases[] = {
        {"line deleted", "sed -i '/plain/d;s/boats, repair/x/'", changed_lines},
        {"line added", "sed -i 's/boats, repair/x/;$a content/new/index.md\tx'", changed_lines},
        {"path changed", "sed -i 's|content/plain|content/plane|;s/boats, repair/x/'", changed_lines},
        {"tab lost", "sed -i '4s/\t/    /;3s/\t/\tx/'",
         "error[qel1006 usage]: .qel/cache/vitag.txt: line 4: no tab between the file and its tags; nothing was "
         "changed\n  Help: qel help commands\n"},
        {"editor failed", "f() { sed -i 's/boats, repair/x/' \"$1\"; false; }; f",
         "error[qel9001 internal]: the editor 'f() { sed -i 's/boats, repair/x/' \"$1\"; false; }; f' failed; "
         "nothing was changed\n"},
    };
    // Every refusal exits with 1, prints nothing on stdout, and leaves both pages as they were.
    for (const Case& c : cases) {
        Outcome outcome = run(c.editor);
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
        EXPECT_EQ(outcome.out, "") << c.name;
        EXPECT_EQ(read("content/tugboat/index.md"), TUGBOAT) << c.name;
        EXPECT_EQ(read("content/plain/index.md"), PLAIN) << c.name;
    }
}

TEST_F(UtilVitag, TagsTheFileCouldNotGiveBackAreRefused) {
    // A tag with a comma or a tab could not be split back out of a tag line, so the whole run is
    // refused. The page with such tags is named in the error.
    project.write("content/odd/index.md", "+++\ntags = [\"a,b\", \"c\\td\"]\n+++\n");
    Outcome outcome = run("sed -i 's/boats, repair/x/'");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "error[qel1006 usage]: tags with a comma, tab or line break can't be edited in the tag file; nothing "
              "was changed\n  In content/odd/index.md\n");
    EXPECT_EQ(read("content/tugboat/index.md"), TUGBOAT);
}

TEST_F(UtilVitag, FailedWriteLeavesThePageWhole) {
    // The 2000 x's push the page past the one-block limit set below, so the rewrite with tag "b"
    // must fail. The file on disk must still hold the old page.
    const std::string long_page = "+++\ntags = [\"a\"]\n+++\n" + std::string(2000, 'x') + "\n";
    project.write("content/tugboat/index.md", long_page);
    Outcome outcome = run("sed -i 's/\ta$/\tb/'", "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("content/tugboat/index.md: error[qel9001 internal]: "), std::string::npos) << outcome.err;
    EXPECT_EQ(read("content/tugboat/index.md"), long_page);
}

TEST_F(UtilVitag, WithoutEditorSetViIsUsed) {
    TempFolder bin;
    // PATH is replaced with this folder alone, so it needs its own "sh" link. The "vi" script is
    // the only editor the tool can find.
    fs::create_symlink("/bin/sh", bin.path() / "sh");
    bin.write("vi", "#!/bin/sh\n/bin/sed -i 's/boats, repair/ships/' \"$1\"\n");
    fs::permissions(bin.path() / "vi", fs::perms::owner_all);
    // run_tool is used directly because run would set EDITOR.
    Outcome outcome = run_tool({}, {}, "unset EDITOR; PATH=" + bin.path().string() + ";");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "content/tugboat/index.md: ships\n");
}

TEST_F(UtilVitag, NothingIsMadeThroughALinkedStateFolder) {
    TempFolder elsewhere;
    // .qel is made a link to another folder. The tool must refuse, and the check is that it left
    // that folder empty.
    fs::create_directory_symlink(elsewhere.path(), project.path() / ".qel");
    Outcome outcome = run("true");
    EXPECT_EQ(outcome.err, "error[qel9001 internal]: can't write into .qel/: it is a symbolic link\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(UtilVitagLines, ParseAndWrite) {
    // Comment, empty and blank lines are skipped, CRLF endings are accepted, and spaces around
    // paths and tags are trimmed. The later line for " a " replaces the earlier one, so "a" maps
    // to {"z"}. An empty field gives an empty list.
    auto parsed = utils::parse_vitag_lines("# c\r\n\n  \na\tx, y\r\nb\t\n a \t z\n");
    ASSERT_TRUE((std::holds_alternative<std::map<std::string, std::vector<std::string>>>(parsed)));
    std::map<std::string, std::vector<std::string>> expected{{"a", {"z"}}, {"b", {}}};
    EXPECT_EQ((std::get<std::map<std::string, std::vector<std::string>>>(parsed)), expected);
    // Front matter that does not parse gives a Diagnostic with code 2001 instead of a rewritten
    // page.
    auto invalid = utils::write_page_tags("+++\ntitle = \n+++\n", {"a"});
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(invalid));
    EXPECT_EQ(std::get<Diagnostic>(invalid).code, 2001);
    // With no tags to set and no front matter, the page text comes back unchanged.
    auto untouched = utils::write_page_tags("Text\n", {});
    EXPECT_EQ(std::get<std::string>(untouched), "Text\n");
}

}  // namespace
}  // namespace qel
