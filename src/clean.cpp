// `qel clean`: deletes the cache folder.

#include <fmt/core.h>

#include <system_error>

#include "main.h"
#include "paths.h"
#include "state_folder.h"

namespace qel::main {

namespace fs = std::filesystem;

CommandResult cmd_clean(const Args& args, const fs::path& working_folder) {
    if (auto problem = check_options(args, {})) return *problem;
    auto found = require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&found)) return std::move(*missing);
    const fs::path& project = std::get<fs::path>(found);
    project_sandbox_rules(project);
    fs::path cache = project / ".qel" / "cache";
    std::error_code error;
    if (!fs::exists(fs::status(cache, error))) {
        ::fmt::print("Nothing to clean.\n");
        return 0;
    }
    auto cant_delete = [&cache](const std::string& why) {
        return diag::make_diagnostic(9001, ::fmt::format("can't delete {}: {}", paths::folder_display(cache), why));
    };
    // A linked .qel could lead the deletion out of the project.
    fs::path canonical = fs::canonical(project, error);
    if (error) return cant_delete(error.message());
    if (paths::resolves_outside(canonical, cache.parent_path())) {
        return cant_delete(".qel/ is a symbolic link that leads out of the project");
    }
    // A build, or a running preview's rebuild, would lose the images it is converting.
    auto locked = state_folder::lock_build(project);
    if (auto* failure = std::get_if<Diagnostic>(&locked)) return std::move(*failure);
    fs::remove_all(cache, error);
    if (error) return cant_delete(error.message());
    ::fmt::print("Deleted {}\n", paths::folder_display(cache));
    return 0;
}

}  // namespace qel::main
