#pragma once
// Hugo's page bundles: the folders whose index file makes one page of them, and which of their
// files Hugo published. A page bundle's files, and those beside a section's _index file, belong to
// the page's language versions as Hugo 0.111 shares them out; a file is published when one of its
// versions is published with its files.

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

// Whether disableLanguages or languages.LANG.disabled turns the language off.
bool is_disabled(const HugoSite& site, std::string_view language);

// Whether Hugo published the files of a version of a page, as the new site does: the page is
// published with its files, or only its files are.
bool publishes_files(const HugoPage& page);
// The folders that hold an "index" page file, each once, in byte order; `page_files` are the files
// Hugo made pages of. A folder that holds an "_index" page file too is a section, no bundle, also
// where the content folder of another language holds it (`sections_elsewhere`): Hugo merges them.
std::vector<std::string> bundle_folders(std::span<const std::string> page_files, const LanguageContext& languages,
                                        const std::set<std::string, std::less<>>& sections_elsewhere = {});
// The name of the page a page file makes and its language, as split_language_suffix gives them,
// except in a section's folder: there index.md is a page named index, and index.fr.md (fr no
// language of the site) another page, named index.fr.
LanguageSplit page_name_split(const LanguageContext& languages, std::string_view path, std::span<const std::string> bundle_folders);
// The language of a file of the content folder as Hugo reads it from its name: the one the name
// holds (plan.fr.pdf), else the default language.
std::string named_file_language(std::string_view path, const HugoSite& site);
// Where Hugo published a file of the content folder beside no page of its own (`path` below the
// folder), below the site's address: in the subfolder of the language its name holds, or of the
// default language where its files have one (sv/notes/old.sv.txt, en/notes/plan.pdf).
std::string loose_file_path(std::string_view path, const HugoSite& site);
// The files of a front page's bundle, the whole content folder (`content`, `files` below it), with a
// Skipped line for each that Hugo published where the new site doesn't: with the page it first
// read (of `page_files`) in a language the front page has no version in (`front_page_languages`,
// those of its index files), which took the bundle's files of that language. A file in such a
// language is taken out of `files`: Hugo published it only there, and with the front page's other
// versions where none has a file of the same name. Gives the index and _index pages among those
// first pages: Hugo published each as a page of its own.
std::vector<std::string> name_front_page_files_of_other_languages(const std::filesystem::path& content, const std::set<std::string>& front_page_languages,
                                                                  std::span<const std::string> page_files, std::vector<std::string>& files,
                                                                  const HugoSite& site, ImportReport& report);
// What Hugo published in each language of `page_files` that the front page has no version in
// (`front_page_languages`), as a line names it: the first page it read in that language where it is
// an index or _index page, else the copy of the front page it made.
std::vector<std::string> pages_made_in_other_languages(const std::set<std::string>& front_page_languages, std::span<const std::string> page_files,
                                                       const HugoSite& site);
// The first page file (of `page_files`) of each language the front page has no version in
// (`front_page_languages`) that is an index or _index page, by language: Hugo made it that
// language's page of the front page's bundle.
std::map<std::string, std::string> front_page_language_pages(const std::set<std::string>& front_page_languages,
                                                             std::span<const std::string> page_files, const HugoSite& site);
// The first page file (of `page_files`) of each language the front page has no version in
// (`front_page_languages`) that is no index or _index page: Hugo made that language's version of
// the front page's bundle, the whole content folder, a copy of the front page.
std::map<std::string, std::string> front_page_copies(const std::set<std::string>& front_page_languages, std::span<const std::string> page_files,
                                                     const HugoSite& site);
// The languages of each section's versions, by its folder: of its _index files among `pages`,
// also those qel can't convert or doesn't read.
using SectionLanguages = std::map<std::string, std::set<std::string>, std::less<>>;
SectionLanguages section_languages(std::initializer_list<std::span<const HugoPage>> pages, const HugoSite& site);
// Whether a file of the content folder (`path` below it) is one of its folder's section: a version
// of the section is in the file's language. Hugo published any other as a file beside no page of
// its own, at loose_file_path (de/docs/only.de.txt where docs has no German version).
bool belongs_to_section(const SectionLanguages& sections, std::string_view path, const HugoSite& site);
// Whether a front page is the content folder's own index page (index.md, or a language version
// of it; no _index file), which makes the whole content folder its page bundle.
bool is_whole_content_page(const HugoPage& page, const HugoSite& site);
// Whether such a front page is among `pages`.
bool makes_whole_content_bundle(std::span<const HugoPage> pages, const HugoSite& site);
// The folder of the section whose files a file of the content folder (`path` below it) is one of:
// its own folder's where belongs_to_section says so; or, where the front page's bundle is the
// whole content folder (`whole_content_bundle`), the top's, "", wherever the file lies, when the
// front page has a version in its language: Hugo published it below the front page's address by
// its whole path. None for a file beside no section's page.
std::optional<std::string> files_section(const SectionLanguages& sections, std::string_view path, const HugoSite& site,
                                         bool whole_content_bundle);
// Where a folder of the new content is, in a report's words: "in content/notes/", or "at the top
// of content/" for the content folder itself.
std::string in_content_folder(std::string_view folder);
// The first bundle folder in byte order that holds `path`; `bundle_folders` is in byte order.
std::optional<std::string> enclosing_bundle(std::span<const std::string> bundle_folders, std::string_view path);

// What Hugo did with one file of a page bundle or of a section's folder.
enum class FileFate {
    published,
    // A file for the language of the same name took its place (plan.en.pdf over plan.pdf).
    replaced,
    // Its versions of the page are not published, or there is none in its language.
    version_kept_back,
    // Its page is published without its files: _build publishResources = false.
    page_without_files,
    // Its language is disabled.
    language_disabled,
    // Only a version in another language's content folder, which qel doesn't read, has it.
    unread_version,
};

// The fate of each of a bundle's `files` (paths below its folder), given the pages that are its
// language versions (a page bundle's index files, or a section's _index files).
std::vector<FileFate> bundle_file_fates(std::span<const HugoPage* const> versions, std::span<const std::string> files,
                                        const HugoSite& site);

// Whose publication of a page's files counts: the new site's, or Hugo's, which also published the
// files of a page that raced another for its file, as it rendered both; `hugo_with_drafts` adds
// the drafts Hugo published, whose addresses the new site never serves; `hugo_or_unsure` adds the
// pages the import can't tell Hugo published, which may have published their files.
enum class PublishedBy { new_site, hugo, hugo_with_drafts, hugo_or_unsure };

// The files (of `files`) that each version published below its own address, in order, as Hugo
// 0.111 shares them out: a file named for a language is in that language's version and in each
// version without a file of the same name.
std::vector<std::vector<std::string>> files_of_versions(std::span<const HugoPage* const> versions, std::span<const std::string> files,
                                                        const HugoSite& site, PublishedBy by = PublishedBy::new_site);

// Where the files of a page bundle go: the new folder of its pages, unless they were moved below it.
struct BundleCopy {
    std::string new_folder;
    // Below the bundle folder, in walk order.
    std::vector<std::string> files;
    // The new folders of the other versions the new site publishes (a slug of their own moved
    // them), each with the files Hugo gave that version: a copy of its own below its address.
    std::vector<std::pair<std::string, std::vector<std::string>>> version_folders = {};
};

struct BundleFilePlan {
    // By page bundle folder.
    std::map<std::string, BundleCopy> copies;
    // Where the files left out would be below the new content folder, and where published pages'
    // links to pages kept back lead (convert_hugo_headings adds them): links there lead nowhere,
    // as they did on the Hugo site.
    std::set<std::string> left_out;
};

// Decides, for every page bundle and every section's folder, which files the import copies: those
// Hugo published, and those the new site keeps back with a draft, but never one the new site
// would publish that Hugo didn't. A page Hugo kept back but published the files of (a headless
// bundle, _build render = never) moves into a folder below its own, so that the files stay
// published where Hugo published them; so do such files of a page qel can't convert. A section whose page qel can't convert (`unconverted`)
// keeps its files back where Hugo kept back the page. Each file left out gets a Skipped line; the
// section files left out are taken out of `loose_files`. A section's versions in the content
// folders of other languages (`unread`, which qel doesn't read) had their share of its files
// too, below their own addresses, which the new site doesn't serve: each is named.
BundleFilePlan plan_bundle_files(std::vector<HugoPage>& pages, std::span<const HugoPage> unconverted,
                                 const std::map<std::string, std::vector<std::string>>& bundle_files, std::vector<std::string>& loose_files,
                                 const HugoSite& site, ImportReport& report, std::span<const HugoPage> unread = {});

// The versions of a page bundle in the content folders of other languages, which qel doesn't read:
// by language, its index file as the report names it (content_fi/notes/trip/index.md).
using UnreadVersions = std::map<std::string, std::string>;

// Hugo merges the content folders of all languages into one tree: the versions of a page bundle
// in the folders qel doesn't read (`versions`) had their share of the `files` of its `folder` in
// the one it reads, below their own addresses, which the new site doesn't serve. Each address is
// named, as far as qel can tell without reading those versions' front matter.
void name_bundle_files_of_unread_versions(std::string_view folder, std::span<const std::string> files, const UnreadVersions& versions,
                                          const HugoSite& site, ImportReport& report);
// Files of the content folder qel reads that lie in the `folder` of a page bundle only the folders
// it doesn't read have (`versions`, the bundle as the report names it in `bundle`): Hugo published
// them with those versions alone, which the new site doesn't have. They are left out, each with a
// Skipped line naming where Hugo published it, also for the versions it `made` of the bundle with the
// first page of a language below it in the folder read (by language, that page's path).
void leave_out_files_of_unread_bundle(std::string_view folder, std::span<const std::string> files, const UnreadVersions& versions,
                                      const UnreadVersions& made, std::string_view bundle, const HugoSite& site, ImportReport& report);

// A file in a content folder qel doesn't read, of `language`, that lies in the `folder` of a page
// bundle of the folder it reads, as `name` below it.
struct UnreadBundleFile {
    std::string folder;
    std::string name;
    std::string language;
};

// Hugo merges the content folders of all languages into one tree: the versions of a page bundle
// in the folder qel reads (in `languages`, with their `files`) had their share of a `file` of an
// unread folder too, below their own addresses. Gives where, as the report says it, for a Skipped
// line: empty where they had none.
std::string addresses_of_unread_file(const UnreadBundleFile& file, const std::set<std::string>& languages,
                                     std::span<const std::string> files, const HugoSite& site);

// Completes the Skipped line of each page bundle whose page qel can't convert (`lines`, as
// ContentFiles has them; `unconverted`, those pages): the files left out with the page, or those
// that stay published where Hugo published them without it; no files where a version qel
// converts takes them along. A version Hugo published names the addresses of its files.
void name_unconverted_bundle_files(std::span<const std::pair<std::size_t, std::string>> lines, std::span<const HugoPage> pages,
                                   std::span<const HugoPage> unconverted, const std::map<std::string, std::vector<std::string>>& bundle_files,
                                   const BundleFilePlan& plan, const HugoSite& site, ImportReport& report);

// Hugo also publishes the files of a page bundle for a bundle below it in a language the outer
// bundle has no page in: below the inner page's address, at the file's whole path in the content.
// The new site serves no such address; each gets a Skipped line naming it.
void name_files_published_for_inner_bundles(std::span<const HugoPage> pages,
                                            const std::map<std::string, std::vector<std::string>>& bundle_files, const HugoSite& site,
                                            ImportReport& report);

}  // namespace qel::hugo
