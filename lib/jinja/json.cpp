#include "jinja/json.h"

#include <nlohmann/json.hpp>

namespace jinja {

namespace {

Value convert(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return Value(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      ValueList items;
      for (const auto& item : j) items.push_back(convert(item));
      return Value(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      ValueMap map;
      for (const auto& [key, value] : j.items()) map.set(Value(key), convert(value));
      return Value(std::move(map));
    }
    default: return Value::none();
  }
}

}  // namespace

Result<Value> value_from_json(std::string_view json) {
  try {
    return convert(nlohmann::ordered_json::parse(json));
  } catch (const nlohmann::json::exception& e) {
    return Error(ErrorKind::BadSerialization, e.what());
  }
}

}  // namespace jinja
