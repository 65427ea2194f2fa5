#include "hints.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "paths.h"
#include "text.h"

namespace qel::hints {
namespace {

namespace fs = std::filesystem;

std::string& editor_cell() {
    static std::string command;
    return command;
}

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::string editor_command() {
    const char* value = std::getenv("EDITOR");
    if (value != nullptr) {
        std::string_view editor = value;
        if (text::valid_utf8(editor) == editor && !text::trim(editor).empty()) return std::string(editor);
    }
    return program_on_path("micro") ? "micro" : "nano";
}

void set_editor(std::string command) { editor_cell() = std::move(command); }

const std::string& editor() { return editor_cell(); }

bool program_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view folders = path;
    while (true) {
        std::size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // An empty entry stands for the current folder.
        if (is_file(fs::path(folder.empty() ? "." : folder) / name)) return true;
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

std::vector<fs::path> projects_below(const fs::path& folder) {
    std::vector<fs::path> projects;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return projects;
    // Only one level is looked at, so folder links, even ones that form a cycle, are read once.
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        std::error_code type_error;
        if (entries->is_directory(type_error) && is_file(entries->path() / "qel.toml")) {
            projects.push_back(entries->path());
        }
    }
    std::sort(projects.begin(), projects.end());
    return projects;
}

std::string go_into_project_note(const std::vector<fs::path>& projects, std::string_view indent) {
    constexpr std::size_t shown = 5;
    std::string note = projects.size() == 1 ? "Go into your project:" : "Go into one of your projects:";
    for (std::size_t i = 0; i < projects.size() && i < shown; ++i) {
        note += ::fmt::format("\n{}cd {}", indent, paths::shell_quoted_display_path(projects[i]));
    }
    if (projects.size() > shown) note += ::fmt::format("\n{}...and {} more", indent, projects.size() - shown);
    return note;
}

}  // namespace qel::hints
