#pragma once
// Program entry and command line: parsing, global options, dispatch, and the project lookup that
// every project command shares.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "date.h"
#include "diag.h"

namespace qel {

struct CliOption {
    std::string name;
    std::optional<std::string> value;
};

struct Args {
    std::vector<std::string> positionals;
    std::vector<CliOption> options;
    std::optional<std::string> command;
    std::optional<CivilDate> today;
    // 0 all, 1 pro, 2 off, 255 not given.
    std::uint8_t hints = 255;
};

// The folders a command may read and write; built before its work, enforced by nothing here.
struct SandboxRules {
    std::vector<std::filesystem::path> read;
    std::vector<std::filesystem::path> write;
};

// What a command handler gives back: an exit status, or the one diagnostic that stopped it.
using CommandResult = std::variant<int, Diagnostic>;

}  // namespace qel

namespace qel::main {

inline constexpr std::string_view VERSION = QEL_VERSION;

int main(int argc, char** argv);

// The command line without the program's name; a value-taking option at the end is a usage error.
std::variant<Args, Diagnostic> parse_args(std::span<const std::string> words);
// A usage diagnostic for the first option that is neither global nor one of `own`.
std::optional<Diagnostic> check_options(const Args& args, std::initializer_list<std::string_view> own);
bool has_option(const std::vector<CliOption>& options, std::string_view name);
Diagnostic option_needs_value(std::string_view name);
std::optional<std::string> suggest_command(std::string_view word);
// The command line without the program's name and without --bwrap (with or without a value).
std::vector<std::string> forwarded_args(std::span<const std::string> words);
void print_status_line(std::string_view command, const CivilDate& today);

std::optional<std::filesystem::path> find_project_root(const std::filesystem::path& start);
std::variant<std::filesystem::path, Diagnostic> require_project(const std::filesystem::path& working_folder);
SandboxRules project_sandbox_rules(const std::filesystem::path& project);
SandboxRules content_sandbox_rules(const std::filesystem::path& project);

// `qel` without a command word.
CommandResult status_banner(const Args& args, const std::filesystem::path& working_folder);

CommandResult cmd_init(const Args& args, const CivilDate& today);
CommandResult cmd_preview(const Args& args, const std::filesystem::path& working_folder, const CivilDate& today);
CommandResult cmd_util(const Args& args, const std::filesystem::path& working_folder, const CivilDate& today);
CommandResult cmd_clean(const Args& args, const std::filesystem::path& working_folder);
CommandResult cmd_stats(const Args& args, const std::filesystem::path& working_folder);
CommandResult cmd_import(const Args& args, const CivilDate& today);

}  // namespace qel::main
