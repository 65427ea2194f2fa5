#pragma once
// Small helpers that the Markdown files share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag.h"
#include "markdown.h"

namespace qel::markdown {

using Events = std::vector<MdEvent>;

struct DecodedChar {
    char32_t value;
    std::size_t length;
};

// One UTF-8 character at `pos`; an ill-formed sequence counts as one byte of U+FFFD.
inline DecodedChar decode_char(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || pos + length > text.size()) return {0xFFFD, 1};
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lower_word[i]) return false;
    }
    return true;
}

// Lines and columns of body offsets, as diag::line_column counts them, in any order: structure
// faults, for one, come innermost first.
class SourcePositions {
public:
    explicit SourcePositions(const MarkdownSource& source) : source_(source), lines_(source.text) {}

    std::pair<std::uint32_t, std::uint32_t> at(std::size_t body_offset) {
        return lines_.line_column(source_.body_start + body_offset);
    }
    std::uint64_t line(std::size_t body_offset) { return at(body_offset).first; }
    const MarkdownSource& source() const { return source_; }

private:
    const MarkdownSource& source_;
    diag::LineIndex lines_;
};

// An event that a pass adds takes the range of the event it stands beside.
inline MdEvent make_event(md::EventKind kind, std::string text, const MdEvent& beside) {
    MdEvent event;
    event.kind = kind;
    event.text = std::move(text);
    event.start = beside.start;
    event.end = beside.end;
    return event;
}

}  // namespace qel::markdown
