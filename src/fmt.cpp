/*
 * Tidies page front matter for the fmt command and for fmt_file. tidy_text splits a page and
 * parses its front matter as TOML. It then runs tidy_front_matter_table, which turns date keys
 * into stamp text, re-quotes strings and orders keys by front_matter_key_rank, and it reassembles
 * the page. keeps_front_matter re-splits and re-parses the result and compares it with same_table,
 * which allows only the changes the tidier makes. cmd_fmt writes a page only after that check
 * passes, and with --check it reports instead of writing.
 */
#include "fmt.h"

#include <fmt/format.h>

#include <algorithm>

#include "config.h"
#include "content.h"
#include "frontmatter.h"
#include "paths.h"
#include "safewrite.h"
#include "toml/toml.h"

namespace qel::fmt {
namespace {

namespace fs = std::filesystem;

// published and updated are dates with an optional time, archived is a bare date, and every other
// key is left alone.
DateMode date_mode(std::string_view key) {
    if (key == "published" || key == "updated") return DateMode::DateWithTime;
    if (key == "archived") return DateMode::DateOnly;
    return DateMode::Plain;
}

// A string under a date key: its date stamp form when it reads as a date, else nothing.
std::optional<std::string> tidied_date_text(const std::string& text, DateMode mode) {
    // A text that doesn't parse gives nothing, and the caller then keeps it exactly as written.
    if (mode == DateMode::DateWithTime) {
        auto parsed = date::parse_date_time(text);
        if (const auto* value = std::get_if<DateValue>(&parsed)) return date::display_text(*value);
    } else if (mode == DateMode::DateOnly) {
        auto parsed = date::parse_date(text);
        if (const auto* value = std::get_if<CivilDate>(&parsed)) return date::date_stamp(*value);
    }
    return std::nullopt;
}

std::optional<std::string> tidied_date_time(const toml::DateTime& value, DateMode mode) {
    if (mode == DateMode::Plain) return std::nullopt;
    std::optional<DateValue> checked = toml_date_checked(value);
    if (!checked) return std::nullopt;
    // A date without a time becomes its stamp under either date mode, while a date with a time
    // under archived stays a native TOML value.
    if (!checked->time) return date::date_stamp(checked->date);
    if (mode == DateMode::DateWithTime) return date::display_text(*checked);
    return std::nullopt;
}

// A line reading +++ inside a multi-line string would end the front matter early.
bool has_fence_line(std::string_view text) {
    // start may reach text.size(), so the piece after the last newline is checked too, even when
    // empty: "a\n+++" is read as "a" and "+++".
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (frontmatter::is_fence_line(text.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

toml::Value string_value(std::string_view text) {
    // Both forms hold the same characters, and same_value compares string contents only, so the
    // round-trip check accepts either choice.
    return has_fence_line(text) ? toml::Value::basic_string(text) : toml::Value::string(text);
}

// The date text a value under a date key is tidied into, if any.
std::optional<std::string> tidied_date(const toml::Value& value, DateMode mode) {
    if (mode == DateMode::Plain) return std::nullopt;
    if (const std::string* text = value.as_string()) return tidied_date_text(*text, mode);
    if (const toml::DateTime* date_time = value.as_datetime()) return tidied_date_time(*date_time, mode);
    return std::nullopt;
}

bool same_table(const toml::Table& before, const toml::Table& after, bool tidied);

// Whether two values say the same; a date counts as the date text it is tidied into.
bool same_value(const toml::Value& before, const toml::Value& after, DateMode mode) {
    // A value the tidier turns into date text must now be a string equal to that text; values it
    // leaves alone are compared by content below.
    if (std::optional<std::string> date = tidied_date(before, mode)) {
        return after.as_string() != nullptr && *after.as_string() == *date;
    }
    if (const std::string* text = before.as_string()) return after.as_string() != nullptr && *after.as_string() == *text;
    if (const std::vector<toml::Value>* elements = before.as_array()) {
        const std::vector<toml::Value>* others = after.as_array();
        if (others == nullptr || others->size() != elements->size()) return false;
        for (std::size_t i = 0; i < elements->size(); ++i) {
            // Array elements compare as Plain and inline tables as untidied, matching
            // tidy_date_value and tidy_front_matter_table, which tidy no dates there.
            if (!same_value((*elements)[i], (*others)[i], DateMode::Plain)) return false;
        }
        return true;
    }
    if (const toml::Table* inner = before.as_inline_table()) {
        return after.as_inline_table() != nullptr && same_table(*inner, *after.as_inline_table(), false);
    }
    return after.kind() == before.kind() && after.repr() == before.repr();
}

bool same_item(const toml::Item& before, const toml::Item& after, DateMode mode, bool tidied) {
    if (const toml::Value* value = before.value()) return after.value() && same_value(*value, *after.value(), mode);
    if (const toml::Table* table = before.table()) return after.table() && same_table(*table, *after.table(), tidied);
    // What remains is an array of tables; each table is compared untidied, since the tidier
    // doesn't descend into them.
    if (!after.array_of_tables()) return false;
    const toml::ArrayOfTables& tables = *before.array_of_tables();
    const toml::ArrayOfTables& others = *after.array_of_tables();
    if (tables.size() != others.size()) return false;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!same_table(tables[i], others[i], false)) return false;
    }
    return true;
}

std::size_t item_count(const toml::Table& table) {
    std::size_t count = 0;
    // Entries of kind None are not counted, and same_table skips them as well.
    for (const toml::Entry& entry : table) count += entry.item().kind() != toml::Kind::None ? 1 : 0;
    return count;
}

// `tidied` tells whether the tidier rewrote the table's dates (inline tables and arrays of
// tables stay as written).
bool same_table(const toml::Table& before, const toml::Table& after, bool tidied) {
    // Equal counts plus a match in after for every key of before make the key sets equal. Order is
    // not compared, which lets the tidier sort keys.
    if (item_count(before) != item_count(after)) return false;
    for (const toml::Entry& entry : before) {
        if (entry.item().kind() == toml::Kind::None) continue;
        const toml::Item* other = after.get(entry.key());
        DateMode mode = tidied ? date_mode(entry.key()) : DateMode::Plain;
        if (other == nullptr || !same_item(entry.item(), *other, mode, tidied)) return false;
    }
    return true;
}

void push_about(Diagnostics& diags, const fs::path& file, std::uint16_t code, std::string message) {
    Diagnostic diagnostic = diag::make_diagnostic(code, std::move(message));
    diagnostic.path = file.string();
    diag::push_diagnostic(diags, std::move(diagnostic));
}

struct Tidied {
    std::string text;
    FrontFound split;
};

std::optional<Tidied> tidy_text(std::string_view text) {
    const auto split = frontmatter::split_front_matter(text);
    const auto* found = std::get_if<FrontFound>(&split);
    if (found == nullptr) return std::nullopt;
    toml::ParseResult parsed = toml::parse(found->front);
    if (!parsed) return std::nullopt;
    tidy_front_matter_table(parsed.document->root());
    // The page is rebuilt from the original up to the front matter, then the reserialized TOML,
    // then the original text from the front matter's end to the body's start, then the body.
    std::size_t front_end = found->front_start + found->front.size();
    std::string tidied(text.substr(0, found->front_start));
    tidied += parsed.document->to_string();
    tidied += text.substr(front_end, found->body_start - front_end);
    // A non-empty body that doesn't start with a line break gets one '\n' in front;
    // keeps_front_matter accepts exactly that addition.
    if (!found->body.empty() && !found->body.starts_with('\n') && !found->body.starts_with("\r\n")) tidied += '\n';
    tidied += found->body;
    return Tidied{std::move(tidied), *found};
}

}  // namespace

CommandResult cmd_fmt(const Args& args, const fs::path& working_folder) {
    if (auto problem = main::check_options(args, {"check"})) return *problem;
    bool check = main::has_option(args.options, "check");
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    const fs::path& root = std::get<fs::path>(project);
    main::content_sandbox_rules(root);
    Diagnostics diags;
    std::optional<Config> config = config::load_config(root, diags);
    if (!config) return diag::make_diagnostic(1001, "qel.toml has errors");
    ContentScan scan = content::scan_content(*config, diags);
    std::size_t untidy = 0;
    for (const PageRecord& page : scan.pages) {
        std::optional<Tidied> tidied = tidy_text(page.text);
        // Pages without parsable front matter, or already tidy, are skipped and not counted.
        if (!tidied || tidied->text == page.text) continue;
        if (!keeps_front_matter(tidied->split, tidied->text)) {
            // A fault of the tidier must never cost the user a page.
            push_about(diags, page.file, 9001, "can't tidy: the result would not read back the same; the page is left as it is");
            continue;
        }
        ++untidy;
        // In check mode every untidy page gets a 7008 diagnostic and nothing is written.
        if (check) {
            push_about(diags, page.file, 7008, "front matter is not tidy; run: qel fmt");
            continue;
        }
        // A write error ends the command at once: pages already written stay tidied and later
        // pages aren't visited.
        if (std::error_code error = safewrite::replace_file(page.file, tidied->text)) {
            Diagnostic diagnostic = diag::make_diagnostic(9001, ::fmt::format("can't write: {}", error.message()));
            diagnostic.path = page.file.string();
            return diagnostic;
        }
        diag::print_report(::fmt::format("Tidied {}\n", paths::relative_display(page.file)));
    }
    // A page that could not be read or tidied may be untidy too: that is no success.
    const bool failed = diags.error_count > 0;
    if (untidy == 0 && !failed) ::fmt::print("Front matter is tidy.\n");
    // The exit code is 1 when the collected diagnostics include an error, or when --check found an
    // untidy page. In write mode, untidy counts the pages written.
    return failed || (check && untidy > 0) ? 1 : 0;
}

// Gives nothing when there is no front matter, when it fails to parse, or when the round-trip
// check fails; an already tidy text comes back unchanged.
std::optional<std::string> fmt_file(std::string_view text) {
    std::optional<Tidied> tidied = tidy_text(text);
    if (!tidied || !keeps_front_matter(tidied->split, tidied->text)) return std::nullopt;
    return std::move(tidied->text);
}

bool keeps_front_matter(const FrontFound& before, std::string_view tidied) {
    const auto split = frontmatter::split_front_matter(tidied);
    const auto* after = std::get_if<FrontFound>(&split);
    // The new body must be the old one, preceded by nothing or by exactly one '\n'.
    if (after == nullptr || !after->body.ends_with(before.body)) return false;
    std::string_view added = after->body.substr(0, after->body.size() - before.body.size());
    if (!added.empty() && added != "\n") return false;
    toml::ParseResult old_front = toml::parse(before.front);
    toml::ParseResult new_front = toml::parse(after->front);
    // Both fronts are re-parsed and compared with tidied true, so date keys may have turned into
    // date text.
    return old_front && new_front && same_table(old_front.document->root(), new_front.document->root(), true);
}

void tidy_front_matter_table(toml::Table& table) {
    // Only standard subtables are descended into, each tidied by its own keys, so a "published"
    // key inside a subtable is also treated as a date.
    for (toml::Entry& entry : table) {
        toml::Item& item = entry.item();
        if (toml::Value* value = item.value()) {
            tidy_date_value(*value, date_mode(entry.key()));
        } else if (toml::Table* inner = item.table()) {
            tidy_front_matter_table(*inner);
        }
    }
    // A key not among known_keys ranks at known_keys' size, so unknown keys all tie and come after
    // every known key.
    table.sort_entries([](const toml::Entry& a, const toml::Entry& b) {
        return front_matter_key_rank(a.key()) < front_matter_key_rank(b.key());
    });
}

void tidy_date_value(toml::Value& value, DateMode mode) {
    if (const std::string* text = value.as_string()) {
        // Plain strings are rebuilt through string_value, while a date-key string that doesn't
        // parse is left exactly as written.
        if (mode == DateMode::Plain) {
            value.set(string_value(*text));
        } else if (std::optional<std::string> date = tidied_date_text(*text, mode)) {
            value.set(toml::Value::string(*date));
        }
    } else if (const toml::DateTime* date_time = value.as_datetime()) {
        // A native date-time turns into date text only when tidied_date_time allows it; otherwise
        // it stays native.
        if (std::optional<std::string> date = tidied_date_time(*date_time, mode)) value.set(toml::Value::string(*date));
    } else if (std::vector<toml::Value>* elements = value.as_array()) {
        for (toml::Value& element : *elements) tidy_date_value(element, DateMode::Plain);
    }
}

// The front matter reader's own conversion, so tidying never changes what a date means.
std::optional<DateValue> toml_date_checked(const toml::DateTime& value) { return frontmatter::toml_date_value(value); }

std::size_t front_matter_key_rank(std::string_view key) {
    auto known = frontmatter::known_keys();
    auto found = std::find_if(known.begin(), known.end(), [key](const KnownKey& k) { return k.key == key; });
    return static_cast<std::size_t>(found - known.begin());
}

}  // namespace qel::fmt
