#pragma once
// Text of code blocks: the errors that their readers (charts, sequence diagrams) report, white
// space, decimal numbers and tab-separated tables.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::markdown {

// One problem in a code block. Line 0 is the fence line (offset counted from the start of the
// trimmed info string); line 1 is the block's first text line (offset from the line's start).
struct BlockError {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t offset = 0;
};

// Characters with the Unicode White_Space property; the block readers trim and split by them.
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view text);
// Bytes of white space at the start of the text.
std::size_t leading_white_space(std::string_view text);
// Byte position of the first white-space character, or npos.
std::size_t find_white_space(std::string_view text);

// The decimal float grammar shared by tables and charts: optional sign, then digits with an
// optional point and exponent, or inf, infinity, nan in any case. No spaces are allowed.
// Values beyond the double range read as infinity or zero.
std::optional<double> parse_decimal_float(std::string_view text);

// Whether column `column` of the data rows reads as numbers (commas taken as decimal points).
bool is_numeric_column(const std::vector<std::vector<std::string>>& rows, std::size_t column);

// The HTML table of a tab-separated text: first non-blank line the header; empty for no rows.
std::string tsv_table(std::string_view text);

}  // namespace qel::markdown
