/*
 * Turns the Hugo shortcodes of a page body into Markdown, decides which raw HTML left in the
 * result must be escaped, and computes Hugo-style heading ids. BodyScanner walks the body from
 * each "{{<" or "{{%" opener to its closer. It converts ref, relref, figure, gist, vimeo, youtube
 * and highlight itself, hands every other name to hugo_veln, and records where converted text and
 * each kept tag land in its output. ClosingTags indexes the opening and closing tags of chosen
 * names once, so finding a paired shortcode's closing tag is a binary search. settle_raw_html
 * parses that ConvertedBody as Markdown and escapes HTML in a kept tag's arguments, or in inner
 * text whose template would not print it as HTML; the heading helpers strip closing hashes and
 * attribute blocks, derive an id and number repeats.
 */
#include "hugo_shortcodes.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "diag.h"
#include "hugo_veln.h"
#include "markdown/parser.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;

struct Utf8Char {
    char32_t value = 0;
    std::size_t length = 1;
};

// One character at `pos`; an ill-formed byte reads as U+FFFD of length 1.
Utf8Char next_char(std::string_view text, std::size_t pos) {
    std::int32_t index = static_cast<std::int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(text.data(), index, static_cast<std::int32_t>(text.size()), c);
    // U8_NEXT moves `index` past the character it read, so the length is how far it moved; a
    // negative code point marks an ill-formed sequence.
    return {c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c), static_cast<std::size_t>(index) - pos};
}

// Only the characters before '=' are checked with this, deciding whether a token is a named
// argument.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Only '\n' is removed, so spaces or tabs at the start of a highlight block's first line survive
// as indentation.
std::string_view trim_line_feeds(std::string_view text) {
    while (text.starts_with('\n')) text.remove_prefix(1);
    while (text.ends_with('\n')) text.remove_suffix(1);
    return text;
}

// The inside of an escaped shortcode as Hugo shows it: the first "/*" and the last "*/" taken
// out, every other character kept.
std::string without_escape_marks(std::string_view inside) {
    const std::size_t open = inside.find("/*");
    const std::size_t close = inside.rfind("*/");
    return ::fmt::format("{}{}{}", inside.substr(0, open), inside.substr(open + 2, close - open - 2), inside.substr(close + 2));
}

// What one shortcode gave: its replacement and how far into the rest scanning goes on.
struct Converted {
    std::string text;
    // Bytes after the opening tag that the replacement also stands for, such as a highlight
    // block's code and closing tag; 0 for a single tag.
    std::size_t consumed = 0;
};

// One shortcode as the scanner found it.
struct Occurrence {
    // The whole tag, from "{{" through its closer, copied unchanged into the output when the
    // shortcode is kept.
    std::string_view source;
    std::string name;
    std::vector<ShortcodeArg> args;
    ShortcodeRest rest;
    // The page's body_line plus the line of the opener within the body; used only in problem
    // reports.
    std::size_t line = 0;
};

// The shortcodes converted together with the text up to their closing tag: highlight, and
// Veln's comment.
const std::string PAIRED_NAMES[] = {"highlight", "comment"};

// One scan of one page body: conversions are appended to an output string while the output ranges
// of converted text and of kept tags are collected for settle_raw_html.
class BodyScanner {
public:
    // source_folder_ is built by calling page_folder(), which reads page_, so page_ must stay
    // declared before source_folder_. closing_tags_ indexes the highlight and comment tags of the
    // whole body once, for every occurrence to share.
    BodyScanner(const HugoPage& page, const fs::path& content_folder, VelnShortcodeState& state,
                const ReferenceMaps& references, std::vector<std::string>& problems)
        : page_(page), state_(state), references_(references), problems_(problems),
          source_folder_(content_folder / (page.bundle_folder ? *page.bundle_folder : page_folder())),
          closing_tags_(page.page_body, PAIRED_NAMES), lines_(page.page_body) {}

    ConvertedBody run() {
        const std::string_view body = page_.page_body;
        std::string out;
        std::vector<TagRange> generated;
        std::vector<KeptShortcode> kept;
        std::size_t pos = 0;
        while (true) {
            const std::size_t open = body.find("{{", pos);
            if (open == std::string_view::npos) break;
            // '\0' when the "{{" is the last two bytes of the body.
            const char kind = open + 2 < body.size() ? body[open + 2] : '\0';
            // A "{{" not followed by '<' or '%' is no shortcode; it is copied with the "{{" itself
            // and the scan goes on behind it.
            if (kind != '<' && kind != '%') {
                out.append(body.substr(pos, open + 2 - pos));
                pos = open + 2;
                continue;
            }
            out.append(body.substr(pos, open - pos));
            // The closer must match the opener's kind: "{{<" needs ">}}" and "{{%" needs "%}}".
            const std::string_view closer = kind == '<' ? ">}}" : "%}}";
            const std::size_t close = body.find(closer, open + 3);
            // With no closer, the scan stops and everything from this opener on, later shortcodes
            // included, is copied unchanged.
            if (close == std::string_view::npos) {
                pos = open;
                break;
            }
            const std::string_view inner = text::trim(body.substr(open + 3, close - open - 3));
            const std::size_t rest_start = close + 3;
            if (inner.size() >= 4 && inner.starts_with("/*") && inner.ends_with("*/")) {
                out += ::fmt::format("{{{{{}{}{}", kind, without_escape_marks(body.substr(open + 3, close - open - 3)), closer);
                pos = rest_start;
                continue;
            }
            // The first token is the name; an empty tag gives an empty name and no arguments. The
            // rest carries its offset in the body so lookups into the body-wide closing-tag index
            // can be made relative to it.
            std::vector<std::string> tokens = shortcode_tokens(inner);
            Occurrence occurrence{body.substr(open, rest_start - open), tokens.empty() ? "" : tokens.front(),
                                  shortcode_args(std::span(tokens).subspan(tokens.empty() ? 0 : 1)),
                                  ShortcodeRest{body.substr(rest_start), closing_tags_, rest_start},
                                  page_.body_line + lines_.line_column(open).first};
            if (auto converted = convert(occurrence)) {
                // Output offsets of the converted text; settle_raw_html skips any HTML that begins
                // inside them.
                generated.push_back({out.size(), out.size() + converted->text.size()});
                out += converted->text;
                // Skips the text the conversion took in as well, such as a highlight block up to
                // and through its closing tag.
                pos = rest_start + converted->consumed;
            } else {
                // The tag keeps its output range and its kind, which later decide whether HTML in
                // its arguments or inner text gets escaped.
                kept.push_back({{out.size(), out.size() + occurrence.source.size()}, std::move(occurrence.name), kind});
                out.append(occurrence.source);
                pos = rest_start;
            }
        }
        out.append(body.substr(pos));
        return {std::move(out), std::move(generated), std::move(kept)};
    }

private:
    hugo_veln::PageFiles page_files() const {
        // Pages of any kind other than page map to top_of_folder; a page that is a bundle maps to
        // whole_folder, and a single-file page to none.
        if (page_.page_kind != HugoPageKind::page) return hugo_veln::PageFiles::top_of_folder;
        return page_.bundle_folder ? hugo_veln::PageFiles::whole_folder : hugo_veln::PageFiles::none;
    }

    std::string page_folder() const {
        // Example: "posts/a.md" gives "posts"; a path with no '/' gives an empty folder.
        const std::size_t slash = page_.source_path.rfind('/');
        return slash == std::string::npos ? std::string{} : page_.source_path.substr(0, slash);
    }

    std::string param(const Occurrence& occurrence, std::string_view name, std::size_t index) const {
        // An absent argument and an empty one both come back as "".
        return shortcode_param(occurrence.args, name, index).value_or("");
    }

    void note(const Occurrence& occurrence, std::string_view what) {
        problems_.push_back(::fmt::format("{}:{}: {}", page_.source_path, occurrence.line, what));
    }

    std::optional<Converted> convert(const Occurrence& occurrence) {
        const std::string& name = occurrence.name;
        // Every name not matched here goes to veln, which may convert it or leave it kept.
        if (name == "ref" || name == "relref") return reference(occurrence);
        if (name == "figure") return figure(occurrence);
        if (name == "gist") {
            const std::string id = param(occurrence, "id", 1);
            return Converted{::fmt::format("[Gist {}](https://gist.github.com/{}/{})", id,
                                           percent_encode(param(occurrence, "user", 0)), percent_encode(id))};
        }
        if (name == "vimeo") {
            return Converted{::fmt::format("[Vimeo video](https://vimeo.com/{})", percent_encode(param(occurrence, "id", 0)))};
        }
        if (name == "youtube") {
            return Converted{::fmt::format("[YouTube video](https://www.youtube.com/watch?v={})",
                                           percent_encode(param(occurrence, "id", 0)))};
        }
        if (name == "highlight") return highlight(occurrence);
        return veln(occurrence);
    }

    std::optional<Converted> reference(const Occurrence& occurrence) {
        const std::string path = param(occurrence, "path", 0);
        // The path is split at its first '#'. Example: "post.md#intro" gives page "post.md" and
        // anchor "#intro", and the anchor is appended unchanged to the address found.
        const std::size_t hash = path.find('#');
        const std::string_view page_path = std::string_view(path).substr(0, hash);
        const std::string_view anchor = hash == std::string::npos ? std::string_view{} : std::string_view(path).substr(hash);
        // Without a page, Hugo links to the anchor on the page itself ("#" alone gives nothing).
        if (page_path.empty()) return Converted{std::string(anchor.size() > 1 ? anchor : std::string_view{})};
        static const ReferenceTargets no_pages;
        // Targets are chosen by the page's file language, "" when it has none; a language with no
        // entry resolves against an empty set.
        const auto language = references_.by_language.find(page_.file_lang.value_or(""));
        const ReferenceTargets& targets = language == references_.by_language.end() ? no_pages : language->second;
        const RefContext context{page_folder(), targets.bundle_map, targets.source_map, page_.bundle_folder.has_value(),
                                 targets.language, targets.index ? &*targets.index : nullptr};
        if (auto address = resolve_ref_path(page_path, context)) return Converted{::fmt::format("{}{}", *address, anchor)};
        // When the site supplies its own ref or relref template, the tag is kept for that template
        // rather than resolved here.
        if (const auto own = references_.site_templates.find(occurrence.name); own != references_.site_templates.end()) {
            note(occurrence, ::fmt::format("{} to '{}', made into a link by the site's own {}", occurrence.name, path, own->second));
            return std::nullopt;
        }
        // Hugo writes an empty link where it finds no page. The shortcode's text would publish the
        // path and anchor of a page Hugo kept back; the report line keeps them for the user.
        if (targets.index && names_kept_back_page(page_path, *targets.index, targets.language)) {
            note(occurrence, ::fmt::format("{} to '{}', which names a published page and one kept back, so Hugo may have found "
                                           "neither; the link is left empty",
                                           occurrence.name, path));
            return Converted{std::string{}};
        }
        note(occurrence, ::fmt::format("{} to '{}', which was not found; the link is left empty, as Hugo left it", occurrence.name, path));
        return Converted{std::string{}};
    }

    std::optional<Converted> figure(const Occurrence& occurrence) {
        // The address is the named src or the first positional argument.
        const std::string src = param(occurrence, "src", 0);
        // An image without an address would publish <img src="">; the author's own figure
        // template may take its picture from another argument.
        if (text::trim(src).empty()) {
            note(occurrence, "figure (no src)");
            return std::nullopt;
        }
        // Index 99 makes these effectively named-only, since only a hundredth positional argument
        // could fill them.
        const std::optional<std::string> alt = shortcode_param(occurrence.args, "alt", 99);
        const std::optional<std::string> caption = shortcode_param(occurrence.args, "caption", 99);
        const std::optional<std::string> title = shortcode_param(occurrence.args, "title", 99);
        // The image text is alt, else caption, else title, else empty.
        const std::string image = ::fmt::format("![{}]({})", alt ? *alt : caption ? *caption : title.value_or(""), src);
        // Hugo shows the title, the caption and the attribution under the picture: those the image
        // text doesn't hold go on lines of their own below it, the title first as Hugo has it.
        std::vector<std::string> lines;
        // The title gets its own bold line only when alt or caption took the image text; otherwise
        // it already is the image text. A caption line likewise appears only when alt took the
        // image text.
        if (title && !title->empty() && (alt || caption)) lines.push_back(::fmt::format("**{}**", *title));
        std::vector<std::string> caption_line;
        if (caption && !caption->empty() && alt) caption_line.push_back(*caption);
        if (const std::string attr = param(occurrence, "attr", 99); !attr.empty()) {
            const std::string link = param(occurrence, "attrlink", 99);
            caption_line.push_back(link.empty() ? attr : ::fmt::format("[{}]({})", attr, link));
        }
        if (!caption_line.empty()) lines.push_back(::fmt::format("{}", ::fmt::join(caption_line, " ")));
        if (lines.empty()) return Converted{image};
        // Lines are joined by a backslash before the line feed, a hard line break in Markdown.
        // Example: title T, alt A, caption C, attr X with attrlink L give "![A](s)", a blank line,
        // then "**T**\" and "C [X](L)".
        return Converted{::fmt::format("{}\n\n{}", image, ::fmt::join(lines, "\\\n"))};
    }

    std::optional<Converted> highlight(const Occurrence& occurrence) {
        // The search starts behind this opener, so nested highlight pairs match as the ClosingTags
        // depth rule decides.
        const auto closing = occurrence.rest.closing_tag("highlight");
        if (!closing) {
            note(occurrence, "highlight without /highlight");
            return std::nullopt;
        }
        const std::string_view code = trim_line_feeds(occurrence.rest.text.substr(0, closing->start));
        // The fence is longer than any run of backticks in the code, so the code cannot close it
        // early. The language is the first positional argument or lang.
        const std::string fence = code_fence(code);
        // consumed reaches through the closing tag, so the scan resumes after "{{< /highlight
        // >}}".
        return Converted{::fmt::format("{}{}\n{}\n{}", fence, param(occurrence, "lang", 0), code, fence), closing->end};
    }

    std::optional<Converted> veln(const Occurrence& occurrence) {
        hugo_veln::Conversion conversion =
            hugo_veln::convert_veln_shortcodes(state_, source_folder_, page_files(), occurrence.name, occurrence.args, occurrence.rest);
        if (conversion.replacement) return Converted{std::move(conversion.replacement->text), conversion.replacement->consumed};
        // A refusal is reported with its reason; any other kept name is reported bare, except a
        // closing tag ("/name"), which is kept without a note.
        if (conversion.refusal) {
            note(occurrence, ::fmt::format("{} ({})", occurrence.name, conversion.refusal->reason));
        } else if (!occurrence.name.starts_with('/')) {
            note(occurrence, occurrence.name);
        }
        return std::nullopt;
    }

    const HugoPage& page_;
    VelnShortcodeState& state_;
    const ReferenceMaps& references_;
    std::vector<std::string>& problems_;
    fs::path source_folder_;
    // Built once per body and shared by every ShortcodeRest handed out for this body.
    const ClosingTags closing_tags_;
    diag::LineIndex lines_;
};

}  // namespace

// Splits on Unicode white space outside quotes. A '"' or '`' opens a quoted part that only the
// same character ends, the quote characters are dropped, and there is no escape. Example: name "a
// b" c=`d e` gives "name", "a b" and "c=d e". An unclosed quote runs to the end as part of the
// last token.
std::vector<std::string> shortcode_tokens(std::string_view inner) {
    std::vector<std::string> tokens;
    std::string current;
    std::optional<char> quote;
    for (std::size_t pos = 0; pos < inner.size();) {
        const Utf8Char c = next_char(inner, pos);
        const std::string_view bytes = inner.substr(pos, c.length);
        pos += c.length;
        if (quote) {
            if (c.value == static_cast<char32_t>(*quote)) {
                quote.reset();
            } else {
                current.append(bytes);
            }
        } else if (c.value == '"' || c.value == '`') {
            quote = static_cast<char>(c.value);
        } else if (u_isUWhiteSpace(static_cast<UChar32>(c.value))) {
            // An empty quoted part such as "" adds nothing to current, so on its own it produces
            // no token.
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current.append(bytes);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::vector<ShortcodeArg> shortcode_args(std::span<const std::string> tokens) {
    std::vector<ShortcodeArg> args;
    for (const std::string& token : tokens) {
        const std::size_t equals = token.find('=');
        // A token is named only when a non-empty run of letters, digits and '_' comes before its
        // first '='. Example: "class=big" is named class with value "big", while "=x" and "a-b=c"
        // stay positional in full.
        const bool named = equals != std::string::npos && equals > 0 &&
                           std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(equals), is_name_char);
        if (named) {
            args.push_back({token.substr(0, equals), token.substr(equals + 1)});
        } else {
            args.push_back({std::nullopt, token});
        }
    }
    return args;
}

std::optional<std::string> shortcode_param(std::span<const ShortcodeArg> args, std::string_view name, std::size_t index) {
    // A named argument wins over position, the first of duplicates winning. Otherwise only unnamed
    // arguments are counted. Example: with [a, size=2, b], ("size", 0) gives "2" and ("x", 1)
    // gives "b".
    for (const ShortcodeArg& arg : args) {
        if (arg.name == name) return arg.value;
    }
    std::size_t position = 0;
    for (const ShortcodeArg& arg : args) {
        if (arg.name) continue;
        if (position++ == index) return arg.value;
    }
    return std::nullopt;
}

std::optional<TagRange> find_closing_tag(std::string_view text, std::string_view name) {
    // Builds a one-name index over the whole text for this single search from offset 0.
    const std::string names[] = {std::string(name)};
    return ClosingTags(text, names).find(0, name);
}

namespace {

// Calls visit(range, inner) for each tag of a text in order: "{{<" or "{{%", its inner text and
// the first "}}" behind it, whose first character is dropped whatever it is; the inner text is
// trimmed of white space. Each "}}" is looked for once and its trimmed end found once, however
// many openers before it share it.
template <typename Visit>
void for_each_tag(std::string_view text, Visit visit) {
    // `close` caches the last "}}" found; it is reused while it still lies behind the current
    // opener, so each "}}" is searched for once.
    std::optional<std::size_t> close;
    std::size_t trimmed_for = std::string_view::npos;
    std::size_t trimmed_end = 0;
    for (std::size_t pos = 0;;) {
        const std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) return;
        // The scan goes on right behind "{{", so an opener inside another tag's text is found too
        // and shares that tag's "}}".
        pos = open + 2;
        if (open + 3 > text.size() || (text[open + 2] != '<' && text[open + 2] != '%')) continue;
        if (!close || *close < open + 3) close = text.find("}}", open + 3);
        // No "}}" after this opener means none after any later one either, so the scan ends.
        if (*close == std::string_view::npos) return;
        // With "}}" right behind the opener there is no room for the dropped character, and the
        // inner length would run below zero.
        if (*close == open + 3) continue;
        const std::size_t inner_start = open + 3;
        if (*close != trimmed_for) {
            trimmed_for = *close;
            // The trimmed end is computed once per "}}" and reused by every opener that shares it.
            trimmed_end = inner_start + text::trim_end(text.substr(inner_start, *close - 1 - inner_start)).size();
        }
        // The max keeps the inner range from running backwards should the shared trimmed end lie
        // before this opener's inner text.
        const std::size_t inner_end = std::max(trimmed_end, inner_start);
        visit(TagRange{open, *close + 2}, text::trim_start(text.substr(inner_start, inner_end - inner_start)));
    }
}

// The first word of a text that begins with no white space, or, when that word is longer than
// `longest`, a longer piece of it.
std::string_view first_word(std::string_view text, std::size_t longest) {
    // At most longest plus one UTF-8 character's bytes are read, so a long run without white space
    // costs little.
    const auto limit = static_cast<std::int32_t>(std::min(text.size(), longest + U8_MAX_LENGTH));
    for (std::int32_t at = 0; at < limit;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(text.data(), at, limit, c);
        // An ill-formed sequence reads as a negative value and counts as part of the word.
        if (c >= 0 && u_isUWhiteSpace(c)) return text.substr(0, static_cast<std::size_t>(start));
        // Once a character starting past `longest` has been read, the prefix returned is longer
        // than any indexed name, and `add` rejects it.
        if (static_cast<std::size_t>(start) > longest) break;
    }
    return text.substr(0, static_cast<std::size_t>(limit));
}

}  // namespace

ClosingTags::ClosingTags(std::string_view text, std::span<const std::string> names) {
    std::size_t longest = 0;
    for (const std::string& name : names) {
        // Every asked-for name gets an entry even with no tags, so find tells an unknown name
        // apart from a name with no closing tag.
        names_.try_emplace(name);
        longest = std::max(longest, name.size());
    }
    if (names_.empty()) return;
    const auto add = [&](std::string_view name, TagRange range, bool closing) {
        // Names longer than any indexed one are rejected before the map lookup.
        if (name.size() > longest) return;
        if (const auto found = names_.find(name); found != names_.end()) found->second.tags.push_back({range, closing});
    };
    for_each_tag(text, [&](TagRange range, std::string_view inner) {
        // Hugo takes "{{</ name >}}" and "{{< / name >}}" as well as "{{< /name >}}".
        const std::optional<std::string_view> closes =
            inner.starts_with('/') ? std::optional(text::trim_start(inner.substr(1))) : std::nullopt;
        if (closes) add(*closes, range, true);
        const std::string_view opens = first_word(inner, longest);
        if (!opens.empty() && opens != closes) add(opens, range, false);
    });
    for (auto& [name, tags] : names_) {
        // A search from a tag ends at the first closing tag that takes the depth below where it
        // began.
        tags.answer.assign(tags.tags.size() + 1, NO_TAG);
        std::vector<std::pair<std::size_t, std::ptrdiff_t>> waiting;  // tag and depth before it
        std::ptrdiff_t depth = 0;
        for (std::size_t index = 0; index < tags.tags.size(); ++index) {
            // A closing tag waits too, with its own depth before it, so a search starting at a
            // closing tag answers with that tag.
            waiting.emplace_back(index, depth);
            if (!tags.tags[index].closing) {
                ++depth;
                continue;
            }
            --depth;
            // Example with tags O1 O2 C3 C4: C3 answers O2's slot and itself, and C4 answers C3's…
            // no, C4 answers its own slot and O2's; O1's slot stays NO_TAG. A search from behind
            // O1 starts at O2 and finds C4, while one from behind O2 starts at C3 and finds C3.
            for (; !waiting.empty() && waiting.back().second > depth; waiting.pop_back()) tags.answer[waiting.back().first] = index;
        }
    }
}

// `from` is an absolute offset and the range returned is relative to it, so callers add `from`
// back. The search begins at the first tag starting at or after `from`; a tag straddling `from` is
// not counted.
std::optional<TagRange> ClosingTags::find(std::size_t from, std::string_view name) const {
    const auto found = names_.find(name);
    if (found == names_.end()) return std::nullopt;
    const NameTags& tags = found->second;
    const auto first = std::ranges::lower_bound(tags.tags, from, {}, [](const Tag& tag) { return tag.range.start; });
    const std::size_t closing = tags.answer[static_cast<std::size_t>(first - tags.tags.begin())];
    if (closing == NO_TAG) return std::nullopt;
    const TagRange& range = tags.tags[closing].range;
    return TagRange{range.start - from, range.end - from};
}

std::string code_fence(std::string_view code) {
    // Example: code holding "````" gives a run of 4 and a fence of 5 backticks; code with no
    // backticks gets the minimum of 3.
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : code) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

std::string percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits and "-._~" are kept; every other byte becomes %XX in upper-case hex, one
        // per byte of a UTF-8 character. Example: "a b/é" gives "a%20b%2F%C3%A9".
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += ::fmt::format("%{:02X}", c);
        }
    }
    return out;
}

ConvertedBody convert_page_shortcodes(const HugoPage& page, const fs::path& content_folder, VelnShortcodeState& state,
                                      const ReferenceMaps& references, std::vector<std::string>& problems) {
    return BodyScanner(page, content_folder, state, references, problems).run();
}

namespace {

// True when the text holds only white space and comments. An unclosed "<!--" counts as a comment
// through the end, so "  <!-- a --> <!-- b" is true.
bool only_comments(std::string_view html) {
    for (std::size_t open; (open = html.find("<!--")) != std::string_view::npos;) {
        if (!text::trim(html.substr(0, open)).empty()) return false;
        const std::size_t close = html.find("-->", open + 4);
        if (close == std::string_view::npos) return true;
        html.remove_prefix(close + 3);
    }
    return text::trim(html).empty();
}

enum class InnerUse { html, markdown, text };

// What one template action does with the inner text; none when it doesn't print it.
std::optional<InnerUse> inner_use(std::string_view action) {
    // The '-' marks of "{{-" and "-}}" are stripped before the action is read.
    if (action.starts_with('-')) action.remove_prefix(1);
    if (action.ends_with('-')) action.remove_suffix(1);
    action = text::trim(action);
    // Template comments and actions not naming .Inner print no inner text. words below is never
    // empty, since the action contains ".Inner".
    if (action.starts_with("/*") || action.find(".Inner") == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> words = text::split_white_space(action);
    static constexpr std::string_view control[] = {"if", "else", "with", "range", "end"};
    // An action led by if, else, with, range or end only tests or scopes the inner text and
    // doesn't print it.
    if (std::ranges::find(control, words.front()) != std::end(control)) return std::nullopt;
    // For "$x := .Inner | f" or "$x = ...", only the right side after the first '=' is judged.
    if (words.size() > 2 && words.front().starts_with('$') && (words[1] == ":=" || words[1] == "=")) {
        action = text::trim(action.substr(action.find('=') + 1));
    }
    if (action.find("markdownify") != std::string_view::npos || action.find("RenderString") != std::string_view::npos) {
        return InnerUse::markdown;
    }
    // The inner text is HTML to the template; only chomp of the functions keeps it HTML.
    static constexpr std::string_view as_it_is[] = {".Inner", "$.Inner", ".InnerDeindent", "$.InnerDeindent"};
    const std::size_t pipe = action.find('|');
    const std::string_view piped_to = pipe == std::string_view::npos ? "" : text::trim(action.substr(pipe + 1));
    // Example: ".Inner" and ".Inner | chomp" give html, ".Inner | markdownify" gives markdown,
    // ".Inner | upper" gives text, and ".Inner | safeHTML" gives html through the safeHTML check.
    const bool unchanged = std::ranges::find(as_it_is, text::trim(action.substr(0, pipe))) != std::end(as_it_is) &&
                           (piped_to.empty() || piped_to == "chomp");
    return unchanged || action.find("safeHTML") != std::string_view::npos ? InnerUse::html : InnerUse::text;
}

// A kept shortcode with the text up to its closing tag, which Hugo hands to its template.
struct ShortcodeSpan {
    TagRange range;
    const KeptShortcode* shortcode = nullptr;
};

// Closing tags ("/name") are not indexed as names and get a span covering only their own tag.
std::vector<ShortcodeSpan> shortcode_spans(const ConvertedBody& body) {
    std::vector<std::string> names;
    for (const KeptShortcode& shortcode : body.kept) {
        if (!shortcode.name.starts_with('/')) names.push_back(shortcode.name);
    }
    const ClosingTags closing_tags(body.text, names);
    std::vector<ShortcodeSpan> spans;
    for (const KeptShortcode& shortcode : body.kept) {
        std::size_t end = shortcode.tag.end;
        if (!shortcode.name.starts_with('/')) {
            // The search starts at the tag's end, and the relative result added to it gives the
            // absolute end of the closing tag. Without a closing tag the span is the tag alone.
            if (auto closing = closing_tags.find(end, shortcode.name)) end += closing->end;
        }
        spans.push_back({{shortcode.tag.start, end}, &shortcode});
    }
    return spans;
}

// The innermost span that holds a position: the last in text order that begins at or before it
// and ends behind it. Positions asked for in text order cost a pass over the spans in all.
class InnermostSpan {
public:
    explicit InnermostSpan(std::span<const ShortcodeSpan> spans) : spans_(spans) {}

    // Asking for a position before the last one asked for restarts from the first span.
    const ShortcodeSpan* at(std::size_t position) {
        if (position < last_position_) {
            next_ = 0;
            open_.clear();
        }
        last_position_ = position;
        for (; next_ < spans_.size() && spans_[next_].range.start <= position; ++next_) open_.push_back(&spans_[next_]);
        // A span that ends here holds no later position either.
        while (!open_.empty() && open_.back()->range.end <= position) open_.pop_back();
        return open_.empty() ? nullptr : open_.back();
    }

private:
    std::span<const ShortcodeSpan> spans_;
    std::size_t next_ = 0;
    std::size_t last_position_ = 0;
    std::vector<const ShortcodeSpan*> open_;
};

// The item whose range holds a position, among items in text order whose ranges don't overlap.
template <typename Item, typename RangeOf>
const Item* holding(std::span<const Item> items, std::size_t position, RangeOf range_of) {
    // upper_bound by start finds the last item starting at or before the position; it holds the
    // position only if the position lies before that item's end.
    const auto after = std::ranges::upper_bound(items, position, {}, [&](const Item& item) { return std::invoke(range_of, item).start; });
    if (after == items.begin()) return nullptr;
    const Item& item = *(after - 1);
    return position < std::invoke(range_of, item).end ? &item : nullptr;
}

bool is_ascii_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// HTML as text: every '<' that could begin a tag, a comment or a declaration and every '&' that
// could begin a reference is escaped. That takes in the '<' of an opener written without a space
// ("{{<mermaid>}}"), which Markdown reads as a tag; with the space, an opener stays as it was.
void append_escaped(std::string& out, std::string_view text, TagRange range) {
    for (std::size_t at = range.start; at < range.end; ++at) {
        const char c = text[at];
        // The character after the range is read from the whole text, so a '<' at the range's end
        // is judged by what follows it.
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        // Example: "{{<mermaid>}}" becomes "{{&lt;mermaid>}}", while "{{< mermaid >}}" stays as it
        // is because a space follows the '<'.
        if (c == '<' && (is_ascii_alpha(next) || next == '/' || next == '!' || next == '?')) {
            out += "&lt;";
        } else if (c == '&' && (std::isalnum(static_cast<unsigned char>(next)) != 0 || next == '#')) {
            out += "&amp;";
        } else {
            out += c;
        }
    }
}

}  // namespace

bool hugo_shows_inner_html(const ShortcodeTemplate* shortcode_template, char kind, bool raw_html) {
    // With no known template, nothing counts as shown HTML, so HTML in its inner text gets
    // escaped.
    if (!shortcode_template) return false;
    bool printed = false;
    const std::string_view text = shortcode_template->text;
    // Each "{{" is paired with the first "}}" behind it; an unclosed action ends the scan.
    for (std::size_t open = text.find("{{"); open != std::string_view::npos; open = text.find("{{", open + 2)) {
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        const auto use = inner_use(text.substr(open + 2, close - open - 2));
        if (!use) continue;
        printed = true;
        // One action printing the inner text as text rules it out. So does markdown use while raw
        // HTML is off, or any printing in a '%' shortcode while raw HTML is off.
        if (*use == InnerUse::text || (*use == InnerUse::markdown && !raw_html) || (kind == '%' && !raw_html)) return false;
    }
    // True only when some action prints the inner text and none rules it out.
    return printed;
}

namespace {

// An inline shortcode's inner text is its template, which Hugo runs only when the site allows it.
bool shows_inner_html(const KeptShortcode& shortcode, const std::map<std::string, ShortcodeTemplate>& templates, const HugoSite& site) {
    // For an inline shortcode only the site's inline_shortcodes setting decides.
    if (shortcode.name.ends_with(".inline")) return site.inline_shortcodes;
    const auto found = templates.find(shortcode.name);
    return hugo_shows_inner_html(found == templates.end() ? nullptr : &found->second, shortcode.kind, site.raw_html);
}

}  // namespace

SettledHtml settle_raw_html(const ConvertedBody& body, const std::map<std::string, ShortcodeTemplate>& templates, const HugoSite& site) {
    const std::vector<ShortcodeSpan> spans = shortcode_spans(body);
    InnermostSpan innermost_span(spans);
    SettledHtml settled;
    std::vector<TagRange> escapes;
    // Only block and inline HTML events matter; their start offsets index into the converted text.
    for (const md::Event& event : md::parse(body.text)) {
        if (event.kind != md::EventKind::Html && event.kind != md::EventKind::InlineHtml) continue;
        // Comment-only HTML and HTML inside converted text are left as they are.
        if (only_comments(event.text) || holding(std::span(body.generated), event.start, std::identity{})) continue;
        // A template gets the arguments in a tag as texts, which Hugo escapes when it prints them.
        const KeptShortcode* in_tag = holding(std::span(body.kept), event.start, &KeptShortcode::tag);
        // innermost_span is asked only for events outside tags, in the parser's order, which keeps
        // its scan forward.
        const ShortcodeSpan* span = in_tag ? nullptr : innermost_span.at(event.start);
        if (!in_tag && !span) {
            // HTML outside every kept shortcode belongs to the page itself and is only flagged,
            // never escaped.
            settled.own_html = true;
            continue;
        }
        const KeptShortcode& shortcode = in_tag ? *in_tag : *span->shortcode;
        if (!in_tag && shows_inner_html(shortcode, templates, site)) continue;
        escapes.push_back({event.start, event.end});
        // A closing tag is named by its shortcode.
        const std::string_view name = std::string_view(shortcode.name).substr(shortcode.name.starts_with('/') ? 1 : 0);
        // Each shortcode name is listed once, however many of its HTML pieces were escaped.
        if (std::ranges::find(settled.escaped_in, name) == settled.escaped_in.end()) settled.escaped_in.emplace_back(name);
    }
    std::size_t copied = 0;
    // The copy takes escapes in the order found and relies on each starting at or after the end of
    // the one before.
    for (const TagRange& escape : escapes) {
        settled.text.append(body.text, copied, escape.start - copied);
        append_escaped(settled.text, body.text, escape);
        copied = escape.end;
    }
    settled.text.append(body.text, copied);
    return settled;
}

// ---- Heading ids

namespace {

// Letters, and digits 0 to 9 of any script: what the github styles keep.
bool is_letter_or_digit(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c)); }

// Letters and every kind of number, fractions and numerals too: what blackfriday keeps.
bool is_letter_or_number(char32_t c) {
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    return u_isalpha(static_cast<UChar32>(c)) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
           type == U_OTHER_NUMBER;
}

char32_t first_lower(char32_t c) {
    // Characters below U+00C0 that aren't ASCII are kept as they are.
    if (c < 0xC0) return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
    std::string one;
    textutil::append_utf8(one, c);
    // When the lower-case form is longer than one character, only its first is kept.
    const std::string lower = textutil::to_lower(one);
    return next_char(lower, 0).value;
}

// Hugo keeps a character under github-ascii when taking its accents off leaves an ASCII one: é
// is e, while ø, æ and ß, which carry no accent, are dropped.
std::optional<char32_t> without_accents(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposing = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposition;
    // A character with no decomposition, such as ø, has no base, and github_id drops it.
    if (U_FAILURE(status) || !decomposing->getDecomposition(static_cast<UChar32>(c), decomposition)) return std::nullopt;
    const UChar32 base = decomposition.char32At(0);
    if (base < 0 || base >= 0x80) return std::nullopt;
    // Example: é decomposes to e and a combining accent, giving 'e'.
    return static_cast<char32_t>(std::tolower(base));
}

std::string github_id(std::string_view source_text, bool ascii) {
    std::string id;
    // Only a plain space becomes '-', one per space. '-', '_', letters and decimal digits are kept
    // and everything else is dropped. Example: "Hello, World 2!" gives "hello-world-2", and "a  b"
    // gives "a--b".
    for (char32_t c : text::code_points(text::trim(source_text))) {
        c = first_lower(c);
        if (ascii && c >= 0x80) {
            const auto base = without_accents(c);
            if (!base) continue;
            c = *base;
        }
        if (c == ' ') {
            id += '-';
        } else if (c == '-' || c == '_' || is_letter_or_digit(c)) {
            textutil::append_utf8(id, c);
        }
    }
    return id;
}

std::string blackfriday_id(std::string_view source_text) {
    std::string id;
    // Each run of other characters becomes one '-', none at the start and none left at the end.
    // Example: " Hello, World! " gives "hello-world".
    for (char32_t c : text::code_points(source_text)) {
        if (is_letter_or_number(c)) {
            textutil::append_utf8(id, first_lower(c));
        } else if (!id.empty() && !id.ends_with('-')) {
            id += '-';
        }
    }
    while (id.ends_with('-')) id.pop_back();
    return id;
}

}  // namespace

namespace {

bool is_attribute_name_char(char c, bool first) {
    // A name starts with a letter, '_' or ':'; later characters may also be digits, '-' or '.'.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
           (!first && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'));
}

// One value of an attribute block: a quoted text or a bare word; gives the length, none when
// there is no value.
std::optional<std::size_t> attribute_value_length(std::string_view rest) {
    // A quoted value ends at the first unescaped '"', a backslash skipping the character after it;
    // an unclosed quote gives none.
    if (rest.starts_with('"')) {
        for (std::size_t at = 1; at < rest.size(); ++at) {
            if (rest[at] == '\\') {
                ++at;
            } else if (rest[at] == '"') {
                return at + 1;
            }
        }
        return std::nullopt;
    }
    const std::size_t length = std::min(rest.find_first_of(" \t,}"), rest.size());
    // An empty bare value, or one running straight into '}', means the text is no attribute block.
    if (length == 0 || (length < rest.size() && rest[length] == '}')) return std::nullopt;
    return length;
}

// Whether the inside of "{...}" is an attribute block as Hugo reads one: #id, .class and
// name=value, apart by white space or commas. Anything else stays part of the heading.
bool is_attribute_block(std::string_view inside) {
    // Spaces, tabs and commas separate entries, so an inside made only of these, or empty as in
    // "{}", counts as a block.
    const auto skip_apart = [&inside] {
        while (!inside.empty() && (inside.front() == ' ' || inside.front() == '\t' || inside.front() == ',')) inside.remove_prefix(1);
    };
    for (skip_apart(); !inside.empty(); skip_apart()) {
        if (inside.front() == '#' || inside.front() == '.') {
            const std::size_t length = std::min(inside.find_first_of(" \t,}"), inside.size());
            // A lone '#' or '.', or one whose word runs into '}', is no block.
            if (length == 1 || (length < inside.size() && inside[length] == '}')) return false;
            inside.remove_prefix(length);
            continue;
        }
        std::size_t name = 0;
        while (name < inside.size() && is_attribute_name_char(inside[name], name == 0)) ++name;
        if (name == 0) return false;
        std::string_view rest = text::trim_start(inside.substr(name));
        if (!rest.starts_with('=')) return false;
        rest = text::trim_start(rest.substr(1));
        const auto value = attribute_value_length(rest);
        if (!value) return false;
        inside = rest.substr(*value);
    }
    return true;
}

// "Title ##" without its closing '#' characters; a heading of '#' characters alone is empty.
std::string_view without_closing_hashes(std::string_view text) {
    const std::size_t kept = text.find_last_not_of('#');
    if (kept == std::string_view::npos) return {};
    // Hashes are closing only when white space comes before them. Example: "Title ##" gives
    // "Title", while "C#" stays "C#".
    if (kept + 1 == text.size() || (text[kept] != ' ' && text[kept] != '\t')) return text;
    return text::trim_end(text.substr(0, kept + 1));
}

}  // namespace

std::string hugo_heading_source(std::string_view last_line, bool atx) {
    std::string_view source = text::trim(last_line);
    if (atx) source = without_closing_hashes(source);
    if (source.ends_with('}')) {
        // Braces are tried from the left and a '{' after a backslash is skipped; the first whose
        // text up to the final '}' is an attribute block cuts the heading. Example: "a {b} {#c}"
        // fails at "{b}" and gives "a {b}".
        for (std::size_t open = source.find('{'); open != std::string_view::npos; open = source.find('{', open + 1)) {
            if (open > 0 && source[open - 1] == '\\') continue;
            if (!is_attribute_block(source.substr(open + 1, source.size() - open - 2))) continue;
            source = text::trim_end(source.substr(0, open));
            // Hashes are stripped again, since "Title ## {#id}" has them before the block.
            if (atx) source = without_closing_hashes(source);
            break;
        }
    }
    return std::string(source);
}

std::string hugo_heading_id(std::string_view source_text, std::string_view style) {
    // Any style other than blackfriday or github-ascii gets the github style.
    std::string id = style == "blackfriday"    ? blackfriday_id(source_text)
                     : style == "github-ascii" ? github_id(source_text, true)
                                               : github_id(source_text, false);
    // A heading whose id comes out empty is named "heading".
    return id.empty() ? "heading" : id;
}

std::string unique_hugo_id(std::string id, UsedIds& used) {
    std::string unique = id;
    if (used.ids.contains(unique)) {
        // next_number keeps, per base id, the last number tried, so later repeats resume there.
        // Example: three headings "intro" give "intro", "intro-1" and "intro-2", and a heading
        // whose own id is "intro-1" then gets "intro-1-1".
        std::size_t& n = used.next_number.try_emplace(id, 1).first->second;
        for (; used.ids.contains(unique = ::fmt::format("{}-{}", id, n)); ++n) {}
    }
    used.ids.insert(unique);
    return unique;
}

std::string add_heading_attribute(std::string_view line, std::string_view attribute) {
    std::string_view trimmed = text::trim_end(line);
    // An existing block is reopened: the trailing braces are stripped and the attribute added
    // inside. Example: "Title {.x}" with "#id" gives "Title {.x #id}"; without a block, " {#id}"
    // is appended.
    if (trimmed.ends_with('}') && trimmed.find(" {") != std::string_view::npos) {
        while (trimmed.ends_with('}')) trimmed.remove_suffix(1);
        return ::fmt::format("{} {}}}", trimmed, attribute);
    }
    return ::fmt::format("{} {{{}}}", trimmed, attribute);
}

}  // namespace qel::hugo
