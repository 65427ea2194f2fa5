#pragma once
// Diagnostics: one finding (Diagnostic) and the run's collector (Diagnostics).

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// Levels are 0 off, 1 warning, 2 error; 255 stands for "the level in effect for the code".
inline constexpr std::uint8_t LEVEL_OFF = 0;
inline constexpr std::uint8_t LEVEL_WARNING = 1;
inline constexpr std::uint8_t LEVEL_ERROR = 2;
inline constexpr std::uint8_t LEVEL_DEFAULT = 255;

struct Diagnostic {
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
    std::string message;
    std::vector<std::string> notes;
    std::optional<std::string> path;
    std::uint16_t code = 9001;
    std::uint8_t level = LEVEL_DEFAULT;
};

// Check name to level (0 off, 1 warn, 2 error).
using ChecksMap = std::map<std::string, std::uint8_t>;

struct Diagnostics {
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    ChecksMap site_checks;
    std::map<std::string, ChecksMap> folder_checks;
    std::uint64_t error_count = 0;
    std::map<std::uint16_t, std::pair<std::uint8_t, std::uint64_t>> per_code;
    bool quiet = false;
    // When set, findings are kept here with their level (errors still counted) instead of being
    // reported: work on another thread hands them to the run's collector later, in its order.
    std::optional<std::vector<Diagnostic>> held;
};

}  // namespace qel

namespace qel::diag {

Diagnostic make_diagnostic(std::uint16_t code, std::string message);
std::uint8_t diagnostic_level(const Diagnostics& diags, std::uint16_t code,
                              const std::optional<std::string>& path);
void push_diagnostic(Diagnostics& diags, Diagnostic diagnostic);
// A collector that holds what is pushed, with the checks settings of `diags` that apply to
// paths below `folder`.
Diagnostics holding_collector(const Diagnostics& diags, const std::string& folder);
// Reports held findings, in order, as if they were pushed now.
void report_held(Diagnostics& diags, std::vector<Diagnostic> held);
Diagnostic diagnostic_with_note(Diagnostic diagnostic, std::string_view note);
// Prints a report or listing meant for a person (standard output unless told): like diagnostics,
// it shows control characters other than line feeds and tabs escaped, whatever the project holds.
void print_report(std::string_view report, std::FILE* stream = stdout);
// 1-based line and column (in characters) of a byte offset; never inside a character.
std::pair<std::uint32_t, std::uint32_t> line_column(std::string_view text, std::size_t offset);

// Places many offsets in one text, in any order: the line starts and a count of characters every
// few bytes are made on the first call, then each offset costs a binary search and a count within
// one stretch, however long its line.
class LineIndex {
public:
    explicit LineIndex(std::string_view text) : text_(text) {}
    // As diag::line_column(text, offset).
    std::pair<std::uint32_t, std::uint32_t> line_column(std::size_t offset);

private:
    std::size_t characters_before(std::size_t offset) const;

    std::string_view text_;
    std::vector<std::size_t> line_starts_;  // empty until the first call
    // The characters before byte k × STRETCH, for every k.
    std::vector<std::size_t> characters_at_stretch_;
};

}  // namespace qel::diag
