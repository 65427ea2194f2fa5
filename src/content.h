#pragma once
// The content scan of content/: page files, language versions and what else a folder holds.

#include <optional>
#include <string_view>

namespace qel::content {

// The language code of a language file name (fi for index.fi.md, pt-BR for index.pt-BR.md), a
// part of the name; nothing for index.md and every other name.
std::optional<std::string_view> index_file_language(std::string_view name);

}  // namespace qel::content
