#pragma once
// The redirect Hugo 0.111 writes at the default language's folder (/en/ to the front page) in a
// site of several languages on one host. It writes it once, right after the pages of the language
// it builds first, and the pages of every later language after it: a page of the first language at
// that address gives way to the redirect, and a page of a later one takes its place.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

// Whether Hugo redirected the default language's folder to the front page: several languages on
// one host, and the default one at the top.
bool redirects_main_language(const HugoSite& site);

// The file Hugo wrote that redirect to, below the site's output folder: en/index.html.
std::string main_language_redirect_file(const HugoSite& site);

// The report's line on that redirect where the Hugo site has no page file of the front page.
std::string redirect_without_front_page_line(const HugoSite& site);

// The language whose pages Hugo builds first: of those it builds, the lowest weight, then the first
// code. None where that differs from build to build: Hugo orders a language of weight 0 (or none)
// beside one of another weight by the order it happened to read them in; and where a weight is no
// number.
std::optional<std::string> first_built_language(const HugoSite& site);

// Settles the redirect at the default language's folder against the pages Hugo wrote there too, of
// the imported `pages` and of the `others` Hugo had (pages qel can't convert or doesn't read, the
// themes' pages, the versions Hugo made of bundles), made sections included. An imported page of the
// first language is kept back, as the redirect took its place. Where a page of a later language
// surely took the redirect's place, the front page keeps no alias there; where qel can't tell which
// of them Hugo's file holds, neither does it, and a line in the report's problems says so.
void settle_main_language_folder(std::vector<HugoPage>& pages, std::initializer_list<std::span<const HugoPage>> others,
                                 const HugoSite& site, ImportReport& report);

}  // namespace qel::hugo
