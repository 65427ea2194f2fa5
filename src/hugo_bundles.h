#pragma once
// Hugo's page bundles: the folders whose index file makes one page of them and their files.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

// The folders that hold an "index" page file, each once, in byte order; `page_files` are the files
// Hugo made pages of.
std::vector<std::string> bundle_folders(std::span<const std::string> page_files, const LanguageContext& languages);
// The first bundle folder in byte order that holds `path`; `bundle_folders` is in byte order.
std::optional<std::string> enclosing_bundle(std::span<const std::string> bundle_folders, std::string_view path);

}  // namespace qel::hugo
