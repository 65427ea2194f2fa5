#pragma once
// Content files that Hugo 0.111 reads as one page of one language, of which it publishes only one:
// posts/a.md beside posts/a.de.md when de is the default language, index.md beside index.fr.md
// when fr is no language of the site, a.md beside a.markdown or A.md, a.md beside a/index.md.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

struct DuplicatePages {
    // Files Hugo passed over, each with the file it read for their page instead.
    std::map<std::string, std::string> passed_over;
    // Files of one page where qel can't tell which one Hugo read, each with the others.
    std::map<std::string, std::vector<std::string>> undecided;
};

// The duplicates among `page_files` (paths below the content folder). Hugo reads a folder's files
// with a language code first, then the others, each in byte order. Of two with the same name once
// the code is taken out, it keeps the first; of a folder's index files the first is the bundle's
// page and the others its files, which it doesn't publish; of other pages the last one read takes
// the place of the others. Files of one page in folders whose names differ in case are undecided.
// A leaf bundle takes the place of the pages of its folder's name in its language (posts/a/index.md
// of posts/a.md and posts/A.md), also when Hugo didn't publish it. `bundle_folders` are the page bundles' folders in byte order.
DuplicatePages find_duplicate_pages(std::span<const std::string> page_files, const LanguageContext& languages,
                                    std::span<const std::string> bundle_folders);

// Pages Hugo rendered to one file (by their old addresses: posts/a/index.md beside
// posts/a/_index.md, two pages with one url) race to write it, and which one it published differs
// from build to build. Each of them that the new site would publish becomes undecided, with a line
// in `problems` that names the files of its bundle (`bundle_files`) no other version publishes now.
// `unread` are the pages of the content folders qel doesn't read, whose front pages race too; so
// does the redirect at the default language's folder where the language Hugo built first is unsure.
void keep_back_racing_pages(std::vector<HugoPage>& pages, std::span<const HugoPage> unread,
                            const std::map<std::string, std::vector<std::string>>& bundle_files, const HugoSite& site,
                            std::vector<std::string>& problems);

}  // namespace qel::hugo
