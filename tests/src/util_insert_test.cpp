// `qel util insert` on temporary projects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "util_tool_fixture.h"
#include "utils.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_all;
using test_support::TempFolder;

// Bigger than the 512 bytes a write may have under `ulimit -f 1`.
const std::string LONG_BODY(2000, 'x');

// Each test starts in a project whose qel.toml sets a title, so insert gets past its project
// check.
class UtilInsert : public test_support::UtilToolTest {
protected:
    UtilInsert() : UtilToolTest("insert") { project.write("qel.toml", "title = \"T\"\n"); }

    // shell_setup is shell text run before the program; one test uses it to lower the file-size
    // limit.
    Outcome run(std::vector<std::string> words, const std::string& shell_setup = "") {
        return run_tool(std::move(words), {}, shell_setup);
    }
};

// With only a name, the snippet is printed byte for byte, trailing blank lines included. The name
// works with or without .md, and "md" means md.md rather than an extension.
TEST_F(UtilInsert, PrintsTheSnippetAsRead) {
    project.write("skel/snippets/notice.md", "Old page.\n\n\n");
    project.write("skel/snippets/md.md", "two bytes\n");
    for (std::string name : {"notice", "notice.md"}) {
        Outcome outcome = run({name});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "Old page.\n\n\n");
    }
    EXPECT_EQ(run({"md"}).out, "two bytes\n");
}

// With a page, the snippet goes after a closed +++ block, preceded by one blank line, or at the
// very start when the block is absent or unclosed. The snippet's trailing newlines shrink to one,
// then one blank line separates it from the body, and blank lines already before the body, a CRLF
// one included, are dropped.
TEST_F(UtilInsert, PlacesTheSnippetAtTheTop) {
    struct Case {
        std::string_view name;
        std::string page;
        std::string expected;
    };
    const Case cases[] = {
        {"below front matter", "+++\ntitle = \"B\"\n+++\nBody\n", "+++\ntitle = \"B\"\n+++\n\nOld page.\n\nBody\n"},
        {"blank lines before the body go", "+++\ntitle = \"B\"\n+++\n\n\r\n\nBody\n",
         "+++\ntitle = \"B\"\n+++\n\nOld page.\n\nBody\n"},
        {"no front matter", "Body\n", "Old page.\n\nBody\n"},
        {"unclosed front matter", "+++\ntitle = \"B\"\nBody\n", "Old page.\n\n+++\ntitle = \"B\"\nBody\n"},
    };
    project.write("skel/snippets/notice.md", "Old page.\n\n\n\n");
    // Each case rewrites the page first, because the previous run changed it.
    for (const Case& c : cases) {
        project.write("content/blog/index.md", c.page);
        Outcome outcome = run({"notice", "blog"});
        EXPECT_EQ(outcome.status, 0) << c.name << outcome.err;
        EXPECT_EQ(outcome.out, "Inserted skel/snippets/notice.md at the top of content/blog/index.md\n") << c.name;
        EXPECT_EQ(read("content/blog/index.md"), c.expected) << c.name;
    }
}

// "blog", "/content/blog/" and "content/blog/index.md" all reach the same page. The language file
// index.fi.md is named by its full path.
TEST_F(UtilInsert, PageNames) {
    project.write("skel/snippets/notice.md", "N\n");
    for (std::string page : {"blog", "/content/blog/", "content/blog/index.md"}) {
        project.write("content/blog/index.md", "Body\n");
        EXPECT_EQ(run({"notice", page}).status, 0) << page;
        EXPECT_EQ(read("content/blog/index.md"), "N\n\nBody\n") << page;
    }
    project.write("content/blog/index.fi.md", "Teksti\n");
    EXPECT_EQ(run({"notice", "content/blog/index.fi.md"}).status, 0);
    EXPECT_EQ(read("content/blog/index.fi.md"), "N\n\nTeksti\n");
}

// With no snippet folder, the note says where snippets live. Once files exist, the note lists them
// sorted, with .md dropped but other extensions kept, so readme.txt stays.
TEST_F(UtilInsert, MissingSnippetListsWhatIsThere) {
    Outcome none = run({"notice"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "error[qel7007 snippet-missing]: no snippet skel/snippets/notice.md\n"
              "  Snippets are Markdown files in skel/snippets/.\n");
    project.write("skel/snippets/b.md", "b");
    project.write("skel/snippets/a.md", "a");
    project.write("skel/snippets/readme.txt", "r");
    EXPECT_EQ(run({"notice"}).err,
              "error[qel7007 snippet-missing]: no snippet skel/snippets/notice.md\n  Snippets: a, b, readme.txt\n");
}

// A link leading outside, a link to the root .env dotfile, a FIFO and Latin-1 text are each
// refused with their own reason. None of them is listed, so the list shows only notice, and stdout
// stays empty.
TEST_F(UtilInsert, RefusedSnippetsSayWhyAndAreNotListed) {
    TempFolder outside;
    outside.write("old-version.md", "outside\n");
    project.write("skel/snippets/notice.md", "N\n");
    project.write("skel/snippets/latin1.md", "caf\xE9\n");
    fs::create_symlink(outside.path() / "old-version.md", project.path() / "skel/snippets/old-version.md");
    ASSERT_EQ(::mkfifo((project.path() / "skel/snippets/pipe.md").c_str(), 0644), 0);
    project.write(".env", "TOKEN=secret\n");
    // From skel/snippets, "../../.env" resolves to the project root's .env.
    fs::create_symlink("../../.env", project.path() / "skel/snippets/env.md");
    const std::pair<std::string, std::string> cases[] = {
        {"old-version", "it leads out of the project"},
        {"env", "it leads to '.env', a dotfile of the project"},
        {"pipe", "not a regular file"},
        {"latin1", "not UTF-8 text"},
    };
    for (const auto& [name, reason] : cases) {
        Outcome refused = run({name});
        EXPECT_EQ(refused.status, 1) << name;
        EXPECT_EQ(refused.err, "error[qel7007 snippet-missing]: can't use snippet skel/snippets/" + name + ".md: " + reason +
                                   "\n  Snippets: notice\n");
        EXPECT_EQ(refused.out, "") << name;
    }
}

// Snippet names that climb out of skel/snippets, whether relative or absolute, count as no
// snippet. Page names that climb out of content, or reach a link leading outside, fail with 7004
// "can't read". The outside page must stay untouched.
TEST_F(UtilInsert, NamesLeadingOutAreNotFound) {
    TempFolder outside;
    outside.write("secret.md", "secret\n");
    outside.write("page.md", "outside page\n");
    fs::create_directories(project.path() / "skel/snippets");
    project.write("content/blog/index.md", "Body\n");
    fs::create_symlink(outside.path() / "page.md", project.path() / "content/blog/linked.md");
    // Gives a ".." path from the snippet folder to outside/secret; with .md added, it would reach
    // secret.md.
    const std::string escape = fs::relative(outside.path() / "secret", project.path() / "skel/snippets").string();
    for (std::string name : {escape, (outside.path() / "secret").string()}) {
        Outcome outcome = run({name});
        EXPECT_EQ(outcome.status, 1) << name;
        EXPECT_NE(outcome.err.find("[qel7007 snippet-missing]: no snippet"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "") << name;
    }
    project.write("skel/snippets/notice.md", "N\n");
    const std::string page_escape = fs::relative(outside.path() / "page.md", project.path() / "content").string();
    for (std::string page : {page_escape, std::string("blog/linked.md")}) {
        Outcome outcome = run({"notice", page});
        EXPECT_EQ(outcome.status, 1) << page;
        EXPECT_NE(outcome.err.find("[qel7004 not-a-page]: can't read"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(read_all(outside.path() / "page.md"), "outside page\n");
}

// ulimit -f 1 caps writes at one 512-byte block, and ignoring XFSZ turns the overrun into a write
// error instead of a killed process. After a failed write, the page must keep its old content, and
// the folder's first entry must still be index.md.
TEST_F(UtilInsert, FailuresLeaveThePageAsItWas) {
    project.write("skel/snippets/notice.md", "N\n");
    const std::string page = "+++\ntitle = \"B\"\n+++\n" + LONG_BODY;
    project.write("content/blog/index.md", page);
    Outcome unwritable = run({"notice", "blog"}, "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("[qel9001 internal]: can't write "), std::string::npos) << unwritable.err;
    EXPECT_NE(unwritable.err.find("content/blog/index.md: "), std::string::npos) << unwritable.err;
    EXPECT_EQ(read("content/blog/index.md"), page);
    EXPECT_EQ(fs::directory_iterator(project.path() / "content/blog")->path().filename(), "index.md");

    // A page that doesn't exist fails with 7004. rfind at position 0 checks that the message
    // starts with the expected text.
    Outcome missing = run({"notice", "nothing-here"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("error[qel7004 not-a-page]: can't read content/nothing-here: ", 0), 0) << missing.err;
}

}  // namespace
}  // namespace qel
