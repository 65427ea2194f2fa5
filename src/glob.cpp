#include "glob.h"

#include <vector>

namespace qel::glob {
void split_segments(std::string_view text, std::vector<std::string_view>& parts) {
    parts.clear();
    while (true) {
        std::size_t slash = text.find('/');
        parts.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) return;
        text.remove_prefix(slash + 1);
    }
}

bool glob_match(std::string_view pattern, std::string_view path) {
    std::vector<std::string_view> pattern_segments;
    std::vector<std::string_view> path_segments;
    split_segments(pattern, pattern_segments);
    split_segments(path, path_segments);
    return glob_match_segments(pattern_segments, path_segments);
}

bool glob_match_segments(std::span<const std::string_view> pattern, std::span<const std::string_view> path) {
    // Whether the pattern's segments from i on match the path's from j on, for one i at a time
    // from the last: each pair is decided once, so patterns of many "**" stay polynomial.
    std::vector<char> next(path.size() + 1, 0), here(path.size() + 1, 0);
    next[path.size()] = 1;
    for (std::size_t i = pattern.size(); i-- > 0;) {
        const bool last = i + 1 == pattern.size();
        bool rest_matches_later = false;  // next[k] for some k >= j
        for (std::size_t j = path.size() + 1; j-- > 0;) {
            rest_matches_later = rest_matches_later || next[j];
            if (pattern[i] == "**") {
                // A trailing "**" takes every remaining segment, but at least one; any other
                // takes none or more.
                here[j] = last ? j < path.size() : rest_matches_later;
            } else {
                here[j] = j < path.size() && next[j + 1] && glob_match_segment(pattern[i], path[j]);
            }
        }
        std::swap(next, here);
    }
    return next[0];
}

bool glob_match_segment(std::string_view pattern, std::string_view segment) {
    // Greedy with a return to the last '*', which keeps the work proportional to the product of lengths.
    std::size_t p = 0;
    std::size_t s = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_match = 0;
    while (s < segment.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_match = s;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == segment[s])) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            s = ++star_match;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace qel::glob
