// The block phase: lines become a tree of blocks, which is then walked into events, with the
// inline content of paragraphs, headings, table cells and terms parsed on the way.
#include <algorithm>
#include <cstring>
#include <limits>

#include "markdown/detail.h"
#include "markdown/memory.h"
#include "markdown/parser.h"

namespace md {
namespace {

using namespace detail;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxDepth = 128;
constexpr std::size_t kCodeIndent = 4;
// As cmark-gfm: a header of more cells is not a table.
constexpr std::size_t kMaxTableColumns = 65535;
// Empty cells that pad short table rows, for a whole document: one for every two bytes of it (a
// table written as densely as possible has no more cells), and never fewer than this.
constexpr std::size_t kMinTablePadding = std::size_t{1} << 16;

enum class BlockType : std::uint8_t {
    Document,
    BlockQuote,
    List,
    Item,
    FootnoteDefinition,
    DefinitionList,
    DefinitionTitle,
    DefinitionDetails,
    Paragraph,
    LinkDefinitions,  // a paragraph that held only link reference definitions: writes nothing
    Heading,
    ThematicBreak,
    CodeBlock,
    HtmlBlock,
    Table,
};

// One line's content as a leaf holds it: source [start, end), `pad` spaces in front (left of a
// tab that a container prefix took in part), and where the next line starts.
struct Line {
    std::size_t start;
    std::size_t end;
    std::size_t next;
    std::uint32_t pad;
};

// Fields are ordered by size so that the record, of which a document has one every few lines,
// stays small.
struct Block {
    BlockType type = BlockType::Document;
    bool open = true;
    bool tight = true;
    bool ordered = false;  // lists and items
    char marker = 0;       // bullet character, or the delimiter '.' or ')'
    bool fenced = false;   // code blocks
    char fence_char = 0;
    std::uint8_t html_kind = 0;  // HTML blocks
    std::uint8_t level = 0;      // headings
    bool setext = false;
    std::uint32_t parent = kNone;
    std::uint32_t first_child = kNone;
    std::uint32_t last_child = kNone;
    std::uint32_t prev = kNone;
    std::uint32_t next = kNone;
    std::uint32_t depth = 0;
    std::uint32_t line_begin = 0;  // lines of a leaf: [line_begin, line_end) of the line table
    std::uint32_t line_end = 0;
    std::uint32_t marker_offset = 0;  // lists and items: columns, a few at most
    std::uint32_t padding = 0;
    std::uint32_t fence_offset = 0;
    std::uint32_t text = kNone;  // a code block's info string, a footnote's label: in block_texts_
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t start_line = 0;
    std::size_t end_line = 0;  // set when the block closes
    std::uint64_t number = 1;
    std::size_t fence_length = 0;
};

bool accepts_lines(BlockType t) {
    return t == BlockType::Paragraph || t == BlockType::Heading || t == BlockType::CodeBlock ||
           t == BlockType::HtmlBlock || t == BlockType::Table;
}

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space_or_tab(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space_or_tab(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(s[i]) != prefix[i]) return false;
    return true;
}

bool contains_ci(std::string_view s, std::string_view needle) {
    for (std::size_t i = 0; i + needle.size() <= s.size(); ++i)
        if (starts_with_ci(s.substr(i), needle)) return true;
    return false;
}

constexpr std::string_view kBlockTagNames[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center",
    "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset",
    "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5",
    "h6", "head", "header", "hr", "html", "iframe", "legend", "li", "link", "main", "menu",
    "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param", "search", "section",
    "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title", "tr", "track", "ul"};

// The kind (1-7) of HTML block that `s`, a line from its first non-space character, opens; 0.
int html_block_start(std::string_view s, bool interrupts_paragraph) {
    if (s.size() < 2 || s[0] != '<') return 0;
    for (std::string_view name : {"<script", "<pre", "<style", "<textarea"}) {
        if (starts_with_ci(s, name)) {
            char after = s.size() > name.size() ? s[name.size()] : '\n';
            if (is_space_or_tab(after) || after == '>' || is_line_end(after)) return 1;
        }
    }
    if (s.starts_with("<!--")) return 2;
    if (s.starts_with("<?")) return 3;
    if (s.starts_with("<![CDATA[")) return 5;
    if (s.size() > 2 && s[1] == '!' && is_ascii_alpha(s[2])) return 4;
    std::size_t name_start = s[1] == '/' ? 2 : 1;
    std::size_t name_end = name_start;
    while (name_end < s.size() && is_ascii_alnum(s[name_end])) ++name_end;
    std::string name;
    for (std::size_t i = name_start; i < name_end; ++i) name += ascii_lower(s[i]);
    char after = name_end < s.size() ? s[name_end] : '\n';
    bool ends_name = is_space_or_tab(after) || is_line_end(after) || after == '>' ||
                     (after == '/' && name_end + 1 < s.size() && s[name_end + 1] == '>');
    if (ends_name && std::binary_search(std::begin(kBlockTagNames), std::end(kBlockTagNames), name))
        return 6;
    if (interrupts_paragraph) return 0;
    std::size_t tag_end = s[1] == '/' ? scan_closing_tag(s, 0) : scan_open_tag(s, 0);
    // Any complete tag alone on its line: the names that open kind 1 got there first, and a
    // longer name such as <script-loader> or a self-closing <pre/> is an ordinary tag here.
    if (tag_end == 0 || trim_spaces(s.substr(tag_end)).size() != 0) return 0;
    return 7;
}

bool html_block_ends(int kind, std::string_view line) {
    switch (kind) {
        case 1:
            return contains_ci(line, "</script>") || contains_ci(line, "</pre>") ||
                   contains_ci(line, "</style>") || contains_ci(line, "</textarea>");
        case 2:
            return line.find("-->") != std::string_view::npos;
        case 3:
            return line.find("?>") != std::string_view::npos;
        case 4:
            return line.find('>') != std::string_view::npos;
        case 5:
            return line.find("]]>") != std::string_view::npos;
        default:
            return false;
    }
}

struct ListMarker {
    std::size_t length = 0;
    bool ordered = false;
    char marker = 0;
    std::uint64_t number = 1;
};

bool is_blank_after(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space_or_tab(s[i])) ++i;
    return i >= s.size();
}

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
    if (pos >= s.size()) return 0;
    char c = s[pos];
    if (c != '=' && c != '-') return 0;
    std::size_t i = pos;
    while (i < s.size() && s[i] == c) ++i;
    return is_blank_after(s, i) ? (c == '=' ? 1 : 2) : 0;
}

// Makes room for `extra` more events at once, so that a large table's events are not copied as
// they grow; the room grows at least twofold, so that many small tables stay linear.
void reserve_events(Events& out, std::size_t extra) {
    std::size_t needed = out.size() + extra;
    if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
}

// A row that is a lone pipe has no cells: it is neither a header nor a table row, and ends a
// table, as in cmark-gfm.
bool is_cellless_row(std::string_view row) { return trim_spaces(row) == "|"; }

// Cells of a table row as [start, end) offsets in `row`, trimmed.
std::vector<std::pair<std::size_t, std::size_t>> split_row(std::string_view row) {
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    if (is_cellless_row(row)) return cells;
    std::size_t begin = 0;
    std::size_t end = row.size();
    while (begin < end && is_space_or_tab(row[begin])) ++begin;
    while (end > begin && is_space_or_tab(row[end - 1])) --end;
    if (begin < end && row[begin] == '|') ++begin;
    std::size_t cell_start = begin;
    bool ended_with_pipe = false;
    for (std::size_t i = begin; i < end; ++i) {
        ended_with_pipe = false;
        if (row[i] == '\\' && i + 1 < end) {
            ++i;
        } else if (row[i] == '|') {
            cells.emplace_back(cell_start, i);
            cell_start = i + 1;
            ended_with_pipe = true;
        }
    }
    if (!ended_with_pipe && (cell_start < end || cells.empty())) cells.emplace_back(cell_start, end);
    for (auto& [s, e] : cells) {
        while (s < e && is_space_or_tab(row[s])) ++s;
        while (e > s && is_space_or_tab(row[e - 1])) --e;
    }
    return cells;
}

// The column alignments of a delimiter row, or nothing when `row` is not one.
std::optional<std::vector<Align>> parse_delimiter_row(std::string_view row) {
    if (row.find('|') == std::string_view::npos && row.find('-') == std::string_view::npos) return std::nullopt;
    std::vector<Align> aligns;
    for (auto [s, e] : split_row(row)) {
        std::string_view cell = row.substr(s, e - s);
        bool left = !cell.empty() && cell.front() == ':';
        bool right = cell.size() > 1 && cell.back() == ':';
        std::string_view dashes = cell.substr(left ? 1 : 0, cell.size() - (left ? 1 : 0) - (right ? 1 : 0));
        if (dashes.empty() || dashes.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
        aligns.push_back(left && right ? Align::Center : left ? Align::Left : right ? Align::Right : Align::None);
    }
    if (aligns.empty()) return std::nullopt;
    return aligns;
}

// The closing sequence of an ATX heading ("## Title ##") removed from `content`.
std::string_view strip_closing_hashes(std::string_view content) {
    content = trim_spaces(content);
    std::size_t end = content.size();
    while (end > 0 && content[end - 1] == '#') --end;
    if (end == 0) return {};
    if (end < content.size() && is_space_or_tab(content[end - 1])) return trim_spaces(content.substr(0, end));
    return content;
}

// A footnote definition's label at `pos` ("[^label]:"): the label and the position after ':'.
bool parse_footnote_label(std::string_view s, std::size_t pos, std::string_view* label, std::size_t* after) {
    if (!s.substr(pos).starts_with("[^")) return false;
    std::size_t i = pos + 2;
    while (i < s.size() && s[i] != ']' && s[i] != '[' && !is_space_or_tab(s[i]) && i - pos <= kMaxLabelLength) ++i;
    if (i == pos + 2 || i + 1 >= s.size() || s[i] != ']' || s[i + 1] != ':') return false;
    *label = s.substr(pos + 2, i - pos - 2);
    *after = i + 2;
    return true;
}

// Reads the group's id, classes and attributes into the heading; false, with the group read in
// part, once it holds more classes and attributes than `max_items`.
bool parse_heading_attributes(std::string_view group, Event& heading, std::size_t max_items) {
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

class BlockParser {
public:
    BlockParser(std::string_view src, std::size_t max_elements) : src_(src), max_elements_(max_elements) {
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

    Events run() {
        parse_blocks();
        Events events;
        if (too_large_at_) return events;
        events.reserve(std::min(src_.size() / 12 + 8, max_elements_));
        prefer_huge_pages(events);
        emit(events, nullptr);
        if (too_large_at_) return {};
        return events;
    }

    // Where the document passed the limit on its elements, if it did.
    std::optional<std::size_t> too_large_at() const { return too_large_at_; }

    void run_in_pieces(const PieceTaker& take) {
        parse_blocks();
        Events piece;
        // Footnote ids step aside for heading ids anywhere in the page, so a document with
        // footnotes whose headings may claim ids comes whole.
        emit(piece, definitions_.footnotes.empty() || !may_claim_heading_ids() ? &take : nullptr);
        take(piece);
    }

private:
    // Events per piece: enough to make handing one over cheap, few enough to stay in cache.
    static constexpr std::size_t kPieceEvents = 1024;

    void parse_blocks() {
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
            if (next < src_.size()) next += (src_[next] == '\r' && next + 1 < src_.size() && src_[next + 1] == '\n') ? 2 : 1;
            process_line(pos, eol, next);
            pos = next;
        }
        while (tip_ != kNone) tip_ = finalize(tip_, line_number_);
    }

    // Where the line from `pos` ends; memchr finds it unless a carriage return may end it first.
    std::size_t line_end_from(std::size_t pos) const {
        if (!has_carriage_returns_) {
            const void* lf = std::memchr(src_.data() + pos, '\n', src_.size() - pos);
            return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - src_.data()) : src_.size();
        }
        std::size_t eol = pos;
        while (eol < src_.size() && !is_line_end(src_[eol])) ++eol;
        return eol;
    }

    std::string_view src_;
    const std::size_t max_elements_;
    std::optional<std::size_t> too_large_at_;
    std::size_t heading_attributes_ = 0;  // classes and attributes of the headings so far, elements too
    bool has_carriage_returns_ = false;
    bool has_nul_ = false;
    std::vector<Block> blocks_;
    std::vector<Line> lines_;
    std::vector<std::string> block_texts_;
    Definitions definitions_;
    InlineParser inline_parser_{definitions_, max_elements_};
    InlineInput inline_;
    std::size_t table_padding_budget_ = 0;  // empty cells short table rows may still get
    std::uint32_t tip_ = 0;

    // The line being read.
    std::string_view line_;
    std::size_t line_start_ = 0;
    std::size_t line_next_ = 0;
    std::size_t line_number_ = 0;
    std::size_t offset_ = 0;
    std::size_t column_ = 0;
    std::size_t first_nonspace_ = 0;
    std::size_t first_nonspace_column_ = 0;
    std::size_t indent_ = 0;
    bool blank_ = false;
    bool partially_consumed_tab_ = false;
    bool line_consumed_ = false;
    std::uint32_t last_matched_ = 0;
    bool unmatched_closed_ = false;
    // The last line was blank, every open block took it and none of them keeps blank lines: the
    // next blank line would change nothing, however deep the blocks nest.
    bool settled_blank_ = false;
    std::size_t thematic_break_kill_pos_ = 0;

    char peek(std::size_t i) const { return i < line_.size() ? line_[i] : '\n'; }

    void advance_offset(std::size_t count, bool columns) {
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

    void find_first_nonspace() {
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

    std::uint32_t append_block(std::uint32_t parent, BlockType type, std::size_t start) {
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

    void unlink(std::uint32_t index) {
        Block& b = blocks_[index];
        Block& p = blocks_[b.parent];
        if (b.prev != kNone) blocks_[b.prev].next = b.next; else p.first_child = b.next;
        if (b.next != kNone) blocks_[b.next].prev = b.prev; else p.last_child = b.prev;
        b.prev = b.next = kNone;
    }

    void insert_after(std::uint32_t sibling, std::uint32_t index) {
        Block& s = blocks_[sibling];
        Block& b = blocks_[index];
        Block& p = blocks_[s.parent];
        b.parent = s.parent;
        b.prev = sibling;
        b.next = s.next;
        if (s.next != kNone) blocks_[s.next].prev = index; else p.last_child = index;
        s.next = index;
    }

    bool can_contain(std::uint32_t parent, BlockType child) const {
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

    std::uint32_t add_child(std::uint32_t parent, BlockType type, std::size_t start) {
        while (!can_contain(parent, type)) parent = finalize(parent);
        return append_block(parent, type, start);
    }

    void add_line(std::uint32_t block) {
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

    // Closes, once per line, the open blocks that this line did not continue.
    void close_unmatched() {
        if (unmatched_closed_) return;
        unmatched_closed_ = true;
        while (tip_ != last_matched_) tip_ = finalize(tip_);
    }

    bool match_block(std::uint32_t index) {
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

    // Continues a block whose lines are indented by `width` columns; a blank line continues it
    // when `blank_continues`.
    bool match_indented(std::size_t width, bool blank_continues) {
        if (indent_ >= width) {
            advance_offset(width, true);
            return true;
        }
        if (!blank_ || !blank_continues) return false;
        advance_offset(first_nonspace_ - offset_, false);
        return true;
    }

    // An item continues on a blank line only when it has content; a blank line says nothing
    // about indentation.
    bool match_item(std::size_t width, bool has_content) {
        if (!blank_) return match_indented(width, false);
        if (!has_content) return false;
        advance_offset(first_nonspace_ - offset_, false);
        return true;
    }

    bool match_code_block(std::uint32_t index) {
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

    bool has_open_child(std::uint32_t block) const {
        std::uint32_t child = blocks_[block].last_child;
        return child != kNone && blocks_[child].open;
    }

    void process_line(std::size_t start, std::size_t eol, std::size_t next) {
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

        std::uint32_t container = 0;
        while (has_open_child(container)) {
            std::uint32_t child = blocks_[container].last_child;
            if (!match_block(child)) break;
            container = child;
        }
        settled_blank_ = blank && !has_open_child(container) && blocks_[container].type != BlockType::CodeBlock &&
                         blocks_[container].type != BlockType::HtmlBlock;
        if (line_consumed_) return;
        last_matched_ = container;
        container = open_new_blocks(container);
        add_text(container);
    }

    std::uint32_t start_container(std::uint32_t& container, BlockType type) {
        close_unmatched();
        container = add_child(container, type, line_start_ + first_nonspace_);
        tip_ = container;
        return container;
    }

    std::uint32_t open_new_blocks(std::uint32_t container) {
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
            if (!indented && c == '#' && try_atx_heading(container)) break;
            if (!indented && (c == '`' || c == '~') && try_fence(container)) break;
            if (!indented && c == '<' && try_html_block(container, paragraph_open)) break;
            if (!indented && ctype == BlockType::Paragraph && try_setext(container)) break;
            if (!indented && ctype == BlockType::Paragraph && try_table(container)) break;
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

    bool try_atx_heading(std::uint32_t& container) {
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

    bool try_fence(std::uint32_t& container) {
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

    bool try_html_block(std::uint32_t& container, bool interrupts_paragraph) {
        int kind = html_block_start(line_.substr(first_nonspace_), interrupts_paragraph);
        if (kind == 0) return false;
        std::uint32_t html = start_container(container, BlockType::HtmlBlock);
        blocks_[html].html_kind = static_cast<std::uint8_t>(kind);
        blocks_[html].start = line_start_ + offset_;
        return true;
    }

    bool try_setext(std::uint32_t& container) {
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

    bool try_table(std::uint32_t& container) {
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

    bool try_footnote(std::uint32_t& container) {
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

    // The term paragraph that a ':' line makes a definition list of, or kNone.
    std::uint32_t term_for_definition(std::uint32_t container) const {
        const Block& c = blocks_[container];
        if (c.type == BlockType::Paragraph) return container;
        if (c.last_child == kNone || c.type == BlockType::List) return kNone;
        const Block& last = blocks_[c.last_child];
        return last.type == BlockType::Paragraph ? c.last_child : kNone;
    }

    // The definition list that `term` belongs to, made around it when it stands alone.
    std::uint32_t definition_list_for(std::uint32_t term) {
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

    bool try_definition(std::uint32_t& container) {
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

    // Consumes the white space after a list marker of `marker_length` bytes; the item's padding.
    std::size_t list_item_padding(std::size_t marker_length) {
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

    bool try_list_item(std::uint32_t& container, bool interrupts_paragraph) {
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

    void add_text(std::uint32_t container) {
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

    // Text of a paragraph's lines, joined with line feeds; `starts` receives each line's offset.
    std::string paragraph_text(const Block& b, std::vector<std::size_t>& starts) const {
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

    // A link reference definition at `pos` of `text`: the position after it, or 0.
    std::size_t parse_link_definition(std::string_view text, std::size_t pos) {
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
        if (end == 0) {
            title.clear();
            end = line_ends_at(after_destination);
        }
        if (end == 0) return 0;
        std::string key = normalize_label(label);
        if (!key.empty()) definitions_.links.try_emplace(std::move(key), LinkDefinition{std::move(destination), std::move(title)});
        return end;
    }

    // Takes link reference definitions from the start of a paragraph; whether text remains.
    bool resolve_link_definitions(std::uint32_t index) {
        Block& b = blocks_[index];
        if (b.line_begin == b.line_end) return false;
        std::string_view first = src_.substr(lines_[b.line_begin].start, lines_[b.line_begin].end - lines_[b.line_begin].start);
        if (trim_spaces(first).empty() || trim_spaces(first).front() != '[') return true;
        std::vector<std::size_t> starts;
        std::string text = paragraph_text(b, starts);
        std::size_t pos = 0;
        while (std::size_t next = parse_link_definition(text, pos)) pos = next;
        if (pos == 0) return true;
        auto consumed = static_cast<std::uint32_t>(std::upper_bound(starts.begin(), starts.end(), pos - 1) - starts.begin());
        Block& block = blocks_[index];
        block.line_begin += consumed;
        if (block.line_begin < block.line_end) block.start = lines_[block.line_begin].start;
        return block.line_begin < block.line_end;
    }

    // Whether blank lines stand between the block and the next one.
    bool blank_line_after(std::uint32_t index) const {
        const Block& b = blocks_[index];
        return b.next != kNone && b.end_line + 1 != blocks_[b.next].start_line;
    }

    bool list_is_tight(std::uint32_t list) const {
        for (std::uint32_t item = blocks_[list].first_child; item != kNone; item = blocks_[item].next) {
            if (blank_line_after(item)) return false;
            for (std::uint32_t sub = blocks_[item].first_child; sub != kNone; sub = blocks_[sub].next)
                if (blank_line_after(sub)) return false;
        }
        return true;
    }

    // A blank line before a definition, or between the blocks of one, makes a definition list
    // loose; one before the next term does not.
    bool definition_list_is_tight(std::uint32_t list) const {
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

    // Moves paragraphs that never became terms out of a definition list, after it.
    void release_trailing_paragraph(std::uint32_t list) {
        std::uint32_t last = blocks_[list].last_child;
        if (last == kNone || blocks_[last].type != BlockType::Paragraph) return;
        unlink(last);
        insert_after(list, last);
        blocks_[last].depth = blocks_[list].depth;
    }

    // Closes a block on the line before the one being read.
    std::uint32_t finalize(std::uint32_t index) { return finalize(index, line_number_ - 1); }

    // Closes a block whose last line is `end_line`; containers end where their content ends.
    std::uint32_t finalize(std::uint32_t index, std::size_t end_line) {
        Block& b = blocks_[index];
        std::uint32_t parent = b.parent;
        if (!b.open) return parent;
        b.open = false;
        b.end_line = end_line;
        switch (b.type) {
            case BlockType::Paragraph: {
                bool had_lines = b.line_begin < b.line_end;
                if (!resolve_link_definitions(index)) {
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
                release_trailing_paragraph(index);
                blocks_[index].end_line = blocks_[blocks_[index].last_child].end_line;
                blocks_[index].tight = definition_list_is_tight(index);
                break;
            default:
                break;
        }
        Block& done = blocks_[index];
        if (done.last_child != kNone) done.end = std::max(done.end, blocks_[done.last_child].end);
        if (parent != kNone) blocks_[parent].end = std::max(blocks_[parent].end, done.end);
        return parent;
    }

    std::string_view line_text(const Line& l) const { return src_.substr(l.start, l.end - l.start); }

    std::uint32_t keep_text(std::string text) {
        block_texts_.push_back(std::move(text));
        return static_cast<std::uint32_t>(block_texts_.size() - 1);
    }

    std::string_view text_of(const Block& b) const { return b.text == kNone ? std::string_view() : block_texts_[b.text]; }

    // Whether a heading may end in an attribute group, and so claim an id.
    bool may_claim_heading_ids() const {
        return std::any_of(blocks_.begin(), blocks_.end(), [&](const Block& b) {
            return b.type == BlockType::Heading && b.line_end > b.line_begin &&
                   trim_spaces(line_text(lines_[b.line_end - 1])).ends_with('}');
        });
    }

    // Emitting events.

    bool is_tight_paragraph(const Block& b) const {
        if (b.type != BlockType::Paragraph || b.parent == kNone) return false;
        const Block& p = blocks_[b.parent];
        if (p.type != BlockType::Item && p.type != BlockType::DefinitionDetails) return false;
        return blocks_[p.parent].tight;
    }

    Event make(EventKind kind, Tag tag, const Block& b) const {
        Event e;
        e.kind = kind;
        e.tag = tag;
        e.start = b.start;
        e.end = b.end;
        return e;
    }

    // The inline content of a leaf, in a buffer that keeps its room for the next one.
    InlineInput& inline_input(const Block& b) {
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

    // Inline content, unless the document has passed the limit on its elements, which this
    // content, starting at `at`, may make it do.
    void parse_inline(const InlineInput& in, Events& out, std::size_t at) {
        if (too_large_at_) return;
        if (!inline_parser_.parse(in, out) || out.size() > max_elements_) too_large_at_ = at;
    }

    void emit_paragraph_content(const Block& b, Events& out) {
        InlineInput& in = inline_input(b);
        const Block& parent = blocks_[b.parent];
        bool first_in_item = parent.type == BlockType::Item && parent.first_child == static_cast<std::uint32_t>(&b - blocks_.data());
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

    void emit_heading(const Block& b, Events& out) {
        InlineInput& in = inline_input(b);
        Event start = make(EventKind::Start, Tag::Heading, b);
        start.level = b.level;
        std::size_t end = in.text.size();
        std::size_t open = end >= 2 && in.text[end - 1] == '}' ? in.text.find_last_of("{}", end - 2) : std::string::npos;
        if (open != std::string::npos && in.text[open] == '{') {
            const std::size_t room = max_elements_ - std::min(max_elements_, out.size() + heading_attributes_);
            if (!parse_heading_attributes(std::string_view(in.text).substr(open + 1, end - 2 - open), start, room)) {
                too_large_at_ = b.start;
                return;
            }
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

    void emit_code_block(const Block& b, Events& out) {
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

    void emit_html_block(const Block& b, Events& out) {
        Event html = make(EventKind::Html, Tag::Paragraph, b);
        for (std::uint32_t i = b.line_begin; i < b.line_end; ++i) {
            html.text.append(lines_[i].pad, ' ');
            append_source(html.text, line_text(lines_[i]), has_nul_);
            html.text += '\n';
        }
        out.push_back(std::move(html));
    }

    // Short rows get empty cells up to the header's width while the document's allowance lasts,
    // so that a wide header over many short rows cannot blow up the output.
    void emit_table_row(std::string_view row, std::size_t row_source, std::size_t columns, Events& out) {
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

    static Event table_cell(EventKind kind, std::size_t start, std::size_t end) {
        Event cell;
        cell.kind = kind;
        cell.tag = Tag::TableCell;
        cell.start = start;
        cell.end = end;
        return cell;
    }

    // About the events a table makes: a row's cells are at most its pipes and one, each with
    // about one inline event, and the rest of the header's width is padding.
    std::size_t table_event_estimate(const Block& b, std::size_t columns) const {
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

    void emit_table(const Block& b, Events& out) {
        const Line& header = lines_[b.line_begin];
        const Line& delimiter = lines_[b.line_begin + 1];
        Event table = make(EventKind::Start, Tag::Table, b);
        table.mutable_extra().alignments = *parse_delimiter_row(line_text(delimiter));
        std::size_t columns = table.extra().alignments.size();
        const std::size_t estimate = table_event_estimate(b, columns);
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

    static std::optional<Tag> container_tag(BlockType t) {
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

    Event container_start(const Block& b, Tag tag) const {
        Event e = make(EventKind::Start, tag, b);
        e.ordered = b.ordered;
        e.number = b.number;
        e.text = text_of(b);
        return e;
    }

    Event container_end(const Block& b, Tag tag) const {
        Event e = make(EventKind::End, tag, b);
        e.ordered = b.ordered;
        return e;
    }

    void emit_leaf(const Block& b, Events& out) {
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

    // Walks the tree without recursion, so that deep nesting cannot exhaust the stack.
    // With `take`, hands `out` over whenever it has grown to a piece at the end of a top-level block.
    void emit(Events& out, const PieceTaker* take) {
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
                if (node == 0 || node == kNone) return;
                out.push_back(container_end(blocks_[node], *container_tag(blocks_[node].type)));
            }
            if (take && blocks_[node].parent == 0 && out.size() >= kPieceEvents) (*take)(out);
            node = blocks_[node].next;
        }
    }
};

}  // namespace

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

Events parse(std::string_view text) { return BlockParser(text, kNoLimit).run(); }

BoundedEvents parse_within(std::string_view text, std::size_t max_elements) {
    BlockParser parser(text, max_elements);
    Events events = parser.run();
    return {std::move(events), parser.too_large_at()};
}

void parse_in_pieces(std::string_view text, const PieceTaker& take) { BlockParser(text, kNoLimit).run_in_pieces(take); }

}  // namespace md
