#include "hugo_unread_languages.h"

#include <algorithm>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_addresses.h"
#include "hugo_cascade.h"
#include "hugo_main_language.h"
#include "hugo_settings.h"
#include "hugo_site_files.h"
#include "text.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// The language of a file in the content folder of `folder_language`: the one its name ends in
// (_index.en.md is English wherever it lies), else the folder's.
std::string file_language(const LanguageContext& languages, std::string_view path, std::string_view folder_language) {
    const std::string_view stem = content_stem(path);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string_view::npos && is_site_language(languages, stem.substr(dot + 1))) return std::string(stem.substr(dot + 1));
    return std::string(folder_language);
}

void note_other_language_page(const LanguageContext& languages, const std::string& language, const std::string& shown, const std::string& path,
                              OtherLanguagePages& found) {
    const std::string folder(folder_of(path));
    const std::string_view base = split_language_suffix(languages, content_stem(path)).base;
    if (base == "_index" || base == "index") found.index_pages.emplace_back(folder, language, shown);
    if (base == "_index") {
        found.sections.insert(folder);
        HugoPage& page = found.list_pages.emplace_back();
        page.source_path = path;
        page.page_kind = HugoPageKind::list_page;
        page.section_folder = folder;
        if (language != languages.default_language) page.file_lang = language;
    } else if (base == "index") {
        found.bundle_languages[folder].emplace(language, shown);
        found.bundle_index_files.emplace(folder, shown);
    } else {
        found.pages[folder].emplace(language, shown);
    }
}

// Whether a content folder lies inside another (content/fr inside content): Hugo reads its files
// for the languages of both.
bool lies_below(std::string_view folder, std::string_view other) {
    const std::string below = fs::path(folder).lexically_normal().lexically_relative(fs::path(other).lexically_normal()).generic_string();
    return !below.empty() && below != "." && !below.starts_with("..");
}

// A section's list at the default language's folder: where Hugo built that language first, the
// redirect to the front page it wrote there afterwards took the list's place, which is left out;
// where qel can't tell which language Hugo built first, either may be there.
void name_main_language_redirect(std::vector<std::string>& addresses, const HugoSite& site) {
    if (!redirects_main_language(site)) return;
    const auto folder = std::ranges::find(addresses, ::fmt::format("/{}/", site.default_language));
    if (folder == addresses.end()) return;
    const std::optional<std::string> first = first_built_language(site);
    if (!first) {
        *folder += " (or the redirect to the front page Hugo wrote there too)";
    } else if (*first == site.default_language) {
        addresses.erase(folder);
    }
}

}  // namespace

OtherLanguagePages name_unread_language_pages(const HugoFolder& hugo, const LanguageContext& languages, ImportReport& report) {
    OtherLanguagePages found;
    for (const LanguageFolder& language : hugo.site.other_language_folders) {
        const fs::path folder = hugo.folder / language.folder;
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(folder, error);
        if (error || !lies_inside(hugo.folder, resolved)) continue;
        std::vector<std::string> walk;
        std::vector<std::string> hidden;
        walk_folder(folder, folder, walk, hugo.folder, nullptr, &hidden);
        std::ranges::sort(hidden);
        // Inside the folder qel reads, each file is read from there, as Hugo read it for that folder's language too.
        const bool read_too = lies_below(language.folder, hugo.site.content_dir);
        const std::string_view not_imported = read_too ? "" : "not imported, ";
        const std::string also_read = read_too ? ::fmt::format("; it is in {}/ too, which qel reads", hugo.site.content_dir) : std::string();
        // Hugo publishes the hidden files of page bundles; nothing of this folder is imported, and
        // they are named with the rest.
        for (const std::string& path : hidden) {
            const std::string_view kind = path.ends_with('/') ? "a folder" : "a file";
            report.skipped.push_back(text::escape_controls(::fmt::format("{}/{}: {}{} of language {}, whose content folder qel doesn't read{}",
                                                                         language.folder, path, not_imported, kind,
                                                                         file_language(languages, path, language.language), also_read)));
        }
        std::ranges::sort(walk);
        for (const std::string& path : walk) {
            const bool page = content_file_format(folder, path) != ContentFormat::none;
            const std::string own = file_language(languages, path, language.language);
            const std::string where = own == language.language
                                          ? ::fmt::format("of language {}, whose content folder", own)
                                          : ::fmt::format("of language {} in the content folder of language {}, which", own, language.language);
            const std::string shown = ::fmt::format("{}/{}", language.folder, path);
            report.skipped.push_back(text::escape_controls(::fmt::format("{}: {}{} {} qel doesn't read{}", shown, page ? "" : not_imported,
                                                                         page ? "a page" : "a file", where, also_read)));
            if (!page) {
                found.files.emplace_back(report.skipped.size() - 1, path, language.language);
                continue;
            }
            found.page_files.emplace_back(language.folder, path, own);
            note_other_language_page(languages, own, shown, path, found);
            const bool own_folder_read = std::ranges::none_of(hugo.site.other_language_folders,
                                                              [&](const LanguageFolder& other) { return other.language == own; });
            if (own == language.language || !own_folder_read) continue;
            HugoPage& stub = found.read_language_pages.emplace_back(report.skipped.size() - 1, HugoPage{}).second;
            stub.source_path = path;
            stub.section_folder = std::string(folder_of(path));
            if (own != languages.default_language) stub.file_lang = own;
        }
    }
    return found;
}

void merge_other_language_pages(const OtherLanguagePages& other, const BundleLanguages& languages_of, ContentFiles& files) {
    for (const auto& [folder, own] : languages_of) {
        const auto pages = other.pages.find(folder);
        if (pages == other.pages.end()) continue;
        const auto translated = other.bundle_languages.find(folder);
        for (const auto& [language, path] : pages->second) {
            const bool own_version = translated != other.bundle_languages.end() && translated->second.contains(language);
            if (own.contains(language) || own_version) continue;
            files.added_bundle_languages[folder].emplace(language, path);
            // Hugo took such an index page below the folder for the bundle's version in that
            // language, and published the bundle's files below its address.
            for (const auto& [inner_folder, inner_language, shown] : other.index_pages) {
                if (inner_language == language && inner_folder.starts_with(folder + "/")) {
                    files.added_bundle_inner_pages[{folder, language}].push_back(shown);
                }
            }
        }
    }
}

void name_sections_of_unread_pages(const OtherLanguagePages& other, std::span<const std::string> page_files, const LanguageContext& languages,
                                   const HugoSite& site, ImportReport& report) {
    if (other.read_language_pages.empty()) return;
    std::vector<HugoPage> lists = other.list_pages;
    for (const std::string& path : page_files) {
        LanguageSplit name = split_language_suffix(languages, content_stem(path));
        if (name.base != "_index") continue;
        HugoPage& list = lists.emplace_back();
        list.page_kind = HugoPageKind::list_page;
        list.section_folder = std::string(folder_of(path));
        list.file_lang = std::move(name.lang);
    }
    const std::vector<std::string> listed = list_addresses(lists, site);
    const std::vector<std::string> site_files = site_file_addresses({}, site, {});
    for (const auto& [line, page] : other.read_language_pages) {
        lists.push_back(page);
        std::vector<std::string> more;
        std::ranges::set_difference(list_addresses(lists, site), listed, std::back_inserter(more));
        lists.pop_back();
        if (more.empty()) continue;
        std::ranges::set_difference(site_file_addresses({}, site, more), site_files, std::back_inserter(more));
        name_main_language_redirect(more, site);
        if (more.empty()) continue;
        report.skipped[line] += text::escape_controls(::fmt::format("; Hugo wrote its section's list for it: {}", ::fmt::join(more, ", ")));
    }
}

std::map<std::string, std::string, std::less<>> unread_bundles(const OtherLanguagePages& other, std::span<const std::string> page_files,
                                                               std::span<const std::string> bundles, const LanguageContext& languages) {
    std::map<std::string, std::string, std::less<>> found;
    for (const auto& entry : other.bundle_index_files) {
        const std::string& folder = entry.first;
        const std::string& index_file = entry.second;
        const bool own_section = std::ranges::any_of(page_files, [&](const std::string& path) {
            return folder_of(path) == folder && split_language_suffix(languages, content_stem(path)).base == "_index";
        });
        if (folder.empty() || other.sections.contains(folder) || own_section || std::ranges::binary_search(bundles, folder)) continue;
        std::vector<std::string> codes;
        for (const auto& version : other.bundle_languages.at(folder)) codes.push_back(version.first);
        found.emplace(folder, ::fmt::format("the page bundle {}/ of {} {}", folder_of(index_file), codes.size() == 1 ? "language" : "languages",
                                            ::fmt::join(codes, ", ")));
    }
    return found;
}

const std::pair<const std::string, std::string>* enclosing_unread_bundle(const std::map<std::string, std::string, std::less<>>& unread,
                                                                         std::string_view path) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (const auto bundle = unread.find(path.substr(0, slash)); bundle != unread.end()) return &*bundle;
    }
    return nullptr;
}

std::map<std::string, UnreadVersions, std::less<>> first_pages_below_unread_bundles(const std::map<std::string, std::string, std::less<>>& unread,
                                                                                   const OtherLanguagePages& other,
                                                                                   std::span<const std::string> page_files,
                                                                                   const LanguageContext& languages,
                                                                                   std::span<const std::string> bundles) {
    const auto walked_before = [](std::string_view left, std::string_view right) {
        return std::ranges::lexicographical_compare(split_segments(left), split_segments(right));
    };
    std::map<std::string, UnreadVersions, std::less<>> first;
    for (const auto& entry : unread) {
        for (const auto& version : other.bundle_languages.at(entry.first)) {
            first[entry.first][version.first] = ::fmt::format("{}/{}", entry.first, last_segment(version.second));
        }
    }
    std::set<std::string> read_first;
    for (const std::string& path : page_files) {
        const auto* bundle = enclosing_unread_bundle(unread, path);
        if (!bundle) continue;
        const LanguageSplit name = page_name_split(languages, path, bundles);
        std::string& page = first[bundle->first][name.lang.value_or(std::string(languages.default_language))];
        if (!page.empty() && !walked_before(path, page)) continue;
        read_first.erase(page);
        page = path;
        read_first.insert(path);
    }
    for (auto& entry : first) std::erase_if(entry.second, [&](const auto& version) { return !read_first.contains(version.second); });
    return first;
}

std::map<std::string, std::string> pages_named_as_unread_bundles(const std::map<std::string, std::string, std::less<>>& unread,
                                                                 const OtherLanguagePages& other, std::span<const std::string> page_files,
                                                                 const LanguageContext& languages, std::span<const std::string> bundles) {
    // Hugo's tree is keyed by the lower-cased path: content_fi/blog/trip/ takes the place of blog/Trip.md too.
    std::map<std::string, const std::string*> by_key;
    for (const auto& entry : unread) by_key.emplace(htmlscan::ascii_lowercase(entry.first), &entry.first);
    std::map<std::string, std::string> taken;
    for (const std::string& path : page_files) {
        const LanguageSplit name = page_name_split(languages, path, bundles);
        if (name.base == "index" || name.base == "_index") continue;
        const std::string_view folder = folder_of(path);
        const auto bundle = by_key.find(htmlscan::ascii_lowercase(folder.empty() ? name.base : ::fmt::format("{}/{}", folder, name.base)));
        if (bundle == by_key.end()) continue;
        const UnreadVersions& versions = other.bundle_languages.at(*bundle->second);
        const auto version = versions.find(name.lang.value_or(std::string(languages.default_language)));
        if (version != versions.end()) taken.emplace(path, version->second);
    }
    return taken;
}

UnreadVersions versions_besides(const UnreadVersions& unread, const std::set<std::string>& own) {
    UnreadVersions versions;
    for (const auto& version : unread) {
        if (!own.contains(version.first)) versions.insert(version);
    }
    return versions;
}

void name_files_of_unread_bundle_versions(const OtherLanguagePages& other, const BundleLanguages& languages_of,
                                          const std::map<std::string, std::vector<std::string>>& bundle_files, const HugoSite& site,
                                          ImportReport& report) {
    for (const auto& entry : other.bundle_languages) {
        const std::string& folder = entry.first;
        const auto own = languages_of.find(folder);
        const auto files = bundle_files.find(folder);
        if (folder.empty() || own == languages_of.end() || files == bundle_files.end()) continue;
        name_bundle_files_of_unread_versions(folder, files->second, versions_besides(entry.second, own->second), site, report);
    }
}

void name_unread_files_of_read_bundles(const OtherLanguagePages& other, std::span<const std::string> bundles,
                                       const BundleLanguages& languages_of, const ContentFiles& files, const HugoSite& site,
                                       ImportReport& report) {
    for (const auto& [line, path, language] : other.files) {
        const std::optional<std::string> bundle = enclosing_bundle(bundles, path);
        const auto versions = bundle ? languages_of.find(*bundle) : languages_of.end();
        if (versions == languages_of.end()) continue;
        const auto own = files.bundle_files.find(*bundle);
        const UnreadBundleFile file{*bundle, path.substr(bundle->size() + 1), language};
        report.skipped[line] += text::escape_controls(addresses_of_unread_file(
            file, versions->second, own == files.bundle_files.end() ? std::span<const std::string>() : own->second, site));
    }
}

std::optional<std::string> path_in_folder_read(const HugoPage& unread_page, const HugoSite& site) {
    if (!unread_page.theme_content) return std::nullopt;
    const std::string read_prefix = ::fmt::format("{}/", fs::path(site.content_dir).lexically_normal().generic_string());
    const std::string path =
        ::fmt::format("{}/{}", fs::path(*unread_page.theme_content).lexically_normal().generic_string(), unread_page.source_path);
    if (!path.starts_with(read_prefix)) return std::nullopt;
    return path.substr(read_prefix.size());
}

void name_copies_at_addresses_of_read_pages(std::span<const HugoPage> pages, std::span<const HugoPage> unread, const HugoSite& site,
                                            ImportReport& report) {
    for (const HugoPage& copy : unread) {
        const std::optional<std::string> path = path_in_folder_read(copy, site);
        if (!path || !copy.decision.published()) continue;
        const std::string shown = shown_source(site, copy);
        const auto read = std::ranges::find_if(pages, [&](const HugoPage& page) { return page.source_path == *path && page.decision.published(); });
        const std::string language = page_language(site, copy);
        // A version of that language read from the same file is the copy itself.
        if (read == pages.end() || page_language(site, *read) == language) continue;
        if (read->old_url != copy.old_url && new_address(*read) != copy.old_url) continue;
        std::vector<std::string> aliases;
        for (const std::string& alias : copy.page_aliases) {
            const bool served = alias == read->old_url || alias == new_address(*read) || std::ranges::count(read->page_aliases, alias) > 0;
            if (!served) aliases.push_back(alias);
        }
        report.problems.push_back(text::escape_controls(::fmt::format(
            "{}: Hugo published it in {} too, at {}, where the new site has its {} page{}", shown, language, copy.old_url,
            page_language(site, *read),
            aliases.empty() ? std::string()
                            : ::fmt::format("; the aliases of the {} page lead nowhere in the new site: {}", language, ::fmt::join(aliases, ", ")))));
    }
}

UnreadFrontPage front_page_of_other_folder(const UnreadVersions& versions, std::span<const std::string> page_files, const HugoSite& site) {
    std::set<std::string> languages;
    for (const auto& version : versions) languages.insert(version.first);
    UnreadFrontPage front_page{versions, {}};
    for (const auto& copy : front_page_copies(languages, page_files, site)) front_page.copies.insert(copy.first);
    return front_page;
}

namespace {

// Why the new site doesn't serve a file of the front page's bundle at `address`, where Hugo's
// version of the front page in the file's language is one of `holders`, or a copy of one of them
// (`copied`); none where Hugo published it there with its files.
std::optional<std::string> why_file_kept_back(std::span<const std::string> holders, bool copied, std::span<const HugoPage> unread_pages,
                                              std::string_view address, std::string_view language, const HugoSite& site) {
    if (holders.empty()) return ::fmt::format("Hugo didn't publish it at {}: it made no {} copy of that front page", address, language);
    std::vector<const HugoPage*> pages;
    for (const std::string& holder : holders) {
        const auto page = std::ranges::find_if(unread_pages, [&](const HugoPage& unread) { return shown_source(site, unread) == holder; });
        // A copy in a language the site has on takes the front matter of a page in one it turns off,
        // which its decision doesn't tell of.
        if (page == unread_pages.end() || (copied && language_disabled(*page, site))) {
            return ::fmt::format("qel can't tell whether Hugo published it at {}", address);
        }
        pages.push_back(&*page);
    }
    const auto kept_back = std::ranges::find_if(pages, [](const HugoPage* page) { return !publishes_files(*page); });
    if (kept_back == pages.end()) return std::nullopt;
    const PageDecision& decision = (*kept_back)->decision;
    const bool published_elsewhere = std::ranges::any_of(pages, [](const HugoPage* page) { return publishes_files(*page); });
    if (published_elsewhere || decision.doubt || decision.certainty != Certainty::sure) {
        return ::fmt::format("qel can't tell whether Hugo published it at {}", address);
    }
    if (decision.hugo == HugoFate::published_draft) {
        return ::fmt::format("Hugo published it at {} with that page, a draft it published for {} = true, which qel keeps back", address,
                             publication_rules(site, language).drafts_setting);
    }
    return ::fmt::format("Hugo didn't publish it at {}, as it kept back that page's files", address);
}

}  // namespace

void keep_back_files_of_unread_front_page(const UnreadFrontPage& front_page, std::span<const HugoPage> unread_pages,
                                          std::vector<std::string>& loose_files, const HugoSite& site, ImportReport& report) {
    if (front_page.versions.empty()) return;
    std::vector<std::string> holders_of_copies;
    for (const auto& version : front_page.versions) holders_of_copies.push_back(version.second);
    std::erase_if(loose_files, [&](const std::string& path) {
        const std::string language = named_file_language(path, site);
        const auto own = front_page.versions.find(language);
        const bool copied = own == front_page.versions.end() && front_page.copies.contains(language);
        std::vector<std::string> holders;
        if (own != front_page.versions.end()) holders.push_back(own->second);
        if (copied) holders = holders_of_copies;
        const std::string address = "/" + loose_file_path(path, site);
        const std::optional<std::string> why = why_file_kept_back(holders, copied, unread_pages, address, language, site);
        if (!why) return false;
        report.skipped.push_back(text::escape_controls(::fmt::format(
            "{}/{}: left out, a file of the front page {}, whose bundle is the whole of {}/ as Hugo merges the content folders of all "
            "languages; {}",
            site.content_dir, path, holders.empty() ? holders_of_copies.front() : holders.front(), site.content_dir, *why)));
        return true;
    });
}

}  // namespace qel::hugo
