/*
 * Resolves links written on pages into site-root paths and rewrites the internal URLs of a
 * finished page in the site's link style. resolve_link joins a link with its base folder and
 * collapses "." and ".." segments, while relative_url and write_link turn a site-root path back
 * into the chosen style. rewrite_links makes two purely textual passes, quoted attributes first
 * and then url(...) inside style elements, each driven by a LinkWriter that carries the page
 * folder, style and base address. The attribute pass gets an HTML-escaped base address and the
 * style pass the raw one. output_address and uri_escaped map output paths to the addresses they
 * are served at.
 */
#include "links.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <vector>

#include "htmlscan.h"
#include "markdown.h"
#include "markdown_block_text.h"
#include "text.h"

namespace qel::links {

namespace {

using htmlscan::ascii_lower;

bool is_ascii_letter(char c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; }

// An ASCII letter, then letters, digits, '+', '-' or '.', then ':' before any '/', '?' or '#'.
bool has_scheme(std::string_view link) {
    // A scheme must open with a letter: "mailto:x" stops scanning at the ':' at index 6 and
    // counts, while "a/b:c" stops at '/' and does not.
    if (link.empty() || !is_ascii_letter(link[0])) return false;
    std::size_t pos = 1;
    while (pos < link.size() && is_scheme_char(link[pos])) ++pos;
    return pos < link.size() && link[pos] == ':';
}

// The non-empty '/'-separated segments of a path.
std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // Using `<=` lets a final segment without a trailing '/' be taken; "/a//b/" gives "a" and "b",
    // and the last pass sets start past the end to stop the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// Whether a joined path names a folder: it ends in '/', ".", "/.", ".." or "/..".
bool names_folder(std::string_view joined) {
    if (joined.ends_with('/')) return true;
    const std::size_t last_slash = joined.rfind('/');
    const std::string_view last = last_slash == std::string_view::npos ? joined : joined.substr(last_slash + 1);
    return last == "." || last == "..";
}

std::string without_trailing_slashes(std::string_view text) {
    const std::size_t end = text.find_last_not_of('/');
    return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    // The lengths must match as well, and only `text` is lowered, so `lower_word` must already be
    // lowercase.
    return std::ranges::equal(text, lower_word, [](char a, char b) { return ascii_lower(a) == b; });
}

bool is_rewritten_attribute(std::string_view name) {
    static constexpr std::array<std::string_view, 6> names{"src", "href", "data", "srcset", "poster", "action"};
    return std::ranges::any_of(names, [&](std::string_view known) { return equals_ignoring_ascii_case(name, known); });
}

bool is_attribute_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-'; }

// Unicode white space at `pos`, read as one UTF-8 character.
bool white_space_at(std::string_view text, std::size_t pos) {
    // Four bytes is the longest UTF-8 character; substr clamps the window at the end of the text.
    return markdown::leading_white_space(text.substr(pos, 4)) > 0;
}

// Where a url(...) value in a style element ends: a quote, ')' or white space, else `end`.
std::size_t style_url_end(std::string_view text, std::size_t pos, std::size_t end) {
    for (; pos < end; ++pos) {
        const char c = text[pos];
        if (c == '"' || c == '\'' || c == ')') return pos;
        // Continuation bytes (0x80 to 0xBF) are skipped so white space is only tested where a
        // character begins.
        const bool starts_char = static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) >= 0xC0;
        if (starts_char && white_space_at(text, pos)) return pos;
    }
    return end;
}

// What a link rewrite needs besides the URL.
struct LinkWriter {
    std::string_view page_folder;
    LinkStyle style;
    std::optional<std::string_view> base_url;

    std::string write(std::string_view target) const { return write_link(target, page_folder, style, base_url); }

    void append_url(std::string& out, std::string_view url) const {
        // External URLs are copied exactly as written.
        if (is_internal_url(url)) {
            out += write(url);
        } else {
            out += url;
        }
    }

    // Only the URL of each comma-separated candidate changes; white space and descriptors stay.
    void append_srcset(std::string& out, std::string_view value) const {
        bool first = true;
        for (const htmlscan::SrcsetItem& item : htmlscan::srcset_items(value)) {
            if (!first) out += ',';
            first = false;
            out += item.leading_space;
            append_url(out, item.url);
            out += item.rest;
        }
    }
};

// Quoted src, href, data, srcset, poster and action values, found by a purely textual scan.
std::string rewrite_attributes(std::string_view html, const LinkWriter& writer) {
    std::string out;
    out.reserve(html.size() + html.size() / 16);
    // A value whose quote is never closed is left alone; knowing where each quote occurs last
    // answers that without searching the rest of the text again at every '='.
    const std::size_t last_double = html.rfind('"');
    const std::size_t last_single = html.rfind('\'');
    std::size_t copied = 0;
    for (std::size_t eq = html.find('='); eq != std::string_view::npos; eq = html.find('=', eq + 1)) {
        std::size_t name_start = eq;
        while (name_start > 0 && is_attribute_name_char(html[name_start - 1])) --name_start;
        if (name_start == 0 || !htmlscan::is_html_space(html[name_start - 1])) continue;
        // Unquoted values are never rewritten.
        if (eq + 1 >= html.size() || (html[eq + 1] != '"' && html[eq + 1] != '\'')) continue;
        const std::string_view name = html.substr(name_start, eq - name_start);
        if (!is_rewritten_attribute(name)) continue;
        const char quote = html[eq + 1];
        const std::size_t last_quote = quote == '"' ? last_double : last_single;
        // Both the opening quote and this position lie at or after eq + 1, so a later quote of the
        // same kind exists and the find below can't return npos.
        if (last_quote <= eq + 1) continue;
        const std::size_t value_start = eq + 2;
        const std::size_t value_end = html.find(quote, value_start);
        const std::string_view value = html.substr(value_start, value_end - value_start);
        // Copies everything since the last rewrite up to and including the opening quote.
        out += html.substr(copied, value_start - copied);
        if (equals_ignoring_ascii_case(name, "srcset")) {
            writer.append_srcset(out, value);
        } else {
            writer.append_url(out, value);
        }
        // The closing quote is copied with the next chunk, and continuing the search from it skips
        // any '=' inside the value, as in href="/a?x=1".
        copied = value_end;
        eq = value_end;
    }
    out += html.substr(copied);
    return out;
}

// url(...) values inside style elements, found with "<style", "</style" and "url(" in any case.
std::string rewrite_style_elements(std::string page, const LinkWriter& writer) {
    const std::string_view html = page;
    // Positions found in the lowercase copy are used unchanged in `html`, so the two must have the
    // same length.
    const std::string lower = htmlscan::ascii_lowercase(html);
    const std::string_view lower_view = lower;
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t style = lower_view.find("<style", pos);
        if (style == std::string_view::npos) break;
        const std::size_t gt = lower_view.find('>', style);
        if (gt == std::string_view::npos) break;
        const std::size_t close = lower_view.find("</style", gt + 1);
        const std::size_t content_end = close == std::string_view::npos ? html.size() : close;
        // Cutting the search text at content_end keeps "url(" matches inside this element.
        const std::string_view content = lower_view.substr(0, content_end);
        for (std::size_t url = content.find("url(", gt + 1); url != std::string_view::npos;) {
            std::size_t url_start = url + 4;
            // An opening quote is skipped; the matching closing quote then ends the value in
            // style_url_end.
            if (url_start < content_end && (html[url_start] == '"' || html[url_start] == '\'')) ++url_start;
            const std::size_t url_end = style_url_end(html, url_start, content_end);
            const std::string_view target = html.substr(url_start, url_end - url_start);
            // External targets are not copied here; `copied` stays put, so they go out with the
            // next chunk.
            if (is_internal_url(target)) {
                out += html.substr(copied, url_start - copied);
                out += writer.write(target);
                copied = url_end;
            }
            url = content.find("url(", url_end);
        }
        // A style element with no closing tag runs to the end of the page, so the next search
        // finds nothing and the loop ends.
        pos = content_end;
    }
    // Every rewrite sets `copied` to a position past "url(", so zero means none happened.
    if (copied == 0) return page;  // nothing to rewrite: spare the copy
    out += html.substr(copied);
    return out;
}

}  // namespace

UrlParts split_url_suffix(std::string_view url) {
    // npos is clamped to the size: "/a?x#y" gives "/a" and "?x#y", and "/a" gives "/a" and "".
    const std::size_t mark = std::min(url.find_first_of("?#"), url.size());
    return {url.substr(0, mark), url.substr(mark)};
}

// "/" and "/a" are internal; "//cdn/x" and "a" are not.
bool is_internal_url(std::string_view url) { return url.starts_with('/') && (url == "/" || !url.starts_with("//")); }

bool has_control_character(std::string_view address) {
    return std::ranges::any_of(address, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string resolve_link(std::string_view base, std::string_view link) {
    if (link.empty() || link.starts_with('#') || link.starts_with("//") || has_scheme(link)) return std::string(link);
    const auto [path, suffix] = split_url_suffix(link);
    // A link that is only a query, such as "?q=1", comes back unchanged.
    if (path.empty()) return std::string(link);
    const std::string joined = path.starts_with('/') ? std::string(path) : std::string(base) + std::string(path);
    std::vector<std::string_view> kept;
    for (std::string_view segment : path_segments(joined)) {
        if (segment == ".") continue;
        if (segment == "..") {
            // ".." at the root is dropped: base "/a/" with "../../b" gives "/b".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string result = "/";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result += '/';
        result += kept[i];
    }
    // With base "/a/b/", "../x.html?y" joins to "/a/b/../x.html", keeps "a" and "x.html", and
    // gives "/a/x.html?y"; a link resolving to the root gives "/" without a second slash.
    if (!kept.empty() && names_folder(joined)) result += '/';
    result += suffix;
    return result;
}

std::string relative_url(std::string_view from, std::string_view to) {
    const std::vector<std::string_view> from_segments = path_segments(from);
    const auto [path, suffix] = split_url_suffix(to);
    std::vector<std::string_view> to_segments = path_segments(path);
    std::string_view file_name;
    // A path not ending in '/' has a file name as its last segment, which must stay out of the
    // folder comparison.
    if (!path.ends_with('/') && !to_segments.empty()) {
        file_name = to_segments.back();
        to_segments.pop_back();
    }
    // From "/a/b/" to "/a/c/d.html#k" the segments differ at the second, giving "../" + "c/" +
    // "d.html" + "#k".
    const auto [from_rest, to_rest] = std::ranges::mismatch(from_segments, to_segments);
    std::string result;
    for (auto it = from_rest; it != from_segments.end(); ++it) result += "../";
    for (auto it = to_rest; it != to_segments.end(); ++it) {
        result += *it;
        result += '/';
    }
    result += file_name;
    // From "/a/" to "/a/" nothing is left, so the folder itself is written "./".
    if (result.empty()) result = "./";
    result += suffix;
    return result;
}

std::string write_link(std::string_view target, std::string_view page_folder, LinkStyle style,
                       std::optional<std::string_view> base_url) {
    switch (style) {
        case LinkStyle::Root: return std::string(target);
        case LinkStyle::Absolute:
            if (!base_url) return std::string(target);
            return without_trailing_slashes(*base_url) + std::string(target);
        case LinkStyle::File: {
            std::string relative = relative_url(page_folder, target);
            const auto [path, suffix] = split_url_suffix(relative);
            // Folder links get index.html added, so "../" becomes "../index.html" and "./#k"
            // becomes "./index.html#k".
            if (path.empty() || !path.ends_with('/')) return relative;
            return std::string(path) + "index.html" + std::string(suffix);
        }
        case LinkStyle::Relative: break;
    }
    // Relative, and any style value the cases don't name, reach here.
    return relative_url(page_folder, target);
}

std::string rewrite_links(std::string_view html, std::string_view page_url, LinkStyle style,
                          std::optional<std::string_view> base_url) {
    // Internal URLs are already site-root paths, so Root style needs no pass at all.
    if (style == LinkStyle::Root) return std::string(html);
    // Paths stay as the page wrote them, escaped already; the base address is escaped for
    // attributes. Settings refuse a base address holding anything that would end a url(...) or
    // the style element, where escapes are not read.
    std::optional<std::string> escaped_base;
    if (base_url) escaped_base = markdown::escape_html(*base_url);
    const std::string_view folder = url_folder(page_url);
    // The attribute pass runs first; the style pass then reads its output.
    return rewrite_style_elements(rewrite_attributes(html, LinkWriter{folder, style, escaped_base}),
                                  LinkWriter{folder, style, base_url});
}

std::string_view url_folder(std::string_view url) {
    const std::size_t last_slash = url.rfind('/');
    // "/a/b.html" gives "/a/"; "x" gives "/".
    if (last_slash == std::string_view::npos) return "/";
    return url.substr(0, last_slash + 1);
}

std::string output_address(std::string_view output_path) {
    constexpr std::string_view INDEX = "index.html";
    // "blog/index.html" becomes "/blog/" and "index.html" becomes "/", but "myindex.html" is left
    // whole because no '/' precedes the index.html.
    if (output_path == INDEX || output_path.ends_with("/index.html")) output_path.remove_suffix(INDEX.size());
    return ::fmt::format("/{}", output_path);
}

std::string uri_escaped(std::string_view address, std::string_view kept) {
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        // Bytes of characters outside ASCII are never letters, digits or '/', so unless listed in
        // `kept` or the marks each is escaped on its own.
        const bool plain = is_ascii_letter(c) || is_ascii_digit(c) || c == '/' ||
                           text::ADDRESS_SEGMENT_MARKS.find(c) != std::string_view::npos || kept.find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            text::append_percent_escape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

}  // namespace qel::links
