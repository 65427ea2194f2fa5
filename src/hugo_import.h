#pragma once
// qel import hugo: a Hugo site turned into a new project, built once and checked against every
// old address, with a report of what was done and what needs a hand edit.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "date.h"
#include "diag.h"
#include "hugo.h"
#include "hugo_shortcodes.h"
#include "paths.h"

namespace qel {

struct ImportOptions {
    std::vector<std::string> autodetect_lang;
    bool oldpublic = false;
    // The time Hugo's dates are held against, to tell pages dated later or expired; none for the
    // start of the import's today in the local time zone.
    std::optional<Instant> clock;
};

struct ImportOutcome {
    std::filesystem::path project_folder;
    std::string report_text;
    int exit_status = 0;
};

}  // namespace qel

namespace qel::hugo {

// ---- Files

bool is_file(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);
// Every file below a folder, sorted. With `skipped`, each link the walk leaves out is noted
// there, its path shown below `shown_as`; with `hidden`, the hidden entries not walked go there,
// sorted ("PATH/" for a folder). `tree` and `tree_name` are walk_folder's.
std::vector<std::string> sorted_walk(const std::filesystem::path& folder, const std::filesystem::path& tree,
                                     std::vector<std::string>* skipped = nullptr, std::string_view shown_as = {},
                                     std::vector<std::string>* hidden = nullptr, std::string_view tree_name = "the Hugo site");
// The Hugo site's built public/ as the import reads its addresses: the folder, or the folder a
// link in its place leads to inside the Hugo site (canonical either way); none when there is none
// or the link leads out of the site, where a walk could take in anything up to the whole file
// system. `link` tells that public/ is a link to a folder: a repository can carry one to anywhere,
// to the site's settings too, so the old copy, which publishes what it reads, copies none.
struct OldPublicFolder {
    std::optional<std::filesystem::path> folder;
    bool link = false;
};
OldPublicFolder old_public_folder(const std::filesystem::path& hugo_folder);
std::optional<Diagnostic> create_folders(const std::filesystem::path& folder);

// ---- New project

// NAME, or "{}-qel" from the Hugo folder's last component.
std::string project_name(const std::optional<std::string>& name, const std::filesystem::path& hugo_folder);
// The minimal starter's commented base address line, which the Hugo site's address replaces.
inline constexpr std::string_view STARTER_BASE_URL_LINE = "#base-url = \"https://example.com/\"";
// The starter's commented base address line replaced by the Hugo site's address.
std::string with_base_url(std::string text, std::string_view base_url);
// Title and languages set in the settings text; none when the text doesn't parse.
std::optional<std::string> edited_settings(std::string_view text, const HugoSite& site, std::span<const std::string> languages);
std::optional<std::size_t> find_first_toml_table(std::string_view text);
std::variant<std::filesystem::path, Diagnostic> setup_new_project(const std::string& name, std::optional<HintLevel> hints,
                                                                  const CivilDate& today, const HugoFolder& hugo,
                                                                  std::span<const std::string> languages);
// A whole file, or none when it can't be read.
std::optional<std::string> read_or_none(const std::filesystem::path& path);
// The new project's qel.toml for editing. An unreadable one stops the import (9001) rather than
// being taken for an empty one, which the edit would then write back without the settings.
std::variant<std::string, Diagnostic> read_new_settings(const std::filesystem::path& root);
// Replaces a file of the new project through a temporary file and a rename.
std::optional<Diagnostic> write_project_file(const std::filesystem::path& path, std::string_view text);

// ---- Pages

// Gives every contested alias to one page and notes the others in `problems`.
void resolve_shared_aliases(std::vector<HugoPage>& pages, const std::filesystem::path& hugo_folder, bool has_public,
                            std::vector<std::string>& problems);
// The aliases of each page that no other page's address takes.
void filter_page_aliases(std::vector<HugoPage>& pages, ImportReport& report);

struct FrontMatterInputs {
    const HugoSite& site;
    std::string_view project_name;
    const LayoutScan& layouts;
    bool needs_templating = false;
    // The bundle's first image, when the page has a bundle.
    std::optional<std::string> bundle_image;
};

std::string write_page_front_matter(const HugoPage& page, std::string_view converted_body, const FrontMatterInputs& inputs,
                                    ImportReport& report);
// The published pages' new addresses by bundle folder and by source path, a file of the default language
// (other.en.md) also under its name without the language (other.md), as Hugo finds it; and the
// site's own ref and relref templates.
ReferenceMaps reference_maps(std::span<const HugoPage> pages, const HugoSite& site, const LayoutScan& layouts);

// ---- Checks

// The output file of an address: / gives index.html, /a/?x gives a/index.html.
std::string url_to_output_path(std::string_view address);
// Whether the site built into `output` has a file at the address; false too when the file
// system can't look it up, as for a name too long for it.
bool is_published(const std::filesystem::path& output, std::string_view address);
std::vector<std::size_t> missing_addresses(std::span<const std::string> addresses, const std::filesystem::path& output);
std::size_t count_missing_addresses(std::span<const std::string> addresses, const std::filesystem::path& output);
// The addresses of the Hugo site: every file of its public/, else those worked out from the pages
// and the site's settings; and whether they were read from public/.
std::pair<std::vector<std::string>, bool> scan_old_public(const std::filesystem::path& hugo_folder,
                                                          std::span<const HugoPage> pages, const HugoSite& site = HugoSite{});
// What the check build of the new project found.
struct CheckBuild {
    // Its findings, less those of `kept_back_links`: each error a plain build of the project fails on.
    Diagnostics diagnostics;
    // The files of drafts it left out: (output path, the draft's page file).
    std::vector<std::pair<std::string, SharedPath>> draft_files;
    // Its warnings of links that only a page the import kept back made broken, as it renders
    // them: to a draft, to a draft's file, or to a file left out (`left_out` of build_check).
    std::vector<std::string> kept_back_links;
};
// Builds the project into `output`. `left_out` holds the output paths of files the import left
// out for a page kept back: links to them are kept back links.
std::variant<CheckBuild, Diagnostic> build_check(const std::filesystem::path& project, const std::filesystem::path& output,
                                                 const std::set<std::string>& left_out = {});

// ---- Old site

// A file of the old site's public/ folder that is a page the import kept back, or one of its files.
struct KeptBackOldFile {
    std::string path;
    const HugoPage* page = nullptr;
};
// The files of the old site (`files` below its public/ folder) that belong to pages the import
// kept back, at their addresses in any spelling or output format: their pages, aliases and
// bundles' files, a section's own outputs, and the pages of terms only such pages have.
// `site_files` are the static files, which are no page's.
std::vector<KeptBackOldFile> kept_back_old_files(std::span<const std::string> files, std::span<const HugoPage> pages,
                                                 const std::set<std::string>& site_files, const HugoSite& site);
// The files of the old site below `old_public` that name a page kept back by a title no published
// page has or shows, as lists of a site built with pages Hugo lists but doesn't render do.
std::vector<KeptBackOldFile> files_naming_kept_back_pages(const std::filesystem::path& old_public, std::span<const std::string> files,
                                                          std::span<const HugoPage> pages, const std::set<std::string>& site_files,
                                                          const HugoSite& site);

// ---- Report

// At most this many entries on one report line; a page can hold thousands of keys or files.
inline constexpr std::size_t LINE_ENTRIES = 30;
// The first entries joined with ", ", and how many more there are.
std::string line_of_entries(std::span<const std::string> entries);
// "1 page holds" or "3 pages hold": the report's own counted phrases.
std::string counted(std::size_t count, std::string_view one, std::string_view many);
std::string write_hugo_report(const ImportReport& report);

// ---- The whole import

std::variant<ImportOutcome, Diagnostic> import_hugo(const std::filesystem::path& folder, const std::optional<std::string>& name,
                                                    const ImportOptions& options, std::optional<HintLevel> hints,
                                                    const CivilDate& today);

// The body with the info word of each chart or sequence diagram block qel can't read made "text",
// so it stays code as Hugo showed it; a line for each in `problems`.
std::string keep_undrawable_blocks_as_code(std::string body, std::string_view source_path, std::vector<std::string>& problems);

// The files of the site that a page's Markdown and HTML link to by their paths from its top
// (/images/a.png), percent-decoded and without the leading '/'.
std::set<std::string> linked_site_paths(std::string_view body);

// The heading pass over the written pages: Hugo's ids kept as old ids, links to them updated.
// Relative links of pages at new addresses lead where they led on the Hugo site, to its pages,
// the files of its page bundles, `loose_files` of its content folder and its `static_files`
// (their paths below the site's address). A published page's links to pages kept back are left
// as written, each named in the report, and the output paths they lead to in the new site go into
// `kept_back_outputs` when it is given.
std::optional<Diagnostic> convert_hugo_headings(std::span<const HugoPage> pages, const std::filesystem::path& content_folder,
                                                std::string_view style, ImportReport& report,
                                                std::span<const std::string> loose_files = {},
                                                std::span<const std::string> static_files = {},
                                                std::set<std::string>* kept_back_outputs = nullptr);

}  // namespace qel::hugo
