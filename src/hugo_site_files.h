#pragma once
// The files Hugo 0.111 wrote beside its pages: the lists of its taxonomies, the feeds of its lists
// and the sitemaps, as the site's settings turn them on, and the files of page bundles and
// sections, below the address of each version of their page.

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hugo.h"
#include "hugo_bundles.h"

namespace qel::hugo {

// Their addresses. `lists` are the lists Hugo wrote without a page file (list_addresses).
std::vector<std::string> site_file_addresses(std::span<const HugoPage> pages, const HugoSite& site, std::span<const std::string> lists);
// Leaves out the addresses of each language whose front page Hugo surely kept back with what lies
// below it (a draft, dated later, expired): Hugo dropped that language's whole tree, its lists,
// taxonomies and feeds, and wrote only its sitemap.
void drop_trees_of_kept_back_front_pages(std::set<std::string>& addresses, std::span<const HugoPage> pages, const HugoSite& site);
// Whether Hugo surely kept back the page of a top folder's list (content/tags/_index.md): for a
// taxonomy's page, it then wrote no page of the taxonomy nor of its terms.
bool top_list_kept_back_by_hugo(const HugoPage& page);
// The top folders, by language and lower-cased, whose taxonomy page Hugo kept back and where it
// wrote instead the section of the ordinary pages it built in the folder (content/tags/plain.md).
// Folders of no taxonomy may be among them.
std::set<std::pair<std::string, std::string>> taxonomies_written_as_sections(std::span<const HugoPage> pages, const HugoSite& site);
// The folder Hugo published a page's files in: its address's folder, the address without .html
// for a page it wrote as a .html file by uglyURLs or a permalink, or the folder of a url's file.
std::string files_folder_address(const HugoPage& page);
// A file of a page bundle or section where Hugo published it.
struct PublishedFile {
    std::string address;
    // Below the Hugo content folder.
    std::string source;
    friend auto operator<=>(const PublishedFile&, const PublishedFile&) = default;
};
// The files of page bundles (`bundle_files`: by bundle folder, below it) and the files directly in a
// section's folder (among `loose_files`, below the content folder), by address, as `by` published
// them. The section pages among `unconverted` (an _index.org) published their folder's files for
// Hugo all the same; those of content folders qel doesn't read (`unread`) count for which files
// are a section's.
std::vector<PublishedFile> bundle_file_addresses(std::span<const HugoPage> pages, const std::map<std::string, std::vector<std::string>>& bundle_files,
                                               std::span<const std::string> loose_files, const HugoSite& site,
                                               std::span<const HugoPage> unconverted, PublishedBy by, std::span<const HugoPage> unread = {});

}  // namespace qel::hugo
