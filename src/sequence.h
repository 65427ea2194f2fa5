#pragma once
// Sequence diagrams drawn as inline SVG from lines such as "Browser -> Server: GET /".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markdown_block_text.h"

namespace qel::sequence {

struct SequenceMessage {
    std::string text;  // may be empty
    std::size_t from = 0;  // index into the participants
    std::size_t to = 0;
    bool dashed = false;  // a reply, written "-->"
};

struct SequenceDiagram {
    std::vector<std::string> participants;  // in order of first appearance
    std::vector<SequenceMessage> messages;
    std::optional<std::string> title;
};

using SequenceParse = std::variant<SequenceDiagram, std::vector<markdown::BlockError>>;

// Reads a sequence block: the title from the info string, one message per line of the text.
SequenceParse parse_sequence(std::string_view info, std::string_view text);

// The figure of a diagram with at least one message: the SVG, the list of steps and the caption.
std::string render_sequence(const SequenceDiagram& diagram);

// A filled arrow head with its tip at (x, y); direction 1 points right, -1 left.
std::string arrow_head(double x, double y, double direction);

}  // namespace qel::sequence
