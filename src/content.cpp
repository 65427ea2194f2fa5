#include "content.h"

#include <algorithm>

namespace qel::content {
namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

bool is_ascii_alnum(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A primary language of 2 or 3 lower-case letters, then optionally '-' and 2 to 8 letters or digits.
bool is_language_code(std::string_view code) {
    std::size_t dash = code.find('-');
    std::string_view primary = code.substr(0, dash);
    if (primary.size() < 2 || primary.size() > 3 || !std::all_of(primary.begin(), primary.end(), is_lower)) return false;
    if (dash == std::string_view::npos) return true;
    std::string_view region = code.substr(dash + 1);
    return region.size() >= 2 && region.size() <= 8 && std::all_of(region.begin(), region.end(), is_ascii_alnum);
}

}  // namespace

std::optional<std::string_view> index_file_language(std::string_view name) {
    constexpr std::string_view prefix = "index.";
    constexpr std::string_view suffix = ".md";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string_view code = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!is_language_code(code)) return std::nullopt;
    return code;
}

}  // namespace qel::content
