/*
 * Turns a sequence of Markdown events into HTML appended to a caller's string. HtmlWriter::State
 * walks the events once, sending each to start(), end() or a leaf case in write(), and keeps what
 * outlives a single event: open heading levels and list kinds, the current table's alignments and
 * head/body flags, image nesting and title, and footnote numbers and ids. Because that state lives
 * in the writer rather than in one call, a document can be written in several pieces. Every byte
 * goes through Output, which enlarges the string ahead of the writes and trims it when destroyed;
 * escape_into and append_url write text and URLs through it.
 */
#include "markdown/html.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "markdown/detail.h"
#include "markdown/memory.h"

namespace md {
namespace {

// Marks the bytes escape_into must stop at: the five HTML-special characters and 0xEE, the lead
// byte of U+E000 and U+E001. The SSE2 list in copy_plain must hold the same six bytes, or the fast
// and the byte-by-byte paths would disagree.
constexpr std::array<bool, 256> make_needs_escape() {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("&<>\"'\xEE")) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kNeedsEscape = make_needs_escape();

// Characters that stay as they are in a URL attribute; the rest are percent-encoded, except
// '&' and '\'', which are escaped as HTML.
constexpr std::array<bool, 256> make_url_safe() {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    // '%' stays as it is, so an already percent-encoded destination such as "a%20b" is not encoded
    // a second time into "a%2520b".
    for (unsigned char c : std::string_view("-_.+!*(),%#@?=;:/$~")) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kUrlSafe = make_url_safe();

// The HTML being written: a cursor into `text`, which is enlarged ahead of the writes so that
// each tag or run of text is a plain copy, not a string append with its own checks. The text
// gets its final length when the output is done with.
class Output {
public:
    // Writing starts after what `text` already holds. The string is resized, not only reserved, so
    // that cursor and limit point at bytes the string owns. Example: 100 bytes held and 800
    // expected give a capacity of at least 1000, a size of 900, the cursor at 100 and the limit at
    // 900.
    Output(std::string& text, std::size_t expected) : text_(text) {
        std::size_t used = text.size();
        if (text_.capacity() < used + expected) reserve(used + expected + expected / 8);
        text_.resize(used + expected);
        point_at(used);
    }
    // Until this runs, the string holds filler bytes between the cursor and its size, so it is
    // complete only once the Output is gone.
    ~Output() { text_.resize(static_cast<std::size_t>(cursor_ - text_.data())); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Where the next bytes go, with room for at least `n` of them.
    char* room(std::size_t n) {
        // The returned pointer is valid only until the next call that may grow the string.
        if (static_cast<std::size_t>(limit_ - cursor_) < n) grow(n);
        return cursor_;
    }
    // A caller that wrote through room()'s pointer must move the cursor past its bytes before
    // asking for more room, because grow() keeps its place by the cursor's offset, not by the
    // caller's pointer.
    void advance_to(char* cursor) { cursor_ = cursor; }

    Output& operator+=(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        cursor_ += s.size();
        return *this;
    }
    Output& operator+=(char c) {
        *room(1) = c;
        ++cursor_;
        return *this;
    }

    // These look at the whole string, including what it held before this Output, so a byte written
    // by an earlier piece decides cr(); back() needs a non-empty string.
    bool empty() const { return cursor_ == text_.data(); }
    char back() const { return cursor_[-1]; }
    std::size_t size() const { return static_cast<std::size_t>(cursor_ - text_.data()); }

private:
    std::string& text_;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;

    // Makes room for at least `size` bytes, growing geometrically so that a caller adding piece
    // after piece copies its text a bounded number of times.
    void reserve(std::size_t size) {
        // Capacity at least doubles, so a string built by many appends is reallocated a number of
        // times logarithmic in its final size.
        text_.reserve(std::max(size, text_.capacity() * 2));
        prefer_huge_pages(text_.data(), text_.capacity());
    }

    void point_at(std::size_t used) {
        cursor_ = text_.data() + used;
        limit_ = text_.data() + text_.size();
    }
    // Takes the room already reserved before allocating more.
    void grow(std::size_t n) {
        std::size_t used = static_cast<std::size_t>(cursor_ - text_.data());
        // Spare capacity past the size is used before any reallocation; only when there is none
        // does the size double. Example: size 900, capacity 1000, cursor at 890, n 20 resizes to
        // 1000 without reallocating; size and capacity 1000, cursor at 995 resizes to 2000.
        std::size_t reserved = text_.capacity() > text_.size() ? text_.capacity() : text_.size() * 2;
        text_.resize(std::max(reserved, used + n));
        point_at(used);
    }
};

// Works byte by byte, so each byte of a multi-byte UTF-8 character is percent-encoded on its own.
// Example: "a b<" becomes "a%20b%3C", and '"' becomes "%22", so it cannot end the attribute.
void append_url(Output& out, std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : url) {
        auto c = static_cast<unsigned char>(ch);
        if (kUrlSafe[c]) {
            out += ch;
        } else if (ch == '&') {
            out += "&amp;";
        } else if (ch == '\'') {
            out += "&#39;";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

bool needs_escape(char c) { return kNeedsEscape[static_cast<unsigned char>(c)]; }

// Copies the text from `from` up to its first character that may need escaping (or its end) to
// `to`, moving both. Most text needs none, so it is passed over sixteen bytes at a time where the
// processor can compare them at once; `to` has room for as many bytes as are left in the text.
void copy_plain(const char*& from, const char* end, char*& to) {
#ifdef __SSE2__
    const __m128i marked[] = {_mm_set1_epi8('&'), _mm_set1_epi8('<'), _mm_set1_epi8('>'),
                              _mm_set1_epi8('"'), _mm_set1_epi8('\''), _mm_set1_epi8('\xEE')};
    // Only whole 16-byte blocks take this path; the last few bytes fall to the byte loop below.
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        // All 16 bytes are stored before the check; bytes after the first marked one are written
        // again later, since `to` moves only past the plain ones, which is why `to` needs room for
        // the whole rest of the text.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        __m128i found = _mm_setzero_si128();
        for (const __m128i& mark : marked) found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, mark));
        if (const int mask = _mm_movemask_epi8(found)) {
            // The lowest set bit of the mask is the first marked byte. Example: a mask of 0b100000
            // means five plain bytes, and both pointers move by five.
            const int plain = __builtin_ctz(static_cast<unsigned>(mask));
            from += plain;
            to += plain;
            return;
        }
        from += 16;
        to += 16;
    }
#endif
    while (from < end && !needs_escape(*from)) *to++ = *from++;
}

// The reference written for the character at `p`, and how many bytes of the text it replaces;
// none for the lead byte 0xEE of a character other than U+E000 and U+E001.
struct Replacement {
    char bytes[8];  // copied whole; `size` of them count
    std::uint8_t size;
    std::uint8_t replaced;
};

Replacement replacement_for(const char* p, const char* end) {
    switch (*p) {
        case '&': return {{'&', 'a', 'm', 'p', ';'}, 5, 1};
        case '<': return {{'&', 'l', 't', ';'}, 4, 1};
        case '>': return {{'&', 'g', 't', ';'}, 4, 1};
        case '"': return {{'&', 'q', 'u', 'o', 't', ';'}, 6, 1};
        case '\'': return {{'&', '#', '3', '9', ';'}, 5, 1};
        default:  // 0xEE: the lead byte of U+E000 and U+E001
            // The three bytes are checked to exist before p[1] and p[2] are read. Any other
            // sequence starting with 0xEE gets size 0 and its bytes are copied unchanged.
            if (end - p >= 3 && p[1] == '\x80' && (p[2] == '\x80' || p[2] == '\x81'))
                return {{'&', '#', 'x', 'E', '0', '0', p[2] == '\x80' ? '0' : '1', ';'}, 8, 3};
            return {{}, 0, 0};
    }
}

void escape_into(Output& out, std::string_view text) {
    const char* from = text.data();
    const char* const end = from + text.size();
    // Plain bytes never expand, so room for the text's own length suffices until a replacement is
    // written.
    char* to = out.room(text.size());
    while (true) {
        copy_plain(from, end, to);
        if (from == end) break;
        const Replacement r = replacement_for(from, end);
        // A 0xEE that does not start U+E000 or U+E001 is copied as it is and scanning resumes at
        // the next byte.
        if (r.size == 0) {
            *to++ = *from++;
            continue;
        }
        out.advance_to(to);
        // Room is asked for the rest of the text plus the eight bytes memcpy copies whole, which
        // keeps copy_plain's precondition. Example: "a<b": after 'a', room(2 + 8), eight bytes
        // copied, `to` moves by 4 for "&lt;" and `from` by 1.
        to = out.room(static_cast<std::size_t>(end - from) + sizeof r.bytes);
        std::memcpy(to, r.bytes, sizeof r.bytes);
        to += r.size;
        from += r.replaced;
    }
    out.advance_to(to);
}

// Ended by space, tab or line feed: "rust ignore" gives "rust", and an empty info string gives an
// empty word, so no class is written.
std::string_view first_word(std::string_view info) {
    std::size_t end = 0;
    while (end < info.size() && info[end] != ' ' && info[end] != '\t' && info[end] != '\n') ++end;
    return info.substr(0, end);
}

}  // namespace

class HtmlWriter::State {
public:
    // The `starts` offsets count from the beginning of `out`, including what it held before this
    // call. out_ points at the Output only during the call; its destructor at the end of run()
    // trims the string.
    void run(const Events& events, std::string& out, std::vector<std::size_t>* starts) {
        Output output(out, collect_heading_ids(events));
        out_ = &output;
        for (const Event& e : events) {
            if (starts) starts->push_back(output.size());
            write(e);
        }
        out_ = nullptr;
    }

private:
    Output* out_ = nullptr;
    // Above 0 while inside an image's description; each event then goes to write_alt.
    int image_depth_ = 0;
    // The title of the open image, written when its outermost End arrives.
    std::vector<std::string> image_titles_;
    std::vector<Align> alignments_;
    // Index of the next cell in the current row; it picks the cell's alignment and restarts at 0
    // with each head or row.
    std::size_t cell_ = 0;
    bool in_head_ = false;
    // Whether <tbody> has been written for the current table, so it opens once with the first body
    // row and closes only if opened.
    bool body_open_ = false;
    std::vector<char> heading_levels_;  // what the End events close, whatever they carry
    // The kinds of the open lists, so an End writes </ol> or </ul> to match its Start even when
    // the End event's `ordered` differs.
    std::vector<bool> lists_ordered_;
    // Ids that headings claim explicitly, gathered from each piece before it is written and kept
    // for later pieces; footnote ids step around them.
    std::unordered_set<std::string> heading_ids_;
    // Normalized footnote label to its number, counting from 1 in order of first appearance.
    std::unordered_map<std::string, std::size_t> footnote_numbers_;
    // Number to id, so a reference and its definition get the same id once it has been chosen.
    std::unordered_map<std::size_t, std::string> footnote_ids_;

    // Gathers the ids that headings claim; returns about how long the events' HTML is.
    std::size_t collect_heading_ids(const Events& events) {
        std::size_t expected = 0;
        for (const Event& e : events) {
            if (e.is_start(Tag::Heading) && e.extra().id) heading_ids_.insert(*e.extra().id);
            // Example: 1000 events of 20 text bytes each give an estimate of 28000 bytes.
            expected += e.text.size() + 8;  // the HTML is about the text plus a few tags
        }
        return expected;
    }

    Output& out() { return *out_; }

    void cr() {
        // A line feed is added only when something has been written and the last byte is not one,
        // so blocks start on a new line without blank lines or a leading line feed.
        if (!out().empty() && out().back() != '\n') out() += '\n';
    }

    void text(std::string_view s) { escape_into(out(), s); }

    void write(const Event& e) {
        // Every event inside an image goes to write_alt, including the image's own End, which
        // closes the tag.
        if (image_depth_ > 0) return write_alt(e);
        switch (e.kind) {
            case EventKind::Start: return start(e);
            case EventKind::End: return end(e);
            case EventKind::Text: return text(e.text);
            case EventKind::Code:
                out() += "<code>";
                text(e.text);
                out() += "</code>";
                return;
            case EventKind::Html:
                // A line feed before and after keeps the block on its own lines even when it
                // follows inline output or its text lacks a final line feed.
                cr();
                out() += e.text;
                cr();
                return;
            case EventKind::InlineHtml: out() += e.text; return;
            case EventKind::SoftBreak: out() += '\n'; return;
            case EventKind::HardBreak: out() += "<br />\n"; return;
            case EventKind::Rule:
                cr();
                out() += "<hr />\n";
                return;
            case EventKind::TaskMarker:
                out() += e.checked ? "<input checked=\"\" disabled=\"\" type=\"checkbox\" />\n"
                                  : "<input disabled=\"\" type=\"checkbox\" />\n";
                return;
            case EventKind::FootnoteReference: {
                // A reference seen before its definition takes the number here, and the definition
                // reuses it.
                std::size_t n = footnote_number(e.text);
                out() += "<sup class=\"footnote-reference\"><a href=\"#";
                text(footnote_id(n));
                out() += "\">";
                out() += std::to_string(n);
                out() += "</a></sup>";
                return;
            }
        }
    }

    // Inside an image only the plain text of the description is written, into its alt attribute.
    void write_alt(const Event& e) {
        switch (e.kind) {
            case EventKind::Text:
            case EventKind::Code:
            case EventKind::InlineHtml: text(e.text); break;
            case EventKind::SoftBreak:
            case EventKind::HardBreak: out() += ' '; break;
            case EventKind::Start:
                // A nested image only raises the depth: its description joins the outer alt text
                // and its own src and title are not written.
                if (e.tag == Tag::Image) ++image_depth_;
                break;
            case EventKind::End:
                if (e.tag == Tag::Image && --image_depth_ == 0) close_image();
                break;
            default: break;
        }
    }

    void close_image() {
        // The alt attribute is still open here; the title follows its closing quote, giving <img
        // src="u" alt="d" title="t" />.
        if (!image_titles_.back().empty()) {
            out() += "\" title=\"";
            text(image_titles_.back());
        }
        out() += "\" />";
        image_titles_.pop_back();
    }

    std::size_t footnote_number(const std::string& label) {
        std::string key = detail::normalize_label(label);
        // try_emplace keeps the number of a label already seen; a new label gets the next one.
        // Example: references to x, y, then x are numbered 1, 2, 1.
        auto [it, added] = footnote_numbers_.try_emplace(key, footnote_numbers_.size() + 1);
        return it->second;
    }

    const std::string& footnote_id(std::size_t n) {
        auto it = footnote_ids_.find(n);
        if (it != footnote_ids_.end()) return it->second;
        std::string id = "fn:" + std::to_string(n);
        // If a heading claims "fn:1", then "fn:1:2", "fn:1:3" and so on are tried until one is
        // free.
        for (int k = 2; heading_ids_.contains(id); ++k) id = "fn:" + std::to_string(n) + ":" + std::to_string(k);
        // The returned reference stays valid, since unordered_map does not move its elements when
        // it rehashes.
        return footnote_ids_.emplace(n, std::move(id)).first->second;
    }

    void heading_start(const Event& e) {
        cr();
        // The level is clamped, so 0 writes h1 and 9 writes h6, and saved so that the End writes
        // the same digit.
        heading_levels_.push_back(static_cast<char>('0' + std::clamp<int>(e.level, 1, 6)));
        out() += "<h";
        out() += heading_levels_.back();
        const EventExtra& extra = e.extra();
        if (extra.id) {
            out() += " id=\"";
            text(*extra.id);
            out() += '"';
        }
        if (!extra.classes.empty()) {
            out() += " class=\"";
            for (std::size_t i = 0; i < extra.classes.size(); ++i) {
                if (i > 0) out() += ' ';
                text(extra.classes[i]);
            }
            out() += '"';
        }
        // An attribute without a value is written bare, as " flag".
        for (const Attribute& a : extra.attributes) {
            out() += ' ';
            text(a.key);
            if (a.value) {
                out() += "=\"";
                text(*a.value);
                out() += '"';
            }
        }
        out() += '>';
    }

    void link_start(const Event& e) {
        // Only src and the start of alt are written here; write_alt fills in the alt text and
        // close_image ends the tag.
        if (e.tag == Tag::Image) {
            out() += "<img src=\"";
            append_url(out(), e.text);
            out() += "\" alt=\"";
            image_titles_.push_back(e.extra().title);
            image_depth_ = 1;
            return;
        }
        out() += "<a href=\"";
        if (e.link_kind == LinkKind::Email) out() += "mailto:";
        append_url(out(), e.text);
        out() += '"';
        if (!e.extra().title.empty()) {
            out() += " title=\"";
            text(e.extra().title);
            out() += '"';
        }
        out() += '>';
    }

    void cell(bool is_start) {
        const char* name = in_head_ ? "th" : "td";
        // Ending a cell moves to the next column. Example: alignments [Left, None] and three cells
        // give left, none and none, the third being past the list.
        if (!is_start) {
            out() += "</";
            out() += name;
            out() += ">\n";
            ++cell_;
            return;
        }
        out() += '<';
        out() += name;
        Align a = cell_ < alignments_.size() ? alignments_[cell_] : Align::None;
        if (a != Align::None)
            out() += a == Align::Left ? " style=\"text-align: left\"" : a == Align::Center ? " style=\"text-align: center\"" : " style=\"text-align: right\"";
        out() += '>';
    }

    void start(const Event& e) {
        switch (e.tag) {
            case Tag::Paragraph: cr(); out() += "<p>"; break;
            case Tag::Heading: heading_start(e); break;
            case Tag::BlockQuote: cr(); out() += "<blockquote>\n"; break;
            case Tag::CodeBlock: {
                cr();
                out() += "<pre><code";
                std::string_view lang = first_word(e.text);
                if (!lang.empty()) {
                    out() += " class=\"language-";
                    text(lang);
                    out() += '"';
                }
                out() += '>';
                break;
            }
            case Tag::List:
                cr();
                lists_ordered_.push_back(e.ordered);
                if (!e.ordered) {
                    out() += "<ul>\n";
                } else if (e.number != 1) {
                    out() += "<ol start=\"" + std::to_string(e.number) + "\">\n";
                } else {
                    out() += "<ol>\n";
                }
                break;
            case Tag::Item: cr(); out() += "<li>"; break;
            case Tag::FootnoteDefinition: {
                // A definition shares numbering with references, so a definition seen before any
                // reference takes the next number itself.
                std::size_t n = footnote_number(e.text);
                cr();
                out() += "<div class=\"footnote-definition\" id=\"";
                text(footnote_id(n));
                out() += "\"><sup class=\"footnote-definition-label\">" + std::to_string(n) + "</sup>\n";
                break;
            }
            case Tag::Table:
                cr();
                out() += "<table>\n";
                // Copied, so a later table replaces them; body_open_ restarts for the new table.
                alignments_ = e.extra().alignments;
                body_open_ = false;
                break;
            case Tag::TableHead:
                // TableHead holds its cells directly, so the single header row's <tr> is written
                // with it.
                out() += "<thead>\n<tr>\n";
                in_head_ = true;
                cell_ = 0;
                break;
            case Tag::TableRow:
                // <tbody> opens lazily with the first body row, so a table with only a header has
                // none.
                if (!body_open_) out() += "<tbody>\n";
                body_open_ = true;
                out() += "<tr>\n";
                cell_ = 0;
                break;
            case Tag::TableCell: cell(true); break;
            case Tag::DefinitionList: cr(); out() += "<dl>\n"; break;
            case Tag::DefinitionTitle: cr(); out() += "<dt>"; break;
            case Tag::DefinitionDetails: cr(); out() += "<dd>"; break;
            case Tag::Emphasis: out() += "<em>"; break;
            case Tag::Strong: out() += "<strong>"; break;
            case Tag::Strikethrough: out() += "<del>"; break;
            case Tag::Link:
            case Tag::Image: link_start(e); break;
        }
    }

    void end(const Event& e) {
        switch (e.tag) {
            case Tag::Paragraph: out() += "</p>\n"; break;
            case Tag::Heading:
                out() += "</h";
                // An End with no open heading left falls back to its own clamped level.
                out() += heading_levels_.empty() ? '0' + std::clamp<int>(e.level, 1, 6) : heading_levels_.back();
                out() += ">\n";
                if (!heading_levels_.empty()) heading_levels_.pop_back();
                break;
            case Tag::BlockQuote: cr(); out() += "</blockquote>\n"; break;
            case Tag::CodeBlock: out() += "</code></pre>\n"; break;
            case Tag::List: {
                // The same fallback for a List End with no open list recorded.
                bool ordered = lists_ordered_.empty() ? e.ordered : lists_ordered_.back();
                if (!lists_ordered_.empty()) lists_ordered_.pop_back();
                cr();
                out() += ordered ? "</ol>\n" : "</ul>\n";
                break;
            }
            case Tag::Item: out() += "</li>\n"; break;
            case Tag::FootnoteDefinition: cr(); out() += "</div>\n"; break;
            case Tag::Table:
                if (body_open_) out() += "</tbody>\n";
                body_open_ = false;
                out() += "</table>\n";
                break;
            case Tag::TableHead:
                out() += "</tr>\n</thead>\n";
                in_head_ = false;
                break;
            case Tag::TableRow: out() += "</tr>\n"; break;
            case Tag::TableCell: cell(false); break;
            case Tag::DefinitionList: cr(); out() += "</dl>\n"; break;
            case Tag::DefinitionTitle: out() += "</dt>\n"; break;
            case Tag::DefinitionDetails: out() += "</dd>\n"; break;
            case Tag::Emphasis: out() += "</em>"; break;
            case Tag::Strong: out() += "</strong>"; break;
            case Tag::Strikethrough: out() += "</del>"; break;
            case Tag::Link: out() += "</a>"; break;
            case Tag::Image: break;  // closed by write_alt
        }
    }
};

HtmlWriter::HtmlWriter() : state_(std::make_unique<State>()) {}
HtmlWriter::~HtmlWriter() = default;

// The same State serves every call, so footnote numbers and open elements carry from one piece to
// the next.
void HtmlWriter::write(const Events& piece, std::string& out, std::vector<std::size_t>* starts) {
    state_->run(piece, out, starts);
}

// A fresh writer per call, so nothing carries over between calls.
void write_html(const Events& events, std::string& out, std::vector<std::size_t>* starts) {
    HtmlWriter().write(events, out, starts);
}

std::string to_html(const Events& events) {
    std::string out;
    write_html(events, out);
    return out;
}

}  // namespace md
