// The inline phase: code spans, escapes, character references, autolinks, raw HTML, emphasis,
// strikethrough, links, images and footnote references, with CommonMark's delimiter algorithm.
// Every scan that could restart at many positions is bounded or remembered, so the phase stays
// linear in its input.
#include <algorithm>
#include <array>
#include <limits>

#include "markdown/detail.h"

namespace md::detail {
namespace {

// Marks an absent index in the 32-bit links between items, delimiters, matches, links and strings.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoRun = std::string_view::npos;

// Items are the flat record built while scanning; emit() turns them into events in order. Kinds
// are rewritten in place as brackets become links or footnotes and delimiter runs are matched.
enum class ItemKind : std::uint8_t {
    Text,        // buffer slice [start, end), or `text` when decoded
    Delimiter,   // a run of '*', '_' or '~'
    Bracket,     // '[' or "![" not (yet) part of a link
    Code,
    Html,
    SoftBreak,
    HardBreak,
    LinkStart,   // `aux`: index into links_
    LinkEnd,
    Footnote,
    // Items swallowed by a footnote reference; they emit nothing.
    Removed,
};

// `aux` indexes delimiters_ (Delimiter), links_ (LinkStart) or strings_ (decoded Text, Code,
// Html, Footnote); a Text item without one is the buffer slice [start, end).
struct Item {
    // start and end are offsets in the inline text, mapped to source offsets only when emitting.
    ItemKind kind;
    std::uint32_t aux = kNone;
    std::size_t start;
    std::size_t end;
};

// Delimiter runs form a doubly linked stack through prev and next; a removed run is unlinked but
// stays in the vector, so indices held elsewhere stay valid.
struct Delimiter {
    std::uint32_t item;
    char ch;
    std::uint32_t length;     // the run's original length
    std::uint32_t remaining;  // characters not yet used by a match
    // Matches use a closer's characters from its start and an opener's from its end; these counts
    // locate the next match's characters and the unused rest.
    std::uint32_t used_as_closer = 0;
    std::uint32_t used_as_opener = 0;
    bool can_open;
    bool can_close;
    std::uint32_t prev = kNone;
    std::uint32_t next = kNone;
    std::uint32_t opens = kNone;         // matches it opens, outermost first
    std::uint32_t closes = kNone;        // matches it closes, innermost first
    std::uint32_t closes_tail = kNone;
};

// One emphasis, strong or strikethrough element, chained into its opener's and its closer's lists
// through next_open and next_close.
struct Match {
    Tag tag;
    std::size_t start;  // buffer offsets of the element's first and past-last characters
    std::size_t end;
    std::uint32_t next_open = kNone;
    std::uint32_t next_close = kNone;
};

struct Bracket {
    std::uint32_t item;
    std::uint32_t delimiter_bottom;  // the top of the delimiter stack when it was pushed
    bool image;
    // Set once another bracket opens after this one; close_bracket then tries no shortcut or
    // collapsed reference on it.
    bool bracket_after = false;
};

// start and end cover the whole link in the inline text, from its '[', "![" or '<' to past its
// tail, label or '>'.
struct Link {
    LinkKind kind;
    bool image;
    std::string destination;
    std::string title;
    std::size_t start;
    std::size_t end;
};

// Remembers the last search for a fixed terminator, so that many unclosed openers cost one scan.
struct TerminatorSearch {
    std::string_view terminator;
    std::size_t searched_from = std::string_view::npos;
    std::size_t found = std::string_view::npos;

    // A cached answer is reused when `from` lies between the last search start and the position
    // found, since no terminator lies between them. Example: "-->" found at 50 searching from 10;
    // a search from 20 answers 50 without scanning, one from 60 scans again.
    std::size_t find(std::string_view text, std::size_t from) {
        if (searched_from != std::string_view::npos && from >= searched_from &&
            (found == std::string_view::npos || from <= found))
            return found;
        searched_from = from;
        found = text.find(terminator, from);
        return found;
    }
};

// The bytes step() dispatches on; a run of other bytes is pushed as one text item.
constexpr std::array<bool, 256> make_special() {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\n\\&`<*_~[]!")) t[c] = true;
    t[0] = false;
    return t;
}
constexpr std::array<bool, 256> kSpecial = make_special();

bool is_scheme_char(char c) { return is_ascii_alnum(c) || c == '+' || c == '.' || c == '-'; }

bool is_email_local_char(char c) {
    return is_ascii_alnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

}  // namespace

class InlineParser::Run {
public:
    Run(Definitions& definitions, std::size_t max_items) : definitions_(definitions), max_items_(max_items) {}

    // Returns false, adding nothing to `out`, once the items pass max_items_; events are emitted
    // only after the whole text is scanned.
    bool run(const InlineInput& input, Events& out) {
        start(input);
        std::size_t pos = 0;
        while (pos < text_.size()) {
            // Checked before each step, so the count can go past the limit by what one step
            // pushes.
            if (items_.size() > max_items_) return false;
            pos = step(pos);
        }
        // Delimiters left outside any link are paired now, with no bottom.
        process_emphasis(kNone);
        emit(out);
        return true;
    }

private:
    const InlineInput* in_ = nullptr;
    std::string_view text_;
    Definitions& definitions_;
    const std::size_t max_items_;
    // The tables keep their room from one piece of content to the next.
    std::vector<Item> items_;
    std::vector<std::string> strings_;
    std::vector<Delimiter> delimiters_;
    std::vector<Match> matches_;
    std::vector<Bracket> brackets_;
    std::vector<Link> links_;
    std::vector<std::uint32_t> open_links_;
    std::vector<std::size_t> last_backtick_run_;  // by run length: where the last one seen starts
    std::uint32_t delimiter_top_ = kNone;
    std::size_t link_boundary_ = 0;  // link openers below this stack depth are inactive
    TerminatorSearch comment_end_{"-->"};
    TerminatorSearch pi_end_{"?>"};
    TerminatorSearch cdata_end_{"]]>"};
    TerminatorSearch declaration_end_{">"};
    bool backticks_scanned_ = false;  // a search has gone through to the end
    std::size_t segment_ = 0;         // where source() found its last offset

    void start(const InlineInput& input) {
        in_ = &input;
        text_ = input.text;
        items_.clear();
        // Every opening bracket takes an item and a place on the bracket stack.
        auto openers = std::min(static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '[')), max_items_);
        // Both reservations are capped by max_items_, so a text full of brackets cannot reserve
        // more than parsing is allowed to use.
        items_.reserve(std::min(text_.size() / 8 + openers + 4, max_items_));
        brackets_.reserve(openers);
        strings_.clear();
        delimiters_.clear();
        matches_.clear();
        brackets_.clear();
        links_.clear();
        last_backtick_run_.clear();
        delimiter_top_ = kNone;
        link_boundary_ = 0;
        // Cached searches hold positions in the previous text, so they start over.
        for (TerminatorSearch* search : {&comment_end_, &pi_end_, &cdata_end_, &declaration_end_})
            *search = TerminatorSearch{search->terminator};
        backticks_scanned_ = false;
        segment_ = 0;
    }

    void push(ItemKind kind, std::size_t start, std::size_t end) { items_.push_back(Item{kind, kNone, start, end}); }

    // Source text that stays text joins the text just before it: emitting merges them anyway,
    // and a long run of brackets that close nothing then costs no item per bracket.
    void push_text(std::size_t start, std::size_t end) {
        // Only an undecoded source text item ending exactly at `start` is extended.
        if (!items_.empty() && items_.back().kind == ItemKind::Text && items_.back().aux == kNone &&
            items_.back().end == start) {
            items_.back().end = end;
            return;
        }
        push(ItemKind::Text, start, end);
    }

    void push_owned(ItemKind kind, std::size_t start, std::size_t end, std::string text) {
        items_.push_back(Item{kind, static_cast<std::uint32_t>(strings_.size()), start, end});
        strings_.push_back(std::move(text));
    }

    std::size_t step(std::size_t pos) {
        switch (text_[pos]) {
            case '\n': return line_break(pos);
            case '\\': return backslash(pos);
            case '&': return entity(pos);
            case '`': return code_span(pos);
            case '<': return angle(pos);
            case '*':
            case '_':
            case '~': return delimiter_run(pos);
            case '[':
                push_bracket(pos, 1, false);
                return pos + 1;
            case '!':
                if (pos + 1 < text_.size() && text_[pos + 1] == '[') {
                    push_bracket(pos, 2, true);
                    return pos + 2;
                }
                push_text(pos, pos + 1);
                return pos + 1;
            case ']': return close_bracket(pos);
            default: {
                // Plain text runs to the next special byte and is pushed as a new item rather than
                // joined.
                std::size_t end = pos + 1;
                while (end < text_.size() && !kSpecial[static_cast<unsigned char>(text_[end])]) ++end;
                push(ItemKind::Text, pos, end);
                return end;
            }
        }
    }

    // Trailing spaces are taken from the text item just before the line ending, when it is
    // undecoded source text ending right there. Example: "ab  \n" trims the text to "ab" and
    // pushes a HardBreak from the first space through the line feed; with one space it becomes a
    // SoftBreak.
    std::size_t line_break(std::size_t pos) {
        std::size_t spaces = 0;
        std::size_t trimmed = pos;
        if (!items_.empty() && items_.back().kind == ItemKind::Text && items_.back().aux == kNone &&
            items_.back().end == pos) {
            Item& last = items_.back();
            // Only spaces go: a tab before a line ending stays in the text.
            while (trimmed > last.start && text_[trimmed - 1] == ' ') --trimmed;
            spaces = pos - trimmed;
            last.end = trimmed;
            if (last.start == last.end) items_.pop_back();
        }
        push(spaces >= 2 ? ItemKind::HardBreak : ItemKind::SoftBreak, trimmed, pos + 1);
        return pos + 1;
    }

    // A backslash before a line ending is a hard break; before ASCII punctuation it yields that
    // character as decoded text, so the character cannot act as markup; anywhere else the
    // backslash is literal.
    std::size_t backslash(std::size_t pos) {
        if (pos + 1 < text_.size() && text_[pos + 1] == '\n') {
            push(ItemKind::HardBreak, pos, pos + 2);
            return pos + 2;
        }
        if (pos + 1 < text_.size() && is_ascii_punct(text_[pos + 1])) {
            push_owned(ItemKind::Text, pos, pos + 2, std::string(1, text_[pos + 1]));
            return pos + 2;
        }
        push(ItemKind::Text, pos, pos + 1);
        return pos + 1;
    }

    std::size_t entity(std::size_t pos) {
        std::string decoded;
        // decode_entity gives the length it consumed, 0 when no reference starts at pos; then the
        // '&' is literal text.
        if (std::size_t length = decode_entity(text_, pos, decoded)) {
            push_owned(ItemKind::Text, pos, pos + length, std::move(decoded));
            return pos + length;
        }
        push(ItemKind::Text, pos, pos + 1);
        return pos + 1;
    }

    // The start of the first run of exactly `length` backticks at or after `from`, or npos.
    // Runs passed on the way are remembered by length, and once a search has reached the end,
    // a length with no run left after `from` is answered without scanning: every scan either
    // ends at a closing run, after which parsing goes on, or reaches the end once.
    std::size_t find_backtick_run(std::size_t length, std::size_t from) {
        // After a full scan the memory answers alone: a run of this length at or after `from`
        // exists only if the last one recorded starts at or after `from`.
        if (backticks_scanned_ && (length >= last_backtick_run_.size() || last_backtick_run_[length] == kNoRun ||
                                   last_backtick_run_[length] < from))
            return std::string_view::npos;
        for (std::size_t i = from; (i = text_.find('`', i)) != std::string_view::npos;) {
            std::size_t start = i;
            while (i < text_.size() && text_[i] == '`') ++i;
            if (i - start == length) return start;
            if (i - start >= last_backtick_run_.size()) last_backtick_run_.resize(i - start + 1, kNoRun);
            // A scan that stops early must not forget a later run that an earlier scan found.
            std::size_t& last = last_backtick_run_[i - start];
            if (last == kNoRun || last < start) last = start;
        }
        backticks_scanned_ = true;
        return std::string_view::npos;
    }

    // The closing run must have exactly the opener's length. Example: "`a``b`" passes over the
    // two-backtick run and closes at the last backtick, giving the content "a``b".
    std::size_t code_span(std::size_t pos) {
        std::size_t open_end = pos;
        while (open_end < text_.size() && text_[open_end] == '`') ++open_end;
        std::size_t length = open_end - pos;
        std::size_t close = find_backtick_run(length, open_end);
        if (close == std::string_view::npos) {
            // Without a closer the whole opening run becomes text and scanning resumes after it,
            // so its backticks are not tried again one by one.
            push(ItemKind::Text, pos, open_end);
            return open_end;
        }
        // Line endings become spaces; one space is stripped from each end when both have one
        // and the content is not all spaces.
        std::string_view content = text_.substr(open_end, close - open_end);
        auto is_space = [](char c) { return c == ' ' || c == '\n'; };
        // Example: "` a `" gives "a", while "`  `" keeps its two spaces. Line endings count as
        // spaces here, before they are replaced.
        if (content.size() >= 2 && is_space(content.front()) && is_space(content.back()) &&
            !std::all_of(content.begin(), content.end(), is_space))
            content = content.substr(1, content.size() - 2);
        std::string safe;
        safe.append(content);
        std::replace(safe.begin(), safe.end(), '\n', ' ');
        push_owned(ItemKind::Code, pos, close + length, std::move(safe));
        return close + length;
    }

    // A URI autolink is tried first: a scheme of 2 to 32 characters starting with a letter, ':',
    // then bytes other than space, control characters, '<' and '>' up to a '>'. Otherwise an
    // e-mail address: local characters, '@', and dot-separated labels up to '>'. Returns 0 when
    // neither fits.
    std::size_t autolink(std::size_t pos) {
        std::size_t i = pos + 1;
        // The scan may run one past 32, so an over-long scheme is seen and then rejected below.
        std::size_t scheme_start = i;
        while (i < text_.size() && is_scheme_char(text_[i]) && i - scheme_start <= 32) ++i;
        std::size_t scheme_length = i - scheme_start;
        if (scheme_length >= 2 && scheme_length <= 32 && is_ascii_alpha(text_[scheme_start]) && i < text_.size() &&
            text_[i] == ':') {
            while (i < text_.size() && text_[i] != '>' && text_[i] != '<' && static_cast<unsigned char>(text_[i]) > ' ')
                ++i;
            if (i < text_.size() && text_[i] == '>') return make_autolink(pos, i, LinkKind::Autolink);
        }
        i = pos + 1;
        while (i < text_.size() && is_email_local_char(text_[i])) ++i;
        if (i == pos + 1 || i >= text_.size() || text_[i] != '@') return 0;
        ++i;
        while (true) {
            // Labels stop at 63 characters; a longer one then meets neither '>' nor '.' and the
            // address is rejected. A label may not start or end with '-'.
            std::size_t label_start = i;
            while (i < text_.size() && (is_ascii_alnum(text_[i]) || text_[i] == '-') && i - label_start < 63) ++i;
            if (i == label_start || text_[label_start] == '-' || text_[i - 1] == '-') return 0;
            if (i < text_.size() && text_[i] == '>') return make_autolink(pos, i, LinkKind::Email);
            if (i >= text_.size() || text_[i] != '.') return 0;
            ++i;
        }
    }

    // Three items: a LinkStart whose aux is set after the push, the address as decoded text, and a
    // LinkEnd on the '>'. The address serves as both destination and link text.
    std::size_t make_autolink(std::size_t pos, std::size_t close, LinkKind kind) {
        std::string address;
        address.append(text_.substr(pos + 1, close - pos - 1));
        links_.push_back(Link{kind, false, address, {}, pos, close + 1});
        push(ItemKind::LinkStart, pos, pos + 1);
        items_.back().aux = static_cast<std::uint32_t>(links_.size() - 1);
        push_owned(ItemKind::Text, pos + 1, close, std::move(address));
        push(ItemKind::LinkEnd, close, close + 1);
        return close + 1;
    }

    // The end of raw inline HTML at `pos`, or 0.
    std::size_t raw_html(std::size_t pos) {
        // Comments, processing instructions, CDATA and declarations find their terminators through
        // the remembered searches, so many unclosed openers of one kind cost one scan.
        std::string_view rest = text_.substr(pos);
        if (rest.starts_with("<!--")) {
            // "<!-->" and "<!--->" are complete comments on their own.
            if (rest.starts_with("<!-->")) return pos + 5;
            if (rest.starts_with("<!--->")) return pos + 6;
            std::size_t end = comment_end_.find(text_, pos + 4);
            return end == std::string_view::npos ? 0 : end + 3;
        }
        if (rest.starts_with("<?")) {
            std::size_t end = pi_end_.find(text_, pos + 2);
            return end == std::string_view::npos ? 0 : end + 2;
        }
        if (rest.starts_with("<![CDATA[")) {
            std::size_t end = cdata_end_.find(text_, pos + 9);
            return end == std::string_view::npos ? 0 : end + 3;
        }
        if (rest.size() > 2 && rest[1] == '!' && is_ascii_alpha(rest[2])) {
            std::size_t end = declaration_end_.find(text_, pos + 2);
            return end == std::string_view::npos ? 0 : end + 1;
        }
        if (rest.size() > 1 && rest[1] == '/') return scan_closing_tag(text_, pos);
        return scan_open_tag(text_, pos);
    }

    // A '<' that starts neither an autolink nor raw HTML is literal text.
    std::size_t angle(std::size_t pos) {
        if (std::size_t end = autolink(pos)) return end;
        if (std::size_t end = raw_html(pos)) {
            std::string html;
            html.append(text_.substr(pos, end - pos));
            push_owned(ItemKind::Html, pos, end, std::move(html));
            return end;
        }
        push(ItemKind::Text, pos, pos + 1);
        return pos + 1;
    }

    // Flanking follows CommonMark, with the text's start and end counting as line endings.
    // Example: in "a*b" the '*' is both left- and right-flanking, so it can open and close, while
    // a '_' there can do neither, as neither neighbour is punctuation.
    std::size_t delimiter_run(std::size_t pos) {
        char c = text_[pos];
        std::size_t end = pos;
        while (end < text_.size() && text_[end] == c) ++end;
        std::size_t length = end - pos;
        char32_t before = pos == 0 ? U'\n' : decode_utf8_before(text_, pos);
        std::size_t ignored = 0;
        char32_t after = end >= text_.size() ? U'\n' : decode_utf8(text_, end, &ignored);
        bool space_before = is_unicode_whitespace(before);
        bool space_after = is_unicode_whitespace(after);
        bool punct_before = is_unicode_punctuation(before);
        bool punct_after = is_unicode_punctuation(after);
        bool left = !space_after && (!punct_after || space_before || punct_before);
        bool right = !space_before && (!punct_before || space_after || punct_after);
        bool can_open = left;
        bool can_close = right;
        if (c == '_') {
            can_open = left && (!right || punct_before);
            can_close = right && (!left || punct_after);
        }
        // The run is pushed as text first and becomes a delimiter only if it can open or close;
        // '~' runs longer than two stay text.
        push(ItemKind::Text, pos, end);
        if ((can_open || can_close) && (c != '~' || length <= 2)) {
            Item& item = items_.back();
            item.kind = ItemKind::Delimiter;
            item.aux = static_cast<std::uint32_t>(delimiters_.size());
            Delimiter d{static_cast<std::uint32_t>(items_.size() - 1), c, static_cast<std::uint32_t>(length),
                        static_cast<std::uint32_t>(length), 0, 0, can_open, can_close};
            d.prev = delimiter_top_;
            delimiters_.push_back(d);
            if (delimiter_top_ != kNone) delimiters_[delimiter_top_].next = item.aux;
            delimiter_top_ = item.aux;
        }
        return end;
    }

    void push_bracket(std::size_t pos, std::size_t length, bool image) {
        if (!brackets_.empty()) brackets_.back().bracket_after = true;
        push(ItemKind::Bracket, pos, pos + length);
        brackets_.push_back(Bracket{static_cast<std::uint32_t>(items_.size() - 1), delimiter_top_, image});
    }

    // Parses "(destination title)" at `pos`; the position after ')' or 0.
    std::size_t inline_link_tail(std::size_t pos, std::string& destination, std::string& title) {
        // Whitespace, line endings included, may surround destination and title, and a title must
        // be separated from the destination by some. Example: "(a "t")" gives destination "a" and
        // title "t"; "()" gives an empty destination.
        auto skip_space = [&](std::size_t i) {
            while (i < text_.size() && (is_space_or_tab(text_[i]) || text_[i] == '\n')) ++i;
            return i;
        };
        std::size_t i = skip_space(pos + 1);
        if (i < text_.size() && text_[i] != ')' && !scan_link_destination(text_, i, destination)) return 0;
        std::size_t after_destination = i;
        i = skip_space(i);
        if (i > after_destination && i < text_.size() && text_[i] != ')') {
            if (!scan_link_title(text_, i, title)) return 0;
            i = skip_space(i);
        }
        return i < text_.size() && text_[i] == ')' ? i + 1 : 0;
    }

    const LinkDefinition* lookup(std::string_view label) {
        // A label longer than kMaxLabelLength characters never matches. Each hit charges the
        // definition's destination and title sizes to expansion_budget; once a hit would exceed
        // what is left, lookups fail and the brackets stay text, which bounds how much text
        // references can copy.
        if (count_characters(label) > kMaxLabelLength) return nullptr;
        auto it = definitions_.links.find(normalize_label(label));
        if (it == definitions_.links.end()) return nullptr;
        std::size_t size = it->second.destination.size() + it->second.title.size();
        if (size > definitions_.expansion_budget) return nullptr;
        definitions_.expansion_budget -= size;
        return &it->second;
    }

    void pop_bracket() {
        brackets_.pop_back();
        // link_boundary_ never exceeds the stack's depth, so openers pushed later are active
        // again.
        link_boundary_ = std::min(link_boundary_, brackets_.size());
    }

    // "[^label]" becomes a footnote reference only for a defined label and a non-image opener.
    // Every item since the '[' is marked Removed and delimiters pushed since are dropped, so the
    // label never forms emphasis.
    bool footnote_reference(const Bracket& opener, std::size_t pos) {
        std::size_t label_start = items_[opener.item].end;
        // The byte length is bounded before the label is normalized.
        if (opener.image || label_start >= pos || text_[label_start] != '^' || pos - label_start > kMaxLabelLength)
            return false;
        std::string_view label = text_.substr(label_start + 1, pos - label_start - 1);
        if (label.empty() || !definitions_.footnotes.contains(normalize_label(label))) return false;
        remove_delimiters_above(opener.delimiter_bottom);
        for (std::size_t i = opener.item; i < items_.size(); ++i) items_[i].kind = ItemKind::Removed;
        push_owned(ItemKind::Footnote, items_[opener.item].start, pos + 1, std::string(label));
        pop_bracket();
        return true;
    }

    // Tried in order: no opener, an inactive link opener, a footnote, an inline tail "(...)", a
    // full reference "[label]", then a collapsed or shortcut reference on the bracket's own text.
    // When nothing resolves, the opener is popped and stays a Bracket item, written as text, and
    // ']' becomes text.
    std::size_t close_bracket(std::size_t pos) {
        if (brackets_.empty()) {
            push_text(pos, pos + 1);
            return pos + 1;
        }
        Bracket opener = brackets_.back();
        // After a link closes, link openers still on the stack are inactive, since links may not
        // contain links; image openers are exempt. Example: in "[a [b](u) c](v)" the inner link
        // closes, and the outer ']' is text.
        if (!opener.image && brackets_.size() <= link_boundary_) {
            pop_bracket();
            push_text(pos, pos + 1);
            return pos + 1;
        }
        if (footnote_reference(opener, pos)) return pos + 1;
        Link link{LinkKind::Inline, opener.image, {}, {}, items_[opener.item].start, 0};
        std::size_t after = pos + 1;
        std::size_t end = 0;
        if (after < text_.size() && text_[after] == '(') end = inline_link_tail(after, link.destination, link.title);
        if (end == 0) {
            std::string_view label;
            std::size_t label_end = after;
            bool has_label = scan_link_label(text_, label_end, label);
            // "[]" right after ']' makes a collapsed reference, looked up by the bracket's own
            // text.
            bool empty_label = !has_label && text_.substr(after).starts_with("[]");
            const LinkDefinition* definition = nullptr;
            if (has_label) {
                definition = lookup(label);
                link.kind = LinkKind::Reference;
                end = label_end;
            } else if (!opener.bracket_after) {
                std::string_view inner = text_.substr(items_[opener.item].end, pos - items_[opener.item].end);
                definition = lookup(inner);
                link.kind = empty_label ? LinkKind::Collapsed : LinkKind::Shortcut;
                end = empty_label ? after + 2 : after;
            }
            // A label with no definition makes no link.
            if (!definition) end = 0;
            if (definition) {
                link.destination = definition->destination;
                link.title = definition->title;
            }
        }
        pop_bracket();
        if (end == 0) {
            push_text(pos, pos + 1);
            return pos + 1;
        }
        link.end = end;
        Item& start = items_[opener.item];
        start.kind = ItemKind::LinkStart;
        start.aux = static_cast<std::uint32_t>(links_.size());
        links_.push_back(std::move(link));
        // Emphasis inside the link is settled now, down to the stack top at its '[', so delimiters
        // inside cannot pair with ones outside.
        process_emphasis(opener.delimiter_bottom);
        push(ItemKind::LinkEnd, pos, end);
        // Images do not deactivate openers, so a link around an image can still close.
        if (!opener.image) link_boundary_ = brackets_.size();
        return end;
    }

    void remove_delimiter(std::uint32_t d) {
        Delimiter& del = delimiters_[d];
        if (del.prev != kNone) delimiters_[del.prev].next = del.next;
        // When the removed delimiter was the top, the top moves down to its predecessor.
        if (del.next != kNone) delimiters_[del.next].prev = del.prev;
        else delimiter_top_ = del.prev;
        del.prev = del.next = kNone;
    }

    void remove_delimiters_above(std::uint32_t bottom) {
        while (delimiter_top_ != kNone && delimiter_top_ != bottom) remove_delimiter(delimiter_top_);
    }

    // One of 18 slots: three characters, whether the closer can also open, and the length modulo 3
    // ('~' uses its length, 1 or 2, since longer runs never become delimiters). Example: a '_'
    // closer of length 4 that can also open takes slot 6 + 3 + 1 = 10.
    static std::size_t bottom_index(const Delimiter& closer) {
        std::size_t kind = closer.ch == '*' ? 0 : closer.ch == '_' ? 1 : 2;
        std::size_t modulo = closer.ch == '~' ? closer.length : closer.length % 3;
        return kind * 6 + (closer.can_open ? 3 : 0) + modulo;
    }

    bool can_pair(const Delimiter& opener, const Delimiter& closer) const {
        if (!opener.can_open || opener.ch != closer.ch) return false;
        // Strikethrough pairs only runs with equal remaining counts, so "~a~~" forms nothing.
        if (closer.ch == '~') return opener.remaining == closer.remaining;
        // The rule of three: when the closer can also open or the opener can also close, lengths
        // summing to a multiple of 3 do not pair unless both are multiples of 3. Example: a '*'
        // that can close followed by a "**" closer sum to 3 and do not pair.
        bool odd = (closer.can_open || opener.can_close) && (opener.length + closer.length) % 3 == 0 &&
                   !(opener.length % 3 == 0 && closer.length % 3 == 0);
        return !odd;
    }

    void record_match(std::uint32_t o, std::uint32_t c, std::uint32_t n) {
        Delimiter& opener = delimiters_[o];
        Delimiter& closer = delimiters_[c];
        // Example: "***a***", opener at 0, closer at 4. The first match takes n = 2: Strong spans
        // 0+3-0-2 = 1 to 4+0+2 = 6. The second takes n = 1: Emphasis spans 0+3-2-1 = 0 to 4+2+1 =
        // 7, so emphasis encloses strong.
        std::size_t open_start = items_[opener.item].start + opener.length - opener.used_as_opener - n;
        std::size_t close_end = items_[closer.item].start + closer.used_as_closer + n;
        Tag tag = closer.ch == '~' ? Tag::Strikethrough : n == 2 ? Tag::Strong : Tag::Emphasis;
        auto m = static_cast<std::uint32_t>(matches_.size());
        matches_.push_back(Match{tag, open_start, close_end});
        // Opens are prepended and closes appended, so Starts come out outermost first and Ends
        // innermost first.
        matches_[m].next_open = opener.opens;
        opener.opens = m;
        if (closer.closes_tail == kNone) closer.closes = m; else matches_[closer.closes_tail].next_close = m;
        closer.closes_tail = m;
        opener.used_as_opener += n;
        closer.used_as_closer += n;
        opener.remaining -= n;
        closer.remaining -= n;
    }

    void process_emphasis(std::uint32_t stack_bottom) {
        // Per slot, where an earlier failed search stopped; a later closer of the same slot
        // searches no lower, which keeps the pass linear.
        std::array<std::uint32_t, 18> openers_bottom;
        openers_bottom.fill(stack_bottom);
        std::uint32_t closer = stack_bottom == kNone ? first_delimiter() : delimiters_[stack_bottom].next;
        while (closer != kNone) {
            Delimiter& c = delimiters_[closer];
            if (!c.can_close) {
                closer = c.next;
                continue;
            }
            std::size_t bottom_slot = bottom_index(c);
            std::uint32_t opener = c.prev;
            while (opener != kNone && opener != stack_bottom && opener != openers_bottom[bottom_slot] &&
                   !can_pair(delimiters_[opener], c))
                opener = delimiters_[opener].prev;
            if (opener != kNone && opener != stack_bottom && opener != openers_bottom[bottom_slot]) {
                // Two characters when both runs have two left (strong), all that remain for '~'
                // (equal by can_pair), else one. Delimiters between the pair can no longer match
                // and are unlinked before the match is recorded.
                std::uint32_t n = c.ch != '~' && c.remaining >= 2 && delimiters_[opener].remaining >= 2 ? 2
                                  : c.ch == '~' ? c.remaining : 1;
                while (delimiters_[opener].next != closer) remove_delimiter(delimiters_[opener].next);
                record_match(opener, closer, n);
                if (delimiters_[opener].remaining == 0) remove_delimiter(opener);
                if (delimiters_[closer].remaining == 0) {
                    std::uint32_t next = delimiters_[closer].next;
                    remove_delimiter(closer);
                    closer = next;
                }
            } else {
                openers_bottom[bottom_slot] = c.prev;
                std::uint32_t next = c.next;
                // A closer that found no opener is dropped unless it may still open for a later
                // closer.
                if (!c.can_open) remove_delimiter(closer);
                closer = next;
            }
        }
        // Everything above the bottom goes, so delimiters inside a closed link are gone before
        // scanning continues.
        remove_delimiters_above(stack_bottom);
    }

    // The stack's first delimiter, reached by walking prev links down from the top.
    std::uint32_t first_delimiter() const {
        std::uint32_t d = delimiter_top_;
        if (d == kNone) return kNone;
        while (delimiters_[d].prev != kNone) d = delimiters_[d].prev;
        return d;
    }

    // Emitting events.

    // Offsets are asked for nearly in order, so the segment of the last answer is tried first.
    std::size_t source(std::size_t offset) {
        // Each segment pairs a text offset with the source offset it starts at; an offset before
        // the first segment goes to source_of. Example: segments {0 → 10, 5 → 30} map offset 7 to
        // 32.
        const std::vector<Segment>& segments = in_->segments;
        std::size_t i = segment_;
        bool inside = i < segments.size() && segments[i].offset <= offset &&
                      (i + 1 == segments.size() || offset < segments[i + 1].offset);
        if (!inside) {
            auto after = std::upper_bound(segments.begin(), segments.end(), offset,
                                          [](std::size_t o, const Segment& s) { return o < s.offset; });
            if (after == segments.begin()) return in_->source_of(offset);
            segment_ = i = static_cast<std::size_t>(after - segments.begin()) - 1;
        }
        return segments[i].source + (offset - segments[i].offset);
    }

    void emit_text(Events& out, std::size_t first_event, std::size_t start, std::size_t end, std::string_view text) {
        std::size_t src_start = source(start);
        std::size_t src_end = source(end);
        // Joins only events of this call whose source ranges touch; where a jump between segments
        // leaves a gap, the text stays in separate events.
        if (out.size() > first_event && out.back().kind == EventKind::Text && out.back().end == src_start) {
            out.back().text.append(text);
            out.back().end = src_end;
            return;
        }
        Event& e = out.emplace_back();
        e.kind = EventKind::Text;
        e.start = src_start;
        e.end = src_end;
        e.text.append(text);
    }

    void emit_simple(Events& out, EventKind kind, Tag tag, std::size_t start, std::size_t end, std::string text = {}) {
        Event& e = out.emplace_back();
        e.kind = kind;
        e.tag = tag;
        e.start = source(start);
        e.end = source(end);
        e.text = std::move(text);
    }

    // Per run: Ends of the matches it closes, its unused characters as text, then Starts of the
    // matches it opens. Example: in "**a*" the opener keeps one unused '*', written as text before
    // the emphasis Start.
    void emit_delimiter(Events& out, std::size_t first_event, const Item& item) {
        const Delimiter& d = delimiters_[item.aux];
        for (std::uint32_t m = d.closes; m != kNone; m = matches_[m].next_close)
            emit_simple(out, EventKind::End, matches_[m].tag, matches_[m].start, matches_[m].end);
        if (d.remaining > 0) {
            std::size_t start = item.start + d.used_as_closer;
            emit_text(out, first_event, start, start + d.remaining, text_.substr(start, d.remaining));
        }
        for (std::uint32_t m = d.opens; m != kNone; m = matches_[m].next_open)
            emit_simple(out, EventKind::Start, matches_[m].tag, matches_[m].start, matches_[m].end);
    }

    // The Start event takes the link's destination and title; the End needs neither.
    void emit_link(Events& out, Link& link, EventKind kind) {
        // The Start takes destination and title by move, so it must come before the End, as the
        // items do.
        Event e;
        e.kind = kind;
        e.tag = link.image ? Tag::Image : Tag::Link;
        e.start = source(link.start);
        e.end = source(link.end);
        e.link_kind = link.kind;
        if (kind == EventKind::Start) {
            e.text = std::move(link.destination);
            if (!link.title.empty()) e.mutable_extra().title = std::move(link.title);
        }
        out.push_back(std::move(e));
    }

    // open_links pairs each LinkEnd with the latest LinkStart. Decoded strings are moved into
    // events, so the items are emitted once per run().
    void emit(Events& out) {
        std::size_t first_event = out.size();
        std::vector<std::uint32_t>& open_links = open_links_;
        open_links.clear();
        for (const Item& item : items_) {
            switch (item.kind) {
                case ItemKind::Text:
                case ItemKind::Bracket:
                    emit_text(out, first_event, item.start, item.end,
                              item.aux == kNone ? text_.substr(item.start, item.end - item.start) : std::string_view(strings_[item.aux]));
                    break;
                case ItemKind::Delimiter: emit_delimiter(out, first_event, item); break;
                case ItemKind::Code: emit_simple(out, EventKind::Code, Tag::Paragraph, item.start, item.end, std::move(strings_[item.aux])); break;
                case ItemKind::Html: emit_simple(out, EventKind::InlineHtml, Tag::Paragraph, item.start, item.end, std::move(strings_[item.aux])); break;
                case ItemKind::SoftBreak: emit_simple(out, EventKind::SoftBreak, Tag::Paragraph, item.start, item.end); break;
                case ItemKind::HardBreak: emit_simple(out, EventKind::HardBreak, Tag::Paragraph, item.start, item.end); break;
                case ItemKind::Footnote:
                    emit_simple(out, EventKind::FootnoteReference, Tag::Paragraph, item.start, item.end, std::move(strings_[item.aux]));
                    break;
                case ItemKind::LinkStart:
                    open_links.push_back(item.aux);
                    emit_link(out, links_[item.aux], EventKind::Start);
                    break;
                case ItemKind::LinkEnd:
                    emit_link(out, links_[open_links.back()], EventKind::End);
                    open_links.pop_back();
                    break;
                case ItemKind::Removed: break;
            }
        }
    }
};

InlineParser::InlineParser(Definitions& definitions, std::size_t max_items)
    : run_(std::make_unique<Run>(definitions, max_items)) {}
InlineParser::~InlineParser() = default;

// Empty text succeeds without emitting anything.
bool InlineParser::parse(const InlineInput& input, Events& out) {
    return input.text.empty() || run_->run(input, out);
}

}  // namespace md::detail
