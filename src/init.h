#pragma once
// qel init: a new project from one of the built-in starter sites.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "date.h"
#include "diag.h"

namespace qel::init {

// The built-in starters, in table order: kitchen-sink, minimal.
std::vector<std::string> starter_names();
// One starter's files in table order as (relative path, contents); "gitignore" becomes ".gitignore".
std::vector<std::pair<std::string, std::string>> starter_files(std::string_view starter);
Diagnostic starter_config_invalid();

// The starter placeholders filled: [[qel:title]] with the title as the inside of a TOML string,
// [[qel:today]] and [[qel:today-N]] with the date stamps of today and of N days before it.
std::string fill_placeholders(std::string_view text, std::string_view title, const CivilDate& today);

// Creates the project `name` (joined to the working folder) from the starter and records its
// sample pages; gives the new project folder. Never writes into anything that exists already.
// `read_folders` are further folders the caller reads while setting the project up; they are
// declared for a sandbox, which restricts nothing on this platform.
std::variant<std::filesystem::path, Diagnostic> init_project(std::string_view name, std::string_view starter,
                                                             std::optional<HintLevel> hints, const CivilDate& today,
                                                             const std::vector<std::filesystem::path>& read_folders = {});

}  // namespace qel::init
