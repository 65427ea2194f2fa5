// The build and check commands.

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "build.h"
#include "bwrap.h"
#include "hints.h"
#include "paths.h"
#include "text.h"
#include "progress.h"
#include "state_folder.h"

namespace qel::build {

namespace fs = std::filesystem;

namespace {

// Runs the build and check commands. Both check options, find the project root, load the config
// and call build_site. build creates public/ and .qel, locks the build, sandboxes itself and
// prints a summary built from BuildStats. In that summary, frequent warning types are summed up.
// check collects every diagnostic quietly, then prints only those about the optional PATH
// argument, matched through next_diagnostic_for_path and is_about. Both return 1 on errors, 2 for
// warnings with --strict, and 0 otherwise.
constexpr std::size_t SHOWN_WARNINGS = 20;
// A warning type seen more often than this is summed up in one entry.
constexpr std::size_t LISTED_OF_ONE_TYPE = 3;

std::string seconds(std::chrono::nanoseconds time) {
    // 1.234 seconds prints as "1.23s".
    return ::fmt::format("{:.2f}s", std::chrono::duration<double>(time).count());
}

std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

std::string_view first_line(std::string_view text) {
    // A text without '\n' is kept whole. A trailing '\r' from a CRLF line is dropped.
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    return text;
}

std::optional<std::string_view> warning_type(std::string_view text) {
    std::size_t start = text.find("warning[");
    if (start == std::string_view::npos) return std::nullopt;
    // The type runs from "warning[" up to, but not including, ']'. For example, "warning[qel5004]
    // x" gives "warning[qel5004".
    return warning_type_prefix(text, start);
}

// Each warning as it is, except that a type seen more than three times becomes one entry.
std::vector<std::string> warning_entries(const std::vector<std::string>& warnings) {
    // Keys view the warning texts, which outlive this map.
    std::map<std::string_view, std::size_t> per_type;
    for (const std::string& warning : warnings) {
        if (auto type = warning_type(warning)) ++per_type[*type];
    }
    std::vector<std::string> entries;
    std::set<std::string_view> summed_up;
    for (const std::string& warning : warnings) {
        auto type = warning_type(warning);
        // Warnings without a type, and types seen at most three times, are listed as they are.
        if (!type || per_type[*type] <= LISTED_OF_ONE_TYPE) {
            entries.push_back(warning);
        } else if (summed_up.insert(*type).second) {
            // The "]" completes the cut-off type. Five warnings of one type give "5 warnings of
            // type warning[qel5004] (first: ...)".
            entries.push_back(::fmt::format("{} warnings of type {}] (first: {})", per_type[*type], *type, first_line(warning)));
        }
    }
    return entries;
}

std::string warnings_section(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return {};
    std::string section = ::fmt::format("  {} warning{}:\n", warnings.size(), plural(warnings.size()));
    std::vector<std::string> entries = warning_entries(warnings);
    // At most 20 entries are printed, each cut to its first line.
    for (std::size_t index = 0; index < std::min(entries.size(), SHOWN_WARNINGS); ++index) {
        section += ::fmt::format("    {}\n", first_line(entries[index]));
    }
    if (warnings.size() > SHOWN_WARNINGS) {
        section += ::fmt::format("    \u2026 and {} more above\n", warnings.size() - SHOWN_WARNINGS);
    }
    return section;
}

std::string pages_line(const BuildStats& stats) {
    std::string drafts;
    if (stats.drafts_skipped == 1) drafts = ", 1 draft skipped";
    if (stats.drafts_skipped > 1) drafts = ::fmt::format(", {} drafts skipped", stats.drafts_skipped);
    // 2 drafts with 5 files give ", 2 drafts skipped (and 5 files in their folders)".
    if (const std::size_t files = stats.draft_files.size(); files > 0) {
        drafts += ::fmt::format(" (and {} file{} in {} folder{})", text::group_thousands(files), plural(files),
                                stats.drafts_skipped > 1 ? "their" : "its", stats.drafts_skipped > 1 ? "s" : "");
    }
    return ::fmt::format("  Pages       {}{}\n", text::group_thousands(stats.pages), drafts);
}

std::string full_summary(const BuildStats& stats, const Diagnostics& diags, std::string_view sandbox) {
    // Each subtraction is clamped at zero, so timers that overlap never show a negative "other".
    auto other = std::max(stats.total_time - stats.template_time, std::chrono::nanoseconds{0});
    other = std::max(other - stats.image_time, std::chrono::nanoseconds{0});
    std::string summary = ::fmt::format("Built in {}  (templates {}, images {}, other {})\n", seconds(stats.total_time),
                                        seconds(stats.template_time), seconds(stats.image_time), seconds(other));
    summary += pages_line(stats);
    if (stats.images > 0) {
        summary += ::fmt::format("  Images      {} \u2192 {} files, {} encoded, {} cached\n", text::group_thousands(stats.images),
                                 text::group_thousands(stats.image_files), text::group_thousands(stats.encoded),
                                 text::group_thousands(stats.cached));
    }
    summary += ::fmt::format("  Output      {} written, {} unchanged, {} removed\n", text::group_thousands(stats.written),
                             text::group_thousands(stats.unchanged), text::group_thousands(stats.removed));
    if (stats.oldpublic_files > 0) {
        std::string replaced;
        if (stats.oldpublic_replaced > 0) replaced = ::fmt::format(", {} replaced by new pages", stats.oldpublic_replaced);
        summary += ::fmt::format("  oldpublic   {} files{}\n", text::group_thousands(stats.oldpublic_files), replaced);
    }
    summary += ::fmt::format("  Links       {} internal OK\n", text::group_thousands(stats.internal_links));
    // Checks read "OK" only when there are no errors and no warnings.
    bool clean = diags.errors.empty() && diags.warnings.empty();
    summary += ::fmt::format("  Checks      {}\n", clean ? "OK" : "see below");
    summary += ::fmt::format("  Sandbox     {}\n", sandbox);
    for (const SkippedOutput& skipped : stats.skipped) {
        summary += ::fmt::format("  Skipped     {}: {}\n", skipped.output_path, skipped.reason);
    }
    for (const std::string& kept : stats.changed_dot_entries) {
        // A dot entry that was changed after qel wrote it is kept, and named here instead of being
        // deleted silently.
        summary += ::fmt::format("  Kept        public/{}: no longer published, but changed since qel wrote it; "
                                 "delete it if it should go\n",
                                 kept);
    }
    return summary;
}

std::optional<Diagnostic> create_project_folders(const fs::path& root) {
    // public/ is created before .qel. The first folder that fails ends the loop with diagnostic
    // 9001.
    for (const fs::path& folder : {root / "public", root / ".qel"}) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            return diag::make_diagnostic(9001, ::fmt::format("can't create {}: {}", paths::folder_display(folder), error.message()));
        }
    }
    return std::nullopt;
}

// Prints the selected texts, each on its own line; gives how many there were.
std::size_t print_selected(const std::vector<std::string>& texts, std::span<const fs::path> filters, bool folder) {
    std::size_t printed = 0;
    std::size_t next = 0;
    // Each call advances `next` past the text it returns, so the loop visits every matching text
    // once, in order.
    while (const std::string* text = next_diagnostic_for_path(texts, next, filters, folder)) {
        ::fmt::print("{}\n", *text);
        ++printed;
    }
    return printed;
}

bool names_something(const fs::path& path) {
    std::error_code error;
    // symlink_status counts a dangling symlink as something. A status error counts as nothing.
    return fs::exists(fs::symlink_status(path, error));
}

// The typed path with its first part that names nothing replaced by the nearest name in its
// folder, when that names something.
std::optional<std::string> nearest_existing(const fs::path& working_folder, const fs::path& typed) {
    fs::path found;
    // The leading parts that exist are kept as they are. Only the first missing part is corrected.
    for (auto part = typed.begin(); part != typed.end(); ++part) {
        if (names_something(working_folder / found / *part)) {
            found /= *part;
            continue;
        }
        std::vector<std::string> names;
        std::error_code error;
        // A folder that can't be read leaves no names, so there is no suggestion.
        for (const fs::directory_entry& entry : fs::directory_iterator(working_folder / found, error)) {
            names.push_back(entry.path().filename().string());
        }
        // The names are sorted so did_you_mean sees them in a fixed order, whatever the directory
        // order.
        std::ranges::sort(names);
        std::vector<std::string_view> candidates(names.begin(), names.end());
        std::optional<std::string> near = text::did_you_mean(part->string(), candidates);
        if (!near) return std::nullopt;
        fs::path corrected = found / *near;
        // The rest of the typed path follows the corrected part. For example, "contnet/post.md"
        // becomes "content/post.md" only if that file exists.
        for (++part; part != typed.end(); ++part) corrected /= *part;
        if (!names_something(working_folder / corrected)) return std::nullopt;
        return corrected.string();
    }
    // Reached only when every part exists, which leaves nothing to correct.
    return std::nullopt;
}

// A PATH that names nothing is most likely a typo, and checking nothing would pass as a success.
Diagnostic nothing_at(const fs::path& working_folder, const std::string& typed) {
    // The typed path goes through valid_utf8 so bytes that aren't UTF-8 can't break the message.
    Diagnostic diagnostic = diag::make_diagnostic(1006, ::fmt::format("no file or folder '{}'", text::valid_utf8(typed)));
    std::optional<std::string> near = nearest_existing(working_folder, typed);
    return diag::diagnostic_with_note(std::move(diagnostic), near ? ::fmt::format("Did you mean '{}'?", text::valid_utf8(*near))
                                                                  : std::string("See: qel help check"));
}

// Whether a folder shown as `shown` holds the working folder: it is shown as "." or by ".." steps
// alone, and every path in the working folder is shown without a "..".
bool holds_working_folder(std::string_view shown) {
    if (shown == ".") return true;
    for (std::size_t at = 0; at <= shown.size(); at += 3) {
        // "../.." passes at 0 and 3 and stops at 6. "..x" and "../" fail, and so does an empty
        // text, whose first two characters are not "..".
        if (shown.substr(at, 2) != ".." || (at + 2 < shown.size() && shown[at + 2] != '/')) return false;
    }
    return true;
}

// Whether a rendered text is about the path shown as `shown`, or with `below` about a path below
// it.
bool is_about(std::string_view text, std::string_view shown, bool below) {
    // A text that doesn't start with the shown path leaves `rest` empty, and the checks below fail
    // on it.
    const std::string_view rest = text.starts_with(shown) ? text.substr(shown.size()) : std::string_view();
    // "path:" means the text is about that very path.
    if (rest.starts_with(':')) return true;
    if (!below) return false;
    // Below "..", "../x" is; "../../x" is not.
    if (rest.starts_with('/') && !rest.substr(1).starts_with("../")) return true;
    const bool without_path = text.starts_with("error[qel") || text.starts_with("warning[qel");
    // A folder holding the working folder contains every path shown without "..". Texts that name
    // no path, and texts that start with "../", are left out.
    return holds_working_folder(shown) && !without_path && !text.starts_with("../");
}

// Whether the folder is the project root or holds it, so everything checked lies below it.
bool holds(const fs::path& folder, const fs::path& root) {
    // When the folder is the root itself, the relative path is ".", which is non-empty and not
    // "..", so this gives true.
    const fs::path rest = paths::canonical_or_given(root).lexically_relative(folder);
    return !rest.empty() && *rest.begin() != "..";
}

}  // namespace

std::string_view warning_type_prefix(std::string_view text, std::size_t start) {
    // A start past the end is clamped, which gives an empty prefix.
    std::string_view rest = text.substr(std::min(start, text.size()));
    return rest.substr(0, rest.find(']'));
}

const std::string* next_diagnostic_for_path(const std::vector<std::string>& texts, std::size_t& next,
                                            std::span<const fs::path> filters, bool folder) {
    std::vector<std::string> shown;
    // The filters are turned into their shown form on each call.
    for (const fs::path& filter : filters) shown.push_back(paths::relative_display(filter));
    while (next < texts.size()) {
        const std::string& text = texts[next++];
        auto about = [&text, folder](const std::string& path) { return is_about(text, path, folder); };
        // With no filters, every text is returned.
        if (shown.empty() || std::ranges::any_of(shown, about)) return &text;
    }
    return nullptr;
}

std::string build_summary(const BuildStats& stats, const Diagnostics& diags, std::string_view sandbox) {
    // A build that failed before writing left public/ untouched.
    if (stats.failed) {
        return ::fmt::format("Build failed: {} error{}. Nothing was written to public/.\n", diags.error_count,
                             plural(diags.error_count));
    }
    // Errors of a build that went on to write came from writing: public/ holds part of this build.
    if (diags.error_count > 0) {
        return ::fmt::format("Build failed: {} error{} while writing public/: {} written, {} unchanged, {} removed.\n",
                             diags.error_count, plural(diags.error_count), text::group_thousands(stats.written),
                             text::group_thousands(stats.unchanged), text::group_thousands(stats.removed));
    }
    // "No changes" needs nothing written, nothing removed and no kept dot entries. Warnings are
    // still appended.
    std::string summary = stats.written == 0 && stats.removed == 0 && stats.changed_dot_entries.empty()
                              ? ::fmt::format("No changes. ({})\n", seconds(stats.total_time))
                              : full_summary(stats, diags, sandbox);
    return summary + warnings_section(diags.warnings);
}

CommandResult cmd_build(const Args& args, const fs::path& working_folder, const CivilDate& today) {
    // Only --strict and --drafts are accepted.
    if (auto problem = main::check_options(args, {"strict", "drafts"})) return *problem;
    if (!args.positionals.empty()) {
        return diag::make_diagnostic(1006, ::fmt::format("build takes no arguments, got '{}'", args.positionals.front()));
    }
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    const fs::path& root = std::get<fs::path>(project);
    main::print_status_line("build", today);
    Diagnostics diags;
    std::optional<Config> config = config::load_config(root, diags);
    // A config that can't be loaded ends the command with 1.
    if (!config) return 1;
    // The project folders exist before the lock is taken.
    if (auto failure = create_project_folders(root)) return std::move(*failure);
    // Two builds writing one public/ at once would trip over each other's files.
    auto locked = state_folder::lock_build(root);
    if (auto* failure = std::get_if<Diagnostic>(&locked)) return std::move(*failure);
    // The sandbox's text is shown in the summary's Sandbox line.
    SandboxStatus sandbox = bwrap::restrict_self("build");
    BuildOptions options;
    options.output_dir = root / "public";
    options.drafts = main::has_option(args.options, "drafts");
    BuildResult result = build_site(*config, options, diags);
    diag::print_report(build_summary(result.stats, diags, sandbox.text));
    // Flushed so the summary comes out before anything the hints print.
    std::fflush(stdout);
    if (diags.error_count > 0) return 1;
    // The "built" flag is set only by a build without errors.
    progress::set_flag(root, "built");
    // 255 means no hint level was given on the command line, so the config's level applies.
    HintLevel level = args.hints != 255 ? static_cast<HintLevel>(args.hints) : config->hints;
    hints::show_hints(root, level, config->base_url.has_value(), std::nullopt, true, &result.scan);
    return !diags.warnings.empty() && main::has_option(args.options, "strict") ? 2 : 0;
}

CommandResult cmd_check(const Args& args, const fs::path& working_folder) {
    // Only --strict is accepted. Only the first PATH is used.
    if (auto problem = main::check_options(args, {"strict"})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    const fs::path& root = std::get<fs::path>(project);
    // Findings name a link by its own path when the build read it as it found it (in content/ or
    // templates/), and name the file it leads to when the build found that file elsewhere.
    const bool path_given = !args.positionals.empty();
    std::vector<fs::path> filters;
    bool folder = false;
    if (path_given) {
        const std::string& typed = args.positionals.front();
        // A PATH that names nothing fails at once, with a suggestion when one is near.
        if (!names_something(working_folder / typed)) return nothing_at(working_folder, typed);
        fs::path followed = paths::canonical_or_given(working_folder / typed);
        std::error_code error;
        folder = fs::is_directory(followed, error);
        // A folder holding the project root needs no filter, since every finding lies below it.
        // Any other path is matched both as named and by its resolved form, when the two differ.
        if (!folder || !holds(followed, root)) {
            filters.push_back(path_as_named(working_folder, typed));
            if (followed != filters.front()) filters.push_back(std::move(followed));
        }
    }
    Diagnostics settings_diags;
    // With a PATH given, settings findings are kept quiet. Their site checks still carry over.
    settings_diags.quiet = path_given;
    std::optional<Config> config = config::load_config(root, settings_diags);
    if (!config) return 1;
    main::project_sandbox_rules(root);
    Diagnostics diags;
    // Findings are collected without printing and filtered below.
    diags.quiet = true;
    diags.site_checks = settings_diags.site_checks;
    BuildOptions options;
    options.output_dir = root / "public";
    // keep_going makes one run collect every finding, not stop at the first error.
    options.keep_going = true;
    options.check_only = true;
    build_site(*config, options, diags);
    // Errors print before warnings. The counts cover only the selected texts.
    std::size_t errors = print_selected(diags.errors, filters, folder);
    std::size_t warnings = print_selected(diags.warnings, filters, folder);
    if (errors > 0) return 1;
    // "Checks OK." is printed only for a whole-project check with no errors and no warnings.
    if (!path_given && warnings == 0) ::fmt::print("Checks OK.\n");
    return warnings > 0 && main::has_option(args.options, "strict") ? 2 : 0;
}

}  // namespace qel::build
