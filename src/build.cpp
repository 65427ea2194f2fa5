#include "build.h"

#include <fmt/core.h>

#include <system_error>

#include "config.h"
#include "content.h"
#include "paths.h"

namespace qel::build {

CommandResult cmd_build(const Args& args, const std::filesystem::path& working_folder, const CivilDate& today) {
    if (auto problem = main::check_options(args, {"strict", "drafts"})) return *problem;
    if (!args.positionals.empty()) {
        return diag::make_diagnostic(1006, ::fmt::format("build takes no arguments, got '{}'", args.positionals.front()));
    }
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    const std::filesystem::path& root = std::get<std::filesystem::path>(project);
    main::print_status_line("build", today);
    Diagnostics diags;
    std::optional<Config> config = config::load_config(root, diags);
    if (!config) return 1;
    for (const std::filesystem::path& folder : {root / "public", root / ".qel"}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return diag::make_diagnostic(9001, ::fmt::format("can't create {}: {}", paths::folder_display(folder), error.message()));
    }
    return main::not_built_yet("build");
}

CommandResult cmd_check(const Args& args, const std::filesystem::path& working_folder) {
    if (auto problem = main::check_options(args, {"strict"})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    main::project_sandbox_rules(std::get<std::filesystem::path>(project));
    // With a PATH, only the findings about that file count: their texts begin with its display form.
    std::optional<std::string> about;
    if (!args.positionals.empty()) {
        std::filesystem::path joined = working_folder / args.positionals.front();
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::canonical(joined, error);
        about = paths::relative_display(error ? joined : canonical) + ":";
    }
    Diagnostics settings_diags;
    settings_diags.quiet = about.has_value();
    std::optional<Config> config = config::load_config(std::get<std::filesystem::path>(project), settings_diags);
    if (!config) return 1;
    Diagnostics diags;
    diags.quiet = true;
    diags.site_checks = settings_diags.site_checks;
    content::scan_content(*config, diags);
    auto print_selected = [&about](const std::vector<std::string>& texts) {
        std::size_t printed = 0;
        for (const std::string& text : texts) {
            if (about && !text.starts_with(*about)) continue;
            ::fmt::print("{}\n", text);
            ++printed;
        }
        return printed;
    };
    std::size_t errors = print_selected(diags.errors);
    std::size_t warnings = print_selected(diags.warnings);
    if (errors > 0) return 1;
    if (!about && warnings == 0) ::fmt::print("Checks OK.\n");
    return warnings > 0 && main::has_option(args.options, "strict") ? 2 : 0;
}

}  // namespace qel::build
