#pragma once
// Next-step hints: the survey of what the user has done so far, the one next step it suggests and
// the printer; and their lookups: the editor to name, programs on PATH, projects below a folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"

namespace qel {

struct ContentScan;

// What the user has done so far in a project (or, without one, which projects lie below).
struct HintStatus {
    std::vector<std::filesystem::path> projects_below;
    // Page files not recorded as starter pages.
    std::vector<std::filesystem::path> own_pages;
    // Pages `qel new` wrote that still hold exactly what it wrote.
    std::vector<std::filesystem::path> untouched_new_pages;
    // Changed starter pages saved no earlier than the newest untouched new page.
    std::vector<std::filesystem::path> edited_sample_pages;
    // '/'-separated paths below content/ of starter pages still present.
    std::vector<std::string> sample_pages_left;
    std::optional<std::filesystem::path> project;
    std::uint64_t preview_runs = 0;
    bool has_heading = false;
    bool has_image = false;
    bool has_code = false;
    bool built = false;
    bool base_url_set = false;
};

}  // namespace qel

namespace qel::hints {

// Appends the '/'-separated paths below `base` of every page file in `folder` and its subfolders,
// depth first in name order; a folder reached twice through links is scanned once.
void scan_pages(const std::filesystem::path& folder, const std::filesystem::path& base, std::vector<std::string>& out);
// `scanned`, the content scan of a build that just ran in the project, stands in for walking and
// reading content/ again when it holds every page file there.
HintStatus next_step_status(const std::optional<std::filesystem::path>& root, bool base_url_set,
                            const ContentScan* scanned = nullptr);
// The step to suggest; `pro` leaves out everything but building and the site's address.
std::optional<std::string> next_step(const HintStatus& status, bool pro);
// The folders of the sample pages left, quoted for the shell, to remove with rm -r.
std::vector<std::string> starter_pages(const std::vector<std::string>& sample_pages_left, const std::filesystem::path& root);
// Prints the extra line and the next step on standard error at `level`.
void show_hints(const std::filesystem::path& root, HintLevel level, bool base_url_set,
                const std::optional<std::string>& extra, bool with_next_step, const ContentScan* scanned = nullptr);

// EDITOR when it is set, UTF-8 and not blank, else the first of micro, nano, vim and emacs on
// PATH, else vi: an editor that is there, for the hints to name and `qel util vitag` to run.
std::string editor_command();
// The editor command, fixed once at start by the program entry.
void set_editor(std::string command);
const std::string& editor();

bool program_on_path(std::string_view name);
// The first `name` in the folders of PATH whose status (links followed) `accept` takes.
std::optional<std::filesystem::path> find_on_path(std::string_view name,
                                                  const std::function<bool(const std::filesystem::file_status&)>& accept);
// The direct subfolders of `folder` that hold a regular file qel.toml, sorted by path.
std::vector<std::filesystem::path> projects_below(const std::filesystem::path& folder);
std::string go_into_project_note(const std::vector<std::filesystem::path>& projects, std::string_view indent);

}  // namespace qel::hints
