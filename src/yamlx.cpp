#include "yamlx.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "textutil/textutil.h"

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

// Whether a value that begins with `c` is a quoted text or a flow sequence.
bool opens_flow(char c) { return is_quote(c) || c == '['; }

bool is_white(char c) { return WHITE_SPACE.find(c) != std::string_view::npos; }

// Where a comment begins in a plain text: a '#' after white space; npos without one.
std::size_t plain_comment(std::string_view text) {
    for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
        if (at > 0 && is_white(text[at - 1])) return at;
    }
    return std::string_view::npos;
}

// What a character of a quoted text or a flow sequence is to the reader.
enum class FlowChar { text, comment, item_break, closed };

// Reads a quoted text, or a flow sequence with the quoted texts in it, one character at a time, so
// one that goes on over many lines is read once. A double quote is escaped by a backslash, a
// single quote by doubling it; a quote opens a quoted text only where an item begins, and in a
// flow sequence a '#' after white space begins a comment that runs to the end of its line.
class FlowScanner {
public:
    // `depth` 1 reads the inside of a flow sequence whose '[' was passed.
    explicit FlowScanner(std::size_t depth = 0) : depth_(depth) {}

    // `next` is the character after `c`, or 0 at the end of a line.
    FlowChar step(char c, char next) {
        const char before = previous_;
        previous_ = c;
        if (skip_) {
            skip_ = false;
            return FlowChar::text;
        }
        if (comment_) {
            comment_ = c != '\n';
            return comment_ ? FlowChar::comment : FlowChar::text;
        }
        if (quote_ != 0) return quoted(c, next);
        if (item_start_ && is_quote(c)) {
            quote_ = c;
            item_start_ = false;
            return FlowChar::text;
        }
        if (c == '#' && is_white(before)) {
            comment_ = true;
            return FlowChar::comment;
        }
        if (c == '[') {
            ++depth_;
            item_start_ = true;
        } else if (c == ']' && depth_ > 0) {
            if (--depth_ == 0) return FlowChar::closed;
        } else if (c == ',') {
            item_start_ = true;
            if (depth_ == 1) return FlowChar::item_break;
        } else if (!is_white(c)) {
            item_start_ = false;
        }
        return FlowChar::text;
    }

    // Past the closing character of `piece`, fed after the pieces before it; none while open.
    std::optional<std::size_t> feed(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (step(piece[i], i + 1 < piece.size() ? piece[i + 1] : 0) == FlowChar::closed) return i + 1;
        }
        return std::nullopt;
    }

private:
    FlowChar quoted(char c, char next) {
        if (quote_ == '"' && c == '\\') {
            skip_ = true;
        } else if (quote_ == '\'' && c == '\'' && next == '\'') {
            skip_ = true;
        } else if (c == quote_) {
            quote_ = 0;
            if (depth_ == 0) return FlowChar::closed;
        }
        return FlowChar::text;
    }

    std::size_t depth_;
    char quote_ = 0;
    char previous_ = 0;
    bool skip_ = false;
    bool comment_ = false;
    bool item_start_ = true;
};

// Past the end of the quoted text or flow sequence that `text` begins with; none when it isn't
// closed in `text`.
std::optional<std::size_t> flow_end(std::string_view text) { return FlowScanner{}.feed(text); }

bool is_comment_or_blank(std::string_view text) {
    const std::string_view rest = trim_start(text);
    return rest.empty() || rest.front() == '#';
}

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

YamlError never_closed(char opening, std::size_t line_number) {
    const std::string_view what = opening == '"' ? "double quote" : opening == '\'' ? "single quote" : "'['";
    return {::fmt::format("line {}: the {} that begins the value is never closed", line_number, what)};
}

YamlError text_after(char opening, std::string_view rest, std::size_t line_number) {
    const std::string_view closing = is_quote(opening) ? "closing quote" : "closing ']'";
    return {::fmt::format("line {}: '{}' after the {}", line_number, trim(rest), closing)};
}

bool is_document_marker(const YamlLine& line) {
    const std::string_view content = trim_end(line.content);
    return line.indent == 0 && (content == "---" || content == "...");
}

// A quoted text or a flow sequence that begins with `text` on `line` and goes on over the lines
// from `pos` on until it is closed, joined by line feeds; `pos` moves past the lines it takes. A
// document marker at the left margin ends the document inside it.
Parsed<std::string> flow_lines(std::span<const YamlLine> lines, std::size_t& pos, std::string_view text,
                               const YamlLine& line) {
    FlowScanner scanner;
    std::string joined(text);
    std::size_t piece = 0;
    std::size_t last_number = line.number;
    std::optional<std::size_t> end = scanner.feed(joined);
    while (!end) {
        if (pos == lines.size() || is_document_marker(lines[pos])) return never_closed(text.front(), line.number);
        piece = joined.size();
        joined += '\n';
        joined += lines[pos].content;
        last_number = lines[pos++].number;
        end = scanner.feed(std::string_view(joined).substr(piece));
    }
    const std::size_t close = piece + *end;
    if (!is_comment_or_blank(std::string_view(joined).substr(close))) {
        return text_after(text.front(), strip_comment(std::string_view(joined).substr(close)), last_number);
    }
    joined.resize(close);
    return joined;
}

// A plain value with the lines from `pos` on that go on with it: lines indented deeper than
// `indent` that are neither comments nor keys, folded into one text (a line break becomes a space,
// each empty line a line feed). A comment ends it; `pos` moves past the lines it takes.
YamlValue plain_lines(std::span<const YamlLine> lines, std::size_t& pos, std::string_view text, std::size_t indent) {
    const std::string_view first = strip_comment(text);
    std::vector<std::string> pieces{std::string(first)};
    bool open = first.size() == text.size();
    for (std::size_t next = pos; open && next < lines.size(); ++next) {
        const std::string_view content = trim(lines[next].content);
        if (content.empty()) {
            pieces.emplace_back();
            continue;
        }
        if (lines[next].indent <= indent || content.front() == '#' || split_key_value(content)) {
            break;
        }
        const std::size_t comment = plain_comment(content);
        pieces.emplace_back(trim_end(content.substr(0, comment)));
        open = comment == std::string_view::npos;
        pos = next + 1;
    }
    while (pieces.size() > 1 && pieces.back().empty()) {
        pieces.pop_back();
    }
    YamlValue value = text_value(fold_pieces(pieces));
    value.bare = true;
    return value;
}

// The value of a key or a sequence item that begins with `text` on `line`, with the lines after it
// that it goes on over; `indent` is that of the key or the dash.
Parsed<YamlValue> read_value(std::span<const YamlLine> lines, std::size_t& pos, std::string_view text,
                             const YamlLine& line, std::size_t indent, std::size_t depth) {
    if (strip_comment(text).empty()) {
        return text_value({});
    }
    if (!opens_flow(text.front())) {
        return plain_lines(lines, pos, text, indent);
    }
    auto joined = flow_lines(lines, pos, text, line);
    if (auto* error = std::get_if<YamlError>(&joined)) {
        return std::move(*error);
    }
    return parse_scalar(std::get<std::string>(joined), line.number, depth);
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
    const std::string_view stripped = strip_comment(value_text);
    if (stripped.starts_with('>') || stripped.starts_with('|')) {
        return text_value(read_block_scalar(lines, pos, key_line.indent, stripped.front() == '>'));
    }
    if (!stripped.empty()) {
        return read_value(lines, pos, value_text, key_line, key_line.indent, depth + 1);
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
    return read_value(lines, pos, item_text, line, indent, depth + 1);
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

// The items of a flow sequence's inside, cut at its commas; commas inside quotes and nested
// sequences stay, comments are left out. Every item before a comma counts, the last one only when
// it is not empty.
std::vector<std::string> flow_items(std::string_view inside) {
    std::vector<std::string> items(1);
    FlowScanner scanner(1);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const FlowChar kind = scanner.step(inside[i], i + 1 < inside.size() ? inside[i + 1] : 0);
        if (kind == FlowChar::item_break) {
            items.emplace_back();
        } else if (kind != FlowChar::comment) {
            items.back() += inside[i];
        }
    }
    for (std::string& item : items) {
        item = std::string(trim(item));
    }
    if (items.back().empty()) {
        items.pop_back();
    }
    return items;
}

Parsed<YamlValue> parse_flow_sequence(std::string_view inside, std::size_t line_number, std::size_t depth) {
    if (depth >= MAX_NESTING) {
        return YamlError{::fmt::format("line {}: unexpected indentation", line_number)};
    }
    YamlList list;
    for (const std::string& item : flow_items(inside)) {
        auto value = parse_scalar(item, line_number, depth + 1);
        if (auto* error = std::get_if<YamlError>(&value)) {
            return std::move(*error);
        }
        list.push_back(std::move(std::get<YamlValue>(value)));
    }
    return YamlValue{std::move(list)};
}

// The character after a backslash at `at` decoded into `out`: the position of the escape's last
// character, or why it can't be read.
std::variant<std::size_t, std::string> decode_escape(std::string_view text, std::size_t at, std::string& out) {
    static constexpr std::pair<char, std::string_view> named[] = {
        {'0', std::string_view("\0", 1)}, {'a', "\a"}, {'b', "\b"}, {'t', "\t"}, {'\t', "\t"}, {'n', "\n"},
        {'v', "\v"}, {'f', "\f"}, {'r', "\r"}, {'e', "\x1b"}, {' ', " "}, {'"', "\""}, {'/', "/"}, {'\\', "\\"},
        {'N', "\u0085"}, {'_', "\u00a0"}, {'L', "\u2028"}, {'P', "\u2029"}};
    const char c = text[at + 1];
    for (const auto& [letter, decoded] : named) {
        if (c == letter) {
            out += decoded;
            return at + 1;
        }
    }
    const std::size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (digits == 0) {
        const bool shown = c > ' ' && c < 0x7F;
        return shown ? ::fmt::format("unknown escape '\\{}' in a double-quoted text", c)
                     : std::string("unknown escape in a double-quoted text");
    }
    const std::string_view hex = text.substr(at + 2, digits);
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
    if (hex.size() != digits || error != std::errc{} || end != hex.data() + hex.size()) {
        return ::fmt::format("'\\{}' needs {} hexadecimal digits", c, digits);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return ::fmt::format("'\\{}{}' is not a Unicode character", c, hex);
    }
    textutil::append_utf8(out, static_cast<char32_t>(code));
    return at + 1 + digits;
}

// One line of a quoted text appended to `text`. Its trailing white space goes unless it is the
// last line or came from an escape; a backslash at its end joins the next line without a space.
// Gives whether the line ended in that backslash, or why it can't be read.
std::variant<bool, std::string> append_quoted_line(std::string& text, std::string_view line, char quote, bool last) {
    const std::size_t line_start = text.size();
    std::size_t kept = line_start;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (quote == '\'' || line[i] != '\\') {
            text += line[i];
            i += quote == '\'' && line[i] == '\'' ? 1 : 0;
            continue;
        }
        if (i + 1 == line.size()) {
            return true;
        }
        auto decoded = decode_escape(line, i, text);
        if (auto* why = std::get_if<std::string>(&decoded)) {
            return std::move(*why);
        }
        i = std::get<std::size_t>(decoded);
        kept = text.size();
    }
    while (!last && text.size() > kept && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return false;
}

// A quoted text's inside, folded as YAML folds a quoted text over several lines: white space around
// a line break goes, the break becomes a space and each empty line after it a line feed. Double
// quotes decode their escapes.
Parsed<YamlValue> unquote(std::string_view inside, char quote, std::size_t line_number) {
    std::string text;
    std::string_view separator;
    std::size_t empty_lines = 0;
    for (std::size_t start = 0, number = 0; start <= inside.size(); ++number) {
        const std::size_t feed = std::min(inside.find('\n', start), inside.size());
        std::string_view line = inside.substr(start, feed - start);
        const bool last = feed == inside.size();
        start = feed + 1;
        if (number > 0) {
            line = trim_start(line);
            if (line.empty() && !last) {
                ++empty_lines;
                continue;
            }
            text += empty_lines > 0 ? std::string(empty_lines, '\n') : std::string(separator);
            empty_lines = 0;
        }
        auto joined = append_quoted_line(text, line, quote, last);
        if (auto* why = std::get_if<std::string>(&joined)) {
            return YamlError{::fmt::format("line {}: {}", line_number, *why)};
        }
        separator = std::get<bool>(joined) ? "" : " ";
    }
    return text_value(std::move(text));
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
        auto value = read_map_value(lines, pos, line, key_value->value, depth);
        if (auto* error = std::get_if<YamlError>(&value)) {
            return std::move(*error);
        }
        mapping.emplace_back(std::string(key_value->key), std::move(std::get<YamlValue>(value)));
    }
    return mapping;
}

Parsed<YamlValue> parse_scalar(std::string_view text, std::size_t line_number, std::size_t depth) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty() || !opens_flow(trimmed.front())) {
        const std::string_view scalar = strip_comment(trimmed);
        YamlValue value = text_value(std::string(scalar));
        value.bare = !scalar.empty();
        return value;
    }
    const std::optional<std::size_t> end = flow_end(trimmed);
    if (!end) {
        return never_closed(trimmed.front(), line_number);
    }
    if (!is_comment_or_blank(trimmed.substr(*end))) {
        return text_after(trimmed.front(), trimmed.substr(*end), line_number);
    }
    const std::string_view inside = trimmed.substr(1, *end - 2);
    if (trimmed.front() == '[') {
        return parse_flow_sequence(inside, line_number, depth);
    }
    return unquote(inside, trimmed.front(), line_number);
}

std::optional<KeyValue> split_key_value(std::string_view content) {
    if (content.empty()) {
        return std::nullopt;
    }
    return is_quote(content.front()) ? split_quoted_key(content) : split_plain_key(content);
}

std::string_view strip_comment(std::string_view text) {
    if (!text.empty() && opens_flow(text.front())) {
        const std::optional<std::size_t> end = flow_end(text);
        return end && is_comment_or_blank(text.substr(*end)) ? text.substr(0, *end) : text;
    }
    if (text.starts_with('#')) {
        return {};
    }
    const std::size_t comment = plain_comment(text);
    return comment == std::string_view::npos ? text : trim_end(text.substr(0, comment));
}

std::optional<std::int64_t> integer_value(const YamlValue& value) {
    const std::string* written = std::get_if<std::string>(&value.node);
    if (value.kind != ScalarKind::integer || !written) return std::nullopt;
    std::string digits;
    std::ranges::copy_if(*written, std::back_inserter(digits), [](char c) { return c != '_'; });
    const bool negative = digits.starts_with('-');
    std::string_view magnitude = digits;
    if (negative || digits.starts_with('+')) magnitude.remove_prefix(1);
    int base = 10;
    if (magnitude.starts_with("0x") || magnitude.starts_with("0o") || magnitude.starts_with("0b")) {
        base = magnitude[1] == 'x' ? 16 : magnitude[1] == 'o' ? 8 : 2;
        magnitude.remove_prefix(2);
    } else if (magnitude.size() > 1 && magnitude.starts_with('0')) {
        base = 8;
        magnitude.remove_prefix(1);
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), number, base);
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude.empty() || error != std::errc{} || end != magnitude.data() + magnitude.size() || number > limit) {
        return std::nullopt;
    }
    return negative ? static_cast<std::int64_t>(0 - number) : static_cast<std::int64_t>(number);
}

std::optional<bool> boolean_value(const YamlValue& value) {
    const std::string* written = std::get_if<std::string>(&value.node);
    if (value.kind != ScalarKind::boolean || !written) return std::nullopt;
    const std::string word = textutil::to_lower(*written);
    if (word == "true" || word == "yes" || word == "on" || word == "y") return true;
    if (word == "false" || word == "no" || word == "off" || word == "n") return false;
    return std::nullopt;
}

}  // namespace qel::yamlx
