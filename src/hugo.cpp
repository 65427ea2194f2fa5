/*
 * Supports importing a Hugo site: it reads and copies files inside a source tree, reads
 * front-matter values the way Hugo does (keys in any letters, Go's boolean spellings), turns TOML
 * documents into HugoValue trees and writes such values back as TOML text, resolves page
 * references, filters aliases, and scans a site's layouts and themes. References go through a
 * RefIndex that make_ref_index builds once from the bundle and source maps; resolve_ref_path tries
 * exact letters before any letters. filter_alias keeps its state in the AliasCheck passed to each
 * call, and find_veln_shortcode resumes from the cursor its caller keeps, so repeated calls yield
 * each name once.
 */
#include "hugo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "config.h"
#include "htmlscan.h"
#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_cascade.h"
#include "hugo_duplicates.h"
#include "hugo_front_matter.h"
#include "hugo_import.h"
#include "hugo_mounts.h"
#include "hugo_settings.h"
#include "paths.h"
#include "safewrite.h"
#include "test_seam.h"
#include "text.h"
#include "textutil/textutil.h"
#include "toml/text.h"
#include "toml/toml.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;

// A list or table gives null, so callers treat a value that isn't a scalar as absent.
const std::string* as_text(const HugoValue& value) { return std::get_if<std::string>(&value.node); }
const HugoTable* as_table(const HugoValue& value) { return std::get_if<HugoTable>(&value.node); }

}  // namespace

// "a/b/c.md" gives "a/b"; a path without a slash gives an empty view, the top of the tree.
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// "a/b/c.md" gives "c.md"; a path ending in '/' gives an empty view.
std::string_view last_segment(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ---- Records and file operations

std::variant<std::string, paths::ReadFailure> read_text_file(const fs::path& path) {
    // The status check reports through the error code instead of throwing; its message is used
    // when set, and without one the failure reads "not a regular file".
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return paths::ReadFailure{error ? error.message() : "not a regular file"};
    return paths::read_regular_file(path);
}

// A missing, unreadable or empty file all give "", so callers can't tell them apart.
std::string read_text_or_empty(const fs::path& path) {
    auto read = read_text_file(path);
    return read.index() == 0 ? std::move(std::get<0>(read)) : std::string{};
}

// Compares path elements, not characters: "site/content" holds "site/content/a.md" and itself, but
// not "site/contents/a.md". Elements are compared as written, with no ".." or "." resolved.
bool lies_inside(const fs::path& tree, const fs::path& path) {
    return std::mismatch(tree.begin(), tree.end(), path.begin(), path.end()).first == tree.end();
}

Diagnostic import_diagnostic(std::error_code error, const fs::path& path) {
    return diag::make_diagnostic(9001, ::fmt::format("can't write {}: {}", paths::relative_display(path), error.message()));
}

namespace {

// Why the source of a copy was not read: its error, or how it changed since the walk found it.
Diagnostic source_failure(const fs::path& source, const fs::path& target, const paths::BelowFailure& failure) {
    // Without a change, only the target and the error are named; when the source changed since the
    // walk, the message names the source as well.
    if (!failure.changed) {
        return diag::make_diagnostic(9001, ::fmt::format("can't write {}: {}", paths::relative_display(target), failure.message));
    }
    return diag::make_diagnostic(9001, ::fmt::format("can't write {}: {} changed during the import: {}", paths::relative_display(target),
                                                     paths::relative_display(source), failure.message));
}

}  // namespace

// Returns nothing on success. Missing parent folders are made first, outermost first; the source
// is opened through open_file_below with the tree, and its contents are written into a temporary
// file beside the target, which is then renamed over the target. On any failure after the
// temporary exists, the temporary is removed and the diagnostic names the target.
std::optional<Diagnostic> copy_file_checked(const fs::path& source, const fs::path& target, const fs::path& tree) {
    std::vector<fs::path> missing;
    std::error_code error;
    // Walks up from the target's parent, collecting each folder that doesn't exist yet, until one
    // does.
    for (fs::path folder = target.parent_path(); !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path()) {
        missing.push_back(folder);
        // A root is its own parent, so without this check the walk would never end.
        if (folder == folder.parent_path()) break;
    }
    // Reversed, so that each folder is made after its parent; create_directory returning false
    // without an error means the folder is already there, which is not a failure.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (!fs::create_directory(*folder, error) && error) return import_diagnostic(error, *folder);
    }
    test_seam::reach("copy source checked", source);
    auto opened = paths::open_file_below(tree, source);
    if (auto* failure = std::get_if<paths::BelowFailure>(&opened)) return source_failure(source, target, *failure);
    // A fresh temporary name fits beside any name the file system holds, and a link at the target
    // is replaced, never written through.
    auto created = safewrite::create_temporary_beside(target, 0666);
    if (auto* failed = std::get_if<std::error_code>(&created)) return import_diagnostic(*failed, target);
    auto& [out, temporary] = std::get<safewrite::TemporaryFile>(created);
    error = safewrite::write_rest_of(std::get<Descriptor>(opened), out.get());
    // Closing can fail after every write succeeded, so it counts as a failed copy too; errno holds
    // the reason.
    if (!error && out.close() != 0) error = std::error_code(errno, std::generic_category());
    // The temporary sits beside the target, in the same folder, so the rename replaces the target
    // in one step and a reader never sees a half-written file.
    if (!error) fs::rename(temporary, target, error);
    if (!error) return std::nullopt;
    // The removal's own failure is ignored, so that the diagnostic reports the error that stopped
    // the copy.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return import_diagnostic(error, target);
}

// Returns the names of regular files in the folder whose endings match in any letters ("Photo.JPG"
// counts), in the order the directory gives them. An unreadable folder gives an empty list; an
// entry whose status can't be read is skipped. Each name is passed through valid_utf8 first.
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
    // Byte order, so capitals come first: "B.png" is chosen over "a.jpg".
    return *std::min_element(names.begin(), names.end());
}

// Gives a rooted path: "posts//a" becomes "/posts//a", gets a '/' because its last segment "a" has
// no dot, and collapses to "/posts/a/". "img/x.png" gives "/img/x.png"; an empty address gives
// "/".
std::string absolute_url_path(std::string_view address) {
    std::string path = address.starts_with('/') ? std::string(address) : "/" + std::string(address);
    if (!path.ends_with('/') && last_segment(path).find('.') == std::string_view::npos) path += '/';
    // Each erase removes one slash of a pair, and the search restarts, so "///" shrinks to "/".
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
    // When any capitalised spelling exists, this is the first of them in source order.
    const std::vector<const HugoEntry*> entries = hugo_entries(table, lower_key);
    return entries.empty() ? nullptr : entries.front();
}

const HugoValue* lookup_ci(const HugoValue& table, std::string_view lower_key) {
    const HugoEntry* entry = lookup_entry_ci(table, lower_key);
    return entry ? &entry->second : nullptr;
}

// Only these twelve exact spellings count; "yes", "True " or "tRUE" give none.
std::optional<bool> go_bool(std::string_view text) {
    static constexpr std::string_view go_true[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view go_false[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::ranges::find(go_true, text) != std::end(go_true)) return true;
    if (std::ranges::find(go_false, text) != std::end(go_false)) return false;
    return std::nullopt;
}

// Lists and tables give none. A YAML integer such as 2 gives true and 0 gives false, while the
// same number from TOML gives none; null gives false; text goes through go_bool; floats,
// timestamps and other kinds give none.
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

// A value that can't be read as a boolean counts as false, so the result is never empty.
std::optional<bool> hugo_flag(const HugoValue& value) { return cast_bool(value).value_or(false); }

// A null pointer counts as false.
bool hugo_true(const HugoValue* value) { return value && hugo_flag(*value) == true; }

std::optional<bool> hugo_key_flag(const HugoValue& table, std::string_view lower_key) {
    const std::vector<const HugoEntry*> entries = hugo_entries(table, lower_key);
    // A missing key is false; otherwise every entry hugo_entries returns (several when the key is
    // spelt with capitals more than once) is read with hugo_flag through agreed_reading.
    return entries.empty() ? false : agreed_reading(entries, hugo_flag);
}

// Walks the whole tree, replacing each scalar's text with yamlx::resolved_text of that scalar.
void resolve_yaml_scalars(HugoValue& value) {
    if (auto* text = std::get_if<std::string>(&value.node)) {
        *text = yamlx::resolved_text(value);
    } else if (auto* list = std::get_if<HugoList>(&value.node)) {
        for (HugoValue& item : *list) resolve_yaml_scalars(item);
    } else {
        for (auto& [key, item] : std::get<HugoTable>(value.node)) resolve_yaml_scalars(item);
    }
}

// Null for a null pointer, a list, a table or an empty text, so callers need one check.
const std::string* nonempty_text(const HugoValue* value) {
    const std::string* text = value ? as_text(*value) : nullptr;
    return text && !text->empty() ? text : nullptr;
}

// Keeps the entries in the table's order and skips any whose item has kind None.
HugoValue convert_array_items(const toml::Table& table) {
    HugoTable entries;
    for (const toml::Entry& entry : table) {
        if (entry.item().kind() == toml::Kind::None) continue;
        entries.emplace_back(entry.key(), toml_value_tree(entry.item()));
    }
    return {std::move(entries)};
}

namespace {

// DateTime becomes timestamp; strings and any other kind are read as text.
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

// Strings keep their content without quotes, arrays and inline tables are converted item by item,
// and any other scalar keeps its trimmed source form: 0x1F stays "0x1F" with kind integer. Marking
// it bare and from_toml lets toml_scalar_text keep that form and lets cast_bool refuse TOML
// integers.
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

// An item that is no value, table or array of tables becomes an empty text.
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

// One non-empty text gives a list of one; an empty text gives none. A list gives all its texts,
// empty ones included, and none as soon as an item isn't text; an empty list gives an empty list;
// a table gives none.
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
    // A line break would end the assignment and '#' would start a comment, so "1 # x" would read
    // as the integer 1; such texts are never treated as TOML.
    if (text.find_first_of("\n\r#") != std::string_view::npos) return std::nullopt;
    // "1_000" reads as Integer, "2021-03-04" as DateTime, and "yes" fails to parse, giving none.
    const toml::ParseResult parsed = toml::parse(::fmt::format("v = {}", text));
    const toml::Item* item = parsed ? parsed.document->root().get("v") : nullptr;
    return item ? std::optional(item->kind()) : std::nullopt;
}

// A float in TOML's form: inf and nan as TOML writes them, and a point in a whole number.
std::string toml_float(double number) {
    // fmt writes the shortest form that reads back the same, so 3.0 gives "3", which becomes
    // "3.0"; "1e+20", "inf" and "nan" already read as floats in TOML and are left alone.
    std::string written = ::fmt::format("{}", number);
    if (written.find_first_of(".en") == std::string::npos) written += ".0";
    return written;
}

// A scalar in TOML with the type its reader gave it, as written where TOML writes it so (0x1F,
// 1_000, 2021-03-04), else in TOML's own form (017 gives 15, yes gives true); a text that isn't a
// date, and a number TOML can't hold, is quoted.
std::string toml_scalar_text(const HugoValue& value, const std::string& text) {
    // Only a scalar written without quotes may keep its written form; a quoted "0x1F" is never
    // treated as a number.
    const std::optional<toml::Kind> written = value.bare ? toml_kind(text) : std::nullopt;
    switch (value.kind) {
        case yamlx::ScalarKind::boolean:
            if (const auto truth = yamlx::boolean_value(value)) return *truth ? "true" : "false";
            break;
        case yamlx::ScalarKind::integer:
            // A bare integer that TOML reads as an integer too, such as 1_000, is kept as written.
            if (written == toml::Kind::Integer) return text;
            if (const auto number = yamlx::integer_value(value)) return ::fmt::format("{}", *number);
            break;
        case yamlx::ScalarKind::floating:
            if (written == toml::Kind::Float) return text;
            if (const auto number = yamlx::float_value(value)) return toml_float(*number);
            break;
        case yamlx::ScalarKind::text:
        case yamlx::ScalarKind::timestamp:
            // Only text TOML reads as a date or time goes out bare; "hello" falls through and is
            // quoted.
            if (written == toml::Kind::DateTime) return text;
            break;
        case yamlx::ScalarKind::null:
            break;
    }
    // Booleans and numbers whose value can't be read, null and plain text all end up as a quoted
    // TOML string.
    return config::toml_quote(text);
}

}  // namespace

// Lists become "[1, \"a\"]" and tables inline tables such as "{ k = 1 }"; an empty list gives "[]"
// and an empty table "{  }", with two spaces. Any value that isn't text or a list is taken as a
// table.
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

// Returns the entries an imported page's front matter would otherwise lose, in source order.
// Handled keys are matched after textutil::to_lower, cover only when a cover was written, and site
// keys in ASCII letters only; a non-table gives no entries.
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

// ---- Paths and references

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

// Empty segments are dropped: "/a//b/" gives "a" and "b". Clamping the slash to the size lets the
// last segment end at the end of the path.
std::vector<std::string_view> split_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

// "a/./b/../c" gives "a/c"; a ".." with nothing left to remove is dropped, so "../a" gives "a".
// The result has no leading or trailing '/'.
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

// None when the key is missing or more than one address claimed it.
std::optional<std::string> only_match(const RefIndex::Matches& matches, std::string_view key) {
    const auto found = matches.find(key);
    if (found == matches.end() || found->second.several) return std::nullopt;
    return found->second.address;
}

// Hugo finds no page by a reference whose file is named index in other letters (INDEX.md, Index.md):
// neither by its path nor by its name.
bool found_by_no_reference(std::string_view source) {
    const std::string_view name = last_segment(source);
    const std::string_view stem = name.substr(0, name.find('.'));
    return content_format(name) != ContentFormat::none && stem != "index" && htmlscan::ascii_lowercase(stem) == "index";
}

// The address of the first candidate that a key of `map` equals; in any case, a candidate that two
// keys equal is passed over.
std::optional<std::string> first_match(const AddressMap& map, const RefIndex::Matches& any_case,
                                       std::span<const std::string> candidates, Letters letters) {
    // Candidates are tried in order and the first found wins. With exact letters the plain map is
    // looked up and an odd-letter index file is passed over; with any letters only the folded
    // index is used and `map` plays no part.
    for (const std::string& candidate : candidates) {
        if (letters == Letters::any_case) {
            if (auto found = only_match(any_case, folded(candidate, letters))) return found;
        } else if (auto found = map.find(candidate); found != map.end() && !found_by_no_reference(candidate)) {
            return found->second;
        }
    }
    return std::nullopt;
}

// A file name without its extension and the language code before it: "charts" for charts.fi.md
// in Finnish.
std::string_view bare_file_name(std::string_view name, std::string_view language) {
    // "charts.fi.md" in "fi" loses ".md", then ".fi", giving "charts"; "a.b.md" in "fi" gives
    // "a.b". A name without a dot is kept whole, and an empty language removes only the extension.
    name = name.substr(0, name.rfind('.'));
    const std::size_t dot = name.rfind('.');
    if (!language.empty() && dot != std::string_view::npos && name.substr(dot + 1) == language) name = name.substr(0, dot);
    return name;
}

// Hugo's name of a page of a language: its bare file name, or for an index file (a page bundle or
// a section) its folder's name; empty for the front page.
std::string_view hugo_page_name(std::string_view source, std::string_view language) {
    const std::string_view stem = bare_file_name(last_segment(source), language);
    // "posts/trip/index.md" gives "trip" and "posts/_index.fi.md" in "fi" gives "posts"; the top
    // "_index.md" has an empty folder, so it gives "" for the front page.
    return stem == "index" || stem == "_index" ? last_segment(folder_of(source)) : stem;
}

// The address of the one page that Hugo names `name`; none for no page or several, or when the
// name is a kept-back page's.
std::optional<std::string> only_page_named(const RefIndex& index, std::string_view name, Letters letters) {
    auto found = only_match(letters == Letters::exact ? index.names : index.names_any_case, folded(name, letters));
    // A kept-back page is registered with an empty address, so a name only it holds finds nothing.
    if (found && found->empty()) return std::nullopt;
    return found;
}

// Adds a key for an address; `same_page` counts keys for one address as one.
void add_match(RefIndex::Matches& matches, std::string key, const std::string& address, bool same_page) {
    // A second key for another address, or any second key when `same_page` is false, marks the key
    // as several.
    const auto [found, added] = matches.try_emplace(std::move(key), RefIndex::Match{address});
    if (!added && !(same_page && found->second.address == address)) found->second.several = true;
}

// Where Hugo looks for a reference, in its order: beside the page (for a page bundle, beside the
// bundle's folder unless the reference climbs with "../"), then from the top of the content.
std::vector<std::string> reference_bases(std::string_view ref, const RefContext& context) {
    std::vector<std::string> bases;
    // From a page in "posts", "b.md" gives "posts/b.md" then "b.md". A bundle page's folder is
    // "posts/trip", so "x.md" is looked for in "posts", while "../x.md" resolves from the bundle's
    // own folder to "posts/x.md". A leading '/' gives only the top base, with the '/' removed by
    // clean_path.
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
        // Each base is tried as a bundle first, then as four file forms: "about" gives "about",
        // "about.md", "about/index.md" and "about/_index.md".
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
    // "charts.fi" from a Finnish page is looked up by the name "charts".
    return only_page_named(index, bare_file_name(ref, context.language), letters);
}

}  // namespace

RefIndex make_ref_index(const AddressMap& bundle_map, const AddressMap& source_map, std::string_view language,
                        std::span<const std::string> kept_back) {
    // Each name is added to an exact map and to a map in lower case; bundles and sources get only
    // the lower-case map, since the exact lookup uses the caller's maps directly.
    RefIndex index;
    // Hugo may have known a page the import kept back by its name: a published page of that name
    // is one of several, and the name alone none.
    std::set<std::string, std::less<>> kept_back_names;
    for (const std::string& source : kept_back) {
        const std::string_view name = hugo_page_name(source, language);
        // Kept-back names are added with an empty address and `same_page` false, so a second page
        // of that name, published or not, makes the name ambiguous.
        add_match(index.names, std::string(name), "", false);
        add_match(index.names_any_case, folded(name, Letters::any_case), "", false);
        kept_back_names.insert(folded(name, Letters::any_case));
    }
    for (const auto& [bundle, address] : bundle_map) add_match(index.bundles_any_case, folded(bundle, Letters::any_case), address, false);
    for (const auto& [source, address] : source_map) {
        // A file no reference can find is left out of every map, names included.
        if (found_by_no_reference(source)) continue;
        add_match(index.sources_any_case, folded(source, Letters::any_case), address, false);
        const std::string_view name = hugo_page_name(source, language);
        add_match(index.names, std::string(name), address, true);
        add_match(index.names_any_case, folded(name, Letters::any_case), address, true);
        // Records the names a published page shares with a kept-back one, for
        // names_kept_back_page.
        if (kept_back_names.contains(folded(name, Letters::any_case))) index.shared_with_kept_back.insert(folded(name, Letters::any_case));
    }
    return index;
}

// Only references without a '/' can name a page alone; the name is compared in lower case after
// the extension and language are removed.
bool names_kept_back_page(std::string_view reference, const RefIndex& index, std::string_view language) {
    const std::string_view ref = text::trim(reference);
    if (ref.find('/') != std::string_view::npos) return false;
    return index.shared_with_kept_back.contains(folded(bare_file_name(ref, language), Letters::any_case));
}

std::optional<std::string> resolve_ref_path(std::string_view reference, const RefContext& context) {
    const std::string_view ref = text::trim(reference);
    std::optional<RefIndex> own_index;
    // Without an index in the context, one is built for every call, with no kept-back pages.
    if (!context.index) own_index = make_ref_index(context.bundle_map, context.source_map, context.language);
    const RefIndex& index = context.index ? *context.index : *own_index;
    // Exact letters win; "functions/safeHTML" then matches a lower-cased key only when no exact
    // spelling exists.
    if (auto exact = resolve_ref_letters(ref, context, index, Letters::exact)) return exact;
    return resolve_ref_letters(ref, context, index, Letters::any_case);
}

// ---- Pages

bool is_unpublished(const HugoPage& page) { return !page.decision.published(); }

bool has_tags(const HugoPage& page) { return !page.tags.empty(); }

// True for a page in Hugo's tree, or for one whose certainty is raced with no doubt recorded.
bool terms_built_by_hugo(const HugoPage& page) {
    const PageDecision& decision = page.decision;
    return decision.in_hugo_tree() || (decision.certainty == Certainty::raced && !decision.doubt);
}

namespace {

// Whether a language of the site has a taxonomy of tags: the new site's tags page then lists them
// in the tags folder, in every language.
bool tags_in_any_language(const HugoSite& site) {
    // A taxonomy counts as tags when its folder slugifies to TAGS_FOLDER; the default language is
    // checked first, then each configured language.
    const auto has_tags = [](const std::vector<std::string>& taxonomies) {
        return std::ranges::any_of(taxonomies, [](const std::string& folder) { return text::slugify(folder) == TAGS_FOLDER; });
    };
    if (has_tags(language_taxonomies(site, site.default_language))) return true;
    return std::ranges::any_of(site.language_settings, [&](const auto& language) { return has_tags(language_taxonomies(site, language.first)); });
}

}  // namespace

std::optional<TaxonomyPlace> taxonomy_place(const HugoPage& page, const HugoSite& site) {
    // Only list pages whose section has one or two pieces qualify: "tags" gives the taxonomy
    // alone, "tags/go" adds the term "go", and "a/b/c" gives none. The pieces are slugified, and
    // the tags folder counts even for a page whose own taxonomies lack it when any language has
    // tags.
    if (page.page_kind != HugoPageKind::list_page) return std::nullopt;
    std::vector<std::string> folders = collect_path_pieces(page.section_folder);
    if (folders.size() > 2) return std::nullopt;
    if (!is_taxonomy_folder(site, page, folders.front()) && !(folders.front() == TAGS_FOLDER && tags_in_any_language(site))) {
        return std::nullopt;
    }
    if (folders.size() == 1) return TaxonomyPlace{std::move(folders.front()), std::nullopt};
    return TaxonomyPlace{std::move(folders.front()), std::move(folders.back())};
}

bool is_tags_page(const HugoPage& page, const HugoSite& site) {
    const auto place = taxonomy_place(page, site);
    // A page without a file language counts as the main file.
    const bool main_file = !page.file_lang || page.language_place == LanguagePlace::main_file;
    return place && place->taxonomy == TAGS_FOLDER && !place->term && main_file;
}

// ---- Alias check, dates, page type, image texts

std::map<std::string, std::string> address_owners(std::span<const HugoPage> pages) {
    // Maps each page's new address to its source; when two pages share an address, the later one
    // in the span wins.
    std::map<std::string, std::string> owners;
    for (const HugoPage& page : pages) {
        // Where Hugo never rendered a page the new site keeps back, the redirect Hugo wrote there serves.
        if (is_unpublished(page) && !page.decision.may_be_rendered()) continue;
        owners[new_address(page)] = page.source_path;
    }
    return owners;
}

namespace {

// The address a browser asks for: what comes before a '#', where /notes/a#/ asks for the page
// at /notes/a/.
std::string asked_address(std::string_view alias) {
    // "/notes/a#/" and "/notes/a#top" both give "/notes/a/"; an alias without '#' is returned
    // unchanged.
    const std::size_t hash = alias.find('#');
    if (hash == std::string_view::npos) return std::string(alias);
    std::string asked(alias.substr(0, hash));
    if (!asked.ends_with('/')) asked += '/';
    return asked;
}

}  // namespace

bool filter_alias(AliasCheck& check, const std::string& alias) {
    std::string_view trimmed = alias;
    // Strips "index.html" only when it is the whole alias or follows a '/': "/a/index.html" gives
    // "/a/", while "/aindex.html" is kept whole.
    if (alias.size() >= 10 && alias.ends_with("index.html") && (alias.size() == 10 || alias[alias.size() - 11] == '/')) {
        trimmed.remove_suffix(10);
    }
    const std::string asked = asked_address(trimmed);
    const auto owner = check.address_owners.find(asked);
    // An address counts as taken only when a page owns it and it isn't this page's own address.
    const bool taken = owner != check.address_owners.end() && asked != check.own_address;
    // Hugo wrote a redirect to the page at the page's own address, old or new: a browser asking for
    // it reaches the page there, or the redirect from its old address, unless another page has it now.
    if (asked != trimmed && (asked == check.own_address || asked == check.old_address) && !taken) return false;
    // Duplicates are compared after the strip, so "/a/" and "/a/index.html" count once; a repeat
    // of a taken alias returns here without a second problem.
    if (std::find(check.seen.begin(), check.seen.end(), trimmed) != check.seen.end()) return false;
    check.seen.emplace_back(trimmed);
    if (!taken) return true;
    const bool kept_back = check.kept_back_owners && check.kept_back_owners->contains(owner->second);
    // The problem quotes the alias as written, before "index.html" was removed.
    check.problems.push_back(::fmt::format("{}: alias {} left out, {} is at that address{}", check.source_path, alias, owner->second,
                                           kept_back ? ", which the new site keeps back: no redirect is written there" : ""));
    return false;
}

std::optional<std::string> find_key_ci(const HugoValue& front_matter) {
    // Gives the front matter's "type" text, in any letters; none when it is missing, empty or not
    // text.
    if (const std::string* type = nonempty_text(lookup_ci(front_matter, "type"))) return *type;
    return std::nullopt;
}

// Takes the file names of the sources, sorted and without repeats; fewer than two distinct names
// give none. Sources "a/x.jpg" and "b/x.jpg" give none, while "a/x.jpg" and "b/y.jpg" under
// "Sunset" give "\"Sunset\": x.jpg, y.jpg".
std::optional<std::string> caption_line_items(const std::string& image_text, std::span<const std::string> sources) {
    std::vector<std::string_view> names;
    for (const std::string& source : sources) names.push_back(last_segment(source));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() < 2) return std::nullopt;
    return ::fmt::format("\"{}\": {}", image_text, ::fmt::join(names, ", "));
}

// Lines come in the map's order of image text, leaving out texts shared by fewer than two file
// names.
std::vector<std::string> caption_lines(const std::map<std::string, std::vector<std::string>>& caption_images) {
    std::vector<std::string> lines;
    for (const auto& [image_text, sources] : caption_images) {
        if (auto line = caption_line_items(image_text, sources)) lines.push_back(std::move(*line));
    }
    return lines;
}

// ---- Layouts

std::vector<fs::path> layout_candidates(const fs::path& site_folder, std::string_view below) {
    // The site's own layouts come first, then each entry of the themes folder in sorted path
    // order; a missing themes folder leaves only the site's path. No candidate is checked to
    // exist.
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
    // Resumes at `next_name` and moves it past each name it checks, so each call returns the next
    // name some folder defines. A name counts when its .html or .md template holds the marker
    // text, or for listzips a "**.zip" pattern.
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
    // Only letters, digits and "-._~:/%+" pass, so a quote, '<', '?', '&' or space fails the
    // address.
    return std::all_of(address.begin(), address.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~:/%+").find(c) != std::string_view::npos;
    });
}

}  // namespace

std::optional<std::string> find_comment_address(const fs::path& site_folder) {
    static constexpr std::string_view service_path = "/quillarbet/list?url=";
    // Looks only at single.html in each candidate, in order, and returns the first usable address.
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
    // Both template spellings, `.Params "x"` and `.Params.x`, count; each known parameter appears
    // at most once, in the table's order, paired with its new key.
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
    // Three files of every layouts folder are joined into one text; a missing file adds nothing.
    for (const fs::path& layouts : layout_candidates(site_folder, "")) {
        for (std::string_view file : {"index.html", "_default/single.html", "partials/head.html"}) {
            joined += read_text_or_empty(layouts / file);
        }
    }
    return params_key_uses(joined);
}

bool has_search_page(const fs::path& site_folder) {
    // True when the site or any theme has this template as a regular file.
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
            // A file at the top has no '/', and npos + 1 wraps to 0, so the search starts at the
            // name: "gallery.amp.html" and "gallery.html" both give "gallery", and
            // "nested/a.b.html" gives "nested/a".
            const std::size_t name_end = file.find('.', file.rfind('/') + 1);
            ShortcodeTemplate& found = here[file.substr(0, name_end)];
            // Files of one name are read in sorted order into one text, and the first file's path
            // is kept.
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
    // The template keys are looked for only when a comment address was found; otherwise site_keys
    // stays empty.
    if (scan.comment_address) scan.site_keys = scan_layout_params(site_folder);
    scan.search_page = has_search_page(site_folder);
    scan.shortcode_templates = shortcode_templates(site_folder);
    return scan;
}

}  // namespace qel::hugo
