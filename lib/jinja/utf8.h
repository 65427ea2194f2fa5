// UTF-8 helpers for the filters that work on characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jinja::utf8 {

std::size_t count_chars(std::string_view text);
// The length of the UTF-8 sequence at `at`: 1 for ASCII, 2 to 4 for a lead byte and its
// continuation bytes, 0 for a byte that begins no sequence.
std::size_t sequence_length(std::string_view text, std::size_t at);
// Decodes to code points; an invalid byte becomes U+FFFD.
std::u32string decode(std::string_view text);
// Characters as decode() counts them, an invalid byte as one, and where they are, without
// decoding the whole text: the number of characters; the offset after the character at `at`;
// the offset of character `index` (the text's size when it has no more); the offset of the
// last character (0 for the empty text).
std::size_t decoded_length(std::string_view text);
std::size_t char_end(std::string_view text, std::size_t at);
std::size_t char_offset(std::string_view text, std::size_t index);
std::size_t last_char_start(std::string_view text);
// The character at `at` as decode() reads it, and as encode() then writes it.
char32_t char_at(std::string_view text, std::size_t at);
std::string char_text(std::string_view text, std::size_t at);
std::string encode(std::u32string_view text);
// White space as Python's str.isspace() sees it.
bool is_space(char32_t c);
// Python's str.strip(): removes the given characters, or white space when chars is null.
std::string strip(std::string_view text, const std::string* chars, bool left, bool right);
// Whether every byte is ASCII: case mappings of such a text need no tables.
bool is_ascii(std::string_view text);
// Python's str.capitalize(): the first character in title case, the rest in lower case.
std::string capitalize(std::string_view text);
// Python's str.title(): a cased character that follows an uncased one (or starts the text) in
// title case, every other cased character in lower case.
std::string title(std::string_view text);
// Case mappings as ICU's root locale makes them, in full, found character by character: the
// lower case of a text; the upper case of one character, asked of ICU once per character and
// thread.
std::string lower(std::u32string_view chars);
const std::string& upper_char(char32_t c);
// Python's \w: letters, numbers and '_'.
bool is_word_char(char32_t c);
// Lines as Python's str.splitlines() finds them, without their line breaks.
std::vector<std::u32string> split_lines(const std::u32string& s);
// Python's str.split() without a separator: the runs between white space.
std::vector<std::string> split_whitespace(std::string_view text);

}  // namespace jinja::utf8
