#include "fmt.h"

namespace qel::fmt {

CommandResult cmd_fmt(const Args& args, const std::filesystem::path& working_folder) {
    if (auto problem = main::check_options(args, {"check"})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    return main::not_built_yet("fmt");
}

}  // namespace qel::fmt
