/*
 * Splits a page's text into a `+++`-fenced block and a body, then reads the block as TOML into a
 * FrontMatter. parse_front_matter checks the size, parses, and reads the root and any [recursive]
 * table through read_front_matter_keys. That function sends each key to one of three places: a
 * known key's typed field, a site-declared key, or the stray-key report, which still keeps the
 * value in `extra`. Date keys accept either a string or a TOML date-time. A block is dropped when
 * reading it raised the error count. TOML values are also converted into template values, with
 * tables becoming maps sorted by key.
 */
#include "frontmatter.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paths.h"
#include "text.h"
#include "toml/toml.h"

namespace qel::frontmatter {
namespace {

// Skipped only at the very start of the text; FrontFound offsets still count it, so they stay
// positions in the original text.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view FENCE = "+++";

constexpr std::string_view RECURSIVE = "recursive";

// The order is the canonical one, used for suggestions and for tidying. `recursive` carries
// std::monostate because parse_front_matter reads its table separately, and read_known_key ignores
// it.
constexpr KnownKey KNOWN_KEYS[] = {
    {"title", &FrontMatter::title},
    {"published", &FrontMatter::published},
    {"updated", &FrontMatter::updated},
    {"tags", &FrontMatter::tags},
    {"lang", &FrontMatter::lang},
    {"summary-lang", &FrontMatter::summary_lang},
    {"cover", &FrontMatter::cover},
    {"template", &FrontMatter::template_name},
    {"allow-templating", &FrontMatter::allow_templating},
    {"skel", &FrontMatter::skel},
    {"aliases", &FrontMatter::aliases},
    {"draft", &FrontMatter::draft},
    {"listed", &FrontMatter::listed},
    {"in-feed", &FrontMatter::in_feed},
    {"archived", &FrontMatter::archived},
    {"edition", &FrontMatter::edition},
    {"for-each", &FrontMatter::for_each},
    {"verbatim", &FrontMatter::verbatim},
    {"autodetect-code-lang", &FrontMatter::autodetect_code_lang},
    {RECURSIVE, std::monostate{}},
    {"checks", &FrontMatter::checks},
};

// Merges several lambdas into one visitor so that std::visit can choose a handler by the
// member-pointer type held in a FrontField.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Diagnostics get an offset only when the item has a recorded position; otherwise they are pushed
// without one.
std::optional<std::size_t> span_start(std::optional<toml::Span> span) {
    if (span) return span->begin;
    return std::nullopt;
}

void push_at(Diagnostics& diags, const TomlSource& source, std::uint16_t code, std::string message,
             std::optional<std::size_t> offset) {
    diag::push_diagnostic(diags, config::placed_diagnostic(source, code, std::move(message), offset));
}

const std::string* string_of(const toml::Item& item) {
    const toml::Value* value = item.value();
    return value ? value->as_string() : nullptr;
}

// How many bytes of a written string come before its content: the opening quote, or three
// quotes and the line break that a multi-line string drops right after them.
std::size_t opening_length(std::string_view written) {
    // `"abc"` gives 1, `'''x'''` gives 3, a `"""` followed by a newline gives 4, and a `'''`
    // followed by CRLF gives 5, because TOML drops the line break right after the opening quotes.
    if (!written.starts_with("\"\"\"") && !written.starts_with("'''")) return 1;
    std::string_view after = written.substr(3);
    return 3 + (after.starts_with('\n') ? 1 : after.starts_with("\r\n") ? 2 : 0);
}

// Where byte `offset` of a string's content lies in the TOML text: past the opening quote, but
// never beyond the value, so escapes can't push a position onto a later line.
std::optional<std::size_t> string_content_offset(const toml::Item& item, std::size_t offset) {
    std::optional<toml::Span> span = item.span();
    if (!span) return std::nullopt;
    // For example, span begin 10, written `"2026-13-01"` and content offset 5 give 10+1+5=16. The
    // clamp to span end keeps a content offset that escapes have lengthened inside the value.
    return std::min(span->begin + opening_length(item.value()->repr()) + offset, span->end);
}

void push_date_error(Diagnostics& diags, const TomlSource& source, const toml::Item& item, DateError error) {
    // The error's `invalid` flag selects code 2202; other date errors get 2201. Both point into
    // the string's content.
    push_at(diags, source, error.invalid ? 2202 : 2201, std::move(error.message),
            string_content_offset(item, error.offset));
}

void push_date_kind_error(Diagnostics& diags, const TomlSource& source, const toml::Item& item) {
    push_at(diags, source, 2202, ::fmt::format("a date must be a string or a date, not {}", config::kind_word(item)),
            span_start(item.span()));
}

const toml::DateTime* toml_date_time(const toml::Item& item) {
    const toml::Value* value = item.value();
    return value ? value->as_datetime() : nullptr;
}

std::optional<CivilDate> calendar_date(const toml::DateTime& value) {
    // A time-only TOML value has no date, so it yields nothing; the year, month and day are then
    // checked by date::valid_civil_date.
    if (!value.has_date) return std::nullopt;
    return date::valid_civil_date(value.year, static_cast<std::uint32_t>(value.month),
                                  static_cast<std::uint32_t>(value.day));
}

std::optional<CivilDate> local_date_from_toml(const toml::DateTime& value) {
    // Any time or offset disqualifies the value, so a TOML `2026-10-12T14:30` is refused for
    // `archived` even though its date is real.
    if (value.has_time || value.has_offset) return std::nullopt;
    return calendar_date(value);
}

// A date key's value: a string through `parse`, or a TOML date-time through `convert`, whose
// refusal is reported with the message `refused`.
template <class Result>
std::optional<Result> read_date_item(const TomlSource& source, const toml::Item& item, Diagnostics& diags,
                                     std::variant<Result, DateError> (*parse)(std::string_view),
                                     std::optional<Result> (*convert)(const toml::DateTime&), std::string_view refused) {
    // A string goes through the text parser, which places errors inside the string. A TOML
    // date-time goes through `convert`, whose refusal is placed at the value's start. Any other
    // kind is reported as the wrong kind.
    if (const std::string* text = string_of(item)) {
        auto parsed = parse(*text);
        if (auto* value = std::get_if<Result>(&parsed)) return *value;
        push_date_error(diags, source, item, std::get<DateError>(std::move(parsed)));
        return std::nullopt;
    }
    const toml::DateTime* value = toml_date_time(item);
    if (value == nullptr) {
        push_date_kind_error(diags, source, item);
        return std::nullopt;
    }
    std::optional<Result> result = convert(*value);
    if (!result) push_at(diags, source, 2202, std::string(refused), span_start(item.span()));
    return result;
}

// `archived` takes a date alone.
std::optional<CivilDate> read_archived_date(const TomlSource& source, const toml::Item& item, Diagnostics& diags) {
    return read_date_item<CivilDate>(source, item, diags, date::parse_date, local_date_from_toml,
                                     "use a date without a time, e.g. 2026-10-12");
}

std::string_view declared_kind_phrase(KeyKind kind) {
    switch (kind) {
        case KeyKind::Bool: return "true or false";
        case KeyKind::String: return "a string";
        case KeyKind::Integer: return "a whole number";
        case KeyKind::StringList: return "a list of strings";
    }
    // Reached only for a value outside the enumerators.
    return "a string";
}

bool matches_declared_kind(const toml::Item& item, KeyKind kind) {
    switch (kind) {
        case KeyKind::Bool: return item.kind() == toml::Kind::Boolean;
        case KeyKind::String: return item.kind() == toml::Kind::String;
        case KeyKind::Integer: return item.kind() == toml::Kind::Integer;
        // A list counts only when every element converts as a string, as config::toml_string_list
        // decides.
        case KeyKind::StringList: return config::toml_string_list(item).has_value();
    }
    return false;
}

// The known keys in canonical order, then the site's own keys by name.
std::vector<std::string_view> suggestion_candidates(const std::map<std::string, KeyDecl>& keys) {
    std::vector<std::string_view> candidates;
    // Known keys come first in canonical order. Site keys follow in std::map order, which sorts
    // them by name.
    for (const KnownKey& known : KNOWN_KEYS) candidates.push_back(known.key);
    for (const auto& declared : keys) candidates.push_back(declared.first);
    return candidates;
}

void report_stray_key(const TomlSource& source, const toml::Entry& entry, const std::map<std::string, KeyDecl>& keys,
                      Diagnostics& diags) {
    const std::string& key = entry.key();
    Diagnostic diagnostic = config::placed_diagnostic(source, 2002, ::fmt::format("unknown key '{}'", key),
                                                      span_start(entry.key_span()));
    std::vector<std::string_view> candidates = suggestion_candidates(keys);
    // Both notes mention page.extra because the stray value is still stored in `extra`.
    if (std::optional<std::string> suggestion = text::did_you_mean(key, candidates)) {
        diagnostic.notes.push_back(
            ::fmt::format("Did you mean '{}'? Templates can still use it as page.extra[\"{}\"].", *suggestion, key));
    } else {
        diagnostic.notes.push_back(::fmt::format("Templates can use it as page.extra[\"{}\"].", key));
    }
    diag::push_diagnostic(diags, std::move(diagnostic));
}

// Stores one known key's value in its field, or reports the wrong kind and leaves it unset.
void read_known_key(FrontMatter& front, const TomlSource& source, const KnownKey& known, const toml::Item& item,
                    Diagnostics& diags) {
    // Reports code 2004 and leaves the field unset, so a wrongly typed key reads as if absent.
    auto wrong_kind = [&](std::string_view expected) {
        front_matter_type_error(source, item, known.key, expected, diags);
    };
    const toml::Value* value = item.value();
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](std::optional<std::string> FrontMatter::*field) {
                       if (const std::string* text = string_of(item)) front.*field = *text;
                       else wrong_kind("a string");
                   },
                   [&](std::optional<bool> FrontMatter::*field) {
                       // `value` is null for tables and arrays of tables, which therefore fall to
                       // the type error.
                       std::optional<bool> flag = value ? value->as_bool() : std::nullopt;
                       if (flag) front.*field = flag;
                       else wrong_kind("true or false");
                   },
                   [&](std::optional<std::vector<std::string>> FrontMatter::*field) {
                       std::optional<std::vector<std::string>> list = config::toml_string_list(item);
                       if (list) front.*field = std::move(list);
                       else wrong_kind("a list of strings");
                   },
                   [&](std::optional<DateValue> FrontMatter::*field) {
                       // Date readers push their own diagnostics, so there is no wrong_kind call
                       // here; a failed read stores nothing.
                       front.*field = read_date_value(source, item, diags);
                   },
                   [&](std::optional<CivilDate> FrontMatter::*field) {
                       front.*field = read_archived_date(source, item, diags);
                   },
                   [&](std::optional<ChecksMap> FrontMatter::*field) {
                       std::optional<toml::Table> table = config::as_table(item);
                       // Only a table is passed on; its entries are checked by
                       // config::parse_checks_table against the same source.
                       if (table) front.*field = config::parse_checks_table(source, *table, diags);
                       else wrong_kind("a table");
                   },
               },
               known.field);
}

void read_site_key(FrontMatter& front, const TomlSource& source, const std::string& key, const KeyDecl& decl,
                   const toml::Item& item, Diagnostics& diags) {
    // A mismatch stores nothing in site_keys. A match stores the value in its template form.
    if (matches_declared_kind(item, decl.kind)) {
        front.site_keys[key] = toml_item_to_template_value(item);
    } else {
        front_matter_type_error(source, item, key, declared_kind_phrase(decl.kind), diags);
    }
}

std::string date_time_text(const toml::DateTime& value) {
    std::string out;
    // Example: date 2026-10-12, time 14:30, second 0, fraction "500" prints
    // "2026-10-12T14:30:00.5". Seconds appear because a fraction follows.
    if (value.has_date) out += ::fmt::format("{:04}-{:02}-{:02}", value.year, value.month, value.day);
    if (value.has_date && value.has_time) out += 'T';
    if (!value.has_time) return out;
    out += ::fmt::format("{:02}:{:02}", value.hour, value.minute);
    std::string fraction = value.fraction;
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    if (value.has_seconds || !fraction.empty()) out += ::fmt::format(":{:02}", value.second);
    if (!fraction.empty()) out += "." + fraction;
    if (!value.has_offset) return out;
    if (value.offset_is_z) return out + "Z";
    int minutes = value.offset_minutes;
    // An offset of -330 minutes prints "-05:30"; zero without Z prints "+00:00".
    char sign = minutes < 0 ? '-' : '+';
    minutes = std::abs(minutes);
    return out + ::fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// Keys sorted by their bytes, as the template map should list them.
jinja::ValueMap sorted_map(std::vector<std::pair<std::string, jinja::Value>> entries) {
    // The comparison is by bytes, so "Z" sorts before "a". The stable sort keeps equal keys in
    // their table order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    jinja::ValueMap map;
    for (auto& [key, value] : entries) map.set(jinja::Value(std::move(key)), std::move(value));
    return map;
}

}  // namespace

std::span<const KnownKey> known_keys() { return KNOWN_KEYS; }

bool is_fence_line(std::string_view line) { return text::trim_end(line) == FENCE; }

FrontSplit split_front_matter(std::string_view text) {
    // With or without the mark, `start` is where the opening fence line must begin.
    std::size_t start = text.size() > 2 && text.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    std::size_t first_break = text.find('\n', start);
    if (first_break == std::string_view::npos) {
        // Single-line text counts as unclosed if its only line is a fence, and as absent
        // otherwise.
        if (is_fence_line(text.substr(start))) return FrontUnclosed{};
        return FrontAbsent{};
    }
    if (!is_fence_line(text.substr(start, first_break - start))) return FrontAbsent{};
    std::size_t front_start = first_break + 1;
    std::size_t line_start = front_start;
    // Scans line by line for the first fence after the opening one. Example: "+++\na =
    // 1\n+++\nbody" gives front "a = 1\n" at 4 and body "body" at 14. A closing fence without a
    // line break leaves an empty body at the text's end.
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 1;
        std::size_t length = (line_end == std::string_view::npos ? text.size() : line_end) - line_start;
        if (is_fence_line(text.substr(line_start, length))) {
            return FrontFound{text.substr(front_start, line_start - front_start), text.substr(next), front_start, next};
        }
        line_start = next;
    }
    return FrontUnclosed{};
}

std::optional<ParsedFrontMatter> parse_front_matter(const std::string& path, std::string_view text,
                                                    std::string_view front, std::size_t front_start,
                                                    const std::map<std::string, KeyDecl>& keys, Diagnostics& diags) {
    TomlSource source{path, text, front_start};
    // Checked before toml::parse so that an oversized block costs no parse time.
    if (front.size() > MAX_FRONT_MATTER_BYTES) {
        push_at(diags, source, 2005,
                ::fmt::format("can't read: the front matter is too large ({} MB; the limit is {} MB)", paths::megabytes_of(front.size()),
                              paths::megabytes_of(MAX_FRONT_MATTER_BYTES)),
                0);
        return std::nullopt;
    }
    toml::ParseResult parsed = toml::parse(front);
    if (!parsed) {
        push_at(diags, source, 2001, std::string(text::trim(parsed.error.message)), parsed.error.offset);
        return std::nullopt;
    }
    // Counting errors from here means only errors raised by this block drop it; earlier errors in
    // `diags` and warnings do not.
    std::uint64_t errors_before = diags.error_count;
    const toml::Table& root = parsed.document->root();
    ParsedFrontMatter result{read_front_matter_keys(source, root, false, keys, diags), std::nullopt};
    // An item of kind None is treated as absent. A present `recursive` must be a table, read with
    // in_recursive true so that it cannot nest another `recursive`.
    if (const toml::Item* item = root.get(RECURSIVE); item && item->kind() != toml::Kind::None) {
        if (std::optional<toml::Table> table = config::as_table(*item)) {
            result.recursive = read_front_matter_keys(source, *table, true, keys, diags);
        } else {
            push_at(diags, source, 2004, "'recursive' must be a table: [recursive]", span_start(item->span()));
        }
    }
    if (diags.error_count != errors_before) return std::nullopt;
    return result;
}

FrontMatter read_front_matter_keys(const TomlSource& source, const toml::Table& table, bool in_recursive,
                                   const std::map<std::string, KeyDecl>& keys, Diagnostics& diags) {
    FrontMatter front;
    for (const toml::Entry& entry : table) {
        const toml::Item& item = entry.item();
        // Empty items are skipped entirely and are neither stored nor reported.
        if (item.kind() == toml::Kind::None) continue;
        const std::string& key = entry.key();
        auto known = std::find_if(std::begin(KNOWN_KEYS), std::end(KNOWN_KEYS),
                                  [&key](const KnownKey& row) { return row.key == key; });
        // Inside [recursive] the key `recursive` is not a known key but a stray one.
        if (known != std::end(KNOWN_KEYS) && !(in_recursive && key == RECURSIVE)) {
            read_known_key(front, source, *known, item, diags);
        } else if (auto declared = keys.find(key); declared != keys.end()) {
            read_site_key(front, source, key, declared->second, item, diags);
        } else {
            report_stray_key(source, entry, keys, diags);
            // The stray key is reported and still kept, so templates can reach it.
            front.extra[key] = toml_item_to_template_value(item);
        }
    }
    return front;
}

std::optional<DateValue> read_date_value(const TomlSource& source, const toml::Item& item, Diagnostics& diags) {
    return read_date_item<DateValue>(source, item, diags, date::parse_date_time, toml_date_value,
                                     "a time needs a date, e.g. 2026-10-12 14:30");
}

std::optional<DateValue> toml_date_value(const toml::DateTime& value) {
    std::optional<CivilDate> day = calendar_date(value);
    if (!day) return std::nullopt;
    DateValue result{*day, std::nullopt, std::nullopt};
    if (!value.has_time) return result;
    TimeOfDay time{static_cast<std::uint32_t>(value.hour), static_cast<std::uint32_t>(value.minute), std::nullopt};
    // Zero seconds are left unset, and the fraction is always dropped, so 14:30:00.250 becomes
    // 14:30.
    if (value.has_seconds && value.second != 0) time.second = static_cast<std::uint32_t>(value.second);
    result.time = time;
    // `Z` is stored as offset 0, which is the same as a written +00:00.
    if (value.has_offset) result.offset = value.offset_is_z ? 0 : value.offset_minutes;
    return result;
}

void front_matter_type_error(const TomlSource& source, const toml::Item& item, std::string_view key,
                             std::string_view expected, Diagnostics& diags) {
    push_at(diags, source, 2004, ::fmt::format("'{}' must be {}, not {}", key, expected, config::kind_word(item)),
            span_start(item.span()));
}

jinja::Value toml_item_to_template_value(const toml::Item& item) {
    // Tried in order: a plain value, a table, then an array of tables. Anything else, such as an
    // empty item, becomes none.
    if (const toml::Value* value = item.value()) return toml_value_to_template_value(*value);
    if (const toml::Table* table = item.table()) return toml_table_to_template_map(*table);
    if (const toml::ArrayOfTables* tables = item.array_of_tables()) {
        jinja::ValueList list;
        for (const toml::Table& table : *tables) list.emplace_back(toml_table_to_template_map(table));
        return list;
    }
    return jinja::Value::none();
}

jinja::Value toml_value_to_template_value(const toml::Value& value) {
    switch (value.kind()) {
        case toml::Kind::String: return *value.as_string();
        case toml::Kind::Integer: return *value.as_integer();
        case toml::Kind::Float: return *value.as_float();
        case toml::Kind::Boolean: return *value.as_bool();
        // Date-times become text rather than a date value, using date_time_text's notation.
        case toml::Kind::DateTime: return date_time_text(*value.as_datetime());
        case toml::Kind::Array: {
            jinja::ValueList list;
            for (const toml::Value& element : *value.as_array()) list.push_back(toml_value_to_template_value(element));
            return list;
        }
        case toml::Kind::InlineTable: return toml_table_to_template_map(*value.as_inline_table());
        default: return jinja::Value::none();
    }
}

jinja::ValueMap toml_table_to_template_map(const toml::Table& table) {
    std::vector<std::pair<std::string, jinja::Value>> entries;
    for (const toml::Entry& entry : table) {
        // Empty entries are skipped here as well, so they never appear as none-valued map keys.
        if (entry.item().kind() == toml::Kind::None) continue;
        entries.emplace_back(entry.key(), toml_item_to_template_value(entry.item()));
    }
    return sorted_map(std::move(entries));
}

}  // namespace qel::frontmatter
