/*
 * Tests the hints helpers: choosing an editor from EDITOR and PATH, finding a program on PATH,
 * listing projects one folder down, and writing the note that tells the user which folder to cd
 * into. Tests that change the environment wrap each variable in an EnvironmentGuard, so the
 * process environment is restored when the test ends.
 */
#include "hints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "paths.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Saves a variable's value at construction, then restores it at scope end, or unsets it if it had
// none. name_ is kept as a raw pointer, so the name must outlive the guard; here the names are
// string literals.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~EnvironmentGuard() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(Hints, EditorCommand) {
    EnvironmentGuard editor("EDITOR");
    EnvironmentGuard path("PATH");
    test_support::TempFolder bin;
    setenv("PATH", bin.path().c_str(), 1);
    setenv("EDITOR", " vim -p ", 1);
    EXPECT_EQ(hints::editor_command(), " vim -p ");
    // A blank EDITOR is ignored, while a non-blank one is returned as written, surrounding spaces
    // included.
    setenv("EDITOR", "   ", 1);
    // With none of the others installed, vi, which every POSIX system has.
    EXPECT_EQ(hints::editor_command(), "vi");
    // Each newly created file is chosen over the ones created before it, so micro wins over nano,
    // nano over vim and vim over emacs.
    for (const char* installed : {"emacs", "vim", "nano", "micro"}) {
        std::ofstream(bin.path() / installed) << "";
        EXPECT_EQ(hints::editor_command(), installed);
    }
    unsetenv("EDITOR");
    EXPECT_EQ(hints::editor_command(), "micro");
    // A value that is not valid UTF-8 is ignored like a blank one.
    setenv("EDITOR", "\xFF", 1);
    EXPECT_EQ(hints::editor_command(), "micro");
}

TEST(Hints, ProgramOnPath) {
    EnvironmentGuard path("PATH");
    test_support::TempFolder bin;
    fs::create_directory(bin.path() / "folder-tool");
    std::ofstream(bin.path() / "tool") << "";
    // The missing folder and the empty entry between the colons are skipped, and a folder with the
    // program's name does not count. With PATH unset nothing is found.
    setenv("PATH", ("/nonexistent::" + bin.path().string()).c_str(), 1);
    EXPECT_TRUE(hints::program_on_path("tool"));
    EXPECT_FALSE(hints::program_on_path("folder-tool"));
    EXPECT_FALSE(hints::program_on_path("missing"));
    unsetenv("PATH");
    EXPECT_FALSE(hints::program_on_path("tool"));
}

// Only direct subfolders holding a qel.toml file count, sorted by name. A symlink to a project
// appears under the link's own name. c/deeper lies too deep, and the qel.toml folder does not
// count. The loop back to root and the two links that point at each other are passed over without
// error.
TEST(Hints, ProjectsBelowOneLevelSortedAndSafeWithLinkCycles) {
    test_support::TempFolder root;
    for (std::string_view name : {"b", "a", "c/deeper"}) {
        fs::create_directories(root.path() / name);
        std::ofstream(root.path() / name / "qel.toml") << "";
    }
    fs::create_directories(root.path() / "folder-toml/qel.toml");
    fs::create_directory_symlink(root.path(), root.path() / "loop");
    fs::create_directory_symlink("knot-b", root.path() / "knot-a");
    fs::create_directory_symlink("knot-a", root.path() / "knot-b");
    fs::create_directory_symlink(root.path() / "a", root.path() / "linked");
    auto projects = hints::projects_below(root.path());
    std::vector<fs::path> expected{root.path() / "a", root.path() / "b", root.path() / "linked"};
    EXPECT_EQ(projects, expected);
    EXPECT_TRUE(hints::projects_below(root.path() / "missing").empty());
}

TEST(Hints, GoIntoProjectNote) {
    paths::set_working_folder("/w");
    // Paths are shown relative to the working folder, and names with spaces are quoted. At most
    // five projects are listed and the rest are counted. The working folder is reset afterwards
    // because it is shared by later tests.
    EXPECT_EQ(hints::go_into_project_note({"/w/site"}, "    "), "Go into your project:\n    cd site");
    std::vector<fs::path> seven;
    for (char c = 'a'; c < 'h'; ++c) seven.push_back(fs::path("/w") / std::string(1, c));
    seven[0] = "/w/My Site";
    EXPECT_EQ(hints::go_into_project_note(seven, "  "),
              "Go into one of your projects:\n  cd 'My Site'\n  cd b\n  cd c\n  cd d\n  cd e\n  ...and 2 more");
    paths::set_working_folder(".");
}

}  // namespace
}  // namespace qel
