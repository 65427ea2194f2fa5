#pragma once
// Hugo shortcodes in a page body turned into Markdown, HTML and template code, and Hugo's heading
// ids kept beside ours.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hugo.h"

namespace qel {

// One shortcode argument: name=value, or a positional value.
struct ShortcodeArg {
    std::optional<std::string> name;
    std::string value;
};

}  // namespace qel

namespace qel::hugo {

// The inner text of a shortcode as tokens: white space separates them outside double quotes and
// backquotes, which are dropped.
std::vector<std::string> shortcode_tokens(std::string_view inner);
std::vector<ShortcodeArg> shortcode_args(std::span<const std::string> tokens);
// The first argument named `name`, else the positional argument `index`.
std::optional<std::string> shortcode_param(std::span<const ShortcodeArg> args, std::string_view name, std::size_t index);

struct TagRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const TagRange&) const = default;
};

// The closing tag "{{< /NAME >}}", white space allowed after the '/', that matches an opening
// one, nested pairs of the same name passed over.
std::optional<TagRange> find_closing_tag(std::string_view text, std::string_view name);

// The closing tags of some names in one text, all paired in one pass over it, so that a page of
// many shortcodes isn't searched to its end for each one. find(from, name) is
// find_closing_tag(text.substr(from), name) for a `from` that is 0 or follows a '}', as the end of
// a shortcode does.
class ClosingTags {
public:
    ClosingTags(std::string_view text, std::span<const std::string> names);
    std::optional<TagRange> find(std::size_t from, std::string_view name) const;

private:
    struct Tag {
        TagRange range;
        bool closing = false;
    };
    static constexpr std::size_t NO_TAG = static_cast<std::size_t>(-1);
    // The opening and closing tags of one name, in text order.
    struct NameTags {
        std::vector<Tag> tags;
        // For a search that starts at each tag (and one behind the last): the closing tag it
        // finds, NO_TAG for none.
        std::vector<std::size_t> answer;
    };

    std::map<std::string, NameTags, std::less<>> names_;
};

// The text behind a shortcode's closer, to the end of its body, and the body's closing tags.
struct ShortcodeRest {
    std::string_view text;
    const ClosingTags& closing_tags;
    // Where `text` begins in the body.
    std::size_t offset = 0;

    // As find_closing_tag(text, name).
    std::optional<TagRange> closing_tag(std::string_view name) const { return closing_tags.find(offset, name); }
};

// A fence of backquotes for a code block, longer than every run of backquotes in the code, so the
// code can't end it early; at least three.
std::string code_fence(std::string_view code);

// Encodes every byte but the unreserved ones, so an id can't leave its place in an address.
std::string percent_encode(std::string_view text);

// The pages of one language that a reference can name, by bundle folder and by source path (also
// without its language suffix), with the language's code.
struct ReferenceTargets {
    std::map<std::string, std::string> bundle_map;
    std::map<std::string, std::string> source_map;
    std::string language;
    // Of the two maps, the language and the kept-back pages, once they are complete.
    std::optional<RefIndex> index;
    // The source paths of the pages the import kept back that Hugo may have known.
    std::vector<std::string> kept_back;
};

struct ReferenceMaps {
    // By the pages' language, "" for the default one.
    std::map<std::string, ReferenceTargets> by_language;
    // "ref" or "relref" to the site's own template that Hugo used in place of its own.
    std::map<std::string, std::string> site_templates;
};

// A shortcode left as it was written.
struct KeptShortcode {
    // Its tag in the converted text.
    TagRange tag;
    std::string name;
    // '<' or '%', as in its opener.
    char kind = '<';
};

struct ConvertedBody {
    std::string text;
    // Where the conversions wrote into `text`, in order.
    std::vector<TagRange> generated;
    std::vector<KeptShortcode> kept;
};

// The page's body with the shortcodes we know converted; the others stay as written and are
// listed in `problems`.
ConvertedBody convert_page_shortcodes(const HugoPage& page, const std::filesystem::path& content_folder,
                                      VelnShortcodeState& state, const ReferenceMaps& references,
                                      std::vector<std::string>& problems);
// Whether Hugo published as HTML the HTML given to a shortcode, by what its template does with
// the text between its tags: `.Inner` as it is or through safeHTML gives HTML, markdownify and
// RenderString give HTML only with raw HTML allowed, and anything else (trim, highlight ...)
// gives text. Through a "{{%" opener Hugo renders the result as Markdown again. A template that
// hands on no inner text, or none, shows nothing of it.
bool hugo_shows_inner_html(const ShortcodeTemplate* shortcode_template, char kind, bool raw_html);

// A converted body with its HTML (comments aside) settled as Hugo showed it.
struct SettledHtml {
    // The body with the HTML inside kept shortcodes escaped where Hugo didn't publish it as HTML.
    std::string text;
    // Whether the page's own Markdown holds HTML, which Hugo leaves out unless its settings
    // allow raw HTML.
    bool own_html = false;
    // The names of the shortcodes whose HTML was escaped, each once, in text order; a closing tag
    // counts as its shortcode.
    std::vector<std::string> escaped_in;
};

SettledHtml settle_raw_html(const ConvertedBody& body, const std::map<std::string, ShortcodeTemplate>& templates, const HugoSite& site);

// ---- Heading ids

// The text Hugo makes a heading's id from: the heading's last line of text as written, with an
// attribute block and, for a heading of '#' characters, the closing '#' characters taken off.
std::string hugo_heading_source(std::string_view last_line, bool atx);
// The id Hugo gives a heading's source text under an id style: "github", "github-ascii" or
// "blackfriday"; other styles read as github.
std::string hugo_heading_id(std::string_view source_text, std::string_view style);
// The ids of one page's headings so far.
struct UsedIds {
    std::set<std::string> ids;
    // For an id given more than once, the number its next copy tries first: the ones before are taken.
    std::map<std::string, std::size_t, std::less<>> next_number;
};
// `id`, or the first of id-1, id-2 ... not yet used; the result is added to `used`.
std::string unique_hugo_id(std::string id, UsedIds& used);
// A heading line with an attribute (old-id=ID, #ID) added to its attribute block, or a new block.
std::string add_heading_attribute(std::string_view line, std::string_view attribute);

}  // namespace qel::hugo
