#pragma once
// Bar, line and stack charts drawn as inline SVG from tab-separated values.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markdown_block_text.h"

namespace qel::chart {

enum class ChartKind { bar = 0, line = 1, stack = 2 };

// "bar", "line" or "stack".
std::string_view kind_name(ChartKind kind);

struct ChartOptions {
    std::optional<std::string> title;
    std::string unit;
};

struct ChartData {
    std::vector<std::string> labels;                          // one per point
    std::vector<std::string> series;                          // series names
    std::vector<std::vector<std::optional<double>>> values;   // per series, per point
    std::vector<std::vector<std::string>> cells;              // per series, per point, as written
    bool decimal_comma = false;
};

struct ParsedChart {
    ChartOptions options;
    ChartData data;
};

using ChartParse = std::variant<ParsedChart, std::vector<markdown::BlockError>>;

// Reads a chart block: options from the info string, data from the block's text.
ChartParse parse_chart(ChartKind kind, std::string_view info, std::string_view text);

// The SVG of data that parse_chart accepted (empty for values too large to draw, which
// parse_chart reports as an error).
std::string render_chart(ChartKind kind, const ChartData& data, const ChartOptions& options);

// The figure that replaces a chart block: the SVG, the data table and the caption.
std::string chart_figure(ChartKind kind, std::string_view svg, std::string_view text, const ChartOptions& options);

// A coordinate as written into SVG: one decimal, ties to even, a trailing ".0" removed.
std::string format_number(double value);

// The tooltip of one mark: "<title>{name}: {cell}{unit}</title>".
std::string point_title(const ChartData& data, std::string_view unit, std::size_t point, std::size_t series);

// Charts and diagrams are drawn at this font size, for which text_width estimates widths.
inline constexpr int FONT_SIZE = 13;

// Estimated width of a text in SVG units: one em (13) for a full-width character (East Asian
// Width W or F: Han, Hangul, kana), 7.5 for any other.
double text_width(std::string_view text);

// Width of a text as the widest common sans-serif font (DejaVu Sans) draws it: its own widths for
// printable ASCII (8.3 for a digit, 12.4 for '%'), text_width's for other characters.
double drawn_text_width(std::string_view text);

// Whether a text's first strong letter runs right to left, as HTML's dir="auto" decides.
bool reads_right_to_left(std::string_view text);

// Where a label's x stands, as for a left-to-right text: its start (left edge), middle or end.
enum class Anchor { start, middle, end };

// The attributes after x and y of a label's <text>. A label runs the way its first strong letter
// does (as HTML's dir="auto" decides), the picture itself left to right; a right-to-left label is
// anchored at its other end so that it stays in its place. `inherited` is the anchor the text
// gets from its group, which it doesn't repeat.
std::string label_attributes(std::string_view label, Anchor anchor, Anchor inherited = Anchor::start);

}  // namespace qel::chart
