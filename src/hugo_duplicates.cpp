#include "hugo_duplicates.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_cascade.h"
#include "hugo_import.h"
#include "hugo_main_language.h"
#include "hugo_settings.h"
#include "text.h"

namespace qel::hugo {

namespace {

struct PageFile {
    const std::string* path;
    // The file's name with its language code taken out (a.md of a.de.md).
    std::string name_without_code;
    bool coded;
};

// A page's key in Hugo's content tree: its path below the content folder without the extension,
// lower-cased, and its language code.
std::string tree_key(std::string_view folder, std::string_view name, std::string_view language) {
    return htmlscan::ascii_lowercase(::fmt::format("{}{}{}\n{}", folder, folder.empty() ? "" : "/", name, language));
}

PageFile page_file(const std::string& path, const LanguageContext& languages) {
    const std::string_view name = last_segment(path);
    const std::string_view stem = content_stem(path);
    const std::string_view extension = name.substr(stem.size());
    const std::size_t dot = stem.rfind('.');
    const bool coded = dot != std::string_view::npos && is_site_language(languages, stem.substr(dot + 1));
    return {&path, coded ? ::fmt::format("{}{}", stem.substr(0, dot), extension) : std::string(name), coded};
}

// The files of one page in the order Hugo reads them.
void sort_as_read(std::vector<PageFile>& files) {
    std::ranges::sort(files, [](const PageFile& a, const PageFile& b) {
        return a.coded != b.coded ? a.coded : *a.path < *b.path;
    });
}

void set_undecided(const std::vector<PageFile>& files, DuplicatePages& duplicates) {
    for (const PageFile& file : files) {
        std::vector<std::string>& others = duplicates.undecided[*file.path];
        for (const PageFile& other : files) {
            if (other.path != file.path) others.push_back(*other.path);
        }
    }
}

// The file Hugo reads for the page; the others are passed over.
const std::string& choose(std::vector<PageFile>& files, bool bundle_page, DuplicatePages& duplicates) {
    sort_as_read(files);
    std::vector<const PageFile*> read;
    for (const PageFile& file : files) {
        const bool seen = std::ranges::any_of(read, [&](const PageFile* kept) { return kept->name_without_code == file.name_without_code; });
        if (!seen) read.push_back(&file);
    }
    const PageFile& chosen = bundle_page ? *read.front() : *read.back();
    for (const PageFile& file : files) {
        if (&file != &chosen) duplicates.passed_over.emplace(*file.path, *chosen.path);
    }
    return *chosen.path;
}

// Hugo's tree keeps a leaf bundle where it keeps a page of its folder's name: posts/a/index.md
// takes the place of posts/a.md of the same language, whether or not the bundle is published.
void pass_over_pages_named_as_bundles(const std::map<std::string, std::vector<PageFile>>& pages,
                                      const std::map<std::string, std::string>& bundle_pages, DuplicatePages& duplicates) {
    for (const auto& [key, files] : pages) {
        const std::size_t end = key.find('\n');
        const auto bundle = bundle_pages.find(tree_key(std::string_view(key).substr(0, end), "index", std::string_view(key).substr(end + 1)));
        if (bundle == bundle_pages.end()) continue;
        for (const PageFile& file : files) duplicates.passed_over.insert_or_assign(*file.path, bundle->second);
    }
}

// A leaf bundle is there too in the language of every other page file in its folder (more.fr.md):
// Hugo publishes the bundle in that language from its index file, which takes the place of a page
// of the folder's name in that language as well.
void add_bundle_languages(std::span<const std::string> page_files, const LanguageContext& languages,
                          std::span<const std::string> bundle_folders, std::map<std::string, std::string>& bundle_pages) {
    for (const std::string& path : page_files) {
        const std::string_view folder = folder_of(path);
        const LanguageSplit split = page_name_split(languages, path, bundle_folders);
        if (split.base == "index" || !split.lang || !std::ranges::binary_search(bundle_folders, folder)) continue;
        const std::string prefix = tree_key(folder, "index", "");
        const auto index = bundle_pages.lower_bound(prefix);
        if (index == bundle_pages.end() || !index->first.starts_with(prefix)) continue;
        bundle_pages.emplace(tree_key(folder, "index", *split.lang), index->second);
    }
}

}  // namespace

DuplicatePages find_duplicate_pages(std::span<const std::string> page_files, const LanguageContext& languages,
                                    std::span<const std::string> bundle_folders) {
    // Hugo's content tree is keyed by the lower-cased path, so a difference in case makes no other
    // page; but only index and _index as written are a folder's own page, so Index.md is another.
    struct Page {
        std::vector<PageFile> files;
        bool bundle_page = false;
        std::string tree_key;
    };
    std::map<std::string, Page> pages;
    for (const std::string& path : page_files) {
        const LanguageSplit split = page_name_split(languages, path, bundle_folders);
        const std::string key = tree_key(folder_of(path), split.base, split.lang.value_or(""));
        const bool folders_own = split.base == "index" || split.base == "_index";
        Page& page = pages[folders_own ? key + "\nown" : key];
        page.tree_key = key;
        page.files.push_back(page_file(path, languages));
        page.bundle_page = split.base == "_index" || (split.base == "index" && std::ranges::binary_search(bundle_folders, folder_of(path)));
    }
    DuplicatePages duplicates;
    // The file Hugo reads for each leaf bundle's page, and the files of every other page, by key.
    std::map<std::string, std::string> bundle_pages;
    std::map<std::string, std::vector<PageFile>> other_pages;
    for (auto& entry : pages) {
        Page& page = entry.second;
        std::vector<PageFile>& files = page.files;
        // A folder with a section's _index file is no bundle folder.
        const bool leaf_bundle = page.bundle_page && std::ranges::binary_search(bundle_folders, folder_of(*files.front().path));
        if (!page.bundle_page) other_pages.emplace(page.tree_key, files);
        const bool one_folder = std::ranges::all_of(files, [&](const PageFile& file) {
            return folder_of(*file.path) == folder_of(*files.front().path);
        });
        if (!one_folder) {
            set_undecided(files, duplicates);
            continue;
        }
        const std::string& chosen = files.size() < 2 ? *files.front().path : choose(files, page.bundle_page, duplicates);
        if (leaf_bundle) bundle_pages.emplace(page.tree_key, chosen);
    }
    add_bundle_languages(page_files, languages, bundle_folders, bundle_pages);
    pass_over_pages_named_as_bundles(other_pages, bundle_pages, duplicates);
    return duplicates;
}

namespace {

// The files of the page's bundle that the new site publishes with one of its versions, below the
// content folder.
std::set<std::string> published_bundle_files(std::span<const HugoPage> pages, const HugoPage& page,
                                             const std::map<std::string, std::vector<std::string>>& bundle_files, const HugoSite& site) {
    if (!page.bundle_folder || !bundle_files.contains(*page.bundle_folder)) return {};
    std::vector<const HugoPage*> versions;
    for (const HugoPage& other : pages) {
        if (other.bundle_folder == page.bundle_folder) versions.push_back(&other);
    }
    std::set<std::string> published;
    for (const std::vector<std::string>& files : files_of_versions(versions, bundle_files.at(*page.bundle_folder), site)) {
        for (const std::string& file : files) published.insert(::fmt::format("{}/{}", *page.bundle_folder, file));
    }
    return published;
}

struct Racer {
    HugoPage* page;
    std::vector<std::string_view> others;
    std::string file;
};

// Without an _index file of its own Hugo made the front page of each language it built all the
// same, unless disableKinds holds home, the language's own or else the site's: the files it wrote
// them to, each with how a line names that page. A language's _index file at the top of its own
// content folder, which qel doesn't read (`unread`), made its front page. With hosts of their own
// the languages' front pages are only followed for the main one.
std::map<std::string, std::string> front_pages_made_without_file(std::span<const HugoPage> pages, std::span<const HugoPage> unread,
                                                                 const HugoSite& site) {
    std::vector<std::string> languages = site.site_languages;
    if (languages.empty() || site.language_hosts) languages = {site.default_language};
    std::map<std::string, std::string> made;
    const auto front_page_file_of = [&](const HugoPage& page, const std::string& language) {
        return page.page_kind == HugoPageKind::home && page_language(site, page) == language &&
               content_stem(last_segment(page.source_path)).starts_with('_');
    };
    for (const std::string& language : languages) {
        // Hugo builds a disabled main language all the same.
        if (is_disabled(site, language) && language != site.default_language) continue;
        const bool has_file = std::ranges::any_of(pages, [&](const HugoPage& page) { return front_page_file_of(page, language); });
        const auto unread_file = std::ranges::find_if(unread, [&](const HugoPage& page) { return front_page_file_of(page, language); });
        const std::vector<std::string>& disabled = *publication_rules(site, language).disabled_kinds;
        if (has_file || std::ranges::find(disabled, "home") != disabled.end()) continue;
        if (unread_file != unread.end() && !unread_file->decision.may_be_rendered()) continue;
        const bool in_subfolder = language != site.default_language || site.default_language_in_subdir;
        made.emplace(in_subfolder ? ::fmt::format("{}/index.html", language) : "index.html",
                     unread_file == unread.end() ? std::string("the front page it made without a file")
                                                 : ::fmt::format("the {} front page of {}", language, shown_source(site, *unread_file)));
    }
    return made;
}

// content/index.md makes the whole content one page bundle, whose page Hugo writes to the file of
// the front page it makes itself too (not with uglyURLs, which put the page at /.html), unless
// disableKinds holds home.
bool races_made_front_page(const HugoPage& page, const HugoSite& site) {
    if (page.page_kind != HugoPageKind::home || content_stem(last_segment(page.source_path)).starts_with('_') || site.ugly_urls) return false;
    const std::vector<std::string>& disabled = *publication_rules(site, page_language(site, page)).disabled_kinds;
    return std::ranges::find(disabled, "home") == disabled.end();
}

// The languages of the section files (_index) of each folder.
std::map<std::string_view, std::set<std::string>> section_file_languages(std::span<const HugoPage> pages, const HugoSite& site) {
    std::map<std::string_view, std::set<std::string>> languages;
    for (const HugoPage& page : pages) {
        if (content_stem(last_segment(page.source_path)).starts_with("_index")) {
            languages[folder_of(page.source_path)].insert(page_language(site, page));
        }
    }
    return languages;
}

// A page named index beside the section file of other languages alone (x/index.en.md beside
// x/_index.fr.md) is no bundle's: Hugo made the list of x for the page's language all the same,
// unless disableKinds holds section, and wrote it and the page to one file when both are at x's
// address.
bool races_made_section(const HugoPage& page, const std::map<std::string_view, std::set<std::string>>& section_languages,
                        const HugoSite& site) {
    const std::string_view folder = folder_of(page.source_path);
    if (page.page_kind != HugoPageKind::page || page.bundle_folder || page.page_name != "index" || folder.empty()) return false;
    const auto sections = section_languages.find(folder);
    const std::string language = page_language(site, page);
    if (sections == section_languages.end() || sections->second.contains(language)) return false;
    const std::vector<std::string>& disabled = *publication_rules(site, language).disabled_kinds;
    if (std::ranges::find(disabled, "section") != disabled.end()) return false;
    return url_to_output_path(page.old_url) == url_to_output_path(language_prefix(page, site) + written_address(folder, false, site));
}

}  // namespace

void keep_back_racing_pages(std::vector<HugoPage>& pages, std::span<const HugoPage> unread,
                            const std::map<std::string, std::vector<std::string>>& bundle_files, const HugoSite& site,
                            std::vector<std::string>& problems) {
    std::map<std::string, std::vector<HugoPage*>> writers;
    for (HugoPage& page : pages) {
        if (page.decision.may_be_rendered()) writers[url_to_output_path(page.old_url)].push_back(&page);
    }
    std::map<std::string, std::string> files_made = front_pages_made_without_file(pages, unread, site);
    // Where qel can't tell which language Hugo built first, it can't tell whether a page at the
    // default language's folder came before the redirect Hugo wrote there, or after it.
    if (redirects_main_language(site) && !first_built_language(site)) {
        files_made.emplace(main_language_redirect_file(site), ::fmt::format("the redirect of /{}/ to the front page", site.default_language));
    }
    std::vector<Racer> racers;
    for (const auto& [file, racing] : writers) {
        const auto made_file = files_made.find(file);
        const bool with_made_file = made_file != files_made.end();
        if (racing.size() + (with_made_file ? 1 : 0) < 2) continue;
        for (HugoPage* page : racing) {
            // A front page kept back leaves the site's own files in place, and the starter's at /.
            // It races only other pages: the front page Hugo makes without a file is itself.
            if (is_unpublished(*page) || (page->page_kind == HugoPageKind::home && racing.size() < 2)) continue;
            Racer& racer = racers.emplace_back(Racer{page, {}, file});
            for (const HugoPage* other : racing) {
                if (other != page) racer.others.push_back(other->source_path);
            }
            if (with_made_file) racer.others.push_back(made_file->second);
        }
    }
    const auto section_languages = section_file_languages(pages, site);
    for (HugoPage& page : pages) {
        if (!is_unpublished(page) && races_made_front_page(page, site)) {
            racers.push_back(Racer{&page, {"the front page it made itself"}, url_to_output_path(page.old_url)});
            // Whichever page the file holds, Hugo published the bundle's files, the site's top ones.
            if (page.decision.hugo == HugoFate::published) page.decision.hugo = HugoFate::files_only;
        } else if (!is_unpublished(page) && races_made_section(page, section_languages, site)) {
            racers.push_back(Racer{&page, {"the list of its section it made itself"}, url_to_output_path(page.old_url)});
        }
    }
    std::vector<std::set<std::string>> files_before;
    for (const Racer& racer : racers) files_before.push_back(published_bundle_files(pages, *racer.page, bundle_files, site));
    for (const Racer& racer : racers) racer.page->decision.certainty = Certainty::raced;
    for (std::size_t index = 0; index < racers.size(); ++index) {
        const Racer& racer = racers[index];
        const std::set<std::string> files_after = published_bundle_files(pages, *racer.page, bundle_files, site);
        std::vector<std::string> kept_back;
        std::ranges::set_difference(files_before[index], files_after, std::back_inserter(kept_back));
        std::string line = ::fmt::format(
            "{}: Hugo wrote this page and {} to one file, {}, and qel can't tell which of them it published: imported as a draft",
            racer.page->source_path, ::fmt::join(racer.others, ", "), racer.file);
        // Named below the site's folder, as the lines of pages kept back name their files.
        for (std::string& file : kept_back) file = ::fmt::format("{}/{}", site.content_dir, file);
        if (!kept_back.empty()) line += ::fmt::format(", and so are the files Hugo published with it: {}", line_of_entries(kept_back));
        problems.push_back(text::escape_controls(line));
    }
}

}  // namespace qel::hugo
