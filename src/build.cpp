#include "build.h"

#include <fmt/core.h>

namespace qel::build {

CommandResult cmd_build(const Args& args, const std::filesystem::path& working_folder, const CivilDate&) {
    if (auto problem = main::check_options(args, {"strict", "drafts"})) return *problem;
    if (!args.positionals.empty()) {
        return diag::make_diagnostic(1006, ::fmt::format("build takes no arguments, got '{}'", args.positionals.front()));
    }
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    return main::not_built_yet("build");
}

CommandResult cmd_check(const Args& args, const std::filesystem::path& working_folder) {
    if (auto problem = main::check_options(args, {"strict"})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    return main::not_built_yet("check");
}

}  // namespace qel::build
