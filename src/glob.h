#pragma once
// Glob matching of '/'-separated paths: "**" spans whole segments, '*' and '?' stay in one.

#include <span>
#include <string_view>
#include <vector>

namespace qel::glob {

// The text's parts between '/' characters, into `parts`; empty ones count: "/a" is "", "a" and "a/"
// is "a", "".
void split_segments(std::string_view text, std::vector<std::string_view>& parts);
bool glob_match(std::string_view pattern, std::string_view path);
bool glob_match_segments(std::span<const std::string_view> pattern, std::span<const std::string_view> path);
bool glob_match_segment(std::string_view pattern, std::string_view segment);

}  // namespace qel::glob
