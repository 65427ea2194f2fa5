#pragma once
// The built-in help topics.

#include <optional>
#include <string>

#include "main.h"

namespace qel::help {

CommandResult cmd_help(const std::optional<std::string>& topic);
// Every help page as one text.
std::string dump_all();

}  // namespace qel::help
