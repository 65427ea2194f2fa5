#pragma once
// Bytes that every match of an Oniguruma expression must contain, found from its source: a text
// lacking one of them after the search's start can't hold a match, so the search is skipped.

#include <string>
#include <string_view>

namespace textmate {

// The distinct bytes each match of `source` consumes or looks ahead at, in no particular order.
// Empty when there are none, or when the source uses something this reading doesn't follow
// (case-insensitive or extended options, conditionals...): an empty answer is always safe.
std::string required_bytes(std::string_view source);

}  // namespace textmate
