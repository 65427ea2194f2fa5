// The folder view: what a folder is, one line per entry with its role, and where to go next.
#include <fmt/core.h>

#include <algorithm>

#include "explain.h"
#include "explain_shared.h"
#include "paths.h"
#include "text.h"

namespace qel::explain {

namespace fs = std::filesystem;

namespace {

// Shown as a line but never entered: caches and the built site hold nothing to explain.
bool is_left_closed(const ExplainContext& context, const fs::path& folder) {
    // A "cache" folder counts only when its parent is named ".qel". public/ counts only as the
    // project's own, compared with same_path.
    return (folder.filename() == "cache" && folder.parent_path().filename() == ".qel") || same_path(folder, context.root / "public");
}

}  // namespace

std::string explain_overview(const ExplainContext& context, const fs::path& folder, bool recursive) {
    EntryRole entry = explain_entry(context, folder);
    // The project root itself is shown without the "in project" suffix.
    std::string where = same_path(folder, context.root) ? "" : " in project " + paths::folder_display(context.root);
    std::string text = ::fmt::format("{}{} — {}   qel help {}\n", paths::folder_display(folder), where, entry.role, entry.topic);
    // The walk starts at depth 1, so the first level is indented two spaces below the heading.
    walk_project_tree(context, folder, recursive, 1, text);
    text += "\nOne file in detail: qel explain FILE\n";
    if (is_within(folder, context.root / "templates")) text += "Variables in a template: qel explain --vars templates/page.html\n";
    return text;
}

void walk_project_tree(const ExplainContext& context, const fs::path& folder, bool recursive, std::uint32_t depth,
                       std::string& text) {
    std::vector<fs::directory_entry> entries = folder_entries(folder);
    // The entries are sorted by full path, so the order printed doesn't depend on the listing
    // order.
    std::ranges::sort(entries, [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        std::string name = text::valid_utf8(entry.path().filename().native());
        if (name == ".git") continue;
        EntryRole role = explain_entry(context, entry.path());
        // A refused entry never counts as a subfolder: it gets no trailing slash and is never
        // entered.
        bool subfolder = !role.refused && is_folder(entry.path());
        std::string label = subfolder ? name + "/" : name;
        text += ::fmt::format("{}{:<28} {}\n", std::string(2 * depth, ' '), label, role.role);
        std::error_code error;
        // A failed link check counts as a link, so the walk stays out of the entry rather than
        // risk entering it.
        bool link = entry.is_symlink(error) || error;
        if (recursive && subfolder && !link && !is_left_closed(context, entry.path())) {
            walk_project_tree(context, entry.path(), recursive, depth + 1, text);
        }
    }
}

}  // namespace qel::explain
