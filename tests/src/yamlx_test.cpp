#include "yamlx.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <string_view>
#include <variant>

namespace qel::yamlx {
namespace {

std::string show_text(std::string_view text) {
    std::string shown = "\"";
    for (const char c : text) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            shown += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
        }
    }
    return shown + "\"";
}

// A compact JSON-like form that keeps document order and repeated keys.
std::string show(const YamlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.node)) {
        return show_text(*text);
    }
    std::string shown;
    if (const auto* list = std::get_if<YamlList>(&value.node)) {
        for (const YamlValue& item : *list) {
            shown += (shown.empty() ? "" : ", ") + show(item);
        }
        return "[" + shown + "]";
    }
    for (const auto& [key, item] : std::get<YamlMap>(value.node)) {
        shown += (shown.empty() ? "" : ", ") + show_text(key) + ": " + show(item);
    }
    return "{" + shown + "}";
}

std::string read(std::string_view text) {
    const auto parsed = parse_document(text);
    if (const auto* error = std::get_if<YamlError>(&parsed)) {
        return "error: " + error->message;
    }
    return show(std::get<YamlValue>(parsed));
}

struct DocumentCase {
    const char* name;
    std::string_view text;
    std::string_view expected;
};

const DocumentCase DOCUMENT_CASES[] = {
    {"empty text", "", "{}"},
    {"only comments and markers", "# one\n---\n# two\n...\n", "{}"},
    {"sequence at the keys' indentation", "title: Boats\ntags:\n- sail\n- row\n",
     R"({"title": "Boats", "tags": ["sail", "row"]})"},
    {"sequence indented below its key", "title: Boats\ntags:\n  - sail\n  - row\n",
     R"({"title": "Boats", "tags": ["sail", "row"]})"},
    {"key without value or deeper line", "title:\nnext: 1\n", R"({"title": "", "next": "1"})"},
    {"flow sequence with quoted comma and trailing comma", "tags: [boats, 'a, b',]\n",
     R"({"tags": ["boats", "a, b"]})"},
    {"empty flow sequence, empty items, nested list", "a: []\nb: [x,,y]\nc: [[x]]\n",
     R"({"a": [], "b": ["x", "", "y"], "c": [["x"]]})"},
    {"doubled single quote", "t: 'it''s'\n", R"({"t": "it's"})"},
    {"double-quoted escapes", "t: \"a\\nb\\tc\\\"d\\\\\"\n", R"({"t": "a\nb\tc\"d\\"})"},
    {"comments after values", "a: sail # note\nb: a#b\nc: \"q\" # note\nd: 'r'# note\n",
     R"({"a": "sail", "b": "a#b", "c": "q", "d": "r"})"},
    {"comments after quoted and flow items", "tags:\n  - \"one\" # first\n  - [a, 'b # c'] # second\n",
     R"({"tags": ["one", ["a", "b # c"]]})"},
    {"quoted values over several lines", "d: \"a long\n  wrapped value\"\ns: 'it''s\n\n  long'\nnext: 1\n",
     R"({"d": "a long wrapped value", "s": "it's\nlong", "next": "1"})"},
    {"escaped line break and white space at line ends", "d: \"a\n\n  b\\\n   c  \n  d  \"\n",
     R"({"d": "a\nbc d  "})"},
    {"quoted item over two lines, the second at the margin", "t:\n- \"x\ny\"\n- z\n", R"({"t": ["x y", "z"]})"},
    {"plain value over several lines", "p: one\n  two\n\n  three # c\nnext: 1\n",
     R"({"p": "one two\nthree", "next": "1"})"},
    {"plain item over two lines", "- one\n  two\n- z\n", R"(["one two", "z"])"},
    {"flow sequence over several lines", "tags: [a, # first\n  \"b, c\",\n  [d, e]]\n",
     R"({"tags": ["a", "b, c", ["d", "e"]]})"},
    {"apostrophe and escaped quote in flow items", "tags: [it's, \"say \\\"hi\\\", ok\"]\n",
     R"({"tags": ["it's", "say \"hi\", ok"]})"},
    {"comment-only value opens the deeper block", "boat: # details\n  name: Aava\n",
     R"({"boat": {"name": "Aava"}})"},
    {"literal block scalar", "text: |\n  first\n    deeper\n\n  last\n\n\nnext: 1\n",
     R"({"text": "first\n  deeper\n\nlast", "next": "1"})"},
    {"folded block scalar", "text: >-\n  one\n  two\n\n  three\nnext: 1\n",
     R"({"text": "one two\nthree", "next": "1"})"},
    {"comment and marker lines inside a block scalar", "text: |\n  # kept\n  ---\n",
     R"({"text": "# kept\n---"})"},
    {"sequence of mappings", "- name: a\n  size: 1\n- name: b\n",
     R"([{"name": "a", "size": "1"}, {"name": "b"}])"},
    {"dash alone opens a deeper block", "-\n  - x\n  - y\n- z\n", R"([["x", "y"], "z"])"},
    {"dash without deeper block", "- \n- x\n", R"(["", "x"])"},
    {"item lines shallower than the item's keys are passed over", "-   a: 1\n  b: 2\n- c\n",
     R"([{"a": "1"}, "c"])"},
    {"repeated keys are kept", "a: 1\na: 2\n", R"({"a": "1", "a": "2"})"},
    {"quoted keys", "\"a b\": 1\n'c':\n  - x\n", R"({"a b": "1", "c": ["x"]})"},
    {"scalars are never interpreted", "n: 42\nb: true\nd: 2026-10-12\nz: null\n",
     R"({"n": "42", "b": "true", "d": "2026-10-12", "z": "null"})"},
    {"anchors, aliases, tags and flow mappings are plain text", "a: &x 1\nb: *x\nc: !!str 1\nm: {k: v}\n",
     R"({"a": "&x 1", "b": "*x", "c": "!!str 1", "m": "{k: v}"})"},
    {"value holding a colon", "url: https://example.com/a\n", R"({"url": "https://example.com/a"})"},
    {"dashed line with a key among keys", "a: 1\n- b: 2\n", R"({"a": "1", "- b": "2"})"},
    {"tab is content, not indentation", "a:\n\tb: 1\n", R"({"a": "", "b": "1"})"},
    {"CRLF lines and several documents", "---\r\na: 1\r\n---\r\nb: 2\r\n", R"({"a": "1", "b": "2"})"},
    {"deeper line in a mapping", "a: 1\n  b: 2\n", "error: line 2: unexpected indentation"},
    {"deeper line inside a sequence item's mapping", "items:\n  - name: x\n      extra: 1\n",
     "error: line 3: unexpected indentation"},
    {"indented mapping followed by the left margin", "  a: 1\nb: 2\n", "error: line 2: unexpected indentation"},
    {"top-level plain scalar", "# c\n\njust text\n",
     "error: line 3: expected 'key: value', got 'just text'"},
    {"flow mapping where a key belongs", "{a: 1}\n", "error: line 1: expected 'key: value', got '{a: 1}'"},
    {"sequence item without key among keys", "a: 1\n- b\n",
     "error: line 2: expected 'key: value', got '- b'"},
    {"key holding a bracket", "a[0]: 1\n", "error: line 1: expected 'key: value', got 'a[0]: 1'"},
    {"last line without line feed", "a: 1\r\nbad", "error: line 2: expected 'key: value', got 'bad'"},
    {"multi-byte text keeps whole lines", "title: Väinö\n  tähti: 1\n",
     "error: line 2: unexpected indentation"},
    {"multi-byte content quoted whole", "päivä\n", "error: line 1: expected 'key: value', got 'päivä'"},
    {"comment ends a plain value", "a: x # c\n  y\n", "error: line 2: unexpected indentation"},
    {"quote never closed", "t: \"open\nnext: 1\n", "error: line 1: the double quote that begins the value is never closed"},
    {"backslash before the last quote", "t: \"ab\\\"\n", "error: line 1: the double quote that begins the value is never closed"},
    {"document marker inside a quote", "t: 'open\n---\nnext: 1\n",
     "error: line 1: the single quote that begins the value is never closed"},
    {"flow sequence never closed", "t: [a,\n  b\n", "error: line 1: the '[' that begins the value is never closed"},
    {"text after the closing quote", "t: \"a\n  b\" c # d\n", "error: line 2: 'c' after the closing quote"},
    {"text after the closing bracket", "t: [a] b\n", "error: line 1: 'b' after the closing ']'"},
    {"unknown escape", "t: \"C:\\path\"\n", "error: line 1: unknown escape '\\p' in a double-quoted text"},
    {"escape with too few digits", "t: [\"\\u12\"]\n", "error: line 1: '\\u' needs 4 hexadecimal digits"},
    {"escape of a surrogate", "t: \"\\uD800\"\n", "error: line 1: '\\uD800' is not a Unicode character"},
};

TEST(YamlxTest, ReadsDocuments) {
    for (const DocumentCase& c : DOCUMENT_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.expected);
    }
}

// YAML's escapes in double quotes, one by one.
TEST(YamlxTest, DecodesDoubleQuoteEscapes) {
    struct Case {
        std::string_view escape;
        std::string decoded;
    };
    const Case cases[] = {
        {"\\u00e9", "\u00e9"}, {"\\x41", "A"}, {"\\U0001F44B", "\U0001F44B"}, {"\\/", "/"},
        {"\\t", "\t"}, {"\\\t", "\t"}, {"\\n", "\n"}, {"\\\\", "\\"}, {"\\\"", "\""},
        {"\\0", std::string(1, '\0')}, {"\\a", "\a"}, {"\\b", "\b"}, {"\\e", "\x1b"}, {"\\f", "\f"},
        {"\\r", "\r"}, {"\\v", "\v"}, {"\\N", "\u0085"}, {"\\_", "\u00a0"}, {"\\L", "\u2028"},
        {"\\P", "\u2029"}, {"\\ ", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escape);
        const auto parsed = parse_document(::fmt::format("t: \"<{}>\"\n", c.escape));
        ASSERT_TRUE(std::holds_alternative<YamlValue>(parsed)) << std::get<YamlError>(parsed).message;
        const YamlMap& map = std::get<YamlMap>(std::get<YamlValue>(parsed).node);
        EXPECT_EQ(std::get<std::string>(map.at(0).second.node), "<" + c.decoded + ">");
    }
}

TEST(YamlxTest, SplitsKeysAndValues) {
    struct Case {
        std::string_view content;
        std::optional<KeyValue> expected;
    };
    const Case cases[] = {
        {"a: b ", KeyValue{"a", "b"}},
        {" a :", KeyValue{"a", ""}},
        {"a:b", std::nullopt},
        {"'a b': c", KeyValue{"a b", "c"}},
        {"\"a: b\":", KeyValue{"a: b", ""}},
        {"'a'", std::nullopt},
        {"'a: b", std::nullopt},
        {"'a'b: c", std::nullopt},
        {"'a':c", std::nullopt},
        {"x \"y\": z", std::nullopt},
        {"{a: 1}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(split_key_value(c.content), c.expected);
    }
}

TEST(YamlxTest, SplitsLinesWithIndentationAndNumbers) {
    const auto lines = split_lines("a\r\n  \tb\r\n\nc\r");
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[1].indent, 2U);
    EXPECT_EQ(lines[1].content, "\tb");
    EXPECT_EQ(lines[2].content, "");
    EXPECT_EQ(lines[3].content, "c\r");  // only a carriage return before a line feed is dropped
    EXPECT_EQ(lines[3].number, 4U);
    EXPECT_TRUE(split_lines("").empty());
    EXPECT_EQ(split_lines("a\n").size(), 1U);
}

// `levels` mappings, each the only value of the one around it.
std::string nested_mappings(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i + 1 < levels; ++i) {
        text += std::string(2 * i, ' ') + "k:\n";
    }
    return text + std::string(2 * (levels - 1), ' ') + "k: v\n";
}

std::string nested_flow_lists(std::size_t levels) {
    return "k: " + std::string(levels, '[') + "x" + std::string(levels, ']') + "\n";
}

TEST(YamlxTest, RefusesNestingDeeperThanTheLimit) {
    EXPECT_TRUE(std::holds_alternative<YamlValue>(parse_document(nested_mappings(MAX_NESTING))));
    EXPECT_EQ(read(nested_mappings(MAX_NESTING + 1)),
              ::fmt::format("error: line {}: unexpected indentation", MAX_NESTING + 1));
    EXPECT_TRUE(std::holds_alternative<YamlValue>(parse_document(nested_flow_lists(MAX_NESTING - 1))));
    EXPECT_EQ(read(nested_flow_lists(MAX_NESTING)), "error: line 1: unexpected indentation");
}

TEST(YamlxTest, HostileNestingIsAnErrorNotACrash) {
    EXPECT_EQ(read(nested_flow_lists(100'000)), "error: line 1: unexpected indentation");
    std::string items;
    for (std::size_t i = 0; i < 2000; ++i) {
        items += std::string(2 * i, ' ') + "- k:\n";
    }
    // Each line holds a sequence and the mapping of its item.
    EXPECT_EQ(read(items), ::fmt::format("error: line {}: unexpected indentation", MAX_NESTING / 2 + 1));
}

}  // namespace
}  // namespace qel::yamlx
