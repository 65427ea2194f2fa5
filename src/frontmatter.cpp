#include "frontmatter.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text.h"
#include "toml/toml.h"

namespace qel::frontmatter {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view FENCE = "+++";

bool is_fence(std::string_view line) { return text::trim_end(line) == FENCE; }

std::string date_time_text(const toml::DateTime& value) {
    std::string out;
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
    char sign = minutes < 0 ? '-' : '+';
    minutes = std::abs(minutes);
    return out + ::fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// Keys sorted by their bytes, as the template map should list them.
jinja::ValueMap sorted_map(std::vector<std::pair<std::string, jinja::Value>> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    jinja::ValueMap map;
    for (auto& [key, value] : entries) map.set(jinja::Value(std::move(key)), std::move(value));
    return map;
}

}  // namespace

FrontSplit split_front_matter(std::string_view text) {
    std::size_t start = text.size() > 2 && text.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    std::size_t first_break = text.find('\n', start);
    if (first_break == std::string_view::npos) {
        if (is_fence(text.substr(start))) return FrontUnclosed{};
        return FrontAbsent{};
    }
    if (!is_fence(text.substr(start, first_break - start))) return FrontAbsent{};
    std::size_t front_start = first_break + 1;
    std::size_t line_start = front_start;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 1;
        std::size_t length = (line_end == std::string_view::npos ? text.size() : line_end) - line_start;
        if (is_fence(text.substr(line_start, length))) {
            return FrontFound{text.substr(front_start, line_start - front_start), text.substr(next), front_start, next};
        }
        line_start = next;
    }
    return FrontUnclosed{};
}

jinja::Value toml_item_to_template_value(const toml::Item& item) {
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
        if (entry.item().kind() == toml::Kind::None) continue;
        entries.emplace_back(entry.key(), toml_item_to_template_value(entry.item()));
    }
    return sorted_map(std::move(entries));
}

}  // namespace qel::frontmatter
