/*
 * Exercises the highlighting module through its public calls. syntax_name maps a language word to
 * a shared syntax pointer, and highlight_code turns code into HTML spans whose classes all begin
 * with hl-. highlight_code falls back to escaped plain text past a size limit. highlight_css
 * returns either a theme's style sheet or a ThemeError. The colour helpers parse_hex_color,
 * contrast_ratio and find_contrast_color are tested directly and through the sheets, whose text
 * colours must reach a 4.5 contrast ratio.
 */
#include "highlight.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

namespace {

using qel::highlight::Color;

// Unwraps the string side of the variant. On a ThemeError it records a failure naming the theme
// and returns an empty string, so the caller's own checks then fail instead of throwing.
std::string css_of(std::string_view theme) {
    auto result = qel::highlight::highlight_css(theme);
    auto* css = std::get_if<std::string>(&result);
    EXPECT_TRUE(css) << theme;
    return css ? *css : std::string();
}

// Aliases are compared by pointer, so every word of a language must resolve to the very same
// syntax object. The empty word, words with no grammar and unknown words give nullptr.
TEST(SyntaxName, LanguageWordsAndLookups) {
    auto* python = qel::highlight::syntax_name("python");
    ASSERT_TRUE(python);
    for (auto* word : {"Python", "py", "python3"}) EXPECT_EQ(qel::highlight::syntax_name(word), python) << word;
    auto* shell = qel::highlight::syntax_name("bash");
    ASSERT_TRUE(shell);
    EXPECT_EQ(qel::highlight::syntax_name("zsh"), shell);
    EXPECT_EQ(qel::highlight::syntax_name("shell"), shell);
    EXPECT_EQ(qel::highlight::syntax_name("h")->name(), "C");
    EXPECT_EQ(qel::highlight::syntax_name("yaml")->name(), "YAML");
    EXPECT_EQ(qel::highlight::syntax_name("json")->name(), "JSON");
    EXPECT_EQ(qel::highlight::syntax_name("sql")->name(), "SQL");
    EXPECT_EQ(qel::highlight::syntax_name("diff")->name(), "Diff");
    for (auto* word : {"", "mermaid", "bar", "no-such-language"})
        EXPECT_EQ(qel::highlight::syntax_name(word), nullptr) << word;
}

TEST(HighlightCode, PythonDefinition) {
    auto html = qel::highlight::highlight_code(*qel::highlight::syntax_name("python"), "def f():\n    pass\n");
    EXPECT_NE(html.find("<span class=\"hl-storage hl-type hl-function hl-python\">def</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"hl-entity hl-name hl-function hl-python\">f</span>"), std::string::npos);
    // The negative lookahead finds any span that does not open with an hl- class, so the
    // highlighter emits no unclassed spans.
    EXPECT_FALSE(std::regex_search(html, std::regex("<span(?! class=\"hl-)")));
}

TEST(HighlightCode, ScriptInsideHtmlIsJavaScript) {
    auto html = qel::highlight::highlight_code(*qel::highlight::syntax_name("html"),
                                               "<p>a</p>\n<script>\nlet x = 1;\n</script>\n");
    EXPECT_NE(html.find("<span class=\"hl-storage hl-type hl-js\">let</span>"), std::string::npos);
}

TEST(HighlightCode, LastLineWithoutLineFeedAndEmptyCode) {
    auto* python = qel::highlight::syntax_name("python");
    auto html = qel::highlight::highlight_code(*python, "x = 1\ny = 2");
    EXPECT_NE(html.find("y"), std::string::npos);
    // Code whose last line has no line feed still ends in a closed span, and empty code gives
    // empty HTML rather than an empty wrapper.
    EXPECT_EQ(html.substr(html.size() - 7), "</span>");
    EXPECT_EQ(qel::highlight::highlight_code(*python, ""), "");
}

// HTML that would pass the limit gives the plain escaped code instead, however far it got.
TEST(HighlightCode, PastItsLimitTheCodeIsPlainText) {
    auto* python = qel::highlight::syntax_name("python");
    const std::string code = "def f():\n    return 'x' < 1\n";
    const std::string html = qel::highlight::highlight_code(*python, code);
    // The third argument caps the HTML size in bytes. A cap equal to the full output's size keeps
    // the highlighting. Half of it gives the escaped source, with ' as &#39; and < as &lt;, and
    // none of the partial spans.
    EXPECT_EQ(qel::highlight::highlight_code(*python, code, html.size()), html);
    EXPECT_EQ(qel::highlight::highlight_code(*python, code, html.size() / 2), "def f():\n    return &#39;x&#39; &lt; 1\n");
}

// The first use of a grammar on several threads at once compiles it once, for all of them.
TEST(HighlightCode, SameResultOnEveryThread) {
    constexpr std::string_view code = "fn main() {\n    let x: u32 = 7; // seven\n}\n";
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result, code] {
            result = qel::highlight::highlight_code(*qel::highlight::syntax_name("rust"), code);
        });
    }
    for (auto& thread : threads) thread.join();
    // Checking that results[0] really is highlighted keeps the equality loop from passing on eight
    // empty or plain outputs.
    EXPECT_NE(results[0].find("hl-keyword"), std::string::npos);
    for (auto& result : results) EXPECT_EQ(result, results[0]);
}

TEST(HighlightCss, EachThemeBeginsWithTheCodeRule) {
    for (auto* theme : {"light", "dark", "light-blue", "light-warm", "dark-warm", "dark-gray", "dark-brown"}) {
        auto css = css_of(theme);
        EXPECT_TRUE(css.starts_with(".hl-code {")) << theme << ":\n" << css;
    }
}

TEST(HighlightCss, UnknownNamesFail) {
    for (auto* name : {"blue", "Dark", ""}) {
        auto result = qel::highlight::highlight_css(name);
        ASSERT_TRUE(std::holds_alternative<qel::highlight::ThemeError>(result));
        EXPECT_EQ(std::get<qel::highlight::ThemeError>(result).message,
                  std::string("no highlight theme '") + name +
                      "'; themes: light, dark, light-blue, light-warm, dark-warm, dark-gray, dark-brown");
    }
}

// Every text colour of every sheet reaches 4.5 against its rule's background, or the kind's.
TEST(HighlightCss, TextColoursAreReadable) {
    for (auto* theme : {"light", "dark", "light-blue", "light-warm", "dark-warm", "dark-gray", "dark-brown"}) {
        auto css = css_of(theme);
        // Rules without their own background-color are measured against a default: #303036 for
        // themes whose name starts with dark, #eaeaea otherwise.
        bool dark = std::string_view(theme).starts_with("dark");
        std::regex rule_pattern(R"([^}]*\})");
        for (auto it = std::sregex_iterator(css.begin(), css.end(), rule_pattern); it != std::sregex_iterator(); ++it) {
            auto rule = it->str();
            std::smatch found;
            auto background = dark ? Color{0x30, 0x30, 0x36} : Color{0xea, 0xea, 0xea};
            if (std::regex_search(rule, found, std::regex("background-color: #([0-9a-f]{6})")))
                background = qel::highlight::parse_hex_color(found.str(1));
            // The character before color must not be a hyphen, so background-color values are not
            // taken as text colours. Group 2 is the six-digit hex.
            std::regex text_colour("(^|[^-])color: #([0-9a-f]{6})");
            for (auto c = std::sregex_iterator(rule.begin(), rule.end(), text_colour); c != std::sregex_iterator(); ++c) {
                auto colour = qel::highlight::parse_hex_color((*c)[2].str());
                EXPECT_GE(qel::highlight::contrast_ratio(colour, background), 4.5) << theme << ": " << rule;
            }
        }
    }
}

TEST(HighlightCss, RepairKeepsBackgroundsAndFixesFaintComments) {
    auto dark = css_of("dark");
    // In the dark sheet the background and #c0c5ce text survive, while faint #65737e is replaced
    // by #929ca3, the same colour find_contrast_color gives below for that pair.
    EXPECT_NE(dark.find("background-color: #2b303b;"), std::string::npos);
    EXPECT_NE(dark.find("color: #c0c5ce;"), std::string::npos);  // measured against its own background
    EXPECT_EQ(dark.find("65737e"), std::string::npos);
    EXPECT_NE(dark.find("color: #929ca3;"), std::string::npos);
    // A light sheet pushes faint colours toward black: #969896 on #eaeaea, 32 steps.
    auto light = css_of("light");
    // The light sheet keeps its #323232 on #ffffff rule and replaces the faint #969896 with
    // #666766.
    EXPECT_NE(light.find("color: #323232;\n background-color: #ffffff;"), std::string::npos);
    EXPECT_EQ(light.find("969896"), std::string::npos);
    EXPECT_NE(light.find("color: #666766;"), std::string::npos);
}

TEST(Contrast, Ratios) {
    Color black{0, 0, 0}, white{255, 255, 255}, grey{0x99, 0x99, 0x99};
    // The ratio is symmetric, runs from 1 for equal colours to 21 for black on white, and grey
    // #999999 on #eaeaea reaches only about 2.37, under the 4.5 the sheets need.
    EXPECT_DOUBLE_EQ(qel::highlight::contrast_ratio(black, white), 21.0);
    EXPECT_DOUBLE_EQ(qel::highlight::contrast_ratio(white, black), 21.0);
    EXPECT_DOUBLE_EQ(qel::highlight::contrast_ratio(grey, grey), 1.0);
    EXPECT_NEAR(qel::highlight::contrast_ratio(grey, Color{0xea, 0xea, 0xea}), 2.37, 0.01);
}

TEST(Contrast, ParseHexColorEitherCase) {
    EXPECT_EQ(qel::highlight::parse_hex_color("65737e"), (Color{0x65, 0x73, 0x7e}));
    EXPECT_EQ(qel::highlight::parse_hex_color("65737E"), (Color{0x65, 0x73, 0x7e}));
}

TEST(Contrast, BlendsTowardTarget) {
    Color light_background{0xea, 0xea, 0xea}, dark_background{0x30, 0x30, 0x36};
    // The third argument is the channel value blended toward: 0 darkens the grey to 104, and 255
    // lightens #65737e to #929ca3. When even the target itself lacks contrast, as 150 does against
    // 128 grey, the result is nullopt.
    EXPECT_EQ(qel::highlight::find_contrast_color(light_background, Color{0x99, 0x99, 0x99}, 0),
              (Color{104, 104, 104}));
    EXPECT_EQ(qel::highlight::find_contrast_color(dark_background, Color{0x65, 0x73, 0x7e}, 255),
              (Color{0x92, 0x9c, 0xa3}));
    EXPECT_EQ(qel::highlight::find_contrast_color(Color{128, 128, 128}, Color{128, 128, 128}, 150), std::nullopt);
}

}  // namespace
