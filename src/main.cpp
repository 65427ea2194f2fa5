/*
 * Runs the qel command line from start to exit status. `main` records the working folder and
 * editor, `parse_args` splits the words into a command, positionals and options, and
 * `apply_global_values` checks --today and --hints before `run` acts on anything. `run` chooses
 * between a bwrap rerun, the version line, help, the status banner and `dispatch`, which hands the
 * Args to one command handler. Every handler gives back a CommandResult, and `finish` turns that
 * into the exit status, printing a diagnostic if there is one. The project helpers find the folder
 * holding qel.toml and build the sandbox folder lists that the project commands share.
 */
#include "main.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "build.h"
#include "bwrap.h"
#include "codes.h"
#include "config.h"
#include "explain.h"
#include "fmt.h"
#include "help.h"
#include "hints.h"
#include "new.h"
#include "paths.h"
#include "text.h"

namespace qel::main {
namespace {

namespace fs = std::filesystem;

// In this order the did-you-mean search looks at them.
constexpr std::array<std::string_view, 14> COMMANDS{"init",  "new",    "preview", "build", "check",
                                                    "explain", "clean", "config",  "fmt",   "stats",
                                                    "util",  "import", "help",    "version"};

// Long options that take the next word as their value when written without "=": "--port 8080" and
// "--port=8080" both give port the value "8080". Any other long option gets a value only from "=".
constexpr std::array<std::string_view, 7> VALUE_OPTIONS{"port",  "bind",    "today",          "hints",
                                                        "width", "starter", "autodetect-lang"};

// Options that check_options accepts for every command, on top of the command's own list.
constexpr std::array<std::string_view, 4> GLOBAL_OPTIONS{"help", "today", "hints", "bwrap"};

// A word that is not a command but points to one in the unknown-command diagnostic; `publishing`
// adds PUBLISH_NOTE as a second note.
struct Alias {
    std::string_view word;
    std::string_view command;
    bool publishing;
};

// Only unknown_command reads this list; it scans it in order and stops at the first word that
// matches.
constexpr std::array<Alias, 7> ALIASES{{
    {"serve", "preview", false},
    {"server", "preview", false},
    {"dev", "preview", false},
    {"watch", "preview", false},
    {"generate", "build", false},
    {"deploy", "build", true},
    {"publish", "build", true},
}};

constexpr std::string_view PUBLISH_NOTE = "qel builds the site into public/. To publish it: qel help publish";

// Linear search. It serves both the fixed arrays and the initializer lists that handlers pass to
// check_options.
bool contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Code 1006 is the one `finish` treats as a bare usage error, giving it a help note when it
// carries no notes of its own.
Diagnostic usage(std::string message) { return diag::make_diagnostic(1006, std::move(message)); }

// Options given without a value are skipped, so a valueless "-t" never counts as a --today.
const CliOption* first_with_value(const Args& args, std::string_view name) {
    for (const CliOption& option : args.options) {
        if (option.name == name && option.value) return &option;
    }
    return nullptr;
}

// Applies --today and --hints; the first of each that has a value counts.
std::optional<Diagnostic> apply_global_values(Args& args) {
    if (const CliOption* today = first_with_value(args, "today")) {
        auto date = date::parse_date(*today->value);
        if (auto* error = std::get_if<DateError>(&date)) return usage(::fmt::format("--today: {}", error->message));
        date::set_today(std::get<CivilDate>(date));
        args.today = std::get<CivilDate>(date);
    }
    if (const CliOption* hints = first_with_value(args, "hints")) {
        constexpr std::array<std::string_view, 3> levels{"all", "pro", "off"};
        auto level = std::find(levels.begin(), levels.end(), *hints->value);
        if (level == levels.end()) return usage(::fmt::format("--hints can be all, pro or off, not '{}'", *hints->value));
        // The index in `levels` is the stored level, matching the Args.hints comment: "--hints
        // pro" stores 1, and 255 stays only when no --hints has a value.
        args.hints = static_cast<std::uint8_t>(level - levels.begin());
    }
    return std::nullopt;
}

// An alias match returns at once, so "deploy" gets "Did you mean: qel build" plus the publish note
// and no edit-distance suggestion. Any other word gets at most one note, from text::did_you_mean
// over COMMANDS.
Diagnostic unknown_command(const std::string& word) {
    Diagnostic diagnostic = usage(::fmt::format("unknown command '{}'", word));
    for (const Alias& alias : ALIASES) {
        if (alias.word != word) continue;
        diagnostic = diag::diagnostic_with_note(std::move(diagnostic), ::fmt::format("Did you mean: qel {}", alias.command));
        if (alias.publishing) diagnostic = diag::diagnostic_with_note(std::move(diagnostic), PUBLISH_NOTE);
        return diagnostic;
    }
    if (auto suggestion = suggest_command(word)) {
        diagnostic = diag::diagnostic_with_note(std::move(diagnostic), ::fmt::format("Did you mean: qel {}", *suggestion));
    }
    return diagnostic;
}

// Topic for --help. "qel util new --help" gives "util new", while "qel util help --help" and a
// bare "qel util --help" give "util". Without a command the result is empty, which asks for the
// general help.
std::optional<std::string> help_topic(const Args& args) {
    if (!args.command) return std::nullopt;
    if (*args.command == "util" && !args.positionals.empty() && args.positionals.front() != "help") {
        return ::fmt::format("util {}", args.positionals.front());
    }
    return *args.command;
}

// Besides the global options only --dump-all is allowed. With it the program calls
// bwrap::restrict_self before printing everything and exits 0, ignoring any positionals.
CommandResult run_help_command(const Args& args) {
    if (auto problem = check_options(args, {"dump-all"})) return *problem;
    if (has_option(args.options, "dump-all")) {
        bwrap::restrict_self("help");
        ::fmt::print("{}", help::dump_all());
        return 0;
    }
    if (args.positionals.empty()) return help::cmd_help(std::nullopt);
    std::string topic = args.positionals.front();
    // All positionals are joined with single spaces: "qel help util new" asks for the topic "util
    // new".
    for (std::size_t i = 1; i < args.positionals.size(); ++i) topic += " " + args.positionals[i];
    return help::cmd_help(topic);
}

// Precondition: args.command has a value; `run` sends the no-command case to the status banner.
// "version" is not tested here because `run` handles it first, so it would otherwise fall through
// to unknown_command.
CommandResult dispatch(const Args& args, const fs::path& working_folder, const CivilDate& today) {
    const std::string& word = *args.command;
    if (word == "init") return cmd_init(args, today);
    if (word == "new") return new_::cmd_new(args, working_folder, today);
    if (word == "preview") return cmd_preview(args, working_folder, today);
    if (word == "build") return build::cmd_build(args, working_folder, today);
    if (word == "check") return build::cmd_check(args, working_folder);
    if (word == "explain") return explain::cmd_explain(args, working_folder);
    if (word == "clean") return cmd_clean(args, working_folder);
    if (word == "config") return config::cmd_config(args, working_folder);
    if (word == "fmt") return fmt::cmd_fmt(args, working_folder);
    if (word == "stats") return cmd_stats(args, working_folder);
    if (word == "util") return cmd_util(args, working_folder, today);
    if (word == "import") return cmd_import(args, today);
    if (word == "help") return run_help_command(args);
    return unknown_command(word);
}

// Everything after the command line is parsed and the global values are valid.
CommandResult run(const std::vector<std::string>& words, const Args& args, const fs::path& working_folder) {
    // The rerun gets the original words with every --bwrap word removed.
    if (has_option(args.options, "bwrap")) return bwrap::rerun(forwarded_args(words), args, working_folder);
    CivilDate today = args.today ? *args.today : date::run_today();
    if (has_option(args.options, "version") || args.command == "version") {
        ::fmt::print("qel {}\n", VERSION);
        return 0;
    }
    if (has_option(args.options, "help")) return help::cmd_help(help_topic(args));
    if (!args.command) return status_banner(args, working_folder);
    return dispatch(args, working_folder, today);
}

// Every error goes to stderr at the error level, and the exit status is always 1.
int print_error(Diagnostic diagnostic) {
    ::fmt::print(stderr, "{}\n", codes::render_diagnostic(diagnostic, LEVEL_ERROR));
    return 1;
}

// The help note is added only to code 1006 with no notes, so an unknown command that already has a
// did-you-mean note is left as it is.
int finish(CommandResult result) {
    if (int* status = std::get_if<int>(&result)) return *status;
    Diagnostic& diagnostic = std::get<Diagnostic>(result);
    if (diagnostic.code == 1006 && diagnostic.notes.empty()) diagnostic.notes.emplace_back("Help: qel help commands");
    return print_error(std::move(diagnostic));
}

}  // namespace

// Working folder and editor are set before parsing, so every later step can rely on them.
int main(int argc, char** argv) {
    std::error_code error;
    fs::path working_folder = fs::current_path(error);
    // No diagnostic exists yet at this point, so the usage-style message is written out directly.
    if (error) {
        ::fmt::print(stderr, "error[qel1006 usage]: can't read the current directory: {}\n", error.message());
        return 1;
    }
    paths::set_working_folder(working_folder);
    hints::set_editor(hints::editor_command());
    // std::min(argc, 1) skips the program name; with argc 0 the range starts and ends at argv and
    // is empty.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    auto parsed = parse_args(words);
    if (auto* problem = std::get_if<Diagnostic>(&parsed)) return print_error(std::move(*problem));
    Args& args = std::get<Args>(parsed);
    if (auto problem = apply_global_values(args)) return print_error(std::move(*problem));
    return finish(run(words, args, working_folder));
}

// Parsing rules: the first plain word is the command and later plain words are positionals. After
// "--" every word is plain, even "--x". "-h" and "--help" both give help. Any two-character "-x"
// gives option "x" with no value. "-" alone and words such as "-ab" are plain words.
// "--name=value" splits at the first "=".
std::variant<Args, Diagnostic> parse_args(std::span<const std::string> words) {
    Args args;
    bool plain_only = false;
    auto add_plain = [&args](const std::string& word) {
        if (args.command) {
            args.positionals.push_back(word);
        } else {
            args.command = word;
        }
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (plain_only) {
            add_plain(word);
        } else if (word == "--") {
            plain_only = true;
        } else if (word == "-h" || word == "--help") {
            args.options.push_back({"help", std::nullopt});
        } else if (word == "--version") {
            args.options.push_back({"version", std::nullopt});
        } else if (word.size() == 2 && word[0] == '-') {
            args.options.push_back({word.substr(1), std::nullopt});
        } else if (word.size() >= 3 && word.starts_with("--")) {
            std::size_t equals = word.find('=');
            // Name length is `equals - 2`: for "--port=80" equals is 6, so the name is the 4
            // characters "port" and the value is "80".
            CliOption option{word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2), std::nullopt};
            if (equals != std::string::npos) {
                option.value = word.substr(equals + 1);
            } else if (contains(VALUE_OPTIONS, option.name)) {
                // A value option as the last word has nothing to take. Any next word is taken,
                // even one that starts with "-".
                if (i + 1 == words.size()) return option_needs_value(option.name);
                option.value = words[++i];
            }
            args.options.push_back(std::move(option));
        } else {
            add_plain(word);
        }
    }
    return args;
}

// Options are checked in command-line order and the first offender is reported. Its message names
// "qel" when there is no command word.
std::optional<Diagnostic> check_options(const Args& args, std::initializer_list<std::string_view> own) {
    for (const CliOption& option : args.options) {
        if (contains(GLOBAL_OPTIONS, option.name) || contains(own, option.name)) continue;
        return usage(::fmt::format("unknown option --{} for '{}'", option.name, args.command.value_or("qel")));
    }
    return std::nullopt;
}

// Matches by name alone, whether or not the option carries a value.
bool has_option(const std::vector<CliOption>& options, std::string_view name) {
    return std::any_of(options.begin(), options.end(), [name](const CliOption& option) { return option.name == name; });
}

Diagnostic option_needs_value(std::string_view name) { return usage(::fmt::format("--{} needs a value", name)); }

std::optional<std::string> suggest_command(std::string_view word) { return text::did_you_mean(word, COMMANDS); }

std::vector<std::string> forwarded_args(std::span<const std::string> words) {
    std::vector<std::string> forwarded;
    for (const std::string& word : words) {
        if (word != "--bwrap" && !word.starts_with("--bwrap=")) forwarded.push_back(word);
    }
    return forwarded;
}

// The minutes are zero-padded, so 9:05 prints as "09:05" after the version, the command and the
// date stamp.
void print_status_line(std::string_view command, const CivilDate& today) {
    DateTime now = date::now_local();
    ::fmt::print("qel {} {} {} {:02}:{:02}\n", VERSION, command, date::date_stamp(today), now.hour, now.minute);
}

// A qel.toml that is a directory does not count, and a status error counts as no file. The walk
// ends when a relative path runs out (empty parent) or at the root, whose parent is itself.
std::optional<fs::path> find_project_root(const fs::path& start) {
    // Walks the path's own text upward, so folder links can't lead it round in a circle.
    fs::path candidate = start;
    while (true) {
        std::error_code error;
        fs::file_status status = fs::status(candidate / "qel.toml", error);
        if (!error && fs::exists(status) && !fs::is_directory(status)) return candidate;
        fs::path parent = candidate.parent_path();
        if (parent.empty() || parent == candidate) return std::nullopt;
        candidate = std::move(parent);
    }
}

// Diagnostic 1005 carries one note: the init command when no projects lie below the working
// folder, otherwise the hints module's note about going into one of them.
std::variant<fs::path, Diagnostic> require_project(const fs::path& working_folder) {
    if (auto root = find_project_root(working_folder)) return *root;
    Diagnostic diagnostic = diag::make_diagnostic(1005, "no qel project here (no qel.toml in this folder or above)");
    std::vector<fs::path> projects = hints::projects_below(working_folder);
    if (projects.empty()) return diag::diagnostic_with_note(std::move(diagnostic), "Create one: qel init my-website");
    return diag::diagnostic_with_note(std::move(diagnostic), hints::go_into_project_note(projects, "    "));
}

// The .qel folder is created first, with errors ignored. The rules let the command read the whole
// project and write only .qel.
SandboxRules project_sandbox_rules(const fs::path& project) {
    std::error_code ignored;
    fs::create_directories(project / ".qel", ignored);
    return {{project}, {project / ".qel"}};
}

// Same as the project rules, with the content folder placed first in the write list.
SandboxRules content_sandbox_rules(const fs::path& project) {
    SandboxRules rules = project_sandbox_rules(project);
    rules.write.insert(rules.write.begin(), project / "content");
    return rules;
}

// Accepts no options beyond the global ones. The config is loaded with quiet diagnostics so that a
// broken qel.toml does not print while the banner is shown.
CommandResult status_banner(const Args& args, const fs::path& working_folder) {
    if (auto problem = check_options(args, {})) return *problem;
    std::optional<fs::path> project = find_project_root(working_folder);
    std::optional<Config> config;
    if (project) {
        Diagnostics quiet;
        quiet.quiet = true;
        config = config::load_config(*project, quiet);
    }
    HintStatus status = hints::next_step_status(project, config && config->base_url);
    // Called only to create the .qel folder; the returned rules are dropped.
    if (project) project_sandbox_rules(*project);
    ::fmt::print("qel \u2013 Qelmora static site generator. Help: qel help\n");
    if (project) {
        // Trailing slashes are trimmed so the line ends with exactly one "/".
        std::string shown = paths::home_display(*project);
        while (!shown.empty() && shown.back() == '/') shown.pop_back();
        ::fmt::print("Project: {}/\n", shown);
    }
    // A given --hints wins, then the project's config. Without either, for example outside a
    // project, the level is All; every other level passes true to next_step.
    HintLevel level = args.hints != 255 ? static_cast<HintLevel>(args.hints) : config ? config->hints : HintLevel::All;
    if (auto step = hints::next_step(status, level != HintLevel::All)) {
        ::fmt::print("\nNext: {}\n", *step);
    } else {
        ::fmt::print("\nEverything is set up. Commands: qel help commands\n");
    }
    return 0;
}

}  // namespace qel::main
