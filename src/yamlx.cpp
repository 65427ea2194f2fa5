#include "yamlx.h"

#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "date.h"
#include "textutil/textutil.h"

namespace qel::yamlx {
namespace {

YamlError error_on(std::size_t line, std::string_view what) { return {::fmt::format("line {}: {}", line, what)}; }

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string without_underscores(std::string_view text) {
    std::string kept;
    std::ranges::copy_if(text, std::back_inserter(kept), [](char c) { return c != '_'; });
    return kept;
}

// ---- Scalars as Hugo's YAML library resolves them

// An integer as Go's strconv.ParseInt and ParseUint read one in base 0: a sign, then 0x, 0o, 0b
// or a leading 0 for octal (in either case), then digits.
struct GoInteger {
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool has_sign = false;
};

std::optional<GoInteger> go_integer(std::string_view text) {
    GoInteger number;
    if (text.starts_with('+') || text.starts_with('-')) {
        number.negative = text.front() == '-';
        number.has_sign = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 1 && text.front() == '0') {
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
        base = letter == 'x' ? 16 : letter == 'o' ? 8 : letter == 'b' ? 2 : 8;
        text.remove_prefix(letter == 'x' || letter == 'o' || letter == 'b' ? 2 : 1);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number.magnitude, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<std::int64_t> as_int64(const GoInteger& number) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (number.magnitude > largest + (number.negative ? 1 : 0)) return std::nullopt;
    return number.negative ? static_cast<std::int64_t>(0 - number.magnitude) : static_cast<std::int64_t>(number.magnitude);
}

// Whether a decimal number beyond a double's range lies below it rather than above it.
bool is_tiny(std::string_view text) {
    const std::size_t mark = text.find_first_of("eE");
    const std::string_view digits = text.substr(0, mark);
    long exponent = 0;
    if (mark != std::string_view::npos) {
        std::string_view written = text.substr(mark + 1);
        const bool below = written.starts_with('-');
        if (written.starts_with('+') || below) written.remove_prefix(1);
        const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), exponent);
        // Far beyond any double either way, and far enough from the type's limits to add to.
        constexpr long far = std::numeric_limits<long>::max() / 2;
        if (error == std::errc::result_out_of_range || exponent > far) exponent = far;
        if (below) exponent = -exponent;
    }
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const std::size_t first = digits.find_first_of("123456789");
    if (first == std::string_view::npos) return true;
    const long magnitude = first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
    return magnitude + exponent < 0;
}

// A decimal number as Go's strconv.ParseFloat reads it: none beyond a double's range upwards, 0 for
// one too small for a double.
std::optional<double> go_float(std::string_view text) {
    const bool minus = text.starts_with('-');
    if (minus || text.starts_with('+')) text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        if (!is_tiny(text)) return std::nullopt;
        number = 0;
    } else if (error != std::errc{}) {
        return std::nullopt;
    }
    return minus ? -number : number;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, the floats Hugo's YAML library reads.
bool is_yaml_float(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && is_digit(text[at])) ++at;
        return at > from;
    };
    const auto skip = [&](std::string_view any) {
        const bool found = at < text.size() && any.find(text[at]) != std::string_view::npos;
        at += found ? 1 : 0;
        return found;
    };
    skip("+-");
    if (skip(".")) {
        if (!digits()) return false;
    } else {
        if (!digits()) return false;
        if (skip(".")) digits();
    }
    if (skip("eE")) {
        skip("+-");
        if (!digits()) return false;
    }
    return at == text.size();
}

bool is_one_of(std::string_view text, std::span<const std::string_view> words) {
    return std::ranges::find(words, text) != words.end();
}

constexpr std::string_view TRUE_WORDS[] = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
constexpr std::string_view FALSE_WORDS[] = {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"};
constexpr std::string_view NULL_WORDS[] = {"", "~", "null", "Null", "NULL"};
constexpr std::string_view SPECIAL_FLOATS[] = {".inf",  ".Inf",  ".INF",  "+.inf", "+.Inf", "+.INF", "-.inf",
                                               "-.Inf", "-.INF", ".nan",  ".NaN",  ".NAN"};
constexpr std::string_view RESOLVED_TAGS[] = {"!!bool", "!!int", "!!float", "!!null", "!!timestamp"};

// What a plain scalar without a tag stands for. A date stays text: Hugo's library gives it as text.
ScalarKind implicit_kind(std::string_view text) {
    if (is_one_of(text, TRUE_WORDS) || is_one_of(text, FALSE_WORDS)) return ScalarKind::boolean;
    if (is_one_of(text, NULL_WORDS)) return ScalarKind::null;
    if (is_one_of(text, SPECIAL_FLOATS)) return ScalarKind::floating;
    if (text.front() == '.') return go_float(text) ? ScalarKind::floating : ScalarKind::text;
    if (!is_digit(text.front()) && text.front() != '+' && text.front() != '-') return ScalarKind::text;
    const std::string plain = without_underscores(text);
    if (const auto number = go_integer(plain); number && (as_int64(*number) || !number->has_sign)) {
        return ScalarKind::integer;
    }
    return is_yaml_float(plain) && go_float(plain) ? ScalarKind::floating : ScalarKind::text;
}

// Whether Go's time.Parse reads the text in one of the layouts Hugo's YAML library tries for a
// !!timestamp: 2006-1-2, then after a space 15:4:5 with a fraction or not, or after a 'T' or 't'
// the same and a zone, Z or ±07:00.
bool is_timestamp(std::string_view text) {
    std::size_t at = 0;
    const auto number = [&](std::size_t least, std::size_t most, int low, int high) {
        const std::size_t from = at;
        int value = 0;
        while (at < text.size() && at - from < most && is_digit(text[at])) value = value * 10 + (text[at++] - '0');
        return at - from >= least && value >= low && value <= high ? std::optional(value) : std::nullopt;
    };
    const auto skip = [&](std::string_view any) {
        const bool found = at < text.size() && any.find(text[at]) != std::string_view::npos;
        at += found ? 1 : 0;
        return found;
    };
    const auto year = number(4, 4, 0, 9999);
    const auto month = year && skip("-") ? number(1, 2, 1, 12) : std::nullopt;
    const auto day = month && skip("-") ? number(1, 2, 1, 31) : std::nullopt;
    if (!day || !date::valid_civil_date(*year, static_cast<std::uint32_t>(*month), static_cast<std::uint32_t>(*day))) return false;
    if (at == text.size()) return true;
    const char separator = text[at];
    if (!skip("Tt ") || !number(1, 2, 0, 23) || !skip(":") || !number(1, 2, 0, 59) || !skip(":") || !number(1, 2, 0, 59)) {
        return false;
    }
    if (at + 1 < text.size() && (text[at] == '.' || text[at] == ',') && is_digit(text[at + 1])) {
        for (++at; at < text.size() && is_digit(text[at]);) ++at;
    }
    if (separator == ' ') return at == text.size();
    if (skip("Z")) return at == text.size();
    return skip("+-") && number(2, 2, 0, 99) && skip(":") && number(2, 2, 0, 99) && at == text.size();
}

std::string_view kind_tag(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::boolean: return "!!bool";
        case ScalarKind::integer: return "!!int";
        case ScalarKind::floating: return "!!float";
        case ScalarKind::null: return "!!null";
        case ScalarKind::timestamp: return "!!timestamp";
        case ScalarKind::text: break;
    }
    return "!!str";
}

// The kind of a scalar that carries a tag other than !!str and !!binary, or why Hugo's library
// refuses it. The standard tags of other scalars must fit the text (!!int 1.5 is refused) and
// !!float takes an integer too; any other tag leaves the scalar text.
std::variant<ScalarKind, std::string> tagged_kind(std::string_view tag, std::string_view text) {
    if (!is_one_of(tag, RESOLVED_TAGS)) return ScalarKind::text;
    if (tag == "!!timestamp" && is_timestamp(text)) return ScalarKind::text;
    const ScalarKind found = implicit_kind(text);
    if (kind_tag(found) == tag) return found;
    if (tag == "!!float" && found == ScalarKind::integer) return ScalarKind::floating;
    return ::fmt::format("cannot decode {} `{}` as a {}", kind_tag(found), text, tag);
}

// Go's base64.StdEncoding.DecodeString, which passes over line breaks; none for text it refuses.
std::optional<std::string> base64_decode(std::string_view text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string digits;
    std::ranges::copy_if(text, std::back_inserter(digits), [](char c) { return c != '\n' && c != '\r'; });
    if (digits.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t at = 0; at < digits.size(); at += 4) {
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = digits[at + i];
            const bool may_pad = at + 4 == digits.size() && i >= 2;
            const std::size_t sextet = alphabet.find(c);
            if ((c == '=' && !may_pad) || (c != '=' && (sextet == std::string_view::npos || padding > 0))) return std::nullopt;
            padding += c == '=' ? 1 : 0;
            group = group << 6 | (c == '=' ? 0 : static_cast<std::uint32_t>(sextet));
        }
        for (std::size_t i = 0; i < 3 - padding; ++i) bytes += static_cast<char>(group >> (16 - 8 * i) & 0xFF);
    }
    return bytes;
}

// ---- libyaml's events as a tree of nodes

enum class NodeType { scalar, sequence, mapping, alias };

struct Node {
    NodeType type = NodeType::scalar;
    std::string text;
    // Standard tags in their short form ("!!str"); empty without a tag. Tags of collections are
    // not kept: Hugo's library passes over them.
    std::string tag;
    bool plain = false;
    // A collection whose end has not come yet.
    bool open = false;
    std::size_t line = 0;
    // A mapping's keys and values alternate.
    std::vector<std::size_t> children;
    // An alias's anchored node.
    std::size_t target = 0;
};

Node at_line(NodeType type, std::size_t line) {
    Node node;
    node.type = type;
    node.line = line;
    return node;
}

std::string short_tag(const yaml_char_t* tag) {
    static constexpr std::string_view standard = "tag:yaml.org,2002:";
    if (!tag) return {};
    const std::string_view written = reinterpret_cast<const char*>(tag);
    return written.starts_with(standard) ? ::fmt::format("!!{}", written.substr(standard.size())) : std::string(written);
}

std::string anchor_name(const yaml_char_t* anchor) { return anchor ? reinterpret_cast<const char*>(anchor) : ""; }

// The number of the text's last line: a line break at its end starts no further line.
std::size_t last_line(std::string_view text) {
    std::size_t breaks = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool crlf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
        breaks += (text[at] == '\n' || (text[at] == '\r' && !crlf)) ? 1 : 0;
    }
    const bool ends_with_break = text.ends_with('\n') || text.ends_with('\r');
    return 1 + breaks - (ends_with_break ? 1 : 0);
}

class Parser {
public:
    explicit Parser(std::string_view text) : ready_(yaml_parser_initialize(&parser_) != 0) {
        // libyaml wants an input even when it is empty.
        const char* input = text.empty() ? "" : text.data();
        if (ready_) yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(input), text.size());
    }
    ~Parser() {
        if (ready_) yaml_parser_delete(&parser_);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool next(yaml_event_t& event) { return ready_ && yaml_parser_parse(&parser_, &event) != 0; }

    // Why the last event could not be read, in libyaml's words, placed on its line.
    YamlError error(std::string_view text) const {
        if (!ready_ || !parser_.problem) return {"line 1: not enough memory to read the text"};
        if (parser_.error == YAML_READER_ERROR) {
            const std::size_t offset = std::min(parser_.problem_offset, text.size());
            return error_on(1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n')), parser_.problem);
        }
        // libyaml counts a line after the last one when the text ends.
        const std::size_t line = std::min(parser_.problem_mark.line + 1, last_line(text));
        const std::size_t context_line = std::min(parser_.context_mark.line + 1, last_line(text));
        std::string message = ::fmt::format("line {}: {}", line, parser_.problem);
        if (parser_.context && context_line != line) {
            message += ::fmt::format(" ({} that begins on line {})", parser_.context, context_line);
        } else if (parser_.context) {
            message += ::fmt::format(" ({})", parser_.context);
        }
        return {std::move(message)};
    }

private:
    yaml_parser_t parser_{};
    bool ready_;
};

struct Event {
    yaml_event_t event{};
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { yaml_event_delete(&event); }
};

// The nodes of one document from its events, without recursion, so nesting costs no stack.
class TreeBuilder {
public:
    std::optional<YamlError> add(const yaml_event_t& event) {
        const std::size_t line = event.start_mark.line + 1;
        switch (event.type) {
            case YAML_SCALAR_EVENT: {
                const auto& scalar = event.data.scalar;
                Node node = at_line(NodeType::scalar, line);
                node.text = std::string(reinterpret_cast<const char*>(scalar.value), scalar.length);
                node.tag = short_tag(scalar.tag);
                node.plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
                return add_node(std::move(node), anchor_name(scalar.anchor));
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                if (open_.size() >= MAX_NESTING) return error_on(line, too_deep());
                const bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
                Node node = at_line(sequence ? NodeType::sequence : NodeType::mapping, line);
                node.open = true;
                auto failed = add_node(std::move(node), anchor_name(sequence ? event.data.sequence_start.anchor
                                                                             : event.data.mapping_start.anchor));
                if (!failed) open_.push_back(nodes_.size() - 1);
                return failed;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                nodes_[open_.back()].open = false;
                open_.pop_back();
                return std::nullopt;
            case YAML_ALIAS_EVENT: {
                const std::string name = anchor_name(event.data.alias.anchor);
                const auto anchored = anchors_.find(name);
                if (anchored == anchors_.end()) return error_on(line, ::fmt::format("unknown anchor '{}' referenced", name));
                if (nodes_[anchored->second].open) return error_on(line, ::fmt::format("anchor '{}' value contains itself", name));
                Node node = at_line(NodeType::alias, line);
                node.target = anchored->second;
                return add_node(std::move(node), {});
            }
            default:
                return std::nullopt;
        }
    }

    const std::vector<Node>& nodes() const { return nodes_; }
    std::optional<std::size_t> root() const { return root_; }

    static std::string too_deep() { return ::fmt::format("collections nest more than {} deep", MAX_NESTING); }

private:
    std::optional<YamlError> add_node(Node node, const std::string& anchor) {
        if (nodes_.size() >= MAX_VALUES) return error_on(node.line, ::fmt::format("more than {} values", MAX_VALUES));
        const std::size_t index = nodes_.size();
        nodes_.push_back(std::move(node));
        if (!anchor.empty()) anchors_.insert_or_assign(anchor, index);
        if (open_.empty()) {
            root_ = index;
        } else {
            nodes_[open_.back()].children.push_back(index);
        }
        return std::nullopt;
    }

    std::vector<Node> nodes_;
    std::vector<std::size_t> open_;
    std::unordered_map<std::string, std::size_t> anchors_;
    std::optional<std::size_t> root_;
};

// ---- The tree of nodes as values, the way Hugo's YAML library decodes it

// A mapping's entries, each key once with the value it was last given, in the order keys first came.
struct Entries {
    YamlMap map;
    std::unordered_map<std::string, std::size_t> positions;

    void set(std::string key, YamlValue value) {
        const auto [found, added] = positions.try_emplace(key, map.size());
        if (added) {
            map.emplace_back(std::move(key), std::move(value));
        } else {
            map[found->second].second = std::move(value);
        }
    }
};

class Decoder {
public:
    explicit Decoder(const std::vector<Node>& nodes) : nodes_(nodes) {}

    Parsed<YamlValue> document(std::optional<std::size_t> root) {
        YamlValue result = root ? value(*root, 1) : YamlValue{YamlMap{}};
        if (error_) return *error_;
        if (result.kind == ScalarKind::null) return YamlValue{YamlMap{}};
        return result;
    }

private:
    // `read` of the node an alias stands for; what it reads counts as repeated by the alias.
    template <class Read>
    auto through_alias(const Node& alias, Read read) {
        const bool outermost = !alias_line_;
        if (outermost) alias_line_ = alias.line;
        auto result = read(nodes_[alias.target]);
        if (outermost) alias_line_.reset();
        return result;
    }

    // The value of a node `depth` collections deep (the document's top is 1).
    YamlValue value(std::size_t index, std::size_t depth) {
        const Node& node = nodes_[index];
        if (node.type == NodeType::alias) return through_alias(node, [&](const Node& target) { return value_of(target, depth); });
        return value_of(node, depth);
    }

    YamlValue value_of(const Node& node, std::size_t depth) {
        if (!count(node)) return {};
        if (node.type == NodeType::scalar) return scalar(node);
        // Only aliases can nest deeper: the tree builder refused deeper collections.
        if (depth > MAX_NESTING) return fail(node, TreeBuilder::too_deep());
        if (node.type == NodeType::mapping) {
            Entries entries;
            add_pairs(entries, node, depth);
            return error_ ? YamlValue{} : YamlValue{std::move(entries.map)};
        }
        YamlList items;
        items.reserve(node.children.size());
        for (const std::size_t child : node.children) {
            items.push_back(value(child, depth + 1));
            if (error_) return {};
        }
        return YamlValue{std::move(items)};
    }

    YamlValue scalar(const Node& node) {
        YamlValue result{node.text};
        result.bare = node.plain;
        if (node.tag.empty()) {
            result.kind = node.plain ? implicit_kind(node.text) : ScalarKind::text;
        } else if (node.tag == "!!binary") {
            std::optional<std::string> bytes = base64_decode(node.text);
            if (!bytes) return fail(node, "!!binary value contains invalid base64 data");
            result.node = std::move(*bytes);
        } else if (node.tag != "!!str") {
            auto kind = tagged_kind(node.tag, node.text);
            if (const auto* why = std::get_if<std::string>(&kind)) return fail(node, *why);
            result.kind = std::get<ScalarKind>(kind);
        }
        return result;
    }

    static bool is_merge_key(const Node& key) {
        return key.type == NodeType::scalar && key.text == "<<" && ((key.tag.empty() && key.plain) || key.tag == "!!merge");
    }

    // The pairs of a mapping into `entries`, whose mapping is `depth` deep; merge keys set the
    // pairs they bring where they stand, so a key after them overrides them and one before them
    // doesn't.
    void add_pairs(Entries& entries, const Node& mapping, std::size_t depth) {
        for (std::size_t i = 0; i + 1 < mapping.children.size() && !error_; i += 2) {
            const Node& key = nodes_[mapping.children[i]];
            if (is_merge_key(key)) {
                merge(entries, mapping.children[i + 1], depth);
                continue;
            }
            std::string text = key_text(mapping.children[i], depth);
            YamlValue item = error_ ? YamlValue{} : value(mapping.children[i + 1], depth + 1);
            if (!error_) entries.set(std::move(text), std::move(item));
        }
    }

    // A merge key's value: a mapping, or a list of mappings whose earlier ones win.
    void merge(Entries& entries, std::size_t index, std::size_t depth) {
        if (++merge_depth_ > MAX_NESTING) {
            fail(nodes_[index], ::fmt::format("merge keys nest more than {} deep", MAX_NESTING));
        } else if (const Node& node = nodes_[index]; node.type == NodeType::sequence) {
            for (auto item = node.children.rbegin(); item != node.children.rend() && !error_; ++item) {
                merge_mapping(entries, *item, depth);
            }
        } else {
            merge_mapping(entries, index, depth);
        }
        --merge_depth_;
    }

    void merge_mapping(Entries& entries, std::size_t index, std::size_t depth) {
        const auto add = [&](const Node& node) {
            if (node.type != NodeType::mapping) {
                fail(node, "map merge requires map or sequence of maps as the value");
            } else if (count(node)) {
                add_pairs(entries, node, depth);
            }
            return 0;
        };
        const Node& node = nodes_[index];
        if (node.type == NodeType::alias) {
            through_alias(node, add);
        } else {
            add(node);
        }
    }

    // A key as Hugo has it: as written in the top-level mapping, deeper as the text of what it
    // stands for; null is the empty text either way.
    std::string key_text(std::size_t index, std::size_t depth) {
        const YamlValue key = value(index, depth + 1);
        const std::string* text = std::get_if<std::string>(&key.node);
        if (error_) return {};
        if (!text) {
            fail(nodes_[index], "a list or a map can't be a key");
            return {};
        }
        if (key.kind == ScalarKind::null) return {};
        return depth == 1 ? *text : resolved_text(key);
    }

    // Counts a value read; false once the reading has failed or gone past its limits.
    bool count(const Node& node) {
        if (++values_ > MAX_VALUES) {
            fail(node, ::fmt::format("more than {} values, counting those aliases repeat", MAX_VALUES));
        } else if (alias_line_ && (alias_text_ += node.text.size()) > MAX_ALIAS_TEXT) {
            fail(node, ::fmt::format("aliases repeat more than {} MB of text", MAX_ALIAS_TEXT >> 20));
        }
        return !error_;
    }

    // Records the first failure, on the line of the alias that led to the node, if one did.
    YamlValue fail(const Node& node, std::string_view why) {
        if (!error_) error_ = error_on(alias_line_.value_or(node.line), why);
        return {};
    }

    const std::vector<Node>& nodes_;
    std::optional<YamlError> error_;
    std::size_t values_ = 0;
    std::size_t alias_text_ = 0;
    std::size_t merge_depth_ = 0;
    // The line of the outermost alias whose node is being read.
    std::optional<std::size_t> alias_line_;
};

// A double as Go's strconv.FormatFloat(f, 'f', -1, 64) writes it.
std::string go_float_text(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
    char written[400];
    const auto [end, error] = std::to_chars(std::begin(written), std::end(written), number, std::chars_format::fixed);
    return std::string(written, error == std::errc{} ? end : written);
}

}  // namespace

Parsed<YamlValue> parse_document(std::string_view text) {
    Parser parser(text);
    TreeBuilder builder;
    while (true) {
        Event event;
        if (!parser.next(event.event)) return parser.error(text);
        // Hugo reads the first document alone.
        if (event.event.type == YAML_DOCUMENT_END_EVENT || event.event.type == YAML_STREAM_END_EVENT) break;
        if (auto error = builder.add(event.event)) return std::move(*error);
    }
    return Decoder(builder.nodes()).document(builder.root());
}

std::optional<std::int64_t> integer_value(const YamlValue& value) {
    const std::string* written = std::get_if<std::string>(&value.node);
    if (value.kind != ScalarKind::integer || !written) return std::nullopt;
    const std::optional<GoInteger> number = go_integer(without_underscores(*written));
    return number ? as_int64(*number) : std::nullopt;
}

std::optional<bool> boolean_value(const YamlValue& value) {
    const std::string* written = std::get_if<std::string>(&value.node);
    if (value.kind != ScalarKind::boolean || !written) return std::nullopt;
    const std::string word = textutil::to_lower(*written);
    if (word == "true" || word == "yes" || word == "on" || word == "y") return true;
    if (word == "false" || word == "no" || word == "off" || word == "n") return false;
    return std::nullopt;
}

std::optional<double> float_value(const YamlValue& value) {
    const std::string* written = std::get_if<std::string>(&value.node);
    if ((value.kind != ScalarKind::floating && value.kind != ScalarKind::integer) || !written) return std::nullopt;
    const std::string plain = without_underscores(*written);
    if (const auto number = go_integer(plain)) {
        const auto magnitude = static_cast<double>(number->magnitude);
        return number->negative ? -magnitude : magnitude;
    }
    const std::string word = textutil::to_lower(plain);
    if (word.ends_with("inf")) {
        return word.starts_with('-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (word.ends_with("nan")) return std::numeric_limits<double>::quiet_NaN();
    return go_float(plain);
}

std::string resolved_text(const YamlValue& value) {
    const std::string* written = std::get_if<std::string>(&value.node);
    if (!written) return {};
    switch (value.kind) {
        case ScalarKind::boolean:
            if (const auto truth = boolean_value(value)) return *truth ? "true" : "false";
            break;
        case ScalarKind::integer:
            if (const auto number = go_integer(without_underscores(*written))) {
                return ::fmt::format("{}{}", number->negative && number->magnitude > 0 ? "-" : "", number->magnitude);
            }
            break;
        case ScalarKind::floating:
            if (const auto number = float_value(value)) return go_float_text(*number);
            break;
        case ScalarKind::null:
            return {};
        case ScalarKind::text:
        case ScalarKind::timestamp:
            break;
    }
    return *written;
}

}  // namespace qel::yamlx
