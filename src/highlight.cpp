/*
 * Maps code-block language words to the highlighter's built-in grammars, renders code as HTML
 * spans whose classes are prefixed "hl-", and builds theme style sheets. highlight_css turns a
 * template's theme name into the highlighter's theme, takes that theme's CSS with any leading
 * comment removed, and repairs it rule by rule. The repair measures each text colour against the
 * rule's own background, or an assumed dark or light one, using WCAG relative luminance. Colours
 * that are too faint are blended toward white or black until they reach the repaired contrast.
 */
#include "highlight.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "highlight/html.h"
#include "highlight/theme.h"
#include "markdown.h"

namespace qel::highlight {

namespace {

// Language words known before the highlighter's own lookup, each with its grammar's name.
constexpr std::pair<std::string_view, std::string_view> language_words[] = {
    {"c", "C"},
    {"h", "C"},
    {"py", "Python"},
    {"python", "Python"},
    {"python3", "Python"},
    {"sh", "Shell"},
    {"zsh", "Shell"},
    {"bash", "Shell"},
    {"shell", "Shell"},
    {"go", "Go"},
    {"golang", "Go"},
    {"rs", "Rust"},
    {"rust", "Rust"},
    {"js", "JavaScript"},
    {"mjs", "JavaScript"},
    {"javascript", "JavaScript"},
    {"htm", "HTML"},
    {"html", "HTML"},
    {"xhtml", "HTML"},
    {"css", "CSS"},
    {"java", "Java"},
};

struct ThemeName {
    std::string_view name;
    std::string_view highlighter_theme;
};

// The theme names templates use, in the order error messages list them.
constexpr ThemeName theme_names[] = {
    {"light", "Light"},
    {"dark", "Ocean Dark"},
    {"light-blue", "Ocean Light"},
    {"light-warm", "Solarized Light"},
    {"dark-warm", "Solarized Dark"},
    {"dark-gray", "Eighties Dark"},
    {"dark-brown", "Mocha Dark"},
};

// Highlighted HTML is 10-15 times the size of the code (spans with several classes around tokens
// of a few characters). Large code gets that room at once, sparing the copies and fresh pages of
// a doubling buffer; small code would keep unused room in every block.
constexpr std::size_t html_bytes_per_code_byte = 16;
// Code of at least this many bytes gets its HTML buffer reserved ahead; smaller code lets the
// buffer grow as it goes.
constexpr std::size_t large_code = 64 * 1024;

// A text colour below the required contrast is replaced by the first blend that reaches the
// repaired one, so every replaced colour clears the check with some margin.
constexpr double required_contrast = 4.5;
constexpr double repaired_contrast = 4.6;
// Backgrounds assumed for a rule that sets no background colour of its own; themes whose name
// starts with "dark" use the first one.
constexpr Color dark_background{0x30, 0x30, 0x36};
constexpr Color light_background{0xea, 0xea, 0xea};

// The colour key also matches inside the background key, which is why each match is checked for a
// preceding "background-".
constexpr std::string_view color_key = "color: #";
constexpr std::string_view background_key = "background-color: #";

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The colour written at `at` when six hexadecimal digits stand there.
std::optional<Color> color_at(std::string_view text, std::size_t at) {
    // The first test keeps the subtraction from wrapping when `at` lies past the end; fewer than
    // six characters left gives none, and so does any non-hex character among them.
    if (at > text.size() || text.size() - at < 6) return std::nullopt;
    auto digits = text.substr(at, 6);
    for (char c : digits) {
        if (!is_hex_digit(c)) return std::nullopt;
    }
    return parse_hex_color(digits);
}

// Linearises each sRGB channel and weights it, giving 0 for black and 1 for white.
double relative_luminance(Color color) {
    auto linear = [](std::uint8_t channel) {
        double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

// Only a comment that opens the text is removed, along with the white space after it; an unclosed
// comment leaves the text as it was, and a comment with nothing after it leaves an empty string.
std::string without_leading_comment(std::string css) {
    auto start = css.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string::npos || css.compare(start, 2, "/*") != 0) return css;
    auto close = css.find("*/", start);
    if (close == std::string::npos) return css;
    auto rest = css.find_first_not_of(" \t\r\n\f\v", close + 2);
    return rest == std::string::npos ? std::string() : css.substr(rest);
}

// Dark themes first try blending toward white and light ones toward black, then the other way;
// when neither direction reaches the repaired contrast, the colour stays as it was.
Color readable_color(Color color, Color background, bool dark_kind) {
    if (contrast_ratio(color, background) >= required_contrast) return color;
    std::uint8_t first = dark_kind ? 255 : 0;
    if (auto repaired = find_contrast_color(background, color, first)) return *repaired;
    if (auto repaired = find_contrast_color(background, color, 255 - first)) return *repaired;
    return color;
}

// One rule (up to and including its '}') with each text colour made readable on the rule's
// own background, or on the kind's assumed one.
void append_repaired_rule(std::string& out, std::string_view rule, bool dark_kind) {
    // The first background-color in the rule, when six hex digits follow it, replaces the assumed
    // background for every text colour in that rule.
    auto background = dark_kind ? dark_background : light_background;
    if (auto at = rule.find(background_key); at != std::string_view::npos) {
        if (auto own = color_at(rule, at + background_key.size())) background = *own;
    }
    std::size_t copied = 0;
    // Searching from at + 1 finds every key; `copied` marks how far the rule has been written out,
    // so only the six digits of each text colour are replaced.
    for (auto at = rule.find(color_key); at != std::string_view::npos; at = rule.find(color_key, at + 1)) {
        bool is_background = at >= 11 && rule.substr(at - 11, 11) == "background-";
        auto digits_at = at + color_key.size();
        auto color = color_at(rule, digits_at);
        if (is_background || !color) continue;
        auto readable = readable_color(*color, background, dark_kind);
        out.append(rule.substr(copied, digits_at - copied));
        // Every valid text colour is written back in lower case, even one that needed no change;
        // six digits replace six, so the rule keeps its length.
        out += ::fmt::format("{:02x}{:02x}{:02x}", readable.red, readable.green, readable.blue);
        copied = digits_at + 6;
    }
    out.append(rule.substr(copied));
}

// Cuts the sheet after each '}' so every rule is judged against its own background; any text after
// the last '}' forms one more piece. Since replacement keeps lengths, the reserve is exact.
std::string repair_contrast(std::string_view css, bool dark_kind) {
    std::string out;
    out.reserve(css.size());
    while (!css.empty()) {
        auto close = css.find('}');
        auto length = close == std::string_view::npos ? css.size() : close + 1;
        append_repaired_rule(out, css.substr(0, length), dark_kind);
        css.remove_prefix(length);
    }
    return out;
}

std::string theme_list() {
    std::string list;
    for (auto& theme : theme_names) {
        if (!list.empty()) list += ", ";
        list += theme.name;
    }
    return list;
}

}  // namespace

// The table is matched exactly, case included, before the highlighter is asked to match the word
// as a token.
const Syntax* syntax_name(std::string_view word) {
    auto& grammars = textmate::builtin_grammars();
    for (auto& [known, grammar_name] : language_words) {
        if (word == known) return grammars.find_by_name(grammar_name);
    }
    return grammars.find_by_token(word);
}

// Lines go to the writer one at a time, each with its '\n'. The first line that fails, or that
// takes the HTML past max_bytes, turns the whole result into escaped code. For example, 100 KiB of
// code reserves 1.6 MiB unless max_bytes is smaller.
std::string highlight_code(const Syntax& syntax, std::string_view code, std::size_t max_bytes) {
    textmate::HtmlWriter writer(syntax, "hl-");
    if (code.size() >= large_code) writer.reserve(std::min(code.size() * html_bytes_per_code_byte, max_bytes));
    for (std::string_view rest = code; !rest.empty();) {
        auto cut = rest.find('\n');
        auto line = rest.substr(0, cut == std::string_view::npos ? rest.size() : cut + 1);
        if (!writer.write_line(line) || writer.size() > max_bytes) return markdown::escape_html(code);
        rest.remove_prefix(line.size());
    }
    return writer.finish();
}

// A name outside the table gives an error that lists every theme, while a listed name that the
// highlighter lacks gives a separate error. Names starting with "dark" select the dark repair.
std::variant<std::string, ThemeError> highlight_css(std::string_view theme) {
    const ThemeName* named = nullptr;
    for (auto& candidate : theme_names) {
        if (candidate.name == theme) named = &candidate;
    }
    if (!named) return ThemeError{::fmt::format("no highlight theme '{}'; themes: {}", theme, theme_list())};
    auto* builtin = textmate::find_theme(named->highlighter_theme);
    if (!builtin) return ThemeError{::fmt::format("highlight theme '{}' is missing from this build", theme)};
    auto css = without_leading_comment(textmate::theme_css(*builtin, "hl-"));
    return repair_contrast(css, theme.starts_with("dark"));
}

// The ratio is symmetric in its arguments: black against white gives (1 + 0.05) / (0 + 0.05) = 21,
// and a colour against itself gives 1.
double contrast_ratio(Color a, Color b) {
    auto first = relative_luminance(a);
    auto second = relative_luminance(b);
    if (first < second) std::swap(first, second);
    return (first + 0.05) / (second + 0.05);
}

// For "1A2b3C" the channels are 0x1A = 26, 0x2B = 43 and 0x3C = 60.
Color parse_hex_color(std::string_view digits) {
    auto channel = [&](std::size_t at) {
        return static_cast<std::uint8_t>(hex_value(digits[at]) * 16 + hex_value(digits[at + 1]));
    };
    return Color{channel(0), channel(2), channel(4)};
}

// Step k moves each channel k hundredths of the way to the target, rounded; for example, channel
// 100 toward 255 at step 10 is 100 + 15.5, which rounds to 116. Step 100 is the grey itself, so
// none means even the grey falls short.
std::optional<Color> find_contrast_color(Color background, Color text, std::uint8_t target) {
    auto blend = [&](std::uint8_t channel, int step) {
        double value = std::round(channel + (target - channel) * step / 100.0);
        return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    };
    for (int step = 1; step <= 100; ++step) {
        Color blended{blend(text.red, step), blend(text.green, step), blend(text.blue, step)};
        if (contrast_ratio(blended, background) >= repaired_contrast) return blended;
    }
    return std::nullopt;
}

}  // namespace qel::highlight
