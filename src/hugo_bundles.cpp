#include "hugo_bundles.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "hugo_addresses.h"
#include "hugo_cascade.h"
#include "hugo_front_matter.h"
#include "hugo_import.h"
#include "hugo_site_files.h"
#include "text.h"

namespace qel::hugo {

bool publishes_files(const HugoPage& page) { return page.decision.publishes_files(); }

namespace {

// Hugo rendered a page that raced another for its file all the same, and published its files.
bool rendered_in_a_race(const PageDecision& decision) {
    return decision.certainty == Certainty::raced && decision.hugo == HugoFate::published && !decision.doubt;
}

bool hugo_published_files(const HugoPage& page) { return publishes_files(page) || rendered_in_a_race(page.decision); }

}  // namespace

std::vector<std::string> bundle_folders(std::span<const std::string> page_files, const LanguageContext& languages,
                                        const std::set<std::string, std::less<>>& sections_elsewhere) {
    std::vector<std::string> folders;
    // A folder with an _index page beside its index page is a section for Hugo.
    std::set<std::string_view> sections;
    for (const std::string& path : page_files) {
        const std::string base = split_language_suffix(languages, content_stem(path)).base;
        if (base == "index") folders.emplace_back(folder_of(path));
        if (base == "_index") sections.insert(folder_of(path));
    }
    std::erase_if(folders, [&](const std::string& folder) { return sections.contains(folder) || sections_elsewhere.contains(folder); });
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

LanguageSplit page_name_split(const LanguageContext& languages, std::string_view path, std::span<const std::string> bundle_folders) {
    const std::string_view stem = content_stem(path);
    LanguageSplit split = split_language_suffix(languages, stem);
    const std::string_view folder = folder_of(path);
    const bool any_index = split.base == "index" && stem != "index" && !is_site_language(languages, stem.substr(stem.rfind('.') + 1));
    if (any_index && !folder.empty() && !std::ranges::binary_search(bundle_folders, folder)) split.base = std::string(stem);
    return split;
}

std::optional<std::string> enclosing_bundle(std::span<const std::string> bundle_folders, std::string_view path) {
    // Of the folders that hold the path, the shortest comes first in byte order.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const std::string_view folder = path.substr(0, slash);
        if (!folder.empty() && std::binary_search(bundle_folders.begin(), bundle_folders.end(), folder)) {
            return std::string(folder);
        }
    }
    return std::nullopt;
}

namespace {

// A file's language as Hugo reads it from the name (plan.fr.pdf is French, any other file is of
// the default language), and the name it shares with the same file in the other languages.
struct FileLanguage {
    std::string language;
    std::string shared_name;
    bool coded = false;
};

FileLanguage file_language(const LanguageContext& languages, std::string_view path) {
    const std::string_view name = last_segment(path);
    const std::size_t extension = name.rfind('.');
    const bool has_extension = extension != std::string_view::npos && extension > 0;
    const std::size_t code = has_extension ? name.rfind('.', extension - 1) : std::string_view::npos;
    if (code != std::string_view::npos && code > 0) {
        const std::string_view language = name.substr(code + 1, extension - code - 1);
        if (is_site_language(languages, language)) {
            const std::string_view folder = path.substr(0, path.size() - name.size());
            return {std::string(language), ::fmt::format("{}{}{}", folder, name.substr(0, code), name.substr(extension)), true};
        }
    }
    return {std::string(languages.default_language), std::string(path), false};
}

}  // namespace

bool is_disabled(const HugoSite& site, std::string_view language) {
    return std::ranges::find(site.disabled_languages, language, &std::pair<std::string, std::string>::first) !=
           site.disabled_languages.end();
}

namespace {

// The files of one bundle by their languages.
struct BundleLanguages {
    std::vector<FileLanguage> named;
    // A file whose name holds its language code takes the place of the file without one.
    std::set<std::pair<std::string, std::string>> coded;
    std::set<std::pair<std::string, std::string>> present;

    BundleLanguages(std::span<const std::string> files, const HugoSite& site) {
        const LanguageContext languages{site.site_languages, site.default_language};
        for (const std::string& file : files) named.push_back(file_language(languages, file));
        for (const FileLanguage& file : named) {
            if (file.coded) coded.emplace(file.language, file.shared_name);
            present.emplace(file.language, file.shared_name);
        }
    }

    bool replaced(const FileLanguage& file) const { return !file.coded && coded.contains({file.language, file.shared_name}); }
    // Its own language's version has it, and so has each other version without a file of that name.
    bool in_version(const FileLanguage& file, std::string_view language) const {
        return language == file.language || !present.contains({std::string(language), file.shared_name});
    }
};

// Whether the versions are a section's (its _index files), not a page bundle's: the front page's
// bundle that is the whole content folder is a page bundle.
bool in_section(std::span<const HugoPage* const> versions, const HugoSite& site) {
    return !versions.empty() && versions.front()->page_kind != HugoPageKind::page && !is_whole_content_page(*versions.front(), site);
}

}  // namespace

std::vector<FileFate> bundle_file_fates(std::span<const HugoPage* const> versions, std::span<const std::string> files,
                                        const HugoSite& site) {
    const BundleLanguages bundle(files, site);
    std::vector<FileFate> fates;
    for (const FileLanguage& file : bundle.named) {
        if (bundle.replaced(file)) {
            fates.push_back(FileFate::replaced);
            continue;
        }
        // A page bundle's file of a disabled language is still published with each version that has
        // no file of its name, as any other language's file is; a section's is published nowhere.
        if (is_disabled(site, file.language) && in_section(versions, site)) {
            fates.push_back(FileFate::language_disabled);
            continue;
        }
        FileFate fate = is_disabled(site, file.language) ? FileFate::language_disabled : FileFate::version_kept_back;
        for (const HugoPage* version : versions) {
            if (!bundle.in_version(file, page_language(site, *version))) continue;
            if (publishes_files(*version)) {
                fate = FileFate::published;
                break;
            }
            if (!is_unpublished(*version)) fate = FileFate::page_without_files;
        }
        fates.push_back(fate);
    }
    return fates;
}

std::vector<std::vector<std::string>> files_of_versions(std::span<const HugoPage* const> versions, std::span<const std::string> files,
                                                        const HugoSite& site, PublishedBy by) {
    const BundleLanguages bundle(files, site);
    std::vector<std::vector<std::string>> published(versions.size());
    for (std::size_t version = 0; version < versions.size(); ++version) {
        const HugoPage& page = *versions[version];
        const PageDecision& decision = page.decision;
        // Hugo also published the files of a page that raced another for its file, and of the drafts
        // it published.
        const bool raced = rendered_in_a_race(decision);
        const bool with_drafts = by == PublishedBy::hugo_with_drafts || by == PublishedBy::hugo_or_unsure;
        const bool unsure = by == PublishedBy::hugo_or_unsure && decision.hugo == HugoFate::published &&
                            (decision.doubt || decision.certainty == Certainty::unsure);
        const bool by_hugo = (by != PublishedBy::new_site && raced) || (with_drafts && decision.hugo == HugoFate::published_draft) || unsure;
        if ((!publishes_files(page) && !by_hugo) || is_disabled(site, page_language(site, page))) continue;
        for (std::size_t index = 0; index < files.size(); ++index) {
            const FileLanguage& file = bundle.named[index];
            const bool disabled_in_section = is_disabled(site, file.language) && in_section(versions, site);
            if (!bundle.replaced(file) && !disabled_in_section && bundle.in_version(file, page_language(site, page))) {
                published[version].push_back(files[index]);
            }
        }
    }
    return published;
}

namespace {

// Whether the new site publishes the files of a folder of its content: those of the nearest folder
// at or above it that holds pages are published when one of its pages is.
class FolderPages {
public:
    explicit FolderPages(std::span<const HugoPage> pages) {
        for (const HugoPage& page : pages) {
            bool& published = published_[page.new_folder];
            published = published || !is_unpublished(page);
        }
    }

    bool publishes(std::string_view folder) const {
        for (;; folder = folder_of(folder)) {
            if (const auto found = published_.find(folder); found != published_.end()) return found->second;
            // The top of the content holds the starter's front page when the Hugo site has none.
            if (folder.empty()) return true;
        }
    }

    bool holds_published_page(std::string_view folder) const {
        const auto found = published_.find(folder);
        return found != published_.end() && found->second;
    }

    bool holds_pages(std::string_view folder) const { return published_.contains(folder); }

    // The nearest folder at or above `folder` that holds pages, whose pages its files go with.
    std::optional<std::string_view> holder(std::string_view folder) const {
        for (;; folder = folder_of(folder)) {
            if (const auto found = published_.find(folder); found != published_.end()) return found->first;
            if (folder.empty()) return std::nullopt;
        }
    }

    bool taken(std::string_view folder) const {
        return std::ranges::any_of(published_, [&](const auto& entry) {
            return entry.first == folder || std::string_view(entry.first).starts_with(::fmt::format("{}/", folder));
        });
    }

    void move(const std::string& from, const std::string& to) {
        published_.erase(from);
        published_.emplace(to, false);
    }

private:
    std::map<std::string, bool, std::less<>> published_;
};

// A folder below `folder` that neither a file of the bundle nor a page takes.
std::string free_subfolder(const FolderPages& folders, std::string_view folder, std::span<const std::string> files) {
    for (int number = 1;; ++number) {
        const std::string name = number == 1 ? std::string("unpublished") : ::fmt::format("unpublished-{}", number);
        const std::string below = folder.empty() ? name : ::fmt::format("{}/{}", folder, name);
        const bool in_files = std::ranges::any_of(files, [&](const std::string& file) { return file.starts_with(name + "/"); });
        if (!in_files && !folders.taken(below)) return below;
    }
}

// Moves a page the new site keeps back below the folder of its files, which stay published; its
// old address leads to it once it is published.
void move_below_files(HugoPage& page, const std::string& files_folder, const std::string& to, ImportReport& report) {
    const std::string before = new_address(page);
    page.decision.files_folder = files_folder;
    page.new_folder = to;
    std::erase_if(report.alias_pairs, [&](const auto& pair) { return pair.first == page.old_url && pair.second == before; });
    if (page.old_url != new_address(page) && std::ranges::find(page.page_aliases, page.old_url) == page.page_aliases.end()) {
        page.page_aliases.push_back(page.old_url);
    }
    if (page.old_url != new_address(page)) report.alias_pairs.emplace_back(page.old_url, new_address(page));
}

// Moves the pages of folder `from`, which the new site keeps back, below `files_folder`, whose
// files stay published.
void move_pages_below_files(std::vector<HugoPage>& pages, const std::string& from, const std::string& files_folder,
                            std::span<const std::string> files, FolderPages& folders, ImportReport& report) {
    const std::string below = free_subfolder(folders, files_folder, files);
    for (HugoPage& page : pages) {
        if (page.new_folder == from) move_below_files(page, files_folder, below, report);
    }
    folders.move(from, below);
}

// Whether Hugo published a page's files alone at the top of the site: it didn't render the page,
// whose url names a file there (/data.json).
bool files_alone_at_top(const HugoPage& page) {
    return page.decision.hugo == HugoFate::files_only && page.page_kind == HugoPageKind::page && !page.new_folder.empty() &&
           files_folder_address(page) == "/";
}

std::string_view fate_reason(FileFate fate) {
    switch (fate) {
        case FileFate::replaced:
            return "Hugo published instead the file of the same name that names their language (plan.en.pdf for plan.pdf)";
        case FileFate::version_kept_back:
            return "they belong to versions of the page that are not published";
        case FileFate::page_without_files:
            return "Hugo published the page without its files (_build publishResources = false)";
        case FileFate::language_disabled:
            return "their language is disabled";
        case FileFate::unread_version:
            return "Hugo published them only for a version of the page in a content folder qel doesn't read";
        case FileFate::published:
            break;
    }
    return "";
}

// The files of one bundle the new site would publish that Hugo didn't, with a Skipped line for
// each reason.
std::set<std::string> left_out_files(std::string_view folder, std::span<const std::string> files, std::span<const FileFate> fates,
                                     ImportReport& report) {
    std::map<FileFate, std::vector<std::string>> by_fate;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (fates[index] != FileFate::published) by_fate[fates[index]].push_back(files[index]);
    }
    std::set<std::string> left_out;
    for (const auto& [fate, names] : by_fate) {
        report.skipped.push_back(text::escape_controls(
            ::fmt::format("{}{}{}: left out, {}", folder, folder.empty() ? "" : "/", line_of_entries(names), fate_reason(fate))));
        left_out.insert(names.begin(), names.end());
    }
    return left_out;
}

std::vector<const HugoPage*> pages_at(std::span<const HugoPage> pages, std::span<const std::size_t> indices) {
    std::vector<const HugoPage*> found;
    for (std::size_t index : indices) found.push_back(&pages[index]);
    return found;
}

// A file below a folder of the new content.
std::string below_folder(std::string_view folder, std::string_view file) {
    return folder.empty() ? std::string(file) : ::fmt::format("{}/{}", folder, file);
}

// Each published version of a bundle in a folder of its own gets the files Hugo gave it there.
void add_version_folders(std::span<const HugoPage* const> versions, std::span<const std::string> files,
                         const std::set<std::string>& left_out, const HugoSite& site, BundleCopy& copy) {
    const std::vector<std::vector<std::string>> of_versions = files_of_versions(versions, files, site);
    for (std::size_t version = 0; version < versions.size(); ++version) {
        const std::string& folder = versions[version]->new_folder;
        const bool taken = folder == copy.new_folder || std::ranges::find(copy.version_folders, folder, [](const auto& entry) {
                                                            return entry.first;
                                                        }) != copy.version_folders.end();
        if (taken || !versions[version]->decision.published()) continue;
        std::vector<std::string> own;
        std::ranges::copy_if(of_versions[version], std::back_inserter(own), [&](const std::string& file) { return !left_out.contains(file); });
        if (!own.empty()) copy.version_folders.emplace_back(folder, std::move(own));
    }
}

// Each page bundle's files go with its pages, into the new folder of the first.
void plan_page_bundles(std::vector<HugoPage>& pages, const std::map<std::string, std::vector<std::string>>& bundle_files,
                       const HugoSite& site, FolderPages& folders, ImportReport& report, BundleFilePlan& plan) {
    std::map<std::string, std::vector<std::size_t>> versions;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (pages[index].bundle_folder) versions[*pages[index].bundle_folder].push_back(index);
    }
    for (const auto& [bundle, files] : bundle_files) {
        const auto found = versions.find(bundle);
        // A bundle whose page isn't imported is left out with it.
        if (found == versions.end()) continue;
        // The folder of a version Hugo published the files of: one it kept back may have a slug
        // that names it.
        const auto publishing = std::ranges::find_if(found->second, [&](std::size_t index) {
            return publishes_files(pages[index]) && !is_disabled(site, page_language(site, pages[index]));
        });
        const HugoPage& owner = pages[publishing != found->second.end() ? *publishing : found->second.front()];
        const std::vector<FileFate> fates = bundle_file_fates(pages_at(pages, found->second), files, site);
        const bool any_published = std::ranges::find(fates, FileFate::published) != fates.end();
        const std::string own_folder = owner.new_folder;
        const std::string folder = any_published && files_alone_at_top(owner) ? std::string() : own_folder;
        if (folder != own_folder) {
            move_pages_below_files(pages, own_folder, folder, files, folders, report);
        } else if (any_published && folders.holds_pages(folder) && !folders.holds_published_page(folder)) {
            move_pages_below_files(pages, folder, folder, files, folders, report);
        }
        BundleCopy& copy = plan.copies[bundle];
        copy.new_folder = folder;
        // Where some of the files stay published, a section kept back above may yet move out of
        // the way and publish the folder: the others never go with them.
        const std::set<std::string> left_out =
            any_published || folders.publishes(folder) ? left_out_files(bundle, files, fates, report) : std::set<std::string>{};
        std::ranges::copy_if(files, std::back_inserter(copy.files), [&](const std::string& file) { return !left_out.contains(file); });
        for (const std::string& file : left_out) plan.left_out.insert(below_folder(folder, file));
        add_version_folders(pages_at(pages, found->second), files, left_out, site, copy);
    }
}

// A page bundle whose page qel can't convert that Hugo didn't render but whose files it published
// (a headless bundle, _build render = never): its files go where Hugo published them, unless a
// page the new site has takes that folder.
void plan_unconverted_bundles(std::span<const HugoPage> unconverted, const std::map<std::string, std::vector<std::string>>& bundle_files,
                              const HugoSite& site, const FolderPages& folders, ImportReport& report, BundleFilePlan& plan) {
    std::map<std::string, std::vector<const HugoPage*>> versions;
    for (const HugoPage& page : unconverted) {
        if (page.bundle_folder) versions[*page.bundle_folder].push_back(&page);
    }
    for (const auto& [bundle, pages] : versions) {
        const auto files = bundle_files.find(bundle);
        const auto files_only = std::ranges::find(pages, HugoFate::files_only, [](const HugoPage* page) { return page->decision.hugo; });
        if (files == bundle_files.end() || plan.copies.contains(bundle) || files_only == pages.end()) continue;
        const bool at_top = files_alone_at_top(**files_only);
        if (!at_top && folders.taken((*files_only)->new_folder)) continue;
        const std::string folder = at_top ? std::string() : (*files_only)->new_folder;
        const std::vector<FileFate> fates = bundle_file_fates(pages, files->second, site);
        const std::set<std::string> left_out = left_out_files(bundle, files->second, fates, report);
        BundleCopy& copy = plan.copies[bundle];
        copy.new_folder = folder;
        std::ranges::copy_if(files->second, std::back_inserter(copy.files), [&](const std::string& file) { return !left_out.contains(file); });
        for (const std::string& file : left_out) plan.left_out.insert(below_folder(folder, file));
    }
}

// A section the new site keeps back whose files Hugo published all the same (_build render =
// never or link): its page moves below its folder, as a bundle's does, when the folder holds files
// of its own or of pages below it, which then stay published where Hugo published them.
void move_kept_back_sections(std::vector<HugoPage>& pages, std::span<const std::string> loose_files, FolderPages& folders,
                             const BundleFilePlan& plan, ImportReport& report) {
    // Where the copies of the files land below the new content.
    std::vector<std::string> copies;
    for (const auto& [bundle, copy] : plan.copies) {
        for (const std::string& file : copy.files) copies.push_back(below_folder(copy.new_folder, file));
    }
    for (const std::string& path : loose_files) copies.push_back(below_folder(slug_path(folder_of(path)), last_segment(path)));
    for (const HugoPage& section : pages) {
        const std::string folder = section.new_folder;
        if (section.page_kind != HugoPageKind::list_page || section.decision.hugo != HugoFate::files_only ||
            folders.holds_published_page(folder)) {
            continue;
        }
        std::vector<std::string> held;
        for (const std::string& copy : copies) {
            if (folders.holder(folder_of(copy)) == folder) held.push_back(copy.substr(folder.empty() ? 0 : folder.size() + 1));
        }
        if (!held.empty()) move_pages_below_files(pages, folder, folder, held, folders, report);
    }
}

// Names where Hugo published the files of a section's `folder` for its versions in the content
// folders of other languages (`unread`), below their own addresses; gives the files none of the
// section's other versions has, which only those had.
std::set<std::string> name_files_of_unread_versions(std::string_view folder, std::span<const std::string> files,
                                                    std::span<const FileFate> fates, std::span<const HugoPage> unread,
                                                    const HugoSite& site, ImportReport& report) {
    std::set<std::string> only_theirs;
    for (const HugoPage& page : unread) {
        if (page.section_folder != folder || is_disabled(site, page_language(site, page))) continue;
        HugoPage version = page;
        const std::string_view first = folder.substr(0, folder.find('/'));
        version.old_url = language_prefix(page, site) + written_address(folder, ugly_in(site, first), site);
        const HugoPage* versions[] = {&version};
        const std::vector<std::vector<std::string>> of_version = files_of_versions(versions, files, site);
        for (const std::string& file : of_version.front()) {
            const std::size_t index = static_cast<std::size_t>(std::ranges::find(files, file) - files.begin());
            if (fates[index] == FileFate::version_kept_back) only_theirs.insert(file);
            report.skipped.push_back(text::escape_controls(::fmt::format(
                "{}/{}: Hugo also published it at {}{} for the section's {} page in another content folder, which qel doesn't "
                "read; the new site doesn't serve that address",
                site.content_dir, below_folder(folder, file), files_folder_address(version), file, page_language(site, page))));
        }
    }
    return only_theirs;
}

// The files directly in a section's folder are its own, as a page bundle's are, also where qel
// can't convert its page.
void plan_section_files(std::span<const HugoPage> pages, std::span<const HugoPage> unconverted, std::span<const HugoPage> unread,
                        std::vector<std::string>& loose_files, const HugoSite& site, const FolderPages& folders, ImportReport& report,
                        BundleFilePlan& plan) {
    std::map<std::string, std::vector<const HugoPage*>> versions;
    for (std::span<const HugoPage> list : {pages, unconverted}) {
        for (const HugoPage& page : list) {
            if (page.page_kind != HugoPageKind::page) versions[page.section_folder].push_back(&page);
        }
    }
    std::map<std::string, std::vector<std::string>> section_files;
    // Files of folders without pages of their own, or of languages the section has no version in.
    std::map<FileFate, std::map<std::string, std::vector<std::string>>> own_files;
    const LanguageContext languages{site.site_languages, site.default_language};
    const SectionLanguages sections = section_languages({pages, unconverted, unread}, site);
    const BundleLanguages by_language(loose_files, site);
    const bool whole_content_bundle = makes_whole_content_bundle(pages, site);
    for (const std::string& path : loose_files) {
        const std::string folder(folder_of(path));
        const std::string name = path.substr(folder.empty() ? 0 : folder.size() + 1);
        const FileLanguage language = file_language(languages, path);
        if (const std::optional<std::string> section = files_section(sections, path, site, whole_content_bundle);
            section && versions.contains(*section)) {
            section_files[*section].push_back(section->empty() ? path : name);
        } else if (is_disabled(site, language.language)) {
            // Hugo gives a file of a folder without pages of its own to the language its name holds.
            own_files[FileFate::language_disabled][folder].push_back(name);
        } else if (by_language.replaced(language)) {
            // As in a bundle, old.en.txt takes the place of old.txt in English.
            own_files[FileFate::replaced][folder].push_back(name);
        }
    }
    std::set<std::string> left_out;
    for (const auto& [fate, by_folder] : own_files) {
        for (const auto& [folder, files] : by_folder) {
            const std::vector<FileFate> fates(files.size(), fate);
            for (const std::string& file : left_out_files(folder, files, fates, report)) {
                left_out.insert(below_folder(folder, file));
                plan.left_out.insert(below_folder(slug_path(folder), file));
            }
        }
    }
    for (const auto& [folder, files] : section_files) {
        if (!folders.publishes(slug_path(folder))) continue;
        std::vector<FileFate> fates = bundle_file_fates(versions.at(folder), files, site);
        const std::set<std::string> only_unread = name_files_of_unread_versions(folder, files, fates, unread, site, report);
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (only_unread.contains(files[index])) fates[index] = FileFate::unread_version;
        }
        for (const std::string& file : left_out_files(folder, files, fates, report)) {
            left_out.insert(below_folder(folder, file));
            plan.left_out.insert(below_folder(slug_path(folder), file));
        }
    }
    std::erase_if(loose_files, [&](const std::string& path) { return left_out.contains(path); });
}

// The top of the content holds the starter's feed and script and the site's static files, which
// a front page kept back would take along: it goes below them, and the starter's front page stays.
void move_front_page_below_files(std::vector<HugoPage>& pages, std::span<const std::string> loose_files, FolderPages& folders,
                                 ImportReport& report) {
    if (!folders.holds_pages("") || folders.holds_published_page("")) return;
    move_pages_below_files(pages, "", "", loose_files, folders, report);
}

}  // namespace

SectionLanguages section_languages(std::initializer_list<std::span<const HugoPage>> pages, const HugoSite& site) {
    SectionLanguages sections;
    for (std::span<const HugoPage> list : pages) {
        for (const HugoPage& page : list) {
            if (page.page_kind != HugoPageKind::page) sections[page.section_folder].insert(page_language(site, page));
        }
    }
    return sections;
}

bool belongs_to_section(const SectionLanguages& sections, std::string_view path, const HugoSite& site) {
    const auto found = sections.find(folder_of(path));
    return found != sections.end() && found->second.contains(file_language({site.site_languages, site.default_language}, path).language);
}

bool is_whole_content_page(const HugoPage& page, const HugoSite& site) {
    const LanguageContext languages{site.site_languages, site.default_language};
    return page.page_kind == HugoPageKind::home && split_language_suffix(languages, content_stem(page.source_path)).base == "index";
}

bool makes_whole_content_bundle(std::span<const HugoPage> pages, const HugoSite& site) {
    return std::ranges::any_of(pages, [&](const HugoPage& page) { return is_whole_content_page(page, site); });
}

std::optional<std::string> files_section(const SectionLanguages& sections, std::string_view path, const HugoSite& site,
                                         bool whole_content_bundle) {
    if (whole_content_bundle) {
        // The front page holds the file wherever it lies, when a version of it is in the file's language.
        if (belongs_to_section(sections, path.substr(path.rfind('/') + 1), site)) return std::string();
    } else if (belongs_to_section(sections, path, site)) {
        return std::string(folder_of(path));
    }
    return std::nullopt;
}

std::string in_content_folder(std::string_view folder) {
    return folder.empty() ? std::string("at the top of content/") : ::fmt::format("in content/{}/", folder);
}

std::string named_file_language(std::string_view path, const HugoSite& site) {
    return file_language(LanguageContext{site.site_languages, site.default_language}, path).language;
}

std::string loose_file_path(std::string_view path, const HugoSite& site) {
    const std::string language = named_file_language(path, site);
    const bool below_language = language != site.default_language || site.default_language_files_in_subdir;
    return below_language ? ::fmt::format("{}/{}", language, path) : std::string(path);
}

namespace {

bool is_bundle_page(const LanguageContext& languages, std::string_view name) {
    const std::string base = split_language_suffix(languages, content_stem(name)).base;
    return base == "index" || base == "_index";
}

// Whether `a` comes before `b` as Hugo walks a folder: its index and _index pages first, then by
// name, its files and folders alike, each folder's own files as it comes to it.
bool walked_before(std::string_view a, std::string_view b, const LanguageContext& languages) {
    for (;;) {
        const std::string_view a_name = a.substr(0, a.find('/'));
        const std::string_view b_name = b.substr(0, b.find('/'));
        if (a_name != b_name || a_name.size() == a.size() || b_name.size() == b.size()) {
            const bool a_first = a_name.size() == a.size() && is_bundle_page(languages, a_name);
            const bool b_first = b_name.size() == b.size() && is_bundle_page(languages, b_name);
            if (a_first != b_first) return a_first;
            return a_name < b_name || (a_name == b_name && a.size() < b.size());
        }
        a.remove_prefix(a_name.size() + 1);
        b.remove_prefix(b_name.size() + 1);
    }
}

// The first page file of each language the front page has no version in, as Hugo reads them:
// its page takes the front page bundle's files of that language.
std::map<std::string, std::string> first_pages_of_other_languages(const std::set<std::string>& front_page_languages,
                                                                 std::span<const std::string> page_files, const HugoSite& site) {
    const LanguageContext languages{site.site_languages, site.default_language};
    const std::string bundles[] = {std::string()};
    std::map<std::string, std::string> first;
    for (const std::string& path : page_files) {
        const std::string language = page_name_split(languages, path, bundles).lang.value_or(site.default_language);
        if (front_page_languages.contains(language) || is_disabled(site, language)) continue;
        const auto found = first.find(language);
        if (found == first.end() || walked_before(path, found->second, languages)) first.insert_or_assign(language, path);
    }
    return first;
}

// The address of a language's front page, below which Hugo published the files of its version of
// the front page's bundle: the default language's is below /LANG/ only with several languages enabled.
std::string language_address(std::string_view language, const HugoSite& site) {
    const bool below_language = language != site.default_language || site.default_language_in_subdir;
    return below_language ? ::fmt::format("/{}/", language) : std::string("/");
}

// The address Hugo published the files of a section or bundle page it read in the front page's
// bundle below, or why qel can't tell it.
struct FilesAddress {
    std::optional<std::string> address;
    std::string unknown_because;
};

std::optional<HugoValue> own_front_matter(const std::filesystem::path& file) {
    auto read = read_text_file(file);
    if (read.index() == 1) return std::nullopt;
    auto parsed = parse_front_matter(split_front_matter(std::get<0>(read)));
    if (parsed.index() == 1) return std::nullopt;
    return std::move(std::get<0>(parsed));
}

// The page's folder, which its own `url` moves (a relative one below its language's address, one
// naming a file to that file's folder) and a bundle's `slug` renames.
FilesAddress files_address_of(const std::filesystem::path& content, std::string_view page, std::string_view language, const HugoSite& site) {
    const std::string_view folder = folder_of(page);
    const std::optional<HugoValue> front_matter = own_front_matter(content / std::string(page));
    if (!front_matter) return {std::nullopt, "whose front matter qel can't read"};
    const LanguageContext languages{site.site_languages, site.default_language};
    const bool section = split_language_suffix(languages, content_stem(page)).base == "_index";
    if (const std::string* url = nonempty_text(lookup_ci(*front_matter, "url"))) {
        if (url->find("..") != std::string::npos) return {std::nullopt, "whose url climbs out of its folder"};
        std::string path = absolute_url_path(*url);
        if (section) path = clean_url_path(path, site);
        path.erase(path.rfind('/') + 1);
        if (url->starts_with('/')) return {path, {}};
        return {language_address(language, site) + path.substr(1), {}};
    }
    std::string own_folder(folder);
    if (!section) {
        if (!site.permalink_patterns.empty()) return {std::nullopt, "whose address a permalink pattern may set"};
        if (const std::string* slug = nonempty_text(lookup_ci(*front_matter, "slug"))) {
            std::string_view name = *slug;
            name = name.substr(std::min(name.size(), name.find_first_not_of('-')));
            name = name.substr(0, name.find_last_not_of('-') + 1);
            name = name.substr(0, name.find_last_not_of(" \t\n\v\f\r") + 1);
            const std::string_view parent = folder_of(folder);
            if (!name.empty()) own_folder = parent.empty() ? std::string(name) : ::fmt::format("{}/{}", parent, name);
        }
    }
    return {::fmt::format("{}{}/", language_address(language, site), clean_url_path(own_folder, site)), {}};
}

// Where Hugo published a file of the front page's bundle with the section or bundle page it read
// first for a language: below that page's files' address, by its path below the page's folder when
// it is in there, else by its whole path.
std::string address_with_page(std::string_view file, std::string_view page, const std::string& files_address) {
    const std::string_view folder = folder_of(page);
    const bool inside = !folder.empty() && file.starts_with(folder) && file.size() > folder.size() && file[folder.size()] == '/';
    return files_address + std::string(inside ? file.substr(folder.size() + 1) : file);
}

std::string published_with_page(const std::filesystem::path& content, std::string_view file, std::string_view page, std::string_view language,
                                const HugoSite& site) {
    const FilesAddress files = folder_of(page).empty() ? FilesAddress{language_address(language, site), {}}
                                                       : files_address_of(content, page, language, site);
    if (!files.address) {
        return ::fmt::format("with {}/{}, the first {} page it read in {}/, {}, below that page's address, which qel can't tell", site.content_dir,
                             page, language, site.content_dir, files.unknown_because);
    }
    return ::fmt::format("at {} with {}/{}, the first {} page it read in {}/, where that page is published",
                         address_with_page(file, page, *files.address), site.content_dir, page, language, site.content_dir);
}

}  // namespace

std::map<std::string, std::string> front_page_language_pages(const std::set<std::string>& front_page_languages,
                                                             std::span<const std::string> page_files, const HugoSite& site) {
    const LanguageContext languages{site.site_languages, site.default_language};
    std::map<std::string, std::string> pages = first_pages_of_other_languages(front_page_languages, page_files, site);
    std::erase_if(pages, [&](const auto& first) { return !is_bundle_page(languages, first.second); });
    return pages;
}

std::map<std::string, std::string> front_page_copies(const std::set<std::string>& front_page_languages, std::span<const std::string> page_files,
                                                     const HugoSite& site) {
    const LanguageContext languages{site.site_languages, site.default_language};
    std::map<std::string, std::string> copies = first_pages_of_other_languages(front_page_languages, page_files, site);
    std::erase_if(copies, [&](const auto& first) { return is_bundle_page(languages, first.second); });
    return copies;
}

std::vector<std::string> pages_made_in_other_languages(const std::set<std::string>& front_page_languages, std::span<const std::string> page_files,
                                                       const HugoSite& site) {
    const LanguageContext languages{site.site_languages, site.default_language};
    std::vector<std::string> made;
    for (const auto& [language, page] : first_pages_of_other_languages(front_page_languages, page_files, site)) {
        if (is_bundle_page(languages, page)) {
            made.push_back(::fmt::format("{}, the first {} page it read there", page, language));
            continue;
        }
        const std::string address = language_address(language, site);
        made.push_back(::fmt::format("the copy of that front page it made in {} at {} (where it wrote the {} front page it made itself too, and qel "
                                     "can't tell which of them the file holds), as {} is the first {} page it read there, unless that front "
                                     "page's front matter kept it back",
                                     language, address, language, page, language));
    }
    return made;
}

std::vector<std::string> name_front_page_files_of_other_languages(const std::filesystem::path& content, const std::set<std::string>& front_page_languages,
                                                                  std::span<const std::string> page_files, std::vector<std::string>& files,
                                                                  const HugoSite& site, ImportReport& report) {
    const LanguageContext languages{site.site_languages, site.default_language};
    const std::map<std::string, std::string> first_pages = first_pages_of_other_languages(front_page_languages, page_files, site);
    const BundleLanguages bundle(files, site);
    std::set<std::string> left_out;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const FileLanguage& file = bundle.named[index];
        std::vector<std::string> elsewhere;
        for (const auto& [language, page] : first_pages) {
            if (!bundle.in_version(file, language)) continue;
            elsewhere.push_back(is_bundle_page(languages, page)
                                    ? published_with_page(content, files[index], page, language, site)
                                    : ::fmt::format("at {}{} with the {} copy it made of the front page, where it published the front page, "
                                                    "as {}/{} is the first {} page it read in {}/",
                                                    language_address(language, site), files[index], language, site.content_dir, page,
                                                    language, site.content_dir));
        }
        // Said without "also": where the front page is a draft, Hugo published the file nowhere else.
        const std::string also = elsewhere.empty() ? std::string()
                                                   : ::fmt::format("Hugo published it {}; the new site doesn't serve {}", ::fmt::join(elsewhere, ", and "),
                                                                   elsewhere.size() == 1 ? "it there" : "those addresses");
        if (front_page_languages.contains(file.language)) {
            if (!also.empty()) report.skipped.push_back(text::escape_controls(::fmt::format("{}/{}: {}", site.content_dir, files[index], also)));
            continue;
        }
        std::vector<std::string> addresses;
        for (const std::string& language : front_page_languages) {
            if (bundle.in_version(file, language)) addresses.push_back(language_address(language, site) + files[index]);
        }
        const std::string where = addresses.empty() ? std::string("a file of the same name takes its place in the others")
                                                    : ::fmt::format("where Hugo published the front page's other versions, it published it "
                                                                    "with them at {}, which the new site doesn't serve",
                                                                    line_of_entries(addresses));
        report.skipped.push_back(text::escape_controls(::fmt::format("{}/{}: left out, the front page, whose bundle is the whole of {}/, has no {} "
                                                                     "version; {}{}{}",
                                                                     site.content_dir, files[index], site.content_dir, file.language,
                                                                     where, also.empty() ? "" : "; ", also)));
        left_out.insert(files[index]);
    }
    std::erase_if(files, [&](const std::string& path) { return left_out.contains(path); });
    std::vector<std::string> own_pages;
    for (const auto& [language, page] : first_pages) {
        if (is_bundle_page(languages, page)) own_pages.push_back(page);
    }
    return own_pages;
}

BundleFilePlan plan_bundle_files(std::vector<HugoPage>& pages, std::span<const HugoPage> unconverted,
                                 const std::map<std::string, std::vector<std::string>>& bundle_files, std::vector<std::string>& loose_files,
                                 const HugoSite& site, ImportReport& report, std::span<const HugoPage> unread) {
    FolderPages folders(pages);
    BundleFilePlan plan;
    move_front_page_below_files(pages, loose_files, folders, report);
    plan_page_bundles(pages, bundle_files, site, folders, report, plan);
    plan_unconverted_bundles(unconverted, bundle_files, site, folders, report, plan);
    move_kept_back_sections(pages, loose_files, folders, plan, report);
    plan_section_files(pages, unconverted, unread, loose_files, site, folders, report, plan);
    return plan;
}

void name_unconverted_bundle_files(std::span<const std::pair<std::size_t, std::string>> lines, std::span<const HugoPage> pages,
                                   std::span<const HugoPage> unconverted, const std::map<std::string, std::vector<std::string>>& bundle_files,
                                   const BundleFilePlan& plan, const HugoSite& site, ImportReport& report) {
    for (const auto& entry : lines) {
        const std::size_t line = entry.first;
        const std::string& bundle = entry.second;
        const auto files = bundle_files.find(bundle);
        const bool converted = std::ranges::any_of(pages, [&](const HugoPage& page) { return page.bundle_folder == bundle; });
        const auto own = std::ranges::find_if(unconverted, [&](const HugoPage& page) {
            return page.bundle_folder == bundle && report.skipped[line].starts_with(page.source_path + ":");
        });
        const auto copy = plan.copies.find(bundle);
        const bool copied = copy != plan.copies.end() && !converted && !copy->second.files.empty();
        std::string named;
        if (copied && files != bundle_files.end() && own != unconverted.end() && own->decision.published()) {
            // The files stay published for another version Hugo didn't render; this one had them too.
            const HugoPage* versions[] = {&*own};
            const std::vector<std::vector<std::string>> of_version = files_of_versions(versions, files->second, site);
            std::vector<std::string> addresses;
            for (const std::string& file : of_version.front()) {
                const std::string address = files_folder_address(*own) + file;
                if (address != folder_address(copy->second.new_folder) + file) addresses.push_back(address);
            }
            if (!addresses.empty()) {
                named = "; Hugo published the files of its page bundle for it at " + line_of_entries(addresses) +
                        ", which the new site doesn't serve";
            }
        } else if (copied) {
            // A folder qel can't publish under its own name (_drafts) moved them from every address
            // Hugo gave them.
            const bool moved = std::ranges::none_of(unconverted, [&](const HugoPage& version) {
                return version.bundle_folder == bundle && files_folder_address(version) == folder_address(copy->second.new_folder);
            });
            named = ::fmt::format(", as Hugo didn't publish it either; the files of its page bundle stay published {}{}: {}",
                                  in_content_folder(copy->second.new_folder),
                                  moved ? ", at another address than Hugo gave them" : " where Hugo published them",
                                  line_of_entries(copy->second.files));
        } else {
            named = " with the files of its page bundle";
            if (files != bundle_files.end() && !converted) named += ": " + line_of_entries(files->second);
        }
        report.skipped[line] += text::escape_controls(named);
    }
}

void name_files_published_for_inner_bundles(std::span<const HugoPage> pages,
                                            const std::map<std::string, std::vector<std::string>>& bundle_files, const HugoSite& site,
                                            ImportReport& report) {
    std::map<std::string, std::set<std::string>> languages;
    // A headless bundle publishes no page of its own, but its files, these among them.
    for (const HugoPage& page : pages) {
        if (page.bundle_folder && hugo_published_files(page)) languages[*page.bundle_folder].insert(page_language(site, page));
    }
    for (const HugoPage& inner : pages) {
        if (!inner.bundle_folder || !hugo_published_files(inner)) continue;
        const std::string language = page_language(site, inner);
        const std::string address = files_folder_address(inner);
        for (const auto& [outer, files] : bundle_files) {
            const auto outer_languages = languages.find(outer);
            if (outer.empty() || !inner.bundle_folder->starts_with(outer + "/") || outer_languages == languages.end() ||
                outer_languages->second.contains(language)) {
                continue;
            }
            const std::string inner_files = inner.bundle_folder->substr(outer.size() + 1) + "/";
            for (const std::string& file : files) {
                if (file.starts_with(inner_files)) continue;
                report.skipped.push_back(text::escape_controls(
                    ::fmt::format("{}/{}/{}: Hugo also published it at {}{}/{} for the {} page {}, an address the new site doesn't serve",
                                  site.content_dir, outer, file, address, outer, file, language, inner.source_path)));
            }
        }
    }
}

namespace {

// Where Hugo published the files of a page bundle's version in a content folder qel doesn't read:
// its folder's address in its language, unless the site's permalinks name its section, which make
// the address of that version's front matter (none then).
std::optional<std::string> unread_version_files_address(std::string_view folder, const std::string& language, const HugoSite& site) {
    const std::string_view section = folder.find('/') == std::string_view::npos ? std::string_view() : folder.substr(0, folder.find('/'));
    if (std::ranges::find(site.permalink_patterns, section, &std::pair<std::string, std::string>::first) != site.permalink_patterns.end()) {
        return std::nullopt;
    }
    HugoPage version;
    if (language != site.default_language) version.file_lang = language;
    version.old_url = language_prefix(version, site) + written_address(folder, false, site);
    return files_folder_address(version);
}

// Where Hugo published each of a bundle's `files` for its versions in the content folders qel
// doesn't read, as the report says it, by file.
std::vector<std::vector<std::string>> places_in_unread_versions(std::string_view folder, std::span<const std::string> files,
                                                                const UnreadVersions& versions, const HugoSite& site) {
    const BundleLanguages bundle(files, site);
    std::vector<std::vector<std::string>> places(files.size());
    for (const auto& [language, index_file] : versions) {
        if (is_disabled(site, language)) continue;
        const std::optional<std::string> address = unread_version_files_address(folder, language, site);
        for (std::size_t index = 0; index < files.size(); ++index) {
            const FileLanguage& file = bundle.named[index];
            if (bundle.replaced(file) || !bundle.in_version(file, language)) continue;
            places[index].push_back(address ? ::fmt::format("at {}{} for the {} page {}", *address, files[index], language, index_file)
                                            : ::fmt::format("below the address the site's permalinks give the {} page {}", language, index_file));
        }
    }
    return places;
}

constexpr std::string_view UNREAD_FRONT_MATTER = "unless that page's front matter kept its files back or moved them";

}  // namespace

void name_bundle_files_of_unread_versions(std::string_view folder, std::span<const std::string> files, const UnreadVersions& versions,
                                          const HugoSite& site, ImportReport& report) {
    const std::vector<std::vector<std::string>> places = places_in_unread_versions(folder, files, versions, site);
    for (std::size_t index = 0; index < files.size(); ++index) {
        for (const std::string& place : places[index]) {
            report.skipped.push_back(text::escape_controls(::fmt::format(
                "{}/{}: Hugo also published it {}, in a content folder qel doesn't read, {}; the new site doesn't serve that address",
                site.content_dir, below_folder(folder, files[index]), place, UNREAD_FRONT_MATTER)));
        }
    }
}

std::string addresses_of_unread_file(const UnreadBundleFile& file, const std::set<std::string>& languages,
                                     std::span<const std::string> files, const HugoSite& site) {
    const BundleLanguages bundle(files, site);
    FileLanguage named = file_language(LanguageContext{site.site_languages, site.default_language}, file.name);
    if (!named.coded) named.language = file.language;
    std::vector<std::string> places;
    for (const std::string& language : languages) {
        if (language == named.language || is_disabled(site, language) || !bundle.in_version(named, language)) continue;
        const std::optional<std::string> address = unread_version_files_address(file.folder, language, site);
        places.push_back(address ? ::fmt::format("at {}{} for the {} version of the page bundle {}/{}/", *address, file.name, language,
                                                 site.content_dir, file.folder)
                                 : ::fmt::format("below the address the site's permalinks give the {} version of the page bundle {}/{}/",
                                                 language, site.content_dir, file.folder));
    }
    if (places.empty()) return {};
    return ::fmt::format("; Hugo also published it {}, as it lies in that bundle's folder; the new site doesn't serve {}",
                         ::fmt::join(places, ", and "), places.size() == 1 ? "that address" : "those addresses");
}

// Where Hugo published each of the `files` of an unread bundle's `folder` for the languages whose
// first page below it is one of the folder read (`made`): the version it made of the bundle with
// that page, at the bundle's address; or that page itself where it is an index page, with each
// file's whole path below it.
std::vector<std::vector<std::string>> places_in_made_versions(std::string_view folder, std::span<const std::string> files,
                                                              const UnreadVersions& made, const HugoSite& site) {
    const BundleLanguages bundle(files, site);
    std::vector<std::vector<std::string>> places(files.size());
    for (const auto& [language, page] : made) {
        const std::string_view page_folder = folder_of(page);
        const bool own_page = page_folder != folder;
        const std::optional<std::string> address = unread_version_files_address(own_page ? page_folder : folder, language, site);
        for (std::size_t index = 0; index < files.size(); ++index) {
            const FileLanguage& file = bundle.named[index];
            if (is_disabled(site, language) || bundle.replaced(file) || !bundle.in_version(file, language)) continue;
            const std::string name = own_page ? below_folder(folder, files[index]) : files[index];
            const std::string where = address ? ::fmt::format("at {}{}", *address, name) : std::string("below the address the site's permalinks give");
            places[index].push_back(own_page ? ::fmt::format("{} for the {} page {}/{}, which Hugo made that bundle's page in {}", where, language,
                                                             site.content_dir, page, language)
                                             : ::fmt::format("{} for the {} version Hugo made of that bundle for {}/{}", where, language,
                                                             site.content_dir, page));
        }
    }
    return places;
}

void leave_out_files_of_unread_bundle(std::string_view folder, std::span<const std::string> files, const UnreadVersions& versions,
                                      const UnreadVersions& made, std::string_view bundle, const HugoSite& site, ImportReport& report) {
    const std::vector<std::vector<std::string>> places = places_in_unread_versions(folder, files, versions, site);
    const std::vector<std::vector<std::string>> made_places = places_in_made_versions(folder, files, made, site);
    for (std::size_t index = 0; index < files.size(); ++index) {
        std::string where = places[index].empty()
                                ? std::string("nowhere, as a file of the same name that names the language took its place")
                                : ::fmt::format("{}{}, {}", made_places[index].empty() ? "only " : "", ::fmt::join(places[index], ", and "),
                                                UNREAD_FRONT_MATTER);
        if (!made_places[index].empty()) {
            where = ::fmt::format("{}{}", places[index].empty() ? "" : where + "; and ", ::fmt::join(made_places[index], ", and "));
        }
        report.skipped.push_back(text::escape_controls(::fmt::format(
            "{}/{}: left out, as it lies in the folder of {}, whose content folder qel doesn't read: Hugo published it {}",
            site.content_dir, below_folder(folder, files[index]), bundle, where)));
    }
}

}  // namespace qel::hugo
