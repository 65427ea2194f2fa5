// Internals shared by the block parser, the inline parser and the HTML writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "markdown/event.h"

namespace md::detail {

// A link label holds at most this many characters (code points, not bytes) between its brackets.
constexpr std::size_t kMaxLabelLength = 999;

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}
inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
inline std::size_t count_characters(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += !is_utf8_continuation(c);
    return n;
}

// The code point at `pos` (U+FFFD for a malformed sequence) and its length in bytes.
char32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t* length);
// The code point that ends just before `pos`.
char32_t decode_utf8_before(std::string_view s, std::size_t pos);
bool is_unicode_whitespace(char32_t cp);
bool is_unicode_punctuation(char32_t cp);

// Appends `s`, with NUL characters replaced by U+FFFD.
void append_safe(std::string& out, std::string_view s);
// Appends `s` as append_safe does, without searching it for NUL characters when the document
// holds none: that search, repeated for every piece of text, is a noticeable part of parsing.
inline void append_source(std::string& out, std::string_view s, bool document_has_nul) {
    if (document_has_nul) {
        append_safe(out, s);
    } else {
        out.append(s);
    }
}

// A character reference at `pos` (which holds '&'): its decoded text and its length, or 0.
std::size_t decode_entity(std::string_view s, std::size_t pos, std::string& decoded);
// Resolves backslash escapes and character references (destinations, titles, info strings).
std::string unescape(std::string_view s);

// The form under which link labels are compared: case-folded, inner white space collapsed.
std::string normalize_label(std::string_view label);

struct LinkDefinition {
    std::string destination;
    std::string title;
};

// What the block phase learns for the inline phase: definitions gathered from the whole document.
struct Definitions {
    std::unordered_map<std::string, LinkDefinition> links;
    std::unordered_set<std::string> footnotes;
    // Bytes that uses of link definitions may still copy; once spent, references stay text, so
    // that a long destination used many times cannot make the output quadratic.
    std::size_t expansion_budget = 0;
};

// A piece of inline source: buffer bytes from `offset` on map to source bytes from `source`.
struct Segment {
    std::size_t offset;
    std::size_t source;
};

// Inline content to parse: the text with line feeds between lines, and where each piece came
// from in the source.
struct InlineInput {
    std::string text;
    std::vector<Segment> segments;
    std::size_t source_of(std::size_t offset) const;
};

// Writes every NUL of the text as U+FFFD before inline parsing, as CommonMark asks, so that
// flanking, destinations and autolinks see the character the output shows. A segment starts at
// each replacement, so offsets after it still map to the source.
void replace_nul_characters(InlineInput& in);

// Parses inline content into events. One parser serves a whole document, so that its working
// tables keep their room from one piece of content to the next.
class InlineParser {
public:
    // Content of more than `max_items` pieces (text runs, delimiters, brackets, breaks...) is
    // left unparsed.
    InlineParser(Definitions& definitions, std::size_t max_items);
    ~InlineParser();
    InlineParser(const InlineParser&) = delete;
    InlineParser& operator=(const InlineParser&) = delete;

    // Appends the inline events of `input` to `out`; false, appending nothing, for content of
    // more pieces than the limit.
    bool parse(const InlineInput& input, Events& out);

private:
    class Run;
    std::unique_ptr<Run> run_;
};

// Parses a link destination at `pos`; on success `pos` moves past it.
bool scan_link_destination(std::string_view s, std::size_t& pos, std::string& destination);
// Parses a link title at `pos`; on success `pos` moves past it.
bool scan_link_title(std::string_view s, std::size_t& pos, std::string& title);
// Parses a link label "[...]" at `pos`; on success `pos` moves past it and `label` holds its inside.
bool scan_link_label(std::string_view s, std::size_t& pos, std::string_view& label);

// An open tag or a closing tag at `pos` (which holds '<'): the position after its '>', or 0.
std::size_t scan_open_tag(std::string_view s, std::size_t pos);
std::size_t scan_closing_tag(std::string_view s, std::size_t pos);

}  // namespace md::detail
