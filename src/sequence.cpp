/*
 * Parses a sequence block into participants and messages, then draws it as an SVG figure with a
 * text list of the same steps. parse_sequence takes the title from the info string, then reads
 * each line that is not blank and not a '#' comment through read_message, which adds names to the
 * participants in order of first appearance. Any error makes the parse return the errors instead
 * of the diagram. render_sequence turns participant_gaps into centre x positions through layout,
 * then draws boxes and lifelines, one row per message, and the steps list. layout reads the first
 * participant, so a diagram must have at least one.
 */
#include "sequence.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include "chart.h"
#include "markdown.h"

namespace qel::sequence {

using chart::Anchor;
using chart::FONT_SIZE;
using chart::format_number;
using chart::label_attributes;
using chart::text_width;
using markdown::BlockError;
using markdown::escape_html;

namespace {

// The smallest distance between the centres of neighbouring participants.
constexpr double MIN_GAP = 110;
// Vertical distance between message rows; message k sits at k * ROW_HEIGHT + FIRST_ROW_Y.
constexpr double ROW_HEIGHT = 38;
constexpr double FIRST_ROW_Y = 62;
// How far right of its lifeline the loop of a message to itself reaches; self_message and
// self_message_room both use it.
constexpr double LOOP_WIDTH = 30;

// The title option: "title=Some words" or title="Some words"; anything else is an error.
void read_title(std::string_view info, SequenceDiagram& diagram, std::vector<BlockError>& errors) {
    // The first word is the block's language; options start after the first white space. For info
    // `sequence title="A B"`, options is `title="A B"` and the title becomes A B.
    const std::string_view trimmed = markdown::trim_white_space(info);
    const std::size_t space = markdown::find_white_space(trimmed);
    // A single word has no options, so the diagram keeps no title and no error is added.
    if (space == std::string_view::npos) return;
    const std::string_view after_word = trimmed.substr(space);
    const std::string_view options = markdown::trim_white_space(after_word);
    if (options.empty()) return;
    constexpr std::string_view TITLE = "title=";
    if (!options.starts_with(TITLE)) {
        // The reported option name runs up to the first space or '=', so "size=3" is reported as
        // 'size'.
        const std::string_view name = options.substr(0, options.find_first_of(" ="));
        // The offset of the options within the trimmed info string, given as the error's column;
        // the error's line is 0.
        const std::size_t position = space + markdown::leading_white_space(after_word);
        errors.push_back({::fmt::format("unknown diagram option '{}'; known: title", name), 0, position});
        return;
    }
    std::string_view title = markdown::trim_white_space(options.substr(TITLE.size()));
    // Strips one pair of surrounding quotes. The size check keeps a lone '"' from counting as both
    // quotes, and `title=""` gives an empty title that is still set.
    if (title.size() > 1 && title.front() == '"' && title.back() == '"') title = title.substr(1, title.size() - 2);
    diagram.title = std::string(title);
}

// Linear search by name. A new name is appended, so indexes already stored in messages stay valid.
std::size_t participant_index(SequenceDiagram& diagram, std::string_view name) {
    auto& names = diagram.participants;
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
    names.emplace_back(name);
    return names.size() - 1;
}

// One message line "Sender -> Receiver: text" ("-->" for a reply); false when it is none.
bool read_message(std::string_view line, SequenceDiagram& diagram) {
    // Only the first colon splits the line, so the text may hold more colons. With no colon the
    // whole line is the arrow part and the text is empty.
    const std::size_t colon = line.find(':');
    const std::string_view arrows = line.substr(0, colon);
    const std::string_view text = colon == std::string_view::npos ? "" : markdown::trim_white_space(line.substr(colon + 1));
    bool dashed = true;
    // "-->" is searched first because "->" is inside it; otherwise "A --> B" would split at the
    // later "->" and leave the sender as "A -".
    std::size_t arrow = arrows.find("-->");
    std::size_t arrow_length = 3;
    if (arrow == std::string_view::npos) {
        dashed = false;
        arrow = arrows.find("->");
        arrow_length = 2;
    }
    if (arrow == std::string_view::npos) return false;
    // Only the first arrow splits the names, so in "A -> B -> C" the receiver is "B -> C".
    const std::string_view sender = markdown::trim_white_space(arrows.substr(0, arrow));
    const std::string_view receiver = markdown::trim_white_space(arrows.substr(arrow + arrow_length));
    // This check runs before participant_index, so a rejected line adds no participants.
    if (sender.empty() || receiver.empty()) return false;
    const std::size_t from = participant_index(diagram, sender);
    const std::size_t to = participant_index(diagram, receiver);
    diagram.messages.push_back({std::string(text), from, to, dashed});
    return true;
}

// ---- Layout ----

struct Layout {
    // Index i matches diagram.participants[i]; width is the last centre plus the right margin,
    // height covers all message rows.
    std::vector<double> centres;  // x of each participant
    double width;
    double height;
};

// The room right of its lifeline that a message to itself takes: the loop, then its text.
double self_message_room(const SequenceMessage& message) { return text_width(message.text) + LOOP_WIDTH + 8 + 6; }

// Gap i is the distance between the centres of participants i and i + 1; there is one gap fewer
// than there are participants.
std::vector<double> participant_gaps(const SequenceDiagram& diagram) {
    const auto& names = diagram.participants;
    std::vector<double> gaps;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        // A name's box is its text width plus 20, so half of each box plus 10 clear. Names 60 and
        // 80 wide give 100, which MIN_GAP raises to 110.
        gaps.push_back(std::max((text_width(names[i]) + text_width(names[i + 1])) * 0.5 + 30, MIN_GAP));
    }
    // Widen the gaps a message spans until its text fits; later messages see earlier widening. A
    // message to itself is written in the gap right of its sender; the last participant's goes
    // in the right margin.
    for (const auto& message : diagram.messages) {
        const bool to_itself = message.from == message.to;
        if (to_itself && message.from + 1 == names.size()) continue;
        const std::size_t a = std::min(message.from, message.to);
        // A message to itself is measured over the one gap to its right.
        const std::size_t b = to_itself ? a + 1 : std::max(message.from, message.to);
        // Other messages need their text width plus 24 for the arrow and its ends.
        const double need = to_itself ? self_message_room(message) : text_width(message.text) + 24;
        double span = 0;
        for (std::size_t i = a; i < b; ++i) span += gaps[i];
        if (need <= span) continue;
        // The shortfall is spread evenly: need 300 over two gaps summing 220 adds 40 to each.
        for (std::size_t i = a; i < b; ++i) gaps[i] += (need - span) / static_cast<double>(b - a);
    }
    return gaps;
}

// Requires at least one participant, since names.front() is read.
Layout layout(const SequenceDiagram& diagram) {
    const auto& names = diagram.participants;
    const auto gaps = participant_gaps(diagram);
    // The first centre is half the first name's width plus 14. Its box, 20 wider than the name,
    // then starts at x 4, matching the box's y of 4.
    std::vector<double> centres{text_width(names.front()) * 0.5 + 14};
    for (double gap : gaps) centres.push_back(centres.back() + gap);
    const std::size_t last = names.size() - 1;
    double right_margin = text_width(names[last]) * 0.5 + 14;
    for (const auto& message : diagram.messages) {
        // Only the last participant's messages to itself widen the right margin; for the others
        // participant_gaps has already widened the gap to their right.
        if (message.from == last && message.to == last) right_margin = std::max(right_margin, self_message_room(message));
    }
    const auto rows = static_cast<double>(diagram.messages.size());
    // Three messages give a height of 3 * 38 + 62 = 176, leaving 38 below the last row at 138.
    return {centres, centres.back() + right_margin, rows * ROW_HEIGHT + FIRST_ROW_Y};
}

// ---- Markup ----

std::string participants_markup(const SequenceDiagram& diagram, const Layout& layout) {
    // Boxes and lifelines come first and the names in a later group, so the names are drawn over
    // the boxes.
    std::string out = "<g class=\"participants\" fill=\"none\" stroke=\"currentColor\">\n";
    for (std::size_t i = 0; i < diagram.participants.size(); ++i) {
        const double x = layout.centres[i];
        const double box = text_width(diagram.participants[i]) + 20;
        // The box is centred on the lifeline, with its left edge at x minus half the box width.
        out += ::fmt::format("<rect x=\"{}\" y=\"4\" width=\"{}\" height=\"28\" rx=\"3\"/>\n", format_number(x - box / 2),
                             format_number(box));
        // The lifeline starts at y 32, the bottom of the 28-high box at y 4, and stops 4 above the
        // figure's bottom.
        out += ::fmt::format(
            "<line x1=\"{0}\" y1=\"32\" x2=\"{0}\" y2=\"{1}\" stroke-dasharray=\"4 4\" stroke-opacity=\"0.5\"/>\n",
            format_number(x), format_number(layout.height - 4));
    }
    out += "</g>\n<g class=\"names\" fill=\"currentColor\" text-anchor=\"middle\">\n";
    for (std::size_t i = 0; i < diagram.participants.size(); ++i) {
        const std::string& name = diagram.participants[i];
        out += ::fmt::format("<text x=\"{}\" y=\"23\"{}>{}</text>\n", format_number(layout.centres[i]),
                             label_attributes(name, Anchor::middle, Anchor::middle), escape_html(name));
    }
    out += "</g>\n";
    return out;
}

// The loop leaves the lifeline 6 above the row, runs LOOP_WIDTH right and 12 down, then back to 8
// right of the lifeline. The left-pointing head with its tip at x + 2 covers that end, since the
// head reaches 9 back from its tip.
std::string self_message(const SequenceMessage& message, double x, double y, std::string_view dash) {
    std::string out = ::fmt::format("<path d=\"M{} {} h{} v12 h-{}\" fill=\"none\"{}/>\n", format_number(x),
                                    format_number(y - 6), format_number(LOOP_WIDTH), format_number(LOOP_WIDTH - 8), dash);
    out += arrow_head(x + 2, y + 6, -1);
    if (!message.text.empty()) {
        // The text starts 6 right of the loop, the same 6 counted in self_message_room.
        out += ::fmt::format("<text x=\"{}\" y=\"{}\"{} stroke=\"none\">{}</text>\n", format_number(x + LOOP_WIDTH + 6),
                             format_number(y + 4), label_attributes(message.text, Anchor::start), escape_html(message.text));
    }
    return out;
}

// direction is 1 when the receiver is to the right, -1 when it is to the left.
std::string arrow_message(const SequenceMessage& message, double x1, double x2, double y, std::string_view dash) {
    const double direction = x1 < x2 ? 1 : -1;
    // The line stops 8 short of the receiver, inside the 9-long head, so the stroke does not show
    // past the tip.
    std::string out = ::fmt::format("<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"{}/>\n", format_number(x1),
                                    format_number(y), format_number(x2 - 8 * direction), format_number(y), dash);
    out += arrow_head(x2, y, direction);
    if (!message.text.empty()) {
        // The text is centred between the two lifelines, 7 above the line.
        out += ::fmt::format("<text x=\"{}\" y=\"{}\"{} stroke=\"none\">{}</text>\n", format_number((x1 + x2) * 0.5),
                             format_number(y - 7), label_attributes(message.text, Anchor::middle), escape_html(message.text));
    }
    return out;
}

std::string messages_markup(const SequenceDiagram& diagram, const Layout& layout) {
    std::string out = "<g class=\"messages\" fill=\"currentColor\" stroke=\"currentColor\">\n";
    for (std::size_t k = 0; k < diagram.messages.size(); ++k) {
        const auto& message = diagram.messages[k];
        const double y = static_cast<double>(k) * ROW_HEIGHT + FIRST_ROW_Y;
        // Only replies are dashed; the attribute string is appended to the line or loop as it
        // stands.
        const std::string_view dash = message.dashed ? " stroke-dasharray=\"6 4\"" : "";
        out += message.from == message.to
                   ? self_message(message, layout.centres[message.from], y, dash)
                   : arrow_message(message, layout.centres[message.from], layout.centres[message.to], y, dash);
    }
    out += "</g>\n";
    return out;
}

// Only these classes let a name keep its side. Every other class returns true, including
// right-to-left letters, Arabic numbers, embeddings, overrides, isolates and separators.
bool runs_or_turns_right_to_left(UCharDirection direction) {
    switch (direction) {
        case U_LEFT_TO_RIGHT:
        case U_EUROPEAN_NUMBER:
        case U_EUROPEAN_NUMBER_SEPARATOR:
        case U_EUROPEAN_NUMBER_TERMINATOR:
        case U_COMMON_NUMBER_SEPARATOR:
        case U_WHITE_SPACE_NEUTRAL:
        case U_OTHER_NEUTRAL:
        case U_DIR_NON_SPACING_MARK:
        case U_BOUNDARY_NEUTRAL: return false;
        default: return true;
    }
}

// Whether a name keeps its side of the arrow on a page of either direction: it has a
// left-to-right letter and nothing that runs, or turns the text, right to left, and no opening
// bracket before its first letter, which would take the page's direction and the arrow with it.
bool keeps_its_side(std::string_view name) {
    // Converted to UTF-16 for ICU; moveIndex32 steps one code point at a time, so a surrogate pair
    // is read as one character.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    bool letter_seen = false;
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        const UCharDirection direction = u_charDirection(c);
        if (direction == U_LEFT_TO_RIGHT) {
            letter_seen = true;
        } else if (runs_or_turns_right_to_left(direction) ||
                   (!letter_seen && u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE) == U_BPT_OPEN)) {
            return false;
        }
    }
    // A name without any left-to-right letter, such as "42", does not keep its side.
    return letter_seen;
}

// One step "sender → receiver: text". Names that could trade places around the arrow are set
// apart, each name and the text reading in its own direction; the step runs the way its first
// strong letter does, with the arrow pointing that way: from the sender to the receiver on a page
// of either direction.
std::string step_markup(std::string_view sender, std::string_view receiver, std::string_view text) {
    // When both names keep their side, the plain "→" reads correctly on a page of either
    // direction.
    if (keeps_its_side(sender) && keeps_its_side(receiver)) {
        return ::fmt::format("<li>{} → {}: {}</li>\n", escape_html(sender), escape_html(receiver), escape_html(text));
    }
    // The direction is judged over sender, receiver and text together. In a right-to-left span the
    // sender stands on the right, so the arrow becomes "←" and still points toward the receiver.
    const bool right_to_left = chart::reads_right_to_left(::fmt::format("{} {} {}", sender, receiver, text));
    return ::fmt::format("<li><span dir=\"{}\"><bdi>{}</bdi> {} <bdi>{}</bdi>: <bdi>{}</bdi></span></li>\n",
                         right_to_left ? "rtl" : "ltr", escape_html(sender), right_to_left ? "←" : "→",
                         escape_html(receiver), escape_html(text));
}

// The messages again as text, for screen readers and text browsers.
std::string steps_markup(const SequenceDiagram& diagram) {
    std::string out = "<details class=\"chart-data\"><summary>Steps</summary>\n<ol>\n";
    for (const auto& message : diagram.messages) {
        out += step_markup(diagram.participants[message.from], diagram.participants[message.to], message.text);
    }
    out += "</ol>\n</details>\n";
    return out;
}

}  // namespace

// A triangle whose base lies 9 back from the tip, against the direction, and is 9 high. Direction
// 1 at (100, 50) gives (100, 50), (91, 45.5) and (91, 54.5). It has no stroke and is filled with
// the enclosing group's fill.
std::string arrow_head(double x, double y, double direction) {
    return ::fmt::format("<path d=\"M{} {} L{} {} L{} {} Z\" stroke=\"none\"/>\n", format_number(x), format_number(y),
                         format_number(x - 9 * direction), format_number(y - 4.5), format_number(x - 9 * direction),
                         format_number(y + 4.5));
}

SequenceParse parse_sequence(std::string_view info, std::string_view text) {
    SequenceDiagram diagram;
    std::vector<BlockError> errors;
    // A title error does not stop the message lines from being read, so all errors of a block are
    // reported together.
    read_title(info, diagram, errors);
    // Line numbers count from 1; 0 is used for errors that belong to no line.
    std::uint64_t number = 1;
    // The loop runs while start <= size, so a text ending in '\n' yields one last empty line,
    // which is skipped, and an empty text yields one empty line.
    for (std::size_t start = 0; start <= text.size(); ++number) {
        // The last line has no '\n', so npos is clamped to the text's end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        // On the last line end is the text's size, so start goes past it and the loop stops.
        start = end + 1;
        const std::string_view trimmed = markdown::trim_white_space(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (!read_message(trimmed, diagram)) {
            // The column given is the line's leading white space, where the trimmed text begins.
            errors.push_back({::fmt::format("'{}' is not a message; write: Sender -> Receiver: text", trimmed), number,
                              markdown::leading_white_space(line)});
        }
    }
    // This error is added only when there are no other errors.
    if (errors.empty() && diagram.messages.empty()) errors.push_back({"the diagram has no messages", 0, 0});
    // Any error discards the diagram; the caller gets either a whole diagram or only errors.
    if (!errors.empty()) return errors;
    return diagram;
}

std::string render_sequence(const SequenceDiagram& diagram) {
    const Layout geometry = layout(diagram);
    // The escaped title, or a fixed label, serves as both the aria-label and the SVG title.
    const std::string label = diagram.title ? escape_html(*diagram.title) : "Sequence diagram";
    std::string out = "<figure class=\"diagram sequence\">\n";
    // width and height equal the viewBox, so the drawing is shown at one unit per pixel;
    // direction="ltr" keeps the SVG's text laid out left to right whatever the page's direction.
    out += ::fmt::format(
        "<svg viewBox=\"0 0 {0} {1}\" width=\"{0}\" height=\"{1}\" font-size=\"{2}\" direction=\"ltr\" role=\"img\" "
        "aria-label=\"{3}\">\n<title>{3}</title>\n",
        format_number(geometry.width), format_number(geometry.height), FONT_SIZE, label);
    out += participants_markup(diagram, geometry);
    out += messages_markup(diagram, geometry);
    out += "</svg>\n";
    out += steps_markup(diagram);
    if (diagram.title) out += ::fmt::format("<figcaption>{}</figcaption>\n", escape_html(*diagram.title));
    out += "</figure>\n";
    return out;
}

}  // namespace qel::sequence
