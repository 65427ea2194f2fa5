/*
 * Path, listing and text helpers for the explainers. The filesystem calls use error-code
 * overloads, so a missing or unreadable path yields false or a short list instead of an exception.
 */
#include "explain_shared.h"

#include <algorithm>
#include <system_error>

namespace qel::explain {

namespace fs = std::filesystem;

// A separator goes in only once the result is non-empty, so leading empty parts vanish: {"", "a",
// "", "b"} with ", " gives "a, , b".
std::string join(std::span<const std::string> parts, std::string_view separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool is_within(const fs::path& path, const fs::path& folder) {
    auto inside = path.begin();
    for (const fs::path& part : folder) {
        // Empty components, such as a trailing slash leaves, are skipped on both sides, so "docs/"
        // counts as within "docs". The comparison is lexical only and resolves no links or "..".
        if (part.empty()) continue;
        while (inside != path.end() && inside->empty()) ++inside;
        if (inside == path.end() || *inside != part) return false;
        ++inside;
    }
    return true;
}

bool same_path(const fs::path& a, const fs::path& b) { return is_within(a, b) && is_within(b, a); }

std::vector<fs::directory_entry> folder_entries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator next(folder, error);
    while (!error && next != fs::directory_iterator()) {
        entries.push_back(*next);
        next.increment(error);
    }
    return entries;
}

std::string page_template(const ExplainContext& context, const fs::path& page_file) {
    const auto& templates = context.result.page_templates;
    if (auto found = templates.find(page_file); found != templates.end()) return found->second;
    return std::string(DEFAULT_TEMPLATE_NAME);
}

}  // namespace qel::explain
