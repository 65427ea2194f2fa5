// jinja-render TEMPLATE_DIR NAME CONTEXT.json: renders one template of a folder with a JSON
// context, with the settings the site uses (trim and lstrip blocks, the final line break kept,
// HTML escaping for .html and .xml, undefined values strict except in conditions).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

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
  auto context = jinja::value_from_json(read_file(argv[3]));
  if (!context) {
    std::cerr << "error: can't read the context: " << context.error().message() << "\n";
    return 1;
  }
  auto result = env.render(argv[2], *context);
  if (!result) {
    print_error(sources, result.error());
    return 1;
  }
  std::cout << *result;
  return 0;
}
