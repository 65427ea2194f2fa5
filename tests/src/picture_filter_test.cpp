/*
 * Checks the `picture` template filter by rendering a one-line template that pipes a `cover` value
 * through it, and comparing the output text or error message with an exact expectation. `cover`
 * builds map values with the keys the filter reads, and `render_picture` sets up a fresh
 * environment for each case with the project's escaping callback, formatter and filter. `Markup`
 * covers the HTML produced from full, partial and hostile values. `Errors` covers values that are
 * not images and bad arguments.
 */
#include <gtest/gtest.h>

#include "jinja/environment.h"
#include "render.h"

namespace qel::render {
namespace {

// Turns key/value pairs into a map value, as the filter would receive for an image; keys not
// listed here are simply absent from the map.
jinja::Value cover(std::vector<std::pair<std::string, jinja::Value>> entries) {
    jinja::ValueMap map;
    for (auto& [key, value] : entries) map.set(key, std::move(value));
    return map;
}

// An image with AVIF variants and a fallback srcset, so the filter writes a `<picture>` with a
// `<source>` as well as an `<img>`.
const jinja::Value WITH_VARIANTS = cover({{"avif_srcset", "/a.w480.avif 480w, /a.w800.avif 800w"},
                                          {"height", 600},
                                          {"srcset", "/a.w800.jpg 800w"},
                                          {"url", "/a.w800.jpg"},
                                          {"width", 800}});

struct Case {
    const char* name;
    std::string call;
    jinja::Value image;
    std::string expected;
};

// What the template writes, or "error: " and the error's message.
std::string render_picture(const std::string& call, const jinja::Value& image) {
    jinja::Environment env;
    env.set_auto_escape_callback(auto_escape_for_name);
    env.set_formatter(format_value);
    env.add_filter("picture", picture_filter);
    // The call is wrapped in `{{ }}`, so a filter expression that fails to parse shows up here as
    // an error, not from the render step.
    if (auto added = env.add_template("t.html", "{{ " + call + " }}"); !added) return "error: " + added.take_error().message();
    jinja::ValueMap context;
    // An undefined image is left out of the context entirely, so the template sees `cover` as
    // undefined rather than as a stored undefined value.
    if (!image.is_undefined()) context.set("cover", image);
    auto rendered = env.render("t.html", context);
    if (!rendered) return "error: " + rendered.take_error().message();
    return *rendered;
}

TEST(PictureFilterTest, Markup) {
    const std::string picture_start =
        "<picture><source type=\"image/avif\" srcset=\"/a.w480.avif 480w, /a.w800.avif 800w\" sizes=\"100vw\">";
    // Empty variant srcsets: the expected output is a bare `<img>` with no `<picture>` wrapper.
    jinja::Value svg = cover({{"avif_srcset", ""}, {"height", 100}, {"srcset", ""}, {"url", "/x/logo.svg"}, {"width", 200}});
    // Width 0 with a none height: the expectation has neither a width nor a height attribute.
    jinja::Value unsized = cover({{"avif_srcset", ""}, {"height", jinja::Value::none()}, {"srcset", ""}, {"url", "/u.svg"}, {"width", 0}});
    // Quotes, ampersands and angle brackets in each field, to show which attributes get escaped.
    jinja::Value hostile = cover({{"avif_srcset", "/a\".avif 1w"}, {"height", "2\""}, {"srcset", "/a&b.jpg 1w"}, {"url", "/a<b>.jpg"}, {"width", 0}});
    // Only fallback keys are given; the expectation still has a `<source>`, with an empty AVIF
    // srcset, and leaves out width and height.
    jinja::Value only_fallbacks = cover({{"srcset", "/f.jpg 800w"}, {"url", "/f.jpg"}});
    const Case cases[] = {
        {"defaults", "cover|picture", WITH_VARIANTS,
         picture_start + "<img src=\"/a.w800.jpg\" srcset=\"/a.w800.jpg 800w\" sizes=\"100vw\" width=\"800\" height=\"600\" alt=\"\" "
                         "loading=\"lazy\" decoding=\"async\"></picture>"},
        {"all keywords", "cover|picture(sizes='50vw', class='hero', alt='A boat')", WITH_VARIANTS,
         "<picture><source type=\"image/avif\" srcset=\"/a.w480.avif 480w, /a.w800.avif 800w\" sizes=\"50vw\"><img src=\"/a.w800.jpg\" "
         "srcset=\"/a.w800.jpg 800w\" sizes=\"50vw\" width=\"800\" height=\"600\" alt=\"A boat\" class=\"hero\" loading=\"lazy\" "
         "decoding=\"async\"></picture>"},
        {"no variants", "cover|picture(class='x', alt='Logo')", svg,
         "<img src=\"/x/logo.svg\" width=\"200\" height=\"100\" alt=\"Logo\" class=\"x\" loading=\"lazy\" decoding=\"async\">"},
        {"empty class, none sizes", "cover|picture(class='', sizes=none, alt=none)", WITH_VARIANTS,
         picture_start + "<img src=\"/a.w800.jpg\" srcset=\"/a.w800.jpg 800w\" sizes=\"100vw\" width=\"800\" height=\"600\" alt=\"\" "
                         "loading=\"lazy\" decoding=\"async\"></picture>"},
        {"missing height drops both", "cover|picture", unsized, "<img src=\"/u.svg\" alt=\"\" loading=\"lazy\" decoding=\"async\">"},
        {"everything escaped but the size", "cover|picture(alt='\"&\\'<>', class='c\"', sizes='<s>')", hostile,
         "<picture><source type=\"image/avif\" srcset=\"/a&quot;.avif 1w\" sizes=\"&lt;s&gt;\"><img src=\"/a&lt;b&gt;.jpg\" "
         "srcset=\"/a&amp;b.jpg 1w\" sizes=\"&lt;s&gt;\" width=\"0\" height=\"2\"\" alt=\"&quot;&amp;&#39;&lt;&gt;\" class=\"c&quot;\" "
         "loading=\"lazy\" decoding=\"async\"></picture>"},
        {"source without avif files", "cover|picture", only_fallbacks,
         "<picture><source type=\"image/avif\" srcset=\"\" sizes=\"100vw\"><img src=\"/f.jpg\" srcset=\"/f.jpg 800w\" sizes=\"100vw\" "
         "alt=\"\" loading=\"lazy\" decoding=\"async\"></picture>"},
    };
    // The case name is streamed into the failure message so a failing row can be identified.
    for (const Case& c : cases) EXPECT_EQ(render_picture(c.call, c.image), c.expected) << c.name;
}

TEST(PictureFilterTest, Errors) {
    const std::string needs_image = "error: the picture filter needs an image, like page.cover";
    const Case cases[] = {
        {"undefined cover", "cover|picture", jinja::Value(), needs_image},
        {"none", "cover|picture", jinja::Value::none(), needs_image},
        {"plain text", "cover|picture", "/a.jpg", needs_image},
        {"empty url", "cover|picture", cover({{"url", ""}}), needs_image},
        {"unknown keyword", "cover|picture(title='x')", WITH_VARIANTS, "error: unexpected keyword argument 'title'"},
        {"positional argument before the image is read", "cover|picture('50vw')", jinja::Value::none(),
         "error: expected at most 1 argument(s), got 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(render_picture(c.call, c.image), c.expected) << c.name;
}

}  // namespace
}  // namespace qel::render
