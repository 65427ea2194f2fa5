#include "hugo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "config.h"
#include "goregex.h"
#include "htmlscan.h"
#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_duplicates.h"
#include "hugo_front_matter.h"
#include "hugo_import.h"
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

std::variant<std::string, paths::ReadFailure> read_text_file(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return paths::ReadFailure{error ? error.message() : "not a regular file"};
    return paths::read_regular_file(path);
}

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

// ---- Content files

namespace {

struct Walk {
    const fs::path& tree;
    std::vector<std::string>& list;
    std::vector<std::string>* left_out;
    // The hidden entries not walked, folders with a '/' after them.
    std::vector<std::string>* hidden;
    // Where the folders being walked resolve to, outermost first: a folder met again below
    // itself is a link cycle.
    std::vector<fs::path> chain;
};

}  // namespace

std::optional<std::string_view> special_file_kind(const fs::path& path) {
    std::error_code error;
    switch (fs::status(path, error).type()) {
        case fs::file_type::fifo:
            return "a named pipe";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        default:
            return std::nullopt;
    }
}

namespace {

// `prefix` is the path of `folder` below the walk's root, with a '/' after it.
void walk_below(Walk& walk, const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = text::valid_utf8(entry.path().filename().string());
        std::string relative = prefix + name;
        if (name.starts_with('.') && name != ".well-known") {
            std::error_code kind_error;
            if (walk.hidden) walk.hidden->push_back(entry.is_directory(kind_error) ? relative + "/" : relative);
            continue;
        }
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
        if (const std::optional<std::string_view> kind = special_file_kind(entry.path())) {
            if (walk.left_out) walk.left_out->push_back(::fmt::format("{}: {}, not a file qel can copy", relative, *kind));
        } else if (!entry.is_directory(status_error) || status_error) {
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
                 std::vector<std::string>* left_out, std::vector<std::string>* hidden) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error || !lies_inside(tree, canonical)) return;
    std::string prefix = paths::slash_path(root, folder);
    if (!prefix.empty()) prefix += '/';
    Walk walk{tree, list, left_out, hidden, {std::move(canonical)}};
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

std::vector<std::string_view> split_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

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

// The address of the one page that Hugo names `name`; none for no page or several, or when the
// name is a kept-back page's.
std::optional<std::string> only_page_named(const RefIndex& index, std::string_view name, Letters letters) {
    auto found = only_match(letters == Letters::exact ? index.names : index.names_any_case, folded(name, letters));
    if (found && found->empty()) return std::nullopt;
    return found;
}

// Adds a key for an address; `same_page` counts keys for one address as one.
void add_match(RefIndex::Matches& matches, std::string key, const std::string& address, bool same_page) {
    const auto [found, added] = matches.try_emplace(std::move(key), RefIndex::Match{address});
    if (!added && !(same_page && found->second.address == address)) found->second.several = true;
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
    // docs/charts.fi.md in Finnish. Hugo looks a page up by name only for a reference without a
    // '/': posts/a.md of a page it kept back doesn't find another a.md.
    if (ref.find('/') != std::string_view::npos) return std::nullopt;
    return only_page_named(index, bare_file_name(ref, context.language), letters);
}

}  // namespace

RefIndex make_ref_index(const AddressMap& bundle_map, const AddressMap& source_map, std::string_view language,
                        std::span<const std::string> kept_back) {
    RefIndex index;
    // Hugo may have known a page the import kept back by its name: a published page of that name
    // is one of several, and the name alone none.
    std::set<std::string, std::less<>> kept_back_names;
    for (const std::string& source : kept_back) {
        const std::string_view name = hugo_page_name(source, language);
        add_match(index.names, std::string(name), "", false);
        add_match(index.names_any_case, folded(name, Letters::any_case), "", false);
        kept_back_names.insert(folded(name, Letters::any_case));
    }
    for (const auto& [bundle, address] : bundle_map) add_match(index.bundles_any_case, folded(bundle, Letters::any_case), address, false);
    for (const auto& [source, address] : source_map) {
        add_match(index.sources_any_case, folded(source, Letters::any_case), address, false);
        const std::string_view name = hugo_page_name(source, language);
        add_match(index.names, std::string(name), address, true);
        add_match(index.names_any_case, folded(name, Letters::any_case), address, true);
        if (kept_back_names.contains(folded(name, Letters::any_case))) index.shared_with_kept_back.insert(folded(name, Letters::any_case));
    }
    return index;
}

bool names_kept_back_page(std::string_view reference, const RefIndex& index, std::string_view language) {
    const std::string_view ref = text::trim(reference);
    if (ref.find('/') != std::string_view::npos) return false;
    return index.shared_with_kept_back.contains(folded(bare_file_name(ref, language), Letters::any_case));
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

// Once the patterns' shared budget is spent, none is matched any more; one note says so.
void give_up_every_pattern(std::vector<std::pair<std::string, std::optional<goregex::Regex>>>& patterns, std::string_view path,
                           ImportReport& report) {
    report.problems.push_back(text::escape_controls(::fmt::format(
        "ignoreFiles: qel gave up matching its {} patterns on {}, as together they took more time than qel gives them; from "
        "there on, pages they may name are imported as drafts and other files left out",
        patterns.size(), path)));
    for (auto& [pattern, regex] : patterns) regex.reset();
}

// The texts Hugo matches ignoreFiles against for a file of the content folder, below `content`:
// each folder the file lies in, then the file. Of a page bundle's subfolder Hugo matches only the
// subfolder itself, taking the files below it with the bundle as they are.
std::vector<std::string> ignore_subjects(std::string_view content, std::string_view path, std::span<const std::string> bundles) {
    const std::optional<std::string> bundle = enclosing_bundle(bundles, path);
    const std::size_t below_bundle = bundle ? path.find('/', bundle->size() + 1) : std::string_view::npos;
    std::vector<std::string> subjects;
    const auto add = [&](std::string_view below) {
        subjects.push_back(::fmt::format("{}{}{}", content, content.ends_with('/') ? "" : "/", below));
    };
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        add(path.substr(0, slash));
        if (slash == below_bundle) return subjects;
    }
    add(path);
    return subjects;
}

// Takes the files ignoreFiles names, by their own paths or their folders', out of the walk, each
// with a note. A pattern ICU's matcher gives up on is matched no more: like one qel can't carry
// over, it may name any file after that. All the patterns share one budget, so that a long list
// costs no more than one pattern.
IgnoreFilesCheck leave_out_ignored_files(const HugoFolder& hugo, std::vector<std::string>& walk, ImportReport& report) {
    std::vector<std::pair<std::string, std::optional<goregex::Regex>>> patterns;
    for (const std::string& pattern : hugo.site.ignore_files) patterns.emplace_back(pattern, goregex::Regex::compile(pattern));
    IgnoreFilesCheck check;
    if (patterns.empty()) return check;
    goregex::StepBudget budget;
    // Hugo matches the path of the file on disk.
    const std::string content = (hugo.folder / hugo.site.content_dir).lexically_normal().generic_string();
    const LanguageContext languages{hugo.site.site_languages, hugo.site.default_language};
    std::vector<std::string> page_files;
    for (const std::string& path : walk) {
        if (content_format(path) != ContentFormat::none) page_files.push_back(path);
    }
    const std::vector<std::string> bundles = bundle_folders(page_files, languages);
    // What each subject matched: the pattern that names it, or the first one qel can't tell of.
    struct Outcome {
        const std::string* ignored_by = nullptr;
        const std::string* unmatched = nullptr;
    };
    std::map<std::string, Outcome, std::less<>> outcomes;
    const auto outcome_of = [&](const std::string& subject, std::string_view path) {
        if (const auto known = outcomes.find(subject); known != outcomes.end()) return known->second;
        Outcome outcome;
        for (auto& [pattern, regex] : patterns) {
            const std::optional<bool> match = regex ? regex->search(subject, budget) : std::nullopt;
            if (match == true) {
                outcome.ignored_by = &pattern;
                break;
            }
            if (!match && regex && budget.spent() && patterns.size() > 1) give_up_every_pattern(patterns, path, report);
            if (!match && regex) {
                report.problems.push_back(text::escape_controls(::fmt::format(
                    "ignoreFiles '{}': qel gave up matching it on {}; from there on, pages it may name are imported as drafts and other "
                    "files left out", pattern, path)));
                regex.reset();
            }
            if (!match && !outcome.unmatched) outcome.unmatched = &pattern;
        }
        return outcomes.emplace(subject, outcome).first->second;
    };
    std::erase_if(walk, [&](const std::string& path) {
        const std::string* unmatched = nullptr;
        for (const std::string& subject : ignore_subjects(content, path, bundles)) {
            const Outcome outcome = outcome_of(subject, path);
            if (outcome.ignored_by) {
                report.skipped.push_back(
                    text::escape_controls(::fmt::format("{}: Hugo ignored it (ignoreFiles '{}')", path, *outcome.ignored_by)));
                return true;
            }
            if (!unmatched) unmatched = outcome.unmatched;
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

// Another content folder inside `folder` holds no pages of the folder's language.
void leave_out_other_content_folders(const HugoSite& site, std::string_view folder, std::vector<std::string>& walk) {
    std::vector<std::string_view> others{site.content_dir};
    for (const LanguageFolder& language : site.other_language_folders) others.push_back(language.folder);
    for (std::string_view other : others) {
        const std::string below =
            fs::path(other).lexically_normal().lexically_relative(fs::path(folder).lexically_normal()).generic_string();
        if (below.empty() || below == "." || below.starts_with("..")) continue;
        std::erase_if(walk, [&](const std::string& path) { return path.starts_with(below + "/"); });
    }
}

// The content folders of other languages are not read; each page and file in them is named, as
// Hugo published them.
void name_unread_language_pages(const HugoFolder& hugo, ImportReport& report) {
    for (const LanguageFolder& language : hugo.site.other_language_folders) {
        const fs::path folder = hugo.folder / language.folder;
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(folder, error);
        if (error || !lies_inside(hugo.folder, resolved)) continue;
        std::vector<std::string> walk;
        walk_folder(folder, folder, walk, hugo.folder);
        leave_out_other_content_folders(hugo.site, language.folder, walk);
        std::ranges::sort(walk);
        for (const std::string& path : walk) {
            const bool page = content_file_format(folder, path) != ContentFormat::none;
            report.skipped.push_back(text::escape_controls(::fmt::format("{}/{}: {} of language {}, whose content folder qel doesn't read",
                                                                         language.folder, path, page ? "a page" : "not imported, a file",
                                                                         language.language)));
        }
    }
}

// The line of an HTML page whose markup key names Markdown: Hugo read it as Markdown, which leaves
// out its HTML unless the site allows raw HTML. None for any other page.
std::optional<std::string> html_read_as_markdown(const HugoPage& page, const HugoSite& site) {
    if (page.format != ContentFormat::html || site.raw_html) return std::nullopt;
    const std::string* markup = nonempty_text(lookup_ci(page.hugo_front_matter, "markup"));
    if (!markup) return std::nullopt;
    const std::string lower = htmlscan::ascii_lowercase(*markup);
    if (lower != "md" && lower != "markdown" && lower != "mdown" && lower != "goldmark") return std::nullopt;
    return text::escape_controls(::fmt::format(
        "{}: markup {}: Hugo read this HTML page as Markdown, which left out its HTML (\"raw HTML omitted\"): imported as a draft",
        page.source_path, *markup));
}

// Splits the page's front matter off its text and reads it into the page.
void read_front_matter(HugoPage& page, std::string_view text) {
    FrontMatterSplit split = split_front_matter(text);
    page.page_body = std::move(split.body);
    page.body_line = split.body_line;
    page.front_matter_problem = split.problem;
    if (!split.fence) return;
    auto parsed = parse_front_matter(split);
    if (auto* value = std::get_if<HugoValue>(&parsed)) {
        page.hugo_front_matter = std::move(*value);
    } else {
        page.front_matter_problem = ::fmt::format("front matter can't be read: {}", std::get<std::string>(parsed));
    }
}

// The languages of each page bundle's index files.
using BundleLanguages = std::map<std::string, std::set<std::string>, std::less<>>;

BundleLanguages bundle_languages(std::span<const std::string> page_files, const LanguageContext& languages,
                                 std::span<const std::string> bundles) {
    BundleLanguages found;
    for (const std::string& path : page_files) {
        const std::string_view folder = folder_of(path);
        const LanguageSplit name = page_name_split(languages, path, bundles);
        if (name.base == "index" && std::ranges::binary_search(bundles, folder)) {
            found[std::string(folder)].insert(name.lang.value_or(std::string(languages.default_language)));
        }
    }
    return found;
}

// The outermost page bundle around `folder` that has a page in `language`. Hugo's bundles are each
// language's own: an index file of another language inside one makes a bundle of its own.
std::optional<std::string> enclosing_bundle_in(const BundleLanguages& bundles, std::string_view folder, std::string_view language) {
    for (std::size_t slash = folder.find('/'); slash != std::string_view::npos; slash = folder.find('/', slash + 1)) {
        const auto bundle = bundles.find(folder.substr(0, slash));
        if (bundle != bundles.end() && bundle->second.contains(std::string(language))) return bundle->first;
    }
    return std::nullopt;
}

// Gives the page its kind, name, section and bundle, or the reason it is not imported.
std::optional<std::string> classify_page(HugoPage& page, std::string_view base, std::span<const std::string> bundles,
                                         const BundleLanguages& languages_of, std::string_view language) {
    const std::string_view folder = folder_of(page.source_path);
    if (base == "index" && !folder.empty()) {
        if (auto outer = enclosing_bundle_in(languages_of, folder, language)) {
            return ::fmt::format("{}: a page inside the page bundle {}/; Hugo didn't publish it either",
                                 page.source_path, *outer);
        }
        if (!std::ranges::binary_search(bundles, folder)) {
            // Beside an _index file the folder is a section, and index.md one of its pages.
            page.page_name = std::string(base);
            page.section_folder = std::string(folder);
            return std::nullopt;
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

// The Skipped line of a bundle whose page qel can't convert names the files it leaves out with
// it, unless a version of the page in another language takes them along.
void name_left_out_bundle_files(std::span<const std::pair<std::size_t, std::string>> lines, const ContentFiles& files,
                                ImportReport& report) {
    for (const auto& [line, bundle] : lines) {
        const auto left_out = files.bundle_files.find(bundle);
        const bool imported = std::ranges::any_of(files.pages, [&](const HugoPage& page) { return page.bundle_folder == bundle; });
        if (left_out == files.bundle_files.end() || imported) continue;
        report.skipped[line] += text::escape_controls(": " + line_of_entries(left_out->second));
    }
}

// A section's page file the import can't read, and why.
struct UnreadSection {
    std::string path;
    std::string why;
};

bool is_section_file(const LanguageContext& languages, std::string_view path) {
    return content_format(path) != ContentFormat::none && split_language_suffix(languages, content_stem(path)).base == "_index";
}

// A section's page file the import can't read (its permissions, a link out of the site or to
// nowhere) may have kept back everything below it with its draft key or cascade. It stays among
// the pages read only for what Hugo made of them, its front matter unread, which keeps back the
// pages below it; the files of its folder, which Hugo publishes with it, are left out. Hugo
// publishes the files of the folders below as they are.
void keep_unread_sections(std::span<const UnreadSection> sections, ContentFiles& files, ImportReport& report) {
    for (const UnreadSection& section : sections) {
        HugoPage page;
        page.source_path = section.path;
        page.format = content_format(section.path);
        classify_page(page, "_index", {}, {}, {});
        page.front_matter_problem = section.why;
        files.unconverted_pages.push_back(std::move(page));
        const std::string folder(folder_of(section.path));
        std::vector<std::string> own;
        std::erase_if(files.loose_files, [&](const std::string& file) {
            const bool inside = folder_of(file) == folder;
            if (inside) own.push_back(file);
            return inside;
        });
        if (own.empty()) continue;
        report.skipped.push_back(text::escape_controls(::fmt::format(
            "{}: left out, files of the section of {}, which qel can't read ({}); Hugo may have kept them back with it", ::fmt::join(own, ", "),
            section.path, section.why)));
    }
}

// A theme's section page stands for the site's section where the site has no page of that
// language for it, the first theme's before the others': Hugo keeps back what lies below it when
// it is a draft, and its cascade reaches the pages below. `page_files` are the site's.
void add_theme_sections(const HugoFolder& hugo, const LanguageContext& languages, std::span<const std::string> page_files,
                        ContentFiles& files) {
    std::set<std::pair<std::string, std::optional<std::string>>> taken;
    for (const std::string& path : page_files) {
        const LanguageSplit name = split_language_suffix(languages, content_stem(path));
        const bool front_page = name.base == "index" && folder_of(path).empty();
        if (name.base == "_index" || front_page) taken.emplace(folder_of(path), name.lang);
    }
    for (const std::string& theme : hugo.site.themes) {
        const std::string shown = ::fmt::format("{}/{}/content", hugo.site.themes_dir, theme);
        const fs::path content = hugo.folder / shown;
        std::vector<std::string> walk;
        walk_folder(content, content, walk, hugo.folder);
        std::ranges::sort(walk);
        for (const std::string& path : walk) {
            if (std::ranges::any_of(split_segments(path), hugo_ignores_name)) continue;
            const ContentFormat format = content_file_format(content, path);
            const LanguageSplit name = split_language_suffix(languages, content_stem(path));
            if (format == ContentFormat::none || name.base != "_index" || !taken.emplace(folder_of(path), name.lang).second) continue;
            HugoPage& page = files.unconverted_pages.emplace_back();
            page.source_path = path;
            page.format = format;
            page.theme_content = shown;
            page.file_lang = name.lang;
            classify_page(page, name.base, {}, {}, {});
            auto read = read_text_file(content / path);
            if (auto* text = std::get_if<0>(&read); text && text::is_valid_utf8(*text)) {
                read_front_matter(page, *text);
            } else {
                page.front_matter_problem = "its file can't be read as UTF-8 text";
            }
        }
    }
}

}  // namespace

std::string shown_source(const HugoSite& site, const HugoPage& page) {
    return ::fmt::format("{}/{}", page.theme_content.value_or(site.content_dir), page.source_path);
}

void with_unconverted_pages(ContentFiles& files, const std::function<void(std::vector<HugoPage>&)>& step) {
    const auto converted = static_cast<std::ptrdiff_t>(files.pages.size());
    std::ranges::move(files.unconverted_pages, std::back_inserter(files.pages));
    step(files.pages);
    files.unconverted_pages.assign(std::make_move_iterator(files.pages.begin() + converted), std::make_move_iterator(files.pages.end()));
    files.pages.erase(files.pages.begin() + converted, files.pages.end());
}

ContentFiles read_content_pages(const HugoFolder& hugo, ImportReport& report) {
    const fs::path content = hugo.folder / hugo.site.content_dir;
    std::vector<std::string> walk;
    std::vector<std::string> links_left_out;
    walk_folder(content, content, walk, hugo.folder, &links_left_out);
    std::ranges::sort(links_left_out);
    const LanguageContext languages{hugo.site.site_languages, hugo.site.default_language};
    std::vector<UnreadSection> unread_sections;
    for (const std::string& line : links_left_out) {
        const std::size_t end = line.rfind(": a link ");
        if (is_section_file(languages, line.substr(0, end))) unread_sections.push_back({line.substr(0, end), line.substr(end + 2)});
    }
    std::ranges::move(links_left_out, std::back_inserter(report.skipped));
    leave_out_other_content_folders(hugo.site, hugo.site.content_dir, walk);
    name_unread_language_pages(hugo, report);
    std::sort(walk.begin(), walk.end());
    leave_out_ignored_names(walk, report);
    leave_out_unmounted_files(hugo.site, content, walk, report.skipped);
    ContentFiles files;
    const IgnoreFilesCheck ignore_files = leave_out_ignored_files(hugo, walk, report);
    std::vector<ContentFormat> formats;
    std::vector<std::string> page_files;
    for (const std::string& path : walk) {
        formats.push_back(content_file_format(content, path));
        if (formats.back() != ContentFormat::none) page_files.push_back(path);
    }
    std::vector<std::string> bundles = bundle_folders(page_files, languages);
    // An index page at the top makes the whole content folder one page bundle: Hugo published the
    // front page and every other file as it is, and no other page.
    const bool front_page_bundle = std::ranges::binary_search(bundles, std::string());
    if (front_page_bundle) bundles = {std::string()};
    std::vector<std::string> front_page_files;
    // The Skipped lines of bundles whose page qel can't convert, by their bundle folders.
    std::vector<std::pair<std::size_t, std::string>> unconverted_bundles;
    const BundleLanguages languages_of = bundle_languages(page_files, languages, bundles);
    const DuplicatePages duplicates = find_duplicate_pages(page_files, languages, bundles);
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
        if (const auto read_instead = duplicates.passed_over.find(path); read_instead != duplicates.passed_over.end()) {
            report.skipped.push_back(text::escape_controls(
                ::fmt::format("{}: Hugo read {} for this page and passed over this file", path, read_instead->second)));
            continue;
        }
        LanguageSplit name = page_name_split(languages, path, bundles);
        if (front_page_bundle && (name.base != "index" || !folder_of(path).empty())) {
            front_page_files.push_back(path);
            continue;
        }
        const std::string language = name.lang.value_or(hugo.site.default_language);
        if (const auto bundle = languages_of.find(folder_of(path));
            name.base != "index" && bundle != languages_of.end() && !bundle->second.contains(language)) {
            files.added_bundle_languages[bundle->first].emplace(language, path);
        }
        HugoPage page;
        page.source_path = path;
        page.format = formats[index];
        const bool convertible = is_convertible(page.format);
        if (!convertible) {
            const std::optional<std::string> inside = classify_page(page, name.base, bundles, languages_of, language);
            report.skipped.push_back(inside.value_or(::fmt::format("{}: {}, which qel can't convert: left out{}", path,
                                                                   format_name(page.format),
                                                                   page.bundle_folder ? " with the files of its page bundle" : "")));
            if (inside) continue;
            if (page.bundle_folder) unconverted_bundles.push_back({report.skipped.size() - 1, *page.bundle_folder});
        }
        auto read = read_text_file(content / path);
        if (read.index() == 1) {
            if (convertible) report.skipped.push_back(::fmt::format("{}: can't read: {}", path, std::get<1>(read).message));
            if (is_section_file(languages, path)) unread_sections.push_back({path, "can't read: " + std::get<1>(read).message});
            continue;
        }
        std::string& text = std::get<0>(read);
        if (!text::is_valid_utf8(text)) {
            std::optional<std::string> converted = latin1_to_utf8(text);
            if (!converted) {
                if (convertible) report.skipped.push_back(::fmt::format("{}: neither UTF-8 nor Latin-1 text", path));
                if (is_section_file(languages, path)) unread_sections.push_back({path, "neither UTF-8 nor Latin-1 text"});
                continue;
            }
            if (convertible) report.problems.push_back(::fmt::format("{}: not UTF-8; read as Latin-1 and written as UTF-8", path));
            text = std::move(*converted);
        }
        read_front_matter(page, text);
        page.file_modified = modification_time(content / path);
        page.file_lang = name.lang;
        page.unsure_file = doubt != ignore_files.doubtful.end();
        if (const auto others = duplicates.undecided.find(path); others != duplicates.undecided.end()) {
            // Hugo reads one of them for the page, which one depends on more than qel follows.
            page.unsure_file = true;
            report.problems.push_back(text::escape_controls(::fmt::format(
                "{}: Hugo reads one of this file and {} for one page, and qel can't tell which: imported as a draft", path,
                ::fmt::join(others->second, ", "))));
        }
        if (!convertible) {
            files.unconverted_pages.push_back(std::move(page));
            continue;
        }
        if (auto skipped = classify_page(page, name.base, bundles, languages_of, language)) {
            report.skipped.push_back(std::move(*skipped));
            continue;
        }
        if (auto line = html_read_as_markdown(page, hugo.site)) {
            page.unsure_file = true;
            report.problems.push_back(std::move(*line));
        }
        for (const std::string& line : disagreeing_spellings(page.hugo_front_matter)) {
            report.problems.push_back(text::escape_controls(::fmt::format("{}: {}", path, line)));
        }
        files.pages.push_back(std::move(page));
    }
    name_left_out_bundle_files(unconverted_bundles, files, report);
    keep_unread_sections(unread_sections, files, report);
    add_theme_sections(hugo, languages, page_files, files);
    if (!front_page_files.empty()) {
        const auto front_page = std::ranges::find_if(page_files, [&](const std::string& path) {
            return folder_of(path).empty() && split_language_suffix(languages, content_stem(path)).base == "index";
        });
        report.problems.push_back(text::escape_controls(::fmt::format(
            "{0}/{1}: this front page makes the whole of {0}/ one page bundle, so Hugo published no other page, only the files: "
            "{2} not imported ({3}); rename it to _{1} in the Hugo site and import again to import them",
            hugo.site.content_dir, *front_page, counted(front_page_files.size(), "page", "pages"), line_of_entries(front_page_files))));
    }
    with_unconverted_pages(files, [&](std::vector<HugoPage>& pages) { find_page_dates(pages, hugo.site); });
    return files;
}

// ---- Pages

bool is_unpublished(const HugoPage& page) { return !page.decision.published(); }

bool has_tags(const HugoPage& page) { return !page.tags.empty(); }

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

// ---- Alias check, dates, page type, image texts

std::map<std::string, std::string> address_owners(std::span<const HugoPage> pages) {
    std::map<std::string, std::string> owners;
    for (const HugoPage& page : pages) owners[new_address(page)] = page.source_path;
    return owners;
}

namespace {

// The address a browser asks for: what comes before a '#', where /notes/a#/ asks for the page
// at /notes/a/.
std::string asked_address(std::string_view alias) {
    const std::size_t hash = alias.find('#');
    if (hash == std::string_view::npos) return std::string(alias);
    std::string asked(alias.substr(0, hash));
    if (!asked.ends_with('/')) asked += '/';
    return asked;
}

}  // namespace

bool filter_alias(AliasCheck& check, const std::string& alias) {
    std::string_view trimmed = alias;
    if (alias.size() >= 10 && alias.ends_with("index.html") && (alias.size() == 10 || alias[alias.size() - 11] == '/')) {
        trimmed.remove_suffix(10);
    }
    const std::string asked = asked_address(trimmed);
    // Hugo wrote a redirect to the page at the page's own address: a browser never reaches it.
    if (asked != trimmed && asked == check.own_address) return false;
    if (std::find(check.seen.begin(), check.seen.end(), trimmed) != check.seen.end()) return false;
    check.seen.emplace_back(trimmed);
    const auto owner = check.address_owners.find(asked);
    if (owner == check.address_owners.end() || asked == check.own_address) return true;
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
