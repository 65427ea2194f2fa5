#pragma once
// The settings of a Hugo site as the import reads them.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

inline constexpr std::string_view CONFIG_NAMES[] = {
    "hugo.toml",   "hugo.yaml",   "hugo.yml",
    "config.toml", "config.yaml", "config.yml",
    "config/_default/hugo.toml",   "config/_default/hugo.yaml",
    "config/_default/config.toml", "config/_default/config.yaml"};

// A list setting as Hugo reads one: the texts of a list, or the words of a text.
std::vector<std::string> setting_list(const HugoValue& value);
// The same in lower case; empty for no value.
std::vector<std::string> lower_case_setting_list(const HugoValue* value);
// The settings as a settings file gives them; a document that is not a table gives the defaults.
HugoSite site_from_settings(const HugoValue& settings);
// The Hugo folder, its settings file and its content and static folders, which must lie inside
// it; every failure is a 7009 and nothing has been written.
std::variant<HugoFolder, Diagnostic> read_hugo_config(const std::filesystem::path& folder);

}  // namespace qel::hugo
