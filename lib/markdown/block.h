// The block phase's internals, for the files that define its parts: block.cpp (lines become a tree
// of blocks), block_close.cpp (closing blocks), block_events.cpp (the tree walked into events) and
// block_syntax.cpp (HTML block starts and ends, table rows and ATX closing sequences).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/detail.h"
#include "markdown/parser.h"

namespace md::detail {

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

inline std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space_or_tab(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space_or_tab(s.back())) s.remove_suffix(1);
    return s;
}

inline bool is_blank_after(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space_or_tab(s[i])) ++i;
    return i >= s.size();
}

// A row that is a lone pipe has no cells: it is neither a header nor a table row, and ends a
// table, as in cmark-gfm.
inline bool is_cellless_row(std::string_view row) { return trim_spaces(row) == "|"; }

// ---- HTML blocks, table rows and ATX closing sequences (block_syntax.cpp) ----

// The kind (1-7) of HTML block that `s`, a line from its first non-space character, opens; 0.
int html_block_start(std::string_view s, bool interrupts_paragraph);
bool html_block_ends(int kind, std::string_view line);
// Cells of a table row as [start, end) offsets in `row`, trimmed.
std::vector<std::pair<std::size_t, std::size_t>> split_row(std::string_view row);
// The column alignments of a delimiter row, or nothing when `row` is not one.
std::optional<std::vector<Align>> parse_delimiter_row(std::string_view row);
// The closing sequence of an ATX heading ("## Title ##") removed from `content`.
std::string_view strip_closing_hashes(std::string_view content);

// Members declared inline are defined in the one file that calls them, so that the compiler may
// fold them into their callers.
class BlockParser {
public:
    inline BlockParser(std::string_view src, std::size_t max_elements);

    inline Events run();

    // Where the document passed the limit on its elements, if it did.
    std::optional<std::size_t> too_large_at() const { return too_large_at_; }

    inline void run_in_pieces(const PieceTaker& take);

private:
    // Events per piece: enough to make handing one over cheap, few enough to stay in cache.
    static constexpr std::size_t kPieceEvents = 1024;

    inline void parse_blocks();

    // Where the line from `pos` ends; memchr finds it unless a carriage return may end it first.
    inline std::size_t line_end_from(std::size_t pos) const;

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

    inline void advance_offset(std::size_t count, bool columns);

    inline void find_first_nonspace();

    inline std::uint32_t append_block(std::uint32_t parent, BlockType type, std::size_t start);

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

    inline bool can_contain(std::uint32_t parent, BlockType child) const;

    inline std::uint32_t add_child(std::uint32_t parent, BlockType type, std::size_t start);

    inline void add_line(std::uint32_t block);

    // Closes, once per line, the open blocks that this line did not continue.
    inline void close_unmatched();

    inline bool match_block(std::uint32_t index);

    // Continues a block whose lines are indented by `width` columns; a blank line continues it
    // when `blank_continues`.
    inline bool match_indented(std::size_t width, bool blank_continues);

    // An item continues on a blank line only when it has content; a blank line says nothing
    // about indentation.
    inline bool match_item(std::size_t width, bool has_content);

    inline bool match_code_block(std::uint32_t index);

    inline bool has_open_child(std::uint32_t block) const;

    inline void process_line(std::size_t start, std::size_t eol, std::size_t next);

    inline std::uint32_t start_container(std::uint32_t& container, BlockType type);

    inline std::uint32_t open_new_blocks(std::uint32_t container);

    inline bool try_atx_heading(std::uint32_t& container);

    inline bool try_fence(std::uint32_t& container);

    inline bool try_html_block(std::uint32_t& container, bool interrupts_paragraph);

    inline bool try_setext(std::uint32_t& container);

    inline bool try_table(std::uint32_t& container);

    inline bool try_footnote(std::uint32_t& container);

    // The term paragraph that a ':' line makes a definition list of, or kNone.
    inline std::uint32_t term_for_definition(std::uint32_t container) const;

    // The definition list that `term` belongs to, made around it when it stands alone.
    inline std::uint32_t definition_list_for(std::uint32_t term);

    inline bool try_definition(std::uint32_t& container);

    // Consumes the white space after a list marker of `marker_length` bytes; the item's padding.
    inline std::size_t list_item_padding(std::size_t marker_length);

    inline bool try_list_item(std::uint32_t& container, bool interrupts_paragraph);

    inline void add_text(std::uint32_t container);

    // Text of a paragraph's lines, joined with line feeds; `starts` receives each line's offset.
    inline std::string paragraph_text(const Block& b, std::vector<std::size_t>& starts) const;

    // A link reference definition at `pos` of `text`: the position after it, or 0.
    inline std::size_t parse_link_definition(std::string_view text, std::size_t pos);

    // Takes link reference definitions from the start of a paragraph; whether text remains.
    bool resolve_link_definitions(std::uint32_t index);

    // Whether blank lines stand between the block and the next one.
    inline bool blank_line_after(std::uint32_t index) const;

    inline bool list_is_tight(std::uint32_t list) const;

    // A blank line before a definition, or between the blocks of one, makes a definition list
    // loose; one before the next term does not.
    inline bool definition_list_is_tight(std::uint32_t list) const;

    // Moves paragraphs that never became terms out of a definition list, after it.
    inline void release_trailing_paragraph(std::uint32_t list);

    // Closes a block on the line before the one being read.
    std::uint32_t finalize(std::uint32_t index) { return finalize(index, line_number_ - 1); }

    // Closes a block whose last line is `end_line`; containers end where their content ends.
    std::uint32_t finalize(std::uint32_t index, std::size_t end_line);

    std::string_view line_text(const Line& l) const { return src_.substr(l.start, l.end - l.start); }

    inline std::uint32_t keep_text(std::string text);

    std::string_view text_of(const Block& b) const { return b.text == kNone ? std::string_view() : block_texts_[b.text]; }

    // Whether a heading may end in an attribute group, and so claim an id.
    bool may_claim_heading_ids() const;

    // Emitting events.

    inline bool is_tight_paragraph(const Block& b) const;

    inline Event make(EventKind kind, Tag tag, const Block& b) const;

    // The inline content of a leaf, in a buffer that keeps its room for the next one.
    inline InlineInput& inline_input(const Block& b);

    // Inline content, unless the document has passed the limit on its elements, which this
    // content, starting at `at`, may make it do.
    inline void parse_inline(const InlineInput& in, Events& out, std::size_t at);

    inline void emit_paragraph_content(const Block& b, Events& out);

    inline void emit_heading(const Block& b, Events& out);

    inline void emit_code_block(const Block& b, Events& out);

    inline void emit_html_block(const Block& b, Events& out);

    // Short rows get empty cells up to the header's width while the document's allowance lasts,
    // so that a wide header over many short rows cannot blow up the output.
    inline void emit_table_row(std::string_view row, std::size_t row_source, std::size_t columns, Events& out);

    static inline Event table_cell(EventKind kind, std::size_t start, std::size_t end);

    // About the events a table makes: a row's cells are at most its pipes and one, each with
    // about one inline event, and the rest of the header's width is padding.
    inline std::size_t table_event_estimate(const Block& b, std::size_t columns) const;

    inline void emit_table(const Block& b, Events& out);

    static inline std::optional<Tag> container_tag(BlockType t);

    inline Event container_start(const Block& b, Tag tag) const;

    inline Event container_end(const Block& b, Tag tag) const;

    inline void emit_leaf(const Block& b, Events& out);

    // Walks the tree without recursion, so that deep nesting cannot exhaust the stack.
    // With `take`, hands `out` over whenever it has grown to a piece at the end of a top-level block.
    void emit(Events& out, const PieceTaker* take);
};

}  // namespace md::detail
