#pragma once
// Settings: qel.toml read against the fixed table of 21 settings into Config, the checks tables,
// the language codes automatic detection accepts, the setting texts, and the config command.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "jinja/value.h"
#include "main.h"

namespace toml {
class Item;
class Table;
}  // namespace toml

namespace qel {

enum class HintLevel : std::uint8_t { All = 0, Pro = 1, Off = 2 };
enum class LinkStyle : std::uint8_t { Relative = 0, Root = 1, Absolute = 2, File = 3 };
enum class KeyKind : std::uint8_t { Bool = 0, String = 1, Integer = 2, StringList = 3 };

// The fields of a page as templates name them; a site key may not take one of these names.
inline constexpr std::array<std::string_view, 33> PAGE_FIELDS{
    "title",   "url",      "source",  "published",   "published_iso", "updated", "updated_iso",
    "tags",    "aliases",  "lang",    "summary_lang", "template",     "draft",   "listed",
    "in_feed", "archived", "edition", "is_front",    "extra",         "content", "summary",
    "description", "toc",  "cover",   "prev",        "next",          "backlinks", "translations",
    "related", "old",      "value",   "values",      "pages"};

// One of the site's own front matter keys, declared under [keys] in qel.toml.
struct KeyDecl {
    KeyKind kind = KeyKind::Bool;
    jinja::Value default_value;
};

struct ImageOptions {
    // Ascending, no duplicates.
    std::vector<std::uint32_t> image_widths{480, 800, 1200, 1600, 2400};
    std::vector<std::uint32_t> fallback_widths{800, 1600};
    // In em.
    std::uint32_t text_width = 42;
    std::uint32_t wide_width = 64;
    std::uint8_t avif_quality = 72;
    // No setting changes it.
    std::uint8_t avif_speed = 4;
    std::uint8_t jpeg_quality = 82;
};

struct Config {
    std::filesystem::path root;
    std::string title;
    std::string lang = "en";
    std::vector<std::string> verbatim;
    std::vector<std::string> dotfiles{".well-known"};
    std::vector<std::string> junk{"*~", "#*#"};
    ImageOptions images;
    std::vector<std::string> oldpublic_replaced;
    std::vector<std::string> oldpublic_exclude;
    std::vector<std::string> oldpublic_include;
    std::uint64_t oldpublic_min_words = 20;
    std::vector<std::string> dynamic_anchors;
    std::vector<std::string> autodetect_lang;
    // Always ends in '/'.
    std::optional<std::string> base_url;
    std::optional<std::string> timezone;
    ChecksMap checks;
    // Every known top-level key the file sets, with its value's text as written, trimmed.
    std::map<std::string, std::string> as_written;
    std::map<std::string, KeyDecl> keys;
    bool autodetect_code_lang = true;
    HintLevel hints = HintLevel::All;
    LinkStyle links = LinkStyle::Relative;
};

// Where a TOML text came from, to place diagnostics by line and column: positions found in the
// TOML are offsets from `base` inside `text`, the whole file.
struct TomlSource {
    std::string path;
    std::string_view text;
    std::size_t base = 0;
    // Built on the first diagnostic placed, so one text with many findings is scanned once.
    mutable diag::LineIndex lines{text};
};

enum class SettingKind : std::uint8_t { String = 0, Bool = 1, Range = 2, Widths = 3, StringList = 4, Word = 5, Table = 6 };

// One row of the settings table.
struct SettingSpec {
    SettingKind kind;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::span<const std::string_view> words;
    std::string_view key;
    // The default written as TOML; empty when the default is not shown as a value.
    std::string_view default_toml;
    std::string_view help;
};

// A language code that automatic language detection accepts and the language it names.
struct LanguageCode {
    std::string_view code;
    std::string_view language;
};

}  // namespace qel

namespace qel::config {

// The 21 settings in their fixed order (suggestions and setting texts follow it).
std::span<const SettingSpec> settings();
// The 71 language codes, alphabetical; nb and no name the same language.
std::span<const LanguageCode> languages();

// Settings files are small; a larger one is surely not meant as one.
inline constexpr std::uint64_t MAX_SETTINGS_BYTES = 4 * 1024 * 1024;

// Reads root/qel.toml. None when it can't be read or parsing pushed an error; the collector's site
// checks are replaced by the file's checks whenever the file was read.
std::optional<Config> load_config(const std::filesystem::path& root, Diagnostics& diags);
Config default_config(const std::filesystem::path& root);
// Applies the text onto `config` and pushes every problem; callers compare error counts.
void parse_config(Config& config, const std::string& path, std::string_view text, Diagnostics& diags);
const SettingSpec* setting_spec(std::string_view key);
void set_config_string(Config& config, std::string_view key, std::string_view text);
// Why a text is not an http or https address with a host that pages can hold as it is (no white
// space, control characters, quotes, parentheses, '<', '>' or '\'), and what to do; none for one.
struct AddressProblem {
    std::string message;
    std::string note;
};
std::optional<AddressProblem> web_address_problem(std::string_view address);

// The diagnostic `code` placed at a byte offset of the TOML, or at no position.
Diagnostic placed_diagnostic(const TomlSource& source, std::uint16_t code, std::string message,
                             std::optional<std::size_t> offset);
// How messages name the kind of an item: "string", "integer", ..., "list", "table", "nothing".
std::string_view kind_word(const toml::Item& item);
void config_type_error(const TomlSource& source, const toml::Item& item, std::string_view key,
                       std::string_view expected, Diagnostics& diags);
// A string as a one-item list, or an array of strings; none for anything else.
std::optional<std::vector<std::string>> toml_string_list(const toml::Item& item);
// A table, or an inline table, as a table; none for every other kind.
std::optional<toml::Table> as_table(const toml::Item& item);

// The entries of a checks table that pass, as check name to level; each failing entry pushes one
// diagnostic and is left out.
ChecksMap parse_checks_table(const TomlSource& source, const toml::Table& table, Diagnostics& diags);

struct LanguageProblem {
    std::string message;
    std::optional<std::string> note;
};
// The first code that detection can't use, or that names a language an earlier code names.
std::optional<LanguageProblem> check_language_codes(std::span<const std::string> codes);

// The text as a one-line TOML basic string, quotes included.
std::string toml_quote(std::string_view text);

// Every setting with the value in effect and where it comes from.
std::string describe_setting(const Config& config);

// `qel config`, `qel config KEY` and `qel config KEY VALUE`.
CommandResult cmd_config(const Args& args, const std::filesystem::path& working_folder);
Diagnostic whole_number_error(std::string_view key);

}  // namespace qel::config
