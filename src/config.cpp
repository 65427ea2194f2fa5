/*
 * Loads qel.toml into a Config. The file is read under a size limit and checked for UTF-8, then
 * parsed as TOML, and each top-level entry is matched to a row of SETTINGS whose kind picks the
 * Parse method that checks and stores it. Every problem becomes a placed diagnostic (path, and
 * line and column from a byte offset) pushed to the shared Diagnostics, and a load that adds any
 * error returns nothing. Parse remembers where each setting's value began, so final_checks, run
 * after every entry, can place findings that depend on several settings. The same tables drive
 * describe_setting, which prints every setting with its written or default value.
 */
#include "config.h"

#include <fmt/core.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

#include "codes.h"
#include "frontmatter.h"
#include "paths.h"
#include "text.h"
#include "toml/toml.h"

namespace qel::config {
namespace {

namespace fs = std::filesystem;

// Used only in the notes that suggest a base-url command.
constexpr std::string_view EXAMPLE_SITE = "https://example.com/";

// Words the links setting accepts; word() rejects any other, and set_config_string maps them to
// LinkStyle, with "relative" as its fallback.
constexpr std::array<std::string_view, 4> LINK_WORDS{"relative", "root", "absolute", "file"};
constexpr std::array<std::string_view, 3> HINT_WORDS{"all", "pro", "off"};

using K = SettingKind;

// One row per top-level key: kind, min and max (read only for Range), allowed words (read only for
// Word), key, default as TOML text, and help. describe_setting prints the rows in this order, and
// the default text is only shown there, never parsed into Config here. An empty default is shown
// as "".
constexpr std::array<SettingSpec, 21> SETTINGS{{
    {K::String, 0, 0, {}, "title", "", "Site title. Default: the project folder name."},
    {K::String, 0, 0, {}, "base-url", "",
     "Address of the published site, e.g. \"https://example.com/\". Needed for the feed, sitemap and absolute links."},
    {K::String, 0, 0, {}, "lang", "\"en\"", "Default language of pages."},
    {K::StringList, 0, 0, {}, "autodetect-lang", "[]",
     "Languages the site is written in, e.g. [\"en\", \"fi\"]. Pages that don't set lang get the one detected."},
    {K::Word, 0, 0, LINK_WORDS, "links", "\"relative\"",
     "How internal links are written: relative ../gnorts/ | root /gnorts/ | absolute https://\u2026/gnorts/ | file "
     "../gnorts/index.html"},
    {K::Word, 0, 0, HINT_WORDS, "hints", "\"all\"", "Next-step hints: all, pro (fewer) or off."},
    {K::String, 0, 0, {}, "timezone", "", "Time zone for the feed, e.g. \"Europe/Helsinki\"."},
    {K::StringList, 0, 0, {}, "verbatim", "[]", "Globs of files in content/ copied byte for byte."},
    {K::StringList, 0, 0, {}, "dotfiles", "[\".well-known\"]", "Dotfiles and dot-folders that are published."},
    {K::StringList, 0, 0, {}, "dynamic-anchors", "[]",
     "Anchors that JavaScript adds to pages, as globs: links to them are not checked."},
    {K::StringList, 0, 0, {}, "junk", "[\"*~\", \"#*#\"]", "Editor junk files that are skipped with a warning."},
    {K::Widths, 0, 0, {}, "image-widths", "[480, 800, 1200, 1600, 2400]",
     "Widths of the AVIF versions of each image, in pixels. Never wider than the original."},
    {K::Widths, 0, 0, {}, "fallback-widths", "[800, 1600]",
     "Widths of the JPEG or PNG fallback. The largest is shown when the image is clicked."},
    {K::Range, 1, 100, {}, "avif-quality", "72", "AVIF quality, 1-100."},
    {K::Range, 1, 100, {}, "jpeg-quality", "82", "JPEG fallback quality, 1-100."},
    {K::Range, 10, 200, {}, "text-width", "42", "Width of the text column in em. Sets image sizes and layout.css."},
    {K::Range, 10, 400, {}, "wide-width", "64", "Width of '.wide' images in em."},
    {K::Bool, 0, 0, {}, "autodetect-code-lang", "true",
     "Guess the language of code blocks that don't name one. false: plain text."},
    {K::Table, 0, 0, {}, "oldpublic", "{}",
     "Old site in oldpublic/: replaced = [files new pages replace on purpose], exclude = [globs left out of /all], "
     "include = [globs listed even if thin], min-words = 20."},
    {K::Table, 0, 0, {}, "keys", "{}",
     "The site's own front matter keys and their defaults, e.g. allow-comments = true."},
    {K::Table, 0, 0, {}, "checks", "{}", "Check severities: name = \"off\" | \"warn\" | \"error\"."},
}};

// Codes the language check accepts, matched on the part before the first '-'. Two codes whose
// language name is the same count as duplicates, so "nb" and "no" can't both be listed.
constexpr std::array<LanguageCode, 71> LANGUAGES{{
    {"af", "Afrikaans"},  {"ak", "Akan"},       {"am", "Amharic"},     {"ar", "Arabic"},
    {"az", "Azerbaijani"}, {"be", "Belarusian"}, {"bg", "Bulgarian"},  {"bn", "Bengali"},
    {"ca", "Catalan"},    {"cs", "Czech"},      {"cy", "Welsh"},       {"da", "Danish"},
    {"de", "German"},     {"el", "Greek"},      {"en", "English"},     {"eo", "Esperanto"},
    {"es", "Spanish"},    {"et", "Estonian"},   {"fa", "Persian"},     {"fi", "Finnish"},
    {"fr", "French"},     {"gu", "Gujarati"},   {"he", "Hebrew"},      {"hi", "Hindi"},
    {"hr", "Croatian"},   {"hu", "Hungarian"},  {"hy", "Armenian"},    {"id", "Indonesian"},
    {"it", "Italian"},    {"ja", "Japanese"},   {"jv", "Javanese"},    {"ka", "Georgian"},
    {"km", "Khmer"},      {"kn", "Kannada"},    {"ko", "Korean"},      {"la", "Latin"},
    {"lt", "Lithuanian"}, {"lv", "Latvian"},    {"mk", "Macedonian"},  {"ml", "Malayalam"},
    {"mr", "Marathi"},    {"my", "Burmese"},    {"nb", "Norwegian Bokm\u00e5l"}, {"ne", "Nepali"},
    {"nl", "Dutch"},      {"no", "Norwegian Bokm\u00e5l"}, {"or", "Oriya"}, {"pa", "Punjabi"},
    {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},    {"ru", "Russian"},
    {"si", "Sinhala"},    {"sk", "Slovak"},     {"sl", "Slovenian"},   {"sn", "Shona"},
    {"sr", "Serbian"},    {"sv", "Swedish"},    {"ta", "Tamil"},       {"te", "Telugu"},
    {"th", "Thai"},       {"tk", "Turkmen"},    {"tl", "Tagalog"},     {"tr", "Turkish"},
    {"uk", "Ukrainian"},  {"ur", "Urdu"},       {"uz", "Uzbek"},       {"vi", "Vietnamese"},
    {"yi", "Yiddish"},    {"zh", "Mandarin Chinese"}, {"zu", "Zulu"},
}};

// Keys allowed inside [oldpublic]. "min-words" is among them but is parsed as a number before the
// string-list branch is reached.
constexpr std::array<std::string_view, 4> OLDPUBLIC_KEYS{"replaced", "exclude", "include", "min-words"};

// Front matter keys: a site key may not take one of these names, nor a page field's.
constexpr std::array<std::string_view, 21> FRONT_MATTER_KEYS{
    "title",   "published", "updated",  "tags",    "aliases",   "lang",     "summary-lang",
    "template", "draft",    "listed",   "in-feed", "archived",  "edition",  "cover",
    "recursive", "skel",    "for-each", "allow-templating", "verbatim", "checks", "autodetect-code-lang"};

// A level's index here is the number stored in ChecksMap: off 0, warn 1, error 2, the same
// numbering in which render_diagnostic treats 2 as error.
constexpr std::array<std::string_view, 3> CHECK_LEVELS{"off", "warn", "error"};

// Linear search; each table here holds at most 21 names.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Byte offset where a value starts, or nullopt when the parser kept no span, in which case the
// diagnostic carries no line or column.
std::optional<std::size_t> value_offset(const toml::Item& item) {
    if (auto span = item.span()) return span->begin;
    return std::nullopt;
}

// Same as value_offset, but for the start of the key.
std::optional<std::size_t> key_offset(const toml::Entry& entry) {
    if (auto span = entry.key_span()) return span->begin;
    return std::nullopt;
}

// Notes are attached after placing, so every finding from this file goes through placed_diagnostic
// and carries the TOML file's path.
void push_placed(Diagnostics& diags, const TomlSource& source, std::uint16_t code, std::string message,
                 std::optional<std::size_t> offset, std::vector<std::string> notes = {}) {
    Diagnostic diagnostic = placed_diagnostic(source, code, std::move(message), offset);
    diagnostic.notes = std::move(notes);
    diag::push_diagnostic(diags, std::move(diagnostic));
}

// "Did you mean" first when a candidate is near enough, then the notes that always follow.
std::vector<std::string> suggestion_notes(std::string_view typed, std::span<const std::string_view> candidates,
                                          std::string always) {
    std::vector<std::string> notes;
    if (auto suggestion = text::did_you_mean(typed, candidates)) {
        notes.push_back(::fmt::format("Did you mean '{}'?", *suggestion));
    }
    // An empty always adds no note; parse_checks_table passes "" to get only the suggestion.
    if (!always.empty()) notes.push_back(std::move(always));
    return notes;
}

// The title is the last path part that is neither empty nor ".", so "/home/u/site/" and "site/."
// both give "site". A root such as "/" or a drive name, "..", or nothing at all gives "My
// website". The chosen name goes through text::valid_utf8.
std::string title_for(const fs::path& root) {
    std::optional<fs::path> last;
    for (const fs::path& part : root) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (!last || *last == ".." || *last == root.root_name() || *last == root.root_directory()) return "My website";
    return text::valid_utf8(last->native());
}

// Asks ICU for the canonical ID and accepts the name only if ICU reports it as a system zone, so
// custom offset IDs such as "GMT+03:00" fail. Any ICU error also fails.
bool is_known_time_zone(const std::string& name) {
    icu::UnicodeString canonical;
    UBool system_zone = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(name), canonical, system_zone, status);
    return U_SUCCESS(status) && system_zone;
}

// The name must start with a-z and hold only a-z, 0-9 and '-': "allow-comments" passes, "Draft"
// and "2col" fail, and "" fails.
bool is_key_name(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The name is compared as written to the front matter keys and, with each '-' turned into '_', to
// PAGE_FIELDS, so "foo-bar" would clash with a field named foo_bar.
bool is_own_key(std::string_view name) {
    std::string field(name);
    std::replace(field.begin(), field.end(), '-', '_');
    return contains(FRONT_MATTER_KEYS, name) || contains(PAGE_FIELDS, field);
}

// Only called for StringList rows; any key not named here falls through to autodetect_lang, which
// is the fifth StringList row.
std::vector<std::string>* string_list_field(Config& config, std::string_view key) {
    if (key == "verbatim") return &config.verbatim;
    if (key == "dotfiles") return &config.dotfiles;
    if (key == "junk") return &config.junk;
    if (key == "dynamic-anchors") return &config.dynamic_anchors;
    return &config.autodetect_lang;
}

// An unmatched key changes nothing. range() has already kept the value within the row's bounds (at
// most 400), so the casts can't wrap.
void set_range(Config& config, std::string_view key, std::int64_t value) {
    if (key == "text-width") config.images.text_width = static_cast<std::uint32_t>(value);
    if (key == "wide-width") config.images.wide_width = static_cast<std::uint32_t>(value);
    if (key == "avif-quality") config.images.avif_quality = static_cast<std::uint8_t>(value);
    if (key == "jpeg-quality") config.images.jpeg_quality = static_cast<std::uint8_t>(value);
}

// A missing value, a non-array, an empty list, or any element that is not an integer in 16-10000
// rejects the whole list. The rest is sorted and deduplicated: [1200, 480, 1200] becomes [480,
// 1200].
std::optional<std::vector<std::uint32_t>> widths(const toml::Item& item) {
    const toml::Value* value = item.value();
    const std::vector<toml::Value>* elements = value ? value->as_array() : nullptr;
    if (elements == nullptr || elements->empty()) return std::nullopt;
    std::vector<std::uint32_t> result;
    for (const toml::Value& element : *elements) {
        std::optional<std::int64_t> width = element.as_integer();
        if (!width || *width < 16 || *width > 10000) return std::nullopt;
        result.push_back(static_cast<std::uint32_t>(*width));
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// Word rows fall into the default with String, so both say "a string".
std::string_view expected_phrase(SettingKind kind) {
    switch (kind) {
        case K::Bool: return "true or false";
        case K::Range: return "a whole number";
        case K::Widths: return "a list of widths in pixels, 16-10000";
        case K::StringList: return "a list of strings";
        case K::Table: return "a table";
        default: return "a string";
    }
}

// Null when the item has no value or its value is not a string.
const std::string* string_value(const toml::Item& item) {
    const toml::Value* value = item.value();
    return value ? value->as_string() : nullptr;
}

// Holds references to the caller's Config, source and Diagnostics, so it must not outlive the
// parse_config call that builds it. Each setting method either stores into config or pushes a
// diagnostic and leaves config as it was.
struct Parse {
    Config& config;
    const TomlSource& source;
    Diagnostics& diags;
    // Where the values of the settings the final checks look at begin.
    std::map<std::string, std::optional<std::size_t>, std::less<>> value_offsets;

    void type_error(const toml::Item& item, std::string_view key, std::string_view expected) {
        config_type_error(source, item, key, expected, diags);
    }

    // The offset is recorded before validation, so final_checks can point at a setting even when
    // its value was rejected.
    void setting(const SettingSpec& spec, const toml::Item& item) {
        value_offsets[std::string(spec.key)] = value_offset(item);
        switch (spec.kind) {
            case K::Bool: return boolean(spec, item);
            case K::Range: return range(spec, item);
            case K::Widths: return width_list(spec, item);
            case K::StringList: return string_list(spec, item);
            case K::Word: return word(spec, item);
            case K::Table: return table(spec, item);
            case K::String: return string(spec, item);
        }
    }

    // Bool has one row, autodetect-code-lang, so the flag is stored straight into that field.
    void boolean(const SettingSpec& spec, const toml::Item& item) {
        std::optional<bool> flag = item.value() ? item.value()->as_bool() : std::nullopt;
        if (!flag) return type_error(item, spec.key, expected_phrase(spec.kind));
        config.autodetect_code_lang = *flag;
    }

    // A float such as 72.0 is a type error, not a range error. An out-of-range number gives, for
    // example, "'avif-quality' must be 1-100, not 0", and the default stays.
    void range(const SettingSpec& spec, const toml::Item& item) {
        std::optional<std::int64_t> number = item.value() ? item.value()->as_integer() : std::nullopt;
        if (!number) return type_error(item, spec.key, expected_phrase(spec.kind));
        if (*number < spec.min || *number > spec.max) {
            return push_placed(diags, source, 1003,
                               ::fmt::format("'{}' must be {}-{}, not {}", spec.key, spec.min, spec.max, *number),
                               value_offset(item));
        }
        set_range(config, spec.key, *number);
    }

    // A range problem inside the list is reported as the same type error, since widths() only says
    // yes or no.
    void width_list(const SettingSpec& spec, const toml::Item& item) {
        auto list = widths(item);
        if (!list) return type_error(item, spec.key, expected_phrase(spec.kind));
        (spec.key == "image-widths" ? config.images.image_widths : config.images.fallback_widths) = std::move(*list);
    }

    // A single string counts as a one-element list, so junk = "*.bak" is accepted.
    void string_list(const SettingSpec& spec, const toml::Item& item) {
        auto list = toml_string_list(item);
        if (!list) return type_error(item, spec.key, expected_phrase(spec.kind));
        *string_list_field(config, spec.key) = std::move(*list);
    }

    // The match is exact and case-sensitive, so "Root" is rejected for links.
    void word(const SettingSpec& spec, const toml::Item& item) {
        const std::string* text = string_value(item);
        if (text == nullptr) return type_error(item, spec.key, expected_phrase(spec.kind));
        if (std::find(spec.words.begin(), spec.words.end(), *text) == spec.words.end()) {
            return push_placed(diags, source, 1003,
                               ::fmt::format("'{}' can't be \"{}\"; use one of: {}", spec.key, *text, text::join(spec.words, ", ")),
                               value_offset(item));
        }
        set_config_string(config, spec.key, *text);
    }

    // Only a non-empty base-url is checked as a web address; a rejected one leaves config.base_url
    // unset.
    void string(const SettingSpec& spec, const toml::Item& item) {
        const std::string* text = string_value(item);
        if (text == nullptr) return type_error(item, spec.key, expected_phrase(spec.kind));
        if (spec.key == "base-url" && !text->empty()) {
            if (auto problem = web_address_problem(*text)) {
                return push_placed(diags, source, 1003, std::move(problem->message), value_offset(item),
                                   {std::move(problem->note)});
            }
        }
        set_config_string(config, spec.key, *text);
    }

    // A [section] table and an inline table are both accepted; as_table returns a copy either way.
    void table(const SettingSpec& spec, const toml::Item& item) {
        std::optional<toml::Table> entries = as_table(item);
        if (!entries) return type_error(item, spec.key, expected_phrase(spec.kind));
        if (spec.key == "checks") {
            config.checks = parse_checks_table(source, *entries, diags);
        } else if (spec.key == "oldpublic") {
            oldpublic(*entries);
        } else {
            keys(*entries);
        }
    }

    // Entries are checked one by one, so a bad entry is reported and skipped while the good ones
    // still take effect. min-words must be 0-10000, and replaced, exclude and include take a
    // string or a list of strings. Any other key gets code 1002 with a suggestion and the list of
    // known keys.
    void oldpublic(const toml::Table& entries) {
        for (const toml::Entry& entry : entries) {
            const toml::Item& item = entry.item();
            if (item.kind() == toml::Kind::None) continue;
            const std::string& key = entry.key();
            if (key == "min-words") {
                std::optional<std::int64_t> number = item.value() ? item.value()->as_integer() : std::nullopt;
                if (!number || *number < 0 || *number > 10000) {
                    push_placed(diags, source, 1003, "oldpublic.min-words must be a whole number 0-10000", value_offset(item));
                    continue;
                }
                config.oldpublic_min_words = static_cast<std::uint64_t>(*number);
            } else if (contains(OLDPUBLIC_KEYS, key)) {
                auto list = toml_string_list(item);
                if (!list) {
                    push_placed(diags, source, 1003, ::fmt::format("oldpublic.{} must be a list of strings", key),
                                value_offset(item));
                    continue;
                }
                (key == "replaced" ? config.oldpublic_replaced
                                   : key == "exclude" ? config.oldpublic_exclude : config.oldpublic_include) = std::move(*list);
            } else {
                push_placed(diags, source, 1002, ::fmt::format("unknown setting 'oldpublic.{}'", key), key_offset(entry),
                            suggestion_notes(key, OLDPUBLIC_KEYS, ::fmt::format("Known: {}", text::join(OLDPUBLIC_KEYS, ", "))));
            }
        }
    }

    // Scalars map by kind; an array counts only if every element is a string. Floats, dates and
    // tables give nullopt.
    std::optional<KeyKind> key_kind(const toml::Item& item) {
        switch (item.kind()) {
            case toml::Kind::Boolean: return KeyKind::Bool;
            case toml::Kind::String: return KeyKind::String;
            case toml::Kind::Integer: return KeyKind::Integer;
            default: break;
        }
        if (toml_string_list(item)) return KeyKind::StringList;
        return std::nullopt;
    }

    // Each entry must have a valid name, must not clash with a built-in key, and must have a
    // supported kind. Rejected entries are only left out. The finished map replaces config.keys as
    // a whole, and each default is converted by frontmatter::toml_item_to_template_value.
    void keys(const toml::Table& entries) {
        std::map<std::string, KeyDecl> declared;
        for (const toml::Entry& entry : entries) {
            const toml::Item& item = entry.item();
            if (item.kind() == toml::Kind::None) continue;
            const std::string& name = entry.key();
            if (!is_key_name(name)) {
                push_placed(diags, source, 1003, ::fmt::format("key name '{}': use lowercase letters, digits and -", name),
                            key_offset(entry));
                continue;
            }
            if (is_own_key(name)) {
                push_placed(diags, source, 1003, ::fmt::format("'{}' is one of qel's own keys; choose another name", name),
                            key_offset(entry));
                continue;
            }
            std::optional<KeyKind> kind = key_kind(item);
            if (!kind) {
                push_placed(diags, source, 1003,
                            ::fmt::format("keys.{} must be true or false, a string, a whole number or a list of strings, not {}",
                                          name, kind_word(item)),
                            value_offset(item));
                continue;
            }
            declared[name] = KeyDecl{*kind, frontmatter::toml_item_to_template_value(item)};
        }
        config.keys = std::move(declared);
    }

    // Gives nullopt both when the setting was never written and when its value had no span.
    std::optional<std::size_t> offset_of(std::string_view key) const {
        auto found = value_offsets.find(key);
        return found == value_offsets.end() ? std::nullopt : found->second;
    }

    // Runs after every entry because these checks read state set by several settings, in any order
    // in the file; links = "absolute" may come before base-url.
    void final_checks() {
        if (config.timezone && !is_known_time_zone(*config.timezone)) {
            push_placed(diags, source, 1003, ::fmt::format("unknown time zone '{}'", *config.timezone), offset_of("timezone"),
                        {"Use a name like \"Europe/Helsinki\" or \"America/New_York\"."});
        }
        // Only the first language problem is reported, and its note is optional.
        if (auto problem = check_language_codes(config.autodetect_lang)) {
            std::vector<std::string> notes;
            if (problem->note) notes.push_back(*problem->note);
            push_placed(diags, source, 1003, problem->message, offset_of("autodetect-lang"), std::move(notes));
        }
        // base_url stays unset both when it was never written and when its value was rejected, so
        // a rejected base-url also triggers this.
        if (config.links == LinkStyle::Absolute && !config.base_url) {
            push_placed(diags, source, 1003, "links = \"absolute\" needs base-url", offset_of("links"),
                        {::fmt::format("Set it: qel config base-url {}", EXAMPLE_SITE)});
        }
    }
};

// Candidate names for "did you mean" on unknown checks.
std::vector<std::string_view> code_names() {
    std::vector<std::string_view> names;
    for (const codes::CodeInfo& info : codes::all_codes()) names.push_back(info.name);
    return names;
}

// Candidate names for "did you mean" on unknown top-level settings.
std::vector<std::string_view> setting_keys() {
    std::vector<std::string_view> keys;
    for (const SettingSpec& spec : SETTINGS) keys.push_back(spec.key);
    return keys;
}

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const SettingSpec> settings() { return SETTINGS; }

std::span<const LanguageCode> languages() { return LANGUAGES; }

// A file that can't be read, is too large, or isn't valid UTF-8 gives one code 1001 diagnostic
// with the path but no line, and nothing is parsed. Otherwise, only errors added during parsing
// make the load fail; warnings don't.
std::optional<Config> load_config(const fs::path& root, Diagnostics& diags) {
    fs::path file = root / "qel.toml";
    std::string path = file.string();
    auto bytes = paths::read_regular_file(file, MAX_SETTINGS_BYTES);
    std::string message;
    if (auto* failure = std::get_if<paths::ReadFailure>(&bytes)) {
        message = failure->too_large ? ::fmt::format("qel.toml is too large ({} MB; the limit is {} MB)", failure->megabytes,
                                                                   failure->limit_megabytes)
                                     : ::fmt::format("can't read: {}", failure->message);
    } else if (text::valid_utf8(std::get<std::string>(bytes)) != std::get<std::string>(bytes)) {
        message = "can't read: stream did not contain valid UTF-8";
    }
    if (!message.empty()) {
        Diagnostic diagnostic = diag::make_diagnostic(1001, std::move(message));
        diagnostic.path = path;
        diag::push_diagnostic(diags, std::move(diagnostic));
        return std::nullopt;
    }
    // Defaults come first, so settings not in the file keep them.
    Config config = default_config(root);
    std::uint64_t errors_before = diags.error_count;
    parse_config(config, path, std::get<std::string>(bytes), diags);
    // Levels set in the file govern what is pushed later in the run, not this load's own findings.
    diags.site_checks = config.checks;
    // site_checks has already been set, even on this failing path.
    if (diags.error_count > errors_before) return std::nullopt;
    return config;
}

// Only root and title are set here; every other field keeps Config's own initial value.
Config default_config(const fs::path& root) {
    Config config;
    config.root = root;
    config.title = title_for(root);
    return config;
}

// A TOML syntax error gives one code 1001 diagnostic at the parser's offset and leaves config
// untouched, and final_checks is not run. Otherwise each non-empty top-level entry is matched to a
// row or reported as unknown with code 1002. The base is 0 because offsets are counted from the
// start of text.
void parse_config(Config& config, const std::string& path, std::string_view text, Diagnostics& diags) {
    TomlSource source{path, text, 0};
    toml::ParseResult parsed = toml::parse(text);
    if (!parsed) {
        push_placed(diags, source, 1001, std::string(text::trim(parsed.error.message)), parsed.error.offset);
        return;
    }
    Parse parse{config, source, diags, {}};
    // Built once and kept for later calls.
    static const std::vector<std::string_view> keys = setting_keys();
    for (const toml::Entry& entry : parsed.document->root()) {
        const toml::Item& item = entry.item();
        if (item.kind() == toml::Kind::None) continue;
        const SettingSpec* spec = setting_spec(entry.key());
        if (spec == nullptr) {
            push_placed(diags, source, 1002, ::fmt::format("unknown setting '{}'", entry.key()), key_offset(entry),
                        suggestion_notes(entry.key(), keys, "All settings: qel config"));
            continue;
        }
        // The trimmed raw text is stored before validation, so describe_setting shows what was
        // written even if it was rejected.
        config.as_written[entry.key()] = std::string(text::trim(item.text()));
        parse.setting(*spec, item);
    }
    parse.final_checks();
}

// The pointer is into the static table and stays valid for the run; nullopt-like nullptr means the
// key is not a setting.
const SettingSpec* setting_spec(std::string_view key) {
    auto found = std::find_if(SETTINGS.begin(), SETTINGS.end(), [key](const SettingSpec& spec) { return spec.key == key; });
    return found == SETTINGS.end() ? nullptr : &*found;
}

namespace {

// An address in a sitemap must stay under 2048 characters; this leaves room for the pages' paths.
constexpr std::size_t MAX_BASE_URL = 2000;

// Shared note for address problems where the fix is to write the whole site address.
std::string whole_address_note() {
    return ::fmt::format("Write the whole address of the site, such as: qel config base-url {}", EXAMPLE_SITE);
}

// A port is 1-65535 in decimal digits.
bool is_port(std::string_view port) {
    // The value is capped at 65536, so a long digit run can't overflow; "99999999" stops at 65536
    // and fails, and an empty port after ':' fails too.
    unsigned long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = std::min(value * 10 + static_cast<unsigned long>(c - '0'), 65536UL);
    }
    return !port.empty() && value >= 1 && value <= 65535;
}

// "[" hexadecimal digits, ':' and '.' "]".
bool is_bracketed_ipv6(std::string_view host) {
    // Fewer than 3 characters rules out "[]", which holds no address.
    if (host.size() < 3 || !host.starts_with('[') || !host.ends_with(']')) return false;
    return std::ranges::all_of(host.substr(1, host.size() - 2),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
}

// What the part after the scheme gets wrong: a query or a fragment, which the pages' paths would
// follow; no host; a host that is neither a name nor an IPv6 address in brackets; a port outside
// 1-65535.
std::optional<AddressProblem> after_scheme_problem(std::string_view address, std::string_view rest) {
    // A '?' or '#' anywhere after the scheme is refused, even after the path.
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return AddressProblem{
            ::fmt::format("'base-url' can't have a query or a fragment: '{}'", address),
            "The pages' paths follow it, so it ends with the site's folder, such as https://example.com/blog/."};
    }
    // The authority ends at the first '/', and anything up to its last '@' is dropped:
    // "user@host:8080/x" leaves "host:8080".
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 address holds ':' itself: the port follows its ']'.
    const std::size_t bracket = authority.starts_with('[') ? authority.find(']') : 0;
    // With '[' but no ']', the whole authority is taken as the host, which then fails the bracket
    // check. "[::1]:8080" gives bracket 4, colon 5, host "[::1]" and port "8080".
    const std::size_t colon = bracket == std::string_view::npos ? std::string_view::npos : authority.find(':', bracket);
    const std::string_view host = authority.substr(0, colon);
    if (host.empty()) return AddressProblem{::fmt::format("'base-url' has no host: '{}'", address), whole_address_note()};
    // Brackets are allowed only around an IPv6 address, so "a[b" or "[::1" is refused.
    if (host.find_first_of("[]") != std::string_view::npos && !is_bracketed_ipv6(host)) {
        return AddressProblem{::fmt::format("'base-url' host '{}' is neither a name nor an IPv6 address in brackets", host),
                              whole_address_note()};
    }
    // A ':' with nothing after it is also refused, since is_port rejects an empty port.
    if (colon != std::string_view::npos && !is_port(authority.substr(colon + 1))) {
        return AddressProblem{
            ::fmt::format("'base-url' port must be 1-65535, not '{}'", authority.substr(colon + 1)),
            ::fmt::format("Leave the port out for the usual one, such as: qel config base-url {}", EXAMPLE_SITE)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<AddressProblem> web_address_problem(std::string_view address) {
    // Told before the address is shown: it may be megabytes.
    if (std::size_t length = text::character_count(address); length > MAX_BASE_URL) {
        return AddressProblem{::fmt::format("'base-url' is too long: {} characters, more than {}", length, MAX_BASE_URL),
                              "An address in a sitemap must stay under 2048 characters, the pages' paths included."};
    }
    // The scheme in any case, as browsers read it.
    auto after_scheme = [address](std::string_view scheme) -> std::optional<std::string_view> {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (address.size() < scheme.size() ||
            !std::equal(scheme.begin(), scheme.end(), address.begin(), [&](char a, char b) { return a == lower(b); })) {
            return std::nullopt;
        }
        return address.substr(scheme.size());
    };
    std::optional<std::string_view> rest = after_scheme("https://");
    if (!rest) rest = after_scheme("http://");
    if (!rest || rest->empty() || rest->find_first_of("/?#") == 0) {
        return AddressProblem{::fmt::format("'base-url' must be an http or https address, not '{}'", address),
                              whole_address_note()};
    }
    // What no web address holds as it is, and what would end a url(...) in a style sheet, which
    // reads no escapes, or the style element.
    auto unsafe = [](char c) {
        // Bytes at or below 0x20 cover the space and the control characters. Bytes 0x80 and up
        // pass, so UTF-8 hosts and paths are accepted.
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || std::string_view("\"'()<>\\^`{|}").find(c) != std::string_view::npos;
    };
    auto first_unsafe = std::find_if(rest->begin(), rest->end(), unsafe);
    if (first_unsafe != rest->end()) {
        const char c = *first_unsafe;
        // Spaces and control characters are named in words, since shown as they are they would be
        // invisible or would break the message.
        const std::string what = c == ' '                                   ? "a space"
                                 : static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? "a control character"
                                                                                    : ::fmt::format("'{}'", c);
        return AddressProblem{::fmt::format("'base-url' can't hold {} as it is: '{}'", what, address),
                              "Write spaces, control characters and \" ' ( ) < > \\ ^ ` { | } %-encoded, such as %20 for a space."};
    }
    return after_scheme_problem(address, *rest);
}

// Keys outside these six are ignored.
void set_config_string(Config& config, std::string_view key, std::string_view text) {
    if (key == "lang") {
        config.lang = text;
    } else if (key == "title") {
        config.title = text;
    } else if (key == "timezone") {
        config.timezone = std::string(text);
    } else if (key == "base-url") {
        config.base_url = text.ends_with('/') ? std::string(text) : std::string(text) + '/';
    } else if (key == "links") {
        // Any word other than root, absolute or file maps to Relative.
        config.links = text == "root" ? LinkStyle::Root
                       : text == "absolute" ? LinkStyle::Absolute
                       : text == "file" ? LinkStyle::File : LinkStyle::Relative;
    } else if (key == "hints") {
        config.hints = text == "pro" ? HintLevel::Pro : text == "off" ? HintLevel::Off : HintLevel::All;
    }
}

// source.base is added to the offset before the line lookup; parse_config passes 0. Without an
// offset, the diagnostic has a path but no line or column.
Diagnostic placed_diagnostic(const TomlSource& source, std::uint16_t code, std::string message,
                             std::optional<std::size_t> offset) {
    Diagnostic diagnostic = diag::make_diagnostic(code, std::move(message));
    diagnostic.path = source.path;
    if (offset) std::tie(diagnostic.line, diagnostic.column) = source.lines.line_column(source.base + *offset);
    return diagnostic;
}

// The word ends messages such as "must be a table, not list"; a value outside the enum also gives
// "nothing".
std::string_view kind_word(const toml::Item& item) {
    switch (item.kind()) {
        case toml::Kind::None: return "nothing";
        case toml::Kind::String: return "string";
        case toml::Kind::Integer: return "integer";
        case toml::Kind::Float: return "float";
        case toml::Kind::Boolean: return "boolean";
        case toml::Kind::DateTime: return "date";
        case toml::Kind::Array: return "list";
        case toml::Kind::InlineTable:
        case toml::Kind::Table: return "table";
        case toml::Kind::ArrayOfTables: return "array of tables";
    }
    return "nothing";
}

// Every type error uses code 1003 and points at the value, not at the key.
void config_type_error(const TomlSource& source, const toml::Item& item, std::string_view key, std::string_view expected,
                       Diagnostics& diags) {
    push_placed(diags, source, 1003, ::fmt::format("'{}' must be {}, not {}", key, expected, kind_word(item)),
                value_offset(item));
}

// A single string gives a one-element list, an empty array gives an empty list, and one non-string
// element rejects the whole array.
std::optional<std::vector<std::string>> toml_string_list(const toml::Item& item) {
    const toml::Value* value = item.value();
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->as_string()) return std::vector<std::string>{*text};
    const std::vector<toml::Value>* elements = value->as_array();
    if (elements == nullptr) return std::nullopt;
    std::vector<std::string> list;
    for (const toml::Value& element : *elements) {
        const std::string* text = element.as_string();
        if (text == nullptr) return std::nullopt;
        list.push_back(*text);
    }
    return list;
}

// A copy is returned, so the result doesn't depend on the parsed document staying alive.
std::optional<toml::Table> as_table(const toml::Item& item) {
    if (const toml::Table* table = item.table()) return *table;
    const toml::Value* value = item.value();
    const toml::Table* inline_table = value ? value->as_inline_table() : nullptr;
    if (inline_table == nullptr) return std::nullopt;
    return *inline_table;
}

// Each entry's name must be a code's name, and its value must be one of the three level words. A
// code whose row is not configurable may only be set to its default level, so writing its default
// is accepted but anything else gives an error. Rejected entries are left out of the returned map.
ChecksMap parse_checks_table(const TomlSource& source, const toml::Table& table, Diagnostics& diags) {
    // Built once and kept; used only for suggestions.
    static const std::vector<std::string_view> names = code_names();
    ChecksMap checks;
    for (const toml::Entry& entry : table) {
        const toml::Item& item = entry.item();
        if (item.kind() == toml::Kind::None) continue;
        const std::string& name = entry.key();
        auto info = std::find_if(codes::all_codes().begin(), codes::all_codes().end(),
                                 [&name](const codes::CodeInfo& code) { return code.name == name; });
        if (info == codes::all_codes().end()) {
            push_placed(diags, source, 1003, ::fmt::format("unknown check '{}'", name), key_offset(entry),
                        suggestion_notes(name, names, ""));
            continue;
        }
        const std::string* word = string_value(item);
        auto level = word ? std::find(CHECK_LEVELS.begin(), CHECK_LEVELS.end(), *word) : CHECK_LEVELS.end();
        if (level == CHECK_LEVELS.end()) {
            push_placed(diags, source, 1003, ::fmt::format("check '{}' must be \"off\", \"warn\" or \"error\"", name),
                        value_offset(item));
            continue;
        }
        // The word's position is its level, for example "warn" gives 1.
        auto number = static_cast<std::uint8_t>(level - CHECK_LEVELS.begin());
        if (!info->configurable && number != info->default_level) {
            push_placed(diags, source, 1003, ::fmt::format("check '{}' (qel{:04}) can't be changed", name, info->code),
                        value_offset(item));
            continue;
        }
        checks[name] = number;
    }
    return checks;
}

// Only the first problem is returned. The part before the first '-' is looked up, so "pt-BR"
// checks as "pt" and "en" with "en-GB" counts as one language twice. Every code either joins seen
// or ends the call, so seen[j] always came from codes[j], and the message names both codes as
// written: "nb" then "no" gives "'nb' and 'no' can't be told apart".
std::optional<LanguageProblem> check_language_codes(std::span<const std::string> codes) {
    std::vector<const LanguageCode*> seen;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        std::string_view base = std::string_view(codes[i]).substr(0, codes[i].find('-'));
        auto row = std::find_if(LANGUAGES.begin(), LANGUAGES.end(), [base](const LanguageCode& language) {
            return language.code == base;
        });
        if (row == LANGUAGES.end()) {
            std::vector<std::string_view> known;
            for (const LanguageCode& language : LANGUAGES) known.push_back(language.code);
            return LanguageProblem{::fmt::format("qel can't detect language '{}'", codes[i]),
                                   ::fmt::format("Known: {}", text::join(known, " "))};
        }
        for (std::size_t j = 0; j < seen.size(); ++j) {
            if (seen[j]->language == row->language) {
                return LanguageProblem{::fmt::format("'{}' and '{}' can't be told apart; keep one", codes[j], codes[i]),
                                       std::nullopt};
            }
        }
        seen.push_back(&*row);
    }
    return std::nullopt;
}

std::string toml_quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += ::fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// For each row it prints the help as a comment, then the value as written marked "from qel.toml",
// or a commented-out default. title's default is the computed folder name, quoted. Table values
// have whitespace runs collapsed to single spaces, so a multi-line inline table stays on one line.
std::string describe_setting(const Config& config) {
    std::string out;
    for (const SettingSpec& spec : SETTINGS) {
        out += ::fmt::format("# {}\n", spec.help);
        auto written = config.as_written.find(std::string(spec.key));
        if (written != config.as_written.end()) {
            std::string shown = written->second;
            if (spec.kind == K::Table) shown = text::join(text::split_white_space(written->second), " ");
            out += ::fmt::format("{} = {}    # from qel.toml\n\n", spec.key, shown);
        } else if (spec.key == "title") {
            out += ::fmt::format("#title = {}    # default: project folder name\n\n", toml_quote(config.title));
        } else {
            out += ::fmt::format("#{} = {}    # default\n\n", spec.key, spec.default_toml.empty() ? "\"\"" : spec.default_toml);
        }
    }
    // Trailing blank lines are trimmed, and exactly one newline ends the text.
    out.resize(text::trim_end(out).size());
    return out + "\n";
}

}  // namespace qel::config
