/*
 * Converts a parsed TOML table into the toml-test tagged JSON. tagged_json walks a table's
 * entries, and item_json sends each item on as a value, a sub-table or an array of tables.
 * value_json tags scalars with a type and a text value, while arrays and inline tables become
 * plain JSON arrays and objects that recurse back through these functions. Date-times are rebuilt
 * as text and tagged by which of their date, time and offset parts they have.
 */
#include "tagged_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace toml {

namespace {

nlohmann::json tagged(std::string_view type, std::string value) {
  return {{"type", type}, {"value", std::move(value)}};
}

// TOML spells the special values nan, inf and -inf. to_chars without a format gives the shortest
// text that reads back to the same double, for example 0.1 becomes "0.1".
std::string float_text(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

nlohmann::json datetime_json(const DateTime& dt) {
  char buffer[64];
  std::string text;
  if (dt.has_date) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", dt.year, dt.month, dt.day);
    text += buffer;
  }
  if (dt.has_date && dt.has_time) text += 'T';
  if (dt.has_time) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", dt.hour, dt.minute, dt.second);
    text += buffer;
    if (!dt.fraction.empty()) text.append(".").append(dt.fraction);
  }
  if (dt.offset_is_z) {
    text += 'Z';
  } else if (dt.has_offset) {
    // The sign is printed separately from the absolute value; for example, -330 minutes gives 330
    // / 60 = 5 and 330 % 60 = 30, so the text is "-05:30".
    int minutes = std::abs(dt.offset_minutes);
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", dt.offset_minutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
    text += buffer;
  }
  // No time gives date-local and no date gives time-local; with both, has_offset decides between
  // datetime and datetime-local.
  const char* type = !dt.has_time   ? "date-local"
                     : !dt.has_date ? "time-local"
                     : dt.has_offset ? "datetime"
                                     : "datetime-local";
  return tagged(type, text);
}

nlohmann::json value_json(const Value& value) {
  switch (value.kind()) {
    case Kind::String: return tagged("string", *value.as_string());
    case Kind::Integer: return tagged("integer", std::to_string(*value.as_integer()));
    case Kind::Float: return tagged("float", float_text(*value.as_float()));
    case Kind::Boolean: return tagged("bool", *value.as_bool() ? "true" : "false");
    case Kind::DateTime: return datetime_json(*value.as_datetime());
    case Kind::InlineTable: return tagged_json(*value.as_inline_table());
    // Every other kind is read as an array, which stays an untagged JSON array of tagged elements.
    default: {
      nlohmann::json array = nlohmann::json::array();
      for (const Value& element : *value.as_array()) array.push_back(value_json(element));
      return array;
    }
  }
}

nlohmann::json item_json(const Item& item) {
  if (const Value* value = item.value()) return value_json(*value);
  if (const Table* table = item.table()) return tagged_json(*table);
  // An item that holds none of the three kinds yields an empty array.
  nlohmann::json array = nlohmann::json::array();
  if (const ArrayOfTables* tables = item.array_of_tables()) {
    for (const Table& table : *tables) array.push_back(tagged_json(table));
  }
  return array;
}

}  // namespace

nlohmann::json tagged_json(const Table& table) {
  nlohmann::json object = nlohmann::json::object();
  for (const Entry& entry : table) object[entry.key()] = item_json(entry.item());
  return object;
}

}  // namespace toml
