/*
 * Scans style sheets for unbalanced braces, unclosed comments and strings cut at a line end,
 * converts link paths to and from percent escapes, and reads the pixel size of an SVG's root
 * element. check_css walks the text once, handing strings to skip_css_string, jumping over
 * comments and keeping a stack of open brace offsets. svg_intrinsic_size takes the first svg tag
 * and turns its width and height, or else its view box, into whole pixels through parse_number and
 * rounded_pixels. The path functions share no state, and percent_decode_path builds on
 * percent_decode_bytes.
 */
#include "checks.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "htmlscan.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::checks {

namespace {

constexpr std::string_view UNCLOSED_STRING = "string is not closed on its line";
constexpr std::string_view UNCLOSED_COMMENT = "comment /* is never closed";
constexpr std::string_view STRAY_CLOSE = "} has no matching {";
constexpr std::string_view NEVER_CLOSED = "{ is never closed";

// Where scanning resumes after the string opened at `quote`; a string cut by a line feed or the
// end of the text is a finding.
std::size_t skip_css_string(std::string_view css, std::size_t quote, std::vector<CssFinding>& findings) {
    // The closing quote must match the opening one, so a ' inside a "…" string is plain text.
    for (std::size_t at = quote + 1; at < css.size(); ++at) {
        if (css[at] == css[quote]) return at + 1;
        // A backslash skips the next byte, so an escaped quote doesn't end the string and an
        // escaped line feed continues it.
        if (css[at] == '\\') {
            ++at;
        } else if (css[at] == '\n') {
            // The finding points at the opening quote; scanning resumes after the line feed, so
            // the next line is checked as CSS again.
            findings.push_back({quote, std::string(UNCLOSED_STRING)});
            return at + 1;
        }
    }
    findings.push_back({quote, std::string(UNCLOSED_STRING)});
    return css.size();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<int> hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::size_t digits_from(std::string_view text, std::size_t at) {
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at - start;
}

// A number in the plain text form: a sign, digits with a fraction and an exponent, or inf,
// infinity and nan in any letter case. Nothing around it, no hexadecimal form.
std::optional<double> parse_number(std::string_view text) {
    // Only one sign is taken off: "+-1" leaves "-1", which then fails the digit scan.
    std::string_view rest = text;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    std::string word = textutil::to_lower(rest);
    bool special = word == "inf" || word == "infinity" || word == "nan";
    if (!special) {
        std::size_t at = digits_from(rest, 0);
        std::size_t whole = at;
        if (at < rest.size() && rest[at] == '.') at += 1 + digits_from(rest, at + 1);
        // No integer digits and at most a lone point: this rejects "" and "." but keeps ".5" (at
        // is 2) and "5." (whole is 1).
        if (whole == 0 && at <= 1) return std::nullopt;
        if (at < rest.size() && (rest[at] == 'e' || rest[at] == 'E')) {
            std::size_t sign = at + 1 < rest.size() && (rest[at + 1] == '+' || rest[at + 1] == '-') ? 1 : 0;
            std::size_t exponent = digits_from(rest, at + 1 + sign);
            // An e needs at least one digit after its optional sign: "1e" and "1e+" fail, "1e+3"
            // passes.
            if (exponent == 0) return std::nullopt;
            at += 1 + sign + exponent;
        }
        // Anything left over, such as a space, a unit or a second point, rejects the whole text.
        if (at != rest.size()) return std::nullopt;
    }
    // strtod reads the original text, sign included: "-1.5e3" gives -1500, and "NaN" or "-inf"
    // give their special values.
    return std::strtod(std::string(text).c_str(), nullptr);
}

std::uint32_t rounded_pixels(double value) {
    constexpr double most = std::numeric_limits<std::uint32_t>::max();
    double rounded = std::round(value);
    // Catches zero, negatives and NaN, since any comparison with NaN is false.
    if (!(rounded > 0)) return 0;
    // Clamps huge values and infinity to the largest uint32, so 1e12 becomes 4294967295.
    return rounded >= most ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

// A width or height attribute in pixels, when it is a number greater than 0.
std::optional<double> usable_length(std::optional<std::string_view> attribute) {
    if (!attribute) return std::nullopt;
    std::string_view value = text::trim(*attribute);
    while (value.ends_with("px")) value.remove_suffix(2);
    std::optional<double> number = parse_number(value);
    // Rejects zero, negatives and NaN; infinity passes and rounded_pixels later clamps it.
    if (!number || !(*number > 0)) return std::nullopt;
    return number;
}

// Reads the third and fourth of exactly four numbers as width and height, rounded to pixels.
SvgSize view_box_size(std::optional<std::string_view> view_box) {
    if (!view_box) return std::nullopt;
    std::vector<double> numbers;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= view_box->size(); ++at) {
        // Commas and spaces separate numbers; the extra pass at the end flushes the last piece.
        if (at < view_box->size() && (*view_box)[at] != ',' && (*view_box)[at] != ' ') continue;
        // Pieces that are not numbers, such as the empty one between two separators, are dropped,
        // so "0 0  100 50" still yields four numbers.
        if (auto number = parse_number(view_box->substr(start, at - start))) numbers.push_back(*number);
        start = at + 1;
    }
    // A tab is not a separator, so "0\t0 100 50" yields three numbers and no size;
    // "0,0,100.4,50.6" gives 100 by 51.
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return std::pair{rounded_pixels(numbers[2]), rounded_pixels(numbers[3])};
}

}  // namespace

// Braces inside strings and comments don't count; findings come in text order, with braces still
// open appended at the end.
std::vector<CssFinding> check_css(std::string_view css) {
    std::vector<CssFinding> findings;
    std::vector<std::size_t> open;
    std::size_t at = 0;
    while (at < css.size()) {
        char c = css[at];
        if (c == '"' || c == '\'') {
            at = skip_css_string(css, at, findings);
            continue;
        }
        if (c == '/' && at + 1 < css.size() && css[at + 1] == '*') {
            std::size_t end = css.find("*/", at + 2);
            // An unclosed comment swallows the rest of the sheet, so the scan stops here and
            // braces still open are not reported.
            if (end == std::string_view::npos) {
                findings.push_back({at, std::string(UNCLOSED_COMMENT)});
                return findings;
            }
            at = end + 2;
            continue;
        }
        if (c == '{') open.push_back(at);
        if (c == '}') {
            // A } with nothing open is reported; otherwise it closes the innermost {.
            if (open.empty()) {
                findings.push_back({at, std::string(STRAY_CLOSE)});
            } else {
                open.pop_back();
            }
        }
        ++at;
    }
    // Left-open braces are reported outermost first, in the order the stack holds them.
    for (std::size_t brace : open) findings.push_back({brace, std::string(NEVER_CLOSED)});
    return findings;
}

std::string percent_decode_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Both digits must lie before the end of the text: "%4" at the end, or "%zz", stays as
        // written.
        std::optional<int> high = at + 2 < text.size() ? hex_value(text[at + 1]) : std::nullopt;
        std::optional<int> low = at + 2 < text.size() ? hex_value(text[at + 2]) : std::nullopt;
        // Decoding happens once: "%2541" becomes "%41", not "A", and "%%41" becomes "%A".
        if (text[at] == '%' && high && low) {
            bytes.push_back(static_cast<char>(*high * 16 + *low));
            at += 2;
        } else {
            bytes.push_back(text[at]);
        }
    }
    return bytes;
}

std::string percent_decode_path(std::string_view text) {
    // Text with no escape that is already valid UTF-8 is copied without decoding.
    if (text.find('%') == std::string_view::npos && text::is_valid_utf8(text)) return std::string(text);
    return text::valid_utf8(percent_decode_bytes(text));
}

std::string percent_encode_path(std::string_view path) {
    // Besides control bytes, these ASCII characters become escapes; '%' is among them so a literal
    // percent survives percent_decode_path.
    constexpr std::string_view ENCODED = " \"#%<>?[\\]^`{|}";
    std::string out;
    out.reserve(path.size());
    for (std::size_t at = 0; at < path.size(); ++at) {
        const auto byte = static_cast<unsigned char>(path[at]);
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        const bool c1 = byte == 0xC2 && at + 1 < path.size() && static_cast<unsigned char>(path[at + 1]) >= 0x80 &&
                        static_cast<unsigned char>(path[at + 1]) <= 0x9F;
        // Both bytes of a C1 control become escapes, so U+0085 gives one escape for C2 and one for
        // 85, and the loop steps past the second byte.
        if (c1) {
            text::append_percent_escape(out, byte);
            text::append_percent_escape(out, static_cast<unsigned char>(path[++at]));
        } else if (byte < 0x20 || byte == 0x7F || ENCODED.find(path[at]) != std::string_view::npos) {
            text::append_percent_escape(out, byte);
        } else {
            out += path[at];
        }
    }
    return out;
}

SvgSize svg_intrinsic_size(std::string_view svg) {
    for (const htmlscan::HtmlTag& tag : htmlscan::tokenize(svg)) {
        // Only the first svg tag counts, since both branches below return.
        if (tag.name != "svg") continue;
        auto width = usable_length(tag.first_attr("width"));
        auto height = usable_length(tag.first_attr("height"));
        // Width and height are used only together; with either missing or unusable the view box
        // decides, so width="200" alone falls back to it.
        if (width && height) return std::pair{rounded_pixels(*width), rounded_pixels(*height)};
        return view_box_size(tag.first_attr("viewbox"));
    }
    // No svg tag at all gives no size.
    return std::nullopt;
}

}  // namespace qel::checks
