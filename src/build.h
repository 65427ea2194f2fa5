#pragma once
// The build and check commands.

#include <filesystem>

#include "main.h"

namespace qel::build {

CommandResult cmd_build(const Args& args, const std::filesystem::path& working_folder, const CivilDate& today);
CommandResult cmd_check(const Args& args, const std::filesystem::path& working_folder);

}  // namespace qel::build
