#pragma once
// Lookups behind the next-step hints: the editor to name, programs on PATH, projects below a folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel::hints {

// EDITOR when it is set and not blank, else micro when it is on PATH, else nano.
std::string editor_command();
// The editor command, fixed once at start by the program entry.
void set_editor(std::string command);
const std::string& editor();

bool program_on_path(std::string_view name);
// The direct subfolders of `folder` that hold a regular file qel.toml, sorted by path.
std::vector<std::filesystem::path> projects_below(const std::filesystem::path& folder);
std::string go_into_project_note(const std::vector<std::filesystem::path>& projects, std::string_view indent);

}  // namespace qel::hints
