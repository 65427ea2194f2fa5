#pragma once
// Syntax highlighting of code blocks, and the style sheets of the seven colour themes with
// their contrast repair.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "highlight/grammar.h"

namespace qel::highlight {

// One of the highlighter's built-in grammars.
using Syntax = textmate::Grammar;

// The grammar for a code block's language word (python, sh, js, ...), or none.
const Syntax* syntax_name(std::string_view word);

// The code as HTML with spans whose classes are the scopes' atoms prefixed "hl-"; when the
// grammar fails, or the HTML would pass `max_bytes`, the code escaped and without spans.
std::string highlight_code(const Syntax& syntax, std::string_view code,
                           std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Color&) const = default;
};

// Why a style sheet can't be made; the template call that asked for it fails with this text.
struct ThemeError {
    std::string message;
};

// The style sheet of a named theme (light, dark, light-blue, light-warm, dark-warm, dark-gray,
// dark-brown), every too faint text colour repaired; the text is safe HTML-wise as it is.
std::variant<std::string, ThemeError> highlight_css(std::string_view theme);

// The WCAG 2.0 contrast ratio of two colours, from 1 to 21.
double contrast_ratio(Color a, Color b);
// Six hexadecimal digits, either case, that the caller has checked.
Color parse_hex_color(std::string_view digits);
// The first blend of `text` toward the grey `target` (0 black, 255 white), in steps of one
// hundredth, with a contrast of at least 4.6 against the background; none when none has.
std::optional<Color> find_contrast_color(Color background, Color text, std::uint8_t target);

}  // namespace qel::highlight
