// Every command that writes front matter writes it tidy: right after it, qel fmt --check finds
// nothing to change. Titles and tags with quotes are where the writers and the tidier differed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "language_texts.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

// A page whose title holds double quotes and a comma inside a single-quoted string, so any command
// that rewrites this front matter has to pick a quoting that the tidy check then accepts.
const std::string QUOTED_PAGE = "+++\ntitle = 'Bread \"science\", explained'\npublished = \"2026-10-09 w41 Fri\"\n+++\n\nText.\n";

// Each test makes its own bench, with two temporary folders: home_ holds the projects, and
// captures_ is handed to every run of the program.
class Workbench {
public:
    fs::path home() const { return home_.path(); }
    fs::path site() const { return home_.path() / "site"; }

    // A project with a page whose title has quotes and a page without front matter.
    fs::path small_site(const std::string& settings = "title = \"Site\"\n") const {
        // Paths are relative to home_, so the project lands in home()/site, which is what site()
        // returns.
        home_.write("site/qel.toml", settings);
        home_.write("site/content/bread/index.md", QUOTED_PAGE);
        home_.write("site/content/plain/index.md", std::string(test_support::FINNISH));
        return site();
    }

    void write(const std::string& relative, std::string_view text) const { home_.write(relative, text); }

    // A nonzero status is recorded as a non-fatal failure that names words[0] and shows stderr, so
    // the test still goes on to the tidy check; words must not be empty.
    void qel(std::vector<std::string> words, const fs::path& folder,
             const std::vector<std::pair<std::string, std::string>>& environment = {}) const {
        Outcome run = test_support::run_program(words, folder, captures_.path(), environment);
        EXPECT_EQ(run.status, 0) << words[0] << ": " << run.err;
    }

    // Runs `fmt --check` in the given project with no extra environment, and hands back the whole
    // outcome so the test can compare stdout, stderr and status.
    Outcome check(const fs::path& project) const { return test_support::run_program({"fmt", "--check"}, project, captures_.path()); }

private:
    test_support::TempFolder home_;
    test_support::TempFolder captures_;
};

// name becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
struct Writer {
    const char* name;
    // Writes with one command and gives the project it wrote into.
    fs::path (*write)(const Workbench&);
};

// Each writer runs one command that writes front matter and returns the folder of the project it
// wrote into; init and import create their project under home() in a folder named after their
// argument.
const Writer WRITERS[] = {
    {"New",
     [](const Workbench& bench) {
         bench.qel({"new", "Bread \"science\", explained", "--hints", "off"}, bench.small_site());
         return bench.site();
     }},
    {"InitMinimal",
     [](const Workbench& bench) {
         bench.qel({"init", "my \"quoted\" site", "--hints", "off"}, bench.home());
         return bench.home() / "my \"quoted\" site";
     }},
    {"InitKitchenSink",
     [](const Workbench& bench) {
         bench.qel({"init", "my \"quoted\" site", "--starter", "kitchen-sink", "--hints", "off"}, bench.home());
         return bench.home() / "my \"quoted\" site";
     }},
    {"UtilArchive",
     [](const Workbench& bench) {
         bench.qel({"util", "archive", "bread", "2024"}, bench.small_site());
         return bench.site();
     }},
    {"UtilLang",
     [](const Workbench& bench) {
         // Declares two languages to detect, so that `util lang --write` has a language to write
         // into the front matter of the page that has none.
         bench.small_site("title = \"Site\"\nautodetect-lang = [\"en\", \"fi\"]\n");
         bench.qel({"util", "lang", "--write"}, bench.site());
         return bench.site();
     }},
    {"UtilVitag",
     [](const Workbench& bench) {
         // The EDITOR command makes sed turn a tab at the end of any line into that tab followed
         // by text with a comma and a quoted word, so vitag writes back tags that need quoting.
         bench.qel({"util", "vitag"}, bench.small_site(), {{"EDITOR", "sed -i 's/\\t$/\\tships, \"quoted\"/'"}});
         return bench.site();
     }},
    {"ImportHugo",
     [](const Workbench& bench) {
         bench.qel({"import", "hugo", (fs::path(QEL_SOURCE_DIR) / "tests/hugo-sites/harbour").string(), "imported", "--hints", "off"},
                   bench.home());
         return bench.home() / "imported";
     }},
    {"FmtItself",
     [](const Workbench& bench) {
         bench.small_site();
         // Out of tidy order on purpose: keys not in the usual order, a tag holding single quotes,
         // a title with escaped double quotes and a bare date; after `fmt`, the check must find
         // nothing left to change.
         const std::string untidy = "+++\ndraft = false\ntags = [\"a 'b'\"]\ntitle = \"Say \\\"hi\\\"\"\npublished = 2026-10-09\n+++\nText.\n";
         bench.write("site/content/untidy/index.md", untidy);
         bench.qel({"fmt"}, bench.site());
         return bench.site();
     }},
};

class OwnWriting : public testing::TestWithParam<Writer> {};

// The check must print only the tidy message on stdout, nothing on stderr, and end with status 0.
TEST_P(OwnWriting, PassesTheTidyCheck) {
    Workbench bench;
    const fs::path project = GetParam().write(bench);
    Outcome check = bench.check(project);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out, "Front matter is tidy.\n");
    EXPECT_EQ(check.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, OwnWriting, testing::ValuesIn(WRITERS),
                         [](const testing::TestParamInfo<Writer>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
