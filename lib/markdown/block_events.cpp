// The tree of blocks walked into events, the inline content of paragraphs, headings, table cells
// and terms parsed on the way.
#include <algorithm>

#include "markdown/block.h"

namespace md::detail {
namespace {

// Makes room for `extra` more events at once, so that a large table's events are not copied as
// they grow; the room grows at least twofold, so that many small tables stay linear.
void reserve_events(Events& out, std::size_t extra) {
    // With 100 events in 128 slots and 50 more needed, capacity becomes max(150, 256) = 256.
    std::size_t needed = out.size() + extra;
    if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
}

// Reads the group's id, classes and attributes into the heading; false, with the group read in
// part, once it holds more classes and attributes than `max_items`.
bool parse_heading_attributes(std::string_view group, Event& heading, std::size_t max_items) {
    // Tokens split on spaces, tabs and line ends: `#x` sets the id, a later one replacing it; `.c`
    // adds a class; `k=v` adds an attribute with a value, and any other token one without. Empty
    // tokens and a bare `#` or `.` are skipped. The limit is checked before each token, so the
    // last token may pass it, which the final check catches: with max_items 1, `.a .b` adds both
    // and returns false.
    std::size_t i = 0;
    while (i < group.size()) {
        if (heading.extra().classes.size() + heading.extra().attributes.size() > max_items) return false;
        while (i < group.size() && (is_space_or_tab(group[i]) || is_line_end(group[i]))) ++i;
        std::size_t start = i;
        while (i < group.size() && !is_space_or_tab(group[i]) && !is_line_end(group[i])) ++i;
        std::string_view token = group.substr(start, i - start);
        if (token.size() < 2 && (token == "#" || token == "." || token.empty())) continue;
        if (token[0] == '#') {
            heading.mutable_extra().id = std::string(token.substr(1));
        } else if (token[0] == '.') {
            heading.mutable_extra().classes.emplace_back(token.substr(1));
        } else if (std::size_t eq = token.find('='); eq != std::string_view::npos) {
            heading.mutable_extra().attributes.push_back({std::string(token.substr(0, eq)), std::string(token.substr(eq + 1))});
        } else {
            heading.mutable_extra().attributes.push_back({std::string(token), std::nullopt});
        }
    }
    return heading.extra().classes.size() + heading.extra().attributes.size() <= max_items;
}

}  // namespace

// A paragraph directly inside an item or details whose list, the grandparent, is tight; its
// content is emitted without paragraph start and end events.
bool BlockParser::is_tight_paragraph(const Block& b) const {
    if (b.type != BlockType::Paragraph || b.parent == kNone) return false;
    const Block& p = blocks_[b.parent];
    if (p.type != BlockType::Item && p.type != BlockType::DefinitionDetails) return false;
    return blocks_[p.parent].tight;
}

Event BlockParser::make(EventKind kind, Tag tag, const Block& b) const {
    Event e;
    e.kind = kind;
    e.tag = tag;
    e.start = b.start;
    e.end = b.end;
    return e;
}

// Fills the parser's one shared buffer, so the result holds only until the next call. Lines lose
// leading spaces and tabs, are joined by line feeds and each gets a segment; trailing spaces and
// tabs of the whole are cut. Lines `  ab` at source 10 and ` c` at 15 give `ab\nc` with segments
// {0, 12} and {3, 16}.
InlineInput& BlockParser::inline_input(const Block& b) {
    InlineInput& in = inline_;
    in.text.clear();
    in.segments.clear();
    for (std::uint32_t i = b.line_begin; i < b.line_end; ++i) {
        std::size_t start = lines_[i].start;
        while (start < lines_[i].end && is_space_or_tab(src_[start])) ++start;
        if (i > b.line_begin) in.text += '\n';
        in.segments.push_back({in.text.size(), start});
        in.text.append(src_.substr(start, lines_[i].end - start));
    }
    while (!in.text.empty() && is_space_or_tab(in.text.back())) in.text.pop_back();
    if (has_nul_) replace_nul_characters(in);
    return in;
}

// After the first overflow nothing more is parsed; `at` records where inline parsing refused the
// content or the events passed the element limit.
void BlockParser::parse_inline(const InlineInput& in, Events& out, std::size_t at) {
    if (too_large_at_) return;
    if (!inline_parser_.parse(in, out) || out.size() > max_elements_) too_large_at_ = at;
}

void BlockParser::emit_paragraph_content(const Block& b, Events& out) {
    InlineInput& in = inline_input(b);
    const Block& parent = blocks_[b.parent];
    // Task markers are looked for only in an item's first child.
    bool first_in_item = parent.type == BlockType::Item && parent.first_child == static_cast<std::uint32_t>(&b - blocks_.data());
    // `[ ]`, `[x]` or `[X]` then a space or tab: the marker covers three source bytes, and the
    // text loses it and the white space after it, with segment offsets shifted back by `skip`. For
    // `[x]  do`, skip is 5 and the text starts at `do`, mapped to the marker's start plus 5.
    if (first_in_item && in.text.size() >= 4 && in.text[0] == '[' && in.text[2] == ']' &&
        (in.text[1] == ' ' || in.text[1] == 'x' || in.text[1] == 'X') && is_space_or_tab(in.text[3])) {
        Event marker;
        marker.kind = EventKind::TaskMarker;
        marker.checked = in.text[1] != ' ';
        marker.start = in.source_of(0);
        marker.end = marker.start + 3;
        out.push_back(std::move(marker));
        std::size_t skip = 3;
        while (skip < in.text.size() && is_space_or_tab(in.text[skip])) ++skip;
        in.text.erase(0, skip);
        for (Segment& s : in.segments) s.offset = s.offset >= skip ? s.offset - skip : 0;
        in.segments.front().source = marker.start + skip;
    }
    parse_inline(in, out, b.start);
}

// An attribute group is a trailing `{...}` with no other brace inside it: for `Title {#a}`, open
// is 6 and the group read is `#a`.
void BlockParser::emit_heading(const Block& b, Events& out) {
    InlineInput& in = inline_input(b);
    Event start = make(EventKind::Start, Tag::Heading, b);
    start.level = b.level;
    std::size_t end = in.text.size();
    std::size_t open = end >= 2 && in.text[end - 1] == '}' ? in.text.find_last_of("{}", end - 2) : std::string::npos;
    if (open != std::string::npos && in.text[open] == '{') {
        // The room left for attributes after the events so far and the attributes already claimed,
        // floored at zero.
        const std::size_t room = max_elements_ - std::min(max_elements_, out.size() + heading_attributes_);
        if (!parse_heading_attributes(std::string_view(in.text).substr(open + 1, end - 2 - open), start, room)) {
            // Too many attributes mark the document too large here, and nothing is emitted for the
            // heading.
            too_large_at_ = b.start;
            return;
        }
        // Attributes are not events, so emit adds this count to the event count when it checks the
        // limit.
        heading_attributes_ += start.extra().classes.size() + start.extra().attributes.size();
        std::string_view rest = std::string_view(in.text).substr(0, open);
        while (!rest.empty() && (is_space_or_tab(rest.back()) || rest.back() == '\n')) rest.remove_suffix(1);
        if (!b.setext) rest = strip_closing_hashes(rest);
        in.text.resize(rest.size());
    }
    Event finish = make(EventKind::End, Tag::Heading, b);
    finish.level = b.level;
    out.push_back(std::move(start));
    parse_inline(in, out, b.start);
    out.push_back(std::move(finish));
}

// One Text event per source line, spanning it through its line end, with its `pad` spaces restored
// in front and a line feed after it.
void BlockParser::emit_code_block(const Block& b, Events& out) {
    Event start = make(EventKind::Start, Tag::CodeBlock, b);
    start.text = text_of(b);
    out.push_back(std::move(start));
    for (std::uint32_t i = b.line_begin; i < b.line_end; ++i) {
        const Line& l = lines_[i];
        Event& text = out.emplace_back();
        text.kind = EventKind::Text;
        text.start = l.start;
        text.end = l.next;
        const std::string_view line = line_text(l);
        // Room for the line feed too, which would otherwise make a line's text allocate twice.
        text.text.reserve(l.pad + line.size() + 1);
        text.text.assign(l.pad, ' ');
        append_source(text.text, line, has_nul_);
        text.text += '\n';
    }
    out.push_back(make(EventKind::End, Tag::CodeBlock, b));
}

// All lines, each padded and ended by a line feed, go into one Html event.
void BlockParser::emit_html_block(const Block& b, Events& out) {
    Event html = make(EventKind::Html, Tag::Paragraph, b);
    for (std::uint32_t i = b.line_begin; i < b.line_end; ++i) {
        html.text.append(lines_[i].pad, ' ');
        append_source(html.text, line_text(lines_[i]), has_nul_);
        html.text += '\n';
    }
    out.push_back(std::move(html));
}

// Cells past the column count are dropped; missing ones become empty cells at the row's end, but
// only while the document-wide table_padding_budget_ lasts. In each cell `\|` loses its backslash
// and a segment starts at the pipe: cell `a\|b` at source s gives `a|b` with segments {0, s} and
// {1, s + 2}.
void BlockParser::emit_table_row(std::string_view row, std::size_t row_source, std::size_t columns, Events& out) {
    auto cells = split_row(row);
    if (cells.size() > columns) cells.resize(columns);
    std::size_t padding = std::min(columns - cells.size(), table_padding_budget_);
    table_padding_budget_ -= padding;
    InlineInput& in = inline_;
    for (auto [s, e] : cells) {
        in.text.clear();
        in.segments.assign(1, {0, row_source + s});
        for (std::size_t i = s; i < e; ++i) {
            if (row[i] == '\\' && i + 1 < e && row[i + 1] == '|') {
                in.segments.push_back({in.text.size(), row_source + i + 1});
                continue;
            }
            in.text += row[i];
        }
        if (has_nul_) replace_nul_characters(in);
        out.push_back(table_cell(EventKind::Start, row_source + s, row_source + e));
        parse_inline(in, out, row_source + s);
        out.push_back(table_cell(EventKind::End, row_source + s, row_source + e));
    }
    std::size_t row_end = row_source + row.size();
    for (; padding > 0; --padding) {
        out.push_back(table_cell(EventKind::Start, row_end, row_end));
        out.push_back(table_cell(EventKind::End, row_end, row_end));
    }
}

Event BlockParser::table_cell(EventKind kind, std::size_t start, std::size_t end) {
    Event cell;
    cell.kind = kind;
    cell.tag = Tag::TableCell;
    cell.start = start;
    cell.end = end;
    return cell;
}

// Four events for the table's and head's starts and ends, then per row two plus three per cell,
// with cells counted as pipes plus one up to the column count, plus two for each padding cell the
// budget allows. Three columns, header `a|b|c` and one row `x` give 4 + 11 + 5 + 4 = 24.
std::size_t BlockParser::table_event_estimate(const Block& b, std::size_t columns) const {
    std::size_t events = 4;
    std::size_t padding = 0;
    for (std::uint32_t i = b.line_begin; i < b.line_end; ++i) {
        if (i == b.line_begin + 1) continue;  // the delimiter row
        std::string_view row = line_text(lines_[i]);
        std::size_t cells = std::min<std::size_t>(columns, std::count(row.begin(), row.end(), '|') + 1);
        events += 2 + 3 * cells;
        padding += columns - cells;
    }
    return events + 2 * std::min(padding, table_padding_budget_);
}

void BlockParser::emit_table(const Block& b, Events& out) {
    const Line& header = lines_[b.line_begin];
    const Line& delimiter = lines_[b.line_begin + 1];
    Event table = make(EventKind::Start, Tag::Table, b);
    table.mutable_extra().alignments = *parse_delimiter_row(line_text(delimiter));
    std::size_t columns = table.extra().alignments.size();
    const std::size_t estimate = table_event_estimate(b, columns);
    // Checked before anything is pushed, so an oversized table emits nothing.
    if (out.size() + estimate > max_elements_) {
        too_large_at_ = b.start;
        return;
    }
    reserve_events(out, estimate);
    out.push_back(std::move(table));
    Event head;
    head.kind = EventKind::Start;
    head.tag = Tag::TableHead;
    head.start = header.start;
    head.end = header.end;
    out.push_back(head);
    emit_table_row(line_text(header), header.start, columns, out);
    head.kind = EventKind::End;
    out.push_back(std::move(head));
    for (std::uint32_t i = b.line_begin + 2; i < b.line_end; ++i) {
        Event row;
        row.kind = EventKind::Start;
        row.tag = Tag::TableRow;
        row.start = lines_[i].start;
        row.end = lines_[i].end;
        out.push_back(row);
        emit_table_row(line_text(lines_[i]), lines_[i].start, columns, out);
        row.kind = EventKind::End;
        out.push_back(std::move(row));
    }
    out.push_back(make(EventKind::End, Tag::Table, b));
}

// Block types emitted as a start and an end around their children; any other type is a leaf.
std::optional<Tag> BlockParser::container_tag(BlockType t) {
    switch (t) {
        case BlockType::BlockQuote: return Tag::BlockQuote;
        case BlockType::List: return Tag::List;
        case BlockType::Item: return Tag::Item;
        case BlockType::FootnoteDefinition: return Tag::FootnoteDefinition;
        case BlockType::DefinitionList: return Tag::DefinitionList;
        case BlockType::DefinitionDetails: return Tag::DefinitionDetails;
        default: return std::nullopt;
    }
}

Event BlockParser::container_start(const Block& b, Tag tag) const {
    Event e = make(EventKind::Start, tag, b);
    e.ordered = b.ordered;
    e.number = b.number;
    e.text = text_of(b);
    return e;
}

Event BlockParser::container_end(const Block& b, Tag tag) const {
    Event e = make(EventKind::End, tag, b);
    e.ordered = b.ordered;
    return e;
}

void BlockParser::emit_leaf(const Block& b, Events& out) {
    switch (b.type) {
        case BlockType::Paragraph:
            if (is_tight_paragraph(b)) {
                emit_paragraph_content(b, out);
            } else {
                out.push_back(make(EventKind::Start, Tag::Paragraph, b));
                emit_paragraph_content(b, out);
                out.push_back(make(EventKind::End, Tag::Paragraph, b));
            }
            break;
        case BlockType::DefinitionTitle:
            out.push_back(make(EventKind::Start, Tag::DefinitionTitle, b));
            parse_inline(inline_input(b), out, b.start);
            out.push_back(make(EventKind::End, Tag::DefinitionTitle, b));
            break;
        case BlockType::Heading: emit_heading(b, out); break;
        case BlockType::ThematicBreak: out.push_back(make(EventKind::Rule, Tag::Paragraph, b)); break;
        case BlockType::CodeBlock: emit_code_block(b, out); break;
        case BlockType::HtmlBlock: emit_html_block(b, out); break;
        case BlockType::Table: emit_table(b, out); break;
        default: break;
    }
}

// Walks the tree in document order without a stack. A container's start is emitted and the walk
// descends to its first child; after a leaf or an empty container it climbs parent links, emitting
// the end of each container whose last child is done, then moves to the next sibling. Block 0 is
// the root and emits nothing. `take` receives the events once a top-level block has ended and at
// least kPieceEvents have gathered.
void BlockParser::emit(Events& out, const PieceTaker* take) {
    std::uint32_t node = blocks_[0].first_child;
    while (node != kNone) {
        const Block& b = blocks_[node];
        std::optional<Tag> tag = container_tag(b.type);
        if (tag) {
            out.push_back(container_start(b, *tag));
            if (b.first_child != kNone) {
                node = b.first_child;
                continue;
            }
            out.push_back(container_end(b, *tag));
        } else {
            emit_leaf(b, out);
        }
        if (!too_large_at_ && out.size() + heading_attributes_ > max_elements_) too_large_at_ = b.start;
        if (too_large_at_) return;
        while (node != kNone && blocks_[node].next == kNone) {
            node = blocks_[node].parent;
            // Climbing back to the root means the last top-level block is done.
            if (node == 0 || node == kNone) return;
            out.push_back(container_end(blocks_[node], *container_tag(blocks_[node].type)));
        }
        if (take && blocks_[node].parent == 0 && out.size() >= kPieceEvents) (*take)(out);
        node = blocks_[node].next;
    }
}

}  // namespace md::detail
