/*
 * Drives yamlx::parse_document through tables of YAML texts and compares each result as one
 * string. That string comes from read, which turns a parsed value into a compact quoted form
 * through show and show_text, or an error into "error: " plus its message. Structural cases check
 * the raw text each scalar keeps. ScalarKinds and the number tests check what resolved_text,
 * integer_value, boolean_value and float_value make of that text. The last tests push MAX_NESTING,
 * MAX_VALUES and the alias limits so that hostile input ends in an error message.
 */
#include "yamlx.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qel::yamlx {
namespace {

// Only line feed, tab, double quote and backslash are escaped, and every other byte is copied raw.
// For example, a"b plus a line feed shows as "a\"b\n".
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
    // Text, list and map are the cases shown. Anything that is neither text nor a list is read as
    // a YamlMap, and std::get would throw if it were something else.
    if (const auto* text = std::get_if<std::string>(&value.node)) {
        return show_text(*text);
    }
    std::string shown;
    if (const auto* list = std::get_if<YamlList>(&value.node)) {
        for (const YamlValue& item : *list) {
            // Items are joined with ", " only between them, so an empty list shows as "[]".
            shown += (shown.empty() ? "" : ", ") + show(item);
        }
        return "[" + shown + "]";
    }
    // The map is walked as a sequence of key and value pairs in stored order, and every key is
    // shown quoted.
    for (const auto& [key, item] : std::get<YamlMap>(value.node)) {
        shown += (shown.empty() ? "" : ", ") + show_text(key) + ": " + show(item);
    }
    return "{" + shown + "}";
}

// Errors and values both become one string, so a case table can expect either.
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

// Scalars here show the text they were written with: "0x1F", "yes" and "~" are not resolved. An
// empty or comment-only text reads as {}. Only the first document of a stream is read. A key given
// twice keeps its place and its last value. Error messages name the line counted in the whole
// text.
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
    {"empty flow sequence and nested list", "a: []\nc: [[x]]\n", R"({"a": [], "c": [["x"]]})"},
    {"empty item in a flow sequence", "a: []\nb: [x,,y]\n",
     "error: line 2: did not find expected node content (while parsing a flow node)"},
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
    {"literal block scalar keeps one final line feed", "text: |\n  first\n    deeper\n\n  last\n\n\nnext: 1\n",
     R"({"text": "first\n  deeper\n\nlast\n", "next": "1"})"},
    {"folded block scalar", "text: >-\n  one\n  two\n\n  three\nnext: 1\n",
     R"({"text": "one two\nthree", "next": "1"})"},
    {"comment and marker lines inside a block scalar", "text: |\n  # kept\n  ---\n",
     R"({"text": "# kept\n---\n"})"},
    {"sequence of mappings", "- name: a\n  size: 1\n- name: b\n",
     R"([{"name": "a", "size": "1"}, {"name": "b"}])"},
    {"dash alone opens a deeper block", "-\n  - x\n  - y\n- z\n", R"([["x", "y"], "z"])"},
    {"dash without deeper block", "- \n- x\n", R"(["", "x"])"},
    {"item line shallower than the item's keys", "-   a: 1\n  b: 2\n- c\n",
     "error: line 2: did not find expected '-' indicator (while parsing a block collection that begins on line 1)"},
    {"a key given twice keeps its last value", "a: 1\nb: 2\na: 3\n", R"({"a": "3", "b": "2"})"},
    {"quoted keys", "\"a b\": 1\n'c':\n  - x\n", R"({"a b": "1", "c": ["x"]})"},
    {"scalars keep their text as written", "n: 0x1F\nb: yes\nd: 2026-10-12\nz: ~\nf: 1e3\n",
     R"({"n": "0x1F", "b": "yes", "d": "2026-10-12", "z": "~", "f": "1e3"})"},
    {"anchors, aliases, tags and flow mappings", "a: &x 1\nb: *x\nc: !!str 1\nm: {k: v}\n",
     R"({"a": "1", "b": "1", "c": "1", "m": {"k": "v"}})"},
    {"aliased collections", "l: &l [a, b]\nm: &m {k: v}\nn: [*l, *m]\n",
     R"({"l": ["a", "b"], "m": {"k": "v"}, "n": [["a", "b"], {"k": "v"}]})"},
    {"value holding a colon", "url: https://example.com/a\n", R"({"url": "https://example.com/a"})"},
    {"dashed line among keys", "a: 1\n- b: 2\n",
     "error: line 2: did not find expected key (while parsing a block mapping that begins on line 1)"},
    {"tab at the start of a line", "a:\n\tb: 1\n",
     "error: line 2: found character that cannot start any token (while scanning for the next token)"},
    {"tabs after a colon", "a:\tb\nc:\t\td\n", R"({"a": "b", "c": "d"})"},
    {"complex key", "? title\n: Boats\n", R"({"title": "Boats"})"},
    {"CRLF lines, and the first of several documents", "---\r\na: 1\r\n---\r\nb: 2\r\n", R"({"a": "1"})"},
    {"a lone carriage return breaks a line", "a: x\ry: 2", R"({"a": "x", "y": "2"})"},
    {"byte-order mark", "\xEF\xBB\xBF" "a: 1\n", R"({"a": "1"})"},
    {"directive, tagged document and end marker", "%YAML 1.1\n--- !doc\na: 1\n...\nb: [\n", R"({"a": "1"})"},
    {"deeper line in a mapping", "a: 1\n  b: 2\n", "error: line 2: mapping values are not allowed in this context"},
    {"deeper line inside a sequence item's mapping", "items:\n  - name: x\n      extra: 1\n",
     "error: line 3: mapping values are not allowed in this context"},
    {"indented mapping followed by the left margin ends the document", "  a: 1\nb: 2\n", R"({"a": "1"})"},
    {"top-level plain scalar", "# c\n\njust text\n", R"("just text")"},
    {"flow mapping where a key belongs", "{a: 1}\n", R"({"a": "1"})"},
    {"sequence item without key among keys", "a: 1\n- b\n",
     "error: line 2: did not find expected key (while parsing a block mapping that begins on line 1)"},
    {"key holding a bracket", "a[0]: 1\n", R"({"a[0]": "1"})"},
    {"last line without line feed", "a: 1\r\nbad", "error: line 2: could not find expected ':' (while scanning a simple key)"},
    {"multi-byte text keeps whole lines", "title: Väinö\n  tähti: 1\n",
     "error: line 2: mapping values are not allowed in this context"},
    {"multi-byte top-level scalar", "päivä\n", R"("päivä")"},
    {"comment ends a plain value", "a: x # c\n  y\n",
     "error: line 2: did not find expected key (while parsing a block mapping that begins on line 1)"},
    {"quote never closed", "t: \"open\nnext: 1\n",
     "error: line 2: found unexpected end of stream (while scanning a quoted scalar that begins on line 1)"},
    {"backslash before the last quote", "t: \"ab\\\"\n",
     "error: line 1: found unexpected end of stream (while scanning a quoted scalar)"},
    {"document marker inside a quote", "t: 'open\n---\nnext: 1\n",
     "error: line 2: found unexpected document indicator (while scanning a quoted scalar that begins on line 1)"},
    {"flow sequence never closed", "t: [a,\n  b\n",
     "error: line 2: did not find expected ',' or ']' (while parsing a flow sequence that begins on line 1)"},
    {"text after the closing quote", "t: \"a\n  b\" c # d\n",
     "error: line 2: did not find expected key (while parsing a block mapping that begins on line 1)"},
    {"text after the closing bracket", "t: [a] b\n", "error: line 1: did not find expected key (while parsing a block mapping)"},
    {"unknown escape", "t: \"C:\\path\"\n", "error: line 1: found unknown escape character (while parsing a quoted scalar)"},
    {"escape with too few digits", "t: [\"\\u12\"]\n",
     "error: line 1: did not find expected hexdecimal number (while parsing a quoted scalar)"},
    {"escape of a surrogate", "t: \"\\uD800\"\n",
     "error: line 1: found invalid Unicode character escape code (while parsing a quoted scalar)"},
    {"invalid UTF-8", "a: 1\nb: \xff\n", "error: line 2: invalid leading UTF-8 octet"},
};

TEST(YamlxTest, ReadsDocuments) {
    for (const DocumentCase& c : DOCUMENT_CASES) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE adds the case name to any failure, since the loop runs every case in one
        // test.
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
        // The only key is "t", so the first pair is its value.
        EXPECT_EQ(std::get<std::string>(map.at(0).second.node), "<" + c.decoded + ">");
    }
}

// Single lines as whole documents: a key and a value, or something else.
TEST(YamlxTest, ReadsOneLineDocuments) {
    // None of these texts ends in a line feed. "a:b" has no space after the colon, so it is a
    // plain scalar and not a key, while a space before the colon still makes a key.
    const DocumentCase cases[] = {
        {"white space after the value", "a: b ", R"({"a": "b"})"},
        {"space before the colon", " a :", R"({"a": ""})"},
        {"no space after the colon", "a:b", R"("a:b")"},
        {"single-quoted key", "'a b': c", R"({"a b": "c"})"},
        {"double-quoted key holding a colon", "\"a: b\":", R"({"a: b": ""})"},
        {"quoted text alone", "'a'", R"("a")"},
        {"quote never closed", "'a: b", "error: line 1: found unexpected end of stream (while scanning a quoted scalar)"},
        {"text after a quoted key", "'a'b: c", "error: line 1: did not find expected key (while parsing a block mapping)"},
        {"quotes inside a plain key", "x \"y\": z", R"({"x \"y\"": "z"})"},
        {"flow mapping", "{a: 1}", R"({"a": "1"})"},
        {"nothing", "", "{}"},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.expected);
    }
}

// Lines break at line feeds, CRLF and lone carriage returns, and errors name the line in the
// whole text.
TEST(YamlxTest, CountsLinesAcrossLineBreaks) {
    // A single line break inside a plain scalar folds to a space, and the blank line becomes "\n".
    // The spaces and tab at the start of the continuation line are dropped.
    EXPECT_EQ(read("a\r\n  \tb\r\n\nc\r"), R"("a b\nc")");
    EXPECT_EQ(read("a: 1\r\nb: \tx\r\n\nc: [\r"), "error: line 4: did not find expected node content (while parsing a flow node)");
    EXPECT_EQ(read("a: 1\rb: 2\r  c: 3\n"), "error: line 3: mapping values are not allowed in this context");
}

// A document of nothing but null reads as an empty mapping, as a missing one does.
TEST(YamlxTest, NullDocumentIsAnEmptyMap) {
    for (const std::string_view text : {"---\n", "~\n", "--- null\n...\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read(text), "{}");
    }
}

// The integer and boolean results default to nullopt, so cases whose value is neither can leave
// them out.
struct KindCase {
    const char* name;
    std::string_view yaml;
    ScalarKind kind;
    std::string_view resolved;
    std::optional<std::int64_t> integer = std::nullopt;
    std::optional<bool> boolean = std::nullopt;
};

class ScalarKinds : public ::testing::TestWithParam<KindCase> {};

// Each form as Debian's hugo 0.111 read it in a page's front matter.
TEST_P(ScalarKinds, ResolveAsHugoReadsThem) {
    // Each form becomes the value of a single key "k".
    const auto parsed = parse_document(::fmt::format("k: {}\n", GetParam().yaml));
    ASSERT_TRUE(std::holds_alternative<YamlValue>(parsed)) << std::get<YamlError>(parsed).message;
    const YamlValue& value = std::get<YamlMap>(std::get<YamlValue>(parsed).node).at(0).second;
    // The kind and each accessor are checked together. An accessor that doesn't fit the kind must
    // give nullopt, as the text cases expect for integer and boolean.
    EXPECT_EQ(value.kind, GetParam().kind);
    EXPECT_EQ(resolved_text(value), GetParam().resolved);
    EXPECT_EQ(integer_value(value), GetParam().integer);
    EXPECT_EQ(boolean_value(value), GetParam().boolean);
}

// Words resolve in lower, capitalised or upper case, but not in mixed case, and "y"/"N" count as
// booleans while "t" does not. An empty value is null. "08" is not valid octal, so it becomes a
// float. An integer beyond int64 keeps its kind but has no integer_value. A float that overflows
// stays text, while underflow gives 0. Quotes and !!str keep text. A type tag on quotes forces its
// type, and !!binary is decoded.
const KindCase KIND_CASES[] = {
    {"Yes", "yes", ScalarKind::boolean, "true", std::nullopt, true},
    {"YesCapital", "Yes", ScalarKind::boolean, "true", std::nullopt, true},
    {"YesMixedCase", "yEs", ScalarKind::text, "yEs"},
    {"OnUpperCase", "ON", ScalarKind::boolean, "true", std::nullopt, true},
    {"OnMixedCase", "oN", ScalarKind::text, "oN"},
    {"Y", "y", ScalarKind::boolean, "true", std::nullopt, true},
    {"N", "N", ScalarKind::boolean, "false", std::nullopt, false},
    {"Off", "off", ScalarKind::boolean, "false", std::nullopt, false},
    {"TrueCapital", "True", ScalarKind::boolean, "true", std::nullopt, true},
    {"TrueMixedCase", "tRUE", ScalarKind::text, "tRUE"},
    {"T", "t", ScalarKind::text, "t"},
    {"Tilde", "~", ScalarKind::null, ""},
    {"NullUpperCase", "NULL", ScalarKind::null, ""},
    {"NullMixedCase", "nUll", ScalarKind::text, "nUll"},
    {"Empty", "", ScalarKind::null, ""},
    {"Hex", "0x1F", ScalarKind::integer, "31", 31},
    {"LeadingZeroOctal", "017", ScalarKind::integer, "15", 15},
    {"Octal", "0o17", ScalarKind::integer, "15", 15},
    {"Plus", "+1", ScalarKind::integer, "1", 1},
    {"Underscores", "1_000", ScalarKind::integer, "1000", 1000},
    {"NegativeBinary", "-0b11", ScalarKind::integer, "-3", -3},
    {"UnderscoreInPrefix", "0_x1", ScalarKind::integer, "1", 1},
    {"BeyondInt64", "9223372036854775808", ScalarKind::integer, "9223372036854775808"},
    {"BadOctalIsAFloat", "08", ScalarKind::floating, "8"},
    {"Half", ".5", ScalarKind::floating, "0.5"},
    {"Exponent", "1e3", ScalarKind::floating, "1000"},
    {"BeyondUint64", "99999999999999999999", ScalarKind::floating, "100000000000000000000"},
    {"Infinity", ".inf", ScalarKind::floating, "+Inf"},
    {"MinusInfinity", "-.Inf", ScalarKind::floating, "-Inf"},
    {"NotANumber", ".NaN", ScalarKind::floating, "NaN"},
    {"TooLargeForAFloat", "1e400", ScalarKind::text, "1e400"},
    {"TooSmallForAFloat", "1e-400", ScalarKind::floating, "0"},
    {"ExponentAtTheLimitOfItsType", "10e9223372036854775807", ScalarKind::text, "10e9223372036854775807"},
    {"ExponentBeyondItsType", "0.1e-99999999999999999999", ScalarKind::floating, "0"},
    {"Sexagesimal", "1:30", ScalarKind::text, "1:30"},
    {"Date", "2021-03-04", ScalarKind::text, "2021-03-04"},
    {"DateTime", "2021-03-04T10:00:00Z", ScalarKind::text, "2021-03-04T10:00:00Z"},
    {"QuotedNumber", "\"1\"", ScalarKind::text, "1"},
    {"QuotedWord", "'yes'", ScalarKind::text, "yes"},
    {"BlockScalar", "|-\n  1", ScalarKind::text, "1"},
    {"BoolTag", "!!bool yes", ScalarKind::boolean, "true", std::nullopt, true},
    {"BoolTagOnQuotes", "!!bool \"true\"", ScalarKind::boolean, "true", std::nullopt, true},
    {"StrTag", "!!str true", ScalarKind::text, "true"},
    {"IntTagOnQuotes", "!!int \"12\"", ScalarKind::integer, "12", 12},
    {"FloatTagOnAnInteger", "!!float 0x10", ScalarKind::floating, "16"},
    {"NullTag", "!!null \"\"", ScalarKind::null, ""},
    {"LongTag", "!<tag:yaml.org,2002:int> \"7\"", ScalarKind::integer, "7", 7},
    {"LocalTag", "!foo 12", ScalarKind::text, "12"},
    {"NonSpecificTag", "! 12", ScalarKind::text, "12"},
    {"BinaryTag", "!!binary aGVsbG8=", ScalarKind::text, "hello"},
    {"TimestampTag", "!!timestamp 2021-03-04", ScalarKind::text, "2021-03-04"},
};

// The test name comes from each case's name field, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, ScalarKinds, ::testing::ValuesIn(KIND_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(YamlxTest, RefusesTagsThatDontFitTheirScalar) {
    const DocumentCase cases[] = {
        {"integer as a boolean", "a: !!bool 1\n", "error: line 1: cannot decode !!int `1` as a !!bool"},
        {"float as an integer", "a:\n  - !!int 1.5\n", "error: line 2: cannot decode !!float `1.5` as a !!int"},
        {"text as a timestamp", "a: !!timestamp x\n", "error: line 1: cannot decode !!str `x` as a !!timestamp"},
        {"day that doesn't exist", "a: !!timestamp 2021-02-29\n",
         "error: line 1: cannot decode !!str `2021-02-29` as a !!timestamp"},
        {"text as null", "a: !!null x\n", "error: line 1: cannot decode !!str `x` as a !!null"},
        {"bad base64", "a: !!binary \"!!\"\n", "error: line 1: !!binary value contains invalid base64 data"},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.expected);
    }
    // Both the space-separated form with fractions and the loose one-digit form with a lowercase
    // "t" and an offset count as timestamps, and they keep their written text. 2020 is a leap
    // year, so its 29 February is accepted, while 2021's is refused above.
    EXPECT_EQ(read("a: !!timestamp 2020-02-29 10:00:00.5\nb: !!timestamp 2021-3-4t1:2:3+02:00\n"),
              R"({"a": "2020-02-29 10:00:00.5", "b": "2021-3-4t1:2:3+02:00"})");
}

// Merge keys as Hugo's YAML library applies them: where they stand, so a key after one overrides
// it and a key before it doesn't; of a list of mappings, the earlier ones win.
TEST(YamlxTest, AppliesMergeKeys) {
    // In "list of mappings", "a" comes from the first mapping and "b" from the second. A quoted
    // "<<" is an ordinary key, not a merge.
    const DocumentCase cases[] = {
        {"mapping after a key", "draft: false\n<<: {draft: true}\n", R"({"draft": "true"})"},
        {"key after a mapping", "<<: {draft: true}\ndraft: false\n", R"({"draft": "false"})"},
        {"alias of an anchored mapping", "base: &b {draft: yes, title: T}\npage:\n  <<: *b\n  title: Own\n",
         R"({"base": {"draft": "yes", "title": "T"}, "page": {"draft": "yes", "title": "Own"}})"},
        {"list of mappings", "<<: [{a: 1}, {a: 2, b: 3}]\n", R"({"a": "1", "b": "3"})"},
        {"list of aliases", "x: &x {a: 1}\ny: &y {a: 2, b: 3}\nz:\n  <<: [*x, *y]\n",
         R"({"x": {"a": "1"}, "y": {"a": "2", "b": "3"}, "z": {"a": "1", "b": "3"}})"},
        {"merged mapping with a merge key of its own", "x: &x {a: 1}\ny: &y {<<: *x, b: 2}\nz: {<<: *y}\n",
         R"({"x": {"a": "1"}, "y": {"a": "1", "b": "2"}, "z": {"a": "1", "b": "2"}})"},
        {"quoted << is a key", "x: &m {a: 1}\n\"<<\": *m\n", R"({"x": {"a": "1"}, "<<": {"a": "1"}})"},
        {"merge of a scalar", "a: 1\n<<: 5\n", "error: line 2: map merge requires map or sequence of maps as the value"},
        {"merge of a list holding a scalar", "<<: [{a: 1}, 2]\n",
         "error: line 1: map merge requires map or sequence of maps as the value"},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.expected);
    }
}

TEST(YamlxTest, RefusesAliasesWithoutTheirAnchor) {
    // The error names the line of the alias.
    EXPECT_EQ(read("a: 1\nb: *nope\n"), "error: line 2: unknown anchor 'nope' referenced");
    // The alias sits inside the value its own anchor is still marking, so it is refused instead of
    // expanding forever.
    EXPECT_EQ(read("x: &x\n  y: *x\n"), "error: line 2: anchor 'x' value contains itself");
    // A later anchor of the same name takes over from there.
    EXPECT_EQ(read("a: &x 1\nb: *x\nc: &x 2\nd: *x\n"), R"({"a": "1", "b": "1", "c": "2", "d": "2"})");
}

// Keys of the top-level mapping are kept as written, deeper ones as what they stand for, so two
// keys that stand for the same value are one key there; null is the empty key.
TEST(YamlxTest, WritesKeysAsHugoHasThem) {
    // Nested keys resolve, so "y", "yes" and "true" are all the key "true": it keeps the place of
    // "y" and the last value, 7. "0x10" becomes "16" and "1e3" becomes "1000". Top-level keys keep
    // their text, except that null still becomes the empty key.
    EXPECT_EQ(read("p: {y: 1, 0x10: 2, 1.50: 3, ~: 4, 1e3: 5, yes: 6, true: 7}\ny: 1\n0x10: 2\nnull: 4\n"),
              R"({"p": {"true": "7", "16": "2", "1.5": "3", "": "4", "1000": "5"}, "y": "1", "0x10": "2", "": "4"})");
    // An anchor on a key and an alias used as a key name the same key, so the second value
    // replaces the first.
    EXPECT_EQ(read("&k key: 1\n*k : 2\n"), R"({"key": "2"})");
    EXPECT_EQ(read("? title\n: Boats\n? [a, b]\n: x\n"), "error: line 3: a list or a map can't be a key");
}

TEST(YamlxTest, ReadsResolvedNumbers) {
    // Assumes the parse succeeds and takes the first pair's value, so std::get throws on an error.
    const auto first = [](std::string_view yaml) {
        return std::get<YamlMap>(std::get<YamlValue>(parse_document(yaml)).node).at(0).second;
    };
    EXPECT_EQ(float_value(first("k: 1_000.5\n")), 1000.5);
    EXPECT_EQ(float_value(first("k: !!float 0x10\n")), 16.0);
    EXPECT_EQ(float_value(first("k: -.inf\n")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(float_value(first("k: yes\n")), std::nullopt);
    // This is the largest uint64, which is beyond int64, so there is no integer value.
    EXPECT_EQ(integer_value(first("k: 18446744073709551615\n")), std::nullopt);
    // Negative zero as an integer prints as "0", but as a float it keeps its sign, as "-0".
    EXPECT_EQ(resolved_text(first("k: -0\n")), "0");
    EXPECT_EQ(resolved_text(first("k: -0.0\n")), "-0");
    EXPECT_EQ(resolved_text(first("k: [1]\n")), "");
}

// `levels` mappings, each the only value of the one around it.
std::string nested_mappings(std::size_t levels) {
    // Writes levels - 1 lines of "k:", each indented two spaces more, then "k: v". For levels 3
    // that is "k:\n  k:\n    k: v\n". levels must be at least 1.
    std::string text;
    for (std::size_t i = 0; i + 1 < levels; ++i) {
        text += std::string(2 * i, ' ') + "k:\n";
    }
    return text + std::string(2 * (levels - 1), ' ') + "k: v\n";
}

std::string nested_flow_lists(std::size_t levels) {
    // The outer mapping holding "k" is one more level, so levels lists make levels + 1
    // collections.
    return "k: " + std::string(levels, '[') + "x" + std::string(levels, ']') + "\n";
}

TEST(YamlxTest, RefusesNestingDeeperThanTheLimit) {
    // Exactly MAX_NESTING mappings are accepted. One more is refused on its own line, MAX_NESTING
    // + 1, where the deepest key stands.
    EXPECT_TRUE(std::holds_alternative<YamlValue>(parse_document(nested_mappings(MAX_NESTING))));
    EXPECT_EQ(read(nested_mappings(MAX_NESTING + 1)),
              ::fmt::format("error: line {}: collections nest more than {} deep", MAX_NESTING + 1, MAX_NESTING));
    // With the outer mapping counted, MAX_NESTING - 1 lists fit and MAX_NESTING lists are one too
    // many.
    EXPECT_TRUE(std::holds_alternative<YamlValue>(parse_document(nested_flow_lists(MAX_NESTING - 1))));
    EXPECT_EQ(read(nested_flow_lists(MAX_NESTING)), ::fmt::format("error: line 1: collections nest more than {} deep", MAX_NESTING));
}

TEST(YamlxTest, HostileNestingIsAnErrorNotACrash) {
    // 100000 brackets end in the same error instead of running out of stack.
    EXPECT_EQ(read(nested_flow_lists(100'000)), ::fmt::format("error: line 1: collections nest more than {} deep", MAX_NESTING));
    std::string items;
    for (std::size_t i = 0; i < 2000; ++i) {
        // Line i is indented 2i spaces, which puts it inside the mapping opened on the line
        // before.
        items += std::string(2 * i, ' ') + "- k:\n";
    }
    // Each line holds a sequence and the mapping of its item.
    EXPECT_EQ(read(items), ::fmt::format("error: line {}: collections nest more than {} deep", MAX_NESTING / 2 + 1, MAX_NESTING));
}

// "NAME: &NAME [ITEM, ITEM, ...]" with ten items.
std::string anchored_ten(std::string_view name, std::string_view item) {
    // For name "b" and item "*a" this gives "b: &b [*a, *a, ...]" with ten aliases.
    std::string items(item);
    for (int i = 1; i < 10; ++i) items += ::fmt::format(", {}", item);
    return ::fmt::format("{0}: &{0} [{1}]\n", name, items);
}

TEST(YamlxTest, RefusesAliasBombs) {
    // The "billion laughs": nine levels of ten aliases each.
    std::string laughs = anchored_ten("a", "lol");
    for (char level = 'b'; level <= 'i'; ++level) laughs += anchored_ten(std::string(1, level), ::fmt::format("*{}", char(level - 1)));
    EXPECT_EQ(read(laughs), "error: line 6: more than 1000000 values, counting those aliases repeat");

    const std::string long_text = "a: &a " + std::string(1 << 20, 'x') + "\n";
    EXPECT_EQ(read(long_text + anchored_ten("b", "*a") + anchored_ten("c", "*a")),
              "error: line 3: aliases repeat more than 16 MB of text");

    // Each alias is within the limit, but not what it nests.
    const std::string deep = "a: &a " + std::string(200, '[') + "x" + std::string(200, ']') + "\n";
    // "a" alone is 201 levels deep with its mapping. Wrapping the alias in 100 more lists inside
    // the mapping of "b" makes 301, above 256.
    EXPECT_EQ(read(deep + "b: " + std::string(100, '[') + "*a" + std::string(100, ']') + "\n"),
              "error: line 2: collections nest more than 256 deep");

    std::string merges = "m0: &m0 {k: v}\n";
    for (int i = 1; i <= 300; ++i) merges += ::fmt::format("m{}: &m{} {{<<: *m{}}}\n", i, i, i - 1);
    EXPECT_EQ(read(merges), "error: line 258: merge keys nest more than 256 deep");
}

TEST(YamlxTest, RefusesHugeDocuments) {
    std::string many = "k: [";
    // Counting the list and the mapping, MAX_VALUES items are over the limit. The trailing comma
    // is accepted, as the flow sequence case above shows.
    for (std::size_t i = 0; i < MAX_VALUES; ++i) many += "a,";
    EXPECT_EQ(read(many + "]\n"), ::fmt::format("error: line 1: more than {} values", MAX_VALUES));
}

}  // namespace
}  // namespace qel::yamlx
