#pragma once
// The fmt command: tidy the front matter of every page.

#include <filesystem>

#include "main.h"

namespace qel::fmt {

CommandResult cmd_fmt(const Args& args, const std::filesystem::path& working_folder);

}  // namespace qel::fmt
