// Parses one TOML file once and prints how long the parse took; run under /usr/bin/time by
// bench/peers/run to read the peak memory of a first parse in a fresh process.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "toml/toml.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1]);
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  const auto start = std::chrono::steady_clock::now();
  const toml::ParseResult result = toml::parse(source);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("first parse: %.1f ms (%s)\n", took.count(), result ? "ok" : "error");
  return result ? 0 : 1;
}
