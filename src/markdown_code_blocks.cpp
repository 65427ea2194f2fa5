/*
 * Renders the code blocks of a page body into block HTML events. render_code_block gathers each
 * block's text events and hands them to a CodeBlockPass. The pass chooses a chart, a sequence
 * diagram, a tab-separated table or highlighted code from the info string's first word and its
 * language word. A block with no language word may be guessed by guess_code_language, which runs
 * its line tests in a fixed order, and the pass records a note of what it chose. Chart and diagram
 * errors become diagnostics placed in the page file instead of markup; drawing_errors runs the
 * same parsers without drawing anything. The pass keeps a running byte count of markup, so that
 * highlighting gets only the room left under the page limit and stops once the limit is passed.
 */
#include "markdown_code_blocks.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <variant>

#include "chart.h"
#include "highlight.h"
#include "markdown_block_text.h"
#include "sequence.h"

namespace qel::markdown {

namespace {

// Language words shown as escaped text with no highlighting; a Kind::none guess also ends up here
// through the word "text".
constexpr std::string_view plain_text_words[] = {"txt", "tsv", "text", "none", "plain"};
// Language words rendered as a terminal session, with prompt lines and output lines told apart.
constexpr std::string_view terminal_session_words[] = {"linuxcli", "terminal", "console", "shell-session"};
// Line starts that count as shell markers; each one without its trailing space also matches a
// whole line, so a bare "ls" or "cd" counts.
constexpr std::string_view shell_marker_prefixes[] = {"sudo ", "apt ", "apt-get ", "echo ", "cd ",
                                                      "export ", "ls ", "mkdir ", "cp ", "mv ",
                                                      "rm ", "chmod ", "fi", "done"};

// Diagnostic codes given to chart and sequence diagram errors when report places them in the page.
constexpr std::uint16_t chart_error_code = 2040;
constexpr std::uint16_t sequence_error_code = 2041;

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view trim_leading_white_space(std::string_view text) {
    return text.substr(leading_white_space(text));
}

// Only ASCII letters change; every other byte, including those of UTF-8 sequences, passes through
// as it is.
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
        // Only a carriage return followed by a line feed is dropped: "a\r\nb\n" gives "a" and "b",
        // while the text "a\r" keeps its final carriage return.
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A shebang names the language outright, or says that none of the later tests applies.
GuessedLanguage shebang_language(std::string_view rest) {
    // Order matters: "python" is tested before "sh", so "#!/usr/bin/env python" is not read as
    // shell, while any interpreter path holding "sh" (sh, bash, zsh) becomes bash.
    if (contains(rest, "python")) return {GuessedLanguage::Kind::language, "python"};
    if (contains(rest, "sh")) return {GuessedLanguage::Kind::language, "bash"};
    if (contains(rest, "node")) return {GuessedLanguage::Kind::language, "js"};
    // Other shebangs give Kind::none inside an engaged optional, so guess_code_language returns it
    // at once without running the content tests.
    return {};
}

std::optional<GuessedLanguage> first_line_guess(const std::vector<std::string_view>& lines) {
    // Only the first non-blank line is looked at, and it is tested untrimmed, so an indented "  $
    // ls" is not a prompt.
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](std::string_view line) { return !trim_white_space(line).empty(); });
    // No non-blank line, or one of a single character, leaves the decision to the content tests.
    if (first == lines.end() || first->size() < 2) return std::nullopt;
    if (first->starts_with("$ ")) return GuessedLanguage{GuessedLanguage::Kind::terminal_session, {}};
    if (first->starts_with("#!")) return shebang_language(first->substr(2));
    return std::nullopt;
}

// Any #include line with an angle bracket or a quote decides C; otherwise "int main(" and a
// semicolon must both appear somewhere in the text.
bool looks_like_c(std::string_view text, const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
        line = trim_leading_white_space(line);
        if (line.starts_with("#include <") || line.starts_with("#include \"")) return true;
    }
    return contains(text, "int main(") && contains(text, ";");
}

bool looks_like_html(std::string_view text) {
    // Lower-casing lets "<!DOCTYPE HTML>" match; failing the prefixes, the text must open with '<'
    // and hold both "</" and '>'.
    const std::string lower = ascii_lower(trim_leading_white_space(text));
    if (lower.starts_with("<!doctype html") || lower.starts_with("<html")) return true;
    return lower.starts_with('<') && contains(lower, "</") && contains(lower, ">");
}

// A line like "color: red;" qualifies; a '(' or '=' rules it out, which keeps calls and
// assignments such as "x = a: b;" from counting.
bool is_css_declaration(std::string_view line) {
    line = trim_white_space(line);
    return line.ends_with(';') && contains(line, ": ") && !contains(line, "(") && !contains(line, "=");
}

// All four signs are needed: a declaration line, a line ending in '{', a line starting with '}',
// and no "function" or "=>" anywhere in the text.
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

// One marker is enough when the text has no semicolon; with semicolons two are needed, so "import
// x;" alone is left to the later tests.
bool looks_like_python(std::string_view text, const std::vector<std::string_view>& lines) {
    const auto markers = std::count_if(lines.begin(), lines.end(), is_python_marker);
    return (markers >= 1 && !contains(text, ";")) || markers >= 2;
}

bool is_shell_marker(std::string_view line) {
    line = trim_leading_white_space(line);
    for (std::string_view prefix : shell_marker_prefixes) {
        if (line.starts_with(prefix) || line == trim_white_space(prefix)) return true;
    }
    // Also counts test brackets and one-line loops such as "for f in *; do".
    return line.starts_with("if [") || (line.starts_with("for ") && contains(line, "; do"));
}

bool looks_like_shell(const std::vector<std::string_view>& lines) {
    const auto markers = std::count_if(lines.begin(), lines.end(), is_shell_marker);
    // A single marker decides only for a one-line block, so a lone "echo hi" is bash, while one
    // marker in longer text is not enough.
    return markers >= 2 || (markers == 1 && lines.size() == 1);
}

bool looks_like_javascript(std::string_view text) {
    const std::size_t count = count_javascript_lines(text);
    // One matching line counts only if a semicolon appears somewhere in the text.
    return count >= 2 || (count == 1 && contains(text, ";"));
}

// class_attribute is inserted as given, so callers pass it already escaped and with its leading
// space, or empty.
std::string code_wrapper(std::string_view class_attribute, std::string_view body) {
    return ::fmt::format("<pre class=\"highlight\"><code{}>{}</code></pre>\n", class_attribute, body);
}

// Command lines after "$ " are highlighted as shell code, one by one; other lines are output.
// Highlighting that would pass `max_bytes` gives escaped text instead.
std::string terminal_session_markup(std::string_view text, std::size_t max_bytes) {
    // Without a bash syntax, commands fall back to escaped text.
    const highlight::Syntax* shell = highlight::syntax_name("bash");
    std::string body;
    std::size_t start = 0;
    // Each piece keeps its line feed, so a command is highlighted together with its line feed,
    // while an output line puts its line feed after its span.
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
        // A blank output line gets no empty span, only its line feed.
        if (!output.empty()) body += ::fmt::format("<span class=\"hl-output\">{}</span>", escape_html(output));
        if (piece.ends_with('\n')) body += '\n';
    }
    return code_wrapper(" class=\"language-linuxcli\"", body);
}

// The markup of a block shown as code, chosen by its lower-cased language word; highlighting
// that would pass `max_bytes` gives escaped text instead.
std::string code_markup(std::string_view language, std::string_view text, std::size_t max_bytes) {
    // Terminal-session words are checked before the syntax lookup, so "console" never reaches
    // highlight::syntax_name.
    if (is_one_of(language, terminal_session_words)) return terminal_session_markup(text, max_bytes);
    // Empty and plain-text words skip the lookup; a word with no known syntax also ends up
    // escaped, in a code element with no language class.
    const highlight::Syntax* syntax =
        language.empty() || is_one_of(language, plain_text_words) ? nullptr : highlight::syntax_name(language);
    if (!syntax) return code_wrapper("", escape_html(text));
    return code_wrapper(::fmt::format(" class=\"language-{}\"", escape_html(language)),
                        highlight::highlight_code(*syntax, text, max_bytes));
}

// The info string up to its first space, comma or left brace, trimmed and lower-cased.
std::string language_word(std::string_view info) {
    // Example: "Python {.x}" and "python,linenos" both give "python"; with no separator the whole
    // info string is used.
    return ascii_lower(trim_white_space(info.substr(0, info.find_first_of(" ,{"))));
}

// The byte offset where each line of a block's text starts.
std::vector<std::size_t> starts_of_lines(std::string_view text) {
    // starts[k] is where line k + 1 starts: "ab\ncd" gives {0, 3}; report indexes it with an
    // error's 1-based line minus one.
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        starts.push_back(at + 1);
    }
    return starts;
}

// Split at white space only and not lower-cased, so chart and sequence words match only when
// written in lower case.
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
        // Kind::none maps to "text", which code_markup treats as plain, so an unguessed block is
        // escaped and still noted.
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
        // The check comes before rendering, so the block that carries made_ past the limit is
        // still returned; every later block gives none.
        if (made_ > max_html_bytes_) return std::nullopt;
        std::optional<std::string> made = any_markup(start, text);
        // Only returned markup is counted; charts and diagrams that failed add nothing.
        if (made) made_ += made->size();
        return made;
    }

private:
    std::optional<std::string> any_markup(const MdEvent& start, std::string_view text) {
        const std::string_view info = start.text;
        const std::string_view word = first_word(info);
        // Tests run in order: chart words, then "sequence", then "tsv" by the case-kept first
        // word; "TSV" misses here and is shown as plain text through language_word.
        if (const auto kind = chart_kind(word)) return chart_markup(*kind, start, text);
        if (word == "sequence") return sequence_markup(start, text);
        if (word == "tsv") return tsv_table(text);
        const std::string language = language_word(info);
        // Guessing applies only when the language word is empty, for example with a bare fence or
        // an info string that starts with '{'.
        if (language.empty() && guess_code_lang_) return guessed_markup(start, text);
        // Only highlighting is bounded by room(); charts, diagrams and tables are not.
        return code_markup(language, text, room());
    }

    // Cannot wrap: markup returns early once made_ exceeds max_html_bytes_, so made_ is at most
    // the limit whenever this runs.
    std::size_t room() const { return max_html_bytes_ - made_; }

    std::optional<std::string> chart_markup(chart::ChartKind kind, const MdEvent& start, std::string_view text) {
        // parse_chart gives either a list of BlockErrors or a ParsedChart; errors turn the block
        // into diagnostics and no markup.
        auto parsed = chart::parse_chart(kind, start.text, text);
        if (const auto* errors = std::get_if<std::vector<BlockError>>(&parsed)) {
            report(*errors, chart_error_code, start, text);
            return std::nullopt;
        }
        const auto& chart = std::get<chart::ParsedChart>(parsed);
        const std::string svg = chart::render_chart(kind, chart.data, chart.options);
        // The figure is given both the drawn SVG and the block's source text.
        return chart::chart_figure(kind, svg, text, chart.options);
    }

    std::optional<std::string> sequence_markup(const MdEvent& start, std::string_view text) {
        auto parsed = sequence::parse_sequence(start.text, text);
        if (const auto* errors = std::get_if<std::vector<BlockError>>(&parsed)) {
            report(*errors, sequence_error_code, start, text);
            return std::nullopt;
        }
        return sequence::render_sequence(std::get<sequence::SequenceDiagram>(parsed));
    }

    std::string guessed_markup(const MdEvent& start, std::string_view text) {
        const GuessedLanguage guess = guess_code_language(text);
        const std::string_view language = note_language(guess);
        // The note holds the page line of the block's fence and the language used, including
        // "text" when nothing was decided.
        notes_.push_back({page_position(start).first, std::string(language)});
        return code_markup(language, text, room());
    }

    // Line and column in the page file of the block's first character.
    std::pair<std::uint32_t, std::uint32_t> page_position(const MdEvent& start) {
        // start.start is relative to the page body, so adding body_start moves it into the whole
        // page file that lines_ indexes.
        return lines_.line_column(source_.body_start + start.start);
    }

    // Errors on line 0 are placed in the info string as it stands after the fence; on other lines
    // they count characters from the line's start, as every column does.
    void report(const std::vector<BlockError>& errors, std::uint16_t code, const MdEvent& start, std::string_view text) {
        const std::size_t fence = source_.body_start + start.start;
        const std::uint32_t fence_line = page_position(start).first;
        // Searches from the fence onward for where the info string begins after the fence
        // characters; if the fence lies past the text or the string is not found, the fence
        // position stands in.
        const std::size_t found =
            fence <= source_.text.size() ? source_.text.find(trim_white_space(start.text), fence) : std::string_view::npos;
        const std::size_t info = found == std::string_view::npos ? fence : found;
        const std::vector<std::size_t> line_starts = starts_of_lines(text);
        diag::LineIndex block_lines(text);
        for (const BlockError& error : errors) {
            Diagnostic diagnostic = diag::make_diagnostic(code, error.message);
            diagnostic.line = static_cast<std::uint32_t>(fence_line + error.line);
            diagnostic.column = error.line == 0 ? lines_.line_column(info + error.offset).second
                                                : block_lines.line_column(line_starts[error.line - 1] + error.offset).second;
            diagnostic.path = source_.path;
            diagnostics_.push_back(std::move(diagnostic));
        }
    }

    // Held by reference, so the pass must not outlive the source.
    const MarkdownSource& source_;
    // Line index over the whole page file, used for fence lines and info-string columns.
    diag::LineIndex lines_;
    bool guess_code_lang_;
    std::size_t max_html_bytes_;
    std::size_t made_ = 0;  // bytes of markup the blocks so far have made
    // Notes and diagnostics are appended to the caller's vectors.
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
    // Each line is tested after leading white space is removed; "console.log(" and "=> {" count
    // anywhere in the line.
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](std::string_view line) {
        line = trim_leading_white_space(line);
        return line.starts_with("function ") || line.starts_with("const ") || line.starts_with("let ") ||
               line.starts_with("document.") || contains(line, "console.log(") || contains(line, "=> {");
    }));
}

GuessedLanguage guess_code_language(std::string_view text) {
    const auto lines = guess_lines(text);
    // A prompt or shebang decides before any content test, even when it decides on no language.
    if (auto guess = first_line_guess(lines)) return *guess;
    const auto language = [](std::string_view name) { return GuessedLanguage{GuessedLanguage::Kind::language, std::string(name)}; };
    // The order settles overlaps: "import os\nls -la" has one Python marker and no semicolon, so
    // it is Python before the shell test sees it, and a style element holding CSS is HTML.
    if (looks_like_c(text, lines)) return language("c");
    if (looks_like_html(text)) return language("html");
    if (looks_like_css(text, lines)) return language("css");
    if (looks_like_python(text, lines)) return language("python");
    if (looks_like_shell(lines)) return language("bash");
    if (looks_like_javascript(text)) return language("js");
    return {};
}

// Runs the same parsers as rendering but draws nothing; the first word is case-sensitive, so "Bar"
// gives no errors.
std::vector<BlockError> drawing_errors(std::string_view info, std::string_view text) {
    const std::string_view word = first_word(info);
    if (const auto kind = chart_kind(word)) {
        auto parsed = chart::parse_chart(*kind, info, text);
        if (auto* errors = std::get_if<std::vector<BlockError>>(&parsed)) return std::move(*errors);
    } else if (word == "sequence") {
        auto parsed = sequence::parse_sequence(info, text);
        if (auto* errors = std::get_if<std::vector<BlockError>>(&parsed)) return std::move(*errors);
    }
    return {};
}

std::vector<MdEvent> render_code_block(std::vector<MdEvent> events, const MarkdownSource& source,
                                       bool guess_code_lang, std::vector<CodeBlockNote>& notes,
                                       std::vector<Diagnostic>& diagnostics, std::size_t max_html_bytes) {
    // One pass per call keeps the markup byte count across all of this page's blocks.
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
        // Collects the block's text events up to its end event, which the outer loop's increment
        // then steps over; other event kinds inside the block are dropped.
        for (++i; i < events.size() && !events[i].is_end(md::Tag::CodeBlock); ++i) {
            if (events[i].kind == md::EventKind::Text) text += events[i].text;
        }
        // When markup gives none, the block's events leave nothing in the output.
        if (auto markup = pass.markup(start, text)) {
            MdEvent html;
            html.kind = md::EventKind::Html;
            // The HTML event keeps the start event's offsets.
            html.start = start.start;
            html.end = start.end;
            html.text = std::move(*markup);
            out.push_back(std::move(html));
        }
    }
    return out;
}

}  // namespace qel::markdown
