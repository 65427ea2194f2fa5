/*
 * Case mapping and HTML escaping for UTF-8 text. to_upper and to_lower both go through map_case,
 * which maps pure-ASCII text byte by byte and hands anything else to ICU's root-locale mapping,
 * converting to UTF-16 and back. escape_html reserves the input's size and defers to
 * append_escaped_html, which looks each byte up in html_entity and copies the bytes between
 * escapes in whole runs.
 */
#include "textutil/textutil.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>

namespace textutil {

namespace {

enum class Case { lower, upper };

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char map_ascii_case(char c, Case target) {
    if (target == Case::upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (target == Case::lower && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

std::string map_case(std::string_view text, Case target) {
    // ASCII maps one to one in the root locale; ICU is only needed beyond it.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) c = map_ascii_case(c, target);
        return out;
    }
    icu::UnicodeString mapped = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (target == Case::upper) {
        mapped.toUpper(icu::Locale::getRoot());
    } else {
        mapped.toLower(icu::Locale::getRoot());
    }
    std::string out;
    mapped.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, Case::upper); }

std::string to_lower(std::string_view text) { return map_case(text, Case::lower); }

namespace {

// The entity that stands for `c`, or none when `c` stays as it is.
std::optional<std::string_view> html_entity(char c, std::string_view quote_entity) {
    // The double quote's spelling comes from the caller; the other four entities are fixed.
    switch (c) {
        case '"': return quote_entity;
        case '&': return "&amp;";
        case '\'': return "&#39;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return std::nullopt;
    }
}

}  // namespace

void append_escaped_html(std::string& out, std::string_view text, std::string_view quote_entity) {
    // Plain runs go out whole: most text has few characters to escape.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::optional<std::string_view> entity = html_entity(text[i], quote_entity);
        if (!entity) continue;
        // Flushes the plain bytes since the last escape, then the entity: for "a<b", "a" goes out
        // at i=1, then "&lt;", and "b" is appended after the loop.
        out.append(text, run_start, i - run_start);
        out += *entity;
        run_start = i + 1;
    }
    out.append(text, run_start, std::string_view::npos);
}

std::string escape_html(std::string_view text, std::string_view quote_entity) {
    std::string out;
    out.reserve(text.size());
    append_escaped_html(out, text, quote_entity);
    return out;
}

}  // namespace textutil
