// `qel util lang` with the real detector on temporary projects.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "language_texts.h"
#include "util_tool_fixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

// Keeps the first paragraph with its one closing line feed: for "A\n\nB" the first break is at
// index 1, so the cut at 2 gives "A\n". With no blank line, find returns npos and npos + 1 wraps
// to 0, so the result is empty.
std::string first_paragraph(std::string_view text) { return std::string(text.substr(0, text.find("\n\n") + 1)); }

// The first two paragraphs of one text and the last two of another: half and half.
std::string halves(std::string_view first, std::string_view second) {
    // Start of the second blank-line break in `second`: the search starts 2 past the first break
    // so it finds the next one. Both texts need at least two breaks. The kept tail starts with
    // that "\n\n", so the added "\n" leaves three line feeds between the halves.
    const std::size_t middle = second.find("\n\n", second.find("\n\n") + 2);
    return std::string(first.substr(0, first.find("\n\n", first.find("\n\n") + 2))) + "\n" +
           std::string(second.substr(middle));
}

// Twelve words with no front matter: as content/short it is listed under "Too little text to
// tell", the group the detector gives when there are too few words.
constexpr std::string_view TWELVE_WORDS = "Kesällä lähdimme perheen kanssa mökille järven rannalle ja isä keitti kahvia aamulla.\n";

// Each test gets a fresh project whose pages cover every outcome the tool reports: written, mixed,
// unclear, too short, and already set.
class UtilLang : public test_support::UtilToolTest {
protected:
    UtilLang() : UtilToolTest("lang") {
        // The site's language is "en" and detection is limited to "en" and "fi". Without
        // autodetect-lang the tool refuses to run, as SettingsProblems checks.
        project.write("qel.toml", "title = \"T\"\nlang = \"en\"\nautodetect-lang = [\"en\", \"fi\"]\n");
        // Already has front matter but no lang. Its text reads as "en", the site default, so it is
        // never listed.
        project.write("content/english/index.md", "+++\ntitle = \"Summer\"\n+++\n" + std::string(test_support::ENGLISH));
        project.write("content/finnish/index.md", std::string(test_support::FINNISH));
        // English before the <!--more--> marker and Finnish after it, so the tool reports lang
        // "fi" and summary-lang "en". The comment line, tags and bare date are there so
        // WritesOnceAndThenFindsNothing can check how existing keys come through a write.
        project.write("content/fi-en/index.md",
                      "+++\n# kept\ntitle = \"Kesä\"\ntags = [\"a\"]\npublished = 2026-10-12\n+++\n" +
                          std::string(test_support::ENGLISH) + "\n<!--more-->\n\n" + std::string(test_support::FINNISH));
        // The reverse order. Only summary-lang "fi" is reported, because the page language comes
        // out as "en", which is never written.
        project.write("content/en-fi/index.md", std::string(test_support::FINNISH) + "\n<!--more-->\n\n" +
                                                    std::string(test_support::ENGLISH));
        // Half English and half Finnish with no marker between them, so it lands under "Mixed
        // languages" and stays "en".
        project.write("content/mixed/index.md", halves(test_support::ENGLISH, test_support::FINNISH));
        // Swedish on a site of English and Finnish: neither language is the text's.
        project.write("content/swedish/index.md", std::string(test_support::SWEDISH));
        project.write("content/short/index.md", std::string(TWELVE_WORDS));
        // The same short text on two pages. One sets lang in its front matter and the other
        // carries "fi" in its file name. Neither is listed, not even as too short.
        project.write("content/set/index.md", "+++\nlang = \"fi\"\n+++\n" + std::string(TWELVE_WORDS));
        project.write("content/set/index.fi.md", std::string(TWELVE_WORDS));
    }

    // Relative paths in both the words and the output follow `folder`, which defaults to the
    // project root. Filters runs it from content/ and gets "finnish/index.md".
    Outcome run(std::vector<std::string> words, const fs::path& folder = {}, const std::string& shell_setup = "") {
        return run_in(folder.empty() ? project.path() : folder, std::move(words), {}, shell_setup);
    }
};

// Pages to change come first in path order, then the groups left at "en", then the count with a
// hint. The english and set pages do not appear at all.
TEST_F(UtilLang, ListsWhatIsNotWrittenYet) {
    Outcome outcome = run({});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "content/en-fi/index.md: summary-lang = \"fi\"\n"
              "content/fi-en/index.md: lang = \"fi\", summary-lang = \"en\"\n"
              "content/finnish/index.md: lang = \"fi\"\n"
              "\nMixed languages, so they stay \"en\" unless you set lang (1):\n  content/mixed/index.md\n"
              "\nToo short or not clear enough to tell, so they stay \"en\" unless you set lang (1):\n"
              "  content/swedish/index.md\n"
              "\nToo little text to tell, so they stay \"en\" unless you set lang (1):\n  content/short/index.md\n"
              "\n3 pages to change. Write: qel util lang --write\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(UtilLang, WritesOnceAndThenFindsNothing) {
    const std::string finnish_before = read("content/finnish/index.md");
    Outcome first = run({"--write"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.out.ends_with("\nWrote 3 pages.\n")) << first.out;
    // A page without front matter gets a new "+++" block and a blank line, and its body is kept
    // byte for byte.
    EXPECT_EQ(read("content/finnish/index.md"), "+++\nlang = \"fi\"\n+++\n\n" + finnish_before);
    // Only the first 120 bytes are compared, which covers the front matter and the start of the
    // English paragraph. The comment line is kept, the date is rewritten as a quoted string, and
    // the lang keys come after the existing keys.
    EXPECT_EQ(read("content/fi-en/index.md").substr(0, 120),
              ("+++\n# kept\ntitle = \"Kesä\"\npublished = \"2026-10-12 w42 Mon\"\ntags = [\"a\"]\nlang = \"fi\"\n"
               "summary-lang = \"en\"\n+++\n\n" + first_paragraph(test_support::ENGLISH)).substr(0, 120));
    EXPECT_TRUE(read("content/en-fi/index.md").starts_with("+++\nsummary-lang = \"fi\"\n+++\n"));
    // A second write finds nothing new, yet the pages it cannot decide are still listed.
    Outcome second = run({"--write"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              "\nMixed languages, so they stay \"en\" unless you set lang (1):\n  content/mixed/index.md\n"
              "\nToo short or not clear enough to tell, so they stay \"en\" unless you set lang (1):\n"
              "  content/swedish/index.md\n"
              "\nToo little text to tell, so they stay \"en\" unless you set lang (1):\n  content/short/index.md\n"
              "\nNothing to write: every detected language is already in front matter or is \"en\".\n");
}

TEST_F(UtilLang, Filters) {
    // The directory filter is relative to the folder the tool runs in.
    Outcome one = run({"finnish/"}, project.path() / "content");
    EXPECT_EQ(one.out, "finnish/index.md: lang = \"fi\"\n\n1 page to change. Write: qel util lang --write\n");
    Outcome file = run({"content/finnish/index.md"});
    EXPECT_EQ(file.out, "content/" + one.out);
    // A missing path and a partial folder name ("content/fin" is not "content/finnish") both match
    // no page.
    Outcome none = run({"content/nothing", "content/fin"});
    EXPECT_EQ(none.out, "\nNothing to write: every detected language is already in front matter or is \"en\".\n");
}

TEST_F(UtilLang, SettingsProblems) {
    // Without autodetect-lang the tool stops with a usage error and suggests the config command.
    project.write("qel.toml", "title = \"T\"\n");
    Outcome unset = run({});
    EXPECT_EQ(unset.status, 1);
    EXPECT_EQ(unset.err,
              "error[qel1006 usage]: autodetect-lang is not set; nothing to detect\n"
              "  List your site's languages: qel config autodetect-lang '[\"en\", \"fi\"]'\n");
    project.write("qel.toml", "title = \n");
    Outcome broken = run({});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "error[qel1001 config-syntax]: qel.toml has errors\n");
}

TEST_F(UtilLang, AFailedWriteStopsAtThePageAndLeavesItWhole) {
    const std::string before = read("content/en-fi/index.md");
    // The shell ignores SIGXFSZ and limits written files to one block. A write that grows a page
    // past that then fails with an error instead of killing the process.
    Outcome unwritable = run({"--write"}, {}, "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(unwritable.status, 1);
    // In path order, en-fi is the first page to change, so the first failed write happens there.
    EXPECT_NE(unwritable.err.find("content/en-fi/index.md: error[qel9001 internal]: "), std::string::npos)
        << unwritable.err;
    // The page's line is printed before its write is tried.
    EXPECT_EQ(unwritable.out, "content/en-fi/index.md: summary-lang = \"fi\"\n");
    EXPECT_EQ(read("content/en-fi/index.md"), before);
    // The finnish page comes after en-fi, so it is never reached and keeps its original text with
    // no front matter.
    EXPECT_EQ(read("content/finnish/index.md"), std::string(test_support::FINNISH));
}

}  // namespace
}  // namespace qel
