#include "markdown.h"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <span>
#include <variant>

#include "chart.h"
#include "highlight.h"
#include "markdown/parser.h"
#include "sequence.h"

namespace qel::markdown {

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// ---- Plain text of a page body, for language detection ----

namespace {

// Inline elements and code blocks end without a word break.
bool end_adds_space(md::Tag tag) {
    switch (tag) {
        case md::Tag::Emphasis:
        case md::Tag::Strong:
        case md::Tag::Strikethrough:
        case md::Tag::Link:
        case md::Tag::Image:
        case md::Tag::CodeBlock: return false;
        default: return true;
    }
}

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
std::string terminal_session_markup(std::string_view text) {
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
            body += shell ? highlight::highlight_code(*shell, command) : escape_html(command);
            continue;
        }
        const std::string_view output = piece.ends_with('\n') ? piece.substr(0, piece.size() - 1) : piece;
        if (!output.empty()) body += ::fmt::format("<span class=\"hl-output\">{}</span>", escape_html(output));
        if (piece.ends_with('\n')) body += '\n';
    }
    return code_wrapper(" class=\"language-linuxcli\"", body);
}

// The markup of a block shown as code, chosen by its lower-cased language word.
std::string code_markup(std::string_view language, std::string_view text) {
    if (is_one_of(language, terminal_session_words)) return terminal_session_markup(text);
    const highlight::Syntax* syntax =
        language.empty() || is_one_of(language, plain_text_words) ? nullptr : highlight::syntax_name(language);
    if (!syntax) return code_wrapper("", escape_html(text));
    return code_wrapper(::fmt::format(" class=\"language-{}\"", escape_html(language)),
                        highlight::highlight_code(*syntax, text));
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
class CodeBlockPass {
public:
    CodeBlockPass(const MarkdownSource& source, bool guess_code_lang, std::vector<CodeBlockNote>& notes,
                  std::vector<Diagnostic>& diagnostics)
        : source_(source), guess_code_lang_(guess_code_lang), notes_(notes), diagnostics_(diagnostics) {}

    // The block's markup; none for a chart or diagram with errors.
    std::optional<std::string> markup(const MdEvent& start, std::string_view text) {
        const std::string_view info = start.text;
        const std::string_view word = first_word(info);
        if (const auto kind = chart_kind(word)) return chart_markup(*kind, start, text);
        if (word == "sequence") return sequence_markup(start, text);
        if (word == "tsv") return tsv_table(text);
        const std::string language = language_word(info);
        if (language.empty() && guess_code_lang_) return guessed_markup(start, text);
        return code_markup(language, text);
    }

private:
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
        const std::string_view language = note_language(guess_code_language(text));
        notes_.push_back({page_position(start).first, std::string(language)});
        return code_markup(language, text);
    }

    // Line and column in the page file of the block's first character.
    std::pair<std::uint32_t, std::uint32_t> page_position(const MdEvent& start) const {
        return diag::line_column(source_.text, source_.body_start + start.start);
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
    bool guess_code_lang_;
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
                                       std::vector<Diagnostic>& diagnostics) {
    CodeBlockPass pass(source, guess_code_lang, notes, diagnostics);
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

}  // namespace qel::markdown
