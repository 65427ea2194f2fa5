// The Markdown parser: CommonMark 0.31.2 with tables, footnotes, strikethrough, task lists,
// heading attributes and definition lists.
//
// Extensions, as this parser reads them:
//  - Tables: a header row, a delimiter row such as "| :-- | :-: |", then rows until a blank line,
//    a line that is a lone "|" or the start of another block. "\|" puts a pipe into a cell, also
//    inside code spans. Short rows get empty cells up to the header's width; a header of more
//    than 65535 cells makes no table (both as cmark-gfm does).
//  - Strikethrough: text between runs of one or two tildes ("~a~", "~~a~~"); the runs must have
//    the same length.
//  - Task lists: a list item whose text begins with "[ ]", "[x]" or "[X]" and white space.
//  - Footnotes: "[^label]: text" defines one (following lines indented by four columns belong to
//    it); "[^label]" refers to a defined one.
//  - Heading attributes: "{#id .class key=value key}" at the end of a heading; the group and the
//    white space before it are not part of the heading's text.
//  - Definition lists: a paragraph (the term) followed by lines that begin with ':' and white
//    space (the definitions, indented like list items). A blank line before or between
//    definitions makes the list loose.
//
// Smart punctuation, math, metadata blocks, alerts, super- and subscript, wiki links, bare-URL
// autolinks and raw-HTML filtering are not part of the dialect.
//
// Parsing takes time linear in the input and bounded stack: container blocks nest at most 128
// deep (deeper markers stay text), link destinations nest parentheses at most 32 deep, the empty
// cells that pad short table rows number at most max(input size / 2, 65536) in all (later short
// rows stay short), and uses of link reference definitions copy at most max(input size, 100000)
// bytes in all (later uses stay text).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "markdown/event.h"

namespace md {

// Parses a whole Markdown document. Ranges in the events are byte offsets into `text`.
Events parse(std::string_view text);

// What parse_within gives: the events of a document that kept within the limit, or no events and
// the source offset of the line or block where the document passed it.
struct BoundedEvents {
    Events events;
    std::optional<std::size_t> too_large_at;
};

// Parses like parse() while the document keeps within `max_elements`, counted three ways: its
// lines and blocks together, the inline pieces of any one paragraph, heading or cell, and its
// events with the classes and attributes of its headings. What a document makes can otherwise be
// a hundred times its size; past the limit the parse stops, so that its memory stays in
// proportion to the limit whatever the document holds.
BoundedEvents parse_within(std::string_view text, std::size_t max_elements);

// Receives a document's events piece by piece; it may consume and clear the piece it is given.
using PieceTaker = std::function<void(Events& piece)>;

// Parses a whole Markdown document like parse(), but hands its events to `take` in pieces, in
// order, each ending with a top-level block, so that a large document's events need not all be
// in memory at once. The pieces joined are what parse() returns. A document that defines
// footnotes comes in one piece.
void parse_in_pieces(std::string_view text, const PieceTaker& take);

}  // namespace md
