#pragma once
// The built-in colour themes and their style sheets for class-based highlighting.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace textmate {

// Colours as 0xRRGGBB, by the part they play.
struct Palette {
    std::uint32_t background;
    std::uint32_t foreground;
    std::uint32_t comment;
    std::uint32_t red;     // variables, tags, deletions
    std::uint32_t orange;  // numbers and constants, attributes
    std::uint32_t yellow;  // types and classes
    std::uint32_t green;   // strings, insertions
    std::uint32_t cyan;    // escapes, regular expressions, support, links
    std::uint32_t blue;    // functions, headings
    std::uint32_t purple;  // keywords and storage
    std::uint32_t brown;   // embedded code, deprecated
};

struct Theme {
    std::string_view name;
    Palette palette;
};

// The themes, in a fixed order; built once.
const std::vector<Theme>& builtin_themes();
const Theme* find_theme(std::string_view name);

// The style sheet: a comment naming the theme, the rule of the class <prefix>code with the
// theme's text and background colours, then one rule per group of scope selectors.
std::string theme_css(const Theme& theme, std::string_view class_prefix);

}  // namespace textmate
