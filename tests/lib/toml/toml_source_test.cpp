/*
 * Checks that parsed TOML keeps its source text. Values and tables copied out of a document
 * outlive it and still carry their written text, comments and quoting, so a table can move into
 * another document and print unchanged. Documents with pieces longer than 64 KiB must print back
 * byte for byte, and a key's span, when one is reported, must cover exactly the key's bytes. The
 * `parsed` helper reports parse errors as test failures and then hands back an empty document.
 */
#include <gtest/gtest.h>

#include <string>

#include "toml/toml.h"

namespace {

// Parses the text and reports the error message and byte offset when parsing fails. It returns an
// empty document in that case, so the test's own checks also fail.
toml::Document parsed(std::string text) {
  toml::ParseResult result = toml::parse(std::move(text));
  EXPECT_TRUE(result) << result.error.message << " at " << result.error.offset;
  return result ? std::move(*result.document) : toml::Document();
}

TEST(TomlSource, PartsCopiedOutLiveOnAfterTheirDocument) {
  std::optional<toml::Value> value;
  std::optional<toml::Table> table;
  {
    // The value and the table are copied out inside this block, so the checks below run after
    // `doc` has been destroyed.
    toml::Document doc = parsed("name = \"Boats\"  # shown\n[limits] # kept\nmin = 1\ntags = ['a', \"b\"]\n");
    value = *doc.root().get("name")->value();
    table = *doc.root().get("limits")->table();
  }
  // text() starts right after '=' and runs through the trailing comment, leading space included.
  EXPECT_EQ(value->text(), " \"Boats\"  # shown");
  EXPECT_EQ(*value->as_string(), "Boats");
  toml::Document other = parsed("title = 'x'\n");
  // The table moved in from the destroyed document must bring its header comment and its entries'
  // original quote styles with it.
  other.root().insert("limits", toml::Item(std::move(*table)));
  EXPECT_EQ(other.to_string(), "title = 'x'\n[limits] # kept\nmin = 1\ntags = ['a', \"b\"]\n");
}

struct LongCase {
  const char* name;
  std::string text;
  std::string key;  // a bare key, whose span is checked
};

// 70000 bytes is more than 65536, so any piece holding the filler crosses the 64 KiB mark.
std::string filler(char c) { return std::string(70000, c); }

class TomlLongPieces : public testing::TestWithParam<LongCase> {};

// Pieces past 64 KiB take another way through the model than short ones.
TEST_P(TomlLongPieces, PrintBackByteForByte) {
  const LongCase& c = GetParam();
  toml::Document doc = parsed(c.text);
  EXPECT_EQ(doc.to_string(), c.text);
  const toml::Entry* entry = doc.root().find(c.key);
  ASSERT_NE(entry, nullptr);
  std::optional<toml::Span> span = entry->key_span();
  // The span is checked only when the entry reports one.
  if (span) {
    EXPECT_EQ(c.text.substr(span->begin, span->end - span->begin), c.key);
  }
}

// Each case puts the long piece in a different place: a trailing comment, a comment line, spaces
// before a value, an array's inner decor, a key, or a header. The header case looks up "t", the
// first part of its dotted name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TomlLongPieces,
    testing::Values(LongCase{"CommentAfterAValue", "a = 1 #" + filler('c') + "\nb = 2\n", "a"},
                    LongCase{"CommentsAboveAKey", "x = 0\n#" + filler('c') + "\nkey = 1\n", "key"},
                    LongCase{"SpacesBeforeAValue", "a =" + filler(' ') + "1\n", "a"},
                    LongCase{"ArrayElementDecor", "a = [1," + filler(' ') + "2 #" + filler('c') + "\n]\n", "a"},
                    LongCase{"LongKey", filler('k') + " = 1\n", filler('k')},
                    LongCase{"LongHeader", "[t." + filler('t') + "]\nv = 1\n", "t"}),
    [](const testing::TestParamInfo<LongCase>& info) { return info.param.name; });

}  // namespace
