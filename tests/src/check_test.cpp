// Runs `qel check` on small projects and checks what it prints and its exit status.
#include <gtest/gtest.h>

#include <fstream>

#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

// Fixture for every test below: each test gets its own project folder and its own captures folder,
// and the project starts from what write_minimal_site produces.
class Check : public ::testing::Test {
protected:
    // Runs before each test body, so a test only writes the files it cares about and may overwrite
    // the minimal site's files.
    void SetUp() override { project_.write_minimal_site(); }

    void write(const fs::path& relative, std::string_view text) { project_.write(relative, text); }

    // content/foo/index.md with `line` as line 3 of its front matter.
    void write_foo(std::string_view line) {
        write("content/foo/index.md", "+++\ntitle = \"Foo\"\n" + std::string(line) + "\n+++\nText.\n");
    }

    // Runs qel with `words` as its arguments in the project folder; the default is a plain check
    // with no PATH and no --strict.
    Outcome check(std::vector<std::string> words = {"check"}) {
        return test_support::run_program(words, project_.path(), captures_.path());
    }

    test_support::TempFolder project_;
    test_support::TempFolder captures_;
};

// A project with no findings prints only the summary line on stdout, nothing on stderr, and exits
// with 0.
TEST_F(Check, CleanProjectIsOk) {
    write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHello.\n");
    Outcome run = check();
    EXPECT_EQ(run.out, "Checks OK.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// The same warning text is printed with and without --strict; only the exit status changes, from 0
// to 2. Column 1 is where the unknown key starts.
TEST_F(Check, WarningsPrintAndStrictTurnsThemIntoStatusTwo) {
    write_foo("tag = \"boats\"");
    std::string expected =
        "content/foo/index.md:3:1: warning[qel2002 front-matter-unknown-key]: unknown key 'tag'\n"
        "  Did you mean 'tags'? Templates can still use it as page.extra[\"tag\"].\n";
    Outcome run = check();
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 0);
    run = check({"check", "--strict"});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 2);
}

// Each case overwrites foo's file and runs with --strict, yet expects status 1, so errors keep
// status 1 and do not become 2. The columns point into the line: in published = "2026-12-01 w01
// Mon" the value's quote is column 13, the date runs from 14 to 23, and column 25 is the 'w' of
// the weekday part; in draft = "yes" column 9 is the value's opening quote.
TEST_F(Check, FrontMatterErrors) {
    struct Case {
        std::string_view line;
        std::string_view printed;
    };
    for (const Case& c : {
             Case{"published = \"2026-12-01 w01 Mon\"",
                  "content/foo/index.md:3:25: error[qel2201 date]: 2026-12-01 is w49 Tue, not w01 Mon\n"},
             Case{"draft = \"yes\"",
                  "content/foo/index.md:3:9: error[qel2004 front-matter-value]: 'draft' must be true or false, not "
                  "string\n"},
         }) {
        write_foo(c.line);
        Outcome run = check({"check", "--strict"});
        EXPECT_EQ(run.out, c.printed) << c.line;
        EXPECT_EQ(run.status, 1) << c.line;
    }
    // Front matter that never gets its closing +++ is reported at 1:1, the opening line, and this
    // check runs without --strict.
    write("content/foo/index.md", "+++\ntitle = \"Foo\"\n");
    EXPECT_EQ(check().out,
              "content/foo/index.md:1:1: error[qel2003 front-matter-unclosed]: front matter starts with +++ but has no "
              "closing +++ line\n");
}

// The language-file error about sauna is printed before the warning about 'My Boats', so errors
// come first. Findings about a folder carry no line or column. The one error makes the status 1.
TEST_F(Check, ErrorsBeforeWarnings) {
    write("content/My Boats/index.md", "Boats.\n");
    write("content/sauna/index.fi.md", "Sauna.\n");
    write("content/sauna/index.sv.md", "Bastu.\n");
    Outcome run = check();
    EXPECT_EQ(run.out,
              "content/sauna: error[qel2011 language-file]: can't choose which file is published at this folder's "
              "URL: index.fi.md, index.sv.md\n"
              "  Add index.md, or index.en.md for the default language. See: qel help languages\n"
              "content/My Boats: warning[qel2012 url-name]: folder 'My Boats' is published as 'my-boats/'\n"
              "  Rename it to match: mv 'content/My Boats' content/my-boats. See: qel help urls\n");
    EXPECT_EQ(run.status, 1);
}

// A bad settings value is reported on stderr with code qel1003, and stdout stays empty even though
// foo's unknown key would give a warning, so the content scan never runs.
TEST_F(Check, SettingsErrorStopsBeforeTheScan) {
    write("qel.toml", "title = 5\n");
    write_foo("tag = \"boats\"");
    Outcome run = check();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("qel1003"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 1);
}

// The [checks] table raises front-matter-unknown-key to an error, so the same finding prints as
// error and gives status 1 without --strict.
TEST_F(Check, ProjectChecksSetLevels) {
    write("qel.toml", "title = \"Test\"\n[checks]\nfront-matter-unknown-key = \"error\"\n");
    write_foo("tag = \"boats\"");
    Outcome run = check();
    EXPECT_TRUE(run.out.starts_with("content/foo/index.md:3:1: error[qel2002")) << run.out;
    EXPECT_EQ(run.status, 1);
}

// Three sources of findings exist here: the unknown settings key 'nonsense', foo's unknown key,
// and bar's draft = 1. With foo's file as PATH only foo's warning is printed, stderr stays empty,
// and --strict turns the status into 2.
TEST_F(Check, PathSelectsFindingsAboutOneFile) {
    write("qel.toml", "title = \"Test\"\nnonsense = 1\n");
    write_foo("tag = \"boats\"");
    write("content/bar/index.md", "+++\ndraft = 1\n+++\n");
    Outcome run = check({"check", "content/foo/index.md", "--strict"});
    EXPECT_EQ(run.out,
              "content/foo/index.md:3:1: warning[qel2002 front-matter-unknown-key]: unknown key 'tag'\n"
              "  Did you mean 'tags'? Templates can still use it as page.extra[\"tag\"].\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 2);
    write_foo("");
    run = check({"check", "content/foo/index.md"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    // Without a PATH the settings findings are printed as they are found.
    run = check({"check", "--strict"});
    EXPECT_NE(run.err.find("qel1002"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.starts_with("content/bar/index.md:2:9: error[qel2004")) << run.out;
    EXPECT_EQ(run.status, 1);
}

// A PATH that names nothing is a typo until shown otherwise: checking nothing would pass as a
// clean file.
TEST_F(Check, PathThatNamesNothingIsAUsageError) {
    // The hello page exists so that the first two cases have a real path to suggest; the third is
    // close to nothing and gets a help pointer instead. Every case prints nothing on stdout and
    // exits with 1.
    write("content/hello/index.md", "+++\ntitle = \"Hello\"\n+++\nHi.\n");
    struct Case {
        const char* typed;
        const char* err;
    };
    for (const Case& c : {
             Case{"content/helo/index.md",
                  "error[qel1006 usage]: no file or folder 'content/helo/index.md'\n  Did you mean 'content/hello/index.md'?\n"},
             Case{"content/hello/index.mdx",
                  "error[qel1006 usage]: no file or folder 'content/hello/index.mdx'\n  Did you mean 'content/hello/index.md'?\n"},
             Case{"content/elsewhere/", "error[qel1006 usage]: no file or folder 'content/elsewhere/'\n  See: qel help check\n"},
         }) {
        Outcome run = check({"check", c.typed});
        EXPECT_EQ(run.out, "") << c.typed;
        EXPECT_EQ(run.err, c.err) << c.typed;
        EXPECT_EQ(run.status, 1) << c.typed;
    }
}

// A folder selects the findings about itself and every file below it, and nothing of a sibling
// whose name only begins the same.
TEST_F(Check, FolderSelectsTheFindingsBelowIt) {
    // Foobar shares the prefix 'foo' with foo, so selecting content/foo must not pull in foobar's
    // error; sauna gives a folder-level finding and calm gives none.
    write_foo("draft = 1");
    write("content/foobar/index.md", "+++\ndraft = 2\n+++\n");
    write("content/sauna/index.fi.md", "Sauna.\n");
    write("content/sauna/index.sv.md", "Bastu.\n");
    write("content/calm/index.md", "+++\ntitle = \"Calm\"\n+++\nCalm.\n");
    const std::string foo = "content/foo/index.md:3:9: error[qel2004 front-matter-value]: ";
    const std::string sauna = "content/sauna: error[qel2011 language-file]: ";
    struct Case {
        const char* typed;
        // Paths in the output are relative to this folder, as the "." and ".." cases show.
        const char* folder;  // where qel runs, below the project
        std::vector<std::string> starts;  // of the lines that do not begin with two spaces
        int status;
    };
    // From content/foo, "." names foo's own file as index.md, while ".." covers all of content, so
    // foobar and sauna appear with a ../ prefix. A trailing slash selects the same as without it,
    // and calm selects nothing, giving status 0.
    for (const Case& c : {
             Case{"content/foo", "", {foo}, 1},
             Case{"content/foo/", "", {foo}, 1},
             Case{"content/sauna", "", {sauna}, 1},
             Case{".", "content/foo", {"index.md:3:9: error[qel2004 front-matter-value]: "}, 1},
             Case{"..", "content/foo",
                  {"index.md:3:9: error[qel2004 front-matter-value]: ",
                   "../foobar/index.md:2:9: error[qel2004 front-matter-value]: ", "../sauna: error[qel2011 language-file]: "},
                  1},
             Case{"content/calm", "", {}, 0},
         }) {
        Outcome run = test_support::run_program({"check", c.typed}, project_.path() / c.folder, captures_.path());
        std::vector<std::string> firsts;
        // Walks the output one line at a time, each start being one past the previous newline, and
        // keeps the lines that are not two-space notes, so only the first line of each finding is
        // compared.
        for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
            if (!run.out.substr(at).starts_with("  ")) firsts.push_back(run.out.substr(at, run.out.find('\n', at) - at));
        }
        // ASSERT stops this test before the loop below could index past either vector.
        ASSERT_EQ(firsts.size(), c.starts.size()) << c.typed << "\n" << run.out;
        for (std::size_t i = 0; i < firsts.size(); ++i) EXPECT_TRUE(firsts[i].starts_with(c.starts[i])) << c.typed << "\n" << run.out;
        EXPECT_EQ(run.status, c.status) << c.typed;
    }
    // The project folder holds every finding, those about no one file too.
    Outcome whole = check({"check", "."});
    // Selecting the project folder must print the same as giving no PATH, including findings that
    // belong to no single file.
    EXPECT_EQ(whole.out, check().out);
    EXPECT_EQ(whole.status, 1);
}

// A fault in the text of a page's Markdown is reported at that page's file and line, wherever
// pages show the text (here the page itself, and the front page that lists its summary), so that
// checking the file the user typed finds it; a fault of a template stays with the template.
struct ShownTextCase {
    // Also names the test instance and is what PrintTo prints.
    const char* name;
    const char* body;  // of content/hello/index.md, from its line 4
    const char* finding;  // its first line, as qel check prints it
    const char* note;  // one of its notes, or nothing
};

// Lets googletest show a failing case by its name instead of its raw bytes.
void PrintTo(const ShownTextCase& c, std::ostream* out) { *out << c.name; }

class CheckShownText : public Check, public testing::WithParamInterface<ShownTextCase> {
protected:
    // Check::SetUp runs first so the minimal site is in place before these templates overwrite or
    // add to it. The front page uses list.html, so hello's summary is shown there as well as on
    // hello's own page.
    void SetUp() override {
        Check::SetUp();
        write("templates/page.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
                                     "<body><main>{{ page.content }}</main></body></html>\n");
        write("templates/list.html",
              "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n<body><section>\n"
              "<ul>{% for p in pages(\"*\") %}<li><a href=\"{{ p.url }}\">{{ p.title }}</a>{{ p.summary }}</li>{% endfor %}</ul>\n"
              "</body></html>\n");
        write("content/index.md", "+++\ntitle = \"Home\"\ntemplate = \"list.html\"\n+++\nWelcome.\n");
    }
};

TEST_P(CheckShownText, IsReportedAtTheMarkdownFile) {
    write("content/hello/index.md", std::string("+++\ntitle = \"Hello\"\n+++\n") + GetParam().body);
    Outcome run = check({"check", "content/hello/index.md"});
    const std::string finding = std::string(GetParam().finding) + "\n";
    EXPECT_TRUE(run.out.starts_with(finding)) << run.out;
    // Searching from position 1 finds any second copy, which would appear if the hello page and
    // the front page's summary were each reported separately.
    EXPECT_EQ(run.out.find(finding, 1), std::string::npos) << "reported once\n" << run.out;
    // ImageWithoutSize passes an empty note, so its note is not searched for.
    if (*GetParam().note) EXPECT_NE(run.out.find(std::string("\n  ") + GetParam().note), std::string::npos) << run.out;
    // The finding must not be folded into a count of other pages, the way identical findings are
    // in SameFindingOnPagesOfTheSameHtmlCountsEachPage.
    EXPECT_EQ(run.out.find("other page"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("<section>"), std::string::npos) << "the template's fault is not this file's\n" << run.out;
    // Only warnings are expected, so plain check exits with 0 and --strict with 2.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(check({"check", "content/hello/index.md", "--strict"}).status, 2);

    // Without a PATH the Markdown finding is still there, and the template's unclosed <section> is
    // reported against the front page, with where it appears and which template made it.
    run = check();
    EXPECT_NE(run.out.find(finding), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("content/index.md: warning[qel2109 html-structure]: <section> is not closed before </body>\n"
                           "  At public/index.html:3:7\n  Made with templates/list.html\n"),
              std::string::npos)
        << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckShownText,
    testing::Values(ShownTextCase{"ElementLeftOpenInTheSummary", "\nThis is <em>new.\n\nMore.\n",
                                  "content/hello/index.md:5:9: warning[qel2109 html-structure]: <em> is not closed before </p>",
                                  "At public/"},
                    ShownTextCase{"SummaryCutInsideAnElement",
                                  "<div class=\"note\">\n\nFirst.\n\n<!--more-->\n\nMore.\n\n</div>\n",
                                  "content/hello/index.md:4:1: warning[qel2109 html-structure]: <div> is never closed",
                                  "In the page's summary: its text before <!--more-->"},
                    ShownTextCase{"ImageWithoutSize", "![A badge](https://example.com/badge.png) Hello.\n",
                                  "content/hello/index.md:4: warning[qel2106 img-size]: image https://example.com/badge.png "
                                  "has no width and height, so the page jumps while loading",
                                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages of the same HTML each have their own finding, none taken for another's: one finding
// names the first and counts the others, also when a list shows their summaries too.
TEST_F(Check, SameFindingOnPagesOfTheSameHtmlCountsEachPage) {
    // This list template shows every page's summary inside its body.
    write("templates/list.html",
          "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n<body>\n"
          "{% for p in pages(\"*\") %}{{ p.summary }}{% endfor %}\n</body></html>\n");
    // The image file exists and the tag has a width and height, so the only finding left is the
    // missing alt text.
    write("content/a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>");
    const std::string body = "+++\ntitle = \"Same\"\n+++\n<img src=\"/a.svg\" width=\"1\" height=\"1\">\n";
    // The four pages have identical bodies, so one finding names content/index.md and counts the
    // other three.
    for (const char* page : {"content/index.md", "content/b/index.md", "content/c/index.md", "content/d/index.md"}) write(page, body);
    const std::string expected = "warning[qel2105 img-alt]: image /a.svg has no alt text\n"
                                 "  In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"\n"
                                 "  On content/index.md and 3 other pages\n";
    EXPECT_EQ(check().out, expected);
    // A list page showing the same summaries leaves the output exactly the same, so summaries on
    // the list do not add to the page count.
    write("content/list/index.md", "+++\ntitle = \"List\"\ntemplate = \"list.html\"\n+++\n");
    EXPECT_EQ(check().out, expected);
}

// A broken link is placed at its Markdown line and named as written, in any script: the page's
// HTML writes the address with %XX escapes.
struct WrittenLinkCase {
    const char* name;
    const char* folder;  // a folder name that no page has
    const char* anchor;  // an id that no heading has
};

void PrintTo(const WrittenLinkCase& c, std::ostream* out) { *out << c.name; }

class CheckWrittenLink : public Check, public testing::WithParamInterface<WrittenLinkCase> {};

TEST_P(CheckWrittenLink, IsNamedAtItsLineAsWritten) {
    const std::string folder = GetParam().folder;
    const std::string anchor = GetParam().anchor;
    write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHome.\n");
    write("content/h/index.md", "+++\ntitle = \"H\"\n+++\n\nText.\n\n[a](../nowhere/)\n\n[c](../" + folder + "/)\n\n[d](#" +
                                    anchor + ")\n\n[e](/h/#" + anchor + ")\n");
    Outcome run = check();
    // Each address and id is printed as the Markdown wrote it, not in the escaped form the HTML
    // uses.
    EXPECT_EQ(run.out, "content/h/index.md:7: error[qel5001 broken-link]: link to /nowhere/ goes nowhere\n"
                       "content/h/index.md:9: error[qel5001 broken-link]: link to /" + folder + "/ goes nowhere\n"
                       "content/h/index.md:11: error[qel5002 broken-anchor]: no id '" + anchor + "' on this page for #" + anchor + "\n"
                       "content/h/index.md:13: error[qel5002 broken-anchor]: /h/ has no id '" + anchor + "' for /h/#" + anchor + "\n");
    EXPECT_EQ(run.status, 1);
}

// The last case writes %XX escapes in the Markdown itself, and the findings must repeat them as
// written.
INSTANTIATE_TEST_SUITE_P(Scripts, CheckWrittenLink,
                         testing::Values(WrittenLinkCase{"Cyrillic", "нигде", "нет"},
                                         WrittenLinkCase{"Arabic", "لا-مكان", "لا"},
                                         WrittenLinkCase{"Greek", "πουθενά", "όχι"},
                                         WrittenLinkCase{"LatinWithEscapes", "caf%C3%A9", "%C3%A9t%C3%A9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A PATH that is a symbolic link selects what the build reports about it: a link the build reads
// where it finds it is named by its own path, one it never meets by the file it leads to.
struct LinkedPathCase {
    const char* name;
    const char* link;
    const char* leads_to;  // below the project, or below the outside folder when it starts with "/"
    const char* first_finding;
};

void PrintTo(const LinkedPathCase& c, std::ostream* out) { *out << c.name; }

class CheckLinkedPath : public Check, public testing::WithParamInterface<LinkedPathCase> {};

TEST_P(CheckLinkedPath, SelectsTheFindingsOfWhatTheBuildRead) {
    // A folder outside the project, used when a link should lead out of it.
    test_support::TempFolder outside;
    const std::string page = "+++\ntitle = \"Foo\"\ndraft = 1\n+++\nText.\n";
    const std::string leads_to = GetParam().leads_to;
    // A leading '/' picks the outside folder and is stripped before writing; the path that write
    // returns becomes the link's target.
    const fs::path target = leads_to.starts_with('/') ? outside.write(leads_to.substr(1), page) : project_.write(leads_to, page);
    const fs::path link = project_.path() / GetParam().link;
    // The link's folder, such as content/foo, may not exist yet.
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    // The PATH given is the link itself, not the file it leads to.
    Outcome run = check({"check", GetParam().link});
    EXPECT_TRUE(run.out.starts_with(GetParam().first_finding)) << run.out;
    EXPECT_EQ(run.status, 1);
}

// A link inside content is read where it sits, so its findings carry the link's path. One leading
// out of the project is not read and is reported as unreadable. mine.md at the project root lies
// outside content, so its findings are those of the page it leads to, named by that page's path.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLinkedPath,
    testing::Values(LinkedPathCase{"PageFileLinkedInsideTheProject", "content/foo/index.md", "drafts/foo.md",
                                   "content/foo/index.md:3:9: error[qel2004 front-matter-value]: "},
                    LinkedPathCase{"PageFileLinkedOutOfTheProject", "content/foo/index.md", "/foo.md",
                                   "content/foo/index.md: error[qel2005 unreadable]: symbolic link points outside the "
                                   "project; it is not read\n"},
                    LinkedPathCase{"LinkToAPageFromOutsideContent", "mine.md", "content/foo/index.md",
                                   "content/foo/index.md:3:9: error[qel2004 front-matter-value]: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
