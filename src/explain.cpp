/*
 * Implements the explain command. cmd_explain checks the options and finds the project, then
 * either prints the bubblewrap command line for --sandbox or loads the configuration, builds the
 * site and passes the resulting context to explanation. explanation chooses what to describe from
 * the first positional argument: a refused entry on the way to it, the variables of a page or
 * template with --vars, or, through path_text, the oldpublic word, a site address, a folder
 * overview or a file's details. Build diagnostics are collected quietly, and only their presence
 * shows up as a hint after the report.
 */
#include "explain.h"

#include <fmt/core.h>

#include <system_error>

#include "bwrap.h"
#include "debug.h"
#include "explain_shared.h"
#include "paths.h"
#include "render.h"

namespace qel::explain {

namespace fs = std::filesystem;

namespace {

// bubblewrap is the whole sandbox: qel restricts nothing of its own, inside it or without it.
std::string sandbox_text(const fs::path& root, const fs::path& working_folder) {
    // Falls back to the bare name "qel" when the program's own file cannot be found.
    fs::path program = bwrap::program_file().value_or("qel");
    const std::vector<std::string> build{"build"};
    std::vector<std::string> command = bwrap::bwrap_command(program, root, working_folder, build, false);
    return ::fmt::format("qel build --bwrap runs:\n{}\n", bwrap::shell_quote_command(command)) +
           "\nqel does not restrict itself: without --bwrap it has every right your user has.\n"
           "See: qel help security\n";
}

// The page whose file is the path; for a template, the first page rendered with it.
std::optional<std::size_t> page_for_variables(const ExplainContext& context, const fs::path& path) {
    const auto& pages = context.result.scan.pages;
    // A path outside templates/ that is no page's file has no page. For a template, the name below
    // templates/ is used, so templates/post.html becomes "post.html", and the first source using
    // it that is a page is chosen.
    if (auto page = page_index_of_file(pages, path)) return page;
    std::string rel = paths::slash_path(context.root, path);
    if (!rel.starts_with("templates/")) return std::nullopt;
    for (const fs::path& source : sources_using_template(context, rel.substr(std::string_view("templates/").size()))) {
        if (auto page = page_index_of_file(pages, source)) return page;
    }
    return std::nullopt;
}

std::variant<std::string, Diagnostic> variables_text(const ExplainContext& context, const fs::path& path) {
    std::optional<std::size_t> page = page_for_variables(context, path);
    // An index without an entry in page_objects is treated like no page, so only objects that
    // exist are read.
    if (!page || *page >= context.result.page_objects.size()) {
        return diag::make_diagnostic(
            1006, ::fmt::format("{} is not a page or a template used by a page", paths::relative_display(path)));
    }
    std::vector<std::string> rows;
    debug::describe_value("page", jinja::Value(context.result.page_objects[*page]), 1, false, 0, rows);
    debug::describe_value("site", render::site_value(context.config), 1, false, 0, rows);
    const PageRecord& record = context.result.scan.pages[*page];
    return ::fmt::format("Variables when rendering {} ({}):\n\n", paths::relative_display(record.file), record.url) +
           join(rows, "\n") + "\n" +
           "\nFunctions: pages(glob, unlisted=false, old=false, lang=...), highlight_css(theme)\n"
           "In a template, {% debug %} shows the same in 'qel preview'.\n";
}

bool is_oldpublic_word(std::string_view typed) {
    while (typed.ends_with('/')) typed.remove_suffix(1);
    return typed == "oldpublic";
}

// An address typed with its leading '/' means the site, not the machine's own folders: `qel
// explain /` explains the front page, not the file system's root.
bool names_site_address(const ExplainContext& context, std::string_view typed, const fs::path& resolved) {
    return typed.starts_with('/') && !is_within(resolved, context.root);
}

// The first entry from the project root down to the typed path that the build reads nothing of,
// such as a link out of the project: that entry is explained in the path's place, so nothing
// through it is entered or read. Steps are taken as typed, up to a "..".
std::optional<fs::path> refused_on_the_way(const ExplainContext& context, const fs::path& working_folder,
                                           const std::string& typed) {
    const fs::path joined = working_folder / typed;
    fs::path walked;
    // Walks the components of the joined path; if typed is absolute, the join replaces the working
    // folder, so the walk starts from the typed path's root.
    for (const fs::path& part : joined) {
        if (part == "..") break;
        // Empty parts come from a trailing separator and "." changes nothing, so both are skipped.
        if (part.empty() || part == ".") continue;
        walked /= part;
        // Only steps strictly inside the root are checked: for root /p and typed "a/b" from /p,
        // /p/a and then /p/a/b are tested.
        if (is_within(walked, context.root) && !same_path(walked, context.root) && refused_entry(context, walked)) {
            return walked;
        }
    }
    return std::nullopt;
}

std::variant<std::string, Diagnostic> path_text(const ExplainContext& context, const std::string& typed,
                                                const fs::path& resolved, bool recursive) {
    std::error_code error;
    // The error_code overload does not throw; a missing path gives a not-found status, and the
    // tests below then just fail.
    fs::file_status status = fs::status(resolved, error);
    // The word means the explanation of oldpublic unless a regular file of that name exists here.
    if (is_oldpublic_word(typed) && !fs::is_regular_file(status)) return explain_oldpublic(context);
    if (names_site_address(context, typed, resolved)) {
        // When the site has no such address, the file system checks below take over.
        if (auto text = explain_output_path(context.result, typed)) return std::move(*text);
    }
    if (fs::is_directory(status)) return explain_overview(context, resolved, recursive);
    // symlink_status lets a dangling link count as existing, so the link itself is explained.
    if (fs::exists(fs::symlink_status(resolved, error))) return explain_details(context, resolved);
    // Last resort: the typed text as a site address even without a leading '/'.
    if (auto text = explain_output_path(context.result, typed)) return std::move(*text);
    return diag::make_diagnostic(1006, ::fmt::format("'{}' is not a file here, nor an address on the site", typed));
}

std::variant<std::string, Diagnostic> explanation(const ExplainContext& context, const Args& args,
                                                  const fs::path& working_folder) {
    bool recursive = main::has_option(args.options, "r") || main::has_option(args.options, "recursive");
    if (args.positionals.empty()) return explain_overview(context, working_folder, recursive);
    const std::string& typed = args.positionals.front();
    // Checked before the path is resolved, so an entry such as a link out of the project is
    // explained without anything through it being followed.
    if (auto refused = refused_on_the_way(context, working_folder, typed)) return explain_details(context, *refused);
    fs::path resolved = build::path_as_named(working_folder, typed);
    if (main::has_option(args.options, "vars")) return variables_text(context, resolved);
    return path_text(context, typed, resolved, recursive);
}

}  // namespace

CommandResult cmd_explain(const Args& args, const fs::path& working_folder) {
    if (auto problem = main::check_options(args, {"r", "vars", "recursive", "sandbox"})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    fs::path root = paths::canonical_or_given(std::get<fs::path>(project));
    if (main::has_option(args.options, "sandbox")) {
        ::fmt::print("{}", sandbox_text(root, working_folder));
        return 0;
    }
    Diagnostics diags;
    // Build diagnostics are kept from printing during explain; only their error count is used
    // after the report.
    diags.quiet = true;
    std::optional<Config> config = config::load_config(root, diags);
    if (!config) return diag::make_diagnostic(1001, "qel.toml has errors; run 'qel build' to see them");
    main::project_sandbox_rules(root);
    BuildOptions options{root / "public", true, true, false, true};
    ExplainContext context{root, std::move(*config), {}, {}};
    context.result = build::build_site(context.config, options, diags);
    context.published_dot_entries = dot_record::read_record(root);
    auto text = explanation(context, args, working_folder);
    if (auto* problem = std::get_if<Diagnostic>(&text)) return std::move(*problem);
    diag::print_report(std::get<std::string>(text));
    // Printed to stderr so the report on stdout stays apart from the hint.
    if (diags.error_count > 0) ::fmt::print(stderr, "\nThe project has errors. See them: qel check\n");
    return 0;
}

}  // namespace qel::explain
