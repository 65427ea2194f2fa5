#include "hugo_bundles.h"

#include <algorithm>

namespace qel::hugo {

std::vector<std::string> bundle_folders(std::span<const std::string> page_files, const LanguageContext& languages) {
    std::vector<std::string> folders;
    for (const std::string& path : page_files) {
        if (split_language_suffix(languages, content_stem(path)).base == "index") {
            folders.emplace_back(folder_of(path));
        }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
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

}  // namespace qel::hugo
