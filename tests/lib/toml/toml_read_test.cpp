/*
 * Checks what toml::parse and toml::parse_value read: entry order, item kinds, source spans and
 * text, date-time fields, the message and byte offset of each syntax error, the integer limits and
 * the nesting limit. The helper parsed records a parse error and returns an empty document so a
 * test can go on, and spanned slices the source by a span so tests compare text rather than
 * offsets.
 */
#include <gtest/gtest.h>

#include "toml/toml.h"

namespace {

toml::Document parsed(std::string_view text) {
  toml::ParseResult result = toml::parse(text);
  EXPECT_TRUE(result) << result.error.message << " at " << result.error.offset;
  return result ? std::move(*result.document) : toml::Document();
}

std::string_view spanned(std::string_view text, std::optional<toml::Span> span) {
  return span ? text.substr(span->begin, span->end - span->begin) : std::string_view("<none>");
}

TEST(TomlRead, EntriesComeInOrderOfFirstAppearanceWithKeyAndValueSpans) {
  std::string_view text = "b = 1\na.x = 'one'  # note\n[c]\nd = [1, 2]\n[a.y]\n";
  toml::Document doc = parsed(text);
  std::vector<std::string> keys;
  // Entries come in order of first appearance: "a" is listed once, after "b" and before "c", even
  // though a.x and [a.y] both add to it.
  for (const toml::Entry& entry : doc.root()) keys.push_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));

  const toml::Entry* a = doc.root().find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(spanned(text, a->key_span()), "a");
  EXPECT_EQ(a->item().kind(), toml::Kind::Table);
  const toml::Entry* x = a->item().table()->find("x");
  EXPECT_EQ(spanned(text, x->key_span()), "x");
  // The span covers only the value, while text() keeps the space before it and the trailing
  // comment.
  EXPECT_EQ(spanned(text, x->item().span()), "'one'");
  EXPECT_EQ(*x->item().value()->as_string(), "one");
  EXPECT_EQ(x->item().text(), " 'one'  # note");

  const toml::Item* d = doc.root().get("c")->table()->get("d");
  EXPECT_EQ(spanned(text, d->span()), "[1, 2]");
  EXPECT_EQ(d->value()->as_array()->size(), 2u);
  // A table's span is its header, and its text is the body that follows the header.
  EXPECT_EQ(spanned(text, doc.root().get("c")->span()), "[c]");
  EXPECT_EQ(doc.root().get("c")->text(), "d = [1, 2]\n");
}

TEST(TomlRead, ItemKinds) {
  toml::Document doc = parsed(
      "s = \"x\"\ni = 1\nf = 1.5\nb = true\nd = 2026-10-12\na = []\nt = {}\n[tab]\n[[aot]]\n");
  const std::pair<const char*, toml::Kind> expected[] = {
      {"s", toml::Kind::String},     {"i", toml::Kind::Integer}, {"f", toml::Kind::Float},
      {"b", toml::Kind::Boolean},    {"d", toml::Kind::DateTime}, {"a", toml::Kind::Array},
      {"t", toml::Kind::InlineTable}, {"tab", toml::Kind::Table}, {"aot", toml::Kind::ArrayOfTables},
  };
  for (const auto& [key, kind] : expected) EXPECT_EQ(doc.root().get(key)->kind(), kind) << key;
}

TEST(TomlRead, DateTimesSayWhatWasWritten) {
  toml::Document doc = parsed(
      "date = 2026-10-12\ntime = 14:30\nlocal = 2026-10-12T14:30:15.250\n"
      "zulu = 2026-10-12 14:30Z\nzone = 2026-10-12T14:30:00-02:30\n");
  // Each call reads the date-time of one key; the fields record which parts were written, not only
  // their values.
  auto dt = [&](const char* key) { return *doc.root().get(key)->value()->as_datetime(); };
  EXPECT_TRUE(dt("date").has_date);
  EXPECT_FALSE(dt("date").has_time);
  EXPECT_FALSE(dt("time").has_date);
  EXPECT_TRUE(dt("time").has_time);
  EXPECT_FALSE(dt("time").has_seconds);
  EXPECT_TRUE(dt("local").has_seconds);
  EXPECT_EQ(dt("local").second, 15);
  // The fraction keeps the digits as written, as text rather than a number.
  EXPECT_EQ(dt("local").fraction, "250");
  EXPECT_FALSE(dt("local").has_offset);
  EXPECT_TRUE(dt("zulu").offset_is_z);
  // An offset of -02:30 gives -(2 * 60 + 30) = -150 minutes.
  EXPECT_EQ(dt("zone").offset_minutes, -150);
}

struct ErrorCase {
  const char* text;
  const char* message;
  std::size_t offset;
};

TEST(TomlRead, SyntaxErrorsGiveAMessageAndTheByteOffset) {
  // The offset points at the offending byte: the second "a" at 6, the "t" of the repeated header
  // at 5, the line break inside the string at 9, and the start of the number at 4 for the value
  // one past either 64-bit limit.
  const ErrorCase cases[] = {
      {"a = 1\na = 2\n", "duplicate key 'a'", 6},
      {"[t]\n[t]\n", "table 't' is defined more than once", 5},
      {"a.b = 1\n[a]\n", "table 'a' is defined more than once", 9},
      {"a = {}\n[a.b]\n", "'a' is a value, not a table", 8},
      {"n = 9223372036854775808\n", "the integer is too large for 64 bits", 4},
      {"n = -9223372036854775809\n", "the integer is too large for 64 bits", 4},
      {"d = 2026-02-30\n", "not a real calendar date", 4},
      {"a = \"open\n", "a line break is not allowed in a string", 9},
      {"a = 1 b = 2\n", "expected the end of the line", 6},
      {"= 1\n", "unexpected character '=' where a key should be", 0},
      {"a = \xff\n", "the text is not valid UTF-8", 4},
      {"\xc3\xa9 = 1\n", "unexpected character '\xc3\xa9' where a key should be", 0},
      {"a = \x01\n", "unexpected character U+0001 where a value should be", 4},
  };
  for (const ErrorCase& c : cases) {
    toml::ParseResult result = toml::parse(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error.message, c.message) << c.text;
    EXPECT_EQ(result.error.offset, c.offset) << c.text;
  }
}

TEST(TomlRead, LargestAndSmallestIntegersAreRead) {
  toml::Document doc = parsed("max = 9223372036854775807\nmin = -9223372036854775808\nhex = 0x7FFF_FFFF_FFFF_FFFF\n");
  // Both ends of the signed 64-bit range read back exactly, and hex with underscores reaches the
  // maximum as well.
  EXPECT_EQ(doc.root().get("max")->value()->as_integer(), INT64_MAX);
  EXPECT_EQ(doc.root().get("min")->value()->as_integer(), INT64_MIN);
  EXPECT_EQ(doc.root().get("hex")->value()->as_integer(), INT64_MAX);
}

TEST(TomlRead, DeepNestingIsASyntaxErrorNotACrash) {
  std::string deep_array = "a = ";
  // 100000 unclosed brackets: the nesting limit must stop the parse with its own message before
  // the end of the input is reached.
  deep_array.append(100000, '[');
  std::string deep_table = "a = ";
  for (int i = 0; i < 100000; ++i) deep_table += "{b = ";
  std::string deep_header = "[a";
  for (int i = 0; i < 100000; ++i) deep_header += ".a";
  deep_header += "]\n";
  for (const std::string& text : {deep_array, deep_table, deep_header}) {
    toml::ParseResult result = toml::parse(text);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error.message.find("nested too deeply"), std::string::npos) << result.error.message;
  }
  // Exactly kMaxDepth nested arrays still parse, so the limit itself is allowed.
  std::string allowed = "a = ";
  allowed.append(toml::kMaxDepth, '[').append(toml::kMaxDepth, ']');
  EXPECT_TRUE(toml::parse(allowed));
}

TEST(TomlRead, LoneValues) {
  // Spaces around a lone value are accepted; a bare word and two values in a row are not.
  toml::ValueResult list = toml::parse_value(" [\"en\", \"fi\"] ");
  ASSERT_TRUE(list);
  EXPECT_EQ(list.value->as_array()->size(), 2u);
  ASSERT_TRUE(toml::parse_value("{}"));
  EXPECT_EQ(toml::parse_value("{}").value->kind(), toml::Kind::InlineTable);
  EXPECT_FALSE(toml::parse_value("en"));
  EXPECT_FALSE(toml::parse_value("1 2"));
}

}  // namespace
