/*
 * UTF-8 text helpers built on ICU. Bad bytes are decoded to U+FFFD, characters are counted and cut
 * by lead byte, control and direction-changing characters are escaped for terminals, and trimming
 * and splitting use Unicode white space. slugify turns text into an address segment: it lowers the
 * text, spells accented Latin letters in ASCII, keeps letters and digits of other scripts with
 * their marks, and puts one dash for each run of anything else. address_segment falls back to
 * address_form when the slug is empty. edit_distance and did_you_mean pick the nearest known word
 * for a misspelt one.
 */
#include "text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "textutil/textutil.h"

namespace qel::text {
namespace {

// Lowercase letters only; callers lower the text first or test uppercase separately.
bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    std::int32_t i = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past a malformed sequence and gives a negative value, which becomes
        // U+FFFD: "a\xFF" gives 'a' and U+FFFD.
        U8_NEXT(text.data(), i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : code_points(text)) textutil::append_utf8(out, c);
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::int32_t i = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        // ASCII bytes skip the decoder; only multibyte sequences are checked.
        if (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

namespace {

// C0 controls, DEL and the C1 range.
bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The marks, embeddings, overrides and isolates that turn the text after them around on a
// terminal, so that a line shows other than what it holds.
bool is_bidi_control(UChar32 c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

}  // namespace

// Uppercase hex: byte 0x2F becomes "%2F".
void append_percent_escape(std::string& out, unsigned char byte) {
    out += '%';
    out += HEX_DIGITS[byte >> 4];
    out += HEX_DIGITS[byte & 0xF];
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), so "héllo", 6 bytes, counts 5.
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

std::string cut_with_ellipsis(std::string_view text, std::size_t keep) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // Stops at the lead byte of character number keep, so exactly keep characters stay:
        // "abcdef" with keep 3 gives "abc…". The ellipsis is added even when the text is shorter.
        if (seen++ == keep) break;
    }
    return std::string(text.substr(0, at)) + "\u2026";
}

std::string shortened(std::string_view text) {
    constexpr std::size_t SHOWN = 40;
    // 41 or more characters become the first 40 and an ellipsis.
    return character_count(text) > SHOWN ? cut_with_ellipsis(text, SHOWN) : std::string(text);
}

std::string group_thousands(std::uint64_t count) {
    std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t index = 0; index < digits.size(); ++index) {
        // A comma goes before each digit with a multiple of 3 digits after it: 1234567 gives
        // "1,234,567".
        if (index > 0 && (digits.size() - index) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[index]);
    }
    return grouped;
}

ShownPiece shown_piece(std::string_view text, std::size_t at, std::string_view kept) {
    // One character at a time, so that offsets stay small whatever the text's length.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - at));
    std::int32_t length = 0;
    UChar32 c;
    U8_NEXT(text.data() + at, length, window, c);
    // Characters listed in `kept`, such as a newline, stay as they are even though they are
    // controls.
    const bool kept_here = c < 0x80 && kept.find(static_cast<char>(c)) != std::string_view::npos;
    // Malformed bytes and direction controls are always escaped, whatever `kept` holds.
    const bool escaped = c < 0 || is_bidi_control(c) || (is_control(c) && !kept_here);
    return {text.substr(at, static_cast<std::size_t>(length)), escaped};
}

std::string escape_controls(std::string_view text, std::string_view kept) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [piece, escaped] = shown_piece(text, at, kept);
        at += piece.size();
        if (!escaped) {
            out += piece;
            continue;
        }
        // Each byte of an escaped piece is written as \xHH: ESC becomes "\x1B", and U+202E becomes
        // three escapes, one per byte.
        for (char byte : piece) {
            out += "\\x";
            out += HEX_DIGITS[static_cast<unsigned char>(byte) >> 4];
            out += HEX_DIGITS[static_cast<unsigned char>(byte) & 0xF];
        }
    }
    return out;
}

std::string_view trim_start(std::string_view text) {
    std::int32_t i = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // A malformed byte ends the trim as if it were not white space.
        if (c < 0 || !u_isUWhiteSpace(c)) return text.substr(static_cast<std::size_t>(start));
    }
    return {};
}

std::string_view trim_end(std::string_view text) {
    auto i = static_cast<std::int32_t>(text.size());
    while (i > 0) {
        std::int32_t end = i;
        UChar32 c;
        // Steps backward one character at a time; end keeps the position after the character being
        // tested.
        U8_PREV(text.data(), 0, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return text.substr(0, static_cast<std::size_t>(end));
    }
    return {};
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::int32_t i = 0;
    std::int32_t piece_start = 0;
    auto length = static_cast<std::int32_t>(text.size());
    auto end_piece = [&](std::int32_t end) {
        // Only non-empty pieces are kept, so runs of white space and white space at either end
        // produce no empty pieces.
        if (end > piece_start) {
            pieces.push_back(text.substr(static_cast<std::size_t>(piece_start), static_cast<std::size_t>(end - piece_start)));
        }
    };
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            end_piece(start);
            piece_start = i;
        }
    }
    end_piece(length);
    return pieces;
}

std::vector<std::string_view> prose_words(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::string_view piece : split_white_space(text)) {
        // Pieces holding "://" are taken as addresses and skipped.
        if (piece.find("://") != std::string_view::npos) continue;
        std::vector<char32_t> characters = code_points(piece);
        bool has_letter = std::any_of(characters.begin(), characters.end(),
                                      [](char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; });
        // Pieces without any letter, such as "42" or "—", are not words.
        if (has_letter) words.push_back(piece);
    }
    return words;
}

// Lowercase Latin letters only; slugify lowers the text before calling this.
std::optional<std::string_view> transliterate_char(char32_t c) {
    switch (c) {
        case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE4: case 0xE5:
        case 0x101: case 0x103: case 0x105: return "a";
        case 0xE6: return "ae";
        case 0xE7: case 0x107: case 0x109: case 0x10D: return "c";
        case 0xF0: case 0x10F: case 0x111: return "d";
        case 0xE8: case 0xE9: case 0xEA: case 0xEB:
        case 0x113: case 0x117: case 0x119: case 0x11B: return "e";
        case 0x11F: return "g";
        case 0xEC: case 0xED: case 0xEE: case 0xEF: case 0x12B: case 0x12F: case 0x131: return "i";
        case 0x13A: case 0x13E: case 0x142: return "l";
        case 0xF1: case 0x144: case 0x148: return "n";
        case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6: case 0xF8:
        case 0x14D: case 0x151: return "o";
        case 0x153: return "oe";
        case 0x155: case 0x159: return "r";
        case 0x15B: case 0x15F: case 0x161: return "s";
        case 0xDF: return "ss";
        case 0x163: case 0x165: return "t";
        case 0xFE: return "th";
        case 0xF9: case 0xFA: case 0xFB: case 0xFC:
        case 0x16B: case 0x16F: case 0x171: case 0x173: return "u";
        case 0xFD: case 0xFF: return "y";
        case 0x17A: case 0x17C: case 0x17E: return "z";
        default: return std::nullopt;
    }
}

namespace {

// A letter or decimal digit of any script but Latin, whose letters are spelled in ASCII (or left
// out) instead.
bool is_kept_as_written(char32_t c) {
    const auto uc = static_cast<UChar32>(c);
    const bool letter_or_digit = (U_MASK(u_charType(uc)) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
    if (!letter_or_digit) return false;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(uc, &error);
    // A lookup failure counts as not kept.
    return U_SUCCESS(error) && script != USCRIPT_LATIN;
}

bool is_mark(char32_t c) { return (U_MASK(u_charType(static_cast<UChar32>(c))) & U_GC_M_MASK) != 0; }

bool is_letter(UChar32 c) { return (U_MASK(u_charType(c)) & U_GC_L_MASK) != 0; }

UScriptCode script_of(UChar32 c) {
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &error);
    return U_SUCCESS(error) ? script : USCRIPT_INVALID_CODE;
}

// The scripts whose words hold the zero-width non-joiner: it keeps two Arabic letters from
// joining (a Persian or Urdu half-space) and an Indic consonant from forming a conjunct.
bool writes_half_spaces(UScriptCode script) {
    switch (script) {
        case USCRIPT_ARABIC: case USCRIPT_DEVANAGARI: case USCRIPT_BENGALI: case USCRIPT_GURMUKHI:
        case USCRIPT_GUJARATI: case USCRIPT_ORIYA: case USCRIPT_TAMIL: case USCRIPT_TELUGU:
        case USCRIPT_KANNADA: case USCRIPT_MALAYALAM: return true;
        default: return false;
    }
}

}  // namespace

bool is_half_space(std::string_view text, std::size_t at) {
    constexpr std::string_view NON_JOINER = "\u200C";
    // `at` must point at a zero-width non-joiner; anything else is not a half-space.
    if (text.substr(at, NON_JOINER.size()) != NON_JOINER) return false;
    // Up to 4 bytes after the joiner, enough to decode the next character.
    const std::string_view after = text.substr(at + NON_JOINER.size(), 4);
    std::int32_t i = 0;
    UChar32 next;
    U8_NEXT(after.data(), i, static_cast<std::int32_t>(after.size()), next);
    if (next < 0 || !is_letter(next) || !writes_half_spaces(script_of(next))) return false;
    // The letter before it, past the vowel signs or virama on it; a run of marks longer than any
    // word has is taken for none.
    constexpr std::size_t LOOK_BACK = 64;
    // At most 64 bytes before the joiner; a window cut inside a character decodes as malformed and
    // gives false.
    const std::string_view before = text.substr(at > LOOK_BACK ? at - LOOK_BACK : 0, std::min(at, LOOK_BACK));
    auto j = static_cast<std::int32_t>(before.size());
    while (j > 0) {
        UChar32 previous;
        U8_PREV(before.data(), 0, j, previous);
        if (previous < 0) return false;
        if (is_mark(static_cast<char32_t>(previous))) continue;
        // The letters on both sides must share a script, as two Devanagari letters do.
        return is_letter(previous) && script_of(previous) == script_of(next);
    }
    // Nothing but marks before the joiner, or nothing at all, gives false.
    return false;
}

bool runs_right_to_left(std::string_view lang) {
    static constexpr std::array<std::string_view, 5> RIGHT_TO_LEFT{"ar", "fa", "he", "ur", "yi"};
    // The primary subtag, lowered: "fa-IR" gives "fa", which is listed.
    const std::string primary = textutil::to_lower(lang.substr(0, lang.find('-')));
    return std::ranges::find(RIGHT_TO_LEFT, primary) != RIGHT_TO_LEFT.end();
}

std::string slugify(std::string_view text) {
    std::string slug;
    // Whether the last character appended was kept as written, so a mark on it (a vowel sign, a
    // dakuten) belongs to its letter; a mark on a Latin letter is a separator as it always was.
    bool after_kept = false;
    // "Crème Brûlée!" becomes "crème brûlée!" and then "creme-brulee-", which the trim below cuts
    // to "creme-brulee".
    for (char32_t c : code_points(textutil::to_lower(text))) {
        bool kept = false;
        if (is_ascii_alnum(c)) {
            slug += static_cast<char>(c);
        } else if (auto replacement = transliterate_char(c)) {
            slug += *replacement;
        } else if (is_kept_as_written(c) || (after_kept && is_mark(c))) {
            textutil::append_utf8(slug, c);
            kept = true;
        } else if (slug.empty() || slug.back() != '-') {
            slug += '-';
        }
        after_kept = kept;
    }
    std::size_t first = slug.find_first_not_of('-');
    // Text with nothing kept gives an empty slug.
    if (first == std::string::npos) return "";
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

namespace {

// Whether an address can hold the character as it is: an ASCII letter, digit or one of the marks
// a path segment may hold unescaped, or any other character that is not white space, a control,
// a format character, private, unassigned or a surrogate.
bool stands_in_address(char32_t c) {
    if (c < 0x80) {
        return is_ascii_alnum(c) || (c >= 'A' && c <= 'Z') ||
               ADDRESS_SEGMENT_MARKS.find(static_cast<char>(c)) != std::string_view::npos;
    }
    // Separators, controls, format, private-use, surrogate and unassigned characters.
    constexpr std::uint32_t unfit = U_GC_Z_MASK | U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CO_MASK | U_GC_CS_MASK | U_GC_CN_MASK;
    return (U_MASK(u_charType(static_cast<UChar32>(c))) & unfit) == 0;
}

}  // namespace

std::string address_form(std::string_view text) {
    std::string out;
    bool in_run = false;
    for (char32_t c : code_points(text)) {
        const bool stands = stands_in_address(c);
        // Unlike slugify, case is kept and dashes at either end are not trimmed.
        if (stands) {
            textutil::append_utf8(out, c);
        } else if (!in_run) {
            out += '-';
        }
        in_run = !stands;
    }
    return out;
}

std::string address_segment(std::string_view text) {
    // The slug is preferred; address_form is tried only when the slug comes out empty.
    std::string segment = slugify(text);
    if (!segment.empty()) return segment;
    segment = address_form(text);
    // A result made only of dashes, or one starting with '.', such as "." or "..", gives an empty
    // segment.
    const bool names_nothing = segment.find_first_not_of('-') == std::string::npos || segment.starts_with('.');
    return names_nothing ? std::string() : segment;
}

// "my-first-post" gives "My first post"; only the first character is upper-cased.
std::string title_from_slug(std::string_view slug) {
    std::vector<char32_t> chars = code_points(slug);
    if (chars.empty()) return "";
    // Dashes become spaces first, so a leading '-' is a space too.
    std::replace(chars.begin(), chars.end(), U'-', U' ');
    std::string first;
    textutil::append_utf8(first, chars.front());
    std::string title = textutil::to_upper(first);
    for (std::size_t i = 1; i < chars.size(); ++i) textutil::append_utf8(title, chars[i]);
    return title;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<char32_t> left = code_points(a);
    std::vector<char32_t> right = code_points(b);
    // row[j] holds the distance between the first i characters of a and the first j of b; two rows
    // are kept, so memory grows with b only. "kitten" and "sitting" give 3.
    std::vector<std::size_t> row(right.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    std::vector<std::size_t> next(row.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        next[0] = i + 1;
        for (std::size_t j = 0; j < right.size(); ++j) {
            std::size_t replace = row[j] + (left[i] == right[j] ? 0 : 1);
            // Deleting, inserting or replacing one code point each costs 1.
            next[j + 1] = std::min({next[j] + 1, row[j + 1] + 1, replace});
        }
        row.swap(next);
    }
    return row.back();
}

std::optional<std::string> did_you_mean(std::string_view typed, std::span<const std::string_view> candidates) {
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (std::string_view candidate : candidates) {
        std::size_t length = code_points(candidate).size();
        // Names under 12 characters allow 2 edits, longer ones a quarter of their length: a
        // 20-character name allows 5.
        std::size_t limit = length >= 12 ? std::max<std::size_t>(2, length / 4) : 2;
        std::size_t distance = edit_distance(typed, candidate);
        // Only a strictly smaller distance replaces the best, so on a tie the earlier candidate
        // wins; with none within its limit the result is empty.
        if (distance > limit || (best && distance >= best_distance)) continue;
        best = std::string(candidate);
        best_distance = distance;
    }
    return best;
}

std::string join(std::span<const std::string_view> words, std::string_view separator) {
    std::string out;
    for (std::string_view word : words) {
        // The separator goes before a word only when the output so far is not empty.
        if (!out.empty()) out += separator;
        out += word;
    }
    return out;
}

}  // namespace qel::text
