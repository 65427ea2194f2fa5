#pragma once
// The settings of a Hugo site as the import reads them.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

// The names of the settings file at the top of a site, in the order Hugo 0.111 looks for them;
// it reads the first it finds.
inline constexpr std::string_view CONFIG_NAMES[] = {"hugo.toml",   "hugo.yaml",   "hugo.yml",   "hugo.json",
                                                    "config.toml", "config.yaml", "config.yml", "config.json"};

// A folder setting as Hugo uses it: joined to the site's folder, which cleans it without looking at
// the disk, so content/../content_fi is content_fi even where content/ doesn't exist.
std::string clean_folder(std::string_view folder);
// A list setting as Hugo reads one: the texts of a list, or the words of a text.
std::vector<std::string> setting_list(const HugoValue& value);
// The same in lower case; empty for no value.
std::vector<std::string> lower_case_setting_list(const HugoValue* value);
// The settings as a settings file gives them; a document that is not a table gives the defaults.
HugoSite site_from_settings(const HugoValue& settings);
// The settings for the pages of a language: those of its languages table that decide addresses
// (permalinks, uglyURLs, disablePathToLower, removePathAccents) in place of the site's.
HugoSite language_site(const HugoSite& site, std::string_view language);
// The folders of a language's taxonomies: its own where its table names them, else the site's.
std::vector<std::string> language_taxonomies(const HugoSite& site, std::string_view language);
// The settings that keep a language's pages back: the language's own where its table sets them,
// else the site's. The pointers lead into `site`.
struct PublicationRules {
    bool build_drafts = false;
    // "buildDrafts", or "languages.fr.buildDrafts".
    std::string drafts_setting = "buildDrafts";
    bool build_future = false;
    bool build_expired = false;
    const std::vector<std::string>* disabled_kinds = nullptr;
    // "disableKinds", or "languages.fr.disableKinds".
    std::string disabled_kinds_setting = "disableKinds";
    const HugoValue* cascade = nullptr;
    std::string cascade_setting = "the site's cascade";
};
PublicationRules publication_rules(const HugoSite& site, std::string_view language);
// The settings of a site's or a theme's folder as Hugo merges them: the first file of
// CONFIG_NAMES at its top, then the files of config/_default/ and config/production/.
struct FolderSettings {
    HugoValue settings{HugoTable{}};
    // The files read, below the tree given, in the order merged.
    std::vector<std::string> files;
    // Why each file that can't be read can't, with its full path.
    std::vector<std::string> unreadable;
    // The file at the top is among them.
    bool top_unreadable = false;
};
FolderSettings read_folder_settings(const std::filesystem::path& folder, const std::filesystem::path& tree);
// The Hugo folder with its settings as Hugo builds the site with `hugo`: the file at the top and the
// files of config/_default/ and config/production/ merged; its content and static folders must lie
// inside it. Every failure is a 7009 and nothing has been written.
std::variant<HugoFolder, Diagnostic> read_hugo_config(const std::filesystem::path& folder);

}  // namespace qel::hugo
