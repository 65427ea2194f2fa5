// Runs the toml-test suite's TOML 1.1 cases: valid files decode to their expected tagged JSON
// and print back byte for byte; invalid files are refused.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "tagged_json.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The suite's folder under the test data folder named by QEL_TESTDATA_DIR.
const fs::path kSuite = fs::path(QEL_TESTDATA_DIR) / "toml-test" / "tests";

std::string read_file(const fs::path& path) {
  // Binary mode keeps line endings exactly as the case file has them, which the byte-for-byte
  // print check relies on.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The list file names one case per line, relative to the suite folder. Any line not ending in
// ".toml" is skipped.
std::vector<std::string> suite_cases() {
  std::vector<std::string> cases;
  std::istringstream list(read_file(kSuite / "files-toml-1.1.0"));
  for (std::string line; std::getline(list, line);) {
    if (line.ends_with(".toml")) cases.push_back(line);
  }
  return cases;
}

double float_value(const std::string& text) {
  // Signed and unsigned nan and inf are handled here, before from_chars, which does not accept a
  // leading '+'. Text that from_chars can't read leaves 0.
  if (text.ends_with("nan")) return std::nan("");
  if (text.ends_with("inf")) return text[0] == '-' ? -INFINITY : INFINITY;
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

bool same_float(const std::string& a, const std::string& b) {
  double x = float_value(a);
  double y = float_value(b);
  // Two NaNs count as equal here, although == between them is false.
  return (std::isnan(x) && std::isnan(y)) || x == y;
}

// A date-time's text without trailing zeros in its fraction of a second.
std::string datetime_text(std::string text) {
  // Example: "12:30:00.500Z" keeps "5" and drops "00", giving "12:30:00.5Z". For "12:30:00.000",
  // `last` lands on the dot, so the dot is dropped too, giving "12:30:00".
  std::size_t dot = text.find('.');
  if (dot == std::string::npos) return text;
  std::size_t end = text.find_first_not_of("0123456789", dot + 1);
  if (end == std::string::npos) end = text.size();
  std::size_t last = text.find_last_not_of('0', end - 1);
  std::size_t keep = last == dot ? dot : last + 1;
  return text.erase(keep, end - keep);
}

bool same_tagged(const json& got, const json& want) {
  // `got` must carry both "type" and "value". Floats then compare by value, date-times and local
  // times ignore trailing zeros in the fraction, and every other type compares as exact text.
  if (!got.contains("type") || got["type"] != want["type"] || !got.contains("value")) return false;
  std::string type = want["type"].get<std::string>();
  std::string got_value = got["value"].get<std::string>();
  std::string want_value = want["value"].get<std::string>();
  if (type == "float") return same_float(got_value, want_value);
  if (type.starts_with("datetime") || type == "time-local") return datetime_text(got_value) == datetime_text(want_value);
  return got_value == want_value;
}

// Equal as toml-test compares them: floats by value, date-times by their instant.
bool same_json(const json& got, const json& want) {
  if (got.type() != want.type()) return false;
  if (want.is_array()) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (!same_json(got[i], want[i])) return false;
    }
    return true;
  }
  if (!want.is_object()) return got == want;
  // An object with exactly two keys and a string "type" is taken as a tagged leaf. Any other
  // object is a table and is compared key by key.
  if (want.size() == 2 && want.contains("type") && want["type"].is_string()) return same_tagged(got, want);
  // Equal sizes, plus every wanted key found in `got`, means the two key sets are the same.
  if (got.size() != want.size()) return false;
  for (auto& [key, value] : want.items()) {
    if (!got.contains(key) || !same_json(got[key], value)) return false;
  }
  return true;
}

// Why a case fails, or empty when it passes.
std::string check_case(const std::string& name) {
  std::string text = read_file(kSuite / name);
  toml::ParseResult result = toml::parse(text);
  // An invalid case passes only when it is refused. The error message is not checked.
  if (name.starts_with("invalid/")) return result ? "accepted invalid TOML" : "";
  if (!result) return "refused at byte " + std::to_string(result.error.offset) + ": " + result.error.message;
  // The expected JSON sits beside the case, with ".toml" (5 characters) replaced by ".json".
  json want = json::parse(read_file(kSuite / (name.substr(0, name.size() - 5) + ".json")));
  json got = toml::tagged_json(result.document->root());
  if (!same_json(got, want)) return "decoded to " + got.dump();
  // The print-back check runs only once the decoded data matches.
  if (result.document->to_string() != text) return "printed back differently:\n" + result.document->to_string();
  return "";
}

// Every table below `table` (itself included) that has a header or is made by dotted keys.
void for_each_table(toml::Table& table, const std::function<void(toml::Table&)>& visit) {
  // Values are not descended into; only sub-table items and each table of an array of tables are
  // visited.
  visit(table);
  for (toml::Entry& entry : table) {
    if (toml::Table* sub = entry.item().table()) for_each_table(*sub, visit);
    if (toml::ArrayOfTables* tables = entry.item().array_of_tables()) {
      for (toml::Table& element : *tables) for_each_table(element, visit);
    }
  }
}

// Every string value, in arrays too, written afresh in the editor's own form.
void rewrite_strings(toml::Value& value) {
  if (const std::string* text = value.as_string()) value.set(toml::Value::string(*text));
  if (std::vector<toml::Value>* elements = value.as_array()) {
    // Arrays are walked recursively, so strings in nested arrays are rewritten too.
    for (toml::Value& element : *elements) rewrite_strings(element);
  }
}

// Reorders every table, rewrites every string and adds a key to every table; the printed text
// must read back as the edited document's data.
std::string check_edited_case(const std::string& name) {
  toml::ParseResult result = toml::parse(read_file(kSuite / name));
  // Cases that fail to parse are skipped here, because the other test reports them.
  if (!result) return "";
  toml::Document& doc = *result.document;
  int added = 0;
  for_each_table(doc.root(), [&](toml::Table& table) {
    // Sorting keys in descending order takes entries out of their written order, so the printer
    // must place them anew.
    table.sort_entries([](const toml::Entry& a, const toml::Entry& b) { return a.key() > b.key(); });
    for (toml::Entry& entry : table) {
      if (toml::Value* value = entry.item().value()) rewrite_strings(*value);
    }
    // The counter gives each table its own value, 1, 2, 3 and so on, in visit order. A table that
    // already holds the key is left alone.
    if (table.find("added key") == nullptr) table.set("added key", toml::Value::integer(++added));
  });
  std::string text = doc.to_string();
  toml::ParseResult again = toml::parse(text);
  if (!again) return "the edited text is invalid: " + again.error.message + "\n" + text;
  json got = toml::tagged_json(again.document->root());
  // The reparsed text is compared with the edited document's own data, not with the suite's JSON,
  // because the edits changed that data.
  if (!same_json(got, toml::tagged_json(doc.root()))) return "the edited text reads as " + got.dump() + "\n" + text;
  return "";
}

TEST(TomlSuite, EditedValidCasesStayValidAndKeepTheirData) {
  ASSERT_TRUE(fs::exists(kSuite / "files-toml-1.1.0")) << "no toml-test suite at " << kSuite;
  for (const std::string& name : suite_cases()) {
    if (!name.starts_with("valid/")) continue;
    std::string problem = check_edited_case(name);
    if (!problem.empty()) ADD_FAILURE() << name << ": " << problem;
  }
}

TEST(TomlSuite, EveryCaseOfTheTomlTestSuite) {
  ASSERT_TRUE(fs::exists(kSuite / "files-toml-1.1.0")) << "no toml-test suite at " << kSuite;
  std::vector<std::string> cases = suite_cases();
  // The test fails when the list holds 700 cases or fewer, so a short list can't pass with only a
  // few checks.
  ASSERT_GT(cases.size(), 700u);
  int failures = 0;
  for (const std::string& name : cases) {
    std::string problem = check_case(name);
    if (problem.empty()) continue;
    // Every failing case is reported in one run, instead of stopping at the first.
    ++failures;
    ADD_FAILURE() << name << ": " << problem;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
