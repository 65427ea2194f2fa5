#pragma once
// A small byte-oriented HTML scanner for finished pages: start tags with their attributes, the
// content of an element, visible text, character references, the URLs a page refers to and its
// title. It never fails: malformed HTML gives whatever the scanning rules make of it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::htmlscan {

struct HtmlAttr {
    std::string name;   // ASCII lower case
    std::string value;  // character references decoded; empty when written without a value
};

struct HtmlTag {
    std::string name;  // ASCII lower case
    std::vector<HtmlAttr> attrs;  // in source order, repeated names included
    std::uint64_t pos = 0;  // byte offset of the tag's '<'

    // The value of the first attribute with this (lower-case) name.
    std::optional<std::string_view> first_attr(std::string_view attr_name) const;
};

struct HtmlUrl {
    std::string url;  // decoded, otherwise as written
    std::uint64_t pos = 0;  // byte offset of the '<' of the tag it stands in
};

struct UrlAttribute {
    std::string_view element;
    std::string_view attribute;
};

// The element and attribute pairs whose values are URLs, in the order they are reported.
inline constexpr std::array<UrlAttribute, 15> URL_ATTRIBUTES{{
    {"a", "href"},
    {"link", "href"},
    {"area", "href"},
    {"img", "src"},
    {"img", "srcset"},
    {"source", "src"},
    {"source", "srcset"},
    {"script", "src"},
    {"iframe", "src"},
    {"video", "src"},
    {"video", "poster"},
    {"audio", "src"},
    {"track", "src"},
    {"embed", "src"},
    {"form", "action"},
}};

// The start tags of the text in order. Comments, declarations, end tags and processing
// instructions are skipped; the contents of script, style, textarea and title are not scanned.
// An unclosed comment, declaration or end tag ends the list.
std::vector<HtmlTag> tokenize(std::string_view html);

// Where a text's '<', comment ends ("-->") and end tags of script, style, textarea and title
// stand: tokenizing the text from many places finds them without searching the text again.
class MarkupIndex {
public:
    explicit MarkupIndex(std::string_view html);
    // The first one at or after `from`; npos when there is none.
    std::size_t find_lt(std::size_t from) const;
    std::size_t find_comment_end(std::size_t from) const;
    // The end tag of `raw_text_element`, which is script, style, textarea or title.
    std::size_t find_end_tag(std::string_view raw_text_element, std::size_t from) const;

private:
    std::vector<std::size_t> lts_;
    std::vector<std::size_t> comment_ends_;
    std::array<std::vector<std::size_t>, 4> end_tags_;
};

// One step of tokenizing: what starts at the first '<' at or after a place.
struct TokenStep {
    std::size_t next = std::string_view::npos;  // where the next step starts; npos when tokenizing ends
    std::size_t read_to = 0;                    // one past the last character the step looked at
    std::optional<HtmlTag> tag;                 // the start tag it read
};

// The step of tokenize from `from`. With `index`, made from the same text, it costs the same
// wherever it starts: a comment or a raw-text element is passed over without searching.
TokenStep token_step(std::string_view html, std::size_t from, const MarkupIndex& index);

// Where one attribute of a tag stands: its name, and its value's text (inside the quotes of a
// quoted value); `end` is where tokenize goes on after it.
struct AttributeSpan {
    std::size_t name = 0;
    std::size_t name_end = 0;
    std::size_t value = std::string_view::npos;  // npos without a '='
    std::size_t value_end = std::string_view::npos;
    std::size_t end = 0;
};

// The attributes of the tag whose name ends at `name_end`, as tokenize reads them.
std::vector<AttributeSpan> attribute_spans(std::string_view html, std::size_t name_end);

// The content of the element whose start tag's '>' is the first at or after `from`, up to its
// matching end tag (nested elements of the same lower-case `name` counted), or to the end of
// the text; empty when no '>' follows `from`.
std::string_view element_content(std::string_view html, std::uint64_t from, std::string_view name);
// The same for many elements at once, `from` in increasing order, in one pass over the text.
std::vector<std::string_view> element_contents(std::string_view html, const std::vector<std::uint64_t>& from,
                                               std::string_view name);

// The visible words of a fragment: markup dropped, references decoded, words joined by one space.
std::string collapsed_text(std::string_view html);

// Decimal, hexadecimal and the known named character references, each ending in ';', replaced by
// their characters; everything else stays as written. Replacements are not decoded again.
std::string decode_entities(std::string_view text);

// Every URL of the URL_ATTRIBUTES pairs, each srcset candidate on its own, in document order.
std::vector<HtmlUrl> collect_urls(std::string_view html);
// The same from tags the caller already has.
std::vector<HtmlUrl> tag_urls(const std::vector<HtmlTag>& tags);

// The trimmed, decoded text of the first title element; none without one or without its end tag.
std::optional<std::string> title_text(std::string_view html);

// ---- Pieces shared with the link rewriter, which scans finished pages too ----

// One comma-separated candidate of a srcset value: its leading Unicode white space, its URL
// (up to the next Unicode white space) and the rest (descriptor and spaces).
struct SrcsetItem {
    std::string_view leading_space;
    std::string_view url;
    std::string_view rest;
};

// The candidates of a srcset value, split at every ','; the pieces of all of them, with the
// commas between, make up the whole value.
std::vector<SrcsetItem> srcset_items(std::string_view value);

// The offset of the first `needle` at or after `from`, ASCII case ignored; `needle` is in lower
// case and begins with '<'.
std::size_t find_tag_nocase(std::string_view text, std::string_view needle, std::size_t from);
// Space, tab, line feed, form feed and carriage return; a vertical tab is not HTML white space.
bool is_html_space(char c);
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);

}  // namespace qel::htmlscan
