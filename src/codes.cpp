/*
 * Keeps the table of diagnostic codes, each row with its name, description, number, level and a
 * flag, and looks rows up by number. find_row binary-searches the table, so rows must stay in
 * ascending code order. code_info returns a copy of a row or nothing, while registered_code aborts
 * on a number the table lacks. render_diagnostic formats one diagnostic for the terminal at a
 * level its caller chooses, after checking that its code is registered.
 */
#include "codes.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "paths.h"
#include "text.h"

namespace qel::codes {
namespace {

// Short names for the two levels, so each row of the table stays on one line.
constexpr std::uint8_t W = LEVEL_WARNING;
constexpr std::uint8_t E = LEVEL_ERROR;

// Rows must stay sorted by ascending code because find_row binary-searches them. The 54 must match
// the row count: more rows fail to compile, while fewer leave default-built rows at the end that
// would break the order.
constexpr std::array<CodeInfo, 54> CODES{{
    {"config-syntax", "qel.toml is not valid TOML", 1001, E, false},
    {"config-unknown-key", "unknown setting in qel.toml", 1002, W, true},
    {"config-value", "a setting has the wrong type or value", 1003, E, false},
    {"not-root", "qel does not run as root", 1004, E, false},
    {"no-project", "no qel project here", 1005, E, false},
    {"usage", "the command line can't be understood", 1006, E, false},
    {"front-matter-syntax", "front matter is not valid TOML", 2001, E, false},
    {"front-matter-unknown-key", "unknown key in front matter", 2002, W, true},
    {"front-matter-unclosed", "front matter has no closing +++ line", 2003, E, false},
    {"front-matter-value", "a front matter key has the wrong type or value", 2004, E, false},
    {"unreadable", "a file or folder can't be read", 2005, E, false},
    {"url-collision", "two sources produce the same output file", 2010, E, false},
    {"language-file", "can't choose which language file is the main page", 2011, E, false},
    {"url-name", "folder name changed to fit the URL rule", 2012, W, true},
    {"value-merge", "two for-each values get the same address", 2013, W, true},
    {"dotfile", "dotfile or dot-folder skipped", 2020, W, true},
    {"editor-junk", "editor backup file skipped", 2021, W, true},
    {"image-attribute", "unknown image attribute", 2030, W, true},
    {"chart", "a chart's data or options can't be drawn", 2040, E, false},
    {"sequence", "a sequence diagram line can't be understood", 2041, E, false},
    {"invisible-char", "an invisible character in a source file", 2104, W, true},
    {"img-alt", "an image has no alt text", 2105, W, true},
    {"img-size", "an image has no width and height", 2106, W, true},
    {"duplicate-id", "the same id is used twice on a page", 2107, W, true},
    {"empty-title", "a page has an empty <title>", 2108, W, true},
    {"html-structure", "an HTML element is not closed, or closed twice", 2109, W, true},
    {"css-syntax", "CSS has unbalanced braces, comments or strings", 2110, W, true},
    {"link-text", "a link has no text", 2111, W, true},
    {"date", "week or weekday doesn't match the date", 2201, E, false},
    {"date-invalid", "not a valid date", 2202, E, false},
    {"template-syntax", "template has a syntax error", 3001, E, false},
    {"template-render", "template failed while rendering", 3002, E, false},
    {"template-missing", "template not found", 3003, E, false},
    {"slow-page", "a page took long to render", 3004, W, true},
    {"template-fuel", "a template did too much work, maybe an endless loop", 3005, E, false},
    {"debug", "debug output is only shown in preview", 3006, W, true},
    {"image", "an image can't be read or converted", 4001, E, false},
    {"gps", "a JPEG published as it is has GPS location data", 4002, W, true},
    {"cover", "the cover image in front matter doesn't exist", 4003, E, false},
    {"broken-link", "an internal link goes nowhere", 5001, E, true},
    {"broken-anchor", "a link points to an #id that doesn't exist", 5002, E, true},
    {"draft-link", "a published page links to a draft", 5003, W, true},
    {"alias-collision", "an alias has the same address as something else", 5004, E, false},
    {"oldpublic-replaced", "new pages replace files from oldpublic/", 6001, W, true},
    {"page-exists", "'qel new' would overwrite an existing page", 7001, E, false},
    {"archive-exists", "'qel util archive' would overwrite an existing edition", 7002, E, false},
    {"init-exists", "'qel init' would overwrite an existing folder", 7003, E, false},
    {"not-a-page", "the folder given is not a page", 7004, E, false},
    {"archive-language", "no archive skeleton for a language", 7005, W, true},
    {"archive-skeleton", "the archive skeleton can't be used", 7006, E, false},
    {"snippet-missing", "no such snippet in skel/snippets/", 7007, E, false},
    {"fmt", "front matter is not tidy", 7008, W, true},
    {"import", "the site to import can't be read", 7009, E, false},
    {"internal", "internal error in qel", 9001, E, false},
}};

const CodeInfo* find_row(std::uint16_t code) {
    // lower_bound gives the first row whose code is not below the one sought; for 2015 that is the
    // 2020 row, whose code differs, so the result is nullptr.
    auto row = std::lower_bound(CODES.begin(), CODES.end(), code,
                                [](const CodeInfo& info, std::uint16_t c) { return info.code < c; });
    if (row == CODES.end() || row->code != code) return nullptr;
    return &*row;
}

}  // namespace

// The whole table, in ascending code order.
std::span<const CodeInfo> all_codes() { return CODES; }

std::optional<CodeInfo> code_info(std::uint16_t code) {
    const CodeInfo* row = find_row(code);
    if (row == nullptr) return std::nullopt;
    return *row;
}

// For callers whose code is fixed in the program: an absent code aborts rather than returning
// nothing.
const CodeInfo& registered_code(std::uint16_t code) {
    const CodeInfo* row = find_row(code);
    if (row == nullptr) {
        // Every emitter uses a code from the table, so this is a fault in the program itself.
        ::fmt::print(stderr, "unregistered code qel{}\n", code);
        std::abort();
    }
    return *row;
}

std::string render_diagnostic(const Diagnostic& diagnostic, std::uint8_t level) {
    // The level comes from the caller, not from the table's row, and the lookup comes first so
    // that an unregistered code aborts before any output.
    const CodeInfo& info = registered_code(diagnostic.code);
    // Messages quote what projects hold: no control character reaches the terminal as it is, and
    // only a note's own line breaks stay.
    std::string rendered;
    // The location prefix needs a path; a line is shown only with a path, and a column only with a
    // line.
    if (diagnostic.path) {
        rendered += text::escape_controls(paths::relative_display(*diagnostic.path));
        if (diagnostic.line) {
            rendered += ::fmt::format(":{}", *diagnostic.line);
            if (diagnostic.column) rendered += ::fmt::format(":{}", *diagnostic.column);
        }
        rendered += ": ";
    }
    // Anything but LEVEL_ERROR prints as a warning. For code 2040 at error level with message "x"
    // this gives "error[qel2040 chart]: x"; {:04} would zero-pad a code below 1000, though every
    // row here has four digits.
    rendered += ::fmt::format("{}[qel{:04} {}]: {}", level == LEVEL_ERROR ? "error" : "warning", diagnostic.code,
                              info.name, text::escape_controls(diagnostic.message));
    // Each note goes on its own line, indented two spaces under the message.
    for (const std::string& note : diagnostic.notes) rendered += "\n  " + text::escape_controls(note, "\n");
    return rendered;
}

}  // namespace qel::codes
