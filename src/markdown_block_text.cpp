/*
 * Helpers for the text of a page body: Unicode white space tests and trimming, recognising and
 * parsing decimal numbers independently of the locale, and turning tab-separated text into an HTML
 * table. tsv_table splits the text into rows of trimmed cells and takes the first row as the
 * header. It marks each column whose data cells all parse as numbers with class="num", then writes
 * the escaped cells.
 */
#include "markdown_block_text.h"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>

#include "markdown.h"
#include "markdown_shared.h"

namespace qel::markdown {

namespace {

// Digits with an optional point (at least one digit in all), then an optional exponent.
bool is_decimal_number(std::string_view text) {
    // digits counts digits on both sides of the point, so ".5" and "5." pass while "." alone fails
    // below.
    std::size_t pos = 0;
    std::size_t digits = 0;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
    }
    if (digits == 0) return false;
    // An exponent needs at least one digit: "1e" and "1e+" fail, "1e+3" passes.
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const std::size_t exponent_start = pos;
        while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
        if (pos == exponent_start) return false;
    }
    // The whole text must be consumed, so "12abc" fails.
    return pos == text.size();
}

bool is_decimal_float(std::string_view text) {
    // At most one sign is taken off, so "+-1" fails.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity") ||
           equals_ignoring_ascii_case(text, "nan") || is_decimal_number(text);
}

// strtod with the "C" locale, so the decimal point never depends on the environment.
double c_locale_strtod(const std::string& text) {
    // Created once and kept for the whole process; each call reuses it.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

std::vector<std::string> tab_cells(std::string_view line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab, find gives npos and substr takes the rest of the line. "a\t\tb"
        // gives three cells, the middle one empty.
        cells.emplace_back(trim_white_space(line.substr(start, tab - start)));
        if (tab == std::string_view::npos) return cells;
        start = tab + 1;
    }
}

std::vector<std::vector<std::string>> tsv_rows(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    // The "<=" lets a final line without '\n' be read; a text ending in '\n' reads one empty line,
    // which is skipped, then stops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!trim_white_space(line).empty()) rows.push_back(tab_cells(line));
        start = end + 1;
    }
    return rows;
}

std::string cell_markup(std::string_view tag, bool numeric, std::string_view text) {
    // The cell text is escaped; only the tag and the class are literal markup.
    return ::fmt::format("<{0}{1}>{2}</{0}>", tag, numeric ? " class=\"num\"" : "", escape_html(text));
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t leading_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const DecodedChar c = decode_char(text, pos);
        if (!is_white_space(c.value)) break;
        pos += c.length;
    }
    return pos;
}

std::size_t find_white_space(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedChar c = decode_char(text, pos);
        if (is_white_space(c.value)) return pos;
        pos += c.length;
    }
    return std::string_view::npos;
}

std::string_view trim_white_space(std::string_view text) {
    const std::size_t start = leading_white_space(text);
    std::size_t end = start;
    for (std::size_t pos = start; pos < text.size();) {
        const DecodedChar c = decode_char(text, pos);
        pos += c.length;
        // end follows the last character that is not white space, so trailing white space is left
        // out.
        if (!is_white_space(c.value)) end = pos;
    }
    return text.substr(start, end - start);
}

std::optional<double> parse_decimal_float(std::string_view text) {
    // The check comes first because strtod would also take hexadecimal forms or a leading number
    // followed by other text.
    if (!is_decimal_float(text)) return std::nullopt;
    return c_locale_strtod(std::string(text));
}

bool is_numeric_column(const std::vector<std::vector<std::string>>& rows, std::size_t column) {
    bool any_value = false;
    for (const auto& row : rows) {
        if (column >= row.size()) continue;
        std::string cell(trim_white_space(row[column]));
        if (cell.empty()) continue;
        // A comma counts as a decimal point, so "3,5" is numeric; this changes only the copy, and
        // the table shows the cell as written.
        for (char& c : cell) {
            if (c == ',') c = '.';
        }
        if (!parse_decimal_float(cell)) return false;
        any_value = true;
    }
    // A column with no non-empty cell is not numeric.
    return any_value;
}

std::string tsv_table(std::string_view text) {
    const auto rows = tsv_rows(text);
    if (rows.empty()) return {};
    // The first row is the header; only the rows after it decide which columns are numeric.
    const std::vector<std::vector<std::string>> data(rows.begin() + 1, rows.end());
    // The header sets the column count: extra cells of longer rows are dropped, and shorter rows
    // get empty cells.
    const std::size_t columns = rows.front().size();
    std::vector<bool> numeric(columns);
    for (std::size_t i = 0; i < columns; ++i) numeric[i] = is_numeric_column(data, i);

    std::string out = "<table>\n<thead>\n<tr>";
    for (std::size_t i = 0; i < columns; ++i) out += cell_markup("th", numeric[i], rows.front()[i]);
    out += "</tr>\n</thead>\n<tbody>\n";
    for (const auto& row : data) {
        out += "<tr>";
        for (std::size_t i = 0; i < columns; ++i) {
            out += cell_markup("td", numeric[i], i < row.size() ? std::string_view(row[i]) : std::string_view());
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
    return out;
}

}  // namespace qel::markdown
