#pragma once
// Bytes that every match of an Oniguruma expression must contain, found from its source: a text
// lacking them after the search's start can't hold a match, so the search is skipped.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace textmate {

// Sets of bytes, each in increasing order, such that every match of `source` consumes or looks
// ahead at one byte at least of every set. Empty when there are none, or when the source uses
// something this reading doesn't follow (case-insensitive or extended options, conditionals...):
// fewer sets are always safe.
std::vector<std::string> required_bytes(std::string_view source);

// The bytes a match of `source` may begin with (for a match that begins with a look-ahead, the
// bytes that may stand there): a search need try no other start. Every byte when a match may be
// empty or the source uses something this reading doesn't follow.
std::bitset<256> first_bytes(std::string_view source);

}  // namespace textmate
