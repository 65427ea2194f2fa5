// `qel util completion` and `qel util micro`: texts for the shells and for the micro editor.

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "completion.h"
#include "embedded.h"
#include "help.h"
#include "safewrite.h"
#include "text.h"

namespace qel::main {
namespace {

namespace fs = std::filesystem;

// Looks up one of the shell files built into the program; at throws std::out_of_range for a name
// not among them.
const std::string& shell_file(const std::string& name) { return embedded::files("shell").at(name); }

// The template with each "{}" replaced by the next filler, in order.
std::string filled(std::string_view format, std::initializer_list<std::string_view> fillers) {
    // Unlike fmt, any braces other than "{}" stay as they are, which script text needs. Extra
    // fillers are ignored and extra marks stay: "a{}b{}c" with the one filler "1" gives "a1b{}c".
    std::string out;
    auto filler = fillers.begin();
    std::size_t at = 0;
    for (std::size_t mark = format.find("{}"); filler != fillers.end() && mark != std::string_view::npos;
         mark = format.find("{}", at)) {
        out.append(format.substr(at, mark - at)).append(*filler++);
        at = mark + 2;
    }
    return out.append(format.substr(at));
}

// Writes one line per row, "    'name:description'", joined by newlines. Single quotes are removed
// from descriptions so none closes the quoted word early; the build row gives "    'build:Build
// the website into public/'".
template <class Rows>
std::string described_rows(const Rows& rows) {
    std::string out;
    for (const auto& row : rows) {
        std::string description(row.description);
        std::erase(description, '\'');
        out += ::fmt::format("{}    '{}:{}'", out.empty() ? "" : "\n", row.name, description);
    }
    return out;
}

// The names alone, separated by single spaces.
template <class Rows>
std::string row_names(const Rows& rows) {
    std::vector<std::string_view> names;
    for (const auto& row : rows) names.push_back(row.name);
    return text::join(names, " ");
}

// Each help topic followed by a space, with "--dump-all" last.
std::string help_words() {
    std::string out;
    for (const std::string& topic : help::topic_names()) out += topic + " ";
    return out + "--dump-all";
}

// Writes the script to the shell's per-user completion place under HOME, creating its folders
// first. The path goes to stdout and is flushed before the setup note goes to stderr, so the two
// keep their order in a terminal.
CommandResult install(std::string_view shell, const std::string& script) {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return diag::make_diagnostic(1006, "HOME is not set");
    fs::path target = fs::path(home) / (shell == "zsh" ? ".zfunc/_qel" : ".local/share/bash-completion/completions/qel");
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        return diag::make_diagnostic(9001, ::fmt::format("can't create {}: {}", target.parent_path().string(), error.message()));
    }
    if ((error = safewrite::replace_file(target, script))) return util_write_error(target, error.message());
    ::fmt::print("Installed {}\n", target.string());
    std::fflush(stdout);
    ::fmt::print(stderr, "{}\n",
                 shell == "zsh" ? "Add to ~/.zshrc, before compinit:  fpath=(~/.zfunc $fpath)"
                                : bash_install_note(bash_completion_found()));
    return 0;
}

}  // namespace

// True when either loader is a regular file; an error while checking counts as not there.
bool bash_completion_found() {
    // The files a new user's ~/.bashrc on Debian loads bash-completion from, in its order.
    constexpr std::array<const char*, 2> loaders{"/usr/share/bash-completion/bash_completion", "/etc/bash_completion"};
    return std::any_of(loaders.begin(), loaders.end(), [](const char* loader) {
        std::error_code error;
        return fs::is_regular_file(loader, error);
    });
}

std::string bash_install_note(bool bash_completion_installed) {
    if (bash_completion_installed) return "Open a new terminal to use it. bash-completion loads it automatically.";
    return "bash-completion is not installed, so no new terminal loads it by itself.\n"
           "Add this line to ~/.bashrc, then open a new terminal:\n"
           "  source ~/.local/share/bash-completion/completions/qel";
}

std::string zsh_completion_entry(std::span<const ToolInfo> rows) { return described_rows(rows); }
std::string zsh_completion_entry(std::span<const CommandInfo> rows) { return described_rows(rows); }

// Any shell but "zsh" gets the bash script: zsh gets name:description pairs, bash gets bare names.
// The fillers go in order: commands, tools, help words.
std::string completion_script(std::string_view shell) {
    if (shell == "zsh") {
        return filled(shell_file("completion.zsh"),
                      {described_rows(COMMAND_TABLE), described_rows(TOOL_TABLE), help_words()});
    }
    return filled(shell_file("completion.bash"),
                  {row_names(COMMAND_TABLE), row_names(TOOL_TABLE), help_words()});
}

}  // namespace qel::main

namespace qel::utils {

// The shell word defaults to bash. The script goes to stdout and the install hint to stderr, so
// redirecting stdout saves only the script.
CommandResult cmd_completion(const UtilRun& run) {
    std::string shell = run.word(0).value_or("bash");
    if (shell != "bash" && shell != "zsh") {
        return diag::make_diagnostic(1006, ::fmt::format("no completion for '{}'; use bash or zsh", shell));
    }
    std::string script = main::completion_script(shell);
    if (main::has_option(run.args.options, "install")) return main::install(shell, script);
    ::fmt::print("{}", script);
    std::fflush(stdout);
    ::fmt::print(stderr, "To install it: qel util completion {} --install\n", shell);
    return 0;
}

// Prints the built-in micro.lua unchanged, with the pointer to its help on stderr.
CommandResult cmd_micro(const UtilRun&) {
    ::fmt::print("{}", main::shell_file("micro.lua"));
    std::fflush(stdout);
    ::fmt::print(stderr, "Where it goes: qel help micro\n");
    return 0;
}

}  // namespace qel::utils
