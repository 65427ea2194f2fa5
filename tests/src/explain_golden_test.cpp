// qel explain run through the built program on the harbour project, each answer compared with
// its expected text in tests/golden/explain. QEL_UPDATE_GOLDEN=1 writes the texts instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "explain_fixture.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

// The expected answers live in the source tree, so running with QEL_UPDATE_GOLDEN rewrites files
// that are under version control.
const fs::path GOLDEN_FOLDER = fs::path(QEL_SOURCE_DIR) / "tests/golden/explain";

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    // The next search starts after the inserted text, so a replacement that contains the searched
    // text is never scanned again. For example, replacing "ab" with "xab" in "ab" gives "xab", and
    // the next search starts at 3 and finds nothing; starting at at + 1 instead would loop
    // forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Base for every suite that runs the built program. It holds the shared harbour project and a
// captures folder that is new for each test.
class Explain : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Each suite built on Explain writes a fresh harbour project before its first test and
        // deletes it after its last test. The tests of a suite share the project, so none of them
        // may change it; tests that need changes write their own minimal site.
        harbour_ = new test_support::TempFolder();
        test_support::write_harbour_site(*harbour_);
    }
    static void TearDownTestSuite() {
        delete harbour_;
        harbour_ = nullptr;
    }

    Outcome qel(const std::vector<std::string>& words, const fs::path& folder) {
        // HOME points at a folder that does not exist, so the answer does not depend on the home
        // folder of whoever runs the tests.
        return test_support::run_program(words, folder, captures_.path(), {{"HOME", "/nonexistent"}});
    }

    // The answer's standard output, with the project's place and the program's own path written
    // as ROOT and QEL so the expected texts hold on every machine.
    void expect_golden(const std::string& name, const Outcome& run, const fs::path& root) {
        EXPECT_EQ(run.status, 0) << run.err;
        // Both the program path and the project path differ from machine to machine and from run
        // to run, so both are replaced before any comparison.
        std::string out = replaced_all(replaced_all(run.out, QEL_BINARY, "QEL"), root.string(), "ROOT");
        // Where a long command line breaks depends on the length of those paths.
        out = replaced_all(out, " \\\n  ", " ");
        fs::path golden = GOLDEN_FOLDER / (name + ".txt");
        // Any value of the variable counts, even "0". When it is set, the file is overwritten and
        // the comparison is skipped, so only the status check can fail.
        if (std::getenv("QEL_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(golden, std::ios::binary) << out;
            return;
        }
        EXPECT_EQ(out, test_support::read_all(golden)) << "golden text " << golden;
    }

    // Null outside a suite's run. It is set in SetUpTestSuite and cleared again in
    // TearDownTestSuite.
    static test_support::TempFolder* harbour_;
    test_support::TempFolder captures_;
};

test_support::TempFolder* Explain::harbour_ = nullptr;

// name is both the test name and the golden file's name; words are the arguments after the program
// name.
struct GoldenCase {
    std::string name;
    std::string folder;  // below the project
    std::vector<std::string> words;
};

class ExplainGolden : public Explain, public testing::WithParamInterface<GoldenCase> {};

TEST_P(ExplainGolden, MatchesItsExpectedText) {
    const GoldenCase& golden = GetParam();
    // Runs from the case's folder below the project, so relative arguments such as "index.md" in
    // draft_page_file resolve there.
    Outcome run = qel(golden.words, harbour_->path() / golden.folder);
    // The harbour project has no errors, so any text on standard error, even a note, fails the
    // case.
    EXPECT_EQ(run.err, "");
    expect_golden(golden.name, run, harbour_->path());
}

// The generator uses each case's name as the test name. gtest requires these names to be unique
// and made only of letters, digits and underscores, and the same names select the golden files.
INSTANTIATE_TEST_SUITE_P(
    Harbour, ExplainGolden,
    testing::Values(GoldenCase{"project_root", "", {"explain"}},
                    GoldenCase{"project_recursive", "", {"explain", "-r"}},
                    GoldenCase{"templates_folder", "templates", {"explain"}},
                    GoldenCase{"page_folder", "", {"explain", "content/tug/"}},
                    GoldenCase{"page_file", "", {"explain", "content/tug/index.md"}},
                    GoldenCase{"draft_page_file", "content/about", {"explain", "index.md"}},
                    GoldenCase{"template", "", {"explain", "templates/page.html"}},
                    GoldenCase{"list_template", "", {"explain", "templates/list.html"}},
                    GoldenCase{"settings", "", {"explain", "qel.toml"}},
                    GoldenCase{"address", "", {"explain", "/tug/"}},
                    GoldenCase{"address_without_slash", "", {"explain", "tug"}},
                    GoldenCase{"front_page_address", "", {"explain", "/"}},
                    GoldenCase{"output_file", "", {"explain", "public/feed.xml"}},
                    GoldenCase{"alias_address", "", {"explain", "/old-tug/"}},
                    GoldenCase{"oldpublic", "", {"explain", "oldpublic"}},
                    GoldenCase{"vars_page", "", {"explain", "--vars", "content/tug/index.md"}},
                    GoldenCase{"vars_template", "", {"explain", "--vars", "templates/page.html"}},
                    GoldenCase{"sandbox", "", {"explain", "--sandbox"}}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

// Every way of typing the address of /tug/ explains the same output.
TEST_F(Explain, TypedFormsOfAnAddressAgree) {
    // The answer for the canonical form is the reference. Each other form must give exactly the
    // same text, including its heading.
    std::string expected = qel({"explain", "/tug/"}, harbour_->path()).out;
    // Covers a relative address, the built folder's path, and an address with a query and a
    // fragment, which must be ignored.
    for (std::string typed : {"tug/", "public/tug/", "/tug/?x=1#top"}) {
        EXPECT_EQ(qel({"explain", typed}, harbour_->path()).out, expected) << typed;
    }
}

TEST_F(Explain, OldSiteOfOneFile) {
    test_support::TempFolder site;
    // A separate minimal project, so expect_golden is given this site's path to turn into ROOT
    // instead of the harbour path.
    site.write_minimal_site();
    site.write("oldpublic/story.html", "<html><head><title>Story</title></head><body>Once.</body></html>\n");
    expect_golden("oldpublic_one_file", qel({"explain", "oldpublic/"}, site.path()), site.path());
}

TEST_F(Explain, ProjectWithoutOldSite) {
    test_support::TempFolder site;
    site.write_minimal_site();
    // No oldpublic folder is written, so the golden text records how a missing old site is
    // explained while the run still exits with status 0.
    expect_golden("oldpublic_missing", qel({"explain", "oldpublic"}, site.path()), site.path());
}

// message is the whole first line of standard error; the help line that follows it is the same for
// every case.
struct FailureCase {
    std::string name;
    std::vector<std::string> words;
    std::string message;
};

class ExplainFailures : public Explain, public testing::WithParamInterface<FailureCase> {};

TEST_P(ExplainFailures, EndWithOneDiagnostic) {
    Outcome run = qel(GetParam().words, harbour_->path());
    EXPECT_EQ(run.out, "");
    // Exactly one diagnostic, followed by the help line, and nothing on standard output.
    EXPECT_EQ(run.err, GetParam().message + "\n  Help: qel help commands\n");
    EXPECT_EQ(run.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Harbour, ExplainFailures,
    testing::Values(
        FailureCase{"UnknownOption", {"explain", "--all"}, "error[qel1006 usage]: unknown option --all for 'explain'"},
        FailureCase{"NothingThere", {"explain", "nowhere/"},
                    "error[qel1006 usage]: 'nowhere/' is not a file here, nor an address on the site"},
        FailureCase{"VarsOfACopiedFile", {"explain", "--vars", "content/files/notes.txt"},
                    "error[qel1006 usage]: content/files/notes.txt is not a page or a template used by a page"},
        FailureCase{"VarsOfAnUnusedTemplate", {"explain", "--vars", "templates/unused.html"},
                    "error[qel1006 usage]: templates/unused.html is not a page or a template used by a page"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(Explain, BrokenSettingsStopAllButTheSandbox) {
    test_support::TempFolder site;
    // The settings cannot be parsed, so every explain answer except the sandbox one is refused.
    site.write("qel.toml", "title = \n");
    Outcome run = qel({"explain"}, site.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error[qel1001 config-syntax]: qel.toml has errors; run 'qel build' to see them\n");
    EXPECT_EQ(run.status, 1);
    run = qel({"explain", "--sandbox"}, site.path());
    // The sandbox answer still prints the bwrap command line and succeeds even though the settings
    // are broken.
    EXPECT_TRUE(run.out.starts_with("qel build --bwrap runs:\nbwrap ")) << run.out;
    EXPECT_EQ(run.status, 0);
}

TEST_F(Explain, OutsideAProjectNothingRuns) {
    test_support::TempFolder empty;
    // Without qel.toml even --sandbox is refused; this differs from a project whose settings are
    // broken.
    Outcome run = qel({"explain", "--sandbox"}, empty.path());
    EXPECT_TRUE(run.err.starts_with("error[qel1005 no-project]: ")) << run.err;
    EXPECT_EQ(run.status, 1);
}

TEST_F(Explain, ProjectWithErrorsIsExplainedAndSaysSo) {
    test_support::TempFolder site;
    site.write_minimal_site();
    // A link to a page that does not exist makes the project have errors.
    site.write("content/index.md", "+++\ntitle = \"Home\"\n+++\nSee [the missing page](/missing/).\n");
    Outcome run = qel({"explain", "content/index.md"}, site.path());
    EXPECT_TRUE(run.out.starts_with("content/index.md — page source\n")) << run.out;
    // The answer still goes to standard output with status 0; only the note about errors goes to
    // standard error.
    EXPECT_EQ(run.err, "\nThe project has errors. See them: qel check\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Explain, RecursiveListingEndsOnALinkCycle) {
    test_support::TempFolder site;
    site.write_minimal_site();
    site.write("content/a/b/file.txt", "x");
    // b/loop leads back to content itself, so following it would list the tree again and again.
    fs::create_directory_symlink("../..", site.path() / "content/a/b/loop");
    Outcome run = qel({"explain", "-r", "content"}, site.path());
    EXPECT_EQ(run.status, 0);
    // Listing from content indents a by two spaces, b by four and loop by six, and the link is
    // reported instead of entered.
    EXPECT_NE(run.out.find("\n      loop                         symbolic link to a folder; links are not walked, so "
                           "nothing below it is read\n"),
              std::string::npos)
        << run.out;
    // No line indented by eight spaces means nothing below the link was listed.
    EXPECT_EQ(run.out.find("\n        "), std::string::npos) << run.out;
}

// What the build reads nothing of is explained as the build refuses it, with its reason, and
// nothing through it is listed or read: not through a link out of the project, not a FIFO.
struct RefusedCase {
    std::string name;
    std::vector<std::string> words;
    // Text that must appear somewhere in the answer, with the reason the build gives for refusing
    // the entry.
    std::string explained;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class ExplainRefused : public Explain, public testing::WithParamInterface<RefusedCase> {
protected:
    // Runs once per test, so each case gets its own site and its own outside folder. content/root
    // links to the whole outside folder and content/a/etc links into it, while the FIFO cannot be
    // read as a file.
    ExplainRefused() {
        site_.write_minimal_site();
        outside_.write("private/secret-file.txt", "secret");
        site_.write("content/a/index.md", "+++\ntitle = \"A\"\n+++\nA.\n");
        fs::create_directory_symlink(outside_.path(), site_.path() / "content/root");
        fs::create_directory_symlink(outside_.path() / "private", site_.path() / "content/a/etc");
        // An EXPECT here marks the test failed if the FIFO cannot be made, but the test still
        // runs.
        EXPECT_EQ(mkfifo((site_.path() / "content/a/fifo.md").c_str(), 0644), 0);
    }

    test_support::TempFolder site_;
    test_support::TempFolder outside_;
};

TEST_P(ExplainRefused, WithTheBuildsReasonAndNothingBehindIt) {
    Outcome run = qel(GetParam().words, site_.path());
    EXPECT_EQ(run.status, 0);
    // Neither the file outside the project nor the name of the folder it sits in may appear,
    // whether the answer comes from a direct look, a listing, or a path typed below the link.
    EXPECT_EQ(run.out.find("secret-file"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("private/"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(GetParam().explained), std::string::npos) << run.out;
}

// Reason texts shared by several cases; the cases add the heading or the listing indent around
// them.
const std::string LINK_OUT = "symbolic link points outside the project; it is not read";
const std::string NOT_A_FILE = "not a regular file (a FIFO, a socket or a device); it is not read";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplainRefused,
    testing::Values(RefusedCase{"LinkOut", {"explain", "content/a/etc"}, "content/a/etc — " + LINK_OUT + "\nMore: qel help content\n"},
                    RefusedCase{"LinkOutTypedAsFolder", {"explain", "content/a/etc/"}, "content/a/etc — " + LINK_OUT},
                    RefusedCase{"RecursiveThroughLinkOut", {"explain", "-r", "content/root"}, "content/root — " + LINK_OUT},
                    RefusedCase{"BelowLinkOut", {"explain", "content/root/private"}, "content/root — " + LINK_OUT},
                    RefusedCase{"RecursiveListing", {"explain", "-r", "content"},
                                "\n  root                         " + LINK_OUT + "\n"},
                    RefusedCase{"Fifo", {"explain", "content/a/fifo.md"}, "content/a/fifo.md — " + NOT_A_FILE + "\n"},
                    RefusedCase{"FifoListed", {"explain", "content/a"}, "\n  fifo.md                      " + NOT_A_FILE + "\n"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(Explain, VarsWithoutAPathExplainsTheWorkingFolder) {
    // With no path given, --vars answers as a bare explain of the project root does, so it must
    // match that golden text.
    EXPECT_EQ(qel({"explain", "--vars"}, harbour_->path()).out, test_support::read_all(GOLDEN_FOLDER / "project_root.txt"));
}

TEST_F(Explain, OldpublicAsTypedFromAnywhereButNotAsAPath) {
    // Typed from content/tug, "oldpublic/" still finds the project's old site and shows it by its
    // path from the working folder.
    std::string from_below = qel({"explain", "oldpublic/"}, harbour_->path() / "content/tug").out;
    EXPECT_TRUE(from_below.starts_with("../../oldpublic/ — archive of an old site, published as it is   qel help "
                                       "oldpublic\n  2 files in public/\n"))
        << from_below;
    // With "./" the text is read as a path in the working folder, and the heading names the
    // project instead.
    EXPECT_TRUE(qel({"explain", "./oldpublic"}, harbour_->path()).out.starts_with("oldpublic/ in project ./ — archive"));
}

TEST_F(Explain, VariablesOfATemplateReachedByExtendsComeFromTheFirstSourceInPathOrder) {
    // base.html is reached only through page.html and list.html. content/about/index.md comes
    // first in path order, so the variables are those of that draft.
    EXPECT_TRUE(qel({"explain", "--vars", "templates/base.html"}, harbour_->path())
                    .out.starts_with("Variables when rendering content/about/index.md (/about/):\n\n"));
}

TEST_F(Explain, LinkKeepsItsOwnPlaceAndShowsWhatItLeadsTo) {
    test_support::TempFolder site;
    site.write_minimal_site();
    // The link keeps its own name, so templates/page.html seen through it lies outside templates/
    // and is not used by qel.
    fs::create_directory_symlink("templates", site.path() / "shapes");
    Outcome run = qel({"explain", "shapes"}, site.path());
    EXPECT_EQ(run.out, "shapes/ in project ./ — folder   qel help start\n  page.html                    not used by qel\n"
                       "\nOne file in detail: qel explain FILE\n");
}

TEST_F(Explain, WritesNothingButTheStateFolder) {
    test_support::TempFolder site;
    site.write_minimal_site();
    site.write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHome.\n");
    // Even a recursive explain, which reads the whole project, must write nothing apart from the
    // .qel folder.
    EXPECT_EQ(qel({"explain", "-r"}, site.path()).status, 0);
    EXPECT_TRUE(fs::is_directory(site.path() / ".qel"));
    EXPECT_FALSE(fs::exists(site.path() / "public"));
    // No public/ and no progress folder, so an explain is not counted as a build by the hints.
    EXPECT_FALSE(fs::exists(site.path() / ".qel/progress"));
}

}  // namespace
}  // namespace qel
