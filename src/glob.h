#pragma once
// Glob matching of '/'-separated paths: "**" spans whole segments, '*' and '?' stay in one.

#include <span>
#include <string_view>

namespace qel::glob {

bool glob_match(std::string_view pattern, std::string_view path);
bool glob_match_segments(std::span<const std::string_view> pattern, std::span<const std::string_view> path);
bool glob_match_segment(std::string_view pattern, std::string_view segment);

}  // namespace qel::glob
