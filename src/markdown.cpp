#include "markdown.h"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <variant>

#include "chart.h"
#include "highlight.h"
#include "images.h"
#include "links.h"
#include "markdown/detail.h"
#include "markdown/html.h"
#include "markdown/parser.h"
#include "page_checks.h"
#include "sequence.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::markdown {

std::string escape_html(std::string_view text) { return textutil::escape_html(text); }

// ---- Plain text of a page body, for language detection ----

namespace {

// Emphasis, strong, strikethrough, link or image (defined with the rendering passes below).
bool is_inline_tag(md::Tag tag);

// Inline elements and code blocks end without a word break.
bool end_adds_space(md::Tag tag) { return !is_inline_tag(tag) && tag != md::Tag::CodeBlock; }

// The walk over a body's events that collects its plain texts.
struct PlainTextWalk {
    std::string before_marker;
    std::string after_marker;
    std::string first_paragraph;
    bool marker_seen = false;
    bool in_first_paragraph = false;
    bool first_paragraph_found = false;
    std::size_t depth = 0;
    std::size_t code_depth = 0;

    std::string& current() { return marker_seen ? after_marker : before_marker; }

    void start(const md::Event& event) {
        if (event.tag == md::Tag::CodeBlock) ++code_depth;
        if (first_paragraph_found) return;
        if (event.tag == md::Tag::Paragraph && depth == 0) {
            first_paragraph_found = true;
            in_first_paragraph = true;
        } else {
            ++depth;
        }
    }

    void end(const md::Event& event) {
        if (event.tag == md::Tag::CodeBlock && code_depth > 0) --code_depth;
        if (event.tag == md::Tag::Paragraph) in_first_paragraph = false;
        if (depth > 0) --depth;
        if (end_adds_space(event.tag)) current() += ' ';
    }

    void text(const std::string& text) {
        if (code_depth > 0) return;
        current() += text;
        if (in_first_paragraph) first_paragraph += text;
    }

    // A line break inside the first paragraph separates words there too: glued words would hide
    // the summary's language.
    void line_break() {
        current() += ' ';
        if (in_first_paragraph) first_paragraph += ' ';
    }

    void visit(const md::Event& event) {
        switch (event.kind) {
            case md::EventKind::Start: start(event); break;
            case md::EventKind::End: end(event); break;
            case md::EventKind::Text: text(event.text); break;
            case md::EventKind::SoftBreak:
            case md::EventKind::HardBreak: line_break(); break;
            case md::EventKind::Html:
            case md::EventKind::InlineHtml:
                if (is_more_marker(event)) marker_seen = true;
                break;
            default: break;
        }
    }
};

}  // namespace

bool is_more_marker(const md::Event& event) {
    if (event.kind != md::EventKind::Html && event.kind != md::EventKind::InlineHtml) return false;
    std::string_view text = trim_white_space(event.text);
    constexpr std::string_view open = "<!--";
    constexpr std::string_view close = "-->";
    if (text.size() < open.size() + close.size() || !text.starts_with(open) || !text.ends_with(close)) return false;
    return trim_white_space(text.substr(open.size(), text.size() - open.size() - close.size())) == "more";
}

PlainTexts markdown_plain_text(std::string_view text) {
    PlainTextWalk walk;
    for (const md::Event& event : md::parse(text)) walk.visit(event);
    if (walk.marker_seen) return {std::move(walk.before_marker), std::move(walk.after_marker), true};
    return {std::move(walk.first_paragraph), std::move(walk.before_marker), false};
}

// ---- Code blocks: errors of the chart and sequence readers, and tab-separated tables ----

namespace {

struct DecodedChar {
    char32_t value;
    std::size_t length;
};

// One UTF-8 character at `pos`; an ill-formed sequence counts as one byte of U+FFFD.
DecodedChar decode_char(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || pos + length > text.size()) return {0xFFFD, 1};
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lower_word[i]) return false;
    }
    return true;
}

// Digits with an optional point (at least one digit in all), then an optional exponent.
bool is_decimal_number(std::string_view text) {
    std::size_t pos = 0;
    std::size_t digits = 0;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
    }
    if (digits == 0) return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const std::size_t exponent_start = pos;
        while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
        if (pos == exponent_start) return false;
    }
    return pos == text.size();
}

bool is_decimal_float(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity") ||
           equals_ignoring_ascii_case(text, "nan") || is_decimal_number(text);
}

// strtod with the "C" locale, so the decimal point never depends on the environment.
double c_locale_strtod(const std::string& text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

std::vector<std::string> tab_cells(std::string_view line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        cells.emplace_back(trim_white_space(line.substr(start, tab - start)));
        if (tab == std::string_view::npos) return cells;
        start = tab + 1;
    }
}

std::vector<std::vector<std::string>> tsv_rows(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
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
        if (!is_white_space(c.value)) end = pos;
    }
    return text.substr(start, end - start);
}

std::optional<double> parse_decimal_float(std::string_view text) {
    if (!is_decimal_float(text)) return std::nullopt;
    return c_locale_strtod(std::string(text));
}

bool is_numeric_column(const std::vector<std::vector<std::string>>& rows, std::size_t column) {
    bool any_value = false;
    for (const auto& row : rows) {
        if (column >= row.size()) continue;
        std::string cell(trim_white_space(row[column]));
        if (cell.empty()) continue;
        for (char& c : cell) {
            if (c == ',') c = '.';
        }
        if (!parse_decimal_float(cell)) return false;
        any_value = true;
    }
    return any_value;
}

std::string tsv_table(std::string_view text) {
    const auto rows = tsv_rows(text);
    if (rows.empty()) return {};
    const std::vector<std::vector<std::string>> data(rows.begin() + 1, rows.end());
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

// ---- Code blocks: the pass that renders every code block ----

namespace {

constexpr std::string_view plain_text_words[] = {"txt", "tsv", "text", "none", "plain"};
constexpr std::string_view terminal_session_words[] = {"linuxcli", "terminal", "console", "shell-session"};
constexpr std::string_view shell_marker_prefixes[] = {"sudo ", "apt ", "apt-get ", "echo ", "cd ",
                                                      "export ", "ls ", "mkdir ", "cp ", "mv ",
                                                      "rm ", "chmod ", "fi", "done"};

constexpr std::uint16_t chart_error_code = 2040;
constexpr std::uint16_t sequence_error_code = 2041;

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view trim_leading_white_space(std::string_view text) {
    return text.substr(leading_white_space(text));
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return lower;
}

// The lines between line feeds, each without a carriage return before its line feed; a final
// line feed starts no further line.
std::vector<std::string_view> guess_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A shebang names the language outright, or says that none of the later tests applies.
GuessedLanguage shebang_language(std::string_view rest) {
    if (contains(rest, "python")) return {GuessedLanguage::Kind::language, "python"};
    if (contains(rest, "sh")) return {GuessedLanguage::Kind::language, "bash"};
    if (contains(rest, "node")) return {GuessedLanguage::Kind::language, "js"};
    return {};
}

std::optional<GuessedLanguage> first_line_guess(const std::vector<std::string_view>& lines) {
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](std::string_view line) { return !trim_white_space(line).empty(); });
    if (first == lines.end() || first->size() < 2) return std::nullopt;
    if (first->starts_with("$ ")) return GuessedLanguage{GuessedLanguage::Kind::terminal_session, {}};
    if (first->starts_with("#!")) return shebang_language(first->substr(2));
    return std::nullopt;
}

bool looks_like_c(std::string_view text, const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
        line = trim_leading_white_space(line);
        if (line.starts_with("#include <") || line.starts_with("#include \"")) return true;
    }
    return contains(text, "int main(") && contains(text, ";");
}

bool looks_like_html(std::string_view text) {
    const std::string lower = ascii_lower(trim_leading_white_space(text));
    if (lower.starts_with("<!doctype html") || lower.starts_with("<html")) return true;
    return lower.starts_with('<') && contains(lower, "</") && contains(lower, ">");
}

bool is_css_declaration(std::string_view line) {
    line = trim_white_space(line);
    return line.ends_with(';') && contains(line, ": ") && !contains(line, "(") && !contains(line, "=");
}

bool looks_like_css(std::string_view text, const std::vector<std::string_view>& lines) {
    if (std::none_of(lines.begin(), lines.end(), is_css_declaration)) return false;
    const bool opens_rule = std::any_of(lines.begin(), lines.end(),
                                        [](std::string_view line) { return trim_white_space(line).ends_with('{'); });
    return opens_rule && has_closing_brace_line(text) && !contains(text, "function") && !contains(text, "=>");
}

bool is_python_marker(std::string_view line) {
    line = trim_leading_white_space(line);
    return line.starts_with("def ") || line.starts_with("import ") ||
           (line.starts_with("from ") && contains(line, " import ")) ||
           (line.starts_with("class ") && trim_white_space(line).ends_with(':')) || line.starts_with("print(") ||
           line.starts_with("elif ");
}

bool looks_like_python(std::string_view text, const std::vector<std::string_view>& lines) {
    const auto markers = std::count_if(lines.begin(), lines.end(), is_python_marker);
    return (markers >= 1 && !contains(text, ";")) || markers >= 2;
}

bool is_shell_marker(std::string_view line) {
    line = trim_leading_white_space(line);
    for (std::string_view prefix : shell_marker_prefixes) {
        if (line.starts_with(prefix) || line == trim_white_space(prefix)) return true;
    }
    return line.starts_with("if [") || (line.starts_with("for ") && contains(line, "; do"));
}

bool looks_like_shell(const std::vector<std::string_view>& lines) {
    const auto markers = std::count_if(lines.begin(), lines.end(), is_shell_marker);
    return markers >= 2 || (markers == 1 && lines.size() == 1);
}

bool looks_like_javascript(std::string_view text) {
    const std::size_t count = count_javascript_lines(text);
    return count >= 2 || (count == 1 && contains(text, ";"));
}

std::string code_wrapper(std::string_view class_attribute, std::string_view body) {
    return ::fmt::format("<pre class=\"highlight\"><code{}>{}</code></pre>\n", class_attribute, body);
}

// Command lines after "$ " are highlighted as shell code, one by one; other lines are output.
// Highlighting that would pass `max_bytes` gives escaped text instead.
std::string terminal_session_markup(std::string_view text, std::size_t max_bytes) {
    const highlight::Syntax* shell = highlight::syntax_name("bash");
    std::string body;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t line_feed = text.find('\n', start);
        const std::size_t end = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
        const std::string_view piece = text.substr(start, end - start);
        start = end;
        if (piece.starts_with("$ ")) {
            const std::string_view command = piece.substr(2);
            body += "<span class=\"hl-prompt\">$ </span>";
            body += shell ? highlight::highlight_code(*shell, command, max_bytes) : escape_html(command);
            continue;
        }
        const std::string_view output = piece.ends_with('\n') ? piece.substr(0, piece.size() - 1) : piece;
        if (!output.empty()) body += ::fmt::format("<span class=\"hl-output\">{}</span>", escape_html(output));
        if (piece.ends_with('\n')) body += '\n';
    }
    return code_wrapper(" class=\"language-linuxcli\"", body);
}

// The markup of a block shown as code, chosen by its lower-cased language word; highlighting
// that would pass `max_bytes` gives escaped text instead.
std::string code_markup(std::string_view language, std::string_view text, std::size_t max_bytes) {
    if (is_one_of(language, terminal_session_words)) return terminal_session_markup(text, max_bytes);
    const highlight::Syntax* syntax =
        language.empty() || is_one_of(language, plain_text_words) ? nullptr : highlight::syntax_name(language);
    if (!syntax) return code_wrapper("", escape_html(text));
    return code_wrapper(::fmt::format(" class=\"language-{}\"", escape_html(language)),
                        highlight::highlight_code(*syntax, text, max_bytes));
}

// The info string up to its first space, comma or left brace, trimmed and lower-cased.
std::string language_word(std::string_view info) {
    return ascii_lower(trim_white_space(info.substr(0, info.find_first_of(" ,{"))));
}

std::string_view first_word(std::string_view info) {
    const std::string_view trimmed = trim_white_space(info);
    return trimmed.substr(0, find_white_space(trimmed));
}

std::optional<chart::ChartKind> chart_kind(std::string_view word) {
    if (word == "bar") return chart::ChartKind::bar;
    if (word == "line") return chart::ChartKind::line;
    if (word == "stack") return chart::ChartKind::stack;
    return std::nullopt;
}

std::string_view note_language(const GuessedLanguage& guess) {
    switch (guess.kind) {
        case GuessedLanguage::Kind::terminal_session: return "linuxcli";
        case GuessedLanguage::Kind::language: return guess.name;
        default: return "text";
    }
}

// Renders the code blocks of one page; block errors become diagnostics placed in the page file.
// Highlighting makes ten times the code or more, so a block is highlighted only while the page's
// blocks stay within the page's HTML limit, and once their markup has passed it (the page is then
// refused) the rest make none.
class CodeBlockPass {
public:
    CodeBlockPass(const MarkdownSource& source, bool guess_code_lang, std::size_t max_html_bytes,
                  std::vector<CodeBlockNote>& notes, std::vector<Diagnostic>& diagnostics)
        : source_(source), lines_(source.text), guess_code_lang_(guess_code_lang), max_html_bytes_(max_html_bytes),
          notes_(notes), diagnostics_(diagnostics) {}

    // The block's markup; none for a chart or diagram with errors, and past the HTML limit.
    std::optional<std::string> markup(const MdEvent& start, std::string_view text) {
        if (made_ > max_html_bytes_) return std::nullopt;
        std::optional<std::string> made = any_markup(start, text);
        if (made) made_ += made->size();
        return made;
    }

private:
    std::optional<std::string> any_markup(const MdEvent& start, std::string_view text) {
        const std::string_view info = start.text;
        const std::string_view word = first_word(info);
        if (const auto kind = chart_kind(word)) return chart_markup(*kind, start, text);
        if (word == "sequence") return sequence_markup(start, text);
        if (word == "tsv") return tsv_table(text);
        const std::string language = language_word(info);
        if (language.empty() && guess_code_lang_) return guessed_markup(start, text);
        return code_markup(language, text, room());
    }

    std::size_t room() const { return max_html_bytes_ - made_; }

    std::optional<std::string> chart_markup(chart::ChartKind kind, const MdEvent& start, std::string_view text) {
        auto parsed = chart::parse_chart(kind, start.text, text);
        if (const auto* errors = std::get_if<std::vector<BlockError>>(&parsed)) {
            report(*errors, chart_error_code, start);
            return std::nullopt;
        }
        const auto& chart = std::get<chart::ParsedChart>(parsed);
        const std::string svg = chart::render_chart(kind, chart.data, chart.options);
        return chart::chart_figure(kind, svg, text, chart.options);
    }

    std::optional<std::string> sequence_markup(const MdEvent& start, std::string_view text) {
        auto parsed = sequence::parse_sequence(start.text, text);
        if (const auto* errors = std::get_if<std::vector<BlockError>>(&parsed)) {
            report(*errors, sequence_error_code, start);
            return std::nullopt;
        }
        return sequence::render_sequence(std::get<sequence::SequenceDiagram>(parsed));
    }

    std::string guessed_markup(const MdEvent& start, std::string_view text) {
        const GuessedLanguage guess = guess_code_language(text);
        const std::string_view language = note_language(guess);
        notes_.push_back({page_position(start).first, std::string(language)});
        return code_markup(language, text, room());
    }

    // Line and column in the page file of the block's first character.
    std::pair<std::uint32_t, std::uint32_t> page_position(const MdEvent& start) {
        return lines_.line_column(source_.body_start + start.start);
    }

    // Errors on line 0 are placed in the info string as it stands after the fence; other lines
    // count bytes from the line's start.
    void report(const std::vector<BlockError>& errors, std::uint16_t code, const MdEvent& start) {
        const std::size_t fence = source_.body_start + start.start;
        const auto [fence_line, fence_column] = page_position(start);
        const std::size_t found =
            fence <= source_.text.size() ? source_.text.find(trim_white_space(start.text), fence) : std::string_view::npos;
        const std::size_t info_position = found == std::string_view::npos ? 0 : found - fence;
        for (const BlockError& error : errors) {
            Diagnostic diagnostic = diag::make_diagnostic(code, error.message);
            diagnostic.line = static_cast<std::uint32_t>(fence_line + error.line);
            const std::uint64_t column_start = error.line == 0 ? fence_column + info_position : 1;
            diagnostic.column = static_cast<std::uint32_t>(column_start + error.offset);
            diagnostic.path = source_.path;
            diagnostics_.push_back(std::move(diagnostic));
        }
    }

    const MarkdownSource& source_;
    diag::LineIndex lines_;
    bool guess_code_lang_;
    std::size_t max_html_bytes_;
    std::size_t made_ = 0;  // bytes of markup the blocks so far have made
    std::vector<CodeBlockNote>& notes_;
    std::vector<Diagnostic>& diagnostics_;
};

}  // namespace

bool has_closing_brace_line(std::string_view text) {
    const auto lines = guess_lines(text);
    return std::any_of(lines.begin(), lines.end(),
                       [](std::string_view line) { return trim_leading_white_space(line).starts_with('}'); });
}

std::size_t count_javascript_lines(std::string_view text) {
    const auto lines = guess_lines(text);
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](std::string_view line) {
        line = trim_leading_white_space(line);
        return line.starts_with("function ") || line.starts_with("const ") || line.starts_with("let ") ||
               line.starts_with("document.") || contains(line, "console.log(") || contains(line, "=> {");
    }));
}

GuessedLanguage guess_code_language(std::string_view text) {
    const auto lines = guess_lines(text);
    if (auto guess = first_line_guess(lines)) return *guess;
    const auto language = [](std::string_view name) { return GuessedLanguage{GuessedLanguage::Kind::language, std::string(name)}; };
    if (looks_like_c(text, lines)) return language("c");
    if (looks_like_html(text)) return language("html");
    if (looks_like_css(text, lines)) return language("css");
    if (looks_like_python(text, lines)) return language("python");
    if (looks_like_shell(lines)) return language("bash");
    if (looks_like_javascript(text)) return language("js");
    return {};
}

std::vector<MdEvent> render_code_block(std::vector<MdEvent> events, const MarkdownSource& source,
                                       bool guess_code_lang, std::vector<CodeBlockNote>& notes,
                                       std::vector<Diagnostic>& diagnostics, std::size_t max_html_bytes) {
    CodeBlockPass pass(source, guess_code_lang, max_html_bytes, notes, diagnostics);
    std::vector<MdEvent> out;
    out.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!events[i].is_start(md::Tag::CodeBlock)) {
            out.push_back(std::move(events[i]));
            continue;
        }
        const MdEvent& start = events[i];
        std::string text;
        for (++i; i < events.size() && !events[i].is_end(md::Tag::CodeBlock); ++i) {
            if (events[i].kind == md::EventKind::Text) text += events[i].text;
        }
        if (auto markup = pass.markup(start, text)) {
            MdEvent html;
            html.kind = md::EventKind::Html;
            html.start = start.start;
            html.end = start.end;
            html.text = std::move(*markup);
            out.push_back(std::move(html));
        }
    }
    return out;
}

// ---- Rendering a page body ----

namespace {

using Events = std::vector<MdEvent>;

// Lines and columns of body offsets, as diag::line_column counts them, in any order: structure
// faults, for one, come innermost first.
class SourcePositions {
public:
    explicit SourcePositions(const MarkdownSource& source) : source_(source), lines_(source.text) {}

    std::pair<std::uint32_t, std::uint32_t> at(std::size_t body_offset) {
        return lines_.line_column(source_.body_start + body_offset);
    }
    std::uint64_t line(std::size_t body_offset) { return at(body_offset).first; }
    const MarkdownSource& source() const { return source_; }

private:
    const MarkdownSource& source_;
    diag::LineIndex lines_;
};

// An event that a pass adds takes the range of the event it stands beside.
MdEvent make_event(md::EventKind kind, std::string text, const MdEvent& beside) {
    MdEvent event;
    event.kind = kind;
    event.text = std::move(text);
    event.start = beside.start;
    event.end = beside.end;
    return event;
}

bool is_inline_tag(md::Tag tag) {
    switch (tag) {
        case md::Tag::Emphasis:
        case md::Tag::Strong:
        case md::Tag::Strikethrough:
        case md::Tag::Link:
        case md::Tag::Image: return true;
        default: return false;
    }
}

// The character that ends just before `pos`; U+FFFD when the bytes there are no whole character.
DecodedChar char_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const DecodedChar c = decode_char(text, start);
    if (start + c.length != pos) return {0xFFFD, 1};
    return c;
}

bool is_ascii_alnum(char c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool is_letter_or_digit(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

// -- Source pre-pass --

// A table delimiter row typed with tabs, such as "|-\t|-|".
bool is_tabbed_delimiter_row(std::string_view line) {
    return line.find('\t') != std::string_view::npos && line.find('|') != std::string_view::npos &&
           line.find('-') != std::string_view::npos && line.find_first_not_of("|-: \t\r") == std::string_view::npos;
}

// -- HTML comments --

// Removes the comments of one HTML text; `inside` carries an unclosed comment over to the next.
std::string strip_comments(std::string_view text, bool& inside, bool& removed) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (inside) {
            const std::size_t close = text.find("-->", pos);
            removed = true;
            if (close == std::string_view::npos) return kept;
            pos = close + 3;
            inside = false;
        } else {
            const std::size_t open = text.find("<!--", pos);
            if (open == std::string_view::npos) {
                kept += text.substr(pos);
                return kept;
            }
            kept += text.substr(pos, open - pos);
            pos = open + 4;
            inside = true;
            removed = true;
        }
    }
    return kept;
}

// -- Links --

bool is_page_link(std::string_view url) { return url.starts_with('#') || links::is_internal_url(url); }

void resolve_links(Events& events, std::string_view link_base, SourcePositions& positions,
                   std::vector<LinkRef>& found) {
    for (MdEvent& event : events) {
        if (event.is_start(md::Tag::Image)) {
            event.text = links::resolve_link(link_base, event.text);
        } else if (event.is_start(md::Tag::Link) && event.link_kind != md::LinkKind::Email) {
            event.text = links::resolve_link(link_base, event.text);
            if (is_page_link(event.text)) found.push_back({event.text, positions.line(event.start)});
        }
    }
}

// -- Heading ids, anchors and old ids --

// `next_number` remembers, per base, the number after the last one given: every number below it
// is taken already, so many headings with the same text cost no more than one each.
std::string unique_heading_id(std::string_view text, std::set<std::string>& ids,
                              std::map<std::string, std::uint64_t>& next_number) {
    std::string base = text::slugify(text);
    if (base.empty()) base = "section";
    std::string candidate = base;
    if (ids.contains(candidate)) {
        std::uint64_t& n = next_number.try_emplace(base, 2).first->second;
        do candidate = ::fmt::format("{}-{}", base, n++);
        while (ids.contains(candidate));
    }
    ids.insert(candidate);
    return candidate;
}

void nest_toc_entry(std::vector<TocEntry>& toc, TocEntry entry) {
    std::vector<TocEntry>* list = &toc;
    while (!list->empty() && list->back().level < entry.level) list = &list->back().children;
    list->push_back(std::move(entry));
}

bool is_toc_level(std::uint8_t level) { return level >= 2 && level <= 4; }

std::string heading_anchor(std::string_view id) {
    return ::fmt::format(
        " <a class=\"anchor\" href=\"#{}\" aria-label=\"Link to this section\">#</a>"
        " <a class=\"top\" href=\"#\" aria-label=\"Back to top\">\u2191</a>",
        escape_html(id));
}

// Takes the "old-id" attributes off a heading; gives their values.
std::vector<std::string> take_old_ids(MdEvent& heading) {
    if (heading.extra().attributes.empty()) return {};
    std::vector<std::string> old_ids;
    std::vector<md::Attribute>& attributes = heading.mutable_extra().attributes;
    std::erase_if(attributes, [&](md::Attribute& attribute) {
        if (attribute.key != "old-id") return false;
        if (attribute.value) old_ids.push_back(std::move(*attribute.value));
        return true;
    });
    return old_ids;
}

// A link to the heading and back to the top inside headings of levels 2 to 4, and an empty span
// for every former id, so old links to the page keep working.
Events add_heading_markup(Events events) {
    Events out;
    out.reserve(events.size());
    std::optional<std::string> anchor;
    for (MdEvent& event : events) {
        if (event.is_start(md::Tag::Heading)) {
            std::vector<std::string> old_ids = take_old_ids(event);
            if (is_toc_level(event.level)) anchor = heading_anchor(event.extra().id.value_or(""));
            out.push_back(std::move(event));
            const std::size_t start = out.size() - 1;
            for (const std::string& old_id : old_ids) {
                out.push_back(make_event(md::EventKind::InlineHtml,
                                         ::fmt::format("<span id=\"{}\"></span>", escape_html(old_id)), out[start]));
            }
            continue;
        }
        if (event.is_end(md::Tag::Heading) && anchor) {
            out.push_back(make_event(md::EventKind::InlineHtml, std::move(*anchor), event));
            anchor.reset();
        }
        out.push_back(std::move(event));
    }
    return out;
}

// -- Autolinks --

struct FoundLink {
    std::size_t start;
    std::size_t end;
    std::string destination;
};

// The length of the address prefix at the start of the text, 0 when there is none.
std::size_t web_prefix_length(std::string_view text) {
    for (std::string_view prefix : {"https://", "http://", "www."}) {
        if (text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix)) {
            return prefix.size();
        }
    }
    return 0;
}

bool may_start_address(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    const char32_t c = char_before(text, pos).value;
    return is_white_space(c) || c == '"' || c == '\'' || c == '(' || c == '*' || c == '_' || c == '~';
}

// The end of an entity-like run "&name;" that ends the candidate, when there is one.
std::optional<std::size_t> trailing_entity_start(std::string_view candidate) {
    std::size_t pos = candidate.size() - 1;  // the ';'
    while (pos > 0) {
        const DecodedChar c = char_before(candidate, pos);
        if (c.value == '&') return pos - 1;
        if (!is_letter_or_digit(c.value)) return std::nullopt;
        pos -= c.length;
    }
    return std::nullopt;
}

bool is_sentence_punctuation(char c) { return std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos; }

// Characters that trimming may take off the end of an address.
bool may_be_trimmed(char c) { return is_sentence_punctuation(c) || c == ')' || c == ';' || c == '&'; }

bool is_host_char(char32_t c) { return is_letter_or_digit(c) || c == '-' || c == '.' || c == '_'; }

// Finds the web addresses of one text in one forward scan. The candidates that start before the
// same white space share its end, so the run of host characters and the sentence punctuation
// before that end are found once for all of them.
class WebAddressScan {
public:
    explicit WebAddressScan(std::string_view text) : text_(text) {}

    // The addresses in order; the scan ends once it has found more than `max_links`.
    std::vector<FoundLink> run(std::size_t max_links) {
        std::vector<FoundLink> found;
        for (std::size_t pos = 0; pos < text_.size() && found.size() <= max_links;) {
            const std::size_t prefix = web_prefix_length(text_.substr(pos));
            if (prefix == 0 || !may_start_address(text_, pos)) {
                pos += decode_char(text_, pos).length;
                continue;
            }
            move_stop(pos);
            const std::optional<std::size_t> end = address_end(pos, pos + prefix);
            if (!end) {
                pos += prefix;
                continue;
            }
            const std::string_view address = text_.substr(pos, *end - pos);
            found.push_back({pos, *end, prefix == 4 ? ::fmt::format("http://{}", address) : std::string(address)});
            pos = *end;
        }
        return found;
    }

private:
    std::string_view text_;
    std::size_t stop_ = 0;         // the first white space or '<' at or after the candidate
    std::size_t punctuation_ = 0;  // where the sentence punctuation just before stop_ begins
    std::size_t run_start_ = 0;    // a run of host characters, [run_start_, run_end_)
    std::size_t run_end_ = 0;

    void move_stop(std::size_t pos) {
        if (stop_ > pos) return;  // a candidate starts with its prefix, never at a stop
        stop_ = pos;
        while (stop_ < text_.size() && text_[stop_] != '<' && !is_white_space(decode_char(text_, stop_).value)) {
            stop_ += decode_char(text_, stop_).length;
        }
        punctuation_ = stop_;
        while (punctuation_ > pos && is_sentence_punctuation(text_[punctuation_ - 1])) --punctuation_;
    }

    std::size_t host_run_end(std::size_t from) {
        if (from >= run_start_ && from < run_end_) return run_end_;
        run_start_ = run_end_ = from;
        while (run_end_ < stop_) {
            const DecodedChar c = decode_char(text_, run_end_);
            if (!is_host_char(c.value)) break;
            run_end_ += c.length;
        }
        return run_end_;
    }

    // The end of the candidate from `start` once trailing punctuation, unbalanced ')' and a final
    // entity-like run are taken off.
    std::size_t trimmed_end(std::size_t start) {
        std::size_t end = std::max(start, punctuation_);
        std::optional<std::ptrdiff_t> unbalanced;  // counted only when a ')' ends the candidate
        while (end > start) {
            const char last = text_[end - 1];
            if (is_sentence_punctuation(last)) {
                --end;
            } else if (last == ')') {
                if (!unbalanced) {
                    const std::string_view candidate = text_.substr(start, end - start);
                    unbalanced = std::count(candidate.begin(), candidate.end(), ')') -
                                 std::count(candidate.begin(), candidate.end(), '(');
                }
                if (*unbalanced <= 0) break;
                --end;
                --*unbalanced;
            } else if (last == ';') {
                const std::optional<std::size_t> entity = trailing_entity_start(text_.substr(start, end - start));
                if (!entity) break;
                end = start + *entity;
            } else {
                break;
            }
        }
        return end;
    }

    // The end of the address from `start` whose host begins at `host`, or nothing when the
    // candidate is no address. The host must lie in the run of host characters after the prefix.
    std::optional<std::size_t> address_end(std::size_t start, std::size_t host) {
        if (host >= stop_ || text_[host] == '.') return std::nullopt;
        const std::size_t run_end = host_run_end(host);
        const bool run_ends_host = run_end < stop_ && std::string_view("/?:#").find(text_[run_end]) != std::string_view::npos;
        if (run_end < stop_ && !run_ends_host && !may_be_trimmed(text_[run_end])) return std::nullopt;
        const std::size_t end = trimmed_end(start);
        if (end <= host || (end > run_end && !run_ends_host)) return std::nullopt;
        const std::string_view host_part = text_.substr(host, std::min(end, run_end) - host);
        if (host_part.find('.') == std::string_view::npos || host_part.back() == '.') return std::nullopt;
        return end;
    }
};

bool is_local_part_char(char c) {
    return is_ascii_alnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
}
bool is_domain_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; }

std::optional<FoundLink> email_at(std::string_view text, std::size_t at) {
    std::size_t start = at;
    while (start > 0 && is_local_part_char(text[start - 1])) --start;
    if (start == at) return std::nullopt;
    if (start > 0) {
        const char32_t before = char_before(text, start).value;
        if (is_letter_or_digit(before) || before == '/' || before == ':' || before == '@') return std::nullopt;
    }
    std::size_t end = at + 1;
    while (end < text.size() && is_domain_char(text[end])) ++end;
    while (end > at + 1 && (text[end - 1] == '-' || text[end - 1] == '.' || text[end - 1] == '_')) --end;
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    if (domain.empty() || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
        domain.find("..") != std::string_view::npos || (end < text.size() && text[end] == '@')) {
        return std::nullopt;
    }
    return FoundLink{start, end, ::fmt::format("mailto:{}", text.substr(start, end - start))};
}

// Whether the link overlaps one of `sorted`, links in order that do not overlap each other.
bool overlaps_any(const FoundLink& link, std::span<const FoundLink> sorted) {
    auto after = std::upper_bound(sorted.begin(), sorted.end(), link.start,
                                  [](std::size_t start, const FoundLink& other) { return start < other.end; });
    return after != sorted.end() && after->start < link.end;
}

// The web and mail addresses of a text in order, at most `max_links` + 1 of them: a text with more
// makes too many elements in any case.
std::vector<FoundLink> find_autolinks(std::string_view text, std::size_t max_links) {
    std::vector<FoundLink> found = WebAddressScan(text).run(max_links);
    const std::size_t web_links = found.size();
    std::size_t emails_end = 0;  // the mail addresses taken end here at most; each one's '@' is after the last's
    for (std::size_t at = text.find('@'); at != std::string_view::npos && found.size() <= max_links; at = text.find('@', at + 1)) {
        std::optional<FoundLink> email = email_at(text, at);
        if (!email || email->start < emails_end || overlaps_any(*email, std::span(found).first(web_links))) continue;
        emails_end = email->end;
        found.push_back(std::move(*email));
    }
    if (found.size() > web_links) {
        std::sort(found.begin(), found.end(), [](const FoundLink& a, const FoundLink& b) { return a.start < b.start; });
    }
    return found;
}

void append_text(Events& out, std::string_view text, const MdEvent& from) {
    if (text.empty()) return;
    MdEvent event = make_event(md::EventKind::Text, std::string(text), from);
    out.push_back(std::move(event));
}

void append_autolinked_text(Events& out, const MdEvent& text_event, const std::vector<FoundLink>& found) {
    const std::string_view text = text_event.text;
    std::size_t done = 0;
    for (const FoundLink& link : found) {
        append_text(out, text.substr(done, link.start - done), text_event);
        MdEvent start = make_event(md::EventKind::Start, link.destination, text_event);
        start.tag = md::Tag::Link;
        start.link_kind = md::LinkKind::Autolink;
        out.push_back(std::move(start));
        append_text(out, text.substr(link.start, link.end - link.start), text_event);
        MdEvent end = make_event(md::EventKind::End, "", text_event);
        end.tag = md::Tag::Link;
        out.push_back(std::move(end));
        done = link.end;
    }
    append_text(out, text.substr(done), text_event);
}

// Inline elements whose text is never linked: links themselves, code and raw text.
bool is_unlinked_element(std::string_view name) {
    static constexpr std::string_view kNames[] = {"a", "code", "kbd", "pre", "samp", "script", "style", "textarea"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The position of the '>' that ends the tag opened at `lt` (quoted attribute values skipped), or
// the text's size when it does not end.
std::size_t tag_end(std::string_view html, std::size_t lt) {
    char quote = 0;
    for (std::size_t pos = lt + 1; pos < html.size(); ++pos) {
        const char c = html[pos];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return pos;
        }
    }
    return html.size();
}

// How much an inline HTML event opens unlinked elements: +1 for each opening tag, -1 for each
// closing tag. The parser's inline HTML is one tag; reading tag after tag keeps the program's own
// markup, such as a heading's anchor links, from leaving an element open.
int element_depth_change(std::string_view html) {
    int change = 0;
    for (std::size_t lt = html.find('<'); lt < html.size(); lt = html.find('<', tag_end(html, lt))) {
        const bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
        std::string name;
        for (std::size_t pos = lt + (closing ? 2 : 1); pos < html.size() && is_ascii_alnum(html[pos]); ++pos) {
            name += static_cast<char>(html[pos] >= 'A' && html[pos] <= 'Z' ? html[pos] + 32 : html[pos]);
        }
        if (!is_unlinked_element(name)) continue;
        const std::size_t end = tag_end(html, lt);
        if (closing) {
            --change;
        } else if (end == html.size() || html[end - 1] != '/') {
            ++change;
        }
    }
    return change;
}

void step_depth(std::size_t& depth, int change) {
    while (change > 0) ++depth, --change;
    while (change < 0 && depth > 0) --depth, ++change;
}

// Addresses in text made links. Each makes up to four events, so the events may pass
// `max_events`: then none, and the offset of the text where they did.
md::BoundedEvents add_autolinks(Events events, std::size_t max_events) {
    Events out;
    out.reserve(events.size());
    std::size_t link_depth = 0;
    std::size_t element_depth = 0;
    for (std::size_t at = 0; at < events.size(); ++at) {
        MdEvent& event = events[at];
        const bool is_link_or_image = event.tag == md::Tag::Link || event.tag == md::Tag::Image;
        if (is_link_or_image && event.kind == md::EventKind::Start) step_depth(link_depth, 1);
        if (is_link_or_image && event.kind == md::EventKind::End) step_depth(link_depth, -1);
        if (event.kind == md::EventKind::InlineHtml) step_depth(element_depth, element_depth_change(event.text));
        if (event.kind == md::EventKind::Text && link_depth == 0 && element_depth == 0) {
            const std::size_t room = max_events - std::min(max_events, out.size() + events.size() - at);
            const std::vector<FoundLink> found = find_autolinks(event.text, room / 4);
            if (found.size() > room / 4) return {{}, event.start};
            if (!found.empty()) {
                append_autolinked_text(out, event, found);
                continue;
            }
        }
        out.push_back(std::move(event));
    }
    return {std::move(out), std::nullopt};
}

// -- Images --

std::string placeholder(std::size_t index) {
    return ::fmt::format("{}{}{}", IMAGE_PLACEHOLDER_OPEN, index, IMAGE_PLACEHOLDER_CLOSE);
}

// Digits with an optional leading '+', as a number no greater than `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const std::optional<std::uint64_t> value = parse_unsigned(text, UINT32_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// A width limit "200" or a box "200x150"; false when a part cannot be read.
bool read_size_limit(std::string_view value, ImageRef& image) {
    const std::size_t x = value.find('x');
    if (x == std::string_view::npos) {
        const std::optional<std::uint32_t> width = parse_u32(value);
        if (!width) return false;
        image.max_kind = 0;
        image.max_width = *width;
        return true;
    }
    const std::optional<std::uint32_t> width = parse_u32(value.substr(0, x));
    const std::optional<std::uint32_t> height = parse_u32(value.substr(x + 1));
    if (!width || !height) return false;
    image.max_kind = 1;
    image.max_width = *width;
    image.max_height = *height;
    return true;
}

std::string_view strip_quotes(std::string_view value) {
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return value;
}

// Applies one attribute token; gives the problem's message when it cannot be used.
std::optional<std::string> apply_image_attribute(std::string_view token, ImageRef& image) {
    if (token.starts_with('#')) {
        image.id = std::string(token.substr(1));
        return std::nullopt;
    }
    if (token.starts_with('.')) {
        image.classes.emplace_back(token.substr(1));
        return std::nullopt;
    }
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) {
        return ::fmt::format("can't read image attribute '{}'; use #id, .class or key=value", token);
    }
    const std::string_view key = token.substr(0, equals);
    const std::string_view value = strip_quotes(token.substr(equals + 1));
    if (key == "max") {
        if (read_size_limit(value, image)) return std::nullopt;
        return ::fmt::format("can't read max={}; use a width, max=200, or a box, max=200x150", value);
    }
    if (key == "focus") {
        image.focus = std::string(value);
        return std::nullopt;
    }
    if (key == "style") return std::string("style= is not allowed on images; use a class and CSS");
    return ::fmt::format("unknown image attribute '{}'; known: focus, max", key);
}

Diagnostic image_attribute_diagnostic(SourcePositions& positions, std::size_t offset, std::string message) {
    Diagnostic diagnostic = diag::make_diagnostic(2030, std::move(message));
    const auto [line, column] = positions.at(offset);
    diagnostic.path = positions.source().path;
    diagnostic.line = line;
    diagnostic.column = column;
    return diagnostic;
}

struct AttributeToken {
    std::size_t offset;  // in the group
    std::string_view text;
};

// The tokens of an attribute group "{...}" (without its braces), split at spaces; no more than
// `max_tokens` + 1 of them.
std::vector<AttributeToken> attribute_tokens(std::string_view group, std::size_t max_tokens) {
    std::vector<AttributeToken> tokens;
    for (std::size_t pos = 0; pos < group.size() && tokens.size() <= max_tokens;) {
        std::size_t end = group.find(' ', pos);
        if (end == std::string_view::npos) end = group.size();
        if (end > pos) tokens.push_back({pos, group.substr(pos, end - pos)});
        pos = end + 1;
    }
    return tokens;
}

// The body offset of each token's first character. Escapes and entities make the text shorter
// than its source; then the tokens are counted off in the source group instead.
std::vector<std::size_t> attribute_token_offsets(const MdEvent& text_event, const std::vector<AttributeToken>& tokens,
                                                 const MarkdownSource& source) {
    std::vector<std::size_t> offsets;
    for (const AttributeToken& token : tokens) offsets.push_back(text_event.start + 1 + token.offset);
    const std::size_t source_start = source.body_start + text_event.start;
    const std::size_t source_length = text_event.end - text_event.start;
    if (source_length == text_event.text.size() || source_start + source_length > source.text.size()) return offsets;
    const std::string_view written = source.text.substr(source_start, source_length);
    const std::size_t close = written.find('}');
    if (!written.starts_with('{') || close == std::string_view::npos) return offsets;
    const std::vector<AttributeToken> written_tokens = attribute_tokens(written.substr(1, close - 1), tokens.size());
    if (written_tokens.size() != tokens.size()) return offsets;
    for (std::size_t i = 0; i < tokens.size(); ++i) offsets[i] = text_event.start + 1 + written_tokens[i].offset;
    return offsets;
}

// Reads "{...}" at the start of the text event after an image; gives what follows the '}'. Its
// tokens are elements of the page: none when they are more than `tokens_left`, which they use up.
std::optional<std::string> read_image_attributes(const MdEvent& text_event, SourcePositions& positions, ImageRef& image,
                                                 std::vector<Diagnostic>& diagnostics, std::size_t& tokens_left) {
    const std::string_view text = text_event.text;
    const std::size_t close = text.find('}');
    const std::vector<AttributeToken> tokens = attribute_tokens(text.substr(1, close - 1), tokens_left);
    if (tokens.size() > tokens_left) return std::nullopt;
    tokens_left -= tokens.size();
    const std::vector<std::size_t> offsets = attribute_token_offsets(text_event, tokens, positions.source());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::optional<std::string> problem = apply_image_attribute(tokens[i].text, image);
        if (problem) diagnostics.push_back(image_attribute_diagnostic(positions, offsets[i], std::move(*problem)));
    }
    return std::string(text.substr(close + 1));
}

bool is_attribute_group(const MdEvent& event) {
    return event.kind == md::EventKind::Text && event.text.starts_with('{') &&
           event.text.find('}') != std::string::npos;
}

// The image pass: images become placeholders and ImageRefs; one alone in its paragraph (or
// alone in a link alone in its paragraph) becomes a figure in place of the paragraph.
class ImagePass {
public:
    // The images' attribute tokens may number `max_tokens`.
    ImagePass(SourcePositions& positions, std::vector<ImageRef>& images, std::vector<Diagnostic>& diagnostics,
              std::size_t max_tokens)
        : positions_(positions), images_(images), diagnostics_(diagnostics), tokens_left_(max_tokens) {}

    // The events with image placeholders; none when the attribute tokens passed their limit, and
    // the offset of the group where they did.
    md::BoundedEvents run(Events events) {
        in_ = std::move(events);
        out_.reserve(in_.size());
        for (pos_ = 0; pos_ < in_.size() && !too_large_at_;) {
            if (in_[pos_].is_start(md::Tag::Image)) {
                image();
            } else {
                out_.push_back(std::move(in_[pos_++]));
            }
        }
        if (too_large_at_) return {{}, too_large_at_};
        return {std::move(out_), std::nullopt};
    }

private:
    SourcePositions& positions_;
    std::vector<ImageRef>& images_;
    std::vector<Diagnostic>& diagnostics_;
    std::size_t tokens_left_;
    std::optional<std::size_t> too_large_at_;
    Events in_;
    Events out_;
    std::size_t pos_ = 0;

    bool input_is_end(std::size_t offset, md::Tag tag) const {
        return pos_ + offset < in_.size() && in_[pos_ + offset].is_end(tag);
    }
    bool output_is_start(std::size_t back, md::Tag tag) const {
        return out_.size() > back && out_[out_.size() - 1 - back].is_start(tag);
    }

    // The image's own end: an image inside the description has an end of its own.
    std::size_t matching_image_end() const {
        std::size_t depth = 0;
        std::size_t end = pos_ + 1;
        for (; end < in_.size(); ++end) {
            if (in_[end].is_start(md::Tag::Image)) ++depth;
            if (in_[end].is_end(md::Tag::Image) && depth-- == 0) break;
        }
        return end;
    }

    void image() {
        const MdEvent start = std::move(in_[pos_]);
        const std::size_t end = matching_image_end();
        ImageRef ref;
        ref.src = start.text;
        ref.title = start.extra().title;
        ref.alt = events_plain_text(std::span<const MdEvent>(in_.data() + pos_ + 1, end - pos_ - 1));
        ref.line = positions_.line(start.start);
        pos_ = std::min(end + 1, in_.size());

        std::optional<MdEvent> rest;
        if (pos_ < in_.size() && is_attribute_group(in_[pos_])) {
            MdEvent& group = in_[pos_++];
            std::optional<std::string> after = read_image_attributes(group, positions_, ref, diagnostics_, tokens_left_);
            if (!after) {
                too_large_at_ = group.start;
                return;
            }
            if (!after->empty()) rest = make_event(md::EventKind::Text, std::move(*after), group);
        }
        const bool blank_rest = !rest || trim_white_space(rest->text).empty();
        const std::size_t index = images_.size();
        if (blank_rest && output_is_start(0, md::Tag::Paragraph) && input_is_end(0, md::Tag::Paragraph)) {
            out_.pop_back();
            pos_ += 1;
            figure(std::move(ref), start);
        } else if (blank_rest && output_is_start(0, md::Tag::Link) && output_is_start(1, md::Tag::Paragraph) &&
                   input_is_end(0, md::Tag::Link) && input_is_end(1, md::Tag::Paragraph)) {
            ref.link = out_.back().text;
            out_.pop_back();
            out_.pop_back();
            pos_ += 2;
            figure(std::move(ref), start);
        } else {
            images_.push_back(std::move(ref));
            out_.push_back(make_event(md::EventKind::InlineHtml, placeholder(index), start));
            if (rest) out_.push_back(std::move(*rest));
        }
    }

    void figure(ImageRef ref, const MdEvent& start) {
        ref.figure = true;
        out_.push_back(make_event(md::EventKind::Html, placeholder(images_.size()) + "\n", start));
        images_.push_back(std::move(ref));
    }
};

// -- Summary --

// Nesting depth as the summary counts it: every start adds one, every end takes one away.
void step_nesting(std::size_t& depth, const MdEvent& event) {
    if (event.kind == md::EventKind::Start) ++depth;
    if (event.kind == md::EventKind::End && depth > 0) --depth;
}

std::optional<std::size_t> find_more_marker(const Events& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (is_more_marker(events[i])) return i;
    }
    return std::nullopt;
}

struct EventSpan {
    std::size_t first;
    std::size_t last;  // included
};

// The first paragraph at nesting depth 0, from its start through its end.
std::optional<EventSpan> first_top_level_paragraph(const Events& events) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (depth == 0 && events[i].is_start(md::Tag::Paragraph)) {
            for (std::size_t j = i + 1; j < events.size(); ++j) {
                if (events[j].is_end(md::Tag::Paragraph)) return EventSpan{i, j};
            }
            return std::nullopt;
        }
        step_nesting(depth, events[i]);
    }
    return std::nullopt;
}

MdEvent end_of(const MdEvent& start) {
    MdEvent end;
    end.kind = md::EventKind::End;
    end.tag = start.tag;
    end.level = start.level;
    end.ordered = start.ordered;
    return end;
}

// A summary cut inside a paragraph, list or block quote gets the ends of every element still
// open, innermost first, so that listing pages showing summaries stay well-formed.
void close_open_elements(Events& events) {
    std::vector<const MdEvent*> open;
    for (const MdEvent& event : events) {
        if (event.kind == md::EventKind::Start) open.push_back(&event);
        if (event.kind == md::EventKind::End && !open.empty()) open.pop_back();
    }
    Events ends;
    for (auto it = open.rbegin(); it != open.rend(); ++it) ends.push_back(end_of(**it));
    for (MdEvent& end : ends) events.push_back(std::move(end));
}

// The summary's events keep their ranges, so that a fault in its HTML is placed in the page file.
Events copy_events(const Events& events, std::size_t first, std::size_t end) {
    return Events(events.begin() + static_cast<std::ptrdiff_t>(first), events.begin() + static_cast<std::ptrdiff_t>(end));
}

Events select_summary(const Events& events, std::optional<std::size_t> marker) {
    if (marker) {
        Events summary = copy_events(events, 0, *marker);
        close_open_elements(summary);
        return summary;
    }
    const std::optional<EventSpan> paragraph = first_top_level_paragraph(events);
    if (!paragraph) return {};
    return copy_events(events, paragraph->first, paragraph->last + 1);
}

// Where the summary-language div closes after a marker: just before a marker at depth 0, else
// right after the end that brings the nesting back to depth 0, never inside a paragraph.
std::size_t summary_div_close(const Events& events, std::size_t marker) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < marker; ++i) step_nesting(depth, events[i]);
    if (depth == 0) return marker;
    for (std::size_t i = marker + 1; i < events.size(); ++i) {
        step_nesting(depth, events[i]);
        if (depth == 0) return i + 1;
    }
    return events.size();
}

void insert_html(Events& events, std::size_t at, std::string text) {
    MdEvent event;
    event.kind = md::EventKind::Html;
    event.text = std::move(text);
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(at), std::move(event));
}

// Wraps the summary part of the body in a div that names its language and its direction, which
// may differ from the page's.
void mark_summary_language(Events& events, std::optional<std::size_t> marker, std::string_view lang) {
    std::size_t open = 0;
    std::size_t close = 0;
    if (marker) {
        if (*marker == 0) return;
        close = summary_div_close(events, *marker);
    } else {
        const std::optional<EventSpan> paragraph = first_top_level_paragraph(events);
        if (!paragraph) return;
        open = paragraph->first;
        close = paragraph->last + 1;
    }
    insert_html(events, close, "</div>\n");
    insert_html(events, open, ::fmt::format("<div lang=\"{}\" dir=\"{}\">\n", escape_html(lang),
                                            text::runs_right_to_left(lang) ? "rtl" : "ltr"));
}

// Footnote numbers as the writer gives them: by first appearance of a reference or definition.
std::map<std::string, std::size_t> footnote_numbers(const Events& events) {
    std::map<std::string, std::size_t> numbers;
    for (const MdEvent& event : events) {
        if (event.kind == md::EventKind::FootnoteReference || event.is_start(md::Tag::FootnoteDefinition)) {
            numbers.try_emplace(md::detail::normalize_label(event.text), numbers.size() + 1);
        }
    }
    return numbers;
}

// The summary holds no footnotes, so its references are written without links.
void unlink_footnote_references(Events& summary, const std::map<std::string, std::size_t>& numbers) {
    for (MdEvent& event : summary) {
        if (event.kind != md::EventKind::FootnoteReference) continue;
        const auto it = numbers.find(md::detail::normalize_label(event.text));
        const std::size_t number = it == numbers.end() ? 0 : it->second;
        event.kind = md::EventKind::InlineHtml;
        event.text = ::fmt::format("<sup class=\"footnote-reference\">{}</sup>", number);
    }
}

// -- Writing --

// The writer's markup replaced by the program's own for breaks, rules and task markers.
MdEvent substitute_markup(MdEvent event) {
    switch (event.kind) {
        case md::EventKind::HardBreak: return make_event(md::EventKind::InlineHtml, "<br>\n", event);
        case md::EventKind::Rule: return make_event(md::EventKind::Html, "<hr>\n", event);
        case md::EventKind::TaskMarker:
            return make_event(md::EventKind::InlineHtml,
                            event.checked ? "<input disabled=\"\" type=\"checkbox\" checked=\"\">\n"
                                          : "<input disabled=\"\" type=\"checkbox\">\n",
                            event);
        default: return event;
    }
}

bool closes_task_label(const MdEvent& event) {
    if (event.kind == md::EventKind::Html) return true;
    return (event.kind == md::EventKind::Start || event.kind == md::EventKind::End) && !is_inline_tag(event.tag);
}

std::string megabytes(std::size_t bytes) { return ::fmt::format("{} MB", bytes >> 20); }

// A page past the limits on what one page may make, named with the limit it passed (`grown`).
Diagnostic too_large_diagnostic(std::string path, std::string_view grown, const MarkdownOptions& options) {
    Diagnostic diagnostic = diag::make_diagnostic(2005, ::fmt::format("the page is too large to convert: {}", grown));
    diagnostic.path = std::move(path);
    diagnostic.notes.push_back(::fmt::format(
        "A page may make {} Markdown elements (lines, headings, links, emphasis and the like) and {} of HTML; split it into smaller pages.",
        text::group_thousands(options.max_elements), megabytes(options.max_html_bytes)));
    return diagnostic;
}

// A page whose Markdown passed the limit on its elements at `offset`.
Diagnostic too_many_elements(const MarkdownSource& source, SourcePositions& positions, std::size_t offset,
                              const MarkdownOptions& options) {
    Diagnostic refused = too_large_diagnostic(
        source.path, ::fmt::format("more than {} Markdown elements by this line", text::group_thousands(options.max_elements)),
        options);
    std::tie(refused.line, refused.column) = positions.at(offset);
    return refused;
}

// The bytes the texts of the events take once written, escaped: no more than their HTML.
std::size_t escaped_text_size(const Events& events) {
    std::size_t size = 0;
    for (const MdEvent& event : events) {
        if (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) size += event.text.size();
        if (event.kind != md::EventKind::Text && event.kind != md::EventKind::Code) continue;
        size += event.text.size();
        for (char c : event.text) {
            switch (c) {
                case '&': size += std::string_view("&amp;").size() - 1; break;
                case '<':
                case '>': size += std::string_view("&lt;").size() - 1; break;
                case '"': size += std::string_view("&quot;").size() - 1; break;
                case '\'': size += std::string_view("&#39;").size() - 1; break;
                default: break;
            }
        }
    }
    return size;
}

// Where in the page file the fault at `pos` of the HTML stands, found in the event whose HTML
// begins at `written_at`: raw HTML is written as it is, so a fault inside raw HTML that stands
// the same in the file is placed exactly; any other at the start of its event.
std::pair<std::uint32_t, std::uint32_t> fault_position(const MdEvent& event, std::size_t written_at, std::string_view html,
                                                      std::size_t pos, SourcePositions& positions) {
    std::size_t offset = event.start;
    if (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) {
        const std::string_view text = event.text;
        // The writer may begin a block on a new line first.
        const std::size_t text_at = html.substr(written_at).starts_with(text) ? written_at : written_at + 1;
        const MarkdownSource& source = positions.source();
        const std::string_view body = source.text.substr(std::min(source.body_start, source.text.size()));
        if (pos >= text_at && pos < text_at + text.size() && event.start <= body.size() &&
            body.substr(event.start).starts_with(text)) {
            offset = event.start + (pos - text_at);
        }
    }
    return positions.at(offset);
}

// The structure faults of the HTML written from `written`, each placed by the event whose HTML
// holds it: the nearest at or before it with a place in the page file (events that passes added
// without one, such as the summary-language div, have an empty range).
std::vector<StructureFault> structure_faults(const Events& written, std::string_view html, SourcePositions& positions) {
    std::vector<checks::StructureFinding> found = checks::structure_findings(html);
    if (found.empty()) return {};
    std::vector<std::size_t> starts;
    std::string again;
    md::write_html(written, again, &starts);
    std::vector<StructureFault> faults;
    for (checks::StructureFinding& finding : found) {
        std::size_t event = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), finding.pos) - starts.begin());
        while (event > 0 && written[event - 1].end <= written[event - 1].start) --event;
        StructureFault& fault = faults.emplace_back(StructureFault{std::move(finding.message)});
        if (event > 0) {
            std::tie(fault.line, fault.column) = fault_position(written[event - 1], starts[event - 1], html, finding.pos, positions);
        }
    }
    return faults;
}

// The HTML of the events; with `faults`, also the structure faults it has.
std::string write_events(Events events, SourcePositions& positions, std::vector<StructureFault>* faults) {
    Events final_events;
    final_events.reserve(events.size());
    bool label_open = false;
    for (MdEvent& event : events) {
        std::optional<MdEvent> kept = drop_more_marker(std::move(event));
        if (!kept) continue;
        if (label_open && closes_task_label(*kept)) {
            final_events.push_back(make_event(md::EventKind::InlineHtml, "</label>", *kept));
            label_open = false;
        }
        if (kept->kind == md::EventKind::TaskMarker) {
            final_events.push_back(make_event(md::EventKind::InlineHtml, "<label>", *kept));
            label_open = true;
        }
        final_events.push_back(substitute_markup(std::move(*kept)));
    }
    std::string html = md::to_html(final_events);
    if (faults) *faults = structure_faults(final_events, html, positions);
    return html;
}

}  // namespace

std::string preprocess_source(std::string text) {
    std::optional<std::string> fence;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string_view line(text.data() + start, end - start);
        const std::string_view t = line.substr(leading_white_space(line));
        if (fence) {
            if (t.starts_with(*fence)) fence.reset();
        } else if (t.starts_with("```") || t.starts_with("~~~")) {
            fence = std::string(t.substr(0, t.find_first_not_of(t[0])));
        } else if (is_tabbed_delimiter_row(line)) {
            std::replace(text.begin() + static_cast<std::ptrdiff_t>(start),
                         text.begin() + static_cast<std::ptrdiff_t>(end), '\t', ' ');
        }
        start = end + 1;
    }
    return text;
}

std::vector<MdEvent> strip_html_comments(std::vector<MdEvent> events) {
    Events out;
    out.reserve(events.size());
    bool inside = false;
    for (MdEvent& event : events) {
        switch (event.kind) {
            case md::EventKind::Text:
            case md::EventKind::SoftBreak:
            case md::EventKind::HardBreak:
                if (!inside) out.push_back(std::move(event));
                break;
            case md::EventKind::Html:
            case md::EventKind::InlineHtml: {
                if (is_more_marker(event)) {
                    out.push_back(std::move(event));
                    break;
                }
                bool removed = false;
                std::string kept = strip_comments(event.text, inside, removed);
                if (removed && trim_white_space(kept).empty()) break;
                event.text = std::move(kept);
                out.push_back(std::move(event));
                break;
            }
            default: out.push_back(std::move(event));
        }
    }
    return out;
}

std::vector<MdEvent> merge_text_events(std::vector<MdEvent> events) {
    Events out;
    out.reserve(events.size());
    for (MdEvent& event : events) {
        if (event.kind == md::EventKind::Text && !out.empty() && out.back().kind == md::EventKind::Text &&
            (out.back().end == event.start || out.back().text.empty())) {
            out.back().text += event.text;
            out.back().end = event.end;
        } else {
            out.push_back(std::move(event));
        }
    }
    return out;
}

namespace {

// The text of a run of events as written, white space kept.
std::string events_text(std::span<const MdEvent> events) {
    std::string joined;
    for (const MdEvent& event : events) {
        switch (event.kind) {
            case md::EventKind::Text:
            case md::EventKind::Code: joined += event.text; break;
            case md::EventKind::SoftBreak:
            case md::EventKind::HardBreak: joined += ' '; break;
            case md::EventKind::End:
                if (event.tag == md::Tag::Paragraph) joined += ' ';
                break;
            default: break;
        }
    }
    return joined;
}

}  // namespace

std::string events_plain_text(std::span<const MdEvent> events) {
    const std::string joined = events_text(events);
    std::string text;
    for (std::string_view piece : text::split_white_space(joined)) {
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

std::optional<MdEvent> drop_more_marker(MdEvent event) {
    if (is_more_marker(event)) return std::nullopt;
    return event;
}

std::set<std::string> assign_heading_ids(std::vector<MdEvent>& events, std::vector<TocEntry>& toc) {
    std::set<std::string> ids;
    for (const MdEvent& event : events) {
        if (event.is_start(md::Tag::Heading) && event.extra().id) ids.insert(*event.extra().id);
    }
    std::vector<TocEntry> flat;
    std::map<std::string, std::uint64_t> next_number;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!events[i].is_start(md::Tag::Heading)) continue;
        std::size_t end = i + 1;
        while (end < events.size() && !events[end].is_end(md::Tag::Heading)) ++end;
        std::string text = events_plain_text(std::span<const MdEvent>(events.data() + i + 1, end - i - 1));
        MdEvent& heading = events[i];
        if (!heading.extra().id) heading.mutable_extra().id = unique_heading_id(text, ids, next_number);
        if (is_toc_level(heading.level)) flat.push_back({*heading.extra().id, std::move(text), {}, heading.level});
        i = end;
    }
    toc.clear();
    for (TocEntry& entry : flat) nest_toc_entry(toc, std::move(entry));
    return ids;
}

MarkdownOutput render_markdown(std::string_view body, std::string_view link_base, const MarkdownSource& source,
                               const MarkdownOptions& options, std::vector<Diagnostic>& diagnostics) {
    MarkdownOutput output;
    const std::string text = preprocess_source(std::string(body));
    md::BoundedEvents parsed = md::parse_within(text, options.max_elements);
    SourcePositions positions(source);
    if (parsed.too_large_at) {
        diagnostics.push_back(too_many_elements(source, positions, *parsed.too_large_at, options));
        return output;
    }
    Events events = merge_text_events(strip_html_comments(std::move(parsed.events)));
    // Only the page's own HTML can leave an element open: the program's markup is well formed.
    const bool raw_html = std::any_of(events.begin(), events.end(), [](const MdEvent& event) {
        return (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) && !is_more_marker(event);
    });
    resolve_links(events, link_base, positions, output.links);
    output.ids = assign_heading_ids(events, output.toc);
    events = add_heading_markup(std::move(events));
    events = render_code_block(std::move(events), source, options.guess_code_lang, output.code_blocks, diagnostics,
                               options.max_html_bytes);
    md::BoundedEvents linked = add_autolinks(std::move(events), options.max_elements);
    if (linked.too_large_at) {
        diagnostics.push_back(too_many_elements(source, positions, *linked.too_large_at, options));
        return {};
    }
    const std::size_t tokens = options.max_elements - std::min(options.max_elements, linked.events.size());
    md::BoundedEvents pictured = ImagePass(positions, output.images, diagnostics, tokens).run(std::move(linked.events));
    if (pictured.too_large_at) {
        diagnostics.push_back(too_many_elements(source, positions, *pictured.too_large_at, options));
        return {};
    }
    events = std::move(pictured.events);

    // Escaping can make text six times its size; a page whose texts alone pass the limit is
    // refused before its HTML, and the summary's, are written.
    if (escaped_text_size(events) > options.max_html_bytes) {
        diagnostics.push_back(html_too_large(source.path, options));
        return {};
    }
    const std::optional<std::size_t> marker = find_more_marker(events);
    output.has_more = marker.has_value();
    Events summary = select_summary(events, marker);
    output.description = events_plain_text(summary);
    unlink_footnote_references(summary, footnote_numbers(events));
    if (options.summary_lang) mark_summary_language(events, marker, *options.summary_lang);

    output.summary = write_events(std::move(summary), positions, raw_html ? &output.summary_faults : nullptr);
    output.html = write_events(std::move(events), positions, raw_html ? &output.html_faults : nullptr);
    if (output.html.size() > options.max_html_bytes) {
        diagnostics.push_back(html_too_large(source.path, options));
        return {};
    }
    return output;
}

Diagnostic html_too_large(std::string path, const MarkdownOptions& options) {
    return too_large_diagnostic(std::move(path), ::fmt::format("more than {} of HTML", megabytes(options.max_html_bytes)), options);
}

std::string fill_image_placeholders(std::string_view html, const std::vector<ImageRef>& images,
                                    const images::MarkupContext& context, std::size_t max_bytes) {
    std::string out;
    out.reserve(std::min(html.size(), max_bytes));
    std::size_t pos = 0;
    std::size_t close = 0;  // the next U+E001, searched again only once passed
    while (out.size() <= max_bytes) {
        const std::size_t open = html.find(IMAGE_PLACEHOLDER_OPEN, pos);
        if (open == std::string_view::npos) break;
        out += html.substr(pos, open - pos);
        const std::size_t number_start = open + IMAGE_PLACEHOLDER_OPEN.size();
        if (close != std::string_view::npos && close < number_start) close = html.find(IMAGE_PLACEHOLDER_CLOSE, number_start);
        const std::optional<std::uint64_t> index =
            close == std::string_view::npos ? std::nullopt
                                            : parse_unsigned(html.substr(number_start, close - number_start), SIZE_MAX);
        if (index && *index < images.size()) {
            out += images::image_markup(context, images[*index]);
            pos = close + IMAGE_PLACEHOLDER_CLOSE.size();
        } else {
            out += IMAGE_PLACEHOLDER_OPEN;
            pos = number_start;
        }
    }
    if (out.size() <= max_bytes) out += html.substr(pos);
    return out;
}

}  // namespace qel::markdown
