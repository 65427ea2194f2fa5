// `qel stats` and its report.

#include "stats.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "bwrap.h"
#include "codes.h"
#include "paths.h"
#include "safewrite.h"
#include "state_folder.h"

namespace qel::utils {
namespace {

// Indexed by the numeric value of config.links, so the order must follow that setting's values.
constexpr std::array<std::string_view, 4> LINK_WORDS{"relative", "root", "absolute", "file"};
// Indexed by the numeric value of config.hints, in the same way.
constexpr std::array<std::string_view, 3> HINT_WORDS{"all", "pro", "off"};

template <class Predicate>
std::size_t count_pages(const ContentScan& scan, Predicate predicate) {
    return static_cast<std::size_t>(std::count_if(scan.pages.begin(), scan.pages.end(), predicate));
}

// The label is padded to 17 columns, so values line up: "pages" with 12 gives "pages" and 12
// spaces, then "12".
void add_row(std::string& out, std::string_view label, const auto& value) { out += ::fmt::format("{:<17}{}\n", label, value); }

// The group's total line and one line per code reported at that level, in code order.
void add_findings(std::string& out, std::string_view group, std::uint8_t level, const Diagnostics& diags) {
    // per_code maps a code to a pair of its level and how many times it was reported; only codes
    // at `level` are counted.
    std::uint64_t total = 0;
    std::string lines;
    for (const auto& [code, counted] : diags.per_code) {
        if (counted.first != level) continue;
        total += counted.second;
        // Each code is shown by its registered name, indented 2 and padded to 30 columns.
        lines += ::fmt::format("  {:<30} {}\n", codes::registered_code(code).name, counted.second);
    }
    // The group name in 16 columns plus a space lines its total up with the rows above; the total
    // comes before its code lines.
    out += ::fmt::format("{:<16} {}\n", group, total) + lines;
}

}  // namespace

std::string stats_report(const ContentScan& scan, const Config& config, const BuildResult& result,
                         const Diagnostics& diags) {
    std::string out = ::fmt::format("qel {}\n", main::VERSION);
    std::size_t aliases = 0;
    // Pages without an aliases list add nothing.
    for (const PageRecord& page : scan.pages) aliases += page.front.aliases ? page.front.aliases->size() : 0;
    add_row(out, "pages", scan.pages.size());
    add_row(out, "dated pages", count_pages(scan, [](const PageRecord& page) { return page.front.published.has_value(); }));
    // A draft counts only when it is set to true; likewise a page is unlisted only when listed is
    // false.
    add_row(out, "drafts", count_pages(scan, [](const PageRecord& page) { return page.front.draft == true; }));
    add_row(out, "unlisted pages", count_pages(scan, [](const PageRecord& page) { return page.front.listed == false; }));
    // Pages that are not a main version are counted as language files.
    add_row(out, "language files", count_pages(scan, [](const PageRecord& page) { return !page.main_version; }));
    add_row(out, "pages with tags", count_pages(scan, [](const PageRecord& page) { return page.front.tags && !page.front.tags->empty(); }));
    add_row(out, "aliases", aliases);
    add_row(out, "editions", count_pages(scan, [](const PageRecord& page) { return page.front.edition.has_value(); }));
    add_row(out, "for-each pages", count_pages(scan, [](const PageRecord& page) { return page.front.for_each.has_value(); }));
    add_row(out, "templated pages", count_pages(scan, [](const PageRecord& page) { return page.front.allow_templating == true; }));
    add_row(out, "templated files", scan.templated.size());
    add_row(out, "assets", scan.copied.size());
    add_row(out, "images", result.plans.size());
    add_row(out, "oldpublic files", result.stats.oldpublic_files);
    add_row(out, "link style", LINK_WORDS[static_cast<std::size_t>(config.links)]);
    add_row(out, "hints", HINT_WORDS[static_cast<std::size_t>(config.hints)]);
    add_row(out, "base-url set", config.base_url ? "true" : "false");
    add_findings(out, "errors", LEVEL_ERROR, diags);
    add_findings(out, "warnings", LEVEL_WARNING, diags);
    // The whole report, version and code names included, is lowered; the cast to unsigned char
    // keeps bytes above 0x7F valid for tolower.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace qel::utils

namespace qel::main {
namespace {

namespace fs = std::filesystem;

// Writes the report unless its folder or file would lead out of the project; the failure's text.
std::optional<std::string> save_report(const fs::path& project, const fs::path& file, std::string_view report) {
    std::error_code error;
    // When the project cannot be resolved, the link checks are skipped and the error's message
    // becomes the failure.
    fs::path canonical = fs::canonical(project, error);
    // The folder and the file are both checked, since a link at either one could place the report
    // outside the project.
    if (!error && (paths::resolves_outside(canonical, file.parent_path()) || paths::link_leaves(canonical, file))) {
        return "a symbolic link leads out of the project";
    }
    if (!error) error = safewrite::replace_file(file, report);
    if (error) return error.message();
    return std::nullopt;
}

}  // namespace

CommandResult cmd_stats(const Args& args, const fs::path& working_folder) {
    // Only `--upload` is accepted, and it is refused with 1006 before any other work.
    if (auto problem = check_options(args, {"upload"})) return *problem;
    if (has_option(args.options, "upload")) {
        return diag::make_diagnostic(1006, "uploading statistics is not available yet; nothing was sent");
    }
    auto found = require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&found)) return std::move(*missing);
    const fs::path& project = std::get<fs::path>(found);
    Diagnostics diags;
    diags.quiet = true;
    std::optional<Config> config = config::load_config(project, diags);
    // A config with errors ends the command with 1001 before anything is built or written.
    if (!config) return diag::make_diagnostic(1001, "qel.toml has errors");
    fs::path folder = project / ".qel" / "stats";
    // The link check comes before create_directories, so folders are never made through a link.
    if (std::optional<Diagnostic> refused = state_folder::refuse_linked_folder(project, folder)) return std::move(*refused);
    std::error_code ignored;
    // A failure to create the folder is ignored here; it shows up when save_report tries to write.
    fs::create_directories(folder, ignored);
    // The project's sandbox rules are set before the process restricts itself.
    project_sandbox_rules(project);
    bwrap::restrict_self("stats");
    BuildOptions options{project / "public", true, true, false, true};
    BuildResult result = build::build_site(*config, options, diags);
    // The report is printed first, so it is shown even when saving it fails.
    std::string report = utils::stats_report(result.scan, *config, result, diags);
    ::fmt::print("{}", report);
    // Flushed so that the report appears before the note on standard error.
    std::fflush(stdout);
    fs::path file = folder / "report.txt";
    if (auto failure = save_report(project, file, report)) {
        return diag::make_diagnostic(9001, ::fmt::format("can't save the report: {}", *failure));
    }
    ::fmt::print(stderr, "\nNo paths, addresses or titles are included. Saved in {}\n", paths::relative_display(file));
    return 0;
}

}  // namespace qel::main
