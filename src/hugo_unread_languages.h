#pragma once
// The content folders of other languages, which qel doesn't read: Hugo merges every content folder
// into one tree, so their page files make sections and page bundles of the folder qel reads too,
// and each page and file in them is named in the report, as Hugo published them.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "hugo.h"
#include "hugo_bundles.h"

namespace qel::hugo {

// Folders that hold a section's page file.
using SectionFolders = std::set<std::string, std::less<>>;

// The languages of each page bundle's index files.
using BundleLanguages = std::map<std::string, std::set<std::string>, std::less<>>;

// What the page files in the content folders of other languages make of a folder, as Hugo merges
// every content folder into one tree.
struct OtherLanguagePages {
    // Folders that hold an _index page file.
    SectionFolders sections;
    // By folder, each language of its index page files with the first of them below the site; and
    // the first of them all.
    std::map<std::string, UnreadVersions, std::less<>> bundle_languages;
    std::map<std::string, std::string, std::less<>> bundle_index_files;
    // By folder, each language with the first of its other page files there, below the site.
    std::map<std::string, std::map<std::string, std::string>, std::less<>> pages;
    // Every index and _index page file: its folder, its language, and its path below the site.
    std::vector<std::tuple<std::string, std::string, std::string>> index_pages;
    // The _index pages: their sections count for Hugo's addresses of the pages qel reads
    // (content_sv/docs/_index.en.md makes docs/ a section in English).
    std::vector<HugoPage> list_pages;
    // The pages of languages whose content folder qel reads, each with the position of its Skipped
    // line: Hugo listed their sections in their language all the same.
    std::vector<std::pair<std::size_t, HugoPage>> read_language_pages;
    // The other files, each with the position of its Skipped line and its folder's language.
    std::vector<std::tuple<std::size_t, std::string, std::string>> files;
    // Every page file: its content folder below the site, its path below that, and its language.
    std::vector<std::tuple<std::string, std::string, std::string>> page_files;
};

// The content folders of other languages are not read; each page and file in them is named, as
// Hugo published them. Gives what their page files make of their folders.
OtherLanguagePages name_unread_language_pages(const HugoFolder& hugo, const LanguageContext& languages, ImportReport& report);

// Hugo merges the content folders of all languages into one tree: a page file of another language
// in a page bundle's folder publishes the bundle in that language too. (Where another language has
// a section page, the folder is no bundle.)
void merge_other_language_pages(const OtherLanguagePages& other, const BundleLanguages& languages_of, ContentFiles& files);

// A page of a language whose content folder qel reads, found in one it doesn't read, made Hugo list
// its section in that language: its Skipped line names that list, and its feed, where no list page
// of the language stands for it. `page_files` are those of the folder read.
void name_sections_of_unread_pages(const OtherLanguagePages& other, std::span<const std::string> page_files, const LanguageContext& languages,
                                   const HugoSite& site, ImportReport& report);

// The page bundles of the content folders qel doesn't read that take in pages and files of the
// folder it reads, by folder, each as the report names it: Hugo merges the folders into one tree,
// where such a bundle holds everything below it, unless a section page or a page bundle of the
// folder read is there too.
std::map<std::string, std::string, std::less<>> unread_bundles(const OtherLanguagePages& other, std::span<const std::string> page_files,
                                                               std::span<const std::string> bundles, const LanguageContext& languages);

// The unread page bundle that holds `path`: its folder, and how the report names it.
const std::pair<const std::string, std::string>* enclosing_unread_bundle(const std::map<std::string, std::string, std::less<>>& unread,
                                                                         std::string_view path);

// Hugo reads everything below an unread page bundle as that bundle's, language by language, in
// the order of its walk (by name, folder by folder): the first page file of a language makes the
// bundle's page in it, and every later one a file of that page. So of the pages below, Hugo
// published only one that came first in its language and is the index page of its folder. Gives,
// by bundle, each language whose first page there is one of the folder read, with that page.
std::map<std::string, UnreadVersions, std::less<>> first_pages_below_unread_bundles(const std::map<std::string, std::string, std::less<>>& unread,
                                                                                   const OtherLanguagePages& other,
                                                                                   std::span<const std::string> page_files,
                                                                                   const LanguageContext& languages,
                                                                                   std::span<const std::string> bundles);

// The page files of the folder read that an unread page bundle takes the place of, as Hugo's tree
// keeps a leaf bundle where it keeps a page of its folder's name in its language (blog/trip.md of
// content_fi/blog/trip/index.de.md): each with that bundle's index file.
std::map<std::string, std::string> pages_named_as_unread_bundles(const std::map<std::string, std::string, std::less<>>& unread,
                                                                 const OtherLanguagePages& other, std::span<const std::string> page_files,
                                                                 const LanguageContext& languages, std::span<const std::string> bundles);

// The versions in the content folders qel doesn't read of a bundle whose folder qel reads has
// versions in the `own` languages: Hugo reads one file for each language's version.
UnreadVersions versions_besides(const UnreadVersions& unread, const std::set<std::string>& own);

// The versions of the page bundles qel reads that the content folders of other languages have
// index files of too: Hugo gave each its share of the bundle's files.
void name_files_of_unread_bundle_versions(const OtherLanguagePages& other, const BundleLanguages& languages_of,
                                          const std::map<std::string, std::vector<std::string>>& bundle_files, const HugoSite& site,
                                          ImportReport& report);

// Each file of the content folders qel doesn't read that lies in the folder of a page bundle it
// reads: its Skipped line names where Hugo published it for that bundle's versions.
void name_unread_files_of_read_bundles(const OtherLanguagePages& other, std::span<const std::string> bundles,
                                       const BundleLanguages& languages_of, const ContentFiles& files, const HugoSite& site,
                                       ImportReport& report);

// The path below the content folder qel reads of a page of another language's content folder
// that lies inside it; none for one elsewhere.
std::optional<std::string> path_in_folder_read(const HugoPage& unread_page, const HugoSite& site);

// A content folder of another language inside the one qel reads: Hugo published each of its pages
// in both languages, and where the new site has the page read at the address of the other
// language's copy (content/fi/y.md at /fi/y/), a line names that copy and its aliases, which the
// new site doesn't serve.
void name_copies_at_addresses_of_read_pages(std::span<const HugoPage> pages, std::span<const HugoPage> unread, const HugoSite& site,
                                            ImportReport& report);

// The front page of another language's content folder whose bundle is the whole of the folder read,
// which has none: its index files by language (`versions`), and the languages Hugo copied it in.
UnreadFrontPage front_page_of_other_folder(const UnreadVersions& versions, std::span<const std::string> page_files, const HugoSite& site);

// Hugo published a file of that front page's bundle at its address in the new site only with the
// version of the front page in the file's language, its own or a copy, where that version was
// published with its files: every other file is taken out of `loose_files` with a Skipped line.
// `unread_pages` carry their decisions.
void keep_back_files_of_unread_front_page(const UnreadFrontPage& front_page, std::span<const HugoPage> unread_pages,
                                          std::vector<std::string>& loose_files, const HugoSite& site, ImportReport& report);

}  // namespace qel::hugo
