/*
 * Turns the site's own Hugo shortcodes into Markdown or template text, and rewrites HTML-linked
 * images in a converted body. convert_veln_shortcodes is the entry point. It ignores names missing
 * from state.veln_shortcodes, sends img, comment, inc and listzips to their own converters, sends
 * every other listed name to the tag listing, and counts each replacement by name. The converters
 * read and add to the shared VelnShortcodeState: figure classes, images by caption, cached zip
 * lists and whether templating is needed. A file that a shortcode names is used only if it
 * resolves inside the site folder. link_image_groups runs on a whole body: a backward pass finds
 * each link's closing line, then a forward pass rewrites the lines.
 */
#include "hugo_veln.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "images.h"
#include "paths.h"
#include "text.h"

namespace qel::hugo_veln {
namespace {

namespace fs = std::filesystem;

// The first argument with exactly this name; positional arguments are never read here.
std::optional<std::string> named_param(std::span<const ShortcodeArg> args, std::string_view name) {
    for (const ShortcodeArg& arg : args) {
        if (arg.name == name) return arg.value;
    }
    return std::nullopt;
}

// A decimal number with an optional leading '+'.
template <typename Number>
std::optional<Number> read_unsigned(std::string_view text) {
    // Only one '+' is dropped, so "++5" fails the digit check below.
    if (text.starts_with('+')) text.remove_prefix(1);
    // Requiring a digit first rejects "-3", leading spaces and an empty text before from_chars
    // sees them.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow gives result_out_of_range and trailing text leaves end short, so "70000000000" for
    // a uint32 and "12px" both give none, while "+12" gives 12.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A path named by a shortcode, canonical when it lies inside the Hugo site; none when it leads
// out of it, so no file beside the site is read or copied.
std::optional<fs::path> inside_site(const VelnShortcodeState& state, const fs::path& path) {
    std::error_code error;
    // weakly_canonical resolves the existing part of the path, ".." included, so a name such as
    // "../../x" is judged by where it really leads; a resolution error counts as outside.
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error || !hugo::lies_inside(state.site_folder, resolved)) return std::nullopt;
    return resolved;
}

std::string escape_brackets(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A backslash before each bracket keeps the alt text from closing the image label early:
        // "a[b]" becomes "a\[b\]".
        if (c == '[' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

// The kept class words: left, right, clear and center, each once, in order.
std::vector<std::string> image_classes(VelnShortcodeState& state, std::string_view class_text) {
    std::vector<std::string> kept;
    // Words are kept in first-seen order: "big left clear left" keeps left, then clear.
    for (std::string_view word : text::split_white_space(class_text)) {
        if (word != "left" && word != "right" && word != "clear" && word != "center") continue;
        if (std::ranges::find(kept, word) != kept.end()) continue;
        kept.emplace_back(word);
        // clear and center are also recorded once each in state.figure_classes, which gathers them
        // over every image converted with this state.
        if ((word == "clear" || word == "center") && std::ranges::find(state.figure_classes, word) == state.figure_classes.end()) {
            state.figure_classes.emplace_back(word);
        }
    }
    return kept;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(const fs::path& path) {
    // A decoder that fails to open gives no size; the image is still converted, only without a max
    // attribute.
    auto decoder = images::open_image_decoder(path);
    if (const auto* opened = std::get_if<images::ImageDecoder>(&decoder)) return std::pair{opened->width(), opened->height()};
    return std::nullopt;
}

// The size attribute "max=WORD" when the shown width stays well inside its column.
std::optional<std::string> size_attribute(const VelnShortcodeState& state, std::vector<std::string>& classes,
                                          std::string_view max_text,
                                          std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
    const auto words = text::split_white_space(max_text);
    // An empty max falls back to "900x900", and only its first word counts.
    const std::string_view word = words.empty() ? std::string_view{"900x900"} : words.front();
    const std::size_t x = word.find('x');
    // With no 'x', substr(0, npos) is the whole word and there is no height limit, so "600" limits
    // the width only.
    const auto limit_width = read_unsigned<std::uint32_t>(word.substr(0, x));
    const auto limit_height =
        x == std::string_view::npos ? std::nullopt : read_unsigned<std::uint32_t>(word.substr(x + 1));
    // Without a known image size or a readable width there is no attribute, and the side classes
    // stay as given.
    if (!size || !limit_width) return std::nullopt;
    const auto [width, height] = *size;
    std::uint64_t shown = *limit_width;
    // The height limit becomes the width it allows at the image's aspect ratio, with max(height,
    // 1) guarding a zero height. Example: for an image of 1200x600 with max "400x100",
    // 100*1200/600 = 200, so shown is 200.
    if (limit_height) shown = std::min<std::uint64_t>(shown, std::uint64_t{*limit_height} * width / std::max(height, 1u));
    // An image is never shown wider than its own width.
    shown = std::min<std::uint64_t>(shown, width);
    std::uint64_t threshold = state.content_width;
    const bool floated = std::ranges::find(classes, "left") != classes.end() || std::ranges::find(classes, "right") != classes.end();
    // A floated image that takes at least four fifths of the column is no longer floated. Its left
    // and right classes are dropped through the caller's vector, and the full-width threshold
    // applies. A narrower floated image is judged against half the column.
    if (floated) {
        if (shown < std::uint64_t{state.content_width} * 4 / 5) {
            threshold = state.content_width / 2;
        } else {
            classes = strip_side_classes(std::move(classes));
        }
    }
    // The attribute is kept only below four fifths of the threshold. With content width 800 and
    // shown 200, not floated: 200 < 640, giving "max=400x100". With shown 600 and floated, the
    // image stays floated because 600 < 640, but 600 >= 320 drops the attribute. The word is
    // echoed as written, so the default gives "max=900x900".
    if (shown < threshold * 4 / 5) return ::fmt::format("max={}", word);
    return std::nullopt;
}

// A leading slash or a scheme marks an address the site serves rather than a file beside the page,
// so convert_img reads no size for it and makes no folder check.
bool is_site_address(std::string_view src) { return src.starts_with('/') || src.find("://") != std::string_view::npos; }

Conversion convert_img(VelnShortcodeState& state, const fs::path& source_folder, std::span<const ShortcodeArg> args) {
    const std::string src = named_param(args, "src").value_or("");
    // A missing or blank src is refused, not dropped, so it appears with a reason.
    if (text::trim(src).empty()) return {std::nullopt, Refusal{"no src"}};
    const std::string alt(text::trim(named_param(args, "alt").value_or("")));
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (!is_site_address(src)) {
        // A relative src is joined to the page's Hugo folder; one that leads out of the site is
        // refused before any file is opened.
        const auto file = inside_site(state, source_folder / src);
        if (!file) return {std::nullopt, Refusal{::fmt::format("src {} lies outside the Hugo site", src)}};
        size = image_size(*file);
    }
    std::vector<std::string> classes = image_classes(state, named_param(args, "class").value_or(""));
    // size_attribute may strip left and right from classes, so the class attributes are built only
    // after it has run.
    const auto size_text = size_attribute(state, classes, named_param(args, "max").value_or(""), size);
    std::vector<std::string> attributes;
    for (const std::string& name : classes) attributes.push_back("." + name);
    if (size_text) attributes.push_back(*size_text);
    const std::string attribute_text =
        attributes.empty() ? std::string{} : ::fmt::format("{{{}}}", ::fmt::join(attributes, " "));
    // Each image with alt text adds its src, as written, under that text; repeated alt texts
    // collect several sources.
    if (!alt.empty()) state.caption_images[alt].push_back(src);
    // Example: alt "a[b]" and src "my pic.png" with no attributes give "![a\[b\]](<my pic.png>)".
    return {Replacement{::fmt::format("![{}]({}){}", escape_brackets(alt), link_destination(src), attribute_text)}, {}};
}

Conversion convert_comment(const hugo::ShortcodeRest& rest) {
    // With no closing comment tag there is neither a replacement nor a refusal, so the shortcode
    // stays as it stands.
    const auto closing = rest.closing_tag("comment");
    if (!closing) return {};
    std::string text = "<!--";
    std::string_view inside = rest.text.substr(0, closing->start);
    // Any "-->" inside would end the HTML comment early, so each becomes "-- >": "a-->b" yields
    // "<!--a-- >b-->".
    for (std::size_t end; (end = inside.find("-->")) != std::string_view::npos; inside.remove_prefix(end + 3)) {
        text.append(inside.substr(0, end)).append("-- >");
    }
    text.append(inside).append("-->");
    // consumed reaches the closer's end, so the body and the closing tag are replaced along with
    // the opener.
    return {Replacement{std::move(text), closing->end}, {}};
}

Conversion convert_inc(const VelnShortcodeState& state, const fs::path& source_folder, std::span<const ShortcodeArg> args) {
    const auto src = named_param(args, "src");
    // Without a named src, or with no arguments at all, nothing is converted and nothing is
    // refused.
    if (args.empty() || !src) return {};
    // Leading slashes are stripped for the content-folder candidate, because joining an absolute
    // path would discard the folder: "/code/a.py" is looked up as content_folder/code/a.py. A src
    // made only of slashes becomes empty.
    const std::string_view stripped = std::string_view(*src).substr(std::min(src->find_first_not_of('/'), src->size()));
    // The content-folder reading comes first; the page-folder reading is tried only when the first
    // is not a regular file.
    for (const fs::path& candidate : {state.content_folder / stripped, source_folder / *src}) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        const auto file = inside_site(state, candidate);
        // A file outside the site refuses the shortcode at once, and the other candidate is not
        // tried.
        if (!file) return {std::nullopt, Refusal{::fmt::format("src {} lies outside the Hugo site", *src)}};
        auto read = paths::read_regular_file(*file);
        auto* text = std::get_if<std::string>(&read);
        // An unreadable file, or text that valid_utf8 would change (not valid UTF-8), leaves the
        // shortcode unconverted.
        if (!text || text::valid_utf8(*text) != *text) return {};
        const std::string fence = hugo::code_fence(*text);
        // showPath must be exactly "true" to put the src, in italics, above the block.
        const std::string path_line = named_param(args, "showPath") == "true" ? ::fmt::format("*{}*\n\n", *src) : "";
        std::string_view code = *text;
        while (code.ends_with('\n')) code.remove_suffix(1);
        // Trailing newlines were dropped so that exactly one newline precedes the closing fence.
        // Example: with lang "py", code "x\n\n" and a three-backquote fence, the result is
        // "```py\nx\n```".
        return {Replacement{::fmt::format("{0}{1}{2}\n{3}\n{1}", path_line, fence, named_param(args, "lang").value_or(""), code)}, {}};
    }
    return {};
}

std::string zip_list(const VelnShortcodeState& state, const fs::path& source_folder, PageFiles page_files) {
    std::vector<std::string> files;
    std::error_code error;
    // A folder that doesn't exist gives an empty list, not an error.
    if (fs::is_directory(source_folder, error)) hugo::walk_folder(source_folder, source_folder, files, state.site_folder);
    // below is the page folder relative to the content folder, empty for the content folder
    // itself, so that files are looked up in published_files as content-relative slash paths.
    const std::string below = paths::slash_path(state.content_folder, source_folder);
    std::erase_if(files, [&](const std::string& path) {
        // A file is kept only if its name ends in ".zip", it sits at the top (no '/') when a list
        // page asks, and it appears in state.published_files.
        return !path.ends_with(".zip") || (page_files == PageFiles::top_of_folder && path.find('/') != std::string::npos) ||
               !state.published_files.contains(below.empty() ? path : below + "/" + path);
    });
    // Sorting makes the list independent of the walk's order.
    std::ranges::sort(files);
    std::vector<std::string> lines;
    for (const std::string& path : files) lines.push_back(::fmt::format("- [{}]({})", path, link_destination(path)));
    // No zips give an empty string, so the shortcode simply vanishes.
    return ::fmt::format("{}", ::fmt::join(lines, "\n"));
}

// The zip files Hugo gives the page, which lie in its new folder as in its Hugo folder: a page
// that is no bundle has none, and the files of its folder lie at no address below the page's. A
// folder is walked once, however often its pages list it.
Conversion convert_listzips(VelnShortcodeState& state, const fs::path& source_folder, PageFiles files) {
    // A page given no files gets an empty replacement, which still counts as converted.
    if (files == PageFiles::none) return {Replacement{}, {}};
    // The key pairs the folder with whether the whole folder counts, so the top_of_folder and
    // whole_folder lists of one folder are kept apart.
    const auto [listed, added] = state.zip_lists.try_emplace({source_folder, files == PageFiles::whole_folder});
    if (added) listed->second = zip_list(state, source_folder, files);
    return {Replacement{listed->second}, {}};
}

// Template code in the tag would run when the page is rendered.
bool holds_template_code(std::string_view tag) {
    // Backslashes are refused as well, since the tag is placed inside a quoted string of the
    // template.
    return tag.find("{%") != std::string_view::npos || tag.find("%}") != std::string_view::npos ||
           tag.find("{{") != std::string_view::npos || tag.find("}}") != std::string_view::npos ||
           tag.find('\\') != std::string_view::npos;
}

Conversion convert_tag(VelnShortcodeState& state, std::span<const ShortcodeArg> args) {
    std::string tag = named_param(args, "tag").value_or(std::string(default_tag()));
    // Double quotes are removed rather than refused, so they can't end the quoted string the tag
    // goes into.
    std::erase(tag, '"');
    if (holds_template_code(tag)) return {std::nullopt, Refusal{"the tag holds template code"}};
    // n must be a whole decimal number; a missing or unreadable n means 200, and an n of 0 lists
    // nothing.
    const std::uint64_t count = read_unsigned<std::uint64_t>(named_param(args, "n").value_or("")).value_or(200);
    // A page holding this shortcode needs its body run as a template.
    state.needs_templating = true;
    // Doubled braces in the format string print single ones, so the output holds {% for ... %} and
    // {{ p.url }}. Pages carrying the tag are listed, at most n of them.
    return {Replacement{::fmt::format(
                "{{% for p in pages(\"/**\") if \"{}\" in p.tags %}}{{% if loop.index <= {} %}}\n"
                "<article class=\"summary\"><h2><a href=\"{{{{ p.url }}}}\">{{{{ p.title }}}}</a></h2>\n"
                "{{{{ p.summary }}}}\n"
                "</article>\n"
                "{{% endif %}}{{% endfor %}}",
                tag, count)},
            {}};
}

Conversion convert_by_name(VelnShortcodeState& state, const fs::path& source_folder, PageFiles files, std::string_view name,
                           std::span<const ShortcodeArg> args, const hugo::ShortcodeRest& rest) {
    if (name == "img") return convert_img(state, source_folder, args);
    if (name == "comment") return convert_comment(rest);
    if (name == "inc") return convert_inc(state, source_folder, args);
    if (name == "listzips") return convert_listzips(state, source_folder, files);
    // Any other name reaching here is listed in veln_shortcodes and is treated as the tag listing.
    return convert_tag(state, args);
}

}  // namespace

std::string_view default_tag() { return "post"; }

Conversion convert_veln_shortcodes(VelnShortcodeState& state, const fs::path& source_folder, PageFiles files, std::string_view name,
                                   std::span<const ShortcodeArg> args, const hugo::ShortcodeRest& rest) {
    // A name the site doesn't define gives an empty Conversion, neither replaced nor refused.
    if (std::ranges::find(state.veln_shortcodes, name) == state.veln_shortcodes.end()) return {};
    Conversion conversion = convert_by_name(state, source_folder, files, name, args, rest);
    // Refusals and empty results are not counted.
    if (conversion.replacement) ++state.veln_counts[std::string(name)];
    return conversion;
}

std::vector<std::string> strip_side_classes(std::vector<std::string> classes) {
    std::erase_if(classes, [](const std::string& name) { return name == "left" || name == "right"; });
    return classes;
}

std::string link_destination(std::string_view target) {
    // A Markdown link target can't hold a bare space, so "a b.zip" becomes "<a b.zip>".
    return target.find(' ') == std::string_view::npos ? std::string(target) : ::fmt::format("<{}>", target);
}

std::optional<std::string> first_image_target(std::string_view markdown) {
    const std::size_t image = markdown.find("![");
    if (image == std::string_view::npos) return std::nullopt;
    std::size_t pos = markdown.find("](", image);
    if (pos == std::string_view::npos) return std::nullopt;
    // Angle brackets opening the target are skipped, and the target ends at the first space,
    // quote, '>' or ')', or at the end of the text: "![x](pic.png \"t\")" gives "pic.png".
    pos += 2;
    while (pos < markdown.size() && markdown[pos] == '<') ++pos;
    const std::size_t end = std::min(markdown.find_first_of(" \">)", pos), markdown.size());
    return std::string(markdown.substr(pos, end - pos));
}

}  // namespace qel::hugo_veln

namespace qel::hugo {
namespace {

// A line that is already a linked image, "[![", counts as an image too.
bool is_image_line(std::string_view trimmed) { return trimmed.starts_with("![") || trimmed.starts_with("[!["); }

bool is_fence_line(std::string_view trimmed) { return trimmed.starts_with("```") || trimmed.starts_with("~~~"); }

// The address of a line `<a href="ADDRESS">`, when it is one.
std::optional<std::string_view> link_group_address(std::string_view trimmed) {
    // 11 is the length of `<a href="` plus `">`, so the shortest accepted line has an empty
    // address; `<a href="/p/">` gives "/p/".
    if (trimmed.size() < 11 || !trimmed.starts_with("<a href=\"") || !trimmed.ends_with("\">")) return std::nullopt;
    const std::string_view address = trimmed.substr(9, trimmed.size() - 11);
    // A quote inside means the tag carries more attributes, so the line is not taken.
    if (address.find('"') != std::string_view::npos) return std::nullopt;
    return address;
}

// For each `<a href>` line whose lines up to `</a>` may become linked images (at least one image,
// and otherwise only blank lines and HTML comments), the line of that `</a>`. Found in one pass
// from the last line up, so that lines inside a comment after many such lines are read once.
std::map<std::size_t, std::size_t> link_group_ends(const std::vector<std::string_view>& lines) {
    // What reading on from a line finds: the `</a>` it stops at, if any, and whether an image
    // came first.
    struct Reading {
        std::optional<std::size_t> close;
        bool image = false;
    };
    // Reading on from the next line, outside and inside a comment.
    std::array<Reading, 2> next{};
    std::map<std::size_t, std::size_t> ends;
    // index counts down from the last line, and next holds what reading from the line below finds.
    for (std::size_t index = lines.size(); index-- > 0;) {
        const std::string_view trimmed = text::trim(lines[index]);
        if (link_group_address(trimmed) && next[0].close && next[0].image) ends.emplace(index, *next[0].close);
        std::array<Reading, 2> here{};
        if (trimmed == "</a>") {
            // A closer ends both readings here, with no image seen yet.
            here = {Reading{index}, Reading{index}};
        } else {
            // Inside a comment, a line ending with "-->" hands reading to the outside state of the
            // next line; any other line stays inside.
            here[1] = next[trimmed.ends_with("-->") ? 0 : 1];
            if (trimmed.starts_with("<!--")) {
                // A comment opener outside makes this line read as inside a comment, so a one-line
                // comment passes straight through to the outside reading below it.
                here[0] = here[1];
            } else if (is_image_line(trimmed)) {
                // An image keeps the closer found below and marks that an image came first.
                here[0] = {next[0].close, true};
            } else if (trimmed.empty()) {
                // A blank line is passed over.
                here[0] = next[0];
            }
        }
        // Any other line outside a comment leaves here[0] empty, so text, or a nested link line,
        // between a link and its closer rules the group out.
        next = here;
    }
    return ends;
}

void append_link_group(std::vector<std::string>& out, const std::vector<std::string_view>& lines, std::size_t open,
                       std::size_t close, std::string_view address) {
    // A blank line first separates the group from the text before it.
    out.emplace_back();
    std::vector<std::string> images;
    // A run of images is joined by spaces into one paragraph, then followed by a blank line.
    const auto flush = [&] {
        if (images.empty()) return;
        out.push_back(::fmt::format("{}", ::fmt::join(images, " ")));
        out.emplace_back();
        images.clear();
    };
    for (std::size_t index = open + 1; index < close; ++index) {
        const std::string_view trimmed = text::trim(lines[index]);
        if (is_image_line(trimmed)) {
            // Each image is wrapped in the link: `![a](b.png)` with address /x becomes
            // `[![a](b.png)](/x)`.
            images.push_back(::fmt::format("[{}]({})", trimmed, address));
            continue;
        }
        flush();
        // Blank lines only end a run of images and are not copied; other lines, such as comments,
        // are kept, trimmed.
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    flush();
}

}  // namespace

std::string link_image_groups(std::string_view body) {
    std::vector<std::string_view> lines;
    // Lines are split on '\n' alone; a trailing newline leaves a last empty line, which the join
    // below turns back into the newline.
    for (std::size_t start = 0;;) {
        const std::size_t end = body.find('\n', start);
        lines.push_back(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::map<std::size_t, std::size_t> group_ends = link_group_ends(lines);
    std::vector<std::string> out;
    bool in_fence = false;
    bool after_html = false;
    bool in_comment = false;
    bool after_image = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        const std::string_view trimmed = text::trim(line);
        // Inside a fence every line is copied as it stands.
        if (in_fence) {
            out.emplace_back(line);
            if (!is_fence_line(trimmed)) continue;
            in_fence = false;
            // The closing fence was pushed above; popping it lets the line fall through to the
            // rules below, where it is added exactly once.
            out.pop_back();
        } else if (is_fence_line(trimmed)) {
            in_fence = true;
            out.emplace_back(line);
            continue;
        }
        if (const auto address = link_group_address(trimmed)) {
            // A link line counts only when the backward pass found its closer. The lines through
            // `</a>` are then replaced by the group, and the loop resumes after the closer.
            if (const auto close = group_ends.find(index); close != group_ends.end()) {
                append_link_group(out, lines, index, close->second, *address);
                after_html = false;
                index = close->second;
                continue;
            }
        }
        // A blank line ends any HTML block, so after_html is cleared.
        if (trimmed.empty()) {
            after_html = false;
            out.emplace_back(line);
            continue;
        }
        // after_html marks that an HTML line started the current run of lines; comment openers and
        // lines inside a multi-line comment start none.
        if (!after_html && !in_comment && trimmed.starts_with('<') && !trimmed.starts_with("<!--")) after_html = true;
        // A comment spanning several lines runs from a "<!--" line that doesn't end in "-->" to
        // the next line that does.
        if (in_comment) {
            if (trimmed.ends_with("-->")) in_comment = false;
        } else if (trimmed.starts_with("<!--") && !trimmed.ends_with("-->")) {
            in_comment = true;
        }
        // In CommonMark an HTML block runs to the next blank line, so an image inside one would
        // stay raw. Blank lines around it, with the image trimmed, make it a paragraph of its own.
        if (after_html && is_image_line(trimmed)) {
            out.emplace_back();
            out.emplace_back(trimmed);
            out.emplace_back();
            after_html = false;
            after_image = true;
        } else if (after_image) {
            out.emplace_back(trimmed);
            after_html = trimmed.starts_with('<');
            after_image = false;
        } else {
            out.emplace_back(line);
        }
    }
    return ::fmt::format("{}", ::fmt::join(out, "\n"));
}

}  // namespace qel::hugo
