// Markdown events: the flat form in which a parsed document travels through rewriting passes
// and into the HTML writer.
//
// A document is a sequence of events. Elements are bracketed by a Start and an End event with
// the same Tag; leaves (text, code, HTML, breaks, rules, task markers, footnote references) are
// single events. Every event carries [start, end), a byte range in the text handed to the parser:
//
//  - Start and End of an element both carry the element's whole range. A link's range starts at
//    its '[' or '<', an image's at its '!', a code block's at its first fence character (or at
//    the first character of an indented block), a heading's at its first '#' or text character.
//  - Text events carry decoded text (escapes and entities resolved). One source run of text may
//    come as several text events; their ranges touch, so joining events whose ranges touch
//    rebuilds the run. Soft and hard breaks separate runs.
//  - Code block text: one Text event per line, each keeping its line feed, container prefixes
//    (block-quote markers, list indentation) removed.
//  - An HTML block is one Html event holding all its lines, each ending in a line feed.
//  - An image's description is the inline events between its Start and End. What follows an
//    image directly (such as "{.class}") is ordinary text after the image's End.
//  - Items of a tight list (and definitions of a tight definition list) hold their inline content
//    directly, without Paragraph events; loose ones wrap it in paragraphs.
//  - A task marker is the first event of its item's content: right after the Item start, or right
//    after the Paragraph start in a loose list. The text after the marker starts after the white
//    space that follows it.
//
// Events that passes insert may carry any range; the writer never reads ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace md {

enum class EventKind : std::uint8_t {
    Start,              // opens the element named by `tag`
    End,                // closes the element named by `tag`
    Text,               // `text`: decoded text
    Code,               // `text`: inline code, its content after CommonMark's space rules
    Html,               // `text`: an HTML block, written as it is
    InlineHtml,         // `text`: raw inline HTML, written as it is
    SoftBreak,          // a line ending inside a paragraph
    HardBreak,          // a backslash or two spaces before a line ending
    Rule,               // a thematic break
    TaskMarker,         // `checked`: "[x]" or "[ ]" at the start of a list item
    FootnoteReference,  // `text`: the footnote's label as written, "[^label]"
};

enum class Tag : std::uint8_t {
    Paragraph,
    Heading,             // `level` 1-6; extra(): `id`, `classes`, `attributes`
    BlockQuote,
    CodeBlock,           // `text`: the info string (empty for an indented block)
    List,                // `ordered`, `number` (the first item's number)
    Item,
    FootnoteDefinition,  // `text`: the label
    Table,               // extra().alignments: one per column
    TableHead,           // the header row: holds TableCell elements directly
    TableRow,
    TableCell,
    DefinitionList,
    DefinitionTitle,     // the term: inline content
    DefinitionDetails,   // the definition: blocks (inline content when the list is tight)
    Emphasis,
    Strong,
    Strikethrough,
    Link,   // `text`: destination, extra().title, `link_kind`
    Image,  // `text`: destination, extra().title, `link_kind`
};

enum class LinkKind : std::uint8_t {
    Inline,     // [text](destination "title")
    Reference,  // [text][label]
    Collapsed,  // [label][]
    Shortcut,   // [label]
    Autolink,   // <https://example.com>
    Email,      // <someone@example.com>; the writer puts "mailto:" in front
};

enum class Align : std::uint8_t { None, Left, Center, Right };

struct Attribute {
    std::string key;
    std::optional<std::string> value;
    bool operator==(const Attribute&) const = default;
};

// The fields few events use, kept out of line so that the common events stay small.
struct EventExtra {
    std::string title;                  // Link, Image: the title, empty when there is none
    std::optional<std::string> id;      // Heading
    std::vector<std::string> classes;   // Heading
    std::vector<Attribute> attributes;  // Heading
    std::vector<Align> alignments;      // Table
    bool operator==(const EventExtra&) const = default;
};

inline const EventExtra kNoExtra{};

struct Event {
    EventKind kind = EventKind::Text;
    Tag tag = Tag::Paragraph;  // for Start and End only
    LinkKind link_kind = LinkKind::Inline;
    std::uint8_t level = 0;  // Heading
    bool ordered = false;    // List
    bool checked = false;    // TaskMarker
    std::uint64_t number = 1;  // List: the first item's number
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;

    // The rarely used fields; reading never allocates, mutable_extra() creates them on demand.
    const EventExtra& extra() const { return extra_.owned ? *extra_.owned : kNoExtra; }
    EventExtra& mutable_extra() {
        if (!extra_.owned) extra_.owned = std::make_unique<EventExtra>();
        return *extra_.owned;
    }

    bool is_start(Tag t) const { return kind == EventKind::Start && tag == t; }
    bool is_end(Tag t) const { return kind == EventKind::End && tag == t; }

private:
    // Copies of an event own copies of its extra fields.
    struct ExtraBox {
        ExtraBox() = default;
        ExtraBox(const ExtraBox& other) { *this = other; }
        ExtraBox(ExtraBox&&) noexcept = default;
        ExtraBox& operator=(ExtraBox&&) noexcept = default;
        ExtraBox& operator=(const ExtraBox& other) {
            if (this != &other) owned = other.owned ? std::make_unique<EventExtra>(*other.owned) : nullptr;
            return *this;
        }
        std::unique_ptr<EventExtra> owned;
    };
    ExtraBox extra_;
};

using Events = std::vector<Event>;

}  // namespace md
