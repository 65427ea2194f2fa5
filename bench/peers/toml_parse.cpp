// Parses one TOML file once and prints how long the parse took; run under /usr/bin/time by
// bench/peers/run to read the peak memory of a first parse in a fresh process. The file is read
// into one string of its size, which the document keeps as its source, so that the peak is the
// text and the parsed document.
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "toml/toml.h"

namespace {

bool read_file(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  text.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  bool complete = std::fread(text.data(), 1, text.size(), file) == text.size();
  std::fclose(file);
  return complete;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  if (argc != 2 || !read_file(argv[1], source)) return 2;
  const auto start = std::chrono::steady_clock::now();
  const toml::ParseResult result = toml::parse(std::move(source));
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("first parse: %.1f ms (%s)\n", took.count(), result ? "ok" : "error");
  std::printf("bytes per entry %zu, value %zu, table %zu\n", sizeof(toml::Entry), sizeof(toml::Value),
              sizeof(toml::Table));
  return result ? 0 : 1;
}
