#pragma once
// Page front matter: finding the +++ block of a text, reading its keys into FrontMatter, and TOML
// values as template values.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "date.h"
#include "diag.h"
#include "jinja/value.h"

namespace toml {
struct DateTime;
class Item;
class Table;
class Value;
}  // namespace toml

namespace qel {

// The text does not begin with a "+++" line; all of it is body.
struct FrontAbsent {};
// The text begins with a "+++" line that no later line closes.
struct FrontUnclosed {};
// A closed block; offsets count from the text's first byte, a byte-order mark included.
struct FrontFound {
    std::string_view front;
    std::string_view body;
    std::size_t front_start = 0;
    std::size_t body_start = 0;
};
using FrontSplit = std::variant<FrontAbsent, FrontUnclosed, FrontFound>;

// A page's front matter as written: unset differs from false, from "" and from an empty list.
// Defaults, inherited values and settings are applied by its users.
struct FrontMatter {
    std::optional<std::string> title;
    std::optional<DateValue> published;
    std::optional<DateValue> updated;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> lang;
    std::optional<std::string> summary_lang;
    std::optional<std::string> cover;
    // The key `template`; the word itself is taken in C++.
    std::optional<std::string> template_name;
    std::optional<bool> allow_templating;
    std::optional<std::string> skel;
    std::optional<std::vector<std::string>> aliases;
    std::optional<bool> draft;
    std::optional<bool> listed;
    std::optional<bool> in_feed;
    std::optional<CivilDate> archived;
    std::optional<std::string> edition;
    std::optional<std::string> for_each;
    std::optional<std::vector<std::string>> verbatim;
    std::optional<bool> autodetect_code_lang;
    std::optional<ChecksMap> checks;
    // Keys neither known nor the site's own, as written.
    std::map<std::string, jinja::Value> extra;
    // The site's own keys ([keys] in qel.toml) that the block sets.
    std::map<std::string, jinja::Value> site_keys;
};

// Where a known key is stored; `recursive` has no field, its table is read on its own.
using FrontField = std::variant<std::monostate, std::optional<std::string> FrontMatter::*,
                                std::optional<bool> FrontMatter::*,
                                std::optional<std::vector<std::string>> FrontMatter::*,
                                std::optional<DateValue> FrontMatter::*, std::optional<CivilDate> FrontMatter::*,
                                std::optional<ChecksMap> FrontMatter::*>;

struct KnownKey {
    std::string_view key;
    FrontField field;
};

// A block's own front matter and its [recursive] table, which its folder hands down.
struct ParsedFrontMatter {
    FrontMatter own;
    std::optional<FrontMatter> recursive;
};

}  // namespace qel

namespace qel::frontmatter {

FrontSplit split_front_matter(std::string_view text);
// A line that opens or closes a block: "+++" with trailing white space allowed.
bool is_fence_line(std::string_view line);

// The 21 known keys in their canonical order (suggestions and tidying follow it).
std::span<const KnownKey> known_keys();

// Front matter is small; read as TOML values, a block of tens of MB, which a page file can hold,
// would take gigabytes.
inline constexpr std::size_t MAX_FRONT_MATTER_BYTES = 4 * 1024 * 1024;

// Reads the block `front`, which starts at byte `front_start` of the file's `text`. Nothing when
// reading pushed an error; warnings alone keep the block. A block larger than
// MAX_FRONT_MATTER_BYTES is refused unread.
std::optional<ParsedFrontMatter> parse_front_matter(const std::string& path, std::string_view text,
                                                    std::string_view front, std::size_t front_start,
                                                    const std::map<std::string, KeyDecl>& keys, Diagnostics& diags);
FrontMatter read_front_matter_keys(const TomlSource& source, const toml::Table& table, bool in_recursive,
                                   const std::map<std::string, KeyDecl>& keys, Diagnostics& diags);
// A `published` or `updated` value.
std::optional<DateValue> read_date_value(const TomlSource& source, const toml::Item& item, Diagnostics& diags);
// A TOML date-time as a `published` or `updated` value: nothing without a real calendar date;
// zero seconds and fractions are left out.
std::optional<DateValue> toml_date_value(const toml::DateTime& value);
void front_matter_type_error(const TomlSource& source, const toml::Item& item, std::string_view key,
                             std::string_view expected, Diagnostics& diags);

// Tables become maps ordered by key; dates become text in TOML's notation; empty items none.
jinja::Value toml_item_to_template_value(const toml::Item& item);
jinja::Value toml_value_to_template_value(const toml::Value& value);
jinja::ValueMap toml_table_to_template_map(const toml::Table& table);

}  // namespace qel::frontmatter
