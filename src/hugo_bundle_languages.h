#pragma once
// The versions Hugo made of a page bundle in the languages of its other page files (more.fr.md
// beside index.md, or anywhere in the content folder for the front page's bundle): the new site has
// none of them, so the report names each one Hugo published.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hugo.h"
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

}  // namespace qel::hugo
