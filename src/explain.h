#pragma once
// The explain command: settings, pages and templates with the values in effect.

#include <filesystem>

#include "main.h"

namespace qel::explain {

CommandResult cmd_explain(const Args& args, const std::filesystem::path& working_folder);

}  // namespace qel::explain
