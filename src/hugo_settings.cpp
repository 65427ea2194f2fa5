// Reading a Hugo site's settings: the file Hugo reads, the keys the import uses, and the folders
// that must stay inside the site.
#include "hugo_settings.h"

#include <algorithm>

#include <fmt/format.h>

#include "config.h"
#include "goregex.h"
#include "htmlscan.h"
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

// The languages.XX.contentDir entries of a languages table.
std::vector<LanguageFolder> language_content_dirs(const HugoValue* languages) {
    std::vector<LanguageFolder> folders;
    const HugoTable* entries = languages ? as_table(*languages) : nullptr;
    if (!entries) return folders;
    for (const auto& [key, value] : *entries) {
        if (const std::string* dir = nonempty_text(lookup_ci(value, "contentdir"))) folders.push_back({textutil::to_lower(key), *dir});
    }
    return folders;
}

// The languages of a languages table that are disabled, and their own time zones.
void read_language_settings(HugoSite& site, const HugoValue* languages) {
    const HugoTable* entries = languages ? as_table(*languages) : nullptr;
    if (!entries) return;
    for (const auto& [key, value] : *entries) {
        const std::string language = textutil::to_lower(key);
        if (hugo_true(lookup_ci(value, "disabled"))) site.disabled_languages.emplace_back(language, ::fmt::format("languages.{}.disabled", key));
        if (const std::string* zone = nonempty_text(lookup_ci(value, "timezone"))) site.language_time_zones[language] = *zone;
    }
}

// The mounts of the content folder that pick files by name, which the import doesn't follow.
bool has_filtered_content_mount(const HugoValue* module) {
    const HugoValue* mounts = module ? lookup_ci(*module, "mounts") : nullptr;
    const HugoList* list = mounts ? std::get_if<HugoList>(&mounts->node) : nullptr;
    return list && std::ranges::any_of(*list, [](const HugoValue& mount) {
               const std::string* target = nonempty_text(lookup_ci(mount, "target"));
               const bool content = target && text::trim(*target).starts_with("content");
               return content && (lookup_ci(mount, "includefiles") || lookup_ci(mount, "excludefiles"));
           });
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
    site.disabled_kinds = lower_case_setting_list(lookup_ci(settings, "disablekinds"));
    site.kind_outputs = kind_outputs(lookup_ci(settings, "outputs"));
    if (const HugoValue* cascade = lookup_ci(settings, "cascade")) site.cascade = *cascade;
    if (has_filtered_content_mount(lookup_ci(settings, "module"))) {
        site.undecided_settings.emplace_back("module.mounts: a mount of the content folder picks files by name, which qel doesn't follow");
    }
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

std::optional<fs::path> find_config_file(const fs::path& folder) {
    for (std::string_view name : CONFIG_NAMES) {
        std::error_code error;
        const fs::path path = folder / name;
        if (fs::exists(path, error) && !fs::is_directory(path, error)) return path;
    }
    return std::nullopt;
}

}  // namespace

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
    site.permalink_patterns = permalink_pairs(lookup_ci(settings, "permalinks"));
    if (const std::string* dir = text_setting(settings, "contentdir")) site.content_dir = *dir;
    if (const HugoValue* dirs = lookup_ci(settings, "staticdir")) {
        if (auto list = value_string_list(*dirs)) site.static_dirs = std::move(*list);
    }
    if (const std::string* lang = text_setting(settings, "defaultcontentlanguage")) {
        site.default_language = textutil::to_lower(*lang);
    }
    const HugoValue* languages = lookup_ci(settings, "languages");
    if (languages && as_table(*languages)) {
        for (const auto& [key, value] : *as_table(*languages)) site.site_languages.push_back(textutil::to_lower(key));
    }
    // Hugo reads a language's pages from its own contentDir when it has one.
    for (LanguageFolder& language : language_content_dirs(languages)) {
        if (language.language == site.default_language) {
            site.content_dir = std::move(language.folder);
        } else {
            site.other_language_folders.push_back(std::move(language));
        }
    }
    const HugoValue* taxonomies_setting = lookup_ci(settings, "taxonomies");
    if (const HugoTable* taxonomies = taxonomies_setting ? as_table(*taxonomies_setting) : nullptr) {
        site.taxonomies.clear();
        for (const auto& [singular, plural] : *taxonomies) {
            if (const std::string* folder = nonempty_text(&plural)) site.taxonomies.push_back(*folder);
        }
    }
    if (const HugoValue* markup = lookup_ci(settings, "markup")) read_markup(site, *markup);
    site.inline_shortcodes = is_true_ci(settings, "enableinlineshortcodes");
    if (const std::string* base = text_setting(settings, "baseurl");
        base && (base->starts_with("http://") || base->starts_with("https://")) && !config::web_address_problem(*base)) {
        site.hugo_base_url = *base;
    }
    if (const std::string* title = text_setting(settings, "title")) site.site_title = *title;
    site.ugly_urls = is_true_ci(settings, "uglyurls");
    site.build_future = is_true_ci(settings, "buildfuture");
    site.build_expired = is_true_ci(settings, "buildexpired");
    site.lowercase_paths = !is_true_ci(settings, "disablepathtolower");
    read_publication_settings(site, settings);
    // Only a site of several languages puts the default one below its code; Hugo doesn't count
    // the languages it disables.
    const auto enabled = std::ranges::count_if(site.site_languages, [&](const std::string& language) {
        return std::ranges::find(site.disabled_languages, language, &std::pair<std::string, std::string>::first) ==
               site.disabled_languages.end();
    });
    site.default_language_in_subdir = is_true_ci(settings, "defaultcontentlanguageinsubdir") && enabled > 1;
    return site;
}

namespace {

// A settings file as a tree, or why it can't be read.
std::variant<HugoValue, std::string> read_settings_file(const fs::path& file) {
    auto read = read_text_file(file);
    if (read.index() == 1) return ::fmt::format("can't read {}: {}", file.string(), std::get<1>(read).message);
    const std::string& text = std::get<0>(read);
    std::variant<HugoValue, std::string> parsed;
    if (file.extension() == ".toml") {
        parsed = parse_toml_document(text);
    } else if (auto yaml = yamlx::parse_document(text); auto* value = std::get_if<yamlx::YamlValue>(&yaml)) {
        resolve_yaml_scalars(*value);
        parsed = std::move(*value);
    } else {
        parsed = std::get<yamlx::YamlError>(yaml).message;
    }
    if (auto* message = std::get_if<std::string>(&parsed)) return ::fmt::format("{}: {}", file.string(), *message);
    return parsed;
}

// Where else Hugo reads markup settings, each file over those before: the markup file of the
// settings folder, then the settings of the production environment, which `hugo` builds for.
constexpr std::string_view MARKUP_FILES[] = {"config/_default/markup", "config/production/hugo", "config/production/config",
                                             "config/production/markup"};

void read_other_markup_files(HugoFolder& hugo) {
    for (std::string_view name : MARKUP_FILES) {
        for (std::string_view extension : {".toml", ".yaml", ".yml"}) {
            const fs::path file = hugo.folder / ::fmt::format("{}{}", name, extension);
            std::error_code error;
            if (!fs::is_regular_file(file, error) || paths::slash_path(hugo.folder, file) == hugo.site.config_name) continue;
            auto parsed = read_settings_file(file);
            if (const auto* message = std::get_if<std::string>(&parsed)) {
                hugo.site.unread_settings.push_back(::fmt::format("{}; its markup settings were not read", *message));
                continue;
            }
            const HugoValue& settings = std::get<HugoValue>(parsed);
            const HugoValue* markup = name.ends_with("/markup") ? &settings : lookup_ci(settings, "markup");
            if (markup) read_markup(hugo.site, *markup);
        }
    }
}

// The settings files of a folder of config/ that Hugo merges with the one read, by name; the
// markup files are read.
std::vector<std::string> settings_files_in(const HugoFolder& hugo, std::string_view folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(hugo.folder / "config" / folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code status_error;
        const std::string extension = entry->path().extension().string();
        const bool settings = extension == ".toml" || extension == ".yaml" || extension == ".yml" || extension == ".json";
        const std::string name = paths::slash_path(hugo.folder, entry->path());
        const bool markup = entry->path().stem() == "markup" && extension != ".json";
        if (settings && !markup && entry->is_regular_file(status_error) && name != hugo.site.config_name) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

std::vector<std::string> other_default_settings_files(const HugoFolder& hugo) { return settings_files_in(hugo, "_default"); }

// Whether outputs leaves HTML out for a kind of page.
bool outputs_without_html(const HugoValue& outputs) {
    return std::ranges::any_of(kind_outputs(&outputs), [](const auto& kind) { return std::ranges::find(kind.second, "html") == kind.second.end(); });
}

// Whether a languages table disables a language or gives one its own time zone.
bool languages_keep_back(const HugoValue& languages) {
    HugoSite site;
    read_language_settings(site, &languages);
    return !site.disabled_languages.empty() || !site.language_time_zones.empty();
}

// The settings of a settings file that may keep pages back, as the file writes their names.
std::vector<std::string> keep_back_settings(const HugoValue& settings) {
    static constexpr std::string_view always[] = {"ignorefiles", "disablelanguages", "frontmatter", "timezone",
                                                  "enablegitinfo", "cascade", "disablekinds"};
    std::vector<std::string> found;
    const HugoTable* entries = as_table(settings);
    if (!entries) return found;
    for (const auto& [key, value] : *entries) {
        const std::string lower = htmlscan::ascii_lowercase(key);
        const bool keeps_back = std::ranges::find(always, lower) != std::end(always) ||
                                ((lower == "buildfuture" || lower == "buildexpired") && !hugo_true(&value)) ||
                                (lower == "outputs" && outputs_without_html(value)) ||
                                (lower == "module" && has_filtered_content_mount(&value)) ||
                                (lower == "languages" && languages_keep_back(value));
        if (keeps_back) found.push_back(key);
    }
    return found;
}

// Settings files Hugo reads, beside or instead of the one read, that may keep pages back: the
// import can't tell which, so every page becomes a draft.
void note_undecided_files(HugoFolder& hugo) {
    std::vector<std::string> names;
    // JSON settings files qel doesn't read as the site's own, though Hugo may have.
    for (std::string_view name : {"hugo.json", "config.json"}) {
        std::error_code error;
        if (fs::is_regular_file(hugo.folder / name, error)) names.emplace_back(name);
    }
    std::ranges::move(other_default_settings_files(hugo), std::back_inserter(names));
    std::ranges::move(settings_files_in(hugo, "production"), std::back_inserter(names));
    const std::string_view read = hugo.site.config_name ? std::string_view(*hugo.site.config_name) : "hugo.toml";
    for (const std::string& name : names) {
        auto parsed = read_settings_file(hugo.folder / name);
        if (const auto* message = std::get_if<std::string>(&parsed)) {
            hugo.site.undecided_settings.push_back(
                ::fmt::format("{}, which Hugo read too, may hold settings that keep pages back", *message));
            continue;
        }
        // A file of config/ named after a setting holds that setting's value.
        const std::string stem = fs::path(name).stem().string();
        const HugoValue& settings = std::get<HugoValue>(parsed);
        const std::vector<std::string> found = stem == "hugo" || stem == "config"
                                                   ? keep_back_settings(settings)
                                                   : keep_back_settings(HugoValue{HugoTable{{stem, settings}}});
        if (found.empty()) continue;
        hugo.site.undecided_settings.push_back(::fmt::format("{} sets {}, which may keep pages back; qel reads these only from {}",
                                                             name, ::fmt::join(found, ", "), read));
    }
}

std::string language_not_read(const HugoSite& site, const LanguageFolder& language, std::string_view where) {
    const std::string_view settings = site.config_name ? std::string_view(*site.config_name) : "hugo.toml";
    const std::string remedy =
        language.language == site.default_language
            ? ::fmt::format("set contentDir = {} at the top of {} and import again", config::toml_quote(language.folder), settings)
            : ::fmt::format("qel reads one content folder, so copy its pages into {} as NAME.{}.md and import again",
                            site.content_dir, language.language);
    return ::fmt::format("content of language {} is in {} (languages.{}.contentDir{}): not read; {}", language.language,
                         language.folder, language.language, where, remedy);
}

// Whether two folder settings name one folder: "content/en/" and "./content/en" do.
bool same_folder(std::string_view one, std::string_view other) {
    const auto normal = [](std::string_view folder) {
        std::string path = fs::path(folder).lexically_normal().generic_string();
        while (path.size() > 1 && path.ends_with('/')) path.pop_back();
        return path;
    };
    return normal(one) == normal(other);
}

// What a settings file of config/_default/ that the import doesn't read would have changed. A
// content folder it names that is the one read needs nothing.
std::vector<std::string> unread_file_notes(const HugoFolder& hugo, const std::string& name) {
    auto parsed = read_settings_file(hugo.folder / name);
    const HugoValue* settings = std::get_if<HugoValue>(&parsed);
    std::vector<std::string> notes;
    bool names_content = false;
    if (const std::string* dir = settings ? text_setting(*settings, "contentdir") : nullptr) {
        names_content = true;
        if (!same_folder(*dir, hugo.site.content_dir)) {
            notes.push_back(::fmt::format("contentDir = {} is set in {}, which was not read; set it at the top of {} and import again",
                                          config::toml_quote(*dir), name, hugo.site.config_name.value_or("hugo.toml")));
        }
    }
    if (settings) {
        const bool languages_file = fs::path(name).stem() == "languages";
        for (const LanguageFolder& language : language_content_dirs(languages_file ? settings : lookup_ci(*settings, "languages"))) {
            names_content = true;
            if (language.language == hugo.site.default_language && same_folder(language.folder, hugo.site.content_dir)) continue;
            notes.push_back(language_not_read(hugo.site, language, ::fmt::format(" in {}", name)));
        }
    }
    if (!names_content) {
        notes.push_back(::fmt::format("{}: not read, only {} is; move any contentDir, languages, permalinks or markup settings "
                                      "into that file and import again",
                                      name, hugo.site.config_name.value_or("hugo.toml")));
    }
    return notes;
}

// What the import leaves unread of the Hugo site's settings, and what the user can do.
std::vector<std::string> unread_settings(const HugoFolder& hugo) {
    std::vector<std::string> notes;
    for (const LanguageFolder& language : hugo.site.other_language_folders) notes.push_back(language_not_read(hugo.site, language, ""));
    for (const std::string& name : other_default_settings_files(hugo)) {
        std::ranges::move(unread_file_notes(hugo, name), std::back_inserter(notes));
    }
    return notes;
}

}  // namespace

std::variant<HugoFolder, Diagnostic> read_hugo_config(const fs::path& folder) {
    std::error_code error;
    HugoFolder hugo{fs::canonical(folder, error), {}};
    if (error) return hugo_folder_error(::fmt::format("can't read {}: {}", paths::folder_display(folder), error.message()));
    if (const std::optional<fs::path> file = find_config_file(hugo.folder)) {
        auto parsed = read_settings_file(*file);
        if (auto* message = std::get_if<std::string>(&parsed)) return hugo_folder_error(std::move(*message));
        hugo.site = site_from_settings(std::get<HugoValue>(parsed));
        hugo.site.config_name = paths::slash_path(hugo.folder, *file);
        hugo.site.unread_settings = unread_settings(hugo);
        read_other_markup_files(hugo);
    } else if (!fs::is_directory(hugo.folder / "content", error)) {
        return hugo_folder_error(::fmt::format("{} is not a Hugo site: it has no hugo.toml, config.toml or content/",
                                               paths::folder_display(hugo.folder)));
    }
    note_undecided_files(hugo);
    if (auto outside = outside_folder(hugo, "contentDir", hugo.site.content_dir)) return *outside;
    for (const std::string& dir : hugo.site.static_dirs) {
        if (auto outside = outside_folder(hugo, "staticDir", dir)) return *outside;
    }
    return hugo;
}

}  // namespace qel::hugo
