/*
 * Checks that edits to a parsed toml::Document print back with the untouched text, comments, blank
 * lines and line endings as they were. Each test builds its documents with parsed, edits them
 * through root() and the tables it returns, and compares the output of printed. Since printed
 * re-parses what it prints, every expected string is also checked to be valid TOML. Tests cover
 * setting, inserting, removing and sorting entries, copying items between documents, reshaping
 * arrays and tables, and how strings are quoted.
 */
#include <gtest/gtest.h>

#include "toml/toml.h"

namespace {

toml::Document parsed(std::string_view text) {
  toml::ParseResult result = toml::parse(text);
  EXPECT_TRUE(result) << result.error.message << " at " << result.error.offset;
  // On a parse error the expectation above records the message and offset, and an empty document
  // lets the test run on to a failing comparison instead of dereferencing nothing.
  return result ? std::move(*result.document) : toml::Document();
}

// The printed document, which must itself be valid TOML.
std::string printed(const toml::Document& doc) {
  std::string text = doc.to_string();
  // A second parse of the output makes every expectation also a check that the printer wrote valid
  // TOML.
  toml::ParseResult again = toml::parse(text);
  EXPECT_TRUE(again) << again.error.message << " in:\n" << text;
  return text;
}

TEST(TomlEdit, SettingAValueKeepsTheCommentsAndSpacingAroundIt) {
  toml::Document doc = parsed(
      "# Site settings\n"
      "title = \"Boats\"\n"
      "\n"
      "# Next-step hints\n"
      "hints   =   \"all\"   # how chatty\n"
      "[checks]\n"
      "links = \"warn\"\n");
  // Only the value's text changes; the wide spacing around "=" and the trailing comment stay as
  // parsed.
  doc.root().set("hints", toml::Value::string("pro"));
  EXPECT_EQ(printed(doc),
            "# Site settings\n"
            "title = \"Boats\"\n"
            "\n"
            "# Next-step hints\n"
            "hints   =   \"pro\"   # how chatty\n"
            "[checks]\n"
            "links = \"warn\"\n");
}

TEST(TomlEdit, NewKeysGoAfterTheTablesLastKeyLine) {
  toml::Document doc = parsed(
      "title = \"Boats\"\r\n"
      "\r\n"
      "[oldpublic]\r\n"
      "  exclude = []\r\n"
      "\r\n"
      "[checks]\r\n");
  toml::Entry& hints = doc.root().set("hints", toml::Value::string("pro"));
  // The leading text is printed verbatim with its own "\n" endings, while the key line itself
  // takes the document's "\r\n".
  hints.leading() = "\n# Next-step hints: all, pro or off\n";
  // The new key goes right after the table's last key line, with that line's two-space indent, and
  // before the blank line that precedes the next header.
  doc.root().get("oldpublic")->table()->set("min-words", toml::Value::integer(5));
  doc.root().get("checks")->table()->set("links", toml::Value::string("off"));
  EXPECT_EQ(printed(doc),
            "title = \"Boats\"\r\n"
            "\n# Next-step hints: all, pro or off\n"
            "hints = \"pro\"\r\n"
            "\r\n"
            "[oldpublic]\r\n"
            "  exclude = []\r\n"
            "  min-words = 5\r\n"
            "\r\n"
            "[checks]\r\n"
            "links = \"off\"\r\n");
}

TEST(TomlEdit, KeysAddedToAnEmptyOrUnterminatedDocumentStandOnTheirOwnLines) {
  // An empty document gains a key line ending in "\n".
  toml::Document empty = parsed("");
  empty.root().set("tags", toml::Value::array({toml::Value::string("boats"), toml::Value::string("repair")}));
  EXPECT_EQ(printed(empty), "tags = [\"boats\", \"repair\"]\n");

  toml::Document tables_only = parsed("[t]\nx = 1\n");
  // A root key in a document that starts with a header is printed before the first header.
  tables_only.root().set("a", toml::Value::integer(1));
  EXPECT_EQ(printed(tables_only), "a = 1\n[t]\nx = 1\n");

  toml::Document unterminated = parsed("title = \"x\"");
  unterminated.root().set("lang", toml::Value::string("fi"));
  // A newline is added after the unterminated last line before the new key goes on its own line.
  EXPECT_EQ(printed(unterminated), "title = \"x\"\nlang = \"fi\"\n");
}

TEST(TomlEdit, AValueReadFromTheCommandLineBecomesAKeyLine) {
  toml::Document doc = parsed("title = \"x\"\n");
  // A value from parse_value keeps the spelling it was parsed from, here the quotes and the space
  // after the comma.
  doc.root().set("autodetect-lang", *toml::parse_value("[\"en\", \"fi\"]").value);
  EXPECT_EQ(printed(doc), "title = \"x\"\nautodetect-lang = [\"en\", \"fi\"]\n");
}

TEST(TomlEdit, KeysAddedToDottedAndImplicitTables) {
  toml::Document doc = parsed("site.name = \"x\"\nlang = \"en\"\n[a.b]\nc = 1\n");
  doc.root().get("site")->table()->set("url", toml::Value::string("/"));
  doc.root().get("a")->table()->set("d", toml::Value::integer(2));
  // "site" exists only through a dotted key, so the new key is written dotted after "site.name";
  // "a" exists only through the [a.b] header, so it gets a new [a] header at the end.
  EXPECT_EQ(printed(doc), "site.name = \"x\"\nsite.url = \"/\"\nlang = \"en\"\n[a.b]\nc = 1\n[a]\nd = 2\n");
}

TEST(TomlEdit, RemovingAKeyTakesItsCommentsWithIt) {
  toml::Document doc = parsed("title = \"x\"\n# the tags\ntags = [\"a\"]\ndraft = true\n");
  // The first remove reports true and takes the comment line above the key; the second finds
  // nothing and reports false.
  EXPECT_TRUE(doc.root().remove("tags"));
  EXPECT_FALSE(doc.root().remove("tags"));
  EXPECT_EQ(printed(doc), "title = \"x\"\ndraft = true\n");
}

// A key missing from the list ranks order.size(), here 4, so unlisted keys sort after all listed
// ones: "zz-extra" ranks 4, "title" 0.
int rank(const std::string& key) {
  const std::vector<std::string> order = {"title", "published", "draft", "recursive"};
  auto it = std::find(order.begin(), order.end(), key);
  return static_cast<int>(it - order.begin());
}

bool by_rank(const toml::Entry& a, const toml::Entry& b) { return rank(a.key()) < rank(b.key()); }

TEST(TomlEdit, SortingMovesKeyLinesWithTheirCommentsAndKeepsHeadersInPlace) {
  toml::Document doc = parsed(
      "zz-extra = 1\n"
      "# when\n"
      "published = 2026-10-12\n"
      "title = 'Tugboat'  # name\n"
      "\n"
      "[recursive]\n"
      "draft = true\n"
      "published = 2026-01-01\n");
  // Each table is sorted separately; a key line moves with the comment above it and its trailing
  // comment, while the blank line and the [recursive] header stay where they were.
  doc.root().sort_entries(by_rank);
  doc.root().get("recursive")->table()->sort_entries(by_rank);
  EXPECT_EQ(printed(doc),
            "title = 'Tugboat'  # name\n"
            "# when\n"
            "published = 2026-10-12\n"
            "zz-extra = 1\n"
            "\n"
            "[recursive]\n"
            "published = 2026-01-01\n"
            "draft = true\n");
}

TEST(TomlEdit, SortingInAnOrderThatHoldsAlreadyChangesNothing) {
  const std::string text = "a.x = 1\nb = 2\na.y = 3";
  toml::Document doc = parsed(text);
  // A comparator that is always false leaves the entries in their order, so the output is
  // byte-identical, including the split dotted keys and the missing final newline.
  doc.root().sort_entries([](const toml::Entry&, const toml::Entry&) { return false; });
  EXPECT_EQ(printed(doc), text);
}

TEST(TomlEdit, ArrayElementsCanBeReplacedAndLaidOutOneALine) {
  toml::Document doc = parsed("tags = ['a',  'b'] # two\nreplaced = [\"x\", \"y\"]\n");
  for (toml::Value& element : *doc.root().get("tags")->value()->as_array()) {
    // Setting each element to its own string rewrites the single-quoted literals in the plainest
    // form, double-quoted, while the two spaces after the comma stay.
    element.set(toml::Value::string(*element.as_string()));
  }
  toml::Value& replaced = *doc.root().get("replaced")->value();
  for (toml::Value& element : *replaced.as_array()) element.decor().prefix = "\n  ";
  // As the output shows, this puts a newline before the closing bracket and adds a trailing comma
  // after the last element.
  replaced.set_trailing("\n", true);
  EXPECT_EQ(printed(doc), "tags = [\"a\",  \"b\"] # two\nreplaced = [\n  \"x\",\n  \"y\",\n]\n");
}

TEST(TomlEdit, NewTablesGoAfterAllExistingText) {
  toml::Document doc = parsed("title = \"x\"\n[checks]\nlinks = \"off\"\n# the end\n");
  toml::Table oldpublic;
  oldpublic.set("replaced", toml::Value::array({toml::Value::string("index.html")}));
  // A table built apart from the document is printed after all existing text, even after the last
  // comment, with the leading text set just below.
  toml::Entry& entry = doc.root().insert("oldpublic", toml::Item(std::move(oldpublic)));
  entry.leading() = "\n# The old site.\n";
  // A root key set after the new table still goes among the root keys, before [checks].
  doc.root().set("lang", toml::Value::string("fi"));
  EXPECT_EQ(printed(doc),
            "title = \"x\"\nlang = \"fi\"\n[checks]\nlinks = \"off\"\n# the end\n"
            "\n# The old site.\n[oldpublic]\nreplaced = [\"index.html\"]\n");
}

TEST(TomlEdit, ItemsCopiedFromAnotherDocumentKeepTheirOwnText) {
  toml::Document page = parsed("title = \"Karaoke\"\ndraft = true # for now\n[recursive]\nlang = \"fi\"\n");
  toml::Document skeleton = parsed("draft = false  # archived\n[recursive]\nlisted = false\n[extra]\nnote = 'old'\n");
  const toml::Table& source = skeleton.root();
  // The item brought from the other document keeps its own spacing and trailing comment, and it
  // replaces the existing "draft" in its place.
  page.root().insert("draft", *source.get("draft"));
  page.root().get("recursive")->table()->insert("listed", *source.get("recursive")->table()->get("listed"));
  page.root().insert("extra", *source.get("extra"));
  EXPECT_EQ(printed(page),
            "title = \"Karaoke\"\ndraft = false  # archived\n[recursive]\nlang = \"fi\"\nlisted = false\n"
            "[extra]\nnote = 'old'\n");
}

TEST(TomlEdit, AnArrayOfTablesIsReplacedWhole) {
  toml::Document page = parsed("title = \"x\"\n[[links]]\nurl = \"/a/\"\n[[links]]\nurl = \"/b/\"\n[extra]\n");
  toml::Document skeleton = parsed("[[links]] # kept\nurl = \"/c/\"\n");
  // The two [[links]] blocks are removed, and the replacement, with its header comment, goes after
  // all the other text, following [extra].
  page.root().insert("links", *skeleton.root().get("links"));
  EXPECT_EQ(printed(page), "title = \"x\"\n[extra]\n[[links]] # kept\nurl = \"/c/\"\n");
}

TEST(TomlEdit, AnInlineTableBecomesATableWithItsOwnHeader) {
  toml::Document doc = parsed("title = \"x\"\nlimits = { min = 1, max.soft = 2 }\n");
  // The inline table's entries come back as a table with a header after the root keys, and the
  // dotted key inside it stays dotted.
  toml::Table limits = *doc.root().get("limits")->value()->as_inline_table();
  doc.root().insert("limits", toml::Item(std::move(limits)));
  EXPECT_EQ(printed(doc), "title = \"x\"\n[limits]\nmin = 1\nmax.soft = 2\n");
}

TEST(TomlEdit, CommentsAboveADottedKeyMoveWithIt) {
  toml::Document doc = parsed("b = 1\n# about a\na.x = 2\n");
  // The comment above the dotted key belongs to the entry for its first key part, "a".
  EXPECT_EQ(doc.root().find("a")->leading(), "# about a\n");
  doc.root().sort_entries([](const toml::Entry& x, const toml::Entry& y) { return x.key() < y.key(); });
  EXPECT_EQ(printed(doc), "# about a\na.x = 2\nb = 1\n");
}

TEST(TomlEdit, AByteOrderMarkStaysFirst) {
  toml::Document doc = parsed("\xEF\xBB\xBF[t]\n");
  doc.root().set("a", toml::Value::integer(1));
  // The byte order mark stays first and the new root key goes after it, before the header.
  EXPECT_EQ(printed(doc), "\xEF\xBB\xBF" "a = 1\n[t]\n");
}

TEST(TomlEdit, AValueReplacingATableTakesTheTablesPlaceAmongTheKeys) {
  toml::Document doc = parsed("a = 1\n[t]\nx = 1\n[u]\n");
  // The table's header and body go away, and the value takes the table's place after the root
  // keys, before [u].
  doc.root().set("t", toml::Value::boolean(false));
  EXPECT_EQ(printed(doc), "a = 1\nt = false\n[u]\n");
}

TEST(TomlEdit, StringsAreWrittenInThePlainestForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tugboat", "\"Tugboat\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"it\"", "\"\"\"it's \"it\"\"\"\""},
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
      {"a\\b 'c'\n\"\"\"", "'''\na\\b 'c'\n\"\"\"'''"},
      {"bell\a", "\"bell\\u0007\""},
      {"tab\there", "\"tab\\there\""},
      {"tab\tand \"quote\"", "'tab\tand \"quote\"'"},
      {"tab\nand 'quote'\t", "\"\"\"\ntab\nand 'quote'\\t\"\"\""},
  };
  for (const auto& [text, repr] : cases) {
    toml::Value value = toml::Value::string(text);
    EXPECT_EQ(value.repr(), repr);
    // Parsing each form again must give back the original text, so a quoting choice can never
    // change the value.
    toml::ValueResult again = toml::parse_value(value.repr());
    ASSERT_TRUE(again) << value.repr();
    EXPECT_EQ(*again.value->as_string(), text);
  }
}

TEST(TomlEdit, BasicStringStaysOnOneLine) {
  // basic_string forces the one-line form, so the newline and the tab are escaped even where a
  // multi-line form would be plainer.
  toml::Value value = toml::Value::basic_string("a\n+++\tb");
  EXPECT_EQ(value.repr(), "\"a\\n+++\\tb\"");
  EXPECT_EQ(*value.as_string(), "a\n+++\tb");
}

}  // namespace
