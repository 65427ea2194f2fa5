// `qel util`: choosing the tool, the checks before each tool, and the tables other commands read.
#include "utils.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// The exact utility list that usage messages print, in the order they must print it.
constexpr std::string_view ALL_TOOLS = "archive, insert, imgtest, vitag, lang, chooseimg, completion, micro";

// The diagnostic `qel WORDS...` gives in `folder`, which must fail.
Diagnostic util_failure(std::vector<std::string> words, const fs::path& folder) {
    // Parses the words as the program does, then calls cmd_util in-process with a fixed date, so
    // no binary is started.
    auto parsed = main::parse_args(words);
    EXPECT_TRUE(std::holds_alternative<Args>(parsed));
    CommandResult result = main::cmd_util(std::get<Args>(parsed), folder, CivilDate{2026, 10, 12});
    EXPECT_TRUE(std::holds_alternative<Diagnostic>(result));
    // If the call unexpectedly succeeded, the EXPECT above has already recorded it. A default
    // Diagnostic is returned so callers can still compare fields.
    if (auto* diagnostic = std::get_if<Diagnostic>(&result)) return *diagnostic;
    return {};
}

// TOOL_TABLE and TOOL_NAMES must match in length and in order, entry by entry. COMMAND_TABLE must
// start with init and end with help, have no version entry, and contain no single quote in any
// description.
TEST(UtilDispatch, Tables) {
    ASSERT_EQ(main::TOOL_TABLE.size(), main::TOOL_NAMES.size());
    for (std::size_t i = 0; i < main::TOOL_NAMES.size(); ++i) EXPECT_EQ(main::TOOL_TABLE[i].name, main::TOOL_NAMES[i]);
    EXPECT_EQ(main::COMMAND_TABLE.front().name, "init");
    EXPECT_EQ(main::COMMAND_TABLE.back().name, "help");
    for (const CommandInfo& command : main::COMMAND_TABLE) {
        EXPECT_NE(command.name, "version");
        EXPECT_EQ(command.description.find('\''), std::string_view::npos) << command.name;
    }
}

// Every case must fail with usage code 1006. Options after util are not looked at until a tool is
// chosen. A close misspelling gets a "Did you mean" note before the list, while a distant one gets
// only the list. Matching is case-sensitive, so "Lang" is unknown yet suggested as lang. Another
// tool's option is refused against util, and imgtest without an image asks for one.
TEST(UtilDispatch, ChoosingTheTool) {
    struct Case {
        std::string_view name;
        std::vector<std::string> words;
        std::string message;
        std::vector<std::string> notes;
    };
    const std::string utilities = ::fmt::format("Utilities: {}", ALL_TOOLS);
    const Case cases[] = {
        {"no tool", {"util"}, ::fmt::format("which utility? {}", ALL_TOOLS), {"Help: qel help util"}},
        {"no tool, options not looked at", {"util", "--install"}, ::fmt::format("which utility? {}", ALL_TOOLS),
         {"Help: qel help util"}},
        {"near name", {"util", "chooseim"}, "unknown utility 'chooseim'", {"Did you mean: qel util chooseimg", utilities}},
        {"case counts", {"util", "Lang"}, "unknown utility 'Lang'", {"Did you mean: qel util lang", utilities}},
        {"far name", {"util", "xyzzy"}, "unknown utility 'xyzzy'", {utilities}},
        {"option of another tool", {"util", "lang", "--install"}, "unknown option --install for 'util'", {}},
        {"image word missing", {"util", "imgtest"}, "which image? For example: qel util imgtest photo.jpg", {}},
    };
    // This folder has no qel.toml, so every case runs outside a project. imgtest still reaches its
    // missing-word message here.
    TempFolder outside;
    for (const Case& c : cases) {
        Diagnostic diagnostic = util_failure(c.words, outside.path());
        EXPECT_EQ(diagnostic.code, 1006) << c.name;
        EXPECT_EQ(diagnostic.message, c.message) << c.name;
        EXPECT_EQ(diagnostic.notes, c.notes) << c.name;
    }
}

// Outside a project, insert, archive, vitag and lang fail with 1005 although their word is also
// missing, so the project check runs first. With an empty qel.toml present, each moves on to its
// own missing-word message; imgtest gives the same message in both places.
TEST(UtilDispatch, ProjectIsCheckedBeforeTheMissingWord) {
    TempFolder outside;
    for (std::string tool : {"insert", "archive", "vitag", "lang"}) {
        EXPECT_EQ(util_failure({"util", tool}, outside.path()).code, 1005) << tool;
    }
    TempFolder project;
    project.write("qel.toml", "");
    EXPECT_EQ(util_failure({"util", "insert"}, project.path()).message, "which snippet? For example: qel util insert notice");
    EXPECT_EQ(util_failure({"util", "archive"}, project.path()).message,
              "which page? For example: qel util archive karaoke-101 2026 spring");
    EXPECT_EQ(util_failure({"util", "imgtest"}, project.path()).message,
              "which image? For example: qel util imgtest photo.jpg");
}

// --install is completion's own option, so it must not be reported as unknown. The test ignores
// whatever else the call says about nosh.
TEST(UtilDispatch, CompletionAcceptsInstall) {
    TempFolder outside;
    Diagnostic diagnostic = util_failure({"util", "completion", "nosh", "--install"}, outside.path());
    EXPECT_EQ(diagnostic.message.find("unknown option"), std::string::npos) << diagnostic.message;
}

// Runs the real binary. A failure becomes exit status 1, and the diagnostic appears on stderr as
// "error[qel1006 usage]: ..." with each note on its own line, indented two spaces.
TEST(UtilDispatch, ProgramEndsWithStatusOne) {
    TempFolder folder;
    TempFolder captures;
    auto outcome = test_support::run_program({"util"}, folder.path(), captures.path());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, ::fmt::format("error[qel1006 usage]: which utility? {}\n  Help: qel help util\n", ALL_TOOLS));
    EXPECT_EQ(outcome.out, "");
}

// "util help" must behave exactly like "help util" in stdout, stderr and status. Only the first
// word after help is carried over ("vitag"); the words after it are dropped.
TEST(UtilDispatch, UtilHelpIsHelpUtil) {
    TempFolder folder;
    TempFolder captures;
    const std::pair<std::vector<std::string>, std::vector<std::string>> pairs[] = {
        {{"util", "help"}, {"help", "util"}},
        {{"util", "help", "vitag", "extra", "words"}, {"help", "util", "vitag"}},
    };
    for (const auto& [util_words, help_words] : pairs) {
        auto via_util = test_support::run_program(util_words, folder.path(), captures.path());
        auto via_help = test_support::run_program(help_words, folder.path(), captures.path());
        EXPECT_EQ(via_util.out, via_help.out);
        EXPECT_EQ(via_util.err, via_help.err);
        EXPECT_EQ(via_util.status, via_help.status);
    }
}

// util_unreadable_error gives code 2005, with the reason as the message and the path in its own
// field. util_write_error gives 9001, folds path and reason into the message, and leaves path
// empty. set_diagnostic_path adds a path to a util_error diagnostic, whose code is 9001.
TEST(UtilDispatch, ErrorBuilders) {
    Diagnostic unreadable = main::util_unreadable_error("/p/content/a/index.md", "Permission denied");
    EXPECT_EQ(unreadable.code, 2005);
    EXPECT_EQ(unreadable.message, "Permission denied");
    EXPECT_EQ(unreadable.path, "/p/content/a/index.md");
    Diagnostic write = main::util_write_error("/home/x/.zfunc/_qel", "No space left on device");
    EXPECT_EQ(write.code, 9001);
    EXPECT_EQ(write.message, "can't write /home/x/.zfunc/_qel: No space left on device");
    EXPECT_FALSE(write.path);
    Diagnostic moved = main::set_diagnostic_path(main::util_error("boom"), "/p/a.jpg");
    EXPECT_EQ(moved.code, 9001);
    EXPECT_EQ(moved.path, "/p/a.jpg");
}

}  // namespace
}  // namespace qel
