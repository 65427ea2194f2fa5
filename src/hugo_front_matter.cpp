#include "hugo_front_matter.h"

#include <algorithm>

#include <fmt/format.h>

#include "text.h"
#include "textutil/textutil.h"

namespace qel::hugo {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Where Hugo's lexer looks for front matter: past spaces, tabs, line breaks and byte-order marks,
// and past lines that open an HTML comment, which may hold front matter that is still read.
struct Intro {
    std::size_t end = 0;
    bool in_comment = false;
};

Intro skip_intro(std::string_view text) {
    Intro intro;
    while (intro.end < text.size()) {
        const std::string_view rest = text.substr(intro.end);
        if (std::string_view(" \t\r\n").find(rest.front()) != std::string_view::npos) {
            ++intro.end;
        } else if (rest.starts_with(BYTE_ORDER_MARK)) {
            intro.end += BYTE_ORDER_MARK.size();
        } else if (rest.starts_with("<!--")) {
            const std::size_t line_end = rest.find('\n');
            intro.end = line_end == std::string_view::npos ? text.size() : intro.end + line_end + 1;
            intro.in_comment = true;
        } else {
            break;
        }
    }
    return intro;
}

// The length of JSON front matter as Hugo's lexer finds it: up to the brace that closes the first,
// braces in quotes and characters after a '\' passed over; none when no brace closes it.
std::optional<std::size_t> json_length(std::string_view text) {
    int level = 0;
    bool in_quote = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '{' && !in_quote) {
            ++level;
        } else if (c == '}' && !in_quote) {
            --level;
        } else if (c == '"') {
            in_quote = !in_quote;
        } else if (c == '\\') {
            ++at;
        }
        if (level == 0) return at + 1;
    }
    return std::nullopt;
}

// The length of Org front matter: the lines from the start that each begin with "#+".
std::size_t org_length(std::string_view text) {
    for (std::size_t line_end = text.find('\n'); line_end != std::string_view::npos; line_end = text.find('\n', line_end + 1)) {
        if (!text.substr(line_end + 1).starts_with("#+")) return line_end + 1;
    }
    return text.size();
}

// A YAML or TOML fence at the start of `text` and the front matter after it, the closing line
// found. Hugo takes the three marks alone: what follows them on their line ("--- # notes") is the
// front matter's first line. It keeps the line break before the closing fence in the front matter.
void split_fenced(std::string_view text, std::string_view fence, FrontMatterSplit& split, std::string_view& after) {
    const FenceKind kind = fence == "---" ? FenceKind::yaml : FenceKind::toml;
    std::string_view rest = text.substr(3);
    const std::size_t line_break = rest.starts_with("\r\n") ? 2 : rest.starts_with('\n') ? 1 : 0;
    rest.remove_prefix(line_break);
    if (line_break > 0 && rest.starts_with(fence)) {
        split.fence = kind;
        after = rest.substr(3);
        return;
    }
    const std::size_t close = rest.find(::fmt::format("\n{}", fence));
    if (close == std::string_view::npos) {
        split.problem = ::fmt::format("front matter has no closing {} line", fence);
        return;
    }
    split.fence = kind;
    split.front_matter = std::string(rest.substr(0, close + 1));
    after = rest.substr(close + 4);
}

HugoValue words(std::string_view text) {
    HugoList list;
    for (std::string_view word : text::split_white_space(text)) list.emplace_back(std::string(word));
    return HugoValue{std::move(list)};
}

bool is_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The day of the first Org timestamp in a value, "<2099-01-01 Thu>" or "[2020-01-01 Wed 10:00]":
// an opening bracket, the day, a space, and a closing bracket later on the same line.
std::optional<std::string> org_timestamp_day(std::string_view value) {
    for (std::size_t at = value.find_first_of("<["); at != std::string_view::npos; at = value.find_first_of("<[", at + 1)) {
        const std::string_view day = value.substr(at + 1, 10);
        const bool day_form = day.size() == 10 && is_digits(day.substr(0, 4)) && day[4] == '-' && is_digits(day.substr(5, 2)) &&
                              day[7] == '-' && is_digits(day.substr(8, 2));
        if (!day_form || value.substr(at + 11, 1) != " ") continue;
        const std::string_view line = value.substr(at + 12, value.find('\n', at + 12) - (at + 12));
        if (line.find_first_of(">]") != std::string_view::npos) return std::string(day);
    }
    return std::nullopt;
}

// Org front matter as Hugo reads it: "#+KEY: value" lines, white space after the colon, keys in
// lower case and values trimmed; a key given again adds its value on a line of its own, KEY[]
// and tags, categories and aliases are lists of words, and the four date keys take the day of an
// Org timestamp. A block or another file the lines bring in
// is not followed.
std::variant<HugoValue, std::string> org_front_matter(std::string_view text) {
    HugoTable table;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string lower = textutil::to_lower(line);
        if (lower.starts_with("#+begin_")) return std::string("it holds a #+BEGIN_ block, which qel doesn't follow");
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 2) continue;
        const std::string_view after = line.substr(colon + 1);
        if (!after.empty() && std::string_view(" \t\f\v").find(after.front()) == std::string_view::npos) continue;
        const std::string key = textutil::to_lower(textutil::to_upper(line.substr(2, colon - 2)));
        if (key == "setupfile" || key == "include") {
            return ::fmt::format("it brings in another file with #+{}, which qel doesn't follow", line.substr(2, colon - 2));
        }
        const std::string value(text::trim(after));
        const auto known = std::ranges::find(table, key, &HugoEntry::first);
        if (known != table.end()) {
            std::get<std::string>(known->second.node) += "\n" + value;
        } else {
            table.emplace_back(key, HugoValue{value});
        }
    }
    for (auto& [key, value] : table) {
        const bool listed = key.ends_with("[]");
        if (listed) key.resize(key.size() - 2);
        if (listed || key == "tags" || key == "categories" || key == "aliases") {
            value = words(std::get<std::string>(value.node));
        } else if (key == "date" || key == "lastmod" || key == "publishdate" || key == "expirydate") {
            if (auto day = org_timestamp_day(std::get<std::string>(value.node))) value = HugoValue{std::move(*day)};
        }
    }
    return HugoValue{std::move(table)};
}

}  // namespace

void json_numbers(HugoValue& value) {
    if (value.kind == yamlx::ScalarKind::integer) value.kind = yamlx::ScalarKind::floating;
    if (auto* list = std::get_if<HugoList>(&value.node)) {
        for (HugoValue& item : *list) json_numbers(item);
    } else if (auto* table = std::get_if<HugoTable>(&value.node)) {
        for (auto& [key, item] : *table) json_numbers(item);
    }
}

FrontMatterSplit split_front_matter(std::string_view text) {
    const std::string_view whole = text;
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    FrontMatterSplit split;
    const Intro intro = skip_intro(text);
    const std::string_view start = text.substr(intro.end);
    // The whole text is the body unless front matter is found.
    std::string_view after = text;
    if (start.starts_with("---") || start.starts_with("+++")) {
        split_fenced(start, start.substr(0, 3), split, after);
    } else if (start.starts_with('{')) {
        if (const std::optional<std::size_t> length = json_length(start)) {
            split.fence = FenceKind::json;
            split.front_matter = std::string(start.substr(0, *length));
            after = start.substr(*length);
        } else {
            split.problem = "JSON front matter has no closing brace";
        }
    } else if (start.starts_with("#+")) {
        split.fence = FenceKind::org;
        const std::size_t length = org_length(start);
        split.front_matter = std::string(start.substr(0, length));
        after = start.substr(length);
    }
    // Front matter inside an HTML comment: the body begins after the comment's end.
    if (split.fence && intro.in_comment) {
        if (const std::size_t end = after.find("-->"); end != std::string_view::npos) after.remove_prefix(end + 3);
    }
    while (after.starts_with('\r') || after.starts_with('\n')) after.remove_prefix(1);
    split.body = std::string(after);
    const std::string_view before = whole.substr(0, whole.size() - after.size());
    split.body_line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return split;
}

std::variant<HugoValue, std::string> parse_front_matter(const FrontMatterSplit& split) {
    if (split.fence == FenceKind::toml) return parse_toml_document(split.front_matter);
    if (split.fence == FenceKind::org) return org_front_matter(split.front_matter);
    auto yaml = yamlx::parse_document(split.front_matter);
    auto* value = std::get_if<yamlx::YamlValue>(&yaml);
    if (!value) return std::get<yamlx::YamlError>(yaml).message;
    // Hugo stops at front matter that holds no keys.
    if (!std::holds_alternative<HugoTable>(value->node)) {
        return ::fmt::format("it is a {}, not keys and values", std::holds_alternative<std::string>(value->node) ? "text" : "list");
    }
    if (split.fence == FenceKind::json) json_numbers(*value);
    resolve_yaml_scalars(*value);
    return std::move(*value);
}

std::vector<std::string> disagreeing_spellings(const HugoValue& front_matter) {
    std::vector<std::string> lines;
    for (std::string_view key : {"title", "slug", "url", "tags", "aliases", "cover", "type"}) {
        const std::vector<const HugoEntry*> spellings = hugo_entries(front_matter, key);
        if (spellings.empty()) continue;
        const HugoEntry& taken = *spellings.front();
        const auto differing = std::ranges::find_if(spellings, [&](const HugoEntry* other) { return other->second != taken.second; });
        if (differing == spellings.end()) continue;
        lines.push_back(
            ::fmt::format("{} and {} disagree, and Hugo takes either; qel took {}", taken.first, (*differing)->first, taken.first));
    }
    return lines;
}

}  // namespace qel::hugo
