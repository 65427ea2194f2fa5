#include "hugo.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "config.h"
#include "content.h"
#include "goregex.h"
#include "htmlscan.h"
#include "hugo_bundles.h"
#include "hugo_front_matter.h"
#include "hugo_mounts.h"
#include "paths.h"
#include "text.h"
#include "textutil/textutil.h"
#include "toml/text.h"
#include "toml/toml.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;

const std::string* as_text(const HugoValue& value) { return std::get_if<std::string>(&value.node); }
const HugoTable* as_table(const HugoValue& value) { return std::get_if<HugoTable>(&value.node); }

// A whole regular file, or why it can't be read. Anything else, such as a named pipe, is refused
// before it is opened, so it can't stop the import.
std::variant<std::string, paths::ReadFailure> read_text_file(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return paths::ReadFailure{error ? error.message() : "not a regular file"};
    return paths::read_regular_file(path);
}

// A text file, or nothing when it can't be read.
std::string read_text_or_empty(const fs::path& path) {
    auto read = read_text_file(path);
    return read.index() == 0 ? std::move(std::get<0>(read)) : std::string{};
}

}  // namespace

std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view last_segment(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ---- Records and file operations

bool lies_inside(const fs::path& tree, const fs::path& path) {
    return std::mismatch(tree.begin(), tree.end(), path.begin(), path.end()).first == tree.end();
}

Diagnostic import_diagnostic(std::error_code error, const fs::path& path) {
    return diag::make_diagnostic(9001, ::fmt::format("can't write {}: {}", paths::relative_display(path), error.message()));
}

std::optional<Diagnostic> copy_file_checked(const fs::path& source, const fs::path& target) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path folder = target.parent_path(); !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path()) {
        missing.push_back(folder);
        if (folder == folder.parent_path()) break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (!fs::create_directory(*folder, error) && error) return import_diagnostic(error, *folder);
    }
    // A link at the target is replaced, never written through.
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".qel-tmp");
    std::error_code ignored;
    fs::remove(temporary, ignored);
    if (fs::copy_file(source, temporary, error)) fs::rename(temporary, target, error);
    if (!error) return std::nullopt;
    fs::remove(temporary, ignored);
    return import_diagnostic(error, target);
}

std::vector<std::string> folder_image_entries(const fs::path& folder) {
    static constexpr std::string_view endings[] = {".jpg", ".jpeg", ".png", ".gif", ".webp", ".tif", ".tiff", ".bmp"};
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return names;
    for (const fs::directory_entry& entry : entries) {
        std::error_code status_error;
        if (!entry.is_regular_file(status_error) || status_error) continue;
        std::string name = text::valid_utf8(entry.path().filename().string());
        const std::string lower = htmlscan::ascii_lowercase(name);
        if (std::any_of(std::begin(endings), std::end(endings),
                        [&](std::string_view ending) { return lower.ends_with(ending); })) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::optional<std::string> first_folder_image(const fs::path& folder) {
    std::vector<std::string> names = folder_image_entries(folder);
    if (names.empty()) return std::nullopt;
    return *std::min_element(names.begin(), names.end());
}

std::string absolute_url_path(std::string_view address) {
    std::string path = address.starts_with('/') ? std::string(address) : "/" + std::string(address);
    if (!path.ends_with('/') && last_segment(path).find('.') == std::string_view::npos) path += '/';
    for (std::size_t at; (at = path.find("//")) != std::string::npos;) path.erase(at, 1);
    return path;
}

// ---- Values

std::vector<const HugoEntry*> hugo_entries(const HugoValue& table, std::string_view lower_key) {
    std::vector<const HugoEntry*> lower_case;
    std::vector<const HugoEntry*> capitals;
    const HugoTable* entries = as_table(table);
    if (!entries) return {};
    for (const HugoEntry& entry : *entries) {
        if (entry.first == lower_key) {
            lower_case.push_back(&entry);
        } else if (htmlscan::ascii_lowercase(entry.first) == lower_key) {
            capitals.push_back(&entry);
        }
    }
    // Hugo lower-cases each key in turn, so a spelling with capitals overwrites the lower-case one.
    return capitals.empty() ? lower_case : capitals;
}

const HugoEntry* lookup_entry_ci(const HugoValue& table, std::string_view lower_key) {
    const std::vector<const HugoEntry*> entries = hugo_entries(table, lower_key);
    return entries.empty() ? nullptr : entries.front();
}

const HugoValue* lookup_ci(const HugoValue& table, std::string_view lower_key) {
    const HugoEntry* entry = lookup_entry_ci(table, lower_key);
    return entry ? &entry->second : nullptr;
}

std::optional<bool> go_bool(std::string_view text) {
    static constexpr std::string_view go_true[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view go_false[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::ranges::find(go_true, text) != std::end(go_true)) return true;
    if (std::ranges::find(go_false, text) != std::end(go_false)) return false;
    return std::nullopt;
}

std::optional<bool> cast_bool(const HugoValue& value) {
    const std::string* text = as_text(value);
    if (!text) return std::nullopt;
    switch (value.kind) {
        case yamlx::ScalarKind::boolean:
            return yamlx::boolean_value(value);
        case yamlx::ScalarKind::integer: {
            // Hugo's conversion takes YAML's integers (Go's int) but not TOML's (int64).
            const auto number = yamlx::integer_value(value);
            if (value.from_toml || !number) return std::nullopt;
            return *number != 0;
        }
        case yamlx::ScalarKind::null:
            return false;
        case yamlx::ScalarKind::text:
            return go_bool(*text);
        default:
            return std::nullopt;
    }
}

std::optional<bool> hugo_flag(const HugoValue& value) { return cast_bool(value).value_or(false); }

bool hugo_true(const HugoValue* value) { return value && hugo_flag(*value) == true; }

std::optional<bool> hugo_key_flag(const HugoValue& table, std::string_view lower_key) {
    const std::vector<const HugoEntry*> entries = hugo_entries(table, lower_key);
    return entries.empty() ? false : agreed_reading(entries, hugo_flag);
}

void resolve_yaml_scalars(HugoValue& value) {
    if (auto* text = std::get_if<std::string>(&value.node)) {
        *text = yamlx::resolved_text(value);
    } else if (auto* list = std::get_if<HugoList>(&value.node)) {
        for (HugoValue& item : *list) resolve_yaml_scalars(item);
    } else {
        for (auto& [key, item] : std::get<HugoTable>(value.node)) resolve_yaml_scalars(item);
    }
}

namespace {

bool is_true_ci(const HugoValue& table, std::string_view lower_key) { return hugo_true(lookup_ci(table, lower_key)); }

}  // namespace

const std::string* nonempty_text(const HugoValue* value) {
    const std::string* text = value ? as_text(*value) : nullptr;
    return text && !text->empty() ? text : nullptr;
}

HugoValue convert_array_items(const toml::Table& table) {
    HugoTable entries;
    for (const toml::Entry& entry : table) {
        if (entry.item().kind() == toml::Kind::None) continue;
        entries.emplace_back(entry.key(), toml_value_tree(entry.item()));
    }
    return {std::move(entries)};
}

namespace {

yamlx::ScalarKind toml_scalar_kind(toml::Kind kind) {
    switch (kind) {
        case toml::Kind::Integer: return yamlx::ScalarKind::integer;
        case toml::Kind::Float: return yamlx::ScalarKind::floating;
        case toml::Kind::Boolean: return yamlx::ScalarKind::boolean;
        case toml::Kind::DateTime: return yamlx::ScalarKind::timestamp;
        default: return yamlx::ScalarKind::text;
    }
}

}  // namespace

HugoValue toml_table_convert(const toml::Value& value) {
    if (const std::string* text = value.as_string()) return {*text};
    if (const std::vector<toml::Value>* items = value.as_array()) {
        HugoList list;
        for (const toml::Value& item : *items) list.push_back(toml_table_convert(item));
        return {std::move(list)};
    }
    if (const toml::Table* table = value.as_inline_table()) return convert_array_items(*table);
    HugoValue scalar{std::string(text::trim(value.repr()))};
    scalar.bare = true;
    scalar.kind = toml_scalar_kind(value.kind());
    scalar.from_toml = true;
    return scalar;
}

HugoValue toml_value_tree(const toml::Item& item) {
    if (const toml::Value* value = item.value()) return toml_table_convert(*value);
    if (const toml::Table* table = item.table()) return convert_array_items(*table);
    if (const toml::ArrayOfTables* tables = item.array_of_tables()) {
        HugoList list;
        for (const toml::Table& table : *tables) list.push_back(convert_array_items(table));
        return {std::move(list)};
    }
    return {std::string{}};
}

std::variant<HugoValue, std::string> parse_toml_document(std::string_view text) {
    toml::ParseResult parsed = toml::parse(text);
    if (!parsed) {
        const auto [line, column] = diag::line_column(text, parsed.error.offset);
        return ::fmt::format("line {}: {}", line, text::trim(parsed.error.message));
    }
    return convert_array_items(parsed.document->root());
}

std::optional<std::vector<std::string>> value_string_list(const HugoValue& value) {
    if (const std::string* text = as_text(value)) {
        if (text->empty()) return std::nullopt;
        return std::vector<std::string>{*text};
    }
    const HugoList* list = std::get_if<HugoList>(&value.node);
    if (!list) return std::nullopt;
    std::vector<std::string> texts;
    for (const HugoValue& item : *list) {
        const std::string* text = as_text(item);
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

namespace {

// The kind TOML reads a text as when it is written without quotes; none when TOML can't read it.
std::optional<toml::Kind> toml_kind(std::string_view text) {
    if (text.find_first_of("\n\r#") != std::string_view::npos) return std::nullopt;
    const toml::ParseResult parsed = toml::parse(::fmt::format("v = {}", text));
    const toml::Item* item = parsed ? parsed.document->root().get("v") : nullptr;
    return item ? std::optional(item->kind()) : std::nullopt;
}

// A float in TOML's form: inf and nan as TOML writes them, and a point in a whole number.
std::string toml_float(double number) {
    std::string written = ::fmt::format("{}", number);
    if (written.find_first_of(".en") == std::string::npos) written += ".0";
    return written;
}

// A scalar in TOML with the type its reader gave it, as written where TOML writes it so (0x1F,
// 1_000, 2021-03-04), else in TOML's own form (017 gives 15, yes gives true); a text that isn't a
// date, and a number TOML can't hold, is quoted.
std::string toml_scalar_text(const HugoValue& value, const std::string& text) {
    const std::optional<toml::Kind> written = value.bare ? toml_kind(text) : std::nullopt;
    switch (value.kind) {
        case yamlx::ScalarKind::boolean:
            if (const auto truth = yamlx::boolean_value(value)) return *truth ? "true" : "false";
            break;
        case yamlx::ScalarKind::integer:
            if (written == toml::Kind::Integer) return text;
            if (const auto number = yamlx::integer_value(value)) return ::fmt::format("{}", *number);
            break;
        case yamlx::ScalarKind::floating:
            if (written == toml::Kind::Float) return text;
            if (const auto number = yamlx::float_value(value)) return toml_float(*number);
            break;
        case yamlx::ScalarKind::text:
        case yamlx::ScalarKind::timestamp:
            if (written == toml::Kind::DateTime) return text;
            break;
        case yamlx::ScalarKind::null:
            break;
    }
    return config::toml_quote(text);
}

}  // namespace

std::string value_to_toml_text(const HugoValue& value) {
    if (const std::string* text = as_text(value)) return toml_scalar_text(value, *text);
    std::vector<std::string> parts;
    if (const HugoList* list = std::get_if<HugoList>(&value.node)) {
        for (const HugoValue& item : *list) parts.push_back(value_to_toml_text(item));
        return ::fmt::format("[{}]", ::fmt::join(parts, ", "));
    }
    for (const auto& [key, item] : *as_table(value)) {
        parts.push_back(::fmt::format("{} = {}", toml::format_key(key), value_to_toml_text(item)));
    }
    return ::fmt::format("{{ {} }}", ::fmt::join(parts, ", "));
}

std::vector<const HugoEntry*> unhandled_front_matter_keys(
    const HugoValue& front_matter, bool cover_written, std::span<const std::pair<std::string, std::string>> site_keys) {
    static constexpr std::string_view handled[] = {"url", "date", "tags", "slug", "title", "draft", "lastmod", "aliases"};
    std::vector<const HugoEntry*> kept;
    const HugoTable* entries = as_table(front_matter);
    if (!entries) return kept;
    // A publishDate beside a date is not the published date; as a comment it isn't lost.
    const std::string* published = published_date_text(front_matter);
    for (const HugoEntry& entry : *entries) {
        const std::string lower = textutil::to_lower(entry.first);
        const std::string folded = htmlscan::ascii_lowercase(entry.first);
        // A date Hugo couldn't read gives no date line; as a comment it isn't lost.
        const bool is_handled =
            (std::find(std::begin(handled), std::end(handled), lower) != std::end(handled) && !ignored_date(entry)) ||
            (lower == "publishdate" && published == as_text(entry.second));
        const bool is_cover = cover_written && folded == "cover";
        const bool is_site_key = std::any_of(site_keys.begin(), site_keys.end(),
                                             [&](const auto& key) { return htmlscan::ascii_lowercase(key.first) == folded; });
        if (!is_handled && !is_cover && !is_site_key) kept.push_back(&entry);
    }
    return kept;
}

// ---- Settings

namespace {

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
    site.mounts = read_mounts(lookup_ci(settings, "module"));
    if (const std::string* dir = text_setting(settings, "contentdir")) site.content_dir = *dir;
    if (const std::string* dir = nonempty_text(lookup_ci(settings, "assetdir"))) site.asset_dir = *dir;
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
    site.build_drafts = is_true_ci(settings, "builddrafts");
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
                                (lower == "module" && mounts_content(&value)) ||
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
    follow_content_mounts(hugo);
    if (auto outside = outside_folder(hugo, "contentDir", hugo.site.content_dir)) return *outside;
    for (const std::string& dir : hugo.site.static_dirs) {
        if (auto outside = outside_folder(hugo, "staticDir", dir)) return *outside;
    }
    return hugo;
}

// ---- Content files

namespace {

struct Walk {
    const fs::path& tree;
    std::vector<std::string>& list;
    std::vector<std::string>* left_out;
    // Where the folders being walked resolve to, outermost first: a folder met again below
    // itself is a link cycle.
    std::vector<fs::path> chain;
};

// `prefix` is the path of `folder` below the walk's root, with a '/' after it.
void walk_below(Walk& walk, const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = text::valid_utf8(entry.path().filename().string());
        if (name.starts_with('.') && name != ".well-known") continue;
        std::string relative = prefix + name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        fs::path target = walk.chain.back() / entry.path().filename();
        std::error_code status_error;
        if (entry.is_symlink(status_error)) {
            target = fs::canonical(entry.path(), status_error);
            if (status_error || !lies_inside(walk.tree, target)) {
                if (walk.left_out) {
                    walk.left_out->push_back(
                        ::fmt::format("{}: {}", relative, status_error ? "a link that leads nowhere" : "a link out of the Hugo site"));
                }
                continue;
            }
        }
        if (!entry.is_directory(status_error) || status_error) {
            walk.list.push_back(std::move(relative));
        } else if (std::find(walk.chain.begin(), walk.chain.end(), target) == walk.chain.end()) {
            walk.chain.push_back(std::move(target));
            walk_below(walk, entry.path(), relative + "/");
            walk.chain.pop_back();
        }
    }
}

}  // namespace

void walk_folder(const fs::path& root, const fs::path& folder, std::vector<std::string>& list, const fs::path& tree,
                 std::vector<std::string>* left_out) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error || !lies_inside(tree, canonical)) return;
    std::string prefix = paths::slash_path(root, folder);
    if (!prefix.empty()) prefix += '/';
    Walk walk{tree, list, left_out, {std::move(canonical)}};
    walk_below(walk, folder, prefix);
}

namespace {

// The endings of the files Hugo 0.111 makes pages of, and what each holds.
constexpr std::pair<std::string_view, ContentFormat> PAGE_ENDINGS[] = {
    {".md", ContentFormat::markdown},       {".markdown", ContentFormat::markdown}, {".mdown", ContentFormat::markdown},
    {".html", ContentFormat::html},         {".htm", ContentFormat::html},          {".adoc", ContentFormat::asciidoc},
    {".asciidoc", ContentFormat::asciidoc}, {".ad", ContentFormat::asciidoc},       {".org", ContentFormat::org},
    {".pandoc", ContentFormat::pandoc},     {".pdc", ContentFormat::pandoc},        {".rst", ContentFormat::rst},
};

}  // namespace

std::string_view content_stem(std::string_view path) {
    const std::string_view name = last_segment(path);
    return name.substr(0, name.rfind('.'));
}

bool hugo_ignores_name(std::string_view name) {
    return !name.empty() && (name.front() == '.' || name.front() == '#' || name.back() == '~');
}

ContentFormat content_format(std::string_view path) {
    const std::string_view name = last_segment(path);
    for (const auto& [ending, format] : PAGE_ENDINGS) {
        if (name.ends_with(ending)) return format;
    }
    return ContentFormat::none;
}

ContentFormat content_file_format(const fs::path& folder, std::string_view path) {
    const ContentFormat format = content_format(path);
    if (format != ContentFormat::html) return format;
    // Hugo publishes an HTML file that begins with a tag as it is, at its own address.
    const std::string text = read_text_or_empty(folder / path);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '<' ? ContentFormat::none : format;
}

std::string_view format_name(ContentFormat format) {
    switch (format) {
        case ContentFormat::markdown:
            return "a Markdown file";
        case ContentFormat::html:
            return "an HTML page";
        case ContentFormat::asciidoc:
            return "an AsciiDoc page";
        case ContentFormat::org:
            return "an Org page";
        case ContentFormat::pandoc:
            return "a Pandoc page";
        case ContentFormat::rst:
            return "a reStructuredText page";
        case ContentFormat::none:
            break;
    }
    return "a file";
}

bool is_site_language(const LanguageContext& languages, std::string_view code) {
    return code == languages.default_language || std::ranges::find(languages.site_languages, code) != languages.site_languages.end();
}

LanguageSplit split_language_suffix(const LanguageContext& languages, std::string_view stem) {
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos) return {std::string(stem), std::nullopt};
    const std::string_view suffix = stem.substr(dot + 1);
    if (!is_site_language(languages, suffix)) {
        // Hugo takes any index.* or _index.* file for the page of its folder.
        for (std::string_view index : {"index", "_index"}) {
            if (stem.starts_with(index) && stem[index.size()] == '.') return {std::string(index), std::nullopt};
        }
        return {std::string(stem), std::nullopt};
    }
    if (suffix == languages.default_language) return {std::string(stem.substr(0, dot)), std::nullopt};
    return {std::string(stem.substr(0, dot)), std::string(suffix)};
}

fs::path language_index_name(const fs::path& new_content_folder, const HugoPage& page) {
    const fs::path folder = page.new_folder.empty() ? new_content_folder : new_content_folder / page.new_folder;
    const bool language_file = page.file_lang && page.language_place != LanguagePlace::main_file;
    return folder / (language_file ? ::fmt::format("index.{}.md", *page.file_lang) : std::string("index.md"));
}

std::vector<std::string> collect_path_pieces(std::string_view path) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        pieces.push_back(text::slugify(path.substr(start, slash - start)));
        if (slash == std::string_view::npos) return pieces;
        start = slash + 1;
    }
}

std::string slug_path(std::string_view path) { return ::fmt::format("{}", ::fmt::join(collect_path_pieces(path), "/")); }

namespace {

// The non-empty pieces between '/' characters.
std::vector<std::string_view> split_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

std::string_view trim_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

}  // namespace

namespace {

using AddressMap = std::map<std::string, std::string>;

// Hugo finds "functions/safehtml" for safeHTML.md when no path matches exactly.
enum class Letters { exact, any_case };

std::string folded(std::string_view text, Letters letters) {
    return letters == Letters::exact ? std::string(text) : textutil::to_lower(text);
}

std::optional<std::string> only_match(const RefIndex::Matches& matches, std::string_view key) {
    const auto found = matches.find(key);
    if (found == matches.end() || found->second.several) return std::nullopt;
    return found->second.address;
}

// The address of the first candidate that a key of `map` equals; in any case, a candidate that two
// keys equal is passed over.
std::optional<std::string> first_match(const AddressMap& map, const RefIndex::Matches& any_case,
                                       std::span<const std::string> candidates, Letters letters) {
    for (const std::string& candidate : candidates) {
        if (letters == Letters::any_case) {
            if (auto found = only_match(any_case, folded(candidate, letters))) return found;
        } else if (auto found = map.find(candidate); found != map.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// A file name without its extension and the language code before it: "charts" for charts.fi.md
// in Finnish.
std::string_view bare_file_name(std::string_view name, std::string_view language) {
    name = name.substr(0, name.rfind('.'));
    const std::size_t dot = name.rfind('.');
    if (!language.empty() && dot != std::string_view::npos && name.substr(dot + 1) == language) name = name.substr(0, dot);
    return name;
}

// Hugo's name of a page of a language: its bare file name, or for an index file (a page bundle or
// a section) its folder's name; empty for the front page.
std::string_view hugo_page_name(std::string_view source, std::string_view language) {
    const std::string_view stem = bare_file_name(last_segment(source), language);
    return stem == "index" || stem == "_index" ? last_segment(folder_of(source)) : stem;
}

// The address of the one page that Hugo names `name`; none for no page or several.
std::optional<std::string> only_page_named(const RefIndex& index, std::string_view name, Letters letters) {
    return only_match(letters == Letters::exact ? index.names : index.names_any_case, folded(name, letters));
}

// Adds a key for an address; `same_page` counts keys for one address as one.
void add_match(RefIndex::Matches& matches, std::string key, const std::string& address, bool same_page) {
    const auto [found, added] = matches.try_emplace(std::move(key), RefIndex::Match{address});
    if (!added && !(same_page && found->second.address == address)) found->second.several = true;
}

// A path with "." and ".." taken out, as Go's path cleaning does; ".." stops at the top.
std::string clean_path(std::string_view path) {
    std::vector<std::string_view> kept;
    for (std::string_view segment : split_segments(path)) {
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
    }
    return ::fmt::format("{}", ::fmt::join(kept, "/"));
}

// Where Hugo looks for a reference, in its order: beside the page (for a page bundle, beside the
// bundle's folder unless the reference climbs with "../"), then from the top of the content.
std::vector<std::string> reference_bases(std::string_view ref, const RefContext& context) {
    std::vector<std::string> bases;
    if (!ref.starts_with('/')) {
        const std::string_view folder =
            context.bundle_page && !ref.starts_with("../") ? folder_of(context.page_folder) : std::string_view(context.page_folder);
        bases.push_back(clean_path(::fmt::format("{}/{}", folder, ref)));
    }
    bases.push_back(clean_path(ref));
    return bases;
}

std::optional<std::string> resolve_ref_letters(std::string_view ref, const RefContext& context, const RefIndex& index,
                                               Letters letters) {
    for (const std::string& base : reference_bases(ref, context)) {
        if (auto bundle = first_match(context.bundle_map, index.bundles_any_case, std::span(&base, 1), letters)) return bundle;
        std::vector<std::string> files;
        for (std::string_view form : {"{}", "{}.md", "{}/index.md", "{}/_index.md"}) {
            files.push_back(::fmt::format(::fmt::runtime(form), base));
        }
        if (auto source = first_match(context.source_map, index.sources_any_case, files, letters)) return source;
    }
    // The name a reference gives a page when no path matches: its last piece, as "charts" for
    // docs/charts.fi.md in Finnish.
    return only_page_named(index, bare_file_name(last_segment(trim_slashes(ref)), context.language), letters);
}

}  // namespace

RefIndex make_ref_index(const AddressMap& bundle_map, const AddressMap& source_map, std::string_view language) {
    RefIndex index;
    for (const auto& [bundle, address] : bundle_map) add_match(index.bundles_any_case, folded(bundle, Letters::any_case), address, false);
    for (const auto& [source, address] : source_map) {
        add_match(index.sources_any_case, folded(source, Letters::any_case), address, false);
        const std::string_view name = hugo_page_name(source, language);
        add_match(index.names, std::string(name), address, true);
        add_match(index.names_any_case, folded(name, Letters::any_case), address, true);
    }
    return index;
}

std::optional<std::string> resolve_ref_path(std::string_view reference, const RefContext& context) {
    const std::string_view ref = text::trim(reference);
    std::optional<RefIndex> own_index;
    if (!context.index) own_index = make_ref_index(context.bundle_map, context.source_map, context.language);
    const RefIndex& index = context.index ? *context.index : *own_index;
    if (auto exact = resolve_ref_letters(ref, context, index, Letters::exact)) return exact;
    return resolve_ref_letters(ref, context, index, Letters::any_case);
}

namespace {

// Latin-1 text as UTF-8; none when a byte is a control character other than tab, line feed, form
// feed and carriage return, as in a binary file or text in another encoding.
std::optional<std::string> latin1_to_utf8(std::string_view text) {
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || (c >= 0x7F && c < 0xA0);
        if (control) return std::nullopt;
        textutil::append_utf8(out, c);
    }
    return out;
}

// For dates Hugo takes from the file's time.
std::optional<Instant> modification_time(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return date::instant_at(std::chrono::file_clock::to_sys(time).time_since_epoch());
}

// What Hugo's ignoreFiles did with the files of the content folder, as far as qel can tell.
struct IgnoreFilesCheck {
    // The files a pattern qel can't match may name, each with the pattern.
    std::map<std::string, std::string> doubtful;
};

// Takes the files ignoreFiles names out of the walk, each with a note. A pattern ICU's matcher gives
// up on is matched no more: like one qel can't carry over, it may name any file after that.
IgnoreFilesCheck leave_out_ignored_files(const HugoFolder& hugo, std::vector<std::string>& walk, ImportReport& report) {
    std::vector<std::pair<std::string, std::optional<goregex::Regex>>> patterns;
    for (const std::string& pattern : hugo.site.ignore_files) patterns.emplace_back(pattern, goregex::Regex::compile(pattern));
    IgnoreFilesCheck check;
    if (patterns.empty()) return check;
    // Hugo matches the path of the file on disk.
    const std::string content = (hugo.folder / hugo.site.content_dir).lexically_normal().generic_string();
    std::erase_if(walk, [&](const std::string& path) {
        const std::string absolute = ::fmt::format("{}{}{}", content, content.ends_with('/') ? "" : "/", path);
        const std::string* unmatched = nullptr;
        for (auto& [pattern, regex] : patterns) {
            const std::optional<bool> match = regex ? regex->search(absolute) : std::nullopt;
            if (match == true) {
                report.skipped.push_back(text::escape_controls(::fmt::format("{}: Hugo ignored it (ignoreFiles '{}')", path, pattern)));
                return true;
            }
            if (!match && regex) {
                report.problems.push_back(text::escape_controls(::fmt::format(
                    "ignoreFiles '{}': qel gave up matching it on {}; from there on, pages it may name are imported as drafts and other "
                    "files left out", pattern, path)));
                regex.reset();
            }
            if (!match && !unmatched) unmatched = &pattern;
        }
        if (unmatched) check.doubtful.emplace(path, *unmatched);
        return false;
    });
    return check;
}

// Takes the files out of the walk whose names Hugo passes over, or whose folders' names, each with a
// note: an editor's autosave (#notes.md#), its backup (notes.md~) and hidden names such as
// .well-known, which Hugo publishes only from static folders.
void leave_out_ignored_names(std::vector<std::string>& walk, ImportReport& report) {
    std::erase_if(walk, [&](const std::string& path) {
        if (std::ranges::none_of(split_segments(path), hugo_ignores_name)) return false;
        report.skipped.push_back(
            text::escape_controls(::fmt::format("{}: Hugo ignores names that begin with '#' or '.' or end with '~'", path)));
        return true;
    });
}

// Gives the page its kind, name, section and bundle, or the reason it is not imported.
std::optional<std::string> classify_page(HugoPage& page, std::string_view base, std::span<const std::string> bundles) {
    const std::string_view folder = folder_of(page.source_path);
    if (base == "index" && !folder.empty()) {
        if (auto outer = enclosing_bundle(bundles, folder)) {
            return ::fmt::format("{}: a page inside the page bundle {}/; Hugo didn't publish it either",
                                 page.source_path, *outer);
        }
        page.page_name = std::string(last_segment(folder));
        page.section_folder = std::string(folder_of(folder));
        page.bundle_folder = std::string(folder);
    } else if (base == "index" || base == "_index") {
        page.page_kind = folder.empty() ? HugoPageKind::home : HugoPageKind::list_page;
        page.page_name = std::string(last_segment(folder));
        page.section_folder = std::string(folder);
    } else {
        if (auto bundle = enclosing_bundle(bundles, page.source_path)) {
            return ::fmt::format("{}: {} inside the page bundle {}/", page.source_path, format_name(page.format), *bundle);
        }
        page.page_name = std::string(base);
        page.section_folder = std::string(folder);
    }
    return std::nullopt;
}

}  // namespace

ContentFiles read_content_pages(const HugoFolder& hugo, ImportReport& report) {
    const fs::path content = hugo.folder / hugo.site.content_dir;
    std::vector<std::string> walk;
    std::vector<std::string> links_left_out;
    walk_folder(content, content, walk, hugo.folder, &links_left_out);
    std::ranges::sort(links_left_out);
    std::ranges::move(links_left_out, std::back_inserter(report.skipped));
    // Another language's content folder inside this one holds no pages of this language.
    for (const LanguageFolder& language : hugo.site.other_language_folders) {
        const std::string below = fs::path(language.folder).lexically_normal().lexically_relative(
            fs::path(hugo.site.content_dir).lexically_normal()).generic_string();
        if (below.empty() || below == "." || below.starts_with("..")) continue;
        std::erase_if(walk, [&](const std::string& path) { return path.starts_with(below + "/"); });
    }
    std::sort(walk.begin(), walk.end());
    leave_out_ignored_names(walk, report);
    ContentFiles files;
    const IgnoreFilesCheck ignore_files = leave_out_ignored_files(hugo, walk, report);
    const LanguageContext languages{hugo.site.site_languages, hugo.site.default_language};
    std::vector<ContentFormat> formats;
    std::vector<std::string> page_files;
    for (const std::string& path : walk) {
        formats.push_back(content_file_format(content, path));
        if (formats.back() != ContentFormat::none) page_files.push_back(path);
    }
    const std::vector<std::string> bundles = bundle_folders(page_files, languages);
    for (std::size_t index = 0; index < walk.size(); ++index) {
        const std::string& path = walk[index];
        const auto doubt = ignore_files.doubtful.find(path);
        if (formats[index] == ContentFormat::none) {
            if (doubt != ignore_files.doubtful.end()) {
                report.skipped.push_back(text::escape_controls(::fmt::format(
                    "{}: left out, Hugo may have ignored it (ignoreFiles '{}', which qel can't match as Hugo does)", path, doubt->second)));
            } else if (auto bundle = enclosing_bundle(bundles, path)) {
                files.bundle_files[*bundle].push_back(path.substr(bundle->size() + 1));
            } else if (!hugo.site.undecided_settings.empty()) {
                report.skipped.push_back(
                    text::escape_controls(::fmt::format("{}: left out, Hugo may not have published it (see the settings under Problems)", path)));
            } else {
                files.loose_files.push_back(path);
            }
            continue;
        }
        LanguageSplit name = split_language_suffix(languages, content_stem(path));
        HugoPage page;
        page.source_path = path;
        page.format = formats[index];
        if (page.format != ContentFormat::markdown && page.format != ContentFormat::html) {
            const std::optional<std::string> inside = classify_page(page, name.base, bundles);
            report.skipped.push_back(inside.value_or(::fmt::format("{}: {}, which qel can't convert: left out{}", path,
                                                                   format_name(page.format),
                                                                   page.bundle_folder ? " with the files of its page bundle" : "")));
            continue;
        }
        auto read = read_text_file(content / path);
        if (read.index() == 1) {
            report.skipped.push_back(::fmt::format("{}: can't read: {}", path, std::get<1>(read).message));
            continue;
        }
        std::string& text = std::get<0>(read);
        if (!text::is_valid_utf8(text)) {
            std::optional<std::string> converted = latin1_to_utf8(text);
            if (!converted) {
                report.skipped.push_back(::fmt::format("{}: neither UTF-8 nor Latin-1 text", path));
                continue;
            }
            report.problems.push_back(::fmt::format("{}: not UTF-8; read as Latin-1 and written as UTF-8", path));
            text = std::move(*converted);
        }
        FrontMatterSplit split = split_front_matter(text);
        page.file_modified = modification_time(content / path);
        page.page_body = std::move(split.body);
        page.body_line = split.body_line;
        page.front_matter_problem = split.problem;
        page.file_lang = name.lang;
        page.undecided = doubt != ignore_files.doubtful.end();
        if (split.fence) {
            auto parsed = parse_front_matter(split);
            if (auto* value = std::get_if<HugoValue>(&parsed)) {
                page.hugo_front_matter = std::move(*value);
            } else {
                page.front_matter_problem = ::fmt::format("front matter can't be read: {}", std::get<std::string>(parsed));
            }
        }
        if (auto skipped = classify_page(page, name.base, bundles)) {
            report.skipped.push_back(std::move(*skipped));
            continue;
        }
        for (const std::string& line : disagreeing_spellings(page.hugo_front_matter)) {
            report.problems.push_back(text::escape_controls(::fmt::format("{}: {}", path, line)));
        }
        files.pages.push_back(std::move(page));
    }
    find_page_dates(files.pages, hugo.site);
    return files;
}

// ---- Addresses

std::string clean_url_path(std::string_view text, bool lower_case) {
    std::string cleaned;
    for (char32_t c : text::code_points(text::trim(text))) {
        const auto code = static_cast<UChar32>(c);
        const std::int8_t type = u_charType(code);
        if (u_isUWhiteSpace(code)) {
            if (!cleaned.ends_with('-')) cleaned += '-';
        } else if (u_isUAlphabetic(code) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                   type == U_OTHER_NUMBER) {
            textutil::append_utf8(cleaned, c);
        } else if (c < 0x80 && std::string_view("%+-./_~").find(static_cast<char>(c)) != std::string_view::npos) {
            cleaned += static_cast<char>(c);
        }
    }
    return lower_case ? textutil::to_lower(cleaned) : cleaned;
}

std::string page_title(const HugoPage& page) {
    if (const std::string* title = nonempty_text(lookup_ci(page.hugo_front_matter, "title"))) return *title;
    if (page.page_kind == HugoPageKind::home) return {};
    return text::title_from_slug(text::slugify(page.page_name));
}

bool is_unpublished(const HugoPage& page) {
    // Front matter that can't be read may have said draft: true.
    return page.unpublished_reason || page.front_matter_problem || page.undecided || page.published_draft ||
           hugo_key_flag(page.hugo_front_matter, "draft") != false;
}

std::string folder_address(std::string_view folder) { return folder.empty() ? "/" : ::fmt::format("/{}/", folder); }

std::string new_address(const HugoPage& page) {
    std::string address = folder_address(page.new_folder);
    if (page.file_lang && page.language_place == LanguagePlace::below_folder) address += *page.file_lang + "/";
    return address;
}

bool has_tags(const HugoPage& page) {
    const HugoValue* tags = lookup_ci(page.hugo_front_matter, "tags");
    const auto list = tags ? value_string_list(*tags) : std::nullopt;
    return list && !list->empty();
}

std::optional<TaxonomyPlace> taxonomy_place(const HugoPage& page, const HugoSite& site) {
    if (page.page_kind != HugoPageKind::list_page) return std::nullopt;
    std::vector<std::string> folders = collect_path_pieces(page.section_folder);
    if (folders.size() > 2) return std::nullopt;
    const bool taxonomy = folders.front() == TAGS_FOLDER || std::ranges::any_of(site.taxonomies, [&](const std::string& folder) {
                              return text::slugify(folder) == folders.front();
                          });
    if (!taxonomy) return std::nullopt;
    if (folders.size() == 1) return TaxonomyPlace{std::move(folders.front()), std::nullopt};
    return TaxonomyPlace{std::move(folders.front()), std::move(folders.back())};
}

bool is_tags_page(const HugoPage& page, const HugoSite& site) {
    const auto place = taxonomy_place(page, site);
    const bool main_file = !page.file_lang || page.language_place == LanguagePlace::main_file;
    return place && place->taxonomy == TAGS_FOLDER && !place->term && main_file;
}

namespace {

constexpr std::string_view MONTH_NAMES[] = {"january", "february", "march",     "april",   "may",      "june",
                                            "july",    "august",   "september", "october", "november", "december"};

// Most file systems hold a name of at most 255 bytes and a path of at most 4095; an address may
// take half of that, which leaves room for the project's own folders.
constexpr std::size_t LONGEST_NAME = 255;
constexpr std::size_t LONGEST_ADDRESS = 2048;

// Whether the file system can hold the files of an address.
bool fits_file_system(std::string_view address) {
    return address.size() <= LONGEST_ADDRESS &&
           std::ranges::all_of(split_segments(address), [](std::string_view segment) { return segment.size() <= LONGEST_NAME; });
}

// A '..' segment could carry an alias or url out of the new project or the old public folder.
bool climbs_up(std::string_view address) {
    for (std::size_t start = 0;;) {
        const std::size_t end = address.find_first_of("/?#", start);
        if (address.substr(start, end - start) == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// The slug Hugo gave the page: its own without a '-' at either end, else the one of a dated file
// name.
std::optional<std::string> page_slug(const HugoPage& page) {
    if (const std::string* own = nonempty_text(lookup_ci(page.hugo_front_matter, "slug"))) {
        const std::size_t start = own->find_first_not_of('-');
        if (start != std::string::npos) return own->substr(start, own->find_last_not_of('-') + 1 - start);
    }
    if (page.filename_slug && !page.filename_slug->empty()) return page.filename_slug;
    return std::nullopt;
}

// The last piece of a page's path as Hugo writes it within the whole path: white space at either
// end becomes a '-', as white space inside does, since a '/' or ".html" stands beside it.
std::string path_piece(std::string_view text, bool lower_case) {
    std::string piece = clean_url_path(text, lower_case);
    if (text::trim_start(text).size() < text.size() && !piece.starts_with('-')) piece.insert(0, "-");
    if (text::trim_end(text).size() < text.size() && !piece.ends_with('-')) piece += '-';
    return piece;
}

struct PagePlan {
    const HugoPage& page;
    const HugoSite& site;
    // The section folder up to its first '/'.
    std::string_view first_section;
    std::string name_part;  // cleaned slug, else cleaned page name
};

// The day of the page's date as its clock shows it; Hugo's zero time, 0001-01-01, for none.
CivilDate page_date(const HugoPage& page) {
    const auto shown = page.dates.date ? shown_date(page.dates.date->time) : std::nullopt;
    return shown ? shown->date : CivilDate{1, 1, 1};
}

std::optional<std::string> token_value(const PagePlan& plan, std::string_view token) {
    const bool lower = plan.site.lowercase_paths;
    const CivilDate date = page_date(plan.page);
    if (token == "year") return std::to_string(date.year);
    if (token == "month") return ::fmt::format("{:02}", date.month);
    if (token == "day") return ::fmt::format("{:02}", date.day);
    if (token == "monthname") return std::string(MONTH_NAMES[date.month - 1]);
    const std::string title = clean_url_path(page_title(plan.page), lower);
    if (token == "title") return title;
    if (token == "slug" || token == "slugorfilename" || token == "slugorcontentbasename") {
        const std::optional<std::string> slug = page_slug(plan.page);
        return slug ? clean_url_path(*slug, lower) : title;
    }
    if (token == "filename" || token == "contentbasename") return plan.name_part;
    if (token == "section") return std::string(plan.first_section);
    if (token == "sections") return clean_url_path(plan.page.section_folder, lower);
    return std::nullopt;
}

std::string expand_permalink(const PagePlan& plan, std::string_view pattern) {
    std::string path;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t colon = pattern.find(':', at);
        path.append(pattern.substr(at, colon - at));
        if (colon == std::string_view::npos) break;
        std::size_t end = colon + 1;
        while (end < pattern.size() && std::isalnum(static_cast<unsigned char>(pattern[end]))) ++end;
        const std::string_view token = pattern.substr(colon + 1, end - colon - 1);
        const std::optional<std::string> value = token.empty() ? std::nullopt : token_value(plan, token);
        path.append(value ? std::string_view(*value) : pattern.substr(colon, end - colon));
        at = end;
    }
    return path;
}

// The page's `url` when it holds non-empty text without a '..' segment.
const std::string* page_url(const HugoPage& page, ImportReport& report) {
    const std::string* url = nonempty_text(lookup_ci(page.hugo_front_matter, "url"));
    if (url && climbs_up(*url)) {
        report.problems.push_back(::fmt::format("{}: url {} left out, it holds a '..' segment", page.source_path, *url));
        return nullptr;
    }
    return url;
}

}  // namespace

std::string language_prefix(const HugoPage& page, const HugoSite& site) {
    if (page.file_lang) return "/" + *page.file_lang;
    if (site.default_language_in_subdir) return "/" + site.default_language;
    return {};
}

namespace {

std::string old_address(const HugoPage& page, const HugoSite& site, const std::string* url) {
    const bool lower = site.lowercase_paths;
    // Hugo serves an absolute url as it is and a relative one below the language's folder.
    if (url) return (url->starts_with('/') ? std::string{} : language_prefix(page, site)) + absolute_url_path(*url);
    std::string path;
    const std::string section = clean_url_path(page.section_folder, lower);
    if (page.page_kind == HugoPageKind::home) {
        path = "/";
    } else if (page.page_kind == HugoPageKind::list_page) {
        // Hugo publishes a section's list at /section.html when addresses are ugly.
        path = section.empty() ? "/" : site.ugly_urls ? ::fmt::format("/{}.html", section) : ::fmt::format("/{}/", section);
    } else {
        const std::optional<std::string> slug = page_slug(page);
        const std::string_view first = std::string_view(page.section_folder).substr(0, page.section_folder.find('/'));
        const std::string_view name = slug ? std::string_view(*slug) : std::string_view(page.page_name);
        PagePlan plan{page, site, first, clean_url_path(name, lower)};
        const std::string dir = page.section_folder.empty() ? std::string{} : "/" + section;
        const auto pattern = std::find_if(site.permalink_patterns.begin(), site.permalink_patterns.end(),
                                          [&](const auto& pair) { return pair.first == first; });
        if (pattern != site.permalink_patterns.end()) {
            path = absolute_url_path(expand_permalink(plan, pattern->second));
        } else if (site.ugly_urls) {
            path = ::fmt::format("{}/{}.html", dir, path_piece(name, lower));
        } else {
            path = ::fmt::format("{}/{}/", dir, path_piece(name, lower));
        }
    }
    return language_prefix(page, site) + path;
}

std::string folder_for(const HugoPage& page, const HugoSite& site, const std::string* url) {
    if (page.page_kind == HugoPageKind::home) return {};
    if (page.page_kind == HugoPageKind::list_page) {
        // A list page keeps the folder of the pages it lists; its url becomes an alias. A tag's
        // page in another language gets a folder of its own: the tag's address belongs to the
        // tag page of the default language.
        const auto place = taxonomy_place(page, site);
        const bool tag_term = place && place->taxonomy == TAGS_FOLDER && place->term;
        if (tag_term && page.file_lang) return ::fmt::format("{}/{}", slug_path(page.section_folder), *page.file_lang);
        return slug_path(page.section_folder);
    }
    const std::optional<std::string> slug = page_slug(page);
    std::string name = text::slugify(slug ? *slug : page.page_name);
    if (name.empty()) name = "page";
    const std::string section = slug_path(page.section_folder);
    std::string folder = section.empty() ? name : ::fmt::format("{}/{}", section, name);
    if (!url) return folder;
    std::string_view rest = page.old_url;
    const std::string prefix = language_prefix(page, site);
    if (!prefix.empty() && rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    if (!rest.ends_with('/')) return folder;
    std::vector<std::string> slugs;
    for (std::string_view segment : split_segments(rest)) {
        slugs.push_back(text::slugify(segment));
        if (slugs.back().empty() || slugs.back().size() > LONGEST_NAME) return folder;
    }
    return ::fmt::format("{}", ::fmt::join(slugs, "/"));
}

// Aliases resolve as Hugo resolves them. A relative one is taken against the folder that holds
// the page's address, so old-name on /posts/hello/ or on /posts/hello.html is /posts/old-name/.
// With ugly addresses Hugo writes every alias as a .html file: /old/ is served at /old.html.
std::string alias_address(std::string_view alias, std::string_view old_url, bool ugly_urls) {
    std::string address(alias);
    if (alias.empty() || !alias.starts_with('/')) {
        std::string_view base = old_url;
        if (base.ends_with('/')) base.remove_suffix(1);
        const std::size_t slash = base.rfind('/');
        address = (slash == std::string_view::npos ? std::string("/") : std::string(base.substr(0, slash + 1))) + address;
    }
    if (ugly_urls) {
        while (address.size() > 1 && address.ends_with('/')) address.pop_back();
        if (address != "/" && !address.ends_with(".html")) address += ".html";
    } else if (!address.ends_with('/') && !address.ends_with(".html") && !address.ends_with(".htm")) {
        address += '/';
    }
    return address;
}

void add_alias(HugoPage& page, std::string address, std::string_view new_address) {
    if (address == new_address) return;
    if (std::find(page.page_aliases.begin(), page.page_aliases.end(), address) != page.page_aliases.end()) return;
    page.page_aliases.push_back(std::move(address));
}

void note_climbing_alias(const HugoPage& page, std::string_view alias, ImportReport& report) {
    report.problems.push_back(::fmt::format("{}: alias {} left out, it holds a '..' segment", page.source_path, alias));
}

// A text too long to show whole: its start and its length.
std::string shortened(std::string_view text) {
    constexpr std::size_t shown = 60;
    if (text.size() <= shown + 20) return std::string(text);
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return ::fmt::format("{}... ({} bytes)", text.substr(0, cut), text.size());
}

void note_long_address(const HugoPage& page, std::string_view what, std::string_view address, ImportReport& report) {
    report.problems.push_back(
        ::fmt::format("{}: {} {} left out, too long for the file system", page.source_path, what, shortened(address)));
}

// A url or slug that would give the page a folder or an address the file system can't hold is
// left out, so the page is placed by its section and file name.
void leave_out_long_addresses(HugoPage& page, ImportReport& report) {
    for (std::string_view key : {"url", "slug"}) {
        // The page is not const, so its own front matter may be changed through the lookup.
        auto* value = const_cast<HugoValue*>(lookup_ci(page.hugo_front_matter, key));
        const std::string* text = nonempty_text(value);
        if (!text) continue;
        const bool fits = key == "url" ? fits_file_system(absolute_url_path(*text))
                                       : std::max(text::slugify(*text).size(), clean_url_path(*text, false).size()) <= LONGEST_NAME;
        if (fits) continue;
        note_long_address(page, key, *text, report);
        report.problems.back() += key == "url" ? "; the page is imported at its section's address" : "; the page is named after its file";
        *value = HugoValue{std::string{}};
    }
}

void place_page(HugoPage& page, const HugoSite& site, std::map<std::string, std::string>& folder_claims,
                ImportReport& report) {
    const std::string* url = page.page_kind != HugoPageKind::home ? page_url(page, report) : nullptr;
    page.old_url = old_address(page, site, url);
    page.new_folder = folder_for(page, site, url);
    const std::string lang = page.file_lang.value_or("");
    if (auto held = folder_claims.find(::fmt::format("{}|{}", page.new_folder, lang)); held != folder_claims.end()) {
        int n = 2;
        while (folder_claims.contains(::fmt::format("{}-{}|{}", page.new_folder, n, lang))) ++n;
        report.problems.push_back(::fmt::format("{} and {} want the same folder; {} got content/{}-{}/", page.source_path,
                                                held->second, page.source_path, page.new_folder, n));
        page.new_folder = ::fmt::format("{}-{}", page.new_folder, n);
    }
    folder_claims[::fmt::format("{}|{}", page.new_folder, lang)] = page.source_path;
}

// The build publishes one page file of each folder at the folder's address; a language version
// it chooses (a folder without a page of the default language) must not get an alias there, and
// a folder of language versions that it can't choose from would fail the build.
void mark_folder_addresses(std::vector<HugoPage>& pages) {
    std::map<std::string_view, std::vector<std::size_t>> folders;
    for (std::size_t index = 0; index < pages.size(); ++index) folders[pages[index].new_folder].push_back(index);
    const auto file_name = [&](std::size_t index) {
        const auto& lang = pages[index].file_lang;
        return lang ? ::fmt::format("index.{}.md", *lang) : std::string("index.md");
    };
    // The tags page that the import writes when pages have tags is the main version of its folder.
    const bool tags_page = std::ranges::any_of(pages, has_tags);
    for (const auto& [folder, indexes] : folders) {
        std::vector<std::string> names;
        for (std::size_t index : indexes) names.push_back(file_name(index));
        if (tags_page && folder == TAGS_FOLDER) names.emplace_back("index.md");
        const auto chosen = content::main_version_name(names, Config{}.lang);
        if (!chosen) {
            pages[indexes.front()].language_place = LanguagePlace::main_file;
            continue;
        }
        for (std::size_t index : indexes) {
            if (pages[index].file_lang && chosen == file_name(index)) pages[index].language_place = LanguagePlace::folder_address;
        }
    }
}

void add_page_aliases(HugoPage& page, const HugoSite& site, ImportReport& report) {
    // Hugo served no address of a disabled language, so none needs a redirect.
    if (language_disabled(page, site)) return;
    const std::string address = new_address(page);
    if (address != page.old_url) {
        if (climbs_up(page.old_url)) {
            note_climbing_alias(page, page.old_url, report);
        } else if (!fits_file_system(page.old_url)) {
            note_long_address(page, "old address", page.old_url, report);
        } else {
            page.page_aliases.push_back(page.old_url);
            report.alias_pairs.emplace_back(page.old_url, address);
        }
    }
    const HugoValue* aliases = lookup_ci(page.hugo_front_matter, "aliases");
    const auto list = aliases ? value_string_list(*aliases) : std::nullopt;
    for (const std::string& alias : list.value_or(std::vector<std::string>{})) {
        std::string alias_path = alias_address(alias, page.old_url, site.ugly_urls);
        if (climbs_up(alias)) {
            note_climbing_alias(page, alias, report);
        } else if (!fits_file_system(alias_path)) {
            note_long_address(page, "alias", alias, report);
        } else {
            add_alias(page, std::move(alias_path), address);
        }
    }
}

}  // namespace

void hugo_permalink(std::vector<HugoPage>& pages, const HugoSite& site, ImportReport& report) {
    std::map<std::string, std::string> folder_claims;
    for (HugoPage& page : pages) {
        leave_out_long_addresses(page, report);
        place_page(page, site, folder_claims, report);
    }
    mark_folder_addresses(pages);
    for (HugoPage& page : pages) add_page_aliases(page, site, report);
}

// ---- Alias check, dates, page type, image texts

std::map<std::string, std::string> address_owners(std::span<const HugoPage> pages) {
    std::map<std::string, std::string> owners;
    for (const HugoPage& page : pages) owners[new_address(page)] = page.source_path;
    return owners;
}

bool filter_alias(AliasCheck& check, const std::string& alias) {
    std::string_view trimmed = alias;
    if (alias.size() >= 10 && alias.ends_with("index.html") && (alias.size() == 10 || alias[alias.size() - 11] == '/')) {
        trimmed.remove_suffix(10);
    }
    if (std::find(check.seen.begin(), check.seen.end(), trimmed) != check.seen.end()) return false;
    check.seen.emplace_back(trimmed);
    const auto owner = check.address_owners.find(std::string(trimmed));
    if (owner == check.address_owners.end() || trimmed == check.own_address) return true;
    check.problems.push_back(::fmt::format("{}: alias {} left out, {} is at that address", check.source_path, alias, owner->second));
    return false;
}

std::optional<std::string> find_key_ci(const HugoValue& front_matter) {
    if (const std::string* type = nonempty_text(lookup_ci(front_matter, "type"))) return *type;
    return std::nullopt;
}

std::optional<std::string> caption_line_items(const std::string& image_text, std::span<const std::string> sources) {
    std::vector<std::string_view> names;
    for (const std::string& source : sources) names.push_back(last_segment(source));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() < 2) return std::nullopt;
    return ::fmt::format("\"{}\": {}", image_text, ::fmt::join(names, ", "));
}

std::vector<std::string> caption_lines(const std::map<std::string, std::vector<std::string>>& caption_images) {
    std::vector<std::string> lines;
    for (const auto& [image_text, sources] : caption_images) {
        if (auto line = caption_line_items(image_text, sources)) lines.push_back(std::move(*line));
    }
    return lines;
}

// ---- Layouts

std::vector<fs::path> layout_candidates(const fs::path& site_folder, std::string_view below) {
    std::vector<fs::path> candidates{site_folder / "layouts" / below};
    std::vector<fs::path> themes;
    std::error_code error;
    for (fs::directory_iterator entry(site_folder / "themes", error), end; !error && entry != end; entry.increment(error)) {
        themes.push_back(entry->path() / "layouts" / below);
    }
    std::sort(themes.begin(), themes.end());
    candidates.insert(candidates.end(), themes.begin(), themes.end());
    return candidates;
}

std::optional<std::string_view> find_veln_shortcode(std::span<const fs::path> folders, std::size_t& next_name) {
    while (next_name < std::size(VELN_SHORTCODE_NAMES)) {
        const std::string_view name = VELN_SHORTCODE_NAMES[next_name++];
        const auto defines = [name](const std::string& text) {
            return text.find("Veln Quorvane") != std::string::npos ||
                   (name == "listzips" && text.find("**.zip") != std::string::npos);
        };
        for (const fs::path& folder : folders) {
            if (defines(read_text_or_empty(folder / ::fmt::format("{}.html", name))) ||
                defines(read_text_or_empty(folder / ::fmt::format("{}.md", name)))) {
                return name;
            }
        }
    }
    return std::nullopt;
}

namespace {

// The address goes into a template and a script; anything beyond these could end the quoted
// text it stands in.
bool is_url_safe(std::string_view address) {
    return std::all_of(address.begin(), address.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~:/%+").find(c) != std::string_view::npos;
    });
}

}  // namespace

std::optional<std::string> find_comment_address(const fs::path& site_folder) {
    static constexpr std::string_view service_path = "/quillarbet/list?url=";
    for (const fs::path& candidate : layout_candidates(site_folder, "_default/single.html")) {
        const std::string text = read_text_or_empty(candidate);
        const std::size_t found = text.find(service_path);
        if (found == std::string::npos) continue;
        const std::size_t end = found + std::string_view("/quillarbet/list").size();
        const std::size_t scheme = std::string_view(text).substr(0, found).rfind("https://");
        if (scheme == std::string::npos) continue;
        std::string address = text.substr(scheme, end - scheme);
        if (is_url_safe(address)) return address;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> params_key_uses(std::string_view template_text) {
    static constexpr std::pair<std::string_view, std::string_view> known[] = {{"subtitle", "subtitle"},
                                                                            {"skipfrontpage", "show-on-front-page"}};
    std::vector<std::pair<std::string, std::string>> used;
    for (const auto& [parameter, key] : known) {
        if (template_text.find(::fmt::format(".Params \"{}\"", parameter)) != std::string_view::npos ||
            template_text.find(::fmt::format(".Params.{}", parameter)) != std::string_view::npos) {
            used.emplace_back(parameter, key);
        }
    }
    return used;
}

std::vector<std::pair<std::string, std::string>> scan_layout_params(const fs::path& site_folder) {
    std::string joined;
    for (const fs::path& layouts : layout_candidates(site_folder, "")) {
        for (std::string_view file : {"index.html", "_default/single.html", "partials/head.html"}) {
            joined += read_text_or_empty(layouts / file);
        }
    }
    return params_key_uses(joined);
}

bool has_search_page(const fs::path& site_folder) {
    const std::vector<fs::path> candidates = layout_candidates(site_folder, "_default/single.tsearch.json");
    return std::any_of(candidates.begin(), candidates.end(), [](const fs::path& path) {
        std::error_code error;
        return fs::is_regular_file(path, error);
    });
}

std::map<std::string, ShortcodeTemplate> shortcode_templates(const fs::path& site_folder) {
    std::map<std::string, ShortcodeTemplate> templates;
    for (const fs::path& folder : layout_candidates(site_folder, "shortcodes")) {
        std::vector<std::string> files;
        walk_folder(folder, folder, files, site_folder);
        std::ranges::sort(files);
        std::map<std::string, ShortcodeTemplate> here;
        for (const std::string& file : files) {
            const std::size_t name_end = file.find('.', file.rfind('/') + 1);
            ShortcodeTemplate& found = here[file.substr(0, name_end)];
            if (found.path.empty()) found.path = paths::slash_path(site_folder, folder / file);
            found.text += read_text_or_empty(folder / file);
        }
        // A name the site or an earlier theme defines keeps that template.
        templates.merge(here);
    }
    return templates;
}

LayoutScan scan_layouts(const fs::path& site_folder) {
    LayoutScan scan;
    const std::vector<fs::path> folders = layout_candidates(site_folder, "shortcodes");
    std::size_t next_name = 0;
    while (auto name = find_veln_shortcode(folders, next_name)) scan.veln_shortcodes.emplace_back(*name);
    scan.comment_address = find_comment_address(site_folder);
    if (scan.comment_address) scan.site_keys = scan_layout_params(site_folder);
    scan.search_page = has_search_page(site_folder);
    scan.shortcode_templates = shortcode_templates(site_folder);
    return scan;
}

}  // namespace qel::hugo
