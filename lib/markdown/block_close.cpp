// Closing blocks: a paragraph's link reference definitions taken out, lists found tight or loose,
// and the ends of blocks placed.
#include <algorithm>

#include "markdown/block.h"

namespace md::detail {

// Joins the paragraph's lines, each stripped of leading spaces and tabs and ended by a line feed,
// and records in `starts` the buffer offset where each line begins, in ascending order.
std::string BlockParser::paragraph_text(const Block& b, std::vector<std::size_t>& starts) const {
    std::string text;
    for (std::uint32_t i = b.line_begin; i < b.line_end; ++i) {
        starts.push_back(text.size());
        std::string_view line = src_.substr(lines_[i].start, lines_[i].end - lines_[i].start);
        while (!line.empty() && is_space_or_tab(line.front())) line.remove_prefix(1);
        append_source(text, line, has_nul_);
        text += '\n';
    }
    return text;
}

// Reads one definition at `pos`: label, colon, destination and optional title, with at most one
// line end in each gap. Returns the offset past the line that ends it, or 0 when no definition is
// there. A repeated label keeps its first definition; a label that normalizes to empty is consumed
// but not stored.
std::size_t BlockParser::parse_link_definition(std::string_view text, std::size_t pos) {
    std::string_view label;
    std::size_t i = pos;
    if (!scan_link_label(text, i, label) || i >= text.size() || text[i] != ':') return 0;
    ++i;
    auto skip_space_and_one_line_end = [&](std::size_t j) {
        while (j < text.size() && is_space_or_tab(text[j])) ++j;
        if (j < text.size() && text[j] == '\n') ++j;
        while (j < text.size() && is_space_or_tab(text[j])) ++j;
        return j;
    };
    i = skip_space_and_one_line_end(i);
    std::string destination;
    if (!scan_link_destination(text, i, destination)) return 0;
    std::size_t after_destination = i;
    auto line_ends_at = [&](std::size_t j) -> std::size_t {
        while (j < text.size() && is_space_or_tab(text[j])) ++j;
        return j >= text.size() ? j : text[j] == '\n' ? j + 1 : 0;
    };
    std::string title;
    std::size_t end = 0;
    std::size_t title_start = skip_space_and_one_line_end(i);
    if (title_start > after_destination && scan_link_title(text, title_start, title)) end = line_ends_at(title_start);
    // A failed title, or one with other text after it, is dropped and the definition ends on the
    // destination's line: for `[a]: /u` followed by `"t" x`, only the first line is consumed and
    // the second stays paragraph text.
    if (end == 0) {
        title.clear();
        end = line_ends_at(after_destination);
    }
    if (end == 0) return 0;
    std::string key = normalize_label(label);
    if (!key.empty()) definitions_.links.try_emplace(std::move(key), LinkDefinition{std::move(destination), std::move(title)});
    return end;
}

// Removes the definitions that open the paragraph and reports whether any lines remain; a
// paragraph with no lines gives false, and one whose first line does not start with '[' is left
// alone.
bool BlockParser::resolve_link_definitions(std::uint32_t index) {
    Block& b = blocks_[index];
    if (b.line_begin == b.line_end) return false;
    std::string_view first = src_.substr(lines_[b.line_begin].start, lines_[b.line_begin].end - lines_[b.line_begin].start);
    if (trim_spaces(first).empty() || trim_spaces(first).front() != '[') return true;
    std::vector<std::size_t> starts;
    std::string text = paragraph_text(b, starts);
    std::size_t pos = 0;
    while (std::size_t next = parse_link_definition(text, pos)) pos = next;
    if (pos == 0) return true;
    // Definitions end at a line end, so pos is a line start or the buffer's end, and the starts up
    // to pos - 1 count the lines used: starts {0, 10, 20} with pos 20 consume two lines.
    auto consumed = static_cast<std::uint32_t>(std::upper_bound(starts.begin(), starts.end(), pos - 1) - starts.begin());
    Block& block = blocks_[index];
    block.line_begin += consumed;
    // The source start moves to the first remaining line, so the paragraph's events no longer
    // cover the definitions.
    if (block.line_begin < block.line_end) block.start = lines_[block.line_begin].start;
    return block.line_begin < block.line_end;
}

bool BlockParser::blank_line_after(std::uint32_t index) const {
    const Block& b = blocks_[index];
    return b.next != kNone && b.end_line + 1 != blocks_[b.next].start_line;
}

// Loose when a blank line follows any item but the last, or any child of an item but its last.
bool BlockParser::list_is_tight(std::uint32_t list) const {
    for (std::uint32_t item = blocks_[list].first_child; item != kNone; item = blocks_[item].next) {
        if (blank_line_after(item)) return false;
        for (std::uint32_t sub = blocks_[item].first_child; sub != kNone; sub = blocks_[sub].next)
            if (blank_line_after(sub)) return false;
    }
    return true;
}

// A blank line after a title or details counts only when details follow, so one before a new title
// keeps the list tight.
bool BlockParser::definition_list_is_tight(std::uint32_t list) const {
    for (std::uint32_t child = blocks_[list].first_child; child != kNone; child = blocks_[child].next) {
        std::uint32_t next = blocks_[child].next;
        bool details_follow = next != kNone && blocks_[next].type == BlockType::DefinitionDetails;
        if (details_follow && blank_line_after(child)) return false;
        if (blocks_[child].type != BlockType::DefinitionDetails) continue;
        for (std::uint32_t sub = blocks_[child].first_child; sub != kNone; sub = blocks_[sub].next)
            if (blank_line_after(sub)) return false;
    }
    return true;
}

void BlockParser::release_trailing_paragraph(std::uint32_t list) {
    std::uint32_t last = blocks_[list].last_child;
    if (last == kNone || blocks_[last].type != BlockType::Paragraph) return;
    unlink(last);
    insert_after(list, last);
    blocks_[last].depth = blocks_[list].depth;
}

// Closes the block once and returns its parent, so the caller can keep closing outward; a block
// already closed is left unchanged.
std::uint32_t BlockParser::finalize(std::uint32_t index, std::size_t end_line) {
    Block& b = blocks_[index];
    std::uint32_t parent = b.parent;
    if (!b.open) return parent;
    b.open = false;
    b.end_line = end_line;
    switch (b.type) {
        case BlockType::Paragraph: {
            // Read first, since resolving definitions moves line_begin.
            bool had_lines = b.line_begin < b.line_end;
            if (!resolve_link_definitions(index)) {
                // A paragraph that never had lines leaves the tree; one made only of definitions
                // becomes LinkDefinitions, for which emit_leaf emits nothing.
                if (!had_lines) {
                    unlink(index);
                    return parent;
                }
                // Kept in the tree: a blank line after definitions makes a list loose.
                blocks_[index].type = BlockType::LinkDefinitions;
            }
            break;
        }
        case BlockType::CodeBlock:
            if (!b.fenced) {
                while (b.line_end > b.line_begin && trim_spaces(line_text(lines_[b.line_end - 1])).empty()) --b.line_end;
                if (b.line_end > b.line_begin) b.end = lines_[b.line_end - 1].next;
                b.end_line = b.start_line + (b.line_end - b.line_begin) - 1;
            }
            break;
        case BlockType::Item:
        case BlockType::DefinitionDetails:
            b.end_line = b.last_child != kNone ? blocks_[b.last_child].end_line : b.start_line;
            break;
        case BlockType::List:
            b.end_line = blocks_[b.last_child].end_line;
            b.tight = list_is_tight(index);
            break;
        case BlockType::DefinitionList:
            // Done first, so the released paragraph no longer counts toward the list's end line or
            // tightness.
            release_trailing_paragraph(index);
            blocks_[index].end_line = blocks_[blocks_[index].last_child].end_line;
            blocks_[index].tight = definition_list_is_tight(index);
            break;
        default:
            break;
    }
    Block& done = blocks_[index];
    // Ends grow outward: the block covers its last child and the parent covers the block.
    if (done.last_child != kNone) done.end = std::max(done.end, blocks_[done.last_child].end);
    if (parent != kNone) blocks_[parent].end = std::max(blocks_[parent].end, done.end);
    return parent;
}

// True when some heading's last line, trimmed, ends with '}', the only case in which a heading can
// carry an attribute group.
bool BlockParser::may_claim_heading_ids() const {
    return std::any_of(blocks_.begin(), blocks_.end(), [&](const Block& b) {
        return b.type == BlockType::Heading && b.line_end > b.line_begin &&
               trim_spaces(line_text(lines_[b.line_end - 1])).ends_with('}');
    });
}

}  // namespace md::detail
