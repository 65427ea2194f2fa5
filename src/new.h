#pragma once
// The new command: add a page. (The namespace is new_ because new is a keyword.)

#include <filesystem>

#include "main.h"

namespace qel::new_ {

CommandResult cmd_new(const Args& args, const std::filesystem::path& working_folder, const CivilDate& today);

}  // namespace qel::new_
