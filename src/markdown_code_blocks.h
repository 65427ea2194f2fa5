#pragma once
// Code blocks of a page body: the pass that renders them (highlighted code, terminal sessions,
// charts, sequence diagrams and tab-separated tables) and the language guess for blocks that
// name none.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "markdown.h"
#include "markdown_block_text.h"

namespace qel::markdown {

// Every code block (start, text, end) becomes one block HTML event with its finished markup.
// Notes of guessed languages and block errors are appended. A block is highlighted only while the
// blocks' markup stays within `max_html_bytes`; once it has passed it the rest make none.
std::vector<MdEvent> render_code_block(std::vector<MdEvent> events, const MarkdownSource& source,
                                       bool guess_code_lang, std::vector<CodeBlockNote>& notes,
                                       std::vector<Diagnostic>& diagnostics,
                                       std::size_t max_html_bytes = MAX_PAGE_HTML_BYTES);

// The errors of a chart or sequence diagram block that can't be drawn, for its info string and
// text; none for a block that can, and for every other block.
std::vector<BlockError> drawing_errors(std::string_view info, std::string_view text);

struct GuessedLanguage {
    enum class Kind { none, terminal_session, language };
    Kind kind = Kind::none;
    std::string name;  // for Kind::language: "c", "html", "css", "python", "bash" or "js"
    bool operator==(const GuessedLanguage&) const = default;
};

// Tries a shebang or prompt on the first line, then C, HTML, CSS, Python, shell and JavaScript;
// the first test that decides wins.
GuessedLanguage guess_code_language(std::string_view text);
// Lines that start with function, const, let or document., or use console.log( or "=> {".
std::size_t count_javascript_lines(std::string_view text);
// Whether some line, leading white space removed, begins with '}'.
bool has_closing_brace_line(std::string_view text);

}  // namespace qel::markdown
