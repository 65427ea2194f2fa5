// Parsing and printing a settings-style TOML file of about 1 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "toml/toml.h"

namespace {

// Sections are appended whole until the text reaches size, so it ends somewhat past it.
std::string settings_text(std::size_t size) {
  std::string text = "# Site settings\ntitle = \"My website\"\nbase-url = \"https://example.org/\"\n\n";
  for (int section = 0; text.size() < size; ++section) {
    std::string n = std::to_string(section);
    text += "\n# Settings of part " + n + "\n[part-" + n + "]\n";
    text += "name = \"Part number " + n + "\"  # shown in the menu\n";
    // ratio is written as 0. followed by the section number and 5, for example 0.125 for section
    // 12, so each float differs.
    text += "enabled = true\nweight = " + n + "\nratio = 0." + n + "5\n";
    text += "published = 2026-10-12T14:30:00+03:00\n";
    // The C++ escape gives a backslash and an n inside a TOML single-quoted literal string, where
    // they stay two characters.
    text += "tags = [\"boats\", \"repair\", 'literal \\n text']\n";
    // The array spans several lines, with a comment and a trailing comma after its last value.
    text += "widths = [\n  480,\n  800,\n  1200, # wide\n]\n";
    text += "limits = { min = 1, max = 100, unit = \"px\" }\n";
    text += "paths.include = [\"*.md\", \"**/*.html\"]\npaths.exclude = []\n";
    // Each section ends with an array-of-tables entry under its own table, holding a multi-line
    // basic string.
    text += "[[part-" + n + ".rules]]\npattern = \"\"\"\nmulti-line\ntext\"\"\"\n";
  }
  return text;
}

// The text is built by the caller before timing, so only parse() is measured.
void parse_repeatedly(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    toml::ParseResult result = toml::parse(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseSettings(benchmark::State& state) { parse_repeatedly(state, settings_text(1 << 20)); }
BENCHMARK(BM_ParseSettings)->Unit(benchmark::kMillisecond);

// Every line a chain of dotted keys as deep as the parser allows: one table per two bytes.
std::string deep_keys_text(std::size_t size) {
  std::string chain;
  // kMaxDepth - 1 segments after the leading key make every key kMaxDepth parts deep.
  for (std::size_t i = 1; i < toml::kMaxDepth; ++i) chain += ".a";
  std::string text;
  for (int line = 0; text.size() < size; ++line) text.append("k").append(std::to_string(line)).append(chain).append(" = 1\n");
  return text;
}

void BM_ParseDeepDottedKeys(benchmark::State& state) { parse_repeatedly(state, deep_keys_text(1 << 18)); }
BENCHMARK(BM_ParseDeepDottedKeys)->Unit(benchmark::kMillisecond);

void BM_PrintSettings(benchmark::State& state) {
  const std::string text = settings_text(1 << 20);
  // The file is parsed once outside the loop, so only printing is timed, while throughput is still
  // counted in source bytes.
  toml::ParseResult result = toml::parse(text);
  for (auto _ : state) {
    std::string printed = result.document->to_string();
    benchmark::DoNotOptimize(printed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PrintSettings)->Unit(benchmark::kMillisecond);

}  // namespace
