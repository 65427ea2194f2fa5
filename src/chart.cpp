/*
 * Turns a chart block into SVG. parse_chart reads key=value options from the info string and a
 * tab-separated body, a header of series names then rows of a label and one cell per series, into
 * ChartData, keeping each cell's text and its number (none when empty), or returns every
 * BlockError found with its line and byte offset. render_chart rounds the data range to an axis of
 * even steps, sizes the tick column, legend and point slots from estimated text widths, and writes
 * grid, labels, series shapes and a zero line; chart_figure wraps that SVG with a table of the
 * data. parse_chart succeeds only when chart_axis finds an axis.
 */
#include "chart.h"

#include <fmt/format.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "markdown.h"

namespace qel::chart {

using markdown::BlockError;
using markdown::escape_html;

namespace {

// The viewBox width; legend wrapping and the clamping of point labels keep within it.
constexpr double CHART_WIDTH = 640;
// Grid and zero lines end here, 8 units short of the right edge, the same 8 render_chart takes off
// when it divides the width into point slots.
constexpr double PLOT_RIGHT = 632;
// The distance from the lowest tick line to the highest; Plot::y maps the axis onto it.
constexpr double PLOT_HEIGHT = 260;
// Estimated width of a character that is not full-width; text_width uses it for layout,
// drawn_text_width only outside printable ASCII.
constexpr double WIDTH_PER_CHAR = 7.5;
// A full-width character (Han, Hangul, kana, full-width forms) is drawn one em wide.
constexpr double FULL_WIDTH = FONT_SIZE;
// How wide DejaVu Sans, the widest of the fonts browsers commonly fall back to for sans-serif,
// draws the printable ASCII characters at the font size, rounded up to a tenth.
constexpr std::array<double, 95> DRAWN_ASCII_WIDTHS = {
    4.2, 5.3, 6,    10.9, 8.3,  12.4, 10.2, 3.6, 5.1,  5.1,  6.5,  10.9, 4.2, 4.7,  4.2, 4.4,   //  !"#$%&'()*+,-./
    8.3, 8.3, 8.3,  8.3,  8.3,  8.3,  8.3,  8.3, 8.3,  8.3,  4.4,  4.4,  10.9, 10.9, 10.9, 6.9, // 0123456789:;<=>?
    13,  8.9, 9,    9.1,  10.1, 8.3,  7.5,  10.1, 9.8, 3.9,  3.9,  8.6,  7.3,  11.3, 9.8, 10.3, // @ABCDEFGHIJKLMNO
    7.9, 10.3, 9.1, 8.3,  8,    9.6,  8.9,  12.9, 9,   8,    9,    5.1,  4.4,  5.1,  10.9, 6.5, // PQRSTUVWXYZ[\]^_
    6.5, 8,   8.3,  7.2,  8.3,  8,    4.6,  8.3, 8.3,  3.7,  3.7,  7.6,  3.7,  12.7, 8.3, 8,    // `abcdefghijklmno
    8.3, 8.3, 5.4,  6.8,  5.1,  8.3,  7.7,  10.7, 7.7, 7.7,  6.9,  8.3,  4.4,  8.3,  10.9,      // pqrstuvwxyz{|}~
};
// Room between a tick label's end and the plot.
constexpr double TICK_GAP = 6;
// Room kept between two point labels.
constexpr double LABEL_ROOM = 8;
// More ticks than this means values whose spread the axis can't resolve.
constexpr double MAX_TICKS = 1000;
// Series i takes colour i modulo 7 for both its shapes and its legend swatch, so an eighth series
// repeats the first colour.
constexpr std::array<std::string_view, 7> PALETTE = {"#0072b2", "#e69f00", "#009e73", "#d55e00",
                                                     "#56b4e9", "#cc79a7", "#999999"};

// ---- Reading ----

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t skip_ascii_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_ascii_space(text[pos])) ++pos;
    return pos;
}

// With the default stop character, a space, this stops only at ASCII white space; read_options
// passes '=' to end a key there.
std::size_t skip_to_ascii_space(std::string_view text, std::size_t pos, char also_stop = ' ') {
    while (pos < text.size() && !is_ascii_space(text[pos]) && text[pos] != also_stop) ++pos;
    return pos;
}

// Options are key=value or key="quoted value" pairs after the info string's first word.
void read_options(std::string_view info, ChartOptions& options, std::vector<BlockError>& errors) {
    const std::string_view trimmed = markdown::trim_white_space(info);
    // The first word names the chart kind and is skipped; when the info string has only one word
    // the loop never runs.
    std::size_t pos = markdown::find_white_space(trimmed);
    while (pos < trimmed.size() && (pos = skip_ascii_space(trimmed, pos)) < trimmed.size()) {
        const std::size_t key_start = pos;
        // A key ends at white space or '='; a key without '=' gets an empty value, so a bare title
        // sets an empty title.
        pos = skip_to_ascii_space(trimmed, pos, '=');
        const std::string_view key = trimmed.substr(key_start, pos - key_start);
        std::string_view value;
        if (pos < trimmed.size() && trimmed[pos] == '=') {
            ++pos;
            if (pos < trimmed.size() && trimmed[pos] == '"') {
                // An unclosed quote runs the value to the end, and pos lands past the end, which
                // ends the loop. Example: bar title="Monthly sales" unit=% gives the title Monthly
                // sales and the unit %.
                const std::size_t close = std::min(trimmed.find('"', pos + 1), trimmed.size());
                value = trimmed.substr(pos + 1, close - pos - 1);
                pos = close + 1;
            } else {
                const std::size_t value_start = pos;
                pos = skip_to_ascii_space(trimmed, pos);
                value = trimmed.substr(value_start, pos - value_start);
            }
        }
        if (key == "title") {
            options.title = std::string(value);
        } else if (key == "unit") {
            options.unit = std::string(value);
        } else {
            errors.push_back({::fmt::format("unknown chart option '{}'; known: {}", key, "title, unit"), 0, key_start});
        }
    }
}

struct TextLine {
    std::uint64_t number;  // 1 for the line after the fence
    std::string_view text;
};

// Blank lines are dropped but still counted, so each kept line's number is its place below the
// fence, as row errors report it.
std::vector<TextLine> non_blank_lines(std::string_view text) {
    std::vector<TextLine> lines;
    std::uint64_t number = 1;
    // start may equal the size, which reads the empty piece after a final newline; that piece is
    // blank, and start then passes the size, ending the loop.
    for (std::size_t start = 0; start <= text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (!markdown::trim_white_space(line).empty()) lines.push_back({number, line});
        start = end + 1;
    }
    return lines;
}

struct Cell {
    std::size_t offset;  // byte position in the row
    std::string_view text;
};

// Gives at least one cell. Example: a, tab, b, tab gives a at offset 0, b at 2 and an empty cell
// at 4.
std::vector<Cell> tab_cells(std::string_view row) {
    std::vector<Cell> cells;
    for (std::size_t start = 0;;) {
        const std::size_t tab = row.find('\t', start);
        // With no tab left, tab - start exceeds the rest of the row, so substr takes all of it.
        cells.push_back({start, row.substr(start, tab - start)});
        if (tab == std::string_view::npos) return cells;
        start = tab + 1;
    }
}

// A cell as a number: digit-group spaces dropped, a comma taken as the decimal point and the
// minus sign U+2212 as '-'; only finite values count.
std::optional<double> read_cell_number(std::string_view cell) {
    constexpr std::string_view NO_BREAK_SPACE = "\u00A0";
    constexpr std::string_view NARROW_NO_BREAK_SPACE = "\u202F";
    constexpr std::string_view MINUS_SIGN = "\u2212";
    std::string cleaned;
    for (std::size_t pos = 0; pos < cell.size();) {
        const std::string_view rest = cell.substr(pos);
        if (rest.starts_with(NO_BREAK_SPACE)) {
            pos += NO_BREAK_SPACE.size();
        } else if (rest.starts_with(NARROW_NO_BREAK_SPACE)) {
            pos += NARROW_NO_BREAK_SPACE.size();
        } else if (rest.starts_with(MINUS_SIGN)) {
            cleaned += '-';
            pos += MINUS_SIGN.size();
        } else {
            // ASCII spaces are dropped and every comma becomes a point. Example: 1 234,5 becomes
            // 1234.5, and U+2212 followed by 3 becomes -3.
            if (cell[pos] != ' ') cleaned += cell[pos] == ',' ? '.' : cell[pos];
            ++pos;
        }
    }
    // Text parse_decimal_float rejects, and an infinite or NaN result, leave no value, which
    // read_row reports as not a number.
    const auto value = markdown::parse_decimal_float(cleaned);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

void read_row(ChartKind kind, const TextLine& row, ChartData& data, std::vector<BlockError>& errors) {
    const std::size_t series_count = data.series.size();
    const auto cells = tab_cells(row.text);
    // The label is the first cell, trimmed; tab_cells never returns an empty list, so cells[0]
    // exists.
    data.labels.emplace_back(markdown::trim_white_space(cells[0].text));
    // Extra columns are reported at the first extra cell, but the row is still read and the extra
    // cells are ignored.
    if (cells.size() > series_count + 1) {
        errors.push_back({::fmt::format("this row has {} columns, the header has {}", cells.size(), series_count + 1),
                          row.number, cells[series_count + 1].offset});
    }
    for (std::size_t j = 0; j < series_count; ++j) {
        // A short row reads its missing cells as empty, so every series gets one text and one
        // value per row and values[j].size() stays equal to labels.size().
        const std::string_view text = j + 1 < cells.size() ? markdown::trim_white_space(cells[j + 1].text) : "";
        data.cells[j].emplace_back(text);
        std::optional<double> value;
        if (!text.empty()) {
            value = read_cell_number(text);
            if (!value) {
                errors.push_back({::fmt::format("'{}' is not a number; leave the cell empty for a missing value", text),
                                  row.number, cells[j + 1].offset});
            } else if (kind == ChartKind::stack && *value < 0) {
                errors.push_back(
                    {::fmt::format("a stack can't have negative values: '{}'", text), row.number, cells[j + 1].offset});
            } else if (text.find(',') != std::string_view::npos) {
                // Only a valid number written with a comma sets decimal_comma, which makes
                // tick_label write every tick with a comma.
                data.decimal_comma = true;
            }
        }
        // An empty or unreadable cell still pushes an empty value, keeping each series aligned
        // with the labels.
        data.values[j].push_back(value);
    }
}

bool has_values(const ChartData& data) {
    return std::any_of(data.values.begin(), data.values.end(), [](const auto& series) {
        return std::any_of(series.begin(), series.end(), [](const auto& value) { return value.has_value(); });
    });
}

// ---- Scale ----

struct Axis {
    double lo;
    double hi;
    double step;
    std::size_t intervals;  // ticks at lo + i * step for i = 0 … intervals
};

// The range the axis must cover; parse_chart calls chart_axis only after has_values, so at least
// one value is present.
std::pair<double, double> data_range(ChartKind kind, const ChartData& data) {
    const std::size_t points = data.labels.size();
    if (kind == ChartKind::stack) {
        double highest_total = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < points; ++i) {
            double total = 0;
            // A stack's height at a point is the sum of its values, missing ones counting 0; the
            // axis runs from 0 to the highest sum.
            for (const auto& series : data.values) total += series[i].value_or(0);
            highest_total = std::max(highest_total, total);
        }
        return {0, highest_total};
    }
    double min = std::numeric_limits<double>::infinity();
    double max = -min;
    for (const auto& series : data.values) {
        for (const auto& value : series) {
            if (!value) continue;
            min = std::min(min, *value);
            max = std::max(max, *value);
        }
    }
    // Bars always include zero, so each bar has a base line. For a line the next line applies:
    // values 40 to 100 keep 40 as low end, since 40 > 0.3 × 100, while 20 to 100 start at 0.
    if (kind == ChartKind::bar) return {std::min(min, 0.0), std::max(max, 0.0)};
    // A line chart starts at zero only when its values are not negative and its smallest value
    // is at most 30 % of its largest.
    return {0 <= min && min <= 0.3 * max ? 0 : min, max};
}

// Rounds raw up to 1, 2, 2.5 or 5 times its power of ten, or to the next power. Example: raw 37
// has magnitude 10, and 10, 20 and 25 are below it, so the step is 50; raw 7 passes 5 and gives
// 10.
double nice_step(double raw) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * magnitude >= raw) return factor * magnitude;
    }
    return 10 * magnitude;
}

// The axis of the data, or nothing when the values are too large for a finite axis.
std::optional<Axis> chart_axis(ChartKind kind, const ChartData& data) {
    auto [lo, hi] = data_range(kind, data);
    // A flat range is widened by 1 each way. Example: every value 5 gives 4 to 6, the step
    // nice_step(0.4) = 0.5 and four intervals.
    if (hi - lo < 1e-12) {
        hi += 1;
        lo -= 1;
    }
    const double step = nice_step((hi - lo) / 5);
    // Values so large that adding 1 changes nothing stay flat and nice_step(0) gives 0, refused
    // here; a range that overflows gives a step that is not finite.
    if (!std::isfinite(step) || step <= 0) return std::nullopt;
    // The axis ends are the step multiples at or beyond the data. Example: 0 to 87 gives the step
    // nice_step(17.4) = 20 and the axis 0 to 100 in 5 intervals.
    const double axis_lo = std::floor(lo / step) * step;
    const double axis_hi = std::ceil(hi / step) * step;
    // Rounded because the quotient of two step multiples can fall just off a whole number.
    const double intervals = std::round((axis_hi - axis_lo) / step);
    // The negated comparisons also turn down NaN; at most MAX_TICKS tick lines are accepted.
    if (!std::isfinite(axis_lo) || !std::isfinite(axis_hi) || !(axis_hi > axis_lo) || !(intervals + 1 <= MAX_TICKS)) {
        return std::nullopt;
    }
    return Axis{axis_lo, axis_hi, step, static_cast<std::size_t>(intervals)};
}

bool is_whole(double value) { return std::abs(value - std::trunc(value)) < 1e-6; }

// The fewest decimals, up to 6, that write the step whole within 1e-6. Example: 0.25 and 2.5 are
// not whole but 25 is, so step 0.25 needs 2; step 20 needs 0.
int tick_decimals(double step) {
    double factor = 1;
    for (int decimals = 0; decimals < 6; ++decimals, factor *= 10) {
        if (is_whole(step * factor)) return decimals;
    }
    return 6;
}

std::string tick_label(double tick, const Axis& axis, int decimals, const ChartData& data, std::string_view unit) {
    // lo + i * step can leave a tiny rounding remainder where the tick should be zero; snapping it
    // to 0 keeps a label such as -0.0 from appearing.
    if (std::abs(tick) < axis.step * 1e-9) tick = 0;
    std::string label = ::fmt::format("{:.{}f}", tick, decimals);
    if (data.decimal_comma) std::replace(label.begin(), label.end(), '.', ',');
    // The unit follows the number with no space, exactly as written in the options.
    return label + std::string(unit);
}

bool is_full_width(UChar32 c) {
    // Only East Asian Width Wide and Fullwidth count; every other class takes the normal estimate.
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

double estimated_char_width(UChar32 c) { return is_full_width(c) ? FULL_WIDTH : WIDTH_PER_CHAR; }

double drawn_char_width(UChar32 c) {
    // Printable ASCII, space to tilde, indexes the table with space at 0; other characters fall
    // back to the estimate.
    if (c >= 0x20 && c < 0x7F) return DRAWN_ASCII_WIDTHS[static_cast<std::size_t>(c - 0x20)];
    return estimated_char_width(c);
}

// The sum of the widths of a text's characters (Unicode scalar values; a byte that starts no
// valid one counts as a character).
double sum_of_char_widths(std::string_view text, double (*char_width)(UChar32)) {
    double total = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i past one character, or past an ill-formed sequence while setting c
        // negative.
        U8_NEXT(text.data(), i, length, c);
        total += char_width(c);
    }
    return total;
}

double widest(const std::vector<std::string>& texts) {
    double width = 0;
    for (const auto& text : texts) width = std::max(width, text_width(text));
    return width;
}

// ---- Layout ----

// The plot's left edge: the widest tick label as estimated and 10 units beside it, or more where
// a common font draws a label wider than that (digits, signs and '%' are wider than the
// estimate), so that every tick label starts inside the picture.
double tick_column(const std::vector<std::string>& labels) {
    // Example: the label 100% is estimated at 4 × 7.5 + 10 = 40 but drawn at 3 × 8.3 + 12.4 + 6 =
    // 43.3, so the plot starts at 43.3.
    double left = widest(labels) + 10;
    for (const auto& label : labels) left = std::max(left, drawn_text_width(label) + TICK_GAP);
    return left;
}

struct Legend {
    std::string markup;
    double last_row_y;
};

Legend layout_legend(const ChartData& data, double left) {
    Legend legend{"", 8};
    // With one series there is no legend, and render_chart then uses a fixed bottom; last_row_y
    // starts at 8.
    if (data.series.size() < 2) return legend;
    double x = left;
    for (std::size_t i = 0; i < data.series.size(); ++i) {
        const double width = text_width(data.series[i]) + 32;
        // An entry takes its text width plus 32: a 10-unit swatch, a 4-unit gap and room before
        // the next. It wraps 20 units lower when it would pass the right edge, unless it is first
        // on its row, so an over-wide entry is still placed.
        if (x + width > CHART_WIDTH && x > left) {
            x = left;
            legend.last_row_y += 20;
        }
        // The swatch top is 2 below the row's y and the text baseline 11 below, lining the text up
        // with the 10-unit swatch.
        const double y = legend.last_row_y;
        legend.markup += ::fmt::format(
            "<g class=\"s{}\" fill=\"{}\"><rect x=\"{}\" y=\"{}\" width=\"10\" height=\"10\"/></g>"
            "<text x=\"{}\" y=\"{}\"{}>{}</text>\n",
            i + 1, PALETTE[i % PALETTE.size()], format_number(x), format_number(y + 2), format_number(x + 14),
            format_number(y + 11), label_attributes(data.series[i], Anchor::start), escape_html(data.series[i]));
        x += width;
    }
    return legend;
}

struct Plot {
    Axis axis;
    double left;
    double bottom;
    double slot;

    // Maps axis.lo to bottom and axis.hi to PLOT_HEIGHT above it, as SVG y grows downward.
    // Example: an axis 0 to 100 with bottom 268 puts 50 at 138.
    double y(double value) const { return (value - axis.lo) / (axis.hi - axis.lo) * -PLOT_HEIGHT + bottom; }
    // The middle of the point's slot: point 0 stands half a slot right of left.
    double x(std::size_t point) const { return (static_cast<double>(point) + 0.5) * slot + left; }
    // Zero, moved to the nearer axis end when the axis lies wholly above or below it, so bars grow
    // from there.
    double base_y() const { return y(std::clamp(0.0, axis.lo, axis.hi)); }
};

// Where a point label's middle stands: under its point, or moved in just enough to keep the
// whole label inside the picture. A label wider than the picture stands in its middle.
double label_middle(const Plot& plot, const std::string& label, std::size_t point) {
    const double half = text_width(label) / 2;
    // Example: with a half width of 30, a label for a point at x 10 moves its middle to 30, so it
    // starts at 0.
    if (2 * half >= CHART_WIDTH) return CHART_WIDTH / 2;
    return std::clamp(plot.x(point), half, CHART_WIDTH - half);
}

// Whether two written point labels come closer than the room kept between labels.
bool labels_crowd(const ChartData& data, const Plot& plot, std::size_t left, std::size_t right) {
    // Half of each label's width plus LABEL_ROOM must fit between their middles.
    const double room = (text_width(data.labels[left]) + text_width(data.labels[right])) / 2 + LABEL_ROOM;
    return label_middle(plot, data.labels[right], right) - label_middle(plot, data.labels[left], left) < room;
}

// Every k-th point label is written so that labels don't overlap: as many slots as the widest
// label needs, and more when a label moved in from an end would crowd its neighbour.
std::size_t label_interval(const ChartData& data, const Plot& plot) {
    const std::size_t points = data.labels.size();
    // Starts with the slots the widest label plus LABEL_ROOM needs, at least 1. Example: widest 60
    // and slot 20 give ceil(68 / 20) = 4.
    const double interval = std::max(1.0, std::ceil((widest(data.labels) + LABEL_ROOM) / plot.slot));
    // A k at the point count writes only the first label, since render_chart's label loop then
    // steps past the end.
    std::size_t k = interval >= static_cast<double>(points) ? points : static_cast<std::size_t>(interval);
    for (; k < points; ++k) {
        // The last written label is at the largest multiple of k not beyond the final point; 10
        // points and k 3 give 9, checked against 6. As k < points here, last is at least k.
        const std::size_t last = (points - 1) / k * k;
        // Only the two ends are checked because clamping moves labels inward only there; k grows
        // until both fit or reaches the point count.
        if (!labels_crowd(data, plot, 0, k) && !labels_crowd(data, plot, last - k, last)) break;
    }
    return k;
}

// ---- Markup ----

std::string series_group(std::size_t series, bool stroke) {
    // Series classes count from 1, s1 for series 0; with stroke the colour also goes to the
    // stroke, as line paths need.
    const std::string_view colour = PALETTE[series % PALETTE.size()];
    return stroke ? ::fmt::format("<g class=\"series s{0}\" fill=\"{1}\" stroke=\"{1}\">\n", series + 1, colour)
                  : ::fmt::format("<g class=\"series s{}\" fill=\"{}\">\n", series + 1, colour);
}

struct Rect {
    double x;
    double y;
    double width;
    double height;
};

// Bars and stacks: one group per series, one rect per present value, placed by `place`
// (called in series order, then point order).
template <typename Place>
std::string rect_series(const ChartData& data, const ChartOptions& options, Place place) {
    std::string out;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
        out += series_group(s, false);
        for (std::size_t i = 0; i < data.labels.size(); ++i) {
            // Missing values draw nothing; each rect carries a title with the cell as written.
            const auto value = data.values[s][i];
            if (!value) continue;
            const Rect rect = place(s, i, *value);
            out += ::fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\">{}</rect>\n", format_number(rect.x),
                                 format_number(rect.y), format_number(rect.width), format_number(rect.height),
                                 point_title(data, options.unit, i, s));
        }
        out += "</g>\n";
    }
    return out;
}

std::string bar_series(const ChartData& data, const ChartOptions& options, const Plot& plot) {
    const double group = 0.8 * plot.slot;
    // A point's bars share 80 % of its slot, one equal part per series, centred on the point.
    // Example: slot 50 and 2 series give a 40 group and 20-wide bars, series 1 starting at x(i).
    const double bar = group / static_cast<double>(data.series.size());
    const double base = plot.base_y();
    return rect_series(data, options, [&](std::size_t s, std::size_t i, double value) {
        // Bars of negative values hang down from the base line.
        const double top = plot.y(value);
        // Bars stay at least 1 unit wide however many series share a slot.
        return Rect{plot.x(i) - group / 2 + static_cast<double>(s) * bar, std::min(top, base), std::max(bar, 1.0),
                    std::abs(top - base)};
    });
}

std::string stack_series(const ChartData& data, const ChartOptions& options, const Plot& plot) {
    // The running top of each point's stack, in data units; each series' rect starts where the
    // series before it ended at that point.
    std::vector<double> totals(data.labels.size(), 0.0);
    return rect_series(data, options, [&](std::size_t, std::size_t i, double value) {
        const double old_top = plot.y(totals[i]);
        totals[i] += value;
        const double new_top = plot.y(totals[i]);
        // Stacks are 60 % of the slot wide; since parse_chart refuses negative stack values the
        // height is never negative, and a zero value gives height 0.
        return Rect{plot.x(i) - 0.3 * plot.slot, new_top, 0.6 * plot.slot, old_top - new_top};
    });
}

bool is_isolated(const std::vector<std::optional<double>>& values, std::size_t i) {
    // A point with no present neighbour is a lone M in the path and draws nothing, so it is the
    // one case that always gets a dot.
    const bool previous = i > 0 && values[i - 1].has_value();
    const bool next = i + 1 < values.size() && values[i + 1].has_value();
    return !previous && !next;
}

std::string line_series(const ChartData& data, const ChartOptions& options, const Plot& plot) {
    constexpr std::size_t MAX_POINTS_WITH_DOTS = 40;
    const std::size_t points = data.labels.size();
    std::string out;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
        const auto& values = data.values[s];
        std::vector<std::string> segments;
        std::string dots;
        for (std::size_t i = 0; i < points; ++i) {
            if (!values[i]) continue;
            const std::string x = format_number(plot.x(i));
            const std::string y = format_number(plot.y(*values[i]));
            // A missing value breaks the line.
            segments.push_back(::fmt::format("{}{} {}", i > 0 && values[i - 1] ? 'L' : 'M', x, y));
            // Every point gets a dot only up to 40 points; beyond that only isolated points do.
            if (points <= MAX_POINTS_WITH_DOTS || is_isolated(values, i)) {
                dots += ::fmt::format("<circle cx=\"{}\" cy=\"{}\" r=\"3\">{}</circle>\n", x, y,
                                      point_title(data, options.unit, i, s));
            }
        }
        out += series_group(s, true);
        // fill none keeps the open path from taking the group's fill colour.
        out += ::fmt::format("<path d=\"{}\" fill=\"none\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n",
                             ::fmt::join(segments, " "));
        out += dots;
        out += "</g>\n";
    }
    return out;
}

std::string series_markup(ChartKind kind, const ChartData& data, const ChartOptions& options, const Plot& plot) {
    switch (kind) {
        case ChartKind::bar: return bar_series(data, options, plot);
        case ChartKind::stack: return stack_series(data, options, plot);
        case ChartKind::line: return line_series(data, options, plot);
    }
    return {};
}

// Runs from left to PLOT_RIGHT; attributes come before x1 and tail after y2, each bringing its own
// spacing.
std::string horizontal_line(std::string_view attributes, double left, double y, std::string_view tail) {
    return ::fmt::format("<line {}x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"{}/>\n", attributes, format_number(left),
                         format_number(y), format_number(PLOT_RIGHT), format_number(y), tail);
}

std::string_view anchor_name(Anchor anchor) {
    switch (anchor) {
        case Anchor::start: return "start";
        case Anchor::middle: return "middle";
        case Anchor::end: return "end";
    }
    return {};
}

std::string accessible_name(ChartKind kind, const ChartOptions& options) {
    if (options.title) return escape_html(*options.title);
    std::string name(kind_name(kind));
    // Without a title the kind name gets its first letter raised: bar gives Bar chart.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name + " chart";
}

}  // namespace

std::string_view kind_name(ChartKind kind) {
    switch (kind) {
        case ChartKind::bar: return "bar";
        case ChartKind::line: return "line";
        case ChartKind::stack: return "stack";
    }
    return {};
}

double text_width(std::string_view text) { return sum_of_char_widths(text, estimated_char_width); }

double drawn_text_width(std::string_view text) { return sum_of_char_widths(text, drawn_char_width); }

bool reads_right_to_left(std::string_view text) {
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(text);
    // ICU's base direction comes from the first strong character, so text with none, digits only
    // for one, does not read right to left.
    return ubidi_getBaseDirection(utf16.getBuffer(), utf16.length()) == UBIDI_RTL;
}

std::string label_attributes(std::string_view label, Anchor anchor, Anchor inherited) {
    std::string attributes;
    // The SVG root sets direction ltr, so a right-to-left label sets its own.
    if (reads_right_to_left(label)) {
        attributes = " direction=\"rtl\"";
        // A right-to-left text starts at its right edge.
        if (anchor != Anchor::middle) anchor = anchor == Anchor::start ? Anchor::end : Anchor::start;
    }
    // text-anchor is written only when it differs from the anchor the element already inherits.
    if (anchor != inherited) attributes += ::fmt::format(" text-anchor=\"{}\"", anchor_name(anchor));
    return attributes;
}

std::string format_number(double value) {
    // One decimal at most. Example: 12.34 gives 12.3 and 7.0 gives 7.
    std::string text = ::fmt::format("{:.1f}", value);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

std::string point_title(const ChartData& data, std::string_view unit, std::size_t point, std::size_t series) {
    const std::string& label = data.labels[point];
    // With one series the title names only the point; with more it adds the series name after the
    // label.
    const std::string name = data.series.size() < 2 ? label : ::fmt::format("{}, {}", label, data.series[series]);
    // The cell text is shown as written, not as read, so 1 234,5 stays as entered.
    return ::fmt::format("<title>{}: {}{}</title>", escape_html(name), escape_html(data.cells[series][point]),
                         escape_html(unit));
}

ChartParse parse_chart(ChartKind kind, std::string_view info, std::string_view text) {
    ParsedChart chart;
    std::vector<BlockError> errors;
    // Option errors are collected without stopping the parse; the data checks below return early
    // only where nothing further can be read.
    read_options(info, chart.options, errors);

    const auto lines = non_blank_lines(text);
    if (lines.empty()) {
        errors.push_back({"the chart has no data", 0, 0});
        return errors;
    }
    const TextLine& header = lines.front();
    const auto header_cells = tab_cells(header.text);
    if (header_cells.size() < 2) {
        // A header with a double space but no tab is taken as space-separated columns and gets a
        // hint about tabs.
        errors.push_back({header.text.find("  ") != std::string_view::npos
                              ? "the chart needs columns separated by tabs, not spaces: labels, then values"
                              : "the chart needs at least two columns separated by tabs: labels, then values",
                          header.number, 0});
        return errors;
    }
    // Only one non-blank line means a header without data rows.
    if (lines.size() == 1) {
        errors.push_back({"the chart has a header row but no data rows", header.number, 0});
        return errors;
    }

    ChartData& data = chart.data;
    // Header cells after the first name the series; the first header cell's text is not used.
    for (std::size_t j = 1; j < header_cells.size(); ++j) {
        data.series.emplace_back(markdown::trim_white_space(header_cells[j].text));
    }
    // values and cells get one list per series before any row is read, as read_row indexes them by
    // series.
    data.values.resize(data.series.size());
    data.cells.resize(data.series.size());
    // Every row is read even after errors, so all bad cells are reported together.
    for (auto row = lines.begin() + 1; row != lines.end(); ++row) read_row(kind, *row, data, errors);

    // has_values and chart_axis run only on error-free data; both errors point at the header line.
    if (errors.empty() && !has_values(data)) {
        errors.push_back({"the chart has no values", header.number, 0});
    } else if (errors.empty() && !chart_axis(kind, data)) {
        errors.push_back({"the chart's values are too large to draw", header.number, 0});
    }
    if (!errors.empty()) return errors;
    return chart;
}

std::string render_chart(ChartKind kind, const ChartData& data, const ChartOptions& options) {
    const auto axis = chart_axis(kind, data);
    // Data chart_axis refuses renders as an empty string; parse_chart already refuses such data.
    if (!axis) return {};
    const int decimals = tick_decimals(axis->step);
    std::vector<double> ticks;
    std::vector<std::string> tick_labels;
    // intervals + 1 ticks, from lo up to hi.
    for (std::size_t i = 0; i <= axis->intervals; ++i) {
        ticks.push_back(axis->lo + static_cast<double>(i) * axis->step);
        tick_labels.push_back(tick_label(ticks.back(), *axis, decimals, data, options.unit));
    }

    const double left = tick_column(tick_labels);
    const Legend legend = layout_legend(data, left);
    // Without a legend the bottom is 268, 8 plus the plot height; with one it is 26 below the last
    // legend row plus the plot height, so one legend row gives 294.
    const double bottom = data.series.size() < 2 ? 268 : legend.last_row_y + 26 + PLOT_HEIGHT;
    // A very long unit can leave no room for the points; they then share one unit each.
    double slot = (CHART_WIDTH - left - 8) / static_cast<double>(data.labels.size());
    // Example: left 43.3 and 12 points give slots of (640 - 43.3 - 8) / 12 ≈ 49.06.
    if (slot <= 0) slot = 1;
    const Plot plot{*axis, left, bottom, slot};

    std::string out;
    auto sink = std::back_inserter(out);
    // The name serves as both aria-label and SVG title, and a given title is already escaped; the
    // viewBox height bottom + 24 leaves room for point labels at bottom + 17.
    const std::string name = accessible_name(kind, options);
    ::fmt::format_to(sink,
                     "<svg viewBox=\"0 0 {0} {1}\" font-size=\"{2}\" direction=\"ltr\" role=\"img\" aria-label=\"{3}\">\n"
                     "<title>{3}</title>\n",
                     format_number(CHART_WIDTH), format_number(bottom + 24), FONT_SIZE, name);
    ::fmt::format_to(sink, "<g class=\"legend\" fill=\"currentColor\">\n{}</g>\n", legend.markup);
    out += "<g class=\"grid\" stroke=\"currentColor\" stroke-opacity=\"0.15\">\n";
    for (double tick : ticks) out += horizontal_line("", left, plot.y(tick), "");
    out += "</g>\n<g class=\"axis\" fill=\"currentColor\">\n";
    // Tick labels end TICK_GAP left of the plot, 4 units lower than their grid line.
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        ::fmt::format_to(sink, "<text x=\"{}\" y=\"{}\"{}>{}</text>\n", format_number(left - TICK_GAP),
                         format_number(plot.y(ticks[i]) + 4), label_attributes(tick_labels[i], Anchor::end),
                         escape_html(tick_labels[i]));
    }
    // Only every interval-th point gets a label, counting from the first.
    const std::size_t interval = label_interval(data, plot);
    for (std::size_t i = 0; i < data.labels.size(); i += interval) {
        ::fmt::format_to(sink, "<text x=\"{}\" y=\"{}\"{}>{}</text>\n", format_number(label_middle(plot, data.labels[i], i)),
                         format_number(bottom + 17), label_attributes(data.labels[i], Anchor::middle),
                         escape_html(data.labels[i]));
    }
    out += "</g>\n";
    // Series shapes come after the grid and labels, so they are drawn over them.
    out += series_markup(kind, data, options, plot);
    // Bars and stacks always get the base line; a line chart gets a zero line only when zero lies
    // strictly inside its axis.
    if (kind != ChartKind::line || (axis->lo < 0 && 0 < axis->hi)) {
        out += horizontal_line("class=\"zero\" ", left, plot.base_y(), " stroke=\"currentColor\"");
    }
    out += "</svg>\n";
    return out;
}

std::string chart_figure(ChartKind kind, std::string_view svg, std::string_view text, const ChartOptions& options) {
    // The data table under the SVG is built from the block's raw text.
    std::string out = ::fmt::format("<figure class=\"chart chart-{}\">\n{}", kind_name(kind), svg);
    out += "<details class=\"chart-data\"><summary>Data</summary>\n";
    out += markdown::tsv_table(text);
    out += "</details>\n";
    // The caption appears only when a title is set.
    if (options.title) out += ::fmt::format("<figcaption>{}</figcaption>\n", escape_html(*options.title));
    out += "</figure>\n";
    return out;
}

}  // namespace qel::chart
