// qel explain run through the built program on the harbour project, each answer compared with
// its expected text in tests/golden/explain. QEL_UPDATE_GOLDEN=1 writes the texts instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "explain_fixture.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

const fs::path GOLDEN_FOLDER = fs::path(QEL_SOURCE_DIR) / "tests/golden/explain";

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class Explain : public testing::Test {
protected:
    static void SetUpTestSuite() {
        harbour_ = new test_support::TempFolder();
        test_support::write_harbour_site(*harbour_);
    }
    static void TearDownTestSuite() {
        delete harbour_;
        harbour_ = nullptr;
    }

    Outcome qel(const std::vector<std::string>& words, const fs::path& folder) {
        return test_support::run_program(words, folder, captures_.path(), {{"HOME", "/nonexistent"}});
    }

    // The answer's standard output, with the project's place and the program's own path written
    // as ROOT and QEL so the expected texts hold on every machine.
    void expect_golden(const std::string& name, const Outcome& run, const fs::path& root) {
        EXPECT_EQ(run.status, 0) << run.err;
        std::string out = replaced_all(replaced_all(run.out, QEL_BINARY, "QEL"), root.string(), "ROOT");
        // Where a long command line breaks depends on the length of those paths.
        out = replaced_all(out, " \\\n  ", " ");
        fs::path golden = GOLDEN_FOLDER / (name + ".txt");
        if (std::getenv("QEL_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(golden, std::ios::binary) << out;
            return;
        }
        EXPECT_EQ(out, test_support::read_all(golden)) << "golden text " << golden;
    }

    static test_support::TempFolder* harbour_;
    test_support::TempFolder captures_;
};

test_support::TempFolder* Explain::harbour_ = nullptr;

struct GoldenCase {
    std::string name;
    std::string folder;  // below the project
    std::vector<std::string> words;
};

class ExplainGolden : public Explain, public testing::WithParamInterface<GoldenCase> {};

TEST_P(ExplainGolden, MatchesItsExpectedText) {
    const GoldenCase& golden = GetParam();
    Outcome run = qel(golden.words, harbour_->path() / golden.folder);
    EXPECT_EQ(run.err, "");
    expect_golden(golden.name, run, harbour_->path());
}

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
    std::string expected = qel({"explain", "/tug/"}, harbour_->path()).out;
    for (std::string typed : {"tug/", "public/tug/", "/tug/?x=1#top"}) {
        EXPECT_EQ(qel({"explain", typed}, harbour_->path()).out, expected) << typed;
    }
}

TEST_F(Explain, OldSiteOfOneFile) {
    test_support::TempFolder site;
    site.write_minimal_site();
    site.write("oldpublic/story.html", "<html><head><title>Story</title></head><body>Once.</body></html>\n");
    expect_golden("oldpublic_one_file", qel({"explain", "oldpublic/"}, site.path()), site.path());
}

TEST_F(Explain, ProjectWithoutOldSite) {
    test_support::TempFolder site;
    site.write_minimal_site();
    expect_golden("oldpublic_missing", qel({"explain", "oldpublic"}, site.path()), site.path());
}

}  // namespace
}  // namespace qel
