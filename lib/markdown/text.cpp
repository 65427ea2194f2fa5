// Character classes, character references, label folding and the small scanners that both the
// block and the inline phase use.
#include <algorithm>
#include <cstring>

#include "markdown/detail.h"
#include "markdown/unicode.h"
#include "textutil/textutil.h"

namespace md::detail {
namespace {

// One row of the named reference table: the name without '&' and ';', and the UTF-8 text it stands
// for.
struct NamedEntity {
    const char* name;
    const char* value;
};

// Must stay sorted by name in byte order, since lookup_entity binary-searches it.
constexpr NamedEntity kEntities[] = {
#include "entities.inc"
};

// A name of 32 characters followed by ';' is still read; a 33rd letter leaves decode_entity on a
// letter instead of ';', so the reference fails.
constexpr std::size_t kMaxEntityName = 32;

// Returns the empty view for an unknown name, which decode_entity treats as no match, so no row
// may have an empty value.
std::string_view lookup_entity(std::string_view name) {
    auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                               [](const NamedEntity& e, std::string_view n) { return e.name < n; });
    if (it != std::end(kEntities) && it->name == name) return it->value;
    return {};
}

// Reads "&#digits;" or "&#xhex;" from the '&' at pos and returns the bytes consumed, or 0 with
// decoded untouched. E.g. "&#x41;": hex, digits "41", value 65, 6 bytes consumed.
std::size_t decode_numeric_entity(std::string_view s, std::size_t pos, std::string& decoded) {
    std::size_t i = pos + 2;
    bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    std::size_t digits_start = i;
    std::uint32_t value = 0;
    // Capping the digits keeps value within uint32 (at most 9999999 or 0xFFFFFF); one more digit
    // leaves i on a digit, not ';', so the reference fails.
    std::size_t max_digits = hex ? 6 : 7;
    while (i < s.size() && i - digits_start < max_digits) {
        char c = s[i];
        int digit = is_ascii_digit(c)                ? c - '0'
                    : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                     : -1;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        ++i;
    }
    if (i == digits_start || i >= s.size() || s[i] != ';') return 0;
    // Zero, values past 0x10FFFF and surrogates still consume the reference but decode to U+FFFD.
    bool valid = value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    decoded.clear();
    textutil::append_utf8(decoded, valid ? value : 0xFFFD);
    return i + 1 - pos;
}

}  // namespace

// pos must be below s.size(); *length is always at least 1, so callers can always advance.
// Continuation lead bytes, sequences cut off by the end and bad continuation bytes give U+FFFD
// with length 1; overlong forms pass here and are caught by is_well_formed. E.g. C3 A9: cp = 0x03,
// then (0x03 << 6) | 0x29 = 0xE9, length 2.
char32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t* length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    *length = 1;
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || pos + static_cast<std::size_t>(extra) >= s.size()) return 0xFFFD;
    // Masks off the lead byte's length marker: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(pos + k);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    *length = static_cast<std::size_t>(extra) + 1;
    return cp;
}

// pos must be at least 1. Steps back over at most three continuation bytes to a lead byte, decodes
// there, and gives U+FFFD unless that sequence ends exactly at pos, as for a stray continuation
// byte.
char32_t decode_utf8_before(std::string_view s, std::size_t pos) {
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    std::size_t length = 0;
    char32_t cp = decode_utf8(s, start, &length);
    return start + length == pos ? cp : 0xFFFD;
}

namespace {

// ranges must be sorted and disjoint: upper_bound finds the first range starting above cp, so only
// the one before it can hold cp. E.g. {10-20, 30-40} and cp 35: the bound is the end, and 30-40
// holds 35.
bool in_ranges(const CodeRange* ranges, std::size_t count, char32_t cp) {
    const CodeRange* end = ranges + count;
    const CodeRange* it = std::upper_bound(ranges, end, cp, [](char32_t c, const CodeRange& r) { return c < r.first; });
    return it != ranges && cp <= (it - 1)->last;
}

// The fold of `cp`, or null when folding leaves it as it is.
const char* case_fold(char32_t cp) {
    const CaseFold* end = kCaseFolds + kCaseFoldsCount;
    const CaseFold* it = std::lower_bound(kCaseFolds, end, cp, [](const CaseFold& f, char32_t c) { return f.from < c; });
    return it != end && it->from == cp ? it->to : nullptr;
}

// A code point read by decode_utf8 that is UTF-8 as written: shortest form, no surrogate.
bool is_well_formed(char32_t cp, std::size_t length) {
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // decode_utf8 reports errors as U+FFFD with length 1, so only a three-byte U+FFFD is a real
    // one.
    if (cp == 0xFFFD) return length == 3;
    // kLeast, indexed by length, is the smallest code point needing that many bytes; e.g. C0 80
    // decodes to 0 with length 2, below 0x80, so it is copied unfolded.
    return cp >= kLeast[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Full case folding; bytes that are not UTF-8 stay as they are.
std::string fold_case(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        char32_t cp = decode_utf8(text, i, &length);
        // Malformed and overlong sequences are copied byte for byte rather than folded.
        const char* fold = is_well_formed(cp, length) ? case_fold(cp) : nullptr;
        if (fold != nullptr) {
            folded += fold;
        } else {
            folded.append(text.substr(i, length));
        }
        i += length;
    }
    return folded;
}

}  // namespace

bool is_unicode_whitespace(char32_t cp) {
    // Below 0x80 only space, tab, LF, FF and CR count; beyond ASCII the kSpaceSeparators ranges
    // decide.
    if (cp < 0x80) return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r';
    return in_ranges(kSpaceSeparators, kSpaceSeparatorsCount, cp);
}

bool is_unicode_punctuation(char32_t cp) {
    if (cp < 0x80) return is_ascii_punct(static_cast<char>(cp));
    return in_ranges(kPunctuation, kPunctuationCount, cp);
}

// Appends s with each NUL byte replaced by the three bytes below, copying the runs between NULs
// whole; e.g. "a\0b" appends "a", the three bytes, then "b".
void append_safe(std::string& out, std::string_view s) {
    while (true) {
        const void* nul = s.empty() ? nullptr : std::memchr(s.data(), '\0', s.size());
        if (!nul) break;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - s.data());
        out.append(s.substr(0, at));
        out += "\xEF\xBF\xBD";
        s.remove_prefix(at + 1);
    }
    out.append(s);
}

// Returns the bytes consumed from the '&' at pos through the ';', or 0 with decoded unchanged.
// Names must be ASCII letters and digits found in kEntities; "&#" goes to decode_numeric_entity.
std::size_t decode_entity(std::string_view s, std::size_t pos, std::string& decoded) {
    if (pos + 1 >= s.size()) return 0;
    if (s[pos + 1] == '#') return decode_numeric_entity(s, pos, decoded);
    std::size_t i = pos + 1;
    while (i < s.size() && i - pos <= kMaxEntityName && is_ascii_alnum(s[i])) ++i;
    if (i == pos + 1 || i >= s.size() || s[i] != ';') return 0;
    std::string_view value = lookup_entity(s.substr(pos + 1, i - pos - 1));
    if (value.empty()) return 0;
    decoded.assign(value);
    return i + 1 - pos;
}

// Resolves backslash escapes of ASCII punctuation and character references and replaces NUL bytes,
// copying untouched text from plain in runs. E.g. "a\\*b&amp;c" gives "a*b&c"; a backslash before
// a letter, or an '&' that starts no reference, stays as written.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::string decoded;
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c != '\\' && c != '&' && c != '\0') {
            ++i;
            continue;
        }
        out.append(s.substr(plain, i - plain));
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
            out += s[i + 1];
            i += 2;
        } else if (std::size_t n = c == '&' ? decode_entity(s, i, decoded) : 0) {
            out += decoded;
            i += n;
        } else {
            out += c == '\0' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&s[i], 1);
            ++i;
        }
        plain = i;
    }
    out.append(s.substr(plain));
    return out;
}

// Collapses each run of blanks and line ends to one space, drops such runs at both ends and
// lowercases ASCII; full case folding runs only when a byte at or above 0x80 appears. E.g. "
// Foo\n\tBar " gives "foo bar".
std::string normalize_label(std::string_view label) {
    std::string collapsed;
    collapsed.reserve(label.size());
    bool ascii = true;
    bool pending_space = false;
    for (char c : label) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A blank run becomes a space only once a later non-blank byte follows, so leading and
            // trailing blanks vanish.
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space) collapsed += ' ';
        pending_space = false;
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        collapsed += ascii_lower(c);
    }
    return ascii ? collapsed : fold_case(collapsed);
}

// On success stores the unescaped destination and moves pos past it; on failure both are
// unchanged. The <...> form may be empty but holds no '<' or line end; the bare form is non-empty,
// stops at a space or control byte, and needs balanced parentheses.
bool scan_link_destination(std::string_view s, std::size_t& pos, std::string& destination) {
    std::size_t i = pos;
    if (i < s.size() && s[i] == '<') {
        ++i;
        while (i < s.size()) {
            char c = s[i];
            if (c == '>') {
                destination = unescape(s.substr(pos + 1, i - pos - 1));
                pos = i + 1;
                return true;
            }
            if (c == '<' || is_line_end(c)) return false;
            i += (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) ? 2 : 1;
        }
        return false;
    }
    // More than 32 open parentheses fail outright.
    constexpr int kMaxParenDepth = 32;
    int depth = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
            i += 2;
            continue;
        }
        if (c <= ' ' || c == 0x7F) break;
        if (c == '(') {
            if (++depth > kMaxParenDepth) return false;
        } else if (c == ')') {
            // An unmatched ')' ends the destination: "a(b)c) x" yields "a(b)c", pos on the second
            // ')'.
            if (depth == 0) break;
            --depth;
        }
        ++i;
    }
    if (i == pos || depth != 0) return false;
    destination = unescape(s.substr(pos, i - pos));
    pos = i;
    return true;
}

// Reads a title in "...", '...' or (...) that may span lines; on success stores it unescaped and
// moves pos past the close. A missing close, or an unescaped '(' inside a parenthesized title,
// fails.
bool scan_link_title(std::string_view s, std::size_t& pos, std::string& title) {
    if (pos >= s.size()) return false;
    char open = s[pos];
    char close = open == '(' ? ')' : open;
    if (open != '"' && open != '\'' && open != '(') return false;
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
            ++i;
        } else if (c == close) {
            title = unescape(s.substr(pos + 1, i - pos - 1));
            pos = i + 1;
            return true;
        } else if (open == '(' && c == '(') {
            return false;
        }
    }
    return false;
}

// Returns the label raw, neither unescaped nor normalized, as a view into s, moving pos past ']'.
// Fails on an unescaped '[', on blanks only, or once the character count passes kMaxLabelLength.
bool scan_link_label(std::string_view s, std::size_t& pos, std::string_view& label) {
    if (pos >= s.size() || s[pos] != '[') return false;
    bool has_content = false;
    std::size_t characters = 0;
    for (std::size_t i = pos + 1; i < s.size() && characters <= kMaxLabelLength; ++i) {
        char c = s[i];
        // Characters are counted by UTF-8 lead bytes; an escape counts as two.
        characters += !is_utf8_continuation(c);
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
            has_content = true;
            ++characters;
            ++i;
        } else if (c == '[') {
            return false;
        } else if (c == ']') {
            if (!has_content) return false;
            label = s.substr(pos + 1, i - pos - 1);
            pos = i + 1;
            return true;
        } else if (!is_space_or_tab(c) && !is_line_end(c)) {
            has_content = true;
        }
    }
    return false;
}

namespace {

bool is_tag_name_char(char c) { return is_ascii_alnum(c) || c == '-'; }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t skip_html_space(std::string_view s, std::size_t i) {
    while (i < s.size() && is_html_space(s[i])) ++i;
    return i;
}

// An attribute value after '=' at `i`: the position after it, or 0.
std::size_t scan_attribute_value(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    if (s[i] == '"' || s[i] == '\'') {
        // A quoted value runs to the next matching quote, line ends and '>' included.
        std::size_t close = s.find(s[i], i + 1);
        return close == std::string_view::npos ? 0 : close + 1;
    }
    std::size_t start = i;
    while (i < s.size() && !is_html_space(s[i]) && std::strchr("\"'=<>`", s[i]) == nullptr) ++i;
    return i > start ? i : 0;
}

}  // namespace

// Returns the position after the tag's '>' or "/>", or 0. Each attribute needs blank space before
// it: "<a b='1' c>" matches, "<a b='1'c>" does not.
std::size_t scan_open_tag(std::string_view s, std::size_t pos) {
    std::size_t i = pos + 1;
    if (i >= s.size() || !is_ascii_alpha(s[i])) return 0;
    while (i < s.size() && is_tag_name_char(s[i])) ++i;
    while (true) {
        std::size_t after_space = skip_html_space(s, i);
        if (after_space >= s.size()) return 0;
        char c = s[after_space];
        if (c == '>') return after_space + 1;
        if (c == '/') return after_space + 1 < s.size() && s[after_space + 1] == '>' ? after_space + 2 : 0;
        if (after_space == i || !(is_ascii_alpha(c) || c == '_' || c == ':')) return 0;
        i = after_space + 1;
        while (i < s.size() && (is_ascii_alnum(s[i]) || std::strchr("_.:-", s[i]) != nullptr)) ++i;
        std::size_t before_equals = skip_html_space(s, i);
        // Blanks before '=' are consumed only when '=' follows, so the next attribute still needs
        // its own blank.
        if (before_equals < s.size() && s[before_equals] == '=') {
            i = scan_attribute_value(s, skip_html_space(s, before_equals + 1));
            if (i == 0) return 0;
        }
    }
}

// Matches "</name>" with optional blanks before '>', returning the position after '>' or 0.
std::size_t scan_closing_tag(std::string_view s, std::size_t pos) {
    std::size_t i = pos + 2;
    if (i >= s.size() || s[pos + 1] != '/' || !is_ascii_alpha(s[i])) return 0;
    while (i < s.size() && is_tag_name_char(s[i])) ++i;
    i = skip_html_space(s, i);
    return i < s.size() && s[i] == '>' ? i + 1 : 0;
}

// Each NUL becomes three bytes; segments are rebuilt so the replacement maps to the NUL's source
// and the text after it to source + 1. E.g. "a\0b" with segment {0, 10}: text 1 to 4 comes from
// source 11, and 'b' at 4 maps to 12.
void replace_nul_characters(InlineInput& in) {
    if (in.text.find('\0') == std::string::npos) return;
    std::string text;
    text.reserve(in.text.size() + 16);
    std::vector<Segment> segments;
    std::size_t next_segment = 0;
    for (std::size_t i = 0; i < in.text.size(); ++i) {
        while (next_segment < in.segments.size() && in.segments[next_segment].offset <= i)
            segments.push_back({text.size(), in.segments[next_segment++].source});
        if (in.text[i] != '\0') {
            text += in.text[i];
            continue;
        }
        // source_of reads the old in.segments, which stay intact until the end.
        std::size_t source = in.source_of(i);
        segments.push_back({text.size(), source});
        text += "\xEF\xBF\xBD";
        segments.push_back({text.size(), source + 1});
    }
    for (; next_segment < in.segments.size(); ++next_segment)
        segments.push_back({text.size() + (in.segments[next_segment].offset - in.text.size()), in.segments[next_segment].source});
    in.text = std::move(text);
    in.segments = std::move(segments);
}

// Finds the last segment starting at or before offset and adds the distance into it; segments must
// be sorted by offset. With none the offset maps to itself; before the first it maps to that
// segment's source. E.g. {0 to 10, 4 to 20}: offset 5 gives 21.
std::size_t InlineInput::source_of(std::size_t offset) const {
    auto it = std::upper_bound(segments.begin(), segments.end(), offset,
                               [](std::size_t o, const Segment& seg) { return o < seg.offset; });
    if (it == segments.begin()) return segments.empty() ? offset : segments.front().source;
    --it;
    return it->source + (offset - it->offset);
}

}  // namespace md::detail
