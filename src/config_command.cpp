// `qel config`: lists, shows and changes settings, editing qel.toml in place.

#include <fmt/core.h>

#include <charconv>
#include <system_error>

#include "config.h"
#include "paths.h"
#include "safewrite.h"
#include "text.h"
#include "toml/toml.h"

namespace qel::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ALL_SETTINGS_NOTE = "All settings: qel config";

Diagnostic unknown_setting(std::string_view key) {
    return diag::make_diagnostic(1002, ::fmt::format("unknown setting '{}'", key));
}

Diagnostic settings_file_error(const fs::path& file, std::string message) {
    Diagnostic diagnostic = diag::make_diagnostic(1001, std::move(message));
    diagnostic.path = file.string();
    return diagnostic;
}

Diagnostic value_error(std::string message) { return diag::make_diagnostic(1003, std::move(message)); }

// The settings as loaded, with each problem printed as it is found; none when they do not load.
std::optional<std::string> settings_listing(const fs::path& project) {
    main::project_sandbox_rules(project);
    Diagnostics diags;
    std::optional<Config> config = load_config(project, diags);
    if (!config) return std::nullopt;
    return describe_setting(*config);
}

// The listing line whose key, '#' marks at its start left out, is `key`.
std::optional<std::string> listing_line(std::string_view listing, std::string_view key) {
    for (std::size_t start = 0; start < listing.size();) {
        std::size_t end = std::min(listing.find('\n', start), listing.size());
        std::string_view line = listing.substr(start, end - start);
        start = end + 1;
        std::string_view bare = line.substr(std::min(line.find_first_not_of('#'), line.size()));
        if (bare.substr(0, bare.find(' ')) == key) return std::string(line);
    }
    return std::nullopt;
}

CommandResult show_setting(const fs::path& project, std::string_view key) {
    std::optional<std::string> listing = settings_listing(project);
    if (!listing) return 1;
    std::optional<std::string> line = listing_line(*listing, key);
    if (!line) return diag::diagnostic_with_note(unknown_setting(key), ALL_SETTINGS_NOTE);
    ::fmt::print("{}\n", *line);
    return 0;
}

std::vector<std::string_view> setting_keys() {
    std::vector<std::string_view> keys;
    for (const SettingSpec& spec : settings()) keys.push_back(spec.key);
    return keys;
}

// An optional sign and decimal digits that fit 64 bits.
std::optional<std::int64_t> whole_number(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::string digits = (negative ? "-" : "") + std::string(text);
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// The command-line text as the TOML value the setting's kind asks for.
std::variant<toml::Value, Diagnostic> setting_value(const SettingSpec& spec, std::string_view text) {
    switch (spec.kind) {
        case SettingKind::String:
            return toml::Value::basic_string(text);
        case SettingKind::Bool:
            if (text == "true" || text == "false") return toml::Value::boolean(text == "true");
            return value_error(::fmt::format("'{}' must be true or false", spec.key));
        case SettingKind::Range:
            if (auto number = whole_number(text)) return toml::Value::integer(*number);
            return whole_number_error(spec.key);
        case SettingKind::Word:
            if (std::find(spec.words.begin(), spec.words.end(), text) != spec.words.end()) {
                return toml::Value::basic_string(text);
            }
            return value_error(::fmt::format("'{}' can't be \"{}\"; use one of: {}", spec.key, text, text::join(spec.words, ", ")));
        default: {
            toml::ValueResult parsed = toml::parse_value(text);
            if (parsed.value) return std::move(*parsed.value);
            return value_error(::fmt::format("'{}' needs a TOML value, e.g. {}", spec.key, spec.default_toml));
        }
    }
}

// Sets the key in the document's top level. A table written with a [header] keeps its header and
// comments: its keys are replaced by those of the new inline table.
void set_top_level(toml::Document& document, std::string_view key, toml::Value value) {
    toml::Entry* entry = document.root().find(key);
    toml::Table* table = entry ? entry->item().table() : nullptr;
    const toml::Table* entries = value.as_inline_table();
    if (!table || !entries) {
        document.root().set(key, std::move(value));
        return;
    }
    std::vector<std::string> old_keys;
    for (const toml::Entry& old : *table) old_keys.push_back(old.key());
    for (const std::string& old : old_keys) {
        if (!entries->find(old)) table->remove(old);
    }
    for (const toml::Entry& added : *entries) {
        if (const toml::Value* plain = added.item().value()) {
            table->set(added.key(), *plain);
        } else {
            table->insert(added.key(), added.item());
        }
    }
}

using LineColumn = std::pair<std::uint32_t, std::uint32_t>;

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines a change replaced: in the new text the lines from `first` up to `end` (0-based, end
// not included); every line from `end` on stands `added` lines further down than in the old text.
struct ChangedLines {
    std::size_t first = 0;
    std::size_t end = 0;
    std::ptrdiff_t added = 0;
};

ChangedLines changed_lines(std::string_view old_text, std::string_view new_text) {
    const std::vector<std::string_view> old_lines = lines_of(old_text);
    const std::vector<std::string_view> new_lines = lines_of(new_text);
    const std::size_t shorter = std::min(old_lines.size(), new_lines.size());
    std::size_t first = 0;
    while (first < shorter && old_lines[first] == new_lines[first]) ++first;
    std::size_t same_at_end = 0;
    while (first + same_at_end < shorter &&
           old_lines[old_lines.size() - 1 - same_at_end] == new_lines[new_lines.size() - 1 - same_at_end]) {
        ++same_at_end;
    }
    return {first, new_lines.size() - same_at_end,
            static_cast<std::ptrdiff_t>(new_lines.size()) - static_cast<std::ptrdiff_t>(old_lines.size())};
}

// A finding about the changed text, placed in the file the user has: a line the change left as
// it was keeps its place there; a finding about the change itself stands at the key when the file
// has it, else has no place (its message names the value).
void place_in_file(Diagnostic& diagnostic, const ChangedLines& change, std::optional<LineColumn> key) {
    if (!diagnostic.line) return;
    const std::size_t line = *diagnostic.line - 1;
    if (line < change.first) return;
    if (line >= change.end) {
        diagnostic.line = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(line) - change.added + 1);
        return;
    }
    diagnostic.line = key ? std::optional(key->first) : std::nullopt;
    diagnostic.column = key ? std::optional(key->second) : std::nullopt;
}

// The whole new file as a fresh load would read it; every problem is printed, placed in the old
// file, which is what the user has when the change is refused. Whether it has no error.
bool valid_settings(const fs::path& project, const fs::path& file, std::string_view old_text, std::string_view text,
                    std::optional<LineColumn> key) {
    Config config = default_config(project);
    Diagnostics holding;
    holding.held.emplace();
    parse_config(config, file.string(), text, holding);
    const ChangedLines change = changed_lines(old_text, text);
    for (Diagnostic& diagnostic : *holding.held) place_in_file(diagnostic, change, key);
    Diagnostics diags;
    diag::report_held(diags, std::move(*holding.held));
    return diags.error_count == 0;
}

// Where the key stands in the file, when it is there.
std::optional<LineColumn> key_place(const toml::Document& document, std::string_view text, std::string_view key) {
    const toml::Entry* entry = document.root().find(key);
    if (!entry || !entry->key_span()) return std::nullopt;
    return diag::line_column(text, entry->key_span()->begin);
}

// The value's text as it stands in the file; a [header] table's lines as one line.
std::string written_text(const toml::Document& document, std::string_view key) {
    const toml::Item* item = document.root().get(key);
    if (const toml::Table* table = item->table()) return text::join(text::split_white_space(table->to_string()), " ");
    return std::string(text::trim(item->text()));
}

std::optional<Diagnostic> refuse_link_out(const fs::path& project, const fs::path& file) {
    std::error_code error;
    fs::path canonical = fs::canonical(project, error);
    if (error || !paths::link_leaves(canonical, file)) return std::nullopt;
    return settings_file_error(file, "can't write: it is a symbolic link that leads out of the project");
}

CommandResult change_setting(const fs::path& project, std::string_view key, std::string_view text) {
    main::project_sandbox_rules(project);
    const SettingSpec* spec = setting_spec(key);
    if (!spec) {
        Diagnostic diagnostic = unknown_setting(key);
        std::vector<std::string_view> keys = setting_keys();
        if (auto near = text::did_you_mean(key, keys)) {
            diagnostic = diag::diagnostic_with_note(std::move(diagnostic), ::fmt::format("Did you mean '{}'?", *near));
        }
        return diag::diagnostic_with_note(std::move(diagnostic), ALL_SETTINGS_NOTE);
    }
    fs::path file = project / "qel.toml";
    auto bytes = paths::read_regular_file(file, MAX_SETTINGS_BYTES);
    if (auto* failure = std::get_if<paths::ReadFailure>(&bytes)) {
        return settings_file_error(file, ::fmt::format("can't read: {}", failure->message));
    }
    const std::string& old_text = std::get<std::string>(bytes);
    toml::ParseResult parsed = toml::parse(old_text);
    if (!parsed) return settings_file_error(file, std::string(text::trim(parsed.error.message)));
    auto value = setting_value(*spec, text);
    if (auto* problem = std::get_if<Diagnostic>(&value)) return std::move(*problem);
    const std::optional<LineColumn> key_at = key_place(*parsed.document, old_text, spec->key);
    set_top_level(*parsed.document, spec->key, std::move(std::get<toml::Value>(value)));
    std::string changed = parsed.document->to_string();
    if (!valid_settings(project, file, old_text, changed, key_at)) return 1;
    if (auto refused = refuse_link_out(project, file)) return *refused;
    if (std::error_code error = safewrite::replace_file(file, changed)) {
        return settings_file_error(file, ::fmt::format("can't write: {}", error.message()));
    }
    ::fmt::print("{}: {} = {}\n", paths::relative_display(file), spec->key, written_text(*parsed.document, spec->key));
    return 0;
}

}  // namespace

Diagnostic whole_number_error(std::string_view key) {
    return value_error(::fmt::format("'{}' must be a whole number", key));
}

CommandResult cmd_config(const Args& args, const fs::path& working_folder) {
    if (auto problem = main::check_options(args, {})) return *problem;
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    const fs::path& root = std::get<fs::path>(project);
    const std::vector<std::string>& words = args.positionals;
    if (words.size() >= 3) return diag::make_diagnostic(1006, "use: qel config, or qel config KEY VALUE");
    if (words.size() == 2) return change_setting(root, words[0], words[1]);
    if (words.size() == 1) return show_setting(root, words[0]);
    std::optional<std::string> listing = settings_listing(root);
    if (!listing) return 1;
    ::fmt::print("{}", *listing);
    return 0;
}

}  // namespace qel::config
