#pragma once
// The addresses of the pages of a Hugo site: where Hugo published each page, with its section,
// slug, url, permalink pattern and language, and where the new project puts it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

// A path as Hugo 0.111 cleans it: accents taken off when asked, letters, digits, marks, the marks
// "._-#+~@/\\" and %-escapes kept, white space between them one '-' unless a '-' is there, and each
// letter lower-cased when asked.
std::string sanitized_path(std::string_view text, bool lower_case, bool remove_accents);
// The same with the site's removePathAccents and disablePathToLower.
std::string clean_url_path(std::string_view text, const HugoSite& site);
// The address of a page Hugo wrote at `path` below the site (before cleaning): its folder's, or
// with ugly addresses its .html file, cleaned as Hugo cleans the whole path.
std::string written_address(std::string_view path, bool ugly, const HugoSite& site);
// The folder Hugo served the page's language below: /fi, or /en for the default language with
// defaultContentLanguageInSubdir; empty for the default language otherwise.
std::string language_prefix(const HugoPage& page, const HugoSite& site);
std::string page_title(const HugoPage& page);
// Whether Hugo wrote the pages of a section, named by its top folder as written, as .html files.
bool ugly_in(const HugoSite& site, std::string_view section);
// The address of a folder of the new content folder: / for the top, /a/b/ for a/b.
std::string folder_address(std::string_view folder);
std::string new_address(const HugoPage& page);
// The address Hugo wrote an alias at, a relative one taken against the page's `old_url`: a folder's
// unless it ends in .html (/old.v1 is /old.v1/), or with `ugly_urls` an .html file.
std::string alias_address(std::string_view alias, std::string_view old_url, bool ugly_urls);
// The addresses Hugo wrote the redirects of the page's aliases at, the page's language's settings
// in `site`: a relative alias taken against the page's own address, an absolute one as it is, in
// whichever language the page is.
std::vector<std::string> hugo_alias_addresses(const HugoPage& page, const HugoSite& site);
// The addresses of the lists Hugo wrote for the published pages whether or not a page file stands
// for them: each language's front page and each top section's list, unless disableKinds holds
// their kind.
std::vector<std::string> list_addresses(std::span<const HugoPage> pages, const HugoSite& site);
// Gives every page its old address, its new folder and its aliases; `unconverted` are the pages in
// formats qel can't convert, and `unread_list_pages` those of content folders qel doesn't read,
// whose sections count too.
void hugo_permalink(std::vector<HugoPage>& pages, const HugoSite& site, ImportReport& report,
                    std::span<const HugoPage> unconverted = {}, std::span<const HugoPage> unread_list_pages = {});
// Gives copies of pages in other languages, the versions Hugo made of page bundles, the addresses
// Hugo wrote them at: each worked out as a page of its own language, below that language's
// sections (`unconverted` and `unread_list_pages` count as beside `pages`) and with its settings.
void place_language_versions(std::vector<HugoPage>& versions, std::span<const HugoPage> pages, const HugoSite& site,
                             std::span<const HugoPage> unconverted, std::span<const HugoPage> unread_list_pages);
// Gives the pages left out in formats qel can't convert their old addresses and aliases, beside
// the imported `pages`.
void place_unconverted_pages(std::vector<HugoPage>& unconverted, std::span<const HugoPage> pages, const HugoSite& site,
                             std::span<const HugoPage> unread_list_pages = {});

}  // namespace qel::hugo
