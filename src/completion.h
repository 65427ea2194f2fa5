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
// Whether bash-completion is installed where a new bash looks for it.
bool bash_completion_found();
// What to do after installing the bash script, with or without bash-completion to load it.
std::string bash_install_note(bool bash_completion_installed);

}  // namespace qel::main
