#pragma once
// The state the steps of qel import hugo share once the Hugo site has been read, and the checks of
// the new project against the old site.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diag.h"
#include "hugo.h"
#include "hugo_bundles.h"
#include "hugo_mounts.h"
#include "hugo_site_files.h"

namespace qel::hugo {

// The redirects Hugo wrote for the aliases of a version it made of a page bundle (`addresses`),
// named once the check build shows which the new site doesn't serve: at the end of the Problems
// line `line` that names the version, or where none does, on a line of their own after `head`.
struct VersionAliases {
    std::optional<std::size_t> line;
    std::string head;
    std::vector<std::string> addresses;
};

// What the import steps share.
struct ImportRun {
    const HugoFolder& hugo;
    std::string name;
    std::filesystem::path project;
    std::filesystem::path hugo_content;
    LayoutScan layouts;
    VelnShortcodeState state;
    std::vector<HugoPage> pages;
    std::vector<std::string> loose_files;
    std::vector<StaticFile> static_files;
    // The files of each page bundle not copied yet, and those left out.
    BundleFilePlan bundle_files;
    ImportReport report;
    bool has_tags = false;
    Diagnostics build_diagnostics;
    // Output path to the source path of the page that claims it with its address or an alias.
    std::map<std::string, std::string> page_outputs;
    // The starter's feed, which every list page gets a copy of; none when it can't be read.
    std::optional<std::string> starter_feed;
    // The author's tags page was written: the tags page is not written over it.
    bool wrote_tags_page = false;
    // A page was written with the tags template, which then must exist.
    bool uses_tags_template = false;
    // The files of each page bundle as the Hugo site holds them, below the bundle's folder.
    std::map<std::string, std::vector<std::string>> hugo_bundle_files{};
    // The pages left out in formats qel can't convert, with their old addresses: the old copy
    // serves their files only where Hugo published them.
    std::vector<HugoPage> unconverted_pages{};
    // The section pages of the content folders qel doesn't read: their languages count for which
    // files are a section's.
    std::vector<HugoPage> unread_list_pages{};
    // The pages of those folders as Hugo decided and placed them.
    std::vector<HugoPage> unread_pages{};
    // The themes' own pages, decided below the site's sections and placed as Hugo did.
    std::vector<HugoPage> theme_pages{};
    // The pages Hugo made a front page bundle's page in the languages the front page lacks, decided.
    std::vector<HugoPage> front_page_language_pages{};
    // The versions Hugo made of page bundles in the languages of their other page files, which the
    // new site doesn't have: their terms had pages all the same.
    std::vector<HugoPage> bundle_versions{};
    std::vector<VersionAliases> version_aliases{};
    // The dotfiles and editor's backups of the site's static folders, and the themes' static files.
    std::vector<StaticFile> unserved_static_files{};
    std::vector<ThemeStaticFiles> theme_static_files{};

    std::filesystem::path content() const { return project / "content"; }
};

// The files of page bundles and sections where Hugo published them, by address (`by`: hugo or
// hugo_with_drafts).
std::vector<PublishedFile> hugo_file_addresses(const ImportRun& run, PublishedBy by);

// The paths of the site's static files, below the static folder.
std::vector<std::string> static_paths(const ImportRun& run);

// Builds the new project once and checks every old address of the Hugo site against it.
std::optional<Diagnostic> check_old_addresses(ImportRun& run);
// --oldpublic: copies the Hugo site's public/ into the new project, unless it holds files of pages
// kept back, and builds it again.
std::optional<Diagnostic> copy_old_site(ImportRun& run);
// Without --oldpublic: whether the Hugo site's public/ holds files of pages kept back, so that the
// report's word on keeping the old site online says to build it again first.
void note_old_public(ImportRun& run);

}  // namespace qel::hugo
