/*
 * Tests the command-line front end: splitting words into command, options and positionals,
 * checking options against what a command allows, suggesting a command for a typo, finding the
 * project folder upward from a start folder, sandbox rules, and the status line. Folder tests
 * build real trees inside a TempFolder. One test changes the process-wide working folder and sets
 * it back to '.' at its end.
 */
#include "main.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "codes.h"
#include "paths.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Fails the test when parsing gave a Diagnostic, yet still returns an empty Args so the caller's
// checks fail instead of std::get throwing.
Args parsed(std::vector<std::string> words) {
    auto result = main::parse_args(words);
    EXPECT_TRUE(std::holds_alternative<Args>(result));
    return std::holds_alternative<Args>(result) ? std::get<Args>(result) : Args{};
}

// Renders options in order as [name] or [name=value], so a single string comparison checks names,
// values and their order.
std::string options_text(const Args& args) {
    std::string text;
    for (const CliOption& option : args.options) {
        text += "[" + option.name + (option.value ? "=" + *option.value : "") + "]";
    }
    return text;
}

std::string positionals_text(const Args& args) {
    std::string text;
    for (const std::string& word : args.positionals) text += "<" + word + ">";
    return text;
}

// '--today' takes the next word as its value even when it looks like an option, so '--today
// --drafts build' has no drafts flag. After '--' every word is positional, yet a command may still
// follow it. '-h' and '--help' both become help, and '--name=value' splits at the first '=' only.
// A lone '-' is taken as the command, and a dash word of several letters such as '-rx' lands among
// the positionals, like plain words after the command.
TEST(Main, ParseArgs) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> command;
        std::string options;
        std::string positionals;
    };
    const Case cases[] = {
        {{"build", "--drafts", "--today", "2026-01-05"}, "build", "[drafts][today=2026-01-05]", ""},
        {{"--today", "--drafts", "build"}, "build", "[today=--drafts]", ""},
        {{"--", "build"}, "build", "", ""},
        {{"build", "--", "--drafts", "-h"}, "build", "", "<--drafts><-h>"},
        {{"-h", "--help", "--version", "-r", "-x"}, std::nullopt, "[help][help][version][r][x]", ""},
        {{"--strict=no", "--port=", "--x=a=b"}, std::nullopt, "[strict=no][port=][x=a=b]", ""},
        {{"-", "-rx", "help", "codes", "extra"}, "-", "", "<-rx><help><codes><extra>"},
        {{"--help=x", "--hints", "pro"}, std::nullopt, "[help=x][hints=pro]", ""},
        {{}, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        Args args = parsed(c.words);
        EXPECT_EQ(args.command, c.command);
        EXPECT_EQ(options_text(args), c.options);
        EXPECT_EQ(positionals_text(args), c.positionals);
    }
}

// Each option that needs a value fails with usage code 1006 when it is the last word.
TEST(Main, ParseArgsValueAtTheEnd) {
    for (std::string name : {"port", "bind", "today", "hints", "width", "starter", "autodetect-lang"}) {
        std::vector<std::string> words{"build", "--" + name};
        auto result = main::parse_args(words);
        ASSERT_TRUE(std::holds_alternative<Diagnostic>(result)) << name;
        EXPECT_EQ(codes::render_diagnostic(std::get<Diagnostic>(result), 2),
                  "error[qel1006 usage]: --" + name + " needs a value");
    }
}

// Besides those the command allows, options such as today, hints, bwrap and help pass for any
// command. Only the first unknown option is reported, so --draft is named and --x is not. With no
// command the message names 'qel', and the short -r is shown as --r. has_option wants the exact
// name.
TEST(Main, CheckOptions) {
    Args args = parsed({"build", "--strict=no", "--today=x", "--hints=all", "--bwrap", "-h", "--draft", "--x"});
    auto problem = main::check_options(args, {"strict", "drafts"});
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message, "unknown option --draft for 'build'");
    EXPECT_EQ(problem->code, 1006);
    EXPECT_FALSE(main::check_options(parsed({"build", "--drafts", "--bwrap"}), {"strict", "drafts"}));
    EXPECT_EQ(main::check_options(parsed({"-r"}), {})->message, "unknown option --r for 'qel'");
    EXPECT_TRUE(main::has_option(args.options, "strict"));
    EXPECT_FALSE(main::has_option(args.options, "stric"));
}

// A swapped, missing or changed letter maps to the intended command, case is ignored, and a word
// far from every command gives no suggestion.
TEST(Main, SuggestCommand) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"buidl", "build"}, {"biuld", "build"}, {"nwe", "new"},   {"chek", "check"},
        {"hlep", "help"},   {"xyzzy", std::nullopt}, {"Build", "build"}, {"ini", "init"},
        {"confg", "config"}, {"cleen", "clean"},
    };
    for (const auto& [word, suggestion] : cases) EXPECT_EQ(main::suggest_command(word), suggestion) << word;
}

// The search climbs from the start folder and counts only a file named qel.toml, returning the
// nearest folder that has one. The start folder itself counts, and finding none gives an empty
// result.
TEST(Main, FindProjectRoot) {
    test_support::TempFolder root;
    fs::path outer = root.path() / "outer";
    fs::path inner = outer / "inner";
    fs::create_directories(inner / "content/posts");
    fs::create_directories(inner / "sub/qel.toml");
    std::ofstream(outer / "qel.toml") << "";
    EXPECT_EQ(main::find_project_root(inner / "sub"), outer);  // a folder named qel.toml is no project
    std::ofstream(inner / "qel.toml") << "";
    EXPECT_EQ(main::find_project_root(inner / "content/posts"), inner);
    EXPECT_EQ(main::find_project_root(outer), outer);
    EXPECT_FALSE(main::find_project_root(root.path()));
}

// a/back links to a, so the start path names the same folder again and again; the search must
// still end, first with no result and then with the root once the root holds qel.toml.
TEST(Main, FindProjectRootThroughFolderLinkCycle) {
    test_support::TempFolder root;
    fs::create_directories(root.path() / "a");
    fs::create_directory_symlink(root.path() / "a", root.path() / "a/back");
    fs::path start = root.path() / "a/back/back/back";
    EXPECT_FALSE(main::find_project_root(start));
    std::ofstream(root.path() / "qel.toml") << "";
    EXPECT_EQ(main::find_project_root(start), root.path());
}

// The working folder is set to the temp root, and the cd lines below name the projects relative to
// it; it is set back to '.' at the end.
TEST(Main, RequireProjectNotes) {
    test_support::TempFolder root;
    paths::set_working_folder(root.path());
    auto missing = main::require_project(root.path());
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(missing));
    EXPECT_EQ(codes::render_diagnostic(std::get<Diagnostic>(missing), 2),
              "error[qel1005 no-project]: no qel project here (no qel.toml in this folder or above)\n"
              "  Create one: qel init my-website");
    // Two subfolders each hold a qel.toml, so the note gives one cd line per project in sorted
    // order and quotes the name with a space. 'site b' sorts first because a space sorts below
    // '-'.
    for (std::string_view name : {"site b", "site-a"}) {
        fs::create_directories(root.path() / name);
        std::ofstream(root.path() / name / "qel.toml") << "";
    }
    auto two = main::require_project(root.path());
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(two));
    EXPECT_EQ(std::get<Diagnostic>(two).notes,
              std::vector<std::string>{"Go into one of your projects:\n    cd 'site b'\n    cd site-a"});
    paths::set_working_folder(".");
}

// Making the project rules creates the .qel folder. Project rules read the whole project and write
// only to .qel; content rules also allow writing the content folder.
TEST(Main, SandboxRulesCreateQelFolder) {
    test_support::TempFolder root;
    SandboxRules project = main::project_sandbox_rules(root.path());
    EXPECT_TRUE(fs::is_directory(root.path() / ".qel"));
    EXPECT_EQ(project.read, std::vector<fs::path>{root.path()});
    EXPECT_EQ(project.write, std::vector<fs::path>{root.path() / ".qel"});
    SandboxRules content = main::content_sandbox_rules(root.path());
    EXPECT_EQ(content.write, (std::vector<fs::path>{root.path() / "content", root.path() / ".qel"}));
}

// The line shows version, command, date, ISO week and weekday, then the current time. 2026-12-01
// is a Tuesday in ISO week 49. The clock follows the real time, so only its shape is checked:
// HH:MM and a newline, six characters after the fixed head.
TEST(Main, StatusLineShowsTheRunsTodayAndTheClock) {
    ::testing::internal::CaptureStdout();
    main::print_status_line("build", {2026, 12, 1});
    std::string line = ::testing::internal::GetCapturedStdout();
    const std::string head = "qel 0.1.43 build 2026-12-01 w49 Tue ";
    ASSERT_EQ(line.size(), head.size() + 6) << line;
    EXPECT_TRUE(line.starts_with(head)) << line;
    std::string clock = line.substr(head.size());
    EXPECT_TRUE(std::isdigit(clock[0]) && std::isdigit(clock[1]) && clock[2] == ':' && std::isdigit(clock[3]) &&
                std::isdigit(clock[4]) && clock[5] == '\n')
        << line;
}

}  // namespace
}  // namespace qel
