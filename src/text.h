#pragma once
// Small text helpers: slugs, Latin-to-ASCII letters, titles from slugs, edit distance, numbers
// in groups of three digits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::text {

// The URL form of a text: lower-cased; ASCII letters and digits kept, Latin letters of the
// transliteration table spelled in ASCII, letters and digits of every other script kept as they
// are (with the marks that follow them); every other run one '-', none at either end.
std::string slugify(std::string_view text);

// Whether a language's script runs right to left, by the first part of its code in any case:
// Arabic, Persian, Hebrew, Urdu and Yiddish, the right-to-left languages qel detects. The
// starters' templates (macros.html) give pages the same direction.
bool runs_right_to_left(std::string_view lang);
// The ASCII marks that a path segment of an address holds as they are, beside letters and digits.
inline constexpr std::string_view ADDRESS_SEGMENT_MARKS = "-._~!$&'()*+,;=:@";
// The text with each run of characters that an address can't hold as they are made one '-':
// white space, controls, format and private-use characters, and the ASCII marks a path segment
// holds only escaped, such as '%', '?', '#', '/', '"', '<', '>' and '{'.
std::string address_form(std::string_view text);
// The address segment that stands for a text: its slug; for a text with no letter or digit, its
// address form (so a folder, a tag's page and a template's link agree). Empty when even that names
// nothing: only '-', or beginning with '.', a step of the path or a hidden name.
std::string address_segment(std::string_view text);
std::optional<std::string_view> transliterate_char(char32_t c);
std::string title_from_slug(std::string_view slug);
// Levenshtein distance over Unicode characters.
std::size_t edit_distance(std::string_view a, std::string_view b);
// The did-you-mean rule: the nearest candidate within 2, or a quarter of its own length for
// candidates of 12 characters or more; ties go to the earlier candidate.
std::optional<std::string> did_you_mean(std::string_view typed, std::span<const std::string_view> candidates);

// The words with the separator between each two.
std::string join(std::span<const std::string_view> words, std::string_view separator);

// The text without Unicode white space at its start, at its end, or at both.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);
// The pieces of a text between runs of Unicode white space, empty pieces left out.
std::vector<std::string_view> split_white_space(std::string_view text);
// The pieces that language detection looks at: no addresses ("://"), each holding a letter.
std::vector<std::string_view> prose_words(std::string_view text);

// The characters of a UTF-8 text; each ill-formed byte sequence becomes U+FFFD.
std::vector<char32_t> code_points(std::string_view text);
// The text with each ill-formed byte sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// Whether the text holds no ill-formed byte sequence, so that valid_utf8 would give it back unchanged.
bool is_valid_utf8(std::string_view text);
// The text with each control character (U+0000 to U+001F, U+007F to U+009F) other than those in
// `kept`, each bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// and each ill-formed byte sequence, written byte for byte as \xHH (ESC is \x1B, U+009B is
// \xC2\x9B, U+202E is \xE2\x80\xAE): what a terminal must not be sent, in the form a POSIX
// shell's $'...' reads back.
std::string escape_controls(std::string_view text, std::string_view kept = {});
// One character of a text, or one ill-formed byte sequence, and whether escape_controls writes it
// escaped.
struct ShownPiece {
    std::string_view bytes;
    bool escaped = false;
};
// The piece of the text that begins at byte `at` (before its end).
ShownPiece shown_piece(std::string_view text, std::size_t at, std::string_view kept = {});
// Appends the byte as an address escapes it: '%' and two capital hexadecimal digits.
void append_percent_escape(std::string& out, unsigned char byte);
// Whether the zero-width non-joiner at byte `at` is a half-space, part of a word: it stands
// between two letters of one script that writes it inside words (the Arabic script of Persian
// and Urdu, and the scripts of India), the marks on the first letter included.
bool is_half_space(std::string_view text, std::size_t at);
// The characters of a UTF-8 text: its bytes other than continuation bytes.
std::size_t character_count(std::string_view text);
// The text cut to its first `keep` characters and "…".
std::string cut_with_ellipsis(std::string_view text, std::size_t keep);
// The text itself, or for a long one its first 40 characters and "…": enough to find it by.
std::string shortened(std::string_view text);
// The number with a comma between each group of three digits: 1,234,567.
std::string group_thousands(std::uint64_t count);

}  // namespace qel::text
