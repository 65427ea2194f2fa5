#include "explain.h"

namespace qel::explain {

CommandResult cmd_explain(const Args& args, const std::filesystem::path& working_folder) {
    if (auto problem = main::check_options(args, {"r", "vars", "recursive", "sandbox"})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    main::project_sandbox_rules(std::get<std::filesystem::path>(project));
    return main::not_built_yet("explain");
}

}  // namespace qel::explain
