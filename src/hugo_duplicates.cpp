#include "hugo_duplicates.h"

#include <algorithm>

#include <fmt/format.h>

#include "htmlscan.h"

namespace qel::hugo {

namespace {

std::string_view extension_of(std::string_view path) {
    const std::string_view name = last_segment(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

struct PageFile {
    const std::string* path;
    std::string base;
    // The name holds the default language's code (a.de.md).
    bool default_code;
};

// Whether Hugo reads `coded` and passes over `plain`: the same name and extension, one without a
// language code and one with the default language's.
bool code_wins(const PageFile& plain, const PageFile& coded) {
    return !plain.default_code && coded.default_code && folder_of(*plain.path) == folder_of(*coded.path) && plain.base == coded.base &&
           extension_of(*plain.path) == extension_of(*coded.path);
}

}  // namespace

DuplicatePages find_duplicate_pages(std::span<const std::string> page_files, const LanguageContext& languages) {
    // Hugo's content tree is keyed by the lower-cased path, so a difference in case makes no other page.
    std::map<std::string, std::vector<PageFile>> pages;
    for (const std::string& path : page_files) {
        const std::string_view stem = content_stem(path);
        const LanguageSplit split = split_language_suffix(languages, stem);
        const bool default_code = !split.lang && stem.size() > split.base.size() &&
                                  stem.substr(split.base.size() + 1) == languages.default_language;
        const std::string key = htmlscan::ascii_lowercase(::fmt::format("{}/{}\n{}", folder_of(path), split.base, split.lang.value_or("")));
        pages[key].push_back({&path, split.base, default_code});
    }
    DuplicatePages duplicates;
    for (const auto& [key, files] : pages) {
        if (files.size() < 2) continue;
        if (files.size() == 2 && (code_wins(files[0], files[1]) || code_wins(files[1], files[0]))) {
            const bool first_wins = files[0].default_code;
            duplicates.passed_over.emplace(*files[first_wins ? 1 : 0].path, *files[first_wins ? 0 : 1].path);
            continue;
        }
        for (const PageFile& file : files) {
            std::vector<std::string>& others = duplicates.undecided[*file.path];
            for (const PageFile& other : files) {
                if (other.path != file.path) others.push_back(*other.path);
            }
        }
    }
    return duplicates;
}

}  // namespace qel::hugo
