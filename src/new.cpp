#include "new.h"

namespace qel::new_ {

CommandResult cmd_new(const Args& args, const std::filesystem::path& working_folder, const CivilDate&) {
    if (auto problem = main::check_options(args, {})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    return main::not_built_yet("new");
}

}  // namespace qel::new_
