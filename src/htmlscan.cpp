/*
 * Scans HTML by hand for the tags, attributes, URLs and text that callers need, without building a
 * tree. The Tokenizer's step goes from a position to the next '<' and skips comments, end tags,
 * declarations and the bodies of script, style, textarea and title. It records each start tag with
 * a lowercased name and entity-decoded attribute values. tokenize steps through a whole text,
 * while token_step takes one step over a MarkupIndex, which lists the positions of '<', '-->' and
 * raw-text end tags once so that each lookup is a binary search. Separately, element contents are
 * matched by nesting depth, references are decoded from a fixed table, and text has its markup
 * removed and its white space collapsed.
 */
#include "htmlscan.h"

#include <algorithm>
#include <unordered_map>

#include "markdown_block_text.h"
#include "textutil/textutil.h"

namespace qel::htmlscan {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII is recognised, so bytes of multi-byte UTF-8 characters are never letters or digits
// here.
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'); }
bool is_tag_name_char(char c) { return is_ascii_alnum(c) || c == '-'; }

// ---- Character references ----

// The longest reference name or number recognised, in bytes between '&' and ';'.
constexpr std::size_t MAX_REFERENCE_LENGTH = 10;

// The HTML 4 Latin-1 entity names, for U+00A0 to U+00FF in order.
constexpr std::array<std::string_view, 96> LATIN1_NAMES{
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedChar {
    std::string_view name;
    char32_t c;
};

constexpr std::array<NamedChar, 25> OTHER_NAMES{{
    {"lt", U'<'},          {"gt", U'>'},          {"amp", U'&'},         {"quot", U'"'},        {"apos", U'\''},
    {"ndash", U'\u2013'},  {"mdash", U'\u2014'},  {"lsquo", U'\u2018'},  {"rsquo", U'\u2019'},  {"sbquo", U'\u201A'},
    {"ldquo", U'\u201C'},  {"rdquo", U'\u201D'},  {"bdquo", U'\u201E'},  {"OElig", U'\u0152'},  {"oelig", U'\u0153'},
    {"hellip", U'\u2026'}, {"bull", U'\u2022'},   {"euro", U'\u20AC'},   {"trade", U'\u2122'},  {"larr", U'\u2190'},
    {"rarr", U'\u2192'},   {"Scaron", U'\u0160'}, {"scaron", U'\u0161'}, {"Zcaron", U'\u017D'}, {"zcaron", U'\u017E'},
}};

// The table is built once, on first use: Latin-1 name i maps to U+00A0 + i, so "nbsp" is U+00A0
// and "copy", the tenth, is U+00A9.
const std::unordered_map<std::string_view, char32_t>& named_references() {
    static const std::unordered_map<std::string_view, char32_t> table = [] {
        std::unordered_map<std::string_view, char32_t> names;
        for (std::size_t i = 0; i < LATIN1_NAMES.size(); ++i) names.emplace(LATIN1_NAMES[i], static_cast<char32_t>(0xA0 + i));
        for (const auto& [name, c] : OTHER_NAMES) names.emplace(name, c);
        return names;
    }();
    return table;
}

// Returns -1 for anything that isn't a digit in the base; hex letters of either case count.
int digit_value(char c, bool hex) {
    if (is_ascii_digit(c)) return c - '0';
    const char lower = ascii_lower(c);
    if (hex && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// "#65", "#+65", "#x41" or "#X+41" without its '&' and ';'; surrogates and values beyond
// U+10FFFF are not characters.
std::optional<char32_t> numeric_reference(std::string_view digits) {
    // An 'x' must come before the optional '+': "#x+41" is read, but "#+x41" is not.
    const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    if (hex) digits.remove_prefix(1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // The length caps keep the value inside 32 bits: nine decimal digits reach at most 999999999
    // and eight hex digits at most 0xFFFFFFFF, so the range check after the loop sees the true
    // value.
    if (digits.empty() || digits.size() > (hex ? 8U : 9U)) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int digit = digit_value(c, hex);
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
    return static_cast<char32_t>(value);
}

// Names match case-sensitively, so "AMP" is not a reference, and "Agrave" and "agrave" are
// different characters.
std::optional<char32_t> reference_char(std::string_view candidate) {
    if (candidate.starts_with('#')) return numeric_reference(candidate.substr(1));
    const auto& names = named_references();
    const auto found = names.find(candidate);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

// ---- Tokenizer ----

constexpr std::array<std::string_view, 4> RAW_TEXT_ELEMENTS{"script", "style", "textarea", "title"};
constexpr std::array<std::string_view, 4> RAW_TEXT_END_TAGS{"</script", "</style", "</textarea", "</title"};

bool is_raw_text_element(std::string_view name) { return std::ranges::find(RAW_TEXT_ELEMENTS, name) != RAW_TEXT_ELEMENTS.end(); }

// Whether `needle` (in lower case) stands at `at`, ASCII case ignored.
bool stands_at_nocase(std::string_view text, std::size_t at, std::string_view needle) {
    // `needle` must be lower case; a needle running past the end compares against a shorter text
    // and fails.
    return std::ranges::equal(text.substr(at, needle.size()), needle, [](char a, char b) { return ascii_lower(a) == b; });
}

std::size_t first_at_or_after(const std::vector<std::size_t>& places, std::size_t from) {
    // The positions are ascending, because the index collects them in one forward scan.
    const auto found = std::lower_bound(places.begin(), places.end(), from);
    return found == places.end() ? npos : *found;
}

std::size_t skip_spaces(std::string_view html, std::size_t pos) {
    while (pos < html.size() && is_html_space(html[pos])) ++pos;
    return pos;
}

// A quoted value runs to the same quote (or the end), an unquoted one to white space or '>'; gives
// the position after it.
std::size_t read_value(std::string_view html, std::size_t pos, AttributeSpan& span) {
    if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        span.value = pos + 1;
        // A missing closing quote runs the value to the end of the text; the position returned
        // steps past the quote, or stays at the end.
        span.value_end = std::min(html.find(html[pos], span.value), html.size());
        return std::min(span.value_end + 1, html.size());
    }
    span.value = pos;
    // An unquoted value that meets '>' straight away is empty, and the '>' is left for the caller.
    span.value_end = std::min(html.find_first_of(" \t\n\f\r>", pos), html.size());
    return span.value_end;
}

// Reads attributes from `pos` up to and including the tag's '>', giving each to `add`; gives the
// position after the '>'.
template <typename Add>
std::size_t read_attributes(std::string_view html, std::size_t pos, Add add) {
    while (pos < html.size()) {
        const char c = html[pos];
        if (c == '>') return pos + 1;
        if (is_html_space(c) || c == '/') {
            ++pos;
            continue;
        }
        // The name runs to white space, '/', '=' or '>', and the spaces after it are folded into
        // the span's end, so "a = b" reads as one attribute. Every pass moves pos forward, because
        // a byte reaching here either starts a name or is a '=' whose value read moves past it.
        AttributeSpan span{pos, std::min(html.find_first_of(" \t\n\f\r/=>", pos), html.size())};
        pos = span.end = skip_spaces(html, span.name_end);
        if (pos < html.size() && html[pos] == '=') pos = span.end = read_value(html, skip_spaces(html, pos + 1), span);
        // A '=' where a name should start is read with its value and dropped.
        if (span.name_end > span.name) add(span);
    }
    // Without a '>', the attributes run to the end of the text and the end is returned.
    return pos;
}

// Where a step of tokenizing goes on and what it has looked up to, as TokenStep says.
struct StepPlaces {
    // `next` is where the following step starts, or npos once the text is used up; `read_to` is
    // how far this step has looked, which can lie beyond `next`.
    std::size_t next = npos;
    std::size_t read_to = 0;
};

class Tokenizer {
public:
    Tokenizer(std::string_view html, const MarkupIndex* index) : html_(html), index_(index) {}

    // The step from `from`; the start tag it reads goes to `tags`. Inlined: tokenize takes a step
    // for every tag of every page, and a call each would make it a tenth slower.
    [[gnu::always_inline]] StepPlaces step(std::size_t from, std::vector<HtmlTag>& tags) const {
        StepPlaces step;
        const std::size_t lt = index_ ? index_->find_lt(from) : html_.find('<', from);
        if (lt == npos) return ended(step);
        // Comments are checked before the byte after '<', so "<!--" never reaches the '!' branch;
        // the search for "-->" starts after "<!--", so "<!-->" does not close itself.
        if (html_.substr(lt).starts_with("<!--")) {
            return past(step, index_ ? index_->find_comment_end(lt + 4) : html_.find("-->", lt + 4), 3);
        }
        // A '<' as the last byte ends the scan.
        if (lt + 1 == html_.size()) return ended(step);
        const char next = html_[lt + 1];
        // End tags, declarations and processing instructions are passed over up to the next '>'
        // and carry no attributes.
        if (next == '!' || next == '/' || next == '?') return past(step, html_.find('>', lt + 1), 1);
        std::size_t name_end = lt + 1;
        while (name_end < html_.size() && is_tag_name_char(html_[name_end])) ++name_end;
        if (name_end == lt + 1) {  // a '<' that starts no tag is text
            step.next = lt + 1;
            // The step has read the '<' and the byte after it, which starts no name.
            step.read_to = lt + 2;
            return step;
        }
        // The tag is kept with its lowercased name and the position of its '<'. Attributes are
        // appended as they are read, with their names lowercased, and only those with a value have
        // it decoded.
        HtmlTag& tag = tags.emplace_back(HtmlTag{ascii_lowercase(html_.substr(lt + 1, name_end - lt - 1)), {}, lt});
        step.next = step.read_to = read_attributes(html_, name_end, [&](const AttributeSpan& span) {
            HtmlAttr& attr = tag.attrs.emplace_back(HtmlAttr{ascii_lowercase(html_.substr(span.name, span.name_end - span.name)), {}});
            if (span.value != npos) attr.value = decode_entities(html_.substr(span.value, span.value_end - span.value));
        });
        // After a raw-text start tag, the next step starts at its end tag, so markup inside script
        // or style is never read as tags.
        if (is_raw_text_element(tag.name)) skip_raw_text(step, tag.name);
        return step;
    }

private:
    StepPlaces& ended(StepPlaces& step) const {
        step.next = npos;
        step.read_to = html_.size();
        return step;
    }

    // Goes on after the mark of `size` bytes found at `found`; ends without it.
    StepPlaces& past(StepPlaces& step, std::size_t found, std::size_t size) const {
        if (found == npos) return ended(step);
        step.next = step.read_to = found + size;
        return step;
    }

    // Moves to the element's end tag, searched in any letter case; ends without one.
    void skip_raw_text(StepPlaces& step, std::string_view name) const {
        const std::size_t end_tag =
            index_ ? index_->find_end_tag(name, step.next) : find_tag_nocase(html_, std::string("</").append(name), step.next);
        if (end_tag == npos) {
            ended(step);
            return;
        }
        step.next = end_tag;
        // `read_to` covers "</" and the name; the next step then passes over the end tag up to its
        // '>'.
        step.read_to = end_tag + 2 + name.size();
    }

    std::string_view html_;
    const MarkupIndex* index_;
};

// Whether the text at `pos` is `name` in any letter case, not followed by a letter or digit.
bool name_at(std::string_view html, std::size_t pos, std::string_view name) {
    // The first test keeps the subtraction from wrapping when pos lies past the end; the byte
    // after the name must not be a letter or digit, so "<divx" is not a div.
    if (pos > html.size() || html.size() - pos < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(html[pos + i]) != name[i]) return false;
    }
    const std::size_t after = pos + name.size();
    return after == html.size() || !is_ascii_alnum(html[after]);
}

// The text with every stretch from a '<' to the next '>' dropped, and every stray '>'.
std::string without_markup(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t mark = html.find_first_of("<>", pos);
        if (mark == npos) {
            text += html.substr(pos);
            break;
        }
        text += html.substr(pos, mark - pos);
        if (html[mark] == '<') {
            const std::size_t gt = html.find('>', mark + 1);
            // A '<' with no '>' after it drops the rest of the text.
            if (gt == npos) break;
            pos = gt + 1;
        } else {
            pos = mark + 1;
        }
    }
    return text;
}

std::string join_words(std::string_view text) {
    std::string joined;
    while (true) {
        // Words are the runs between white space, as markdown defines it, joined by single spaces;
        // leading and trailing white space leaves nothing behind.
        text.remove_prefix(markdown::leading_white_space(text));
        if (text.empty()) return joined;
        const std::size_t word_end = std::min(markdown::find_white_space(text), text.size());
        if (!joined.empty()) joined += ' ';
        joined += text.substr(0, word_end);
        text.remove_prefix(word_end);
    }
}

}  // namespace

// With repeated attributes the first one wins, since the tokenizer keeps them in document order.
std::optional<std::string_view> HtmlTag::first_attr(std::string_view attr_name) const {
    const auto found = std::ranges::find(attrs, attr_name, &HtmlAttr::name);
    if (found == attrs.end()) return std::nullopt;
    return found->value;
}

std::vector<HtmlTag> tokenize(std::string_view html) {
    const Tokenizer tokenizer(html, nullptr);
    std::vector<HtmlTag> tags;
    // Each step starts past the previous one, so the loop ends once a step reports npos.
    for (std::size_t from = 0; from != npos;) from = tokenizer.step(from, tags).next;
    return tags;
}

TokenStep token_step(std::string_view html, std::size_t from, const MarkupIndex& index) {
    std::vector<HtmlTag> tags;
    // A step reads at most one start tag, so the first tag is the only one.
    const StepPlaces places = Tokenizer(html, &index).step(from, tags);
    TokenStep step{places.next, places.read_to, {}};
    if (!tags.empty()) step.tag = std::move(tags.front());
    return step;
}

std::vector<AttributeSpan> attribute_spans(std::string_view html, std::size_t name_end) {
    std::vector<AttributeSpan> spans;
    read_attributes(html, name_end, [&](const AttributeSpan& span) { spans.push_back(span); });
    return spans;
}

MarkupIndex::MarkupIndex(std::string_view html) {
    // One forward pass records every '<', and for each one any raw-text end tag standing there in
    // any case; a second pass finds every "-->". The ascending order lets the find methods use
    // binary search.
    for (std::size_t lt = html.find('<'); lt != npos; lt = html.find('<', lt + 1)) {
        lts_.push_back(lt);
        for (std::size_t i = 0; i < RAW_TEXT_END_TAGS.size(); ++i) {
            if (stands_at_nocase(html, lt, RAW_TEXT_END_TAGS[i])) end_tags_[i].push_back(lt);
        }
    }
    for (std::size_t end = html.find("-->"); end != npos; end = html.find("-->", end + 1)) comment_ends_.push_back(end);
}

std::size_t MarkupIndex::find_lt(std::size_t from) const { return first_at_or_after(lts_, from); }

std::size_t MarkupIndex::find_comment_end(std::size_t from) const { return first_at_or_after(comment_ends_, from); }

// The name must be one of the raw-text elements, as it is when step calls this; its index in that
// list selects the list of end tags.
std::size_t MarkupIndex::find_end_tag(std::string_view raw_text_element, std::size_t from) const {
    const auto element = std::ranges::find(RAW_TEXT_ELEMENTS, raw_text_element);
    return first_at_or_after(end_tags_[static_cast<std::size_t>(element - RAW_TEXT_ELEMENTS.begin())], from);
}

std::string_view element_content(std::string_view html, std::uint64_t from, std::string_view name) {
    return element_contents(html, {from}, name).front();
}

std::vector<std::string_view> element_contents(std::string_view html, const std::vector<std::uint64_t>& from,
                                               std::string_view name) {
    // Each content starts after the first '>' at or after its `from`; one '>' may begin several.
    std::vector<std::size_t> starts(from.size(), npos);
    // Positions in `from` are taken as ascending, and a '>' found for one position is reused by
    // the next while it still lies at or after it. A position past the end stops the loop, which
    // leaves that content and all later ones empty.
    std::size_t gt = 0;
    for (std::size_t i = 0; i < from.size() && from[i] <= html.size(); ++i) {
        if (i == 0 || gt < from[i]) gt = html.find('>', from[i]);
        if (gt == npos) break;
        starts[i] = gt + 1;
    }
    // An element ends at the first end tag that takes the count of start tags less end tags below
    // what it was where its content starts. The contents open wait on a stack, their counts rising
    // to the top, so each end tag closes those on top with its count.
    std::vector<std::string_view> contents(from.size());
    std::vector<std::pair<std::size_t, std::int64_t>> open;
    std::int64_t depth = 0;
    std::size_t next = 0;
    const auto open_until = [&](std::size_t pos) {
        for (; next < starts.size() && starts[next] <= pos; ++next) open.emplace_back(next, depth);
    };
    // For example, "<div>a<div>b</div>c</div>" with from 0 opens the content at depth 0 on the '<'
    // at 6, which raises the depth to 1. The first end tag drops the depth back to 0 without
    // closing the content, and the second, met at depth 0, gives "a<div>b</div>c".
    for (std::size_t lt = starts.empty() ? npos : html.find('<', starts.front()); lt != npos; lt = html.find('<', lt + 1)) {
        // Between contents nothing is counted.
        if (open.empty() && next < starts.size() && starts[next] > lt) lt = html.find('<', starts[next]);
        if (lt == npos || (open.empty() && next == starts.size())) break;
        open_until(lt);
        // '</' followed by the name closes the contents opened at the current depth, while a start
        // tag with the name only raises the depth; tags with other names leave it as it is.
        if (lt + 1 < html.size() && html[lt + 1] == '/' && name_at(html, lt + 2, name)) {
            for (; !open.empty() && open.back().second == depth; open.pop_back())
                contents[open.back().first] = html.substr(starts[open.back().first], lt - starts[open.back().first]);
            --depth;
        } else if (name_at(html, lt + 1, name)) {
            ++depth;
        }
    }
    // Contents still open at the end, or starting after the last '<', run to the end of the text.
    open_until(html.size());
    for (const auto& [element, _] : open) contents[element] = html.substr(starts[element]);
    return contents;
}

// Markup is removed before references are decoded, so "&lt;b&gt;" remains as the text "<b>".
std::string collapsed_text(std::string_view html) { return join_words(decode_entities(without_markup(html))); }

std::string decode_entities(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (amp != npos) {
        // Looking for ';' only as far as the longest reference keeps runs of '&' linear.
        const std::string_view window = text.substr(amp + 1, MAX_REFERENCE_LENGTH + 1);
        const std::size_t semicolon = window.find(';');
        // For example, "&amp;" gives the window "amp;...", finds the ';' at 3, and moves `copied`
        // to amp + 5, just past the ';'. A '&' that starts no known reference is copied unchanged.
        const std::optional<char32_t> c = semicolon == npos ? std::nullopt : reference_char(window.substr(0, semicolon));
        if (!c) {
            amp = text.find('&', amp + 1);
            continue;
        }
        out += text.substr(copied, amp - copied);
        textutil::append_utf8(out, *c);
        copied = amp + semicolon + 2;
        amp = text.find('&', copied);
    }
    out += text.substr(copied);
    return out;
}

std::vector<HtmlUrl> collect_urls(std::string_view html) { return tag_urls(tokenize(html)); }

std::vector<HtmlUrl> tag_urls(const std::vector<HtmlTag>& tags) {
    std::vector<HtmlUrl> urls;
    for (const HtmlTag& tag : tags) {
        // Each tag is checked against every element and attribute pair in URL_ATTRIBUTES, so one
        // tag can give several URLs, each carrying the tag's position.
        for (const auto& [element, attribute] : URL_ATTRIBUTES) {
            if (element != tag.name) continue;
            const std::optional<std::string_view> value = tag.first_attr(attribute);
            if (!value) continue;
            if (attribute != "srcset") {
                urls.push_back({std::string(*value), tag.pos});
                continue;
            }
            // A srcset yields one URL per candidate, with empty ones skipped.
            for (const SrcsetItem& item : srcset_items(*value)) {
                if (!item.url.empty()) urls.push_back({std::string(item.url), tag.pos});
            }
        }
    }
    return urls;
}

std::optional<std::string> title_text(std::string_view html) {
    // Finds the first "<title" in any case, then trims and decodes the text up to the next
    // "</title" after its '>'. If any of the three marks is missing, the result is none.
    const std::size_t open = find_tag_nocase(html, "<title", 0);
    if (open == npos) return std::nullopt;
    const std::size_t gt = html.find('>', open);
    if (gt == npos) return std::nullopt;
    const std::size_t close = find_tag_nocase(html, "</title", gt + 1);
    if (close == npos) return std::nullopt;
    return decode_entities(markdown::trim_white_space(html.substr(gt + 1, close - gt - 1)));
}

std::vector<SrcsetItem> srcset_items(std::string_view value) {
    std::vector<SrcsetItem> items;
    std::size_t start = 0;
    while (true) {
        // Every ',' splits, and each item keeps its leading white space, its URL up to the next
        // white space, and the rest. For example, "a.jpg 1x, b.jpg 2x" gives {"", "a.jpg", " 1x"}
        // and {" ", "b.jpg", " 2x"}, while an empty value gives one empty item.
        const std::size_t comma = value.find(',', start);
        const std::string_view item = value.substr(start, comma == npos ? npos : comma - start);
        const std::size_t lead = markdown::leading_white_space(item);
        const std::string_view rest = item.substr(lead);
        const std::size_t url_length = std::min(markdown::find_white_space(rest), rest.size());
        items.push_back({item.substr(0, lead), rest.substr(0, url_length), rest.substr(url_length)});
        if (comma == npos) return items;
        start = comma + 1;
    }
}

std::size_t find_tag_nocase(std::string_view text, std::string_view needle, std::size_t from) {
    // Only positions of '<' are tried, and `needle` must be lower case, as stands_at_nocase
    // compares it.
    for (std::size_t at = text.find('<', from); at != npos; at = text.find('<', at + 1)) {
        if (stands_at_nocase(text, at, needle)) return at;
    }
    return npos;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Only ASCII letters are changed, so bytes of UTF-8 sequences pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

}  // namespace qel::htmlscan
