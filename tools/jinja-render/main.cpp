// jinja-render TEMPLATE_DIR NAME CONTEXT.json: renders one template of a folder with a JSON
// context, with the settings the site uses (trim and lstrip blocks, the final line break kept,
// HTML escaping for .html and .xml, undefined values strict except in conditions).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "jinja/environment.h"

namespace {

jinja::Value from_json(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return jinja::Value::none();
    case nlohmann::json::value_t::boolean: return jinja::Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return jinja::Value(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return jinja::Value(j.get<double>());
    case nlohmann::json::value_t::string: return jinja::Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      jinja::ValueList items;
      for (const auto& item : j) items.push_back(from_json(item));
      return jinja::Value(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      jinja::ValueMap map;
      for (const auto& [key, value] : j.items()) map.set(jinja::Value(key), from_json(value));
      return jinja::Value(std::move(map));
    }
    default: return jinja::Value::none();
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "line L column C" of an error, the column counted in characters from the span's line start.
std::string position(const std::map<std::string, std::string>& sources, const jinja::Error& e) {
  std::string out = "line " + std::to_string(e.line);
  auto it = sources.find(e.template_name);
  if (e.span && it != sources.end() && e.span->start <= it->second.size()) {
    std::size_t line_start = it->second.rfind('\n', e.span->start == 0 ? 0 : e.span->start - 1);
    line_start = (line_start == std::string::npos || e.span->start == 0) ? 0 : line_start + 1;
    std::size_t column = 1;
    for (std::size_t i = line_start; i < e.span->start; ++i) {
      if ((static_cast<unsigned char>(it->second[i]) & 0xC0) != 0x80) ++column;
    }
    out += " column " + std::to_string(column);
  }
  return out;
}

void print_error(const std::map<std::string, std::string>& sources, const jinja::Error& e) {
  std::cerr << "error: " << jinja::kind_description(e.kind) << ": " << e.message() << "\n";
  if (!e.template_name.empty()) std::cerr << "  in " << e.template_name << " " << position(sources, e) << "\n";
  if (e.cause) print_error(sources, *e.cause);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: jinja-render TEMPLATE_DIR NAME CONTEXT.json\n";
    return 2;
  }
  std::filesystem::path dir = argv[1];
  jinja::Environment env;
  env.set_trim_blocks(true);
  env.set_lstrip_blocks(true);
  env.set_keep_trailing_newline(true);
  env.set_auto_escape_callback([](std::string_view name) {
    return name.ends_with(".html") || name.ends_with(".xml") ? jinja::AutoEscape::Html : jinja::AutoEscape::None;
  });
  std::map<std::string, std::string> sources;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().lexically_relative(dir).generic_string();
    sources[name] = read_file(entry.path());
    if (auto r = env.add_template(name, sources[name]); !r) {
      print_error(sources, r.error());
      return 1;
    }
  }
  nlohmann::ordered_json context;
  try {
    context = nlohmann::ordered_json::parse(read_file(argv[3]));
  } catch (const std::exception& e) {
    std::cerr << "error: can't read the context: " << e.what() << "\n";
    return 1;
  }
  auto result = env.render(argv[2], from_json(context));
  if (!result) {
    print_error(sources, result.error());
    return 1;
  }
  std::cout << *result;
  return 0;
}
