#pragma once
// Internal links: resolving links as written into site-root paths, and writing site-root paths
// in the site's link style once a page is finished.
//
// A site-root path begins with one '/' and ends in '/' when it names a folder (/boats/tugboat/);
// its suffix is everything from the first '?' or '#' on and is carried through unchanged.
// Nothing here decodes percent escapes or character references.

#include <optional>
#include <string>
#include <string_view>

#include "config.h"

namespace qel::links {

struct UrlParts {
    std::string_view path;
    std::string_view suffix;  // from the first '?' or '#' on; empty when there is none
};

UrlParts split_url_suffix(std::string_view url);

// Whether the URL is one the site build rewrites: "/" or a path beginning with one '/'.
bool is_internal_url(std::string_view url);

// Whether the address holds a control character (U+0000-U+001F or U+007F). No such address is
// one of the site's: a file name can't hold NUL, and the rest are never meant.
bool has_control_character(std::string_view address);

// The link in canonical form: relative paths joined with `base` (a folder URL ending in '/'),
// "." and ".." segments resolved; fragments, queries, "//" addresses and addresses with a scheme
// come back unchanged. A folder link keeps its closing '/'; a file link never gets one.
std::string resolve_link(std::string_view base, std::string_view link);

// The relative URL from the folder `from` to the site-root URL `to` ("./" for the folder itself).
std::string relative_url(std::string_view from, std::string_view to);

// The internal URL `target` written in `style` for a link on a page in `page_folder`.
std::string write_link(std::string_view target, std::string_view page_folder, LinkStyle style,
                       std::optional<std::string_view> base_url);

// Every internal URL of a finished page written in `style`: quoted src, href, data, srcset,
// poster and action attributes anywhere in the text, and url(...) inside style elements.
std::string rewrite_links(std::string_view html, std::string_view page_url, LinkStyle style,
                          std::optional<std::string_view> base_url);

// The URL up to and including its last '/'; "/" when it holds none.
std::string_view url_folder(std::string_view url);
// The address an output path is served at: "/" and the path, without a final index.html that is
// the whole path or follows a '/' (blog/index.html is /blog/, index.html is /).
std::string output_address(std::string_view output_path);

// The address as a URI: each byte of a character outside ASCII, and each ASCII character that a
// path can't hold as it is (space, '"', '%', '<', '>', '?', '#', ...), written %XX with capital
// hexadecimal digits; the characters of `kept` stay as they are.
std::string uri_escaped(std::string_view address, std::string_view kept = {});

}  // namespace qel::links
