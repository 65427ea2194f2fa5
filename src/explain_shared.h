#pragma once
// Small helpers that the explainers share.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"

namespace qel::explain {

std::string join(std::span<const std::string> parts, std::string_view separator);
// Whether the path is a folder, links followed; false when it can't be read.
bool is_folder(const std::filesystem::path& path);
// Whether `path` is `folder` or lies below it, component by component.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The folder's entries in listing order; entries the listing can't read are left out, and a
// folder that can't be listed gives none.
std::vector<std::filesystem::directory_entry> folder_entries(const std::filesystem::path& folder);
// The line that says a page is a draft, its own or by a folder's [recursive] table.
inline constexpr std::string_view DRAFT_PAGE_LINE = "  Draft        shown in preview only, never built\n";
// The template a page was rendered with, else the one a page gets without naming one.
std::string page_template(const ExplainContext& context, const std::filesystem::path& page_file);

}  // namespace qel::explain
