// `qel check` reads templates/: loading problems are reported with the other findings.
#include <gtest/gtest.h>

#include <fstream>

#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Takes a full path rather than one relative to a TempFolder. It creates the parent folders first,
// because a fresh project has no templates/ or content/ yet.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(TemplateCheck, SyntaxAndReadingErrorsAreReportedInFileOrder) {
    test_support::TempFolder project;
    test_support::TempFolder captures;
    write(project.path() / "qel.toml", "title = \"Test\"\n");
    write(project.path() / "content/index.md", "+++\ntitle = \"Home\"\n+++\nHello.\n");
    write(project.path() / "templates/a.html", "latin-1 \xE9\n");
    write(project.path() / "templates/page.html", "<main>\n{% if page.title %}\n{% endfi %}\n</main>\n");
    // run_program runs the program with the given words inside the project, with the second
    // temporary folder passed alongside; the outcome carries stdout, stderr and the exit status.
    test_support::Outcome run = test_support::run_program({"check"}, project.path(), captures.path());
    EXPECT_EQ(run.out,
              "templates/a.html: error[qel2005 unreadable]: can't read: stream did not contain valid UTF-8\n"
              "templates/page.html:3:4: error[qel3001 template-syntax]: Encountered unknown tag 'endfi'. Jinja was looking for "
              "the following tags: 'elif' or 'else' or 'endif'. The innermost block that needs to be closed is "
              "'if'.\n");
    // Status 1 comes with both errors in one report, so the unreadable file does not stop
    // page.html from being read and checked.
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace qel
