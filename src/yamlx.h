#pragma once
// YAML read with libyaml, as Hugo 0.111 reads front matter and settings files: the first document
// of the text, anchors and aliases expanded, merge keys ("<<") applied, and a key given twice
// keeping its last value. Every scalar keeps its text as written and gets the kind YAML 1.1
// resolves it to the way Hugo's YAML library does: yes and On are booleans, 0x1F and 1_000
// integers, ~ is null, and !!str, !!int and the other standard tags set the kind themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qel::yamlx {

struct YamlValue;
using YamlList = std::vector<YamlValue>;
// Pairs in document order, each key once. A key of the document's top-level mapping is its text
// as written; deeper keys are the text of what they stand for (`resolved_text`), as Hugo makes them.
using YamlMap = std::vector<std::pair<std::string, YamlValue>>;

// What a scalar stands for, as Hugo's readers resolve it: YAML 1.1 for YAML, TOML's own types for
// TOML. The scalar's text stays as written; `integer_value` and `boolean_value` read it. Hugo's
// YAML library gives a date as text, so a YAML scalar is never a `timestamp`.
enum class ScalarKind { text, boolean, integer, floating, null, timestamp };

// A scalar as text, a sequence or a mapping.
// The members are defined below, once YamlValue is complete: some compilers look into the pairs
// of a map while the type is still being declared.
struct YamlValue {
    std::variant<std::string, YamlList, YamlMap> node;
    // A scalar written without quotes, which a reader may take for a number, a boolean or a date
    // by its form. Values compare by their node alone.
    bool bare = false;
    // Lists and maps are `text`.
    ScalarKind kind = ScalarKind::text;
    // Read from TOML, whose integers Hugo gives its boolean conversion as another type than YAML's.
    bool from_toml = false;
    YamlValue();
    YamlValue(std::string text);
    YamlValue(YamlList list);
    YamlValue(YamlMap map);
    YamlValue(const YamlValue&);
    YamlValue(YamlValue&&) noexcept;
    YamlValue& operator=(const YamlValue&);
    YamlValue& operator=(YamlValue&&) noexcept;
    ~YamlValue();
    bool operator==(const YamlValue& other) const;
};

inline YamlValue::YamlValue() = default;
inline YamlValue::YamlValue(std::string text) : node(std::move(text)) {}
inline YamlValue::YamlValue(YamlList list) : node(std::move(list)) {}
inline YamlValue::YamlValue(YamlMap map) : node(std::move(map)) {}
inline YamlValue::YamlValue(const YamlValue&) = default;
inline YamlValue::YamlValue(YamlValue&&) noexcept = default;
inline YamlValue& YamlValue::operator=(const YamlValue&) = default;
inline YamlValue& YamlValue::operator=(YamlValue&&) noexcept = default;
inline YamlValue::~YamlValue() = default;
inline bool YamlValue::operator==(const YamlValue& other) const { return node == other.node; }

// The number an integer scalar stands for, written in YAML 1.1's or TOML's forms (a sign, '_'
// between digits, 0x, 0o, 0b or a leading 0 for octal); none for any other value or when it
// doesn't fit 64 bits.
std::optional<std::int64_t> integer_value(const YamlValue& value);
// The truth a boolean scalar stands for; none for any other value.
std::optional<bool> boolean_value(const YamlValue& value);
// The number an integer or floating scalar stands for (.inf and .nan included); none for any
// other value.
std::optional<double> float_value(const YamlValue& value);
// The text of what a scalar stands for, as Go writes it: "true" or "false" for a boolean, the
// decimal number for an integer or a float (0x1F gives 31, 1e3 gives 1000, .inf gives +Inf), the
// empty text for null, else the text as written. The empty text for a list or a map.
std::string resolved_text(const YamlValue& value);

// Why the reader stopped: libyaml's words ("line {}: mapping values are not allowed in this
// context") or the reader's own ("line {}: unknown anchor 'x' referenced"), the line counted in the
// whole text.
struct YamlError {
    std::string message;
    bool operator==(const YamlError&) const = default;
};

template <class T>
using Parsed = std::variant<T, YamlError>;

// Collections nest at most this deep, also through aliases; deeper ones are refused, so hostile
// input can never exhaust the stack.
inline constexpr std::size_t MAX_NESTING = 256;
// At most this many values (scalars, keys, lists and maps) are read, counting each one an alias
// repeats, and aliases repeat at most MAX_ALIAS_TEXT bytes of text: an alias bomb or a huge
// document is refused rather than exhausting memory.
inline constexpr std::size_t MAX_VALUES = 1'000'000;
inline constexpr std::size_t MAX_ALIAS_TEXT = 16 * 1024 * 1024;

// The first document of the text. No document, or one that is null (only comments, "---" or
// "~"), gives an empty map.
Parsed<YamlValue> parse_document(std::string_view text);

}  // namespace qel::yamlx
