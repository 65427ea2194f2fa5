/*
 * Generates a CSS stylesheet for one of a fixed list of built-in colour themes. A single table
 * maps scope selectors to a colour role and font style shared by all themes; theme_css looks each
 * role up in the chosen theme's Palette and writes one CSS rule per table row, turning scope names
 * into prefixed class selectors. Rows are written in table order, so the CSS cascade settles ties
 * between selectors of equal specificity in favour of later rows.
 */
#include "highlight/theme.h"

#include <cstdio>

namespace textmate {

namespace {

// A Role names a palette slot rather than a colour value, so each theme supplies its own colour
// for it.
enum class Role { comment, red, orange, yellow, green, cyan, blue, purple, brown, foreground };
enum class Style { plain, bold, italic };

// Which colour each kind of scope gets, the same for every theme. Later rules win over earlier
// ones of the same specificity; longer selectors win over shorter ones.
struct ScopeColour {
    std::vector<std::string_view> selectors;
    Role role;
    Style style = Style::plain;
};

// Row order matters: "keyword.operator" follows "keyword" and, as a two-class CSS selector, also
// outranks it, so operators get the foreground colour rather than purple.
const std::vector<ScopeColour>& scope_colours() {
    static const std::vector<ScopeColour> colours = {
        {{"comment", "punctuation.definition.comment"}, Role::comment, Style::italic},
        {{"string", "punctuation.definition.string"}, Role::green},
        {{"constant", "support.constant", "variable.other.constant"}, Role::orange},
        {{"constant.character.escape", "string.regexp", "support.other.escape"}, Role::cyan},
        {{"keyword", "storage", "storage.type", "storage.modifier"}, Role::purple},
        {{"keyword.operator", "punctuation.separator", "punctuation.terminator"}, Role::foreground},
        {{"variable", "variable.parameter", "support.variable"}, Role::red},
        {{"variable.language", "variable.parameter.function.language.special"}, Role::orange},
        {{"entity.name.function", "support.function", "meta.function-call entity.name.function",
          "variable.function"},
         Role::blue},
        {{"entity.name.type", "entity.name.class", "entity.other.inherited-class", "support.type",
          "support.class", "entity.name.namespace"},
         Role::yellow},
        {{"entity.name.tag", "punctuation.definition.tag"}, Role::red},
        {{"entity.other.attribute-name", "support.type.property-name"}, Role::orange},
        {{"markup.heading", "entity.name.section", "markup.heading punctuation.definition.heading"},
         Role::blue,
         Style::bold},
        {{"markup.bold"}, Role::orange, Style::bold},
        {{"markup.italic"}, Role::purple, Style::italic},
        {{"markup.underline.link", "markup.link", "string.other.link"}, Role::cyan},
        {{"markup.inline.raw", "markup.raw", "markup.fenced_code"}, Role::green},
        {{"markup.quote"}, Role::yellow},
        {{"markup.inserted", "punctuation.definition.inserted"}, Role::green},
        {{"markup.deleted", "punctuation.definition.deleted"}, Role::red},
        {{"markup.changed", "punctuation.definition.changed", "meta.diff.range", "meta.diff.header"},
         Role::purple},
        {{"punctuation.section.embedded", "punctuation.definition.template-expression", "meta.embedded.line"},
         Role::brown},
        {{"invalid", "invalid.deprecated"}, Role::brown},
    };
    return colours;
}

// Every enumerator has a case; the final return is reached only by a value outside them.
std::uint32_t colour_of(const Palette& palette, Role role) {
    switch (role) {
        case Role::comment: return palette.comment;
        case Role::red: return palette.red;
        case Role::orange: return palette.orange;
        case Role::yellow: return palette.yellow;
        case Role::green: return palette.green;
        case Role::cyan: return palette.cyan;
        case Role::blue: return palette.blue;
        case Role::purple: return palette.purple;
        case Role::brown: return palette.brown;
        case Role::foreground: return palette.foreground;
    }
    return palette.foreground;
}

std::string hex(std::uint32_t colour) {
    char text[8];
    // Only the low 24 bits are printed, zero padded to six digits: 0x2b303b gives "#2b303b" and
    // 0x12 gives "#000012"; seven characters plus the terminator fill the buffer.
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(colour & 0xFFFFFF));
    return text;
}

// "meta.function-call entity.name" becomes ".hl-meta.hl-function-call .hl-entity.hl-name".
std::string css_selector(std::string_view scope_selector, std::string_view prefix) {
    std::string css;
    // Marks the start of each space-separated scope name, whose first part needs a class dot of
    // its own.
    bool word_start = true;
    for (char c : scope_selector) {
        if (c == ' ') {
            css += ' ';
            word_start = true;
        } else if (c == '.' || word_start) {
            css += '.';
            css += prefix;
            if (c != '.') css += c;
            word_start = false;
        } else {
            css += c;
        }
    }
    return css;
}

}  // namespace

// Each entry is a name and a Palette whose values fill Palette's fields in declaration order.
const std::vector<Theme>& builtin_themes() {
    // The base16 schemes (Ocean, Eighties, Mocha) and Solarized as published; Light is ours.
    static const std::vector<Theme> themes = {
        {"Light", {0xffffff, 0x323232, 0x969896, 0xb52a1d, 0x0086b3, 0x795da3, 0x183691, 0x0086b3,
                   0x795da3, 0xa71d5d, 0x63a35c}},
        {"Ocean Dark", {0x2b303b, 0xc0c5ce, 0x65737e, 0xbf616a, 0xd08770, 0xebcb8b, 0xa3be8c, 0x96b5b4,
                        0x8fa1b3, 0xb48ead, 0xab7967}},
        {"Ocean Light", {0xeff1f5, 0x4f5b66, 0xa7adba, 0xbf616a, 0xd08770, 0xebcb8b, 0xa3be8c, 0x96b5b4,
                         0x8fa1b3, 0xb48ead, 0xab7967}},
        {"Solarized Light", {0xfdf6e3, 0x657b83, 0x93a1a1, 0xdc322f, 0xcb4b16, 0xb58900, 0x859900, 0x2aa198,
                             0x268bd2, 0x6c71c4, 0xd33682}},
        {"Solarized Dark", {0x002b36, 0x839496, 0x586e75, 0xdc322f, 0xcb4b16, 0xb58900, 0x859900, 0x2aa198,
                            0x268bd2, 0x6c71c4, 0xd33682}},
        {"Eighties Dark", {0x2d2d2d, 0xd3d0c8, 0x747369, 0xf2777a, 0xf99157, 0xffcc66, 0x99cc99, 0x66cccc,
                           0x6699cc, 0xcc99cc, 0xd27b53}},
        {"Mocha Dark", {0x3b3228, 0xd0c8c6, 0x7e705a, 0xcb6077, 0xd28b71, 0xf4bc87, 0xbeb55b, 0x7bbda4,
                        0x8ab3b5, 0xa89bb9, 0xbb9584}},
    };
    return themes;
}

// Names must match exactly, case included; the returned pointer stays valid for the whole program
// since the list is a function-local static.
const Theme* find_theme(std::string_view name) {
    for (auto& theme : builtin_themes()) {
        if (theme.name == name) return &theme;
    }
    return nullptr;
}

std::string theme_css(const Theme& theme, std::string_view class_prefix) {
    auto& palette = theme.palette;
    std::string css = "/* Theme \"";
    css += theme.name;
    // The base rule, on the class named by the prefix followed by "code", sets the default text
    // and background colours before any scope rule.
    css += "\" */\n\n.";
    css += class_prefix;
    css += "code {\n color: " + hex(palette.foreground);
    css += ";\n background-color: " + hex(palette.background);
    css += ";\n}\n";
    for (auto& colour : scope_colours()) {
        css += '\n';
        // A row's selectors become one comma-separated list, so with prefix "hl-" the comment row
        // reads ".hl-comment,\n.hl-punctuation.hl-definition.hl-comment" followed by its colour
        // and italic style.
        for (std::size_t i = 0; i < colour.selectors.size(); ++i) {
            if (i > 0) css += ",\n";
            css += css_selector(colour.selectors[i], class_prefix);
        }
        css += " {\n color: " + hex(colour_of(palette, colour.role)) + ";\n";
        // Style::plain writes neither font line, leaving weight and slant inherited.
        if (colour.style == Style::bold) css += " font-weight: bold;\n";
        if (colour.style == Style::italic) css += " font-style: italic;\n";
        css += "}\n";
    }
    return css;
}

}  // namespace textmate
