#include "hugo_duplicates.h"

#include <algorithm>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_bundles.h"

namespace qel::hugo {

namespace {

struct PageFile {
    const std::string* path;
    // The file's name with its language code taken out (a.md of a.de.md).
    std::string name_without_code;
    bool coded;
};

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

void choose(std::vector<PageFile>& files, bool bundle_page, DuplicatePages& duplicates) {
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
}

}  // namespace

DuplicatePages find_duplicate_pages(std::span<const std::string> page_files, const LanguageContext& languages,
                                    std::span<const std::string> bundle_folders) {
    // Hugo's content tree is keyed by the lower-cased path, so a difference in case makes no other page.
    struct Page {
        std::vector<PageFile> files;
        bool bundle_page = false;
    };
    std::map<std::string, Page> pages;
    for (const std::string& path : page_files) {
        const LanguageSplit split = page_name_split(languages, path, bundle_folders);
        const std::string key = htmlscan::ascii_lowercase(::fmt::format("{}/{}\n{}", folder_of(path), split.base, split.lang.value_or("")));
        Page& page = pages[key];
        page.files.push_back(page_file(path, languages));
        page.bundle_page = split.base == "_index" || (split.base == "index" && std::ranges::binary_search(bundle_folders, folder_of(path)));
    }
    DuplicatePages duplicates;
    for (auto& [key, page] : pages) {
        std::vector<PageFile>& files = page.files;
        if (files.size() < 2) continue;
        const bool one_folder = std::ranges::all_of(files, [&](const PageFile& file) {
            return folder_of(*file.path) == folder_of(*files.front().path);
        });
        if (!one_folder) {
            set_undecided(files, duplicates);
            continue;
        }
        choose(files, page.bundle_page, duplicates);
    }
    return duplicates;
}

}  // namespace qel::hugo
