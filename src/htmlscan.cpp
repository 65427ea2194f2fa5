#include "htmlscan.h"

#include <algorithm>
#include <unordered_map>

#include "markdown.h"
#include "textutil/textutil.h"

namespace qel::htmlscan {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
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

const std::unordered_map<std::string_view, char32_t>& named_references() {
    static const std::unordered_map<std::string_view, char32_t> table = [] {
        std::unordered_map<std::string_view, char32_t> names;
        for (std::size_t i = 0; i < LATIN1_NAMES.size(); ++i) names.emplace(LATIN1_NAMES[i], static_cast<char32_t>(0xA0 + i));
        for (const auto& [name, c] : OTHER_NAMES) names.emplace(name, c);
        return names;
    }();
    return table;
}

int digit_value(char c, bool hex) {
    if (is_ascii_digit(c)) return c - '0';
    const char lower = ascii_lower(c);
    if (hex && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// "#65", "#+65", "#x41" or "#X+41" without its '&' and ';'; surrogates and values beyond
// U+10FFFF are not characters.
std::optional<char32_t> numeric_reference(std::string_view digits) {
    const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    if (hex) digits.remove_prefix(1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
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

std::optional<char32_t> reference_char(std::string_view candidate) {
    if (candidate.starts_with('#')) return numeric_reference(candidate.substr(1));
    const auto& names = named_references();
    const auto found = names.find(candidate);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

// ---- Tokenizer ----

bool is_raw_text_element(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title";
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view html) : html_(html) {}

    std::vector<HtmlTag> run() && {
        while (step()) {
        }
        return std::move(tags_);
    }

private:
    // Reads what starts at the next '<'; false when tokenizing ends.
    bool step() {
        const std::size_t lt = html_.find('<', pos_);
        if (lt == npos) return false;
        if (html_.substr(lt).starts_with("<!--")) return skip_past(lt + 4, "-->");
        if (lt + 1 == html_.size()) return false;
        const char next = html_[lt + 1];
        if (next == '!' || next == '/' || next == '?') return skip_past(lt + 1, ">");
        std::size_t name_end = lt + 1;
        while (name_end < html_.size() && is_tag_name_char(html_[name_end])) ++name_end;
        if (name_end == lt + 1) {  // a '<' that starts no tag is text
            pos_ = lt + 1;
            return true;
        }
        HtmlTag& tag = tags_.emplace_back(HtmlTag{ascii_lowercase(html_.substr(lt + 1, name_end - lt - 1)), {}, lt});
        pos_ = read_attributes(name_end, tag.attrs);
        return !is_raw_text_element(tag.name) || skip_raw_text(tag.name);
    }

    bool skip_past(std::size_t from, std::string_view mark) {
        const std::size_t found = html_.find(mark, from);
        if (found == npos) return false;
        pos_ = found + mark.size();
        return true;
    }

    // Moves to the element's end tag, searched in any letter case; false when there is none.
    bool skip_raw_text(std::string_view name) {
        const std::size_t end_tag = find_tag_nocase(html_, std::string("</").append(name), pos_);
        if (end_tag == npos) return false;
        pos_ = end_tag;
        return true;
    }

    std::size_t skip_spaces(std::size_t pos) const {
        while (pos < html_.size() && is_html_space(html_[pos])) ++pos;
        return pos;
    }

    // Reads attributes from `pos` up to and including the tag's '>'; gives the position after it.
    std::size_t read_attributes(std::size_t pos, std::vector<HtmlAttr>& attrs) const {
        while (pos < html_.size()) {
            const char c = html_[pos];
            if (c == '>') return pos + 1;
            if (is_html_space(c) || c == '/') {
                ++pos;
                continue;
            }
            const std::size_t name_end = std::min(html_.find_first_of(" \t\n\f\r/=>", pos), html_.size());
            HtmlAttr attr{ascii_lowercase(html_.substr(pos, name_end - pos)), {}};
            pos = skip_spaces(name_end);
            if (pos < html_.size() && html_[pos] == '=') {
                pos = skip_spaces(pos + 1);
                const std::string_view value = read_value(pos);
                attr.value = decode_entities(value);
            }
            // A '=' where a name should start is read with its value and dropped.
            if (!attr.name.empty()) attrs.push_back(std::move(attr));
        }
        return pos;
    }

    // A quoted value runs to the same quote (or the end), an unquoted one to white space or '>'.
    std::string_view read_value(std::size_t& pos) const {
        if (pos < html_.size() && (html_[pos] == '"' || html_[pos] == '\'')) {
            const std::size_t start = pos + 1;
            const std::size_t close = html_.find(html_[pos], start);
            pos = close == npos ? html_.size() : close + 1;
            return html_.substr(start, (close == npos ? html_.size() : close) - start);
        }
        const std::size_t start = pos;
        pos = std::min(html_.find_first_of(" \t\n\f\r>", pos), html_.size());
        return html_.substr(start, pos - start);
    }

    std::string_view html_;
    std::size_t pos_ = 0;
    std::vector<HtmlTag> tags_;
};

// Whether the text at `pos` is `name` in any letter case, not followed by a letter or digit.
bool name_at(std::string_view html, std::size_t pos, std::string_view name) {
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
        text.remove_prefix(markdown::leading_white_space(text));
        if (text.empty()) return joined;
        const std::size_t word_end = std::min(markdown::find_white_space(text), text.size());
        if (!joined.empty()) joined += ' ';
        joined += text.substr(0, word_end);
        text.remove_prefix(word_end);
    }
}

}  // namespace

std::optional<std::string_view> HtmlTag::first_attr(std::string_view attr_name) const {
    const auto found = std::ranges::find(attrs, attr_name, &HtmlAttr::name);
    if (found == attrs.end()) return std::nullopt;
    return found->value;
}

std::vector<HtmlTag> tokenize(std::string_view html) { return Tokenizer(html).run(); }

std::string_view element_content(std::string_view html, std::uint64_t from, std::string_view name) {
    const std::size_t gt = from > html.size() ? npos : html.find('>', from);
    if (gt == npos) return {};
    const std::size_t start = gt + 1;
    std::size_t depth = 1;
    for (std::size_t lt = html.find('<', start); lt != npos; lt = html.find('<', lt + 1)) {
        if (lt + 1 < html.size() && html[lt + 1] == '/' && name_at(html, lt + 2, name)) {
            if (--depth == 0) return html.substr(start, lt - start);
        } else if (name_at(html, lt + 1, name)) {
            ++depth;
        }
    }
    return html.substr(start);
}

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
        for (const auto& [element, attribute] : URL_ATTRIBUTES) {
            if (element != tag.name) continue;
            const std::optional<std::string_view> value = tag.first_attr(attribute);
            if (!value) continue;
            if (attribute != "srcset") {
                urls.push_back({std::string(*value), tag.pos});
                continue;
            }
            for (const SrcsetItem& item : srcset_items(*value)) {
                if (!item.url.empty()) urls.push_back({std::string(item.url), tag.pos});
            }
        }
    }
    return urls;
}

std::optional<std::string> title_text(std::string_view html) {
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
    for (std::size_t at = text.find('<', from); at != npos; at = text.find('<', at + 1)) {
        if (std::ranges::equal(text.substr(at, needle.size()), needle, [](char a, char b) { return ascii_lower(a) == b; })) {
            return at;
        }
    }
    return npos;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

}  // namespace qel::htmlscan
