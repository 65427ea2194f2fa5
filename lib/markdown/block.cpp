// The block phase: lines become a tree of blocks, each line continuing the open blocks it matches
// and opening new ones; and the parser's entry points. block_close.cpp closes blocks and
// block_events.cpp walks the tree into events.
#include <algorithm>
#include <cstring>
#include <limits>

#include "markdown/block.h"
#include "markdown/detail.h"
#include "markdown/memory.h"
#include "markdown/parser.h"

namespace md::detail {
namespace {

// Block types to which add_text appends a further non-blank line as a text line, instead of
// opening a new paragraph under them.
bool accepts_lines(BlockType t) {
    return t == BlockType::Paragraph || t == BlockType::Heading || t == BlockType::CodeBlock ||
           t == BlockType::HtmlBlock || t == BlockType::Table;
}

// length 0 means no marker. Otherwise it counts the marker's characters (digits and delimiter for
// ordered lists) but not the space after them.
struct ListMarker {
    std::size_t length = 0;
    bool ordered = false;
    char marker = 0;
    std::uint64_t number = 1;
};

// An ordered marker takes at most 9 digits, so number stays below one billion. A marker must be
// followed by a space, a tab or the end of the line. When it would interrupt a paragraph, an
// ordered list must start at 1 and the item must not be empty. Example: "12) x" at pos 0 gives
// number 12, marker ')', length 3.
ListMarker parse_list_marker(std::string_view s, std::size_t pos, bool interrupts_paragraph) {
    ListMarker m;
    if (pos >= s.size()) return m;
    char c = s[pos];
    std::size_t i = pos;
    if (c == '*' || c == '-' || c == '+') {
        ++i;
        m.marker = c;
    } else if (is_ascii_digit(c)) {
        std::uint64_t number = 0;
        while (i < s.size() && is_ascii_digit(s[i]) && i - pos < 9) number = number * 10 + static_cast<std::uint64_t>(s[i++] - '0');
        // A tenth digit stops the loop above and then fails this test, so a number that is too
        // long is no marker at all.
        if (i >= s.size() || (s[i] != '.' && s[i] != ')')) return m;
        if (interrupts_paragraph && number != 1) return m;
        m.ordered = true;
        m.marker = s[i++];
        m.number = number;
    } else {
        return m;
    }
    if (i < s.size() && !is_space_or_tab(s[i])) return m;
    if (interrupts_paragraph && is_blank_after(s, i)) return m;
    m.length = i - pos;
    return m;
}

// Besides the answer, *fail_at reports the first character that is neither the marker nor a space
// or tab, or s.size() when there is none. open_new_blocks keeps it to avoid rescanning the same
// line. Example: "- - x" gives false with fail_at 4; "**" gives false with fail_at 2.
bool is_thematic_break(std::string_view s, std::size_t pos, std::size_t* fail_at) {
    *fail_at = pos;
    if (pos >= s.size()) return false;
    char c = s[pos];
    if (c != '*' && c != '-' && c != '_') return false;
    int count = 0;
    for (std::size_t i = pos; i < s.size(); ++i) {
        if (s[i] == c) {
            ++count;
        } else if (!is_space_or_tab(s[i])) {
            *fail_at = i;
            return false;
        }
    }
    *fail_at = s.size();
    return count >= 3;
}

// Level 1 or 2 for a setext underline, else 0.
int setext_level(std::string_view s, std::size_t pos) {
    // Trailing spaces are allowed, but nothing else may follow the run. A single "-" already gives
    // level 2.
    if (pos >= s.size()) return 0;
    char c = s[pos];
    if (c != '=' && c != '-') return 0;
    std::size_t i = pos;
    while (i < s.size() && s[i] == c) ++i;
    return is_blank_after(s, i) ? (c == '=' ? 1 : 2) : 0;
}

// A footnote definition's label at `pos` ("[^label]:"): the label and the position after ':'.
bool parse_footnote_label(std::string_view s, std::size_t pos, std::string_view* label, std::size_t* after) {
    // The label stops at ']', '[' or whitespace and must be non-empty and short enough that the
    // scan reaches its ']' within kMaxLabelLength. Example: "[^n]: text" gives label "n" and after
    // 5.
    if (!s.substr(pos).starts_with("[^")) return false;
    std::size_t i = pos + 2;
    while (i < s.size() && s[i] != ']' && s[i] != '[' && !is_space_or_tab(s[i]) && i - pos <= kMaxLabelLength) ++i;
    if (i == pos + 2 || i + 1 >= s.size() || s[i] != ']' || s[i + 1] != ':') return false;
    *label = s.substr(pos + 2, i - pos - 2);
    *after = i + 2;
    return true;
}

}  // namespace

// Block 0, emplaced here, is the Document root: every other block descends from it, and
// process_line starts matching from it. The two budgets grow with the input but never go below a
// fixed floor.
BlockParser::BlockParser(std::string_view src, std::size_t max_elements) : src_(src), max_elements_(max_elements) {
    // Typical documents make a block every few lines; growing these tables by copying
    // was a large share of the parse.
    blocks_.reserve(std::min(src.size() / 64 + 16, max_elements));
    lines_.reserve(std::min(src.size() / 32 + 16, max_elements));
    prefer_huge_pages(blocks_);
    prefer_huge_pages(lines_);
    blocks_.emplace_back();
    definitions_.expansion_budget = std::max<std::size_t>(src.size(), 100000);
    table_padding_budget_ = std::max(src.size() / 2, kMinTablePadding);
}

// The element cap can be hit while lines are being split into blocks or later while emit walks the
// tree. Either way too_large_at_ is set and the result is empty, which is why it is checked both
// before and after emit.
Events BlockParser::run() {
    parse_blocks();
    Events events;
    if (too_large_at_) return events;
    events.reserve(std::min(src_.size() / 12 + 8, max_elements_));
    prefer_huge_pages(events);
    emit(events, nullptr);
    if (too_large_at_) return {};
    return events;
}

// With &take, emit may hand finished pieces over as it goes; with nullptr, everything collects in
// piece. The final take call delivers whatever is left, which is the whole document in the nullptr
// case.
void BlockParser::run_in_pieces(const PieceTaker& take) {
    parse_blocks();
    Events piece;
    // Footnote ids step aside for heading ids anywhere in the page, so a document with
    // footnotes whose headings may claim ids comes whole.
    emit(piece, definitions_.footnotes.empty() || !may_claim_heading_ids() ? &take : nullptr);
    take(piece);
}

// Looking for '\r' and NUL once lets line_end_from use memchr when there is no carriage return.
// The element cap is checked before each line, counting lines and blocks together. The loop at the
// end closes every block that is still open, from the tip upwards.
void BlockParser::parse_blocks() {
    std::size_t pos = 0;
    has_carriage_returns_ = src_.find('\r') != std::string_view::npos;
    has_nul_ = src_.find('\0') != std::string_view::npos;
    while (pos < src_.size()) {
        if (lines_.size() + blocks_.size() > max_elements_) {
            too_large_at_ = pos;
            break;
        }
        std::size_t eol = line_end_from(pos);
        std::size_t next = eol;
        // "\r\n" ends a line as one unit; a lone '\r' or '\n' ends one by itself. Example: in
        // "a\r\nb", eol is 1 and next is 3.
        if (next < src_.size()) next += (src_[next] == '\r' && next + 1 < src_.size() && src_[next + 1] == '\n') ? 2 : 1;
        process_line(pos, eol, next);
        pos = next;
    }
    while (tip_ != kNone) tip_ = finalize(tip_, line_number_);
}

// Returns the offset of the first line-ending character at or after pos, or src_.size() for the
// last line.
std::size_t BlockParser::line_end_from(std::size_t pos) const {
    if (!has_carriage_returns_) {
        const void* lf = std::memchr(src_.data() + pos, '\n', src_.size() - pos);
        return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - src_.data()) : src_.size();
    }
    std::size_t eol = pos;
    while (eol < src_.size() && !is_line_end(src_[eol])) ++eol;
    return eol;
}

// With columns true, count is a number of columns, so a tab can be consumed in part: at column 1
// with count 1, the tab spans 3 columns, so column_ becomes 2, offset_ stays on the tab and
// partially_consumed_tab_ is set. With columns false, a tab counts as one character and moves
// column_ to the next stop.
void BlockParser::advance_offset(std::size_t count, bool columns) {
    while (count > 0 && offset_ < line_.size()) {
        if (line_[offset_] == '\t') {
            std::size_t chars_to_tab = 4 - (column_ % 4);
            if (columns) {
                partially_consumed_tab_ = chars_to_tab > count;
                std::size_t advance = std::min(count, chars_to_tab);
                column_ += advance;
                offset_ += partially_consumed_tab_ ? 0 : 1;
                count -= advance;
            } else {
                partially_consumed_tab_ = false;
                column_ += chars_to_tab;
                offset_ += 1;
                count -= 1;
            }
        } else {
            partially_consumed_tab_ = false;
            ++offset_;
            ++column_;
            --count;
        }
    }
}

// Measures the whitespace ahead without moving offset_. indent_ is the width in columns, so a tab
// at column 2 adds 2, and blank_ is set when only spaces and tabs remain.
void BlockParser::find_first_nonspace() {
    std::size_t chars_to_tab = 4 - (column_ % 4);
    first_nonspace_ = offset_;
    first_nonspace_column_ = column_;
    while (first_nonspace_ < line_.size()) {
        char c = line_[first_nonspace_];
        if (c == ' ') {
            ++first_nonspace_;
            ++first_nonspace_column_;
            if (--chars_to_tab == 0) chars_to_tab = 4;
        } else if (c == '\t') {
            ++first_nonspace_;
            first_nonspace_column_ += chars_to_tab;
            chars_to_tab = 4;
        } else {
            break;
        }
    }
    indent_ = first_nonspace_column_ - column_;
    blank_ = first_nonspace_ >= line_.size();
}

// The new block becomes the last child of parent, one level deeper, with an empty line range
// starting at the current end of lines_. References are taken after emplace_back because it may
// reallocate blocks_.
std::uint32_t BlockParser::append_block(std::uint32_t parent, BlockType type, std::size_t start) {
    auto index = static_cast<std::uint32_t>(blocks_.size());
    Block& b = blocks_.emplace_back();
    b.type = type;
    b.parent = parent;
    b.start = start;
    b.end = start;
    b.start_line = line_number_;
    b.depth = blocks_[parent].depth + 1;
    b.line_begin = b.line_end = static_cast<std::uint32_t>(lines_.size());
    Block& p = blocks_[parent];
    if (p.last_child != kNone) {
        blocks_[p.last_child].next = index;
        blocks_[index].prev = p.last_child;
    } else {
        p.first_child = index;
    }
    p.last_child = index;
    return index;
}

// General containers refuse items and definition parts. A List holds only items. A DefinitionList
// takes a paragraph only right after definition details, where it begins the next term.
bool BlockParser::can_contain(std::uint32_t parent, BlockType child) const {
    const Block& p = blocks_[parent];
    switch (p.type) {
        case BlockType::Document:
        case BlockType::BlockQuote:
        case BlockType::Item:
        case BlockType::FootnoteDefinition:
        case BlockType::DefinitionDetails:
            return child != BlockType::Item && child != BlockType::DefinitionTitle &&
                   child != BlockType::DefinitionDetails;
        case BlockType::List:
            return child == BlockType::Item;
        case BlockType::DefinitionList:
            return child == BlockType::DefinitionTitle || child == BlockType::DefinitionDetails ||
                   (child == BlockType::Paragraph && p.last_child != kNone &&
                    blocks_[p.last_child].type == BlockType::DefinitionDetails);
        default:
            return false;
    }
}

// Finalizes upwards until a block can hold type. For example, a Paragraph arriving while the
// container is a List closes the list and lands in the list's parent.
std::uint32_t BlockParser::add_child(std::uint32_t parent, BlockType type, std::size_t start) {
    while (!can_contain(parent, type)) parent = finalize(parent);
    return append_block(parent, type, start);
}

// The line runs from the current offset to the end of the line text. When a tab was only partly
// consumed, the tab itself is skipped and pad records the columns it still spans (4 - column_ %
// 4), so those columns survive as indentation. A paragraph's start is moved to its first line so
// that container prefixes such as "> " are excluded.
void BlockParser::add_line(std::uint32_t block) {
    Line line{line_start_ + offset_, line_start_ + line_.size(), line_next_, 0};
    if (partially_consumed_tab_) {
        ++offset_;
        line.start += 1;
        line.pad = static_cast<std::uint32_t>(4 - (column_ % 4));
    }
    lines_.push_back(line);
    Block& b = blocks_[block];
    if (b.type == BlockType::Paragraph && b.line_begin == b.line_end) b.start = line.start;
    b.line_end = static_cast<std::uint32_t>(lines_.size());
    b.end = std::max(b.end, line.end);
}

// Runs at most once per line. It is deferred until something new begins, so that a lazy paragraph
// continuation can leave the unmatched blocks open.
void BlockParser::close_unmatched() {
    if (unmatched_closed_) return;
    unmatched_closed_ = true;
    while (tip_ != last_matched_) tip_ = finalize(tip_);
}

// Decides whether the current line continues the block and consumes that block's prefix. HTML
// blocks of kinds up to 5 run through blank lines until add_text finds their end condition; the
// other kinds end at a blank line. A table ends at a blank line or at a row without cells.
bool BlockParser::match_block(std::uint32_t index) {
    Block& b = blocks_[index];
    find_first_nonspace();
    switch (b.type) {
        case BlockType::BlockQuote:
            if (indent_ > 3 || peek(first_nonspace_) != '>') return false;
            advance_offset(indent_ + 1, true);
            if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
            return true;
        case BlockType::Item:
        case BlockType::DefinitionDetails:
            // An item's content column is its marker's indent plus its padding.
            return match_item(b.marker_offset + b.padding, b.first_child != kNone);
        case BlockType::FootnoteDefinition:
            return match_indented(kCodeIndent, true);
        case BlockType::CodeBlock:
            return match_code_block(index);
        case BlockType::HtmlBlock:
            return b.html_kind <= 5 || !blank_;
        case BlockType::Paragraph:
            return !blank_;
        case BlockType::Table:
            return !blank_ && !is_cellless_row(line_.substr(first_nonspace_));
        case BlockType::Heading:
        case BlockType::ThematicBreak:
        case BlockType::DefinitionTitle:
            return false;
        default:
            return true;  // Document, List, DefinitionList
    }
}

// Consumes width columns of indentation. A blank line may continue the block when blank_continues
// allows it, and then only its leading whitespace is consumed.
bool BlockParser::match_indented(std::size_t width, bool blank_continues) {
    if (indent_ >= width) {
        advance_offset(width, true);
        return true;
    }
    if (!blank_ || !blank_continues) return false;
    advance_offset(first_nonspace_ - offset_, false);
    return true;
}

// A blank line continues an item only after the item has a child. Without this, an item that
// opened on an empty line would end at the first blank line.
bool BlockParser::match_item(std::size_t width, bool has_content) {
    if (!blank_) return match_indented(width, false);
    if (!has_content) return false;
    advance_offset(first_nonspace_ - offset_, false);
    return true;
}

// A closing fence needs the opening character, indent of at most 3, at least fence_length
// characters and nothing but spaces after them. It ends the block with this line included and
// returns false, so matching stops there. Any other line sheds up to fence_offset columns of
// indentation: if the fence was indented 2, then "    x" keeps "  x".
bool BlockParser::match_code_block(std::uint32_t index) {
    Block& b = blocks_[index];
    if (!b.fenced) return match_indented(kCodeIndent, true);
    if (indent_ <= 3 && peek(first_nonspace_) == b.fence_char) {
        std::size_t i = first_nonspace_;
        while (i < line_.size() && line_[i] == b.fence_char) ++i;
        if (i - first_nonspace_ >= b.fence_length && is_blank_after(line_, i)) {
            b.end = line_next_;
            line_consumed_ = true;
            tip_ = finalize(index, line_number_);
            return false;
        }
    }
    for (std::size_t i = b.fence_offset; i > 0 && is_space_or_tab(peek(offset_)); --i) advance_offset(1, true);
    return true;
}

// Only the last child of a block can still be open, so only that one is looked at.
bool BlockParser::has_open_child(std::uint32_t block) const {
    std::uint32_t child = blocks_[block].last_child;
    return child != kNone && blocks_[child].open;
}

// Resets the per-line state. A blank line that comes after a blank line which left no open child
// to extend is skipped at once, because descending again would change nothing.
void BlockParser::process_line(std::size_t start, std::size_t eol, std::size_t next) {
    line_ = src_.substr(start, eol - start);
    line_start_ = start;
    line_next_ = next;
    ++line_number_;
    offset_ = column_ = 0;
    blank_ = partially_consumed_tab_ = line_consumed_ = false;
    thematic_break_kill_pos_ = 0;
    unmatched_closed_ = false;
    bool blank = line_.find_first_not_of(" \t") == std::string_view::npos;
    if (blank && settled_blank_) return;

    // Walks down the chain of open last children for as long as each one accepts the line.
    std::uint32_t container = 0;
    while (has_open_child(container)) {
        std::uint32_t child = blocks_[container].last_child;
        if (!match_block(child)) break;
        container = child;
    }
    settled_blank_ = blank && !has_open_child(container) && blocks_[container].type != BlockType::CodeBlock &&
                     blocks_[container].type != BlockType::HtmlBlock;
    // The line ended a fenced code block and has nothing left to place.
    if (line_consumed_) return;
    last_matched_ = container;
    container = open_new_blocks(container);
    add_text(container);
}

std::uint32_t BlockParser::start_container(std::uint32_t& container, BlockType type) {
    close_unmatched();
    container = add_child(container, type, line_start_ + first_nonspace_);
    tip_ = container;
    return container;
}

// Container starts (block quote, footnote, definition details, list item) continue the loop so
// that the rest of the line can open more; leaf starts break out of it. room keeps depth + 2 below
// kMaxDepth, because a list item adds two levels: the List and the Item.
std::uint32_t BlockParser::open_new_blocks(std::uint32_t container) {
    while (blocks_[container].type != BlockType::CodeBlock && blocks_[container].type != BlockType::HtmlBlock) {
        find_first_nonspace();
        bool indented = indent_ >= kCodeIndent;
        bool room = blocks_[container].depth + 2 < kMaxDepth;
        char c = peek(first_nonspace_);
        BlockType ctype = blocks_[container].type;
        // The open paragraph, when no new container started on this line, may continue
        // lazily; what cannot interrupt it then cannot start either.
        bool paragraph_open = blocks_[tip_].type == BlockType::Paragraph;
        if (!indented && c == '>' && room) {
            advance_offset(first_nonspace_ + 1 - offset_, false);
            if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
            start_container(container, BlockType::BlockQuote);
            blocks_[container].end = line_start_ + offset_;
            continue;
        }
        // The order of these tests matters. Setext is tried before the thematic break, so "---"
        // under a paragraph becomes a heading; the thematic break is tried before list items, so
        // "- - -" is a rule and not a list.
        if (!indented && c == '#' && try_atx_heading(container)) break;
        if (!indented && (c == '`' || c == '~') && try_fence(container)) break;
        if (!indented && c == '<' && try_html_block(container, paragraph_open)) break;
        if (!indented && ctype == BlockType::Paragraph && try_setext(container)) break;
        if (!indented && ctype == BlockType::Paragraph && try_table(container)) break;
        // Retested only once first_nonspace_ reaches the earlier fail_at. Otherwise the text that
        // made the test fail is still ahead. Example: after "- - x" fails at 4, the item started
        // at "- " leaves first_nonspace_ at 2, and the test is skipped.
        if (!indented && thematic_break_kill_pos_ <= first_nonspace_) {
            std::size_t fail_at = 0;
            if (is_thematic_break(line_, first_nonspace_, &fail_at)) {
                std::uint32_t rule = start_container(container, BlockType::ThematicBreak);
                blocks_[rule].end = line_next_;
                line_consumed_ = true;
                break;
            }
            thematic_break_kill_pos_ = fail_at;
        }
        if (!indented && c == '[' && room && try_footnote(container)) continue;
        if (!indented && c == ':' && room && try_definition(container)) continue;
        if (!indented && room && try_list_item(container, ctype == BlockType::Paragraph)) continue;
        // Indented code can neither interrupt an open paragraph, whose line continues it lazily,
        // nor start on a blank line.
        if (indented && !paragraph_open && !blank_) {
            advance_offset(kCodeIndent, true);
            std::uint32_t code = start_container(container, BlockType::CodeBlock);
            blocks_[code].start = line_start_ + offset_;
            break;
        }
        break;
    }
    return container;
}

// Takes 1 to 6 '#' followed by a space, a tab or the end of the line; the scan stops at 7 so that
// level 7 is rejected. The content, with closing hashes removed, becomes the heading's single
// line, and empty content becomes a zero-length line at the end of the line. Example: "## Title
// ##" gives level 2 and "Title".
bool BlockParser::try_atx_heading(std::uint32_t& container) {
    std::size_t i = first_nonspace_;
    while (i < line_.size() && line_[i] == '#' && i - first_nonspace_ < 7) ++i;
    std::size_t level = i - first_nonspace_;
    if (level > 6 || (i < line_.size() && !is_space_or_tab(line_[i]))) return false;
    std::uint32_t heading = start_container(container, BlockType::Heading);
    Block& h = blocks_[heading];
    h.level = static_cast<std::uint8_t>(level);
    std::string_view rest = line_.substr(i);
    std::string_view content = strip_closing_hashes(rest);
    std::size_t content_start = content.empty() ? line_.size() : static_cast<std::size_t>(content.data() - line_.data());
    lines_.push_back({line_start_ + content_start, line_start_ + content_start + content.size(), line_next_, 0});
    h.line_end = static_cast<std::uint32_t>(lines_.size());
    h.end = line_next_;
    line_consumed_ = true;
    return true;
}

// A fence is 3 or more of one character. A backtick fence's info string may not contain a
// backtick. fence_offset records the fence's indent, which later lines shed in match_code_block,
// and the unescaped info string is kept in block_texts_.
bool BlockParser::try_fence(std::uint32_t& container) {
    char c = line_[first_nonspace_];
    std::size_t i = first_nonspace_;
    while (i < line_.size() && line_[i] == c) ++i;
    std::size_t length = i - first_nonspace_;
    if (length < 3) return false;
    std::string_view info = trim_spaces(line_.substr(i));
    if (c == '`' && info.find('`') != std::string_view::npos) return false;
    std::uint32_t code = start_container(container, BlockType::CodeBlock);
    Block& b = blocks_[code];
    b.fenced = true;
    b.fence_char = c;
    b.fence_length = length;
    b.fence_offset = static_cast<std::uint32_t>(indent_);
    b.text = keep_text(unescape(info));
    b.end = line_next_;
    line_consumed_ = true;
    return true;
}

// html_block_start gives kind 0 for no match. interrupts_paragraph lets it refuse kinds that may
// not interrupt an open paragraph. The block starts at offset_, so the line's indentation is kept
// in its text.
bool BlockParser::try_html_block(std::uint32_t& container, bool interrupts_paragraph) {
    int kind = html_block_start(line_.substr(first_nonspace_), interrupts_paragraph);
    if (kind == 0) return false;
    std::uint32_t html = start_container(container, BlockType::HtmlBlock);
    blocks_[html].html_kind = static_cast<std::uint8_t>(kind);
    blocks_[html].start = line_start_ + offset_;
    return true;
}

// The paragraph turns into the heading in place, but only when resolve_link_definitions lets it.
// The underline line is then consumed.
bool BlockParser::try_setext(std::uint32_t& container) {
    int level = setext_level(line_, first_nonspace_);
    if (level == 0 || !resolve_link_definitions(container)) return false;
    Block& b = blocks_[container];
    b.type = BlockType::Heading;
    b.setext = true;
    b.level = static_cast<std::uint8_t>(level);
    b.end = line_next_;
    line_consumed_ = true;
    return true;
}

// A delimiter row makes the paragraph's last line a table header, provided that line or the
// delimiter row has a pipe and the header splits into as many cells as there are alignments. The
// table is appended, then moved right after the paragraph, and takes over the header line. The
// paragraph, possibly left with no lines, is finalized at the line before the header, and the
// delimiter row is added as the table's second line.
bool BlockParser::try_table(std::uint32_t& container) {
    std::optional<std::vector<Align>> aligns = parse_delimiter_row(line_.substr(first_nonspace_));
    if (!aligns || aligns->size() > kMaxTableColumns) return false;
    Block& para = blocks_[container];
    if (para.line_begin == para.line_end) return false;
    const Line& header = lines_[para.line_end - 1];
    std::string_view header_text = src_.substr(header.start, header.end - header.start);
    bool has_pipe = header_text.find('|') != std::string_view::npos ||
                    line_.find('|', first_nonspace_) != std::string_view::npos;
    if (!has_pipe || split_row(header_text).size() != aligns->size()) return false;
    std::uint32_t paragraph = container;
    std::uint32_t table = append_block(blocks_[paragraph].parent, BlockType::Table, header.start);
    unlink(table);
    insert_after(paragraph, table);
    Block& t = blocks_[table];
    t.start_line = line_number_ - 1;
    t.line_begin = blocks_[paragraph].line_end - 1;
    t.line_end = blocks_[paragraph].line_end;
    blocks_[paragraph].line_end -= 1;
    finalize(paragraph, line_number_ - 2);
    advance_offset(first_nonspace_ - offset_, false);
    add_line(table);
    blocks_[table].end = line_next_;
    container = tip_ = table;
    line_consumed_ = true;
    return true;
}

// A footnote definition cannot interrupt a paragraph. Its normalized label is recorded in
// definitions_.footnotes, which run_in_pieces consults, and its content starts after the colon and
// any spaces.
bool BlockParser::try_footnote(std::uint32_t& container) {
    std::string_view label;
    std::size_t after = 0;
    if (blocks_[container].type == BlockType::Paragraph || !parse_footnote_label(line_, first_nonspace_, &label, &after))
        return false;
    std::uint32_t def = start_container(container, BlockType::FootnoteDefinition);
    blocks_[def].text = keep_text(std::string(label));
    definitions_.footnotes.insert(normalize_label(label));
    advance_offset(after - offset_, false);
    while (is_space_or_tab(peek(offset_))) advance_offset(1, true);
    blocks_[def].end = line_start_ + offset_;
    return true;
}

// The paragraph that a ':' line defines is the container itself, or the container's last child
// when that is a paragraph. A List never supplies one.
std::uint32_t BlockParser::term_for_definition(std::uint32_t container) const {
    const Block& c = blocks_[container];
    if (c.type == BlockType::Paragraph) return container;
    if (c.last_child == kNone || c.type == BlockType::List) return kNone;
    const Block& last = blocks_[c.last_child];
    return last.type == BlockType::Paragraph ? c.last_child : kNone;
}

// Reuses the term's list when it already sits in one. Otherwise a new list takes the term's place
// among its siblings and the term moves into it. Only the term's depth is raised, since a
// paragraph has no children.
std::uint32_t BlockParser::definition_list_for(std::uint32_t term) {
    std::uint32_t parent = blocks_[term].parent;
    if (blocks_[parent].type == BlockType::DefinitionList) return parent;
    std::uint32_t list = append_block(parent, BlockType::DefinitionList, blocks_[term].start);
    unlink(list);
    insert_after(term, list);
    unlink(term);
    Block& l = blocks_[list];
    l.start_line = blocks_[term].start_line;
    l.first_child = l.last_child = term;
    blocks_[term].parent = list;
    blocks_[term].depth = l.depth + 1;
    return list;
}

// The ':' must be followed by a space, a tab or the end of the line. Without a term, a ':' line in
// a DefinitionList adds further details to it. A term still open needs link definitions resolved
// first, and it is closed and retyped as DefinitionTitle.
bool BlockParser::try_definition(std::uint32_t& container) {
    std::size_t marker_end = first_nonspace_ + 1;
    if (marker_end < line_.size() && !is_space_or_tab(line_[marker_end])) return false;
    std::uint32_t term = term_for_definition(container);
    bool continues_list = blocks_[container].type == BlockType::DefinitionList && term == kNone;
    if (term == kNone && !continues_list) return false;
    if (term != kNone && blocks_[term].open && !resolve_link_definitions(term)) return false;
    std::size_t marker_offset = indent_;
    close_unmatched();
    if (term != kNone) {
        if (blocks_[term].open) tip_ = finalize(term);
        container = definition_list_for(term);
        blocks_[term].type = BlockType::DefinitionTitle;
    }
    advance_offset(marker_end - offset_, false);
    std::size_t padding = list_item_padding(1);
    container = add_child(container, BlockType::DefinitionDetails, line_start_ + first_nonspace_);
    blocks_[container].marker_offset = static_cast<std::uint32_t>(marker_offset);
    blocks_[container].padding = static_cast<std::uint32_t>(padding);
    blocks_[container].end = line_start_ + offset_;
    tip_ = container;
    return true;
}

// Counts the spaces after a marker, stopping past 5 columns. From 1 to 4 columns, the content
// starts after them: "-   x" gives padding 4. With none, with 5 or more (code inside the item), or
// with nothing else on the line, it rewinds and consumes at most one column, and the padding is
// marker_length + 1.
std::size_t BlockParser::list_item_padding(std::size_t marker_length) {
    bool saved_partial = partially_consumed_tab_;
    std::size_t saved_offset = offset_;
    std::size_t saved_column = column_;
    while (column_ - saved_column <= 5 && is_space_or_tab(peek(offset_))) advance_offset(1, true);
    std::size_t spaces = column_ - saved_column;
    if (spaces >= 5 || spaces < 1 || offset_ >= line_.size()) {
        offset_ = saved_offset;
        column_ = saved_column;
        partially_consumed_tab_ = saved_partial;
        if (spaces > 0) advance_offset(1, true);
        return marker_length + 1;
    }
    return marker_length + spaces;
}

// A marker of another kind or character than the open list starts a new List, so "-" followed by
// "+" makes two lists. The marker's number is kept only on the List.
bool BlockParser::try_list_item(std::uint32_t& container, bool interrupts_paragraph) {
    ListMarker m = parse_list_marker(line_, first_nonspace_, interrupts_paragraph);
    if (m.length == 0) return false;
    std::size_t marker_offset = indent_;
    std::size_t marker_start = line_start_ + first_nonspace_;
    close_unmatched();
    advance_offset(first_nonspace_ + m.length - offset_, false);
    std::size_t padding = list_item_padding(m.length);
    Block& c = blocks_[container];
    if (c.type != BlockType::List || c.ordered != m.ordered || c.marker != m.marker) {
        container = add_child(container, BlockType::List, marker_start);
        Block& list = blocks_[container];
        list.ordered = m.ordered;
        list.marker = m.marker;
        list.number = m.number;
    }
    container = add_child(container, BlockType::Item, marker_start);
    Block& item = blocks_[container];
    item.marker_offset = static_cast<std::uint32_t>(marker_offset);
    item.padding = static_cast<std::uint32_t>(padding);
    item.end = line_start_ + offset_;
    tip_ = container;
    return true;
}

// Lazy continuation: when no new block began and the tip is a paragraph below the last matched
// container, a non-blank line is added to that paragraph and the unmatched blocks stay open. An
// HTML block's end condition is tested on the line just added.
void BlockParser::add_text(std::uint32_t container) {
    find_first_nonspace();
    if (line_consumed_) blank_ = false;
    if (line_consumed_) return;
    if (tip_ != last_matched_ && container == last_matched_ && !blank_ && blocks_[tip_].type == BlockType::Paragraph) {
        advance_offset(first_nonspace_ - offset_, false);
        add_line(tip_);
        return;
    }
    close_unmatched();
    BlockType type = blocks_[container].type;
    if (type == BlockType::CodeBlock) {
        add_line(container);
    } else if (type == BlockType::HtmlBlock) {
        add_line(container);
        if (html_block_ends(blocks_[container].html_kind, line_.substr(std::min(offset_, line_.size()))))
            container = finalize(container, line_number_);
    } else if (blank_) {
        // Nothing to add.
    } else if (accepts_lines(type)) {
        advance_offset(first_nonspace_ - offset_, false);
        add_line(container);
    } else {
        container = add_child(container, BlockType::Paragraph, line_start_ + first_nonspace_);
        advance_offset(first_nonspace_ - offset_, false);
        add_line(container);
    }
    tip_ = container;
}

// Blocks hold an index into block_texts_ in place of the string, and this returns that index.
std::uint32_t BlockParser::keep_text(std::string text) {
    block_texts_.push_back(std::move(text));
    return static_cast<std::uint32_t>(block_texts_.size() - 1);
}

}  // namespace md::detail

namespace md {

using detail::BlockParser;

// Passed as max_elements, it can never be exceeded, so parse and parse_in_pieces always get the
// whole document.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

Events parse(std::string_view text) { return BlockParser(text, kNoLimit).run(); }

// When the cap is hit, events is empty and too_large_at() gives the source offset of the line at
// which parsing stopped.
BoundedEvents parse_within(std::string_view text, std::size_t max_elements) {
    BlockParser parser(text, max_elements);
    Events events = parser.run();
    return {std::move(events), parser.too_large_at()};
}

void parse_in_pieces(std::string_view text, const PieceTaker& take) { BlockParser(text, kNoLimit).run_in_pieces(take); }

}  // namespace md
