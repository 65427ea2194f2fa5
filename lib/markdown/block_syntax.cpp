// What lines of some blocks hold: the start and end of an HTML block, a table row's cells and
// delimiters, an ATX heading's closing sequence.
#include "markdown/block.h"

namespace md::detail {
namespace {

// Only `s` is lowered, so `prefix` must already be lowercase.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(s[i]) != prefix[i]) return false;
    return true;
}

bool contains_ci(std::string_view s, std::string_view needle) {
    for (std::size_t i = 0; i + needle.size() <= s.size(); ++i)
        if (starts_with_ci(s.substr(i), needle)) return true;
    return false;
}

// Kept in ascending order, which the binary search in html_block_start needs.
constexpr std::string_view kBlockTagNames[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center",
    "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset",
    "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5",
    "h6", "head", "header", "hr", "html", "iframe", "legend", "li", "link", "main", "menu",
    "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param", "search", "section",
    "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title", "tr", "track", "ul"};

}  // namespace

// Returns the HTML block kind, 1 to 7, that a line opens, or 0. Kinds 1 to 6 are tried first and
// may interrupt a paragraph; kind 7 may not. A name that reaches the end of `s` counts as ended by
// a line end.
int html_block_start(std::string_view s, bool interrupts_paragraph) {
    if (s.size() < 2 || s[0] != '<') return 0;
    for (std::string_view name : {"<script", "<pre", "<style", "<textarea"}) {
        if (starts_with_ci(s, name)) {
            char after = s.size() > name.size() ? s[name.size()] : '\n';
            if (is_space_or_tab(after) || after == '>' || is_line_end(after)) return 1;
        }
    }
    if (s.starts_with("<!--")) return 2;
    if (s.starts_with("<?")) return 3;
    if (s.starts_with("<![CDATA[")) return 5;
    if (s.size() > 2 && s[1] == '!' && is_ascii_alpha(s[2])) return 4;
    // Closing tags match kind 6 too: `</DIV>` gives the name `div`, ended by '>', so kind 6;
    // `<div/>` ends the name as well.
    std::size_t name_start = s[1] == '/' ? 2 : 1;
    std::size_t name_end = name_start;
    while (name_end < s.size() && is_ascii_alnum(s[name_end])) ++name_end;
    std::string name;
    for (std::size_t i = name_start; i < name_end; ++i) name += ascii_lower(s[i]);
    char after = name_end < s.size() ? s[name_end] : '\n';
    bool ends_name = is_space_or_tab(after) || is_line_end(after) || after == '>' ||
                     (after == '/' && name_end + 1 < s.size() && s[name_end + 1] == '>');
    if (ends_name && std::binary_search(std::begin(kBlockTagNames), std::end(kBlockTagNames), name))
        return 6;
    if (interrupts_paragraph) return 0;
    std::size_t tag_end = s[1] == '/' ? scan_closing_tag(s, 0) : scan_open_tag(s, 0);
    // Any complete tag alone on its line: the names that open kind 1 got there first, and a
    // longer name such as <script-loader> or a self-closing <pre/> is an ordinary tag here.
    if (tag_end == 0 || trim_spaces(s.substr(tag_end)).size() != 0) return 0;
    return 7;
}

// A kind 1 block ends at any of the four closing tags, whichever tag opened it; kinds 6 and 7
// always get false here.
bool html_block_ends(int kind, std::string_view line) {
    switch (kind) {
        case 1:
            return contains_ci(line, "</script>") || contains_ci(line, "</pre>") ||
                   contains_ci(line, "</style>") || contains_ci(line, "</textarea>");
        case 2:
            return line.find("-->") != std::string_view::npos;
        case 3:
            return line.find("?>") != std::string_view::npos;
        case 4:
            return line.find('>') != std::string_view::npos;
        case 5:
            return line.find("]]>") != std::string_view::npos;
        default:
            return false;
    }
}

// Cell ranges of a row, trimmed of spaces and tabs, with one leading and one trailing pipe
// dropped; a backslash shields the next byte, so `\|` does not split. ` | a | b | ` gives `a` and
// `b`, and `a||b` gives an empty middle cell.
std::vector<std::pair<std::size_t, std::size_t>> split_row(std::string_view row) {
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    if (is_cellless_row(row)) return cells;
    std::size_t begin = 0;
    std::size_t end = row.size();
    while (begin < end && is_space_or_tab(row[begin])) ++begin;
    while (end > begin && is_space_or_tab(row[end - 1])) --end;
    if (begin < end && row[begin] == '|') ++begin;
    std::size_t cell_start = begin;
    bool ended_with_pipe = false;
    for (std::size_t i = begin; i < end; ++i) {
        ended_with_pipe = false;
        if (row[i] == '\\' && i + 1 < end) {
            ++i;
        } else if (row[i] == '|') {
            cells.emplace_back(cell_start, i);
            cell_start = i + 1;
            ended_with_pipe = true;
        }
    }
    // The text after the last pipe becomes a cell unless the row ended with a pipe, and a row that
    // found no cells still yields one, even an empty one.
    if (!ended_with_pipe && (cell_start < end || cells.empty())) cells.emplace_back(cell_start, end);
    for (auto& [s, e] : cells) {
        while (s < e && is_space_or_tab(row[s])) ++s;
        while (e > s && is_space_or_tab(row[e - 1])) --e;
    }
    return cells;
}

// Each cell must be dashes with an optional colon at either end: `:-:` is center, `:-` left, `-:`
// right, `-` none. A lone `:` counts only as a left colon and leaves no dashes, so it rejects the
// row, as does a row with no cells.
std::optional<std::vector<Align>> parse_delimiter_row(std::string_view row) {
    if (row.find('|') == std::string_view::npos && row.find('-') == std::string_view::npos) return std::nullopt;
    std::vector<Align> aligns;
    for (auto [s, e] : split_row(row)) {
        std::string_view cell = row.substr(s, e - s);
        bool left = !cell.empty() && cell.front() == ':';
        bool right = cell.size() > 1 && cell.back() == ':';
        std::string_view dashes = cell.substr(left ? 1 : 0, cell.size() - (left ? 1 : 0) - (right ? 1 : 0));
        if (dashes.empty() || dashes.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
        aligns.push_back(left && right ? Align::Center : left ? Align::Left : right ? Align::Right : Align::None);
    }
    if (aligns.empty()) return std::nullopt;
    return aligns;
}

// The trailing run of `#` goes only when a space or tab precedes it or it is the whole content:
// `Title ##` gives `Title`, `C#` stays, and `##` gives empty.
std::string_view strip_closing_hashes(std::string_view content) {
    content = trim_spaces(content);
    std::size_t end = content.size();
    while (end > 0 && content[end - 1] == '#') --end;
    if (end == 0) return {};
    if (end < content.size() && is_space_or_tab(content[end - 1])) return trim_spaces(content.substr(0, end));
    return content;
}

}  // namespace md::detail
