#pragma once
// The versions Hugo made of a page bundle in the languages of its other page files (more.fr.md
// beside index.md, or anywhere in the content folder for the front page's bundle): the new site has
// none of them, so the report names each one Hugo published.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hugo.h"
#include "hugo_bundles.h"
#include "hugo_import_run.h"

namespace qel::hugo {

// Notes that the page file `path` gives the bundle in `folder` a version in `language`, where no
// file Hugo reached before it did: `added` holds the first file of each language.
void note_added_language(std::map<std::string, std::string>& added, std::string_view folder, const std::string& language, const std::string& path);

// A version of each such bundle's index page in each added language, to be decided with the pages
// of that language's sections and settings (mark_publication).
std::vector<HugoPage> added_language_versions(const ContentFiles& files, std::span<const HugoPage> pages, std::string_view default_language);

// Gives each version the address Hugo gave it, below the sections of its language among the placed
// `pages`, `unconverted` and `unread_list_pages`, and the tags of its index page.
void place_added_language_versions(std::vector<HugoPage>& versions, std::span<const HugoPage> pages, const HugoSite& site,
                                   std::span<const HugoPage> unconverted, std::span<const HugoPage> unread_list_pages);

// Names each version of `versions`, as decided, that Hugo published or may have, with its files;
// where Hugo kept back the page's own version, the page's reason says which language that was.
void name_added_bundle_languages(ImportRun& run, const ContentFiles& files, std::span<const HugoPage> versions);

// The versions Hugo made of the page bundles of the content folders qel doesn't read for the first
// page of a language below one in the folder it reads (`first_below`, by bundle folder and
// language), where that is no index page and the bundle has no index file of the language
// (`index_files`, by folder and language, as the report names them): each with a copy of each of
// `files.unread_pages` Hugo may have copied.
void add_unread_bundle_versions(const std::map<std::string, UnreadVersions, std::less<>>& first_below,
                                const std::map<std::string, UnreadVersions, std::less<>>& index_files, const LanguageContext& languages,
                                const HugoSite& site, ContentFiles& files);

// Gives the copies the addresses Hugo wrote them at, each as a page of its language below the
// placed `pages` (`unconverted` and `unread_list_pages` beside them), and the tags of the index
// pages they copy, among `unread_pages`.
void place_unread_bundle_copies(std::vector<HugoPage>& copies, std::span<const HugoPage> pages, const HugoSite& site,
                                std::span<const HugoPage> unconverted, std::span<const HugoPage> unread_list_pages,
                                std::span<const HugoPage> unread_pages);

// Names each of the `versions` Hugo published or may have, by its `copies` as decided and placed,
// with the redirects of its aliases the new site doesn't serve. The copies of a version Hugo made
// of either of several index pages are left in doubt, as the terms they carry are.
void name_unread_bundle_versions(ImportRun& run, std::span<const UnreadBundleVersion> versions, std::span<HugoPage> copies);

}  // namespace qel::hugo
