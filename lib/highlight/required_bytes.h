#pragma once
// Bytes that every match of an Oniguruma expression must contain, and those it may begin with,
// found from its source: a search skips a text that lacks the ones and starts that lack the others.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace textmate {

// What an expression's source tells of the bytes of its matches.
struct ExpressionBytes {
    // Sets of bytes, each in increasing order, such that every match consumes or looks ahead at
    // one byte at least of every set. Fewer sets are always safe.
    std::vector<std::string> required;
    // The bytes a match may begin with (for a match that begins with a look-ahead, the bytes that
    // may stand there); every byte when a match may be empty. A search need try no other start.
    std::bitset<256> first;
    // The bytes that a look-behind at the start lets stand just before a match, which then can't
    // begin a text; every byte when there is no such look-behind.
    std::bitset<256> before;
};

// No sets and every byte when the source uses something this reading doesn't follow
// (case-insensitive or extended options, conditionals...).
ExpressionBytes expression_bytes(std::string_view source);

}  // namespace textmate
