#include "yamlx.h"

#include <algorithm>

#include <fmt/format.h>

namespace qel::yamlx {
namespace {

constexpr std::string_view WHITE_SPACE = " \t\r\n\f\v";

std::string_view trim_end(std::string_view text) {
    const std::size_t last = text.find_last_not_of(WHITE_SPACE);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view trim_start(std::string_view text) {
    const std::size_t first = text.find_first_not_of(WHITE_SPACE);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view trim(std::string_view text) { return trim_start(trim_end(text)); }

bool is_quote(char c) { return c == '"' || c == '\''; }

bool is_skipped(const YamlLine& line) {
    const std::string_view content = trim_end(line.content);
    return content.empty() || content.front() == '#' || content == "---" || content == "...";
}

// The first line at or after `pos` that is not blank, a comment or a document marker.
std::size_t skip_to_content(std::span<const YamlLine> lines, std::size_t pos) {
    while (pos < lines.size() && is_skipped(lines[pos])) {
        ++pos;
    }
    return pos;
}

bool is_sequence_item(std::string_view content) {
    return content == "-" || content.starts_with("- ");
}

YamlError unexpected_indentation(const YamlLine& line) {
    return {::fmt::format("line {}: unexpected indentation", line.number)};
}

YamlValue text_value(std::string text) { return {std::move(text)}; }

Parsed<YamlValue> as_value(Parsed<YamlMap> mapping) {
    if (auto* error = std::get_if<YamlError>(&mapping)) {
        return std::move(*error);
    }
    return YamlValue{std::move(std::get<YamlMap>(mapping))};
}

// A scalar value on `line`; flow sequences nested too deep are refused.
Parsed<YamlValue> read_scalar(std::string_view text, std::size_t depth, const YamlLine& line) {
    auto scalar = parse_scalar(text, depth);
    return scalar ? Parsed<YamlValue>{std::move(*scalar)} : unexpected_indentation(line);
}

// The line that begins a deeper block after a key or a sequence dash, if any.
std::optional<std::size_t> nested_block_start(std::span<const YamlLine> lines, std::size_t pos,
                                              std::size_t indent, bool sequence_at_indent) {
    const std::size_t next = skip_to_content(lines, pos);
    if (next == lines.size()) {
        return std::nullopt;
    }
    const YamlLine& line = lines[next];
    const bool deeper = line.indent > indent;
    const bool sequence_here = sequence_at_indent && line.indent == indent && is_sequence_item(line.content);
    return deeper || sequence_here ? std::optional{next} : std::nullopt;
}

// The empty-value case of a key or a dash: the deeper block below it, else an empty text.
Parsed<YamlValue> read_empty_value(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                                   std::size_t depth, bool sequence_at_indent) {
    const auto start = nested_block_start(lines, pos, indent, sequence_at_indent);
    if (!start) {
        return text_value({});
    }
    pos = *start;
    return parse_block(lines, pos, lines[*start].indent, depth);
}

// One line of a block scalar: its extra indentation as spaces, then its content.
std::string block_scalar_piece(const YamlLine& line, std::size_t first_indent) {
    const std::size_t extra = line.indent > first_indent ? line.indent - first_indent : 0;
    return std::string(extra, ' ') + std::string(trim_end(line.content));
}

std::string fold_pieces(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (piece.empty()) {
            text += '\n';
            continue;
        }
        if (!text.empty() && text.back() != '\n') {
            text += ' ';
        }
        text += piece;
    }
    return text;
}

std::string join_lines(const std::vector<std::string>& pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        text += (i == 0 ? "" : "\n") + pieces[i];
    }
    return text;
}

// The lines below a key at `indent` whose value is "|" (literal) or ">" (folded).
std::string read_block_scalar(std::span<const YamlLine> lines, std::size_t& pos, std::size_t indent,
                              bool folded) {
    std::vector<std::string> pieces;
    std::optional<std::size_t> first_indent;
    for (; pos < lines.size(); ++pos) {
        const YamlLine& line = lines[pos];
        if (trim(line.content).empty()) {
            pieces.emplace_back();
            continue;
        }
        if (line.indent <= indent) {
            break;
        }
        first_indent = first_indent.value_or(line.indent);
        pieces.push_back(block_scalar_piece(line, *first_indent));
    }
    while (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
    }
    return folded ? fold_pieces(pieces) : join_lines(pieces);
}

Parsed<YamlValue> read_map_value(std::span<YamlLine> lines, std::size_t& pos, const YamlLine& key_line,
                                 std::string_view value_text, std::size_t depth) {
    if (value_text.starts_with('>') || value_text.starts_with('|')) {
        return text_value(read_block_scalar(lines, pos, key_line.indent, value_text.front() == '>'));
    }
    if (!value_text.empty()) {
        return read_scalar(value_text, depth + 1, key_line);
    }
    return read_empty_value(lines, pos, key_line.indent, depth + 1, true);
}

// Lines that belong to a sequence item at `indent`, from `pos` on: skipped lines and deeper ones.
std::size_t item_end(std::span<const YamlLine> lines, std::size_t pos, std::size_t indent) {
    while (pos < lines.size() && (is_skipped(lines[pos]) || lines[pos].indent > indent)) {
        ++pos;
    }
    return pos;
}

// A sequence item "- key: value" with the lines below it, read as a mapping that starts at
// the column of its key. Collected lines that the mapping does not take are passed over.
Parsed<YamlValue> read_item_mapping(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                                    std::string_view item_text, std::size_t depth) {
    const std::size_t first = pos - 1;
    const std::size_t end = item_end(lines, pos, indent);
    const YamlLine& dash_line = lines[first];
    lines[first] = {indent + dash_line.content.size() - item_text.size(), item_text, dash_line.number};
    std::size_t item_pos = 0;
    auto mapping = parse_map_block(lines.subspan(first, end - first), item_pos, lines[first].indent, depth);
    pos = end;
    return as_value(std::move(mapping));
}

Parsed<YamlValue> read_item(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                            std::size_t depth) {
    const YamlLine& line = lines[pos++];
    const std::string_view item_text = trim_start(line.content.substr(1));
    if (item_text.empty()) {
        return read_empty_value(lines, pos, indent, depth + 1, false);
    }
    if (split_key_value(item_text)) {
        return read_item_mapping(lines, pos, indent, item_text, depth + 1);
    }
    return read_scalar(item_text, depth + 1, line);
}

Parsed<YamlValue> read_sequence(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                                std::size_t depth) {
    YamlList items;
    for (pos = skip_to_content(lines, pos); pos < lines.size(); pos = skip_to_content(lines, pos)) {
        const YamlLine& line = lines[pos];
        if (line.indent != indent || !is_sequence_item(line.content)) {
            break;
        }
        if (depth >= MAX_NESTING) {
            return unexpected_indentation(line);
        }
        auto item = read_item(lines, pos, indent, depth);
        if (auto* error = std::get_if<YamlError>(&item)) {
            return std::move(*error);
        }
        items.push_back(std::move(std::get<YamlValue>(item)));
    }
    return YamlValue{std::move(items)};
}

// The pieces of a flow sequence's inside, cut at commas outside quotes.
std::vector<std::string_view> flow_items(std::string_view inside) {
    std::vector<std::string_view> items;
    char open_quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (open_quote != 0) {
            open_quote = c == open_quote ? 0 : open_quote;
        } else if (is_quote(c)) {
            open_quote = c;
        } else if (c == ',') {
            items.push_back(trim(inside.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (const std::string_view last = trim(inside.substr(start)); !last.empty()) {
        items.push_back(last);
    }
    return items;
}

std::optional<YamlValue> parse_flow_sequence(std::string_view inside, std::size_t depth) {
    if (depth >= MAX_NESTING) {
        return std::nullopt;
    }
    YamlList list;
    for (const std::string_view item : flow_items(inside)) {
        auto value = parse_scalar(item, depth + 1);
        if (!value) {
            return std::nullopt;
        }
        list.push_back(std::move(*value));
    }
    return YamlValue{std::move(list)};
}

std::string unquote_single(std::string_view inside) {
    std::string text;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        text += inside[i];
        if (inside[i] == '\'' && i + 1 < inside.size() && inside[i + 1] == '\'') {
            ++i;
        }
    }
    return text;
}

char escaped_char(char c) {
    switch (c) {
        case 'n': return '\n';
        case 't': return '\t';
        default: return c;
    }
}

// A backslash at the very end escapes nothing and is dropped.
std::string unquote_double(std::string_view inside) {
    std::string text;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] != '\\') {
            text += inside[i];
        } else if (i + 1 < inside.size()) {
            text += escaped_char(inside[++i]);
        }
    }
    return text;
}

bool is_enclosed(std::string_view text, char open, char close) {
    return text.size() >= 2 && text.front() == open && text.back() == close;
}

std::optional<KeyValue> split_quoted_key(std::string_view content) {
    const std::size_t close = content.find(content.front(), 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view after = content.substr(close + 1);
    if (after != ":" && !after.starts_with(": ")) {
        return std::nullopt;
    }
    return KeyValue{content.substr(1, close - 1), trim(after.substr(1))};
}

std::optional<KeyValue> split_plain_key(std::string_view content) {
    std::size_t colon = content.find(": ");
    if (colon == std::string_view::npos) {
        if (!content.ends_with(':')) {
            return std::nullopt;
        }
        colon = content.size() - 1;
    }
    const std::string_view key = content.substr(0, colon);
    if (key.find_first_of("\"[{") != std::string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{trim(key), trim(content.substr(colon + 1))};
}

}  // namespace

std::vector<YamlLine> split_lines(std::string_view text) {
    std::vector<YamlLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(start, end - start);
        if (feed != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
        lines.push_back({indent, line.substr(indent), lines.size() + 1});
        start = end + 1;
    }
    return lines;
}

Parsed<YamlValue> parse_document(std::string_view text) {
    std::vector<YamlLine> lines = split_lines(text);
    std::size_t pos = skip_to_content(lines, 0);
    if (pos == lines.size()) {
        return YamlValue{YamlMap{}};
    }
    auto value = parse_block(lines, pos, lines[pos].indent);
    if (std::holds_alternative<YamlError>(value)) {
        return value;
    }
    pos = skip_to_content(lines, pos);
    if (pos < lines.size()) {
        return unexpected_indentation(lines[pos]);
    }
    return value;
}

Parsed<YamlValue> parse_block(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                              std::size_t depth) {
    pos = skip_to_content(lines, pos);
    if (pos < lines.size() && is_sequence_item(lines[pos].content)) {
        return read_sequence(lines, pos, indent, depth);
    }
    return as_value(parse_map_block(lines, pos, indent, depth));
}

Parsed<YamlMap> parse_map_block(std::span<YamlLine> lines, std::size_t& pos, std::size_t indent,
                                std::size_t depth) {
    YamlMap mapping;
    for (pos = skip_to_content(lines, pos); pos < lines.size(); pos = skip_to_content(lines, pos)) {
        const YamlLine& line = lines[pos];
        if (line.indent < indent) {
            break;
        }
        if (line.indent > indent || depth >= MAX_NESTING) {
            return unexpected_indentation(line);
        }
        const std::string_view content = trim_end(line.content);
        const auto key_value = split_key_value(content);
        if (!key_value) {
            return YamlError{::fmt::format("line {}: expected 'key: value', got '{}'", line.number, content)};
        }
        ++pos;
        auto value = read_map_value(lines, pos, line, strip_comment(key_value->value), depth);
        if (auto* error = std::get_if<YamlError>(&value)) {
            return std::move(*error);
        }
        mapping.emplace_back(std::string(key_value->key), std::move(std::get<YamlValue>(value)));
    }
    return mapping;
}

std::optional<YamlValue> parse_scalar(std::string_view text, std::size_t depth) {
    const std::string_view scalar = strip_comment(trim(text));
    if (is_enclosed(scalar, '[', ']')) {
        return parse_flow_sequence(scalar.substr(1, scalar.size() - 2), depth);
    }
    if (is_enclosed(scalar, '\'', '\'')) {
        return text_value(unquote_single(scalar.substr(1, scalar.size() - 2)));
    }
    if (is_enclosed(scalar, '"', '"')) {
        return text_value(unquote_double(scalar.substr(1, scalar.size() - 2)));
    }
    YamlValue value = text_value(std::string(scalar));
    value.bare = !scalar.empty();
    return value;
}

std::optional<KeyValue> split_key_value(std::string_view content) {
    if (content.empty()) {
        return std::nullopt;
    }
    return is_quote(content.front()) ? split_quoted_key(content) : split_plain_key(content);
}

std::string_view strip_comment(std::string_view text) {
    if (!text.empty() && is_quote(text.front())) {
        return text;
    }
    if (text.starts_with('#')) {
        return {};
    }
    const std::size_t comment = text.find(" #");
    return comment == std::string_view::npos ? text : trim_end(text.substr(0, comment));
}

}  // namespace qel::yamlx
