#pragma once
// The config command: list, show and change settings in qel.toml.

#include <filesystem>

#include "main.h"

namespace qel::config {

CommandResult cmd_config(const Args& args, const std::filesystem::path& working_folder);

}  // namespace qel::config
