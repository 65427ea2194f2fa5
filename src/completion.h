#pragma once
// The texts of the completion and micro tools of `qel util`.

#include <span>
#include <string>
#include <string_view>

#include "utils.h"

namespace qel::main {

// The script for "bash" or "zsh", filled from the command, tool and help-topic tables.
std::string completion_script(std::string_view shell);
// One "    'NAME:DESCRIPTION'" line per row, apostrophes left out of the descriptions.
std::string zsh_completion_entry(std::span<const ToolInfo> rows);
std::string zsh_completion_entry(std::span<const CommandInfo> rows);

}  // namespace qel::main
