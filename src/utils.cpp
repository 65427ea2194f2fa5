/*
 * Routes "qel util" subcommands to their tools, and gives the tools shared helpers. cmd_util takes
 * the first positional as the tool's name, answers "help" itself, and finds the tool's ToolRoute.
 * run_tool then checks options, the project and the first word, in that order, before calling the
 * tool with a UtilRun. A tool reads its own words through UtilRun::word and words, which skip the
 * tool's name. The rest builds the diagnostics tools return, reads project files while refusing
 * links that lead out of the project or, for skeleton files, to its dotfiles, and edits front
 * matter by splicing re-serialized TOML back into a page and tidying it.
 */
#include "utils.h"

#include <fmt/core.h>

#include <algorithm>

#include "config.h"
#include "content.h"
#include "fmt.h"
#include "help.h"
#include "paths.h"
#include "text.h"
#include "toml/toml.h"

namespace qel {

// Positional 0 is the tool's name, so this is empty when only the name was given.
std::vector<std::string> UtilRun::words() const {
    if (args.positionals.size() < 2) return {};
    return {args.positionals.begin() + 1, args.positionals.end()};
}

// Index 0 is the first word after the tool's name; nullopt when the index is past the last word.
std::optional<std::string> UtilRun::word(std::size_t index) const {
    if (index + 1 >= args.positionals.size()) return std::nullopt;
    return args.positionals[index + 1];
}

}  // namespace qel

namespace qel::main {
namespace {

namespace fs = std::filesystem;

using Tool = CommandResult (*)(const UtilRun&);

// The checks every tool makes before its work, in the order they are made.
struct ToolRoute {
    // Matched exactly against the first positional.
    std::string_view name;
    // Every tool has at most one option of its own; empty for none.
    std::string_view own_option;
    bool needs_project;
    // The usage message when the tool's first word is missing; empty when it needs none.
    std::string_view missing_word;
    Tool tool;
};

// Searched in order by name; only archive, insert and imgtest require a first word.
const std::array<ToolRoute, 8> ROUTES{{
    {"archive", "", true, "which page? For example: qel util archive karaoke-101 2026 spring", utils::cmd_archive},
    {"insert", "", true, "which snippet? For example: qel util insert notice", utils::cmd_insert},
    {"imgtest", "width", false, "which image? For example: qel util imgtest photo.jpg", utils::cmd_imgtest},
    {"vitag", "", true, "", utils::cmd_vitag},
    {"lang", "write", true, "", utils::cmd_lang},
    {"chooseimg", "", false, "", utils::cmd_chooseimg},
    {"completion", "install", false, "", utils::cmd_completion},
    {"micro", "", false, "", utils::cmd_micro},
}};

std::string tool_list() {
    std::string list;
    // Joined with ", ", with no separator at either end.
    for (std::string_view name : TOOL_NAMES) list.append(list.empty() ? "" : ", ").append(name);
    return list;
}

// Every usage problem shares code 1006.
Diagnostic usage(std::string message) { return diag::make_diagnostic(1006, std::move(message)); }

Diagnostic unknown_tool(const std::string& word) {
    // The suggestion note comes first, only when did_you_mean finds one; the list of utilities is
    // always the last note.
    Diagnostic diagnostic = usage(::fmt::format("unknown utility '{}'", word));
    if (auto suggestion = text::did_you_mean(word, TOOL_NAMES)) {
        diagnostic.notes.push_back(::fmt::format("Did you mean: qel util {}", *suggestion));
    }
    diagnostic.notes.push_back(::fmt::format("Utilities: {}", tool_list()));
    return diagnostic;
}

CommandResult util_help(const Args& args) {
    // "qel util help" shows the util topic and "qel util help archive" shows "util archive"; any
    // further words are ignored.
    if (args.positionals.size() < 2) return help::cmd_help("util");
    return help::cmd_help(::fmt::format("util {}", args.positionals[1]));
}

CommandResult run_tool(const ToolRoute& route, const Args& args, const fs::path& working_folder,
                       const CivilDate& today) {
    // Options are checked first, so an unknown option is reported even outside a project; only the
    // route's own option is allowed.
    auto problem = route.own_option.empty() ? check_options(args, {}) : check_options(args, {route.own_option});
    if (problem) return *problem;
    // project stays empty unless the route needs one, and a missing project is reported before a
    // missing word.
    UtilRun run{args, working_folder, today, std::nullopt};
    if (route.needs_project) {
        auto project = require_project(working_folder);
        if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
        run.project = std::get<fs::path>(project);
    }
    if (!route.missing_word.empty() && !run.word(0)) return usage(std::string(route.missing_word));
    return route.tool(run);
}

Diagnostic with_path(std::uint16_t code, std::string_view message, const fs::path& path) {
    Diagnostic diagnostic = diag::make_diagnostic(code, std::string(message));
    diagnostic.path = path.string();
    return diagnostic;
}

}  // namespace

CommandResult cmd_util(const Args& args, const fs::path& working_folder, const CivilDate& today) {
    if (args.positionals.empty()) {
        // With no positionals, the usage message lists the tools and adds a note pointing to help.
        return diag::diagnostic_with_note(usage(::fmt::format("which utility? {}", tool_list())), "Help: qel help util");
    }
    const std::string& word = args.positionals.front();
    // Checked before the routes, so no tool can be named "help".
    if (word == "help") return util_help(args);
    auto route = std::find_if(ROUTES.begin(), ROUTES.end(), [&word](const ToolRoute& r) { return r.name == word; });
    if (route == ROUTES.end()) return unknown_tool(word);
    return run_tool(*route, args, working_folder, today);
}

Diagnostic util_read_error(const fs::path& path, std::string_view error) {
    // Read errors show the path relative to the display base; write errors below show the full
    // path.
    return diag::make_diagnostic(7004, ::fmt::format("can't read {}: {}", paths::relative_display(path), error));
}

Diagnostic util_write_error(const fs::path& path, std::string_view error) {
    return diag::make_diagnostic(9001, ::fmt::format("can't write {}: {}", path.string(), error));
}

// These two keep the path in the diagnostic's path field instead of the message.
Diagnostic util_unreadable_error(const fs::path& path, std::string_view error) { return with_path(2005, error, path); }

Diagnostic util_write_error_at(const fs::path& path, std::string_view error) { return with_path(9001, error, path); }

Diagnostic util_error(std::string_view error) { return diag::make_diagnostic(9001, std::string(error)); }

Diagnostic nothing_changed_error(const fs::path& path, std::string_view text) {
    // Reported as a usage problem (1006), with the path first and the text after it.
    return usage(::fmt::format("{}: {}; nothing was changed", paths::relative_display(path), text));
}

Diagnostic set_diagnostic_path(Diagnostic diagnostic, const fs::path& path) {
    diagnostic.path = path.string();
    return diagnostic;
}

}  // namespace qel::main

namespace qel::utils {

namespace fs = std::filesystem;

// Sets quiet on the caller's collector and leaves it set; any failure to load becomes the one 1001
// diagnostic, however many errors the collector holds.
std::variant<Config, Diagnostic> quiet_settings(const fs::path& project, Diagnostics& quiet) {
    quiet.quiet = true;
    std::optional<Config> config = config::load_config(project, quiet);
    if (!config) return diag::make_diagnostic(1001, "qel.toml has errors");
    return std::move(*config);
}

// A purely textual check that rejects absolute names and any segment that is exactly "..":
// "a/../b" fails, while "a/..b", "a/./b" and "" pass. Because start may reach the size, a trailing
// "/" checks an empty last segment.
bool stays_inside(std::string_view name) {
    if (name.starts_with('/')) return false;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// A project that can't be made canonical counts as leading out. The walk climbs to the nearest
// ancestor that exists, where a dangling link counts as existing, and goes no higher than the
// project. A folder yet to be created is judged by its existing part: project/new/deep, with
// neither folder present, is judged as the project.
bool leads_out(const fs::path& project, fs::path folder) {
    std::error_code error;
    fs::path canonical_project = fs::canonical(project, error);
    if (error) return true;
    while (!fs::exists(fs::symlink_status(folder, error)) && folder.has_parent_path() && folder != project) {
        folder = folder.parent_path();
    }
    return paths::resolves_outside(canonical_project, folder);
}

std::variant<std::string, ReadProblem> read_project_text(const fs::path& project, const fs::path& file) {
    std::error_code error;
    fs::path canonical_project = fs::canonical(project, error);
    if (error) return ReadProblem{error.message()};
    // The link check applies only to a file that exists; a missing file goes on to
    // read_regular_file, which reports its own failure.
    if (fs::exists(fs::symlink_status(file, error)) && paths::resolves_outside(canonical_project, file)) {
        return ReadProblem{"it leads out of the project"};
    }
    auto bytes = paths::read_regular_file(file);
    if (auto* failure = std::get_if<paths::ReadFailure>(&bytes)) return ReadProblem{std::move(failure->message)};
    std::string& text = std::get<std::string>(bytes);
    // Any ill-formed sequence makes valid_utf8 change the text, so the comparison rejects it.
    if (text::valid_utf8(text) != text) return ReadProblem{"not UTF-8 text"};
    return std::move(text);
}

std::variant<std::string, ReadProblem> read_skel_text(const fs::path& project, const fs::path& file) {
    auto text = read_project_text(project, file);
    if (std::holds_alternative<ReadProblem>(text)) return text;
    std::error_code error;
    const fs::path canonical_project = fs::canonical(project, error);
    // A file reached through a link, either its own or a linked folder on its way, must not
    // resolve to an unpublished dotfile of the project; the error codes of these calls are not
    // checked.
    const bool through_link = fs::is_symlink(file, error) || paths::first_linked_folder(project, file.parent_path());
    if (!through_link) return text;
    const fs::path target = fs::canonical(file, error);
    if (auto dot_path = content::unpublished_dot_path(canonical_project, {}, target)) {
        return ReadProblem{::fmt::format("it leads to '{}', a dotfile of the project", *dot_path)};
    }
    return text;
}

std::variant<std::string, TomlProblem> with_front_matter_edited(std::string_view text, const FrontFound& found,
                                                                const std::function<void(toml::Table&)>& edit) {
    // On a parse failure, edit never runs and the page is left untouched.
    toml::ParseResult parsed = toml::parse(found.front);
    if (!parsed) return TomlProblem{parsed.error.message};
    edit(parsed.document->root());
    // Only the bytes from front_start to front_start plus the front's size are replaced; the
    // delimiters and the body stay byte for byte.
    return ::fmt::format("{}{}{}", text.substr(0, found.front_start), parsed.document->to_string(),
                         text.substr(found.front_start + found.front.size()));
}

std::variant<std::string, TomlProblem> edit_front_matter(std::string_view text, const FrontFound& found,
                                                         const std::function<void(toml::Table&)>& edit) {
    auto edited = with_front_matter_edited(text, found, edit);
    // Parse problems pass through unchanged; only an edited page is tidied.
    if (auto* page = std::get_if<std::string>(&edited)) return tidied_page(std::move(*page));
    return edited;
}

std::string with_new_front_matter(std::string_view text, const std::function<void(toml::Table&)>& fill) {
    toml::Document document;
    // fill starts from an empty table, and the result goes, wrapped in "+++" lines, before the
    // whole text.
    fill(document.root());
    return tidied_page(::fmt::format("+++\n{}+++\n{}", document.to_string(), text));
}

std::string tidied_page(std::string text) {
    std::optional<std::string> tidied = fmt::fmt_file(text);
    // When fmt_file gives nothing, the page is returned as built.
    return tidied ? std::move(*tidied) : std::move(text);
}

}  // namespace qel::utils
