// Reading a Hugo site's settings: the file Hugo reads, the keys the import uses, and the folders
// that must stay inside the site.
#include "hugo_settings.h"

#include <algorithm>

#include <fmt/format.h>

#include "config.h"
#include "goregex.h"
#include "htmlscan.h"
#include "hugo_front_matter.h"
#include "hugo_mounts.h"
#include "hugo_themes.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;

const std::string* as_text(const HugoValue& value) { return std::get_if<std::string>(&value.node); }
const HugoTable* as_table(const HugoValue& value) { return std::get_if<HugoTable>(&value.node); }

bool is_true_ci(const HugoValue& table, std::string_view lower_key) { return hugo_true(lookup_ci(table, lower_key)); }

std::vector<std::pair<std::string, std::string>> permalink_pairs(const HugoValue* permalinks) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const HugoTable* entries = permalinks ? as_table(*permalinks) : nullptr;
    if (!entries) return pairs;
    for (const auto& [key, value] : *entries) {
        if (const std::string* pattern = as_text(value)) {
            pairs.emplace_back(textutil::to_lower(key), *pattern);
        } else if (const HugoTable* page = as_table(value); page && htmlscan::ascii_lowercase(key) == "page") {
            for (const auto& [page_key, page_value] : *page) {
                if (const std::string* pattern = as_text(page_value)) {
                    pairs.emplace_back(textutil::to_lower(page_key), *pattern);
                }
            }
        }
    }
    return pairs;
}

// The value at a path of nested tables, such as markup.goldmark.parser.autoHeadingIDType.
const HugoValue* nested_value(const HugoValue& settings, std::initializer_list<std::string_view> keys) {
    const HugoValue* level = &settings;
    for (std::string_view key : keys) {
        const HugoTable* entries = as_table(*level);
        if (!entries || entries->empty()) return nullptr;
        level = lookup_ci(*level, key);
        if (!level) return nullptr;
    }
    return level;
}

const std::string* nested_text(const HugoValue& settings, std::initializer_list<std::string_view> keys) {
    const HugoValue* value = nested_value(settings, keys);
    return value ? as_text(*value) : nullptr;
}

// The markup settings that one table holds (a settings file's `markup`, or a whole markup file)
// over those read before.
void read_markup(HugoSite& site, const HugoValue& markup) {
    if (const std::string* style = nested_text(markup, {"goldmark", "parser", "autoheadingidtype"})) {
        site.heading_id_style = textutil::to_lower(*style);
    }
    if (const HugoValue* unsafe = nested_value(markup, {"goldmark", "renderer", "unsafe"})) site.raw_html = hugo_true(unsafe);
}

const std::string* text_setting(const HugoValue& settings, std::string_view key) {
    const HugoValue* value = lookup_ci(settings, key);
    return value ? as_text(*value) : nullptr;
}

// uglyURLs as Hugo reads it: a flag for every section, which an integer is not, or a table with a
// flag for each section it names.
void read_ugly_urls(HugoSite& site, const HugoValue& value) {
    site.ugly_urls = false;
    site.ugly_sections.clear();
    if (const HugoTable* sections = as_table(value)) {
        for (const auto& [section, flag] : *sections) {
            if (hugo_true(&flag)) site.ugly_sections.push_back(textutil::to_lower(section));
        }
    } else if (value.kind != yamlx::ScalarKind::integer) {
        site.ugly_urls = hugo_true(&value);
    }
}

// The static folders in the order Hugo lays them over each other: staticDir, then staticDir0 to
// staticDir10, each a folder or a list of them. The default "static" holds only without any.
std::vector<std::string> static_dirs(const HugoValue& settings) {
    std::vector<std::string> dirs;
    bool any = false;
    for (int number = -1; number <= 10; ++number) {
        const HugoValue* value = lookup_ci(settings, number < 0 ? std::string("staticdir") : ::fmt::format("staticdir{}", number));
        std::optional<std::vector<std::string>> list = value ? value_string_list(*value) : std::nullopt;
        if (!list) continue;
        any = true;
        std::ranges::move(*list, std::back_inserter(dirs));
    }
    return any ? dirs : std::vector<std::string>{"static"};
}

// The folders of the taxonomies a settings table names, where it has a table of them.
std::optional<std::vector<std::string>> taxonomy_folders(const HugoValue& settings) {
    const HugoValue* setting = lookup_ci(settings, "taxonomies");
    const HugoTable* taxonomies = setting ? as_table(*setting) : nullptr;
    if (!taxonomies) return std::nullopt;
    std::vector<std::string> folders;
    for (const auto& [singular, plural] : *taxonomies) {
        if (const std::string* folder = nonempty_text(&plural)) folders.push_back(*folder);
    }
    return folders;
}

// The settings of a table that decide the addresses of pages, where it sets them: the site's, or a
// language's in place of the site's.
void read_address_settings(HugoSite& site, const HugoValue& settings) {
    if (const HugoValue* permalinks = lookup_ci(settings, "permalinks")) site.permalink_patterns = permalink_pairs(permalinks);
    if (const HugoValue* ugly = lookup_ci(settings, "uglyurls")) read_ugly_urls(site, *ugly);
    if (const HugoValue* lower = lookup_ci(settings, "disablepathtolower")) site.lowercase_paths = !hugo_true(lower);
    if (const HugoValue* accents = lookup_ci(settings, "removepathaccents")) site.remove_path_accents = hugo_true(accents);
    // A language's own taxonomies stand in for the site's: its pages have terms of those alone.
    if (auto taxonomies = taxonomy_folders(settings)) site.taxonomies = std::move(*taxonomies);
}

// The settings that moved the addresses of every page in ways the import doesn't follow, as the
// settings name them: an HTML output format's own path, file name or media type, and a host of
// its own for each language, for which Hugo wrote each language below a folder of its own.
std::vector<std::string> unfollowed_address_settings(const HugoValue& settings) {
    std::vector<std::string> found;
    const HugoValue* formats = lookup_ci(settings, "outputformats");
    for (const auto& [format, value] : formats && as_table(*formats) ? *as_table(*formats) : HugoTable{}) {
        if (htmlscan::ascii_lowercase(format) != "html" || !as_table(value)) continue;
        for (const auto& [key, setting] : *as_table(value)) {
            const std::string lower = htmlscan::ascii_lowercase(key);
            if (lower == "path" || lower == "basename" || lower == "nougly" || lower == "mediatype") {
                found.push_back(::fmt::format("outputFormats.{}.{}", format, key));
            }
        }
    }
    const HugoValue* languages = lookup_ci(settings, "languages");
    for (const auto& [language, value] : languages && as_table(*languages) ? *as_table(*languages) : HugoTable{}) {
        if (const HugoEntry* base = lookup_entry_ci(value, "baseurl")) {
            found.push_back(::fmt::format("languages.{}.{}", language, base->first));
        }
    }
    return found;
}

// The content folder of each language of a languages table: its own contentDir, else the site's.
std::vector<LanguageFolder> language_content_dirs(const HugoValue* languages, const std::string& site_folder) {
    std::vector<LanguageFolder> folders;
    const HugoTable* entries = languages ? as_table(*languages) : nullptr;
    if (!entries) return folders;
    for (const auto& [key, value] : *entries) {
        const std::string* dir = nonempty_text(lookup_ci(value, "contentdir"));
        folders.push_back({textutil::to_lower(key), dir ? clean_folder(*dir) : site_folder,
                           dir ? ::fmt::format("languages.{}.contentDir", key) : std::string("contentDir")});
    }
    return folders;
}

// Whether two folder settings name one folder: "content/en/" and "./content/en" do.
bool same_folder(std::string_view one, std::string_view other) { return clean_folder(one) == clean_folder(other); }

// A flag a table sets, none when it doesn't.
std::optional<bool> set_flag(const HugoValue& table, std::string_view lower_key) {
    const HugoValue* value = lookup_ci(table, lower_key);
    return value ? std::optional(hugo_true(value)) : std::nullopt;
}

LanguageRules language_rules(const HugoValue& language) {
    LanguageRules rules{set_flag(language, "builddrafts"), set_flag(language, "buildfuture"), set_flag(language, "buildexpired"), {}, {}};
    if (const HugoValue* kinds = lookup_ci(language, "disablekinds")) rules.disabled_kinds = setting_list(*kinds);
    if (const HugoValue* cascade = lookup_ci(language, "cascade")) rules.cascade = *cascade;
    return rules;
}

// The languages of a languages table that are disabled, their own time zones and the settings
// that keep their pages back.
void read_language_settings(HugoSite& site, const HugoValue* languages) {
    const HugoTable* entries = languages ? as_table(*languages) : nullptr;
    if (!entries) return;
    for (const auto& [key, value] : *entries) {
        const std::string language = textutil::to_lower(key);
        if (hugo_true(lookup_ci(value, "disabled"))) site.disabled_languages.emplace_back(language, ::fmt::format("languages.{}.disabled", key));
        if (const std::string* zone = nonempty_text(lookup_ci(value, "timezone"))) site.language_time_zones[language] = *zone;
        site.language_rules[language] = language_rules(value);
    }
}

// outputs: the output formats of each kind of page, lower-cased.
std::map<std::string, std::vector<std::string>> kind_outputs(const HugoValue* outputs) {
    std::map<std::string, std::vector<std::string>> kinds;
    if (const HugoTable* entries = outputs ? as_table(*outputs) : nullptr) {
        for (const auto& [kind, formats] : *entries) kinds[textutil::to_lower(kind)] = lower_case_setting_list(&formats);
    }
    return kinds;
}

// The settings that decide which pages Hugo publishes beyond drafts and dates.
void read_publication_settings(HugoSite& site, const HugoValue& settings) {
    site.date_sources = date_sources(lookup_ci(settings, "frontmatter"));
    if (const std::string* zone = nonempty_text(lookup_ci(settings, "timezone"))) site.time_zone = *zone;
    site.git_info = is_true_ci(settings, "enablegitinfo");
    if (const HugoValue* patterns = lookup_ci(settings, "ignorefiles")) site.ignore_files = setting_list(*patterns);
    for (const std::string& pattern : site.ignore_files) {
        if (goregex::Regex::compile(pattern)) continue;
        site.undecided_settings.push_back(
            ::fmt::format("ignoreFiles '{}': qel can't match this pattern as Hugo does", pattern));
    }
    for (std::string& language : lower_case_setting_list(lookup_ci(settings, "disablelanguages"))) {
        site.disabled_languages.emplace_back(std::move(language), "disableLanguages");
    }
    read_language_settings(site, lookup_ci(settings, "languages"));
    // Hugo 0.111 matches the kinds as written: "Section" disables nothing, and feeds only "RSS".
    if (const HugoValue* kinds = lookup_ci(settings, "disablekinds")) site.disabled_kinds = setting_list(*kinds);
    site.kind_outputs = kind_outputs(lookup_ci(settings, "outputs"));
    if (const HugoValue* cascade = lookup_ci(settings, "cascade")) site.cascade = *cascade;
}

Diagnostic hugo_folder_error(std::string message) { return diag::make_diagnostic(7009, std::move(message)); }

// A folder setting that leads out of the Hugo folder would let the import read anything, such as
// the whole file system for staticDir = "/".
std::optional<Diagnostic> outside_folder(const HugoFolder& hugo, std::string_view key, std::string_view value) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(hugo.folder / fs::path(value), error);
    if (!error && lies_inside(hugo.folder, resolved)) return std::nullopt;
    return hugo_folder_error(::fmt::format("{} {} leads out of the Hugo site {}; nothing was read", key,
                                           config::toml_quote(value), paths::folder_display(hugo.folder)));
}

constexpr std::string_view SETTINGS_FOLDERS[] = {"config/_default", "config/production"};

bool is_settings_file_name(const fs::path& path) {
    const std::string extension = htmlscan::ascii_lowercase(path.extension().string());
    return extension == ".toml" || extension == ".yaml" || extension == ".yml" || extension == ".json";
}

// Appends the settings files below `folder` as Hugo's walk meets them: entries in name order, a
// folder's files where the folder stands. Links to folders are not followed, as Hugo doesn't.
void walk_settings_folder(const fs::path& folder, std::vector<fs::path>& files) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        entries.push_back(entry->path());
    }
    std::ranges::sort(entries, {}, [](const fs::path& entry) { return entry.filename().string(); });
    for (const fs::path& entry : entries) {
        std::error_code status_error;
        if (fs::is_directory(fs::symlink_status(entry, status_error))) {
            walk_settings_folder(entry, files);
        } else if (is_settings_file_name(entry) && fs::is_regular_file(entry, status_error)) {
            files.push_back(entry);
        }
    }
}

// The settings files Hugo 0.111 reads when it builds the site with `hugo`, in the order it merges
// them: the first of the names at the top of the site, then the files of the settings folders of
// every environment and of production.
std::vector<fs::path> settings_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (std::string_view name : CONFIG_NAMES) {
        std::error_code error;
        if (fs::is_regular_file(folder / name, error)) {
            files.push_back(folder / name);
            break;
        }
    }
    for (std::string_view below : SETTINGS_FOLDERS) walk_settings_folder(folder / below, files);
    return files;
}

// Where Hugo puts what a file of the settings folders sets: a hugo or config file at the top, any
// other under its name (permalinks.toml under permalinks), and one named with a language under
// that language (menus.fi.toml under languages.fi.menus, languages.fi.toml under languages.fi).
HugoValue placed_settings(const fs::path& file, HugoValue settings) {
    const std::string name = file.stem().string();
    if (name == "hugo" || name == "config") return settings;
    const std::size_t dot = name.rfind('.');
    const std::string base = name.substr(0, dot);
    std::vector<std::string> keys{base};
    if (dot != std::string::npos && dot + 1 < name.size()) {
        keys = {"languages", name.substr(dot + 1)};
        if (base == "menu" || base == "menus") keys.emplace_back("menus");
        if (base == "params") keys.emplace_back("params");
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) settings = HugoValue{HugoTable{{*key, std::move(settings)}}};
    return settings;
}

// Settings read later over those before, as Hugo merges them: a table into a table key by key,
// whatever the keys' case, any other value in place of the one before.
void merge_settings(HugoValue& into, const HugoValue& over) {
    auto* target = std::get_if<HugoTable>(&into.node);
    if (!target || !as_table(over)) {
        into = over;
        return;
    }
    for (const HugoEntry& entry : *as_table(over)) {
        const std::string key = htmlscan::ascii_lowercase(entry.first);
        // Of the spellings of one key, the one Hugo takes goes in.
        if (lookup_entry_ci(over, key) != &entry) continue;
        const HugoEntry* kept = lookup_entry_ci(into, key);
        if (!kept) {
            target->push_back(entry);
            continue;
        }
        const auto kept_at = static_cast<std::size_t>(kept - target->data());
        merge_settings((*target)[kept_at].second, entry.second);
        for (std::size_t at = target->size(); at-- > 0;) {
            if (at != kept_at && htmlscan::ascii_lowercase((*target)[at].first) == key) target->erase(target->begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
}

}  // namespace

std::string clean_folder(std::string_view folder) {
    std::string path = fs::path(folder).lexically_normal().generic_string();
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    return path;
}

std::vector<std::string> setting_list(const HugoValue& value) {
    if (const std::string* text = as_text(value)) {
        std::vector<std::string> words;
        for (std::string_view word : text::split_white_space(*text)) words.emplace_back(word);
        return words;
    }
    std::vector<std::string> items;
    if (const HugoList* list = std::get_if<HugoList>(&value.node)) {
        for (const HugoValue& item : *list) {
            if (const std::string* text = as_text(item)) items.push_back(*text);
        }
    }
    return items;
}

std::vector<std::string> lower_case_setting_list(const HugoValue* value) {
    std::vector<std::string> words = value ? setting_list(*value) : std::vector<std::string>{};
    for (std::string& word : words) word = textutil::to_lower(word);
    return words;
}

HugoSite site_from_settings(const HugoValue& settings) {
    HugoSite site;
    if (!as_table(settings)) return site;
    read_address_settings(site, settings);
    site.mounts = read_mounts(lookup_ci(settings, "module"));
    if (const std::string* dir = text_setting(settings, "contentdir")) site.content_dir = clean_folder(*dir);
    if (const std::string* dir = nonempty_text(lookup_ci(settings, "assetdir"))) site.asset_dir = *dir;
    if (const std::string* dir = nonempty_text(lookup_ci(settings, "themesdir"))) site.themes_dir = *dir;
    site.static_dirs = static_dirs(settings);
    if (const std::string* lang = text_setting(settings, "defaultcontentlanguage")) {
        site.default_language = textutil::to_lower(*lang);
    }
    const HugoValue* languages = lookup_ci(settings, "languages");
    if (languages && as_table(*languages)) {
        for (const auto& [key, value] : *as_table(*languages)) {
            site.site_languages.push_back(textutil::to_lower(key));
            site.language_settings.emplace(textutil::to_lower(key), value);
        }
    }
    site.unfollowed_address_settings = unfollowed_address_settings(settings);
    // Hugo reads a language's pages from its own contentDir when it has one, else from the site's.
    std::vector<LanguageFolder> folders = language_content_dirs(languages, site.content_dir);
    for (const LanguageFolder& language : folders) {
        if (language.language == site.default_language) site.content_dir = language.folder;
    }
    for (LanguageFolder& language : folders) {
        if (language.language != site.default_language && !same_folder(language.folder, site.content_dir)) {
            site.other_language_folders.push_back(std::move(language));
        }
    }
    if (const HugoValue* markup = lookup_ci(settings, "markup")) read_markup(site, *markup);
    site.inline_shortcodes = is_true_ci(settings, "enableinlineshortcodes");
    if (const std::string* base = text_setting(settings, "baseurl");
        base && (base->starts_with("http://") || base->starts_with("https://")) && !config::web_address_problem(*base)) {
        site.hugo_base_url = *base;
    }
    if (const std::string* title = text_setting(settings, "title")) site.site_title = *title;
    site.build_drafts = is_true_ci(settings, "builddrafts");
    site.build_future = is_true_ci(settings, "buildfuture");
    site.build_expired = is_true_ci(settings, "buildexpired");
    read_publication_settings(site, settings);
    // Only a site of several languages puts the default one below its code; Hugo doesn't count
    // the languages it disables.
    const auto enabled = std::ranges::count_if(site.site_languages, [&](const std::string& language) {
        return std::ranges::find(site.disabled_languages, language, &std::pair<std::string, std::string>::first) ==
               site.disabled_languages.end();
    });
    site.several_languages = enabled > 1;
    site.language_hosts = std::ranges::any_of(site.language_settings, [](const auto& language) { return lookup_ci(language.second, "baseurl"); });
    site.default_language_in_subdir = is_true_ci(settings, "defaultcontentlanguageinsubdir") && site.several_languages;
    site.default_language_files_in_subdir = is_true_ci(settings, "defaultcontentlanguageinsubdir") && site.site_languages.size() > 1;
    return site;
}

namespace {

// A settings file as a tree, or why it can't be read. JSON is read as the YAML it is, its tabs,
// which JSON allows only between values, as spaces, and its numbers as the floats Go reads.
std::variant<HugoValue, std::string> read_settings_file(const fs::path& file) {
    auto read = read_text_file(file);
    if (read.index() == 1) return ::fmt::format("can't read {}: {}", file.string(), std::get<1>(read).message);
    std::string& text = std::get<0>(read);
    const std::string extension = htmlscan::ascii_lowercase(file.extension().string());
    if (extension == ".json") std::ranges::replace(text, '\t', ' ');
    std::variant<HugoValue, std::string> parsed;
    if (extension == ".toml") {
        parsed = parse_toml_document(text);
    } else if (auto yaml = yamlx::parse_document(text); auto* value = std::get_if<yamlx::YamlValue>(&yaml)) {
        resolve_yaml_scalars(*value);
        if (extension == ".json") json_numbers(*value);
        parsed = std::move(*value);
    } else {
        parsed = std::get<yamlx::YamlError>(yaml).message;
    }
    if (auto* message = std::get_if<std::string>(&parsed)) return ::fmt::format("{}: {}", file.string(), *message);
    return parsed;
}

// What the import leaves unread of the Hugo site's settings, and what the user can do.
std::vector<std::string> unread_settings(const HugoSite& site) {
    std::vector<std::string> notes;
    for (const LanguageFolder& language : site.other_language_folders) {
        notes.push_back(::fmt::format("content of language {0} is in {1} ({2}): not read; qel reads one content folder, so copy "
                                      "its pages into {3} as NAME.{0}.md and import again",
                                      language.language, language.folder, language.setting, site.content_dir));
    }
    return notes;
}

}  // namespace

PublicationRules publication_rules(const HugoSite& site, std::string_view language) {
    PublicationRules rules{site.build_drafts,     "buildDrafts",  site.build_future,
                           site.build_expired,    &site.disabled_kinds, "disableKinds",
                           site.cascade ? &*site.cascade : nullptr, "the site's cascade"};
    const auto own = site.language_rules.find(language);
    if (own == site.language_rules.end()) return rules;
    const LanguageRules& set = own->second;
    if (set.build_drafts) {
        rules.build_drafts = *set.build_drafts;
        rules.drafts_setting = ::fmt::format("languages.{}.buildDrafts", language);
    }
    rules.build_future = set.build_future.value_or(rules.build_future);
    rules.build_expired = set.build_expired.value_or(rules.build_expired);
    if (set.disabled_kinds) {
        rules.disabled_kinds = &*set.disabled_kinds;
        rules.disabled_kinds_setting = ::fmt::format("languages.{}.disableKinds", language);
    }
    if (set.cascade) {
        rules.cascade = &*set.cascade;
        rules.cascade_setting = ::fmt::format("the cascade of languages.{}", language);
    }
    return rules;
}

std::vector<std::string> language_taxonomies(const HugoSite& site, std::string_view language) {
    const auto found = site.language_settings.find(language);
    std::optional<std::vector<std::string>> own = found == site.language_settings.end() ? std::nullopt : taxonomy_folders(found->second);
    return own ? std::move(*own) : site.taxonomies;
}

HugoSite language_site(const HugoSite& site, std::string_view language) {
    HugoSite own = site;
    if (const auto found = site.language_settings.find(language); found != site.language_settings.end()) {
        read_address_settings(own, found->second);
    }
    return own;
}

FolderSettings read_folder_settings(const fs::path& folder, const fs::path& tree) {
    FolderSettings found;
    for (const fs::path& file : settings_files(folder)) {
        auto parsed = read_settings_file(file);
        if (auto* message = std::get_if<std::string>(&parsed)) {
            found.top_unreadable = found.top_unreadable || (found.files.empty() && file.parent_path() == folder);
            found.unreadable.push_back(std::move(*message));
            continue;
        }
        merge_settings(found.settings, placed_settings(file, std::move(std::get<HugoValue>(parsed))));
        found.files.push_back(paths::slash_path(tree, file));
    }
    return found;
}

std::variant<HugoFolder, Diagnostic> read_hugo_config(const fs::path& folder) {
    std::error_code error;
    HugoFolder hugo{fs::canonical(folder, error), {}};
    if (error) return hugo_folder_error(::fmt::format("can't read {}: {}", paths::folder_display(folder), error.message()));
    FolderSettings read = read_folder_settings(hugo.folder, hugo.folder);
    if (read.files.empty() && read.unreadable.empty() && !fs::is_directory(hugo.folder / "content", error)) {
        return hugo_folder_error(::fmt::format("{} is not a Hugo site: it has no hugo.toml, config.toml or content/",
                                               paths::folder_display(hugo.folder)));
    }
    // Hugo builds no site whose settings it can't read; qel's readers may refuse what Hugo's take,
    // so only the file at the top, which the site can't do without, stops the import.
    if (read.top_unreadable) return hugo_folder_error(std::move(read.unreadable.front()));
    hugo.site = site_from_settings(read.settings);
    hugo.site.settings_files = std::move(read.files);
    for (const std::string& message : read.unreadable) {
        hugo.site.undecided_settings.push_back(::fmt::format("{}, which Hugo read too, may hold settings that keep pages back", message));
    }
    hugo.site.unread_settings = unread_settings(hugo.site);
    collect_themes(hugo, read.settings);
    follow_content_mounts(hugo);
    if (auto outside = outside_folder(hugo, "contentDir", hugo.site.content_dir)) return *outside;
    for (const std::string& dir : hugo.site.static_dirs) {
        if (auto outside = outside_folder(hugo, "staticDir", dir)) return *outside;
    }
    return hugo;
}

}  // namespace qel::hugo
