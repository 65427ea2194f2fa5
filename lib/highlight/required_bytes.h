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

// Where a match of an expression may begin: a search need try no other start.
struct MatchStarts {
    // The bytes a match may begin with (for a match that begins with a look-ahead, the bytes that
    // may stand there); every byte when a match may be empty.
    std::bitset<256> first;
    // The bytes that a look-behind at the start lets stand just before a match, which then can't
    // begin a text; every byte when there is no such look-behind.
    std::bitset<256> before;
};
// Every byte, in both, when the source uses something this reading doesn't follow.
MatchStarts match_starts(std::string_view source);

}  // namespace textmate
