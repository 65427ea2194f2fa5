#pragma once
// A reader for the part of YAML that site generators' front matter and settings files use:
// block mappings and sequences, plain and quoted scalars, flow sequences of scalars, literal and
// folded block scalars, comments and document markers. Quoted and plain scalars and flow
// sequences may go on over several lines, folded as YAML folds them, and double-quoted scalars
// decode YAML's escapes. Scalars are never interpreted: "true", "42" and "2026-10-12" all come
// back as texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qel::yamlx {

struct YamlValue;
using YamlList = std::vector<YamlValue>;
// Pairs in document order; a key written twice occurs twice.
using YamlMap = std::vector<std::pair<std::string, YamlValue>>;

// What a scalar stands for, as Hugo's readers resolve it: YAML 1.1 for YAML, TOML's own types for
// TOML. The scalar's text stays as written; `integer_value` and `boolean_value` read it.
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

// Why the reader stopped, such as "line {}: unexpected indentation",
// "line {}: expected 'key: value', got '{}'", "line {}: the double quote that begins the value
// is never closed" or "line {}: unknown escape '\q' in a double-quoted text", the line counted
// in the whole document.
struct YamlError {
    std::string message;
    bool operator==(const YamlError&) const = default;
};

template <class T>
using Parsed = std::variant<T, YamlError>;

// Collections nest at most this deep; a deeper one is refused as unexpected indentation, so
// hostile input can never exhaust the stack.
inline constexpr std::size_t MAX_NESTING = 256;

// One line of the document. `content` views the text given to `split_lines`.
struct YamlLine {
    std::size_t indent = 0;  // leading spaces (a tab is content, not indentation)
    std::string_view content;
    std::size_t number = 0;  // 1-based
};

// Lines at line feeds; a carriage return before a line feed is dropped, and a final line feed
// does not start an empty last line.
std::vector<YamlLine> split_lines(std::string_view text);

// The whole document; a text of only blank, comment and "---" or "..." lines gives an empty map.
Parsed<YamlValue> parse_document(std::string_view text);

// A sequence when the next line is a sequence item, else a mapping; `pos` moves past what was
// read. `depth` counts the collections around this one. A sequence item that starts a mapping
// is read in place: its line in `lines` is replaced by the mapping's first line.
Parsed<YamlValue> parse_block(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                              std::size_t depth = 0);
Parsed<YamlMap> parse_map_block(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                                std::size_t depth = 0);

// A text, or a list for a flow sequence, all on one line or folded from several joined by line
// feeds; errors are reported on `line_number`. Flow sequences nested deeper than MAX_NESTING,
// counted from `depth`, are refused as unexpected indentation.
Parsed<YamlValue> parse_scalar(std::string_view text, std::size_t line_number = 1, std::size_t depth = 0);

struct KeyValue {
    std::string_view key;
    std::string_view value;
    bool operator==(const KeyValue&) const = default;
};

// "key: value" (the key possibly quoted) split into its trimmed parts.
std::optional<KeyValue> split_key_value(std::string_view content);

// The value text without its trailing comment. A quoted text or a flow sequence keeps what
// follows its closing character unless that is a comment.
std::string_view strip_comment(std::string_view text);

}  // namespace qel::yamlx
