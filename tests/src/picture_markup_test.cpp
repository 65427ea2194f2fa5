/*
 * Checks how processed and unprocessed Markdown images become HTML, the width and `sizes`
 * arithmetic behind it, and the map values given to templates for a cover image. `make_plan`
 * builds an image plan whose AVIF and fallback variant names, widths and heights follow the
 * default options. The fixture keeps plans, settings and known SVG sizes, and passes all three to
 * `image_markup` for each `ImageRef` built with the small helper functions. Expectations are
 * either whole strings assembled by `photo_picture` or substring checks where only one attribute
 * matters.
 */
#include <gtest/gtest.h>

#include "images_markup.h"
#include "jinja/value.h"

namespace qel::images {
namespace {

// Appended as `.h` plus this text to every variant name, so expected file names can be spelled out
// in full.
constexpr std::string_view HASH = "abcdef12";

// The source path is placed under `/project/content`, and every variant goes to `/project/content`
// plus its site path. Variant heights keep the aspect ratio with integer division: for 2000×1500
// the 800 wide variant is 800*1500/2000 = 600 high.
ImagePlan make_plan(const std::string& site_path, std::uint32_t width, std::uint32_t height, bool png = false) {
    ImagePlan plan{"/project/content" + site_path, site_path, {}, width, height, png, {}, std::nullopt};
    std::string stem = variant_stem(site_path);
    ImageOptions options;
    // Widths come from the default option lists; the expectations below show widths above the
    // image's own width replaced by it, as 2000 in `PHOTO_AVIF`.
    for (std::uint32_t w : variant_widths(options.image_widths, width)) {
        plan.variants.push_back({stem + ".w" + std::to_string(w) + ".h" + std::string(HASH) + ".avif", w, w * height / width, true});
    }
    for (std::uint32_t w : variant_widths(options.fallback_widths, width)) {
        // PNG sources get PNG fallbacks; all others get JPEG.
        plan.variants.push_back({stem + ".w" + std::to_string(w) + ".h" + std::string(HASH) + (png ? ".png" : ".jpg"), w,
                                 w * height / width, false});
    }
    return plan;
}

class PictureMarkupTest : public testing::Test {
protected:
    PictureMarkupTest() {
        // A large photo, one narrower than the text column, one site path without a leading slash,
        // and one with a quote and an ampersand in its name.
        for (const ImagePlan& plan : {make_plan("/blog/photo.jpg", 2000, 1500), make_plan("/blog/small.jpg", 500, 250),
                                      make_plan("bare.jpg", 1000, 500), make_plan("/q/a\"&b.jpg", 900, 900)}) {
            plans_.emplace(plan.site_path, plan);
        }
        sizes_.emplace("/x/logo.svg", std::pair{200u, 100u});
        // Known but without dimensions, so its markup has no width or height.
        sizes_.emplace("/x/unsized.svg", std::nullopt);
    }
    // Each call builds the context from the fixture's current members, so a test may change them
    // before calling.
    std::string markup(const markdown::ImageRef& image) const { return image_markup({plans_, settings_, sizes_}, image); }

    std::map<std::string, ImagePlan> plans_;
    Config settings_;
    ImageSizes sizes_;
};

markdown::ImageRef image(std::string src, std::string alt = "", bool figure = false) {
    markdown::ImageRef ref;
    ref.src = std::move(src);
    ref.alt = std::move(alt);
    ref.figure = figure;
    return ref;
}

// The kind is 0 for a width-only limit and 1 for a width and height box, as the cases below use
// them; height defaults to 0.
markdown::ImageRef with_max(markdown::ImageRef ref, std::uint32_t kind, std::uint32_t width, std::uint32_t height = 0) {
    ref.max_kind = kind;
    ref.max_width = width;
    ref.max_height = height;
    return ref;
}

markdown::ImageRef with_classes(markdown::ImageRef ref, std::vector<std::string> classes) {
    ref.classes = std::move(classes);
    return ref;
}

const std::string PHOTO_AVIF =
    "/blog/photo.w480.habcdef12.avif 480w, /blog/photo.w800.habcdef12.avif 800w, /blog/photo.w1200.habcdef12.avif 1200w, "
    "/blog/photo.w1600.habcdef12.avif 1600w, /blog/photo.w2000.habcdef12.avif 2000w";
// Only the 800 and 1600 fallbacks, while the AVIF list runs up to the full 2000 width.
const std::string PHOTO_FALLBACK = "/blog/photo.w800.habcdef12.jpg 800w, /blog/photo.w1600.habcdef12.jpg 1600w";

// The full `<picture>` expected for the 2000×1500 photo: the 800 wide JPEG as `src`, its 800×600
// size, the same `sizes` on `<source>` and `<img>`, and `rest` inserted right after `alt`.
std::string photo_picture(const std::string& sizes, const std::string& rest, const std::string& alt = "A boat") {
    return "<picture>\n<source type=\"image/avif\" srcset=\"" + PHOTO_AVIF + "\" sizes=\"" + sizes +
           "\">\n<img src=\"/blog/photo.w800.habcdef12.jpg\" srcset=\"" + PHOTO_FALLBACK + "\" sizes=\"" + sizes +
           "\" width=\"800\" height=\"600\" alt=\"" + alt + "\"" + rest + " loading=\"lazy\" decoding=\"async\">\n</picture>";
}

// Inline images are expected on a single line, so the newlines of the block form are removed
// before comparing.
std::string one_line(std::string text) {
    std::erase(text, '\n');
    return text;
}

TEST_F(PictureMarkupTest, ProcessedInlineImageIsOneLineInASpan) {
    EXPECT_EQ(markup(image("/blog/photo.jpg", "A boat")),
              "<span>" + one_line(photo_picture("(max-width: 42em) 100vw, 42em", "")) + "</span>");
}

TEST_F(PictureMarkupTest, SizesAndStyles) {
    struct Case {
        const char* name;
        markdown::ImageRef ref;
        std::string sizes;
        // Includes its leading space when present.
        std::string style;  // the <img> style attribute, or empty for none
    };
    markdown::ImageRef focused = with_max(image("/blog/photo.jpg", "A boat"), 0, 300);
    // A focus point becomes an `object-position` written before `max-width` in the same style.
    focused.focus = "30%,70%";
    const Case cases[] = {
        {"no max, wider than the column", image("/blog/photo.jpg", "A boat"), "(max-width: 42em) 100vw, 42em", ""},
        {"width max", with_max(image("/blog/photo.jpg", "A boat"), 0, 300), "(max-width: 300px) 100vw, 300px",
         " style=\"max-width: 300px\""},
        {"box max", with_max(image("/blog/photo.jpg", "A boat"), 1, 400, 100), "(max-width: 133px) 100vw, 133px",
         " style=\"max-width: 133px\""},
        {"width max above the image", with_max(image("/blog/small.jpg", "A boat"), 0, 9000), "(max-width: 500px) 100vw, 500px",
         " style=\"max-width: 500px\""},
        {"narrower than the column", image("/blog/small.jpg", "A boat"), "(max-width: 500px) 100vw, 500px",
         " style=\"max-width: 500px\""},
        {"full", with_classes(image("/blog/photo.jpg", "A boat"), {"full"}), "(max-width: 2000px) 100vw, 2000px",
         " style=\"max-width: 2000px\""},
        {"left and wide: wide wins", with_classes(image("/blog/photo.jpg", "A boat"), {"left", "wide"}),
         "(max-width: 64em) 100vw, 64em", ""},
        {"right", with_classes(image("/blog/photo.jpg", "A boat"), {"right"}), "(max-width: 40em) 100vw, 21em", ""},
        {"focus and max", focused, "(max-width: 300px) 100vw, 300px", " style=\"object-position: 30% 70%; max-width: 300px\""},
    };
    for (const Case& c : cases) {
        std::string html = markup(c.ref);
        // The small image's AVIF list is not spelled out, so only its path prefix is checked.
        EXPECT_NE(html.find("<source type=\"image/avif\" srcset=\"" + std::string(c.ref.src == "/blog/small.jpg" ? "/blog/small" : PHOTO_AVIF)),
                  std::string::npos)
            << c.name;
        // The same sizes must appear on `<source>` (ending with `>`) and on `<img>` (followed by
        // `width=`).
        EXPECT_NE(html.find("sizes=\"" + c.sizes + "\">"), std::string::npos) << c.name << "\n" << html;
        EXPECT_NE(html.find("sizes=\"" + c.sizes + "\" width="), std::string::npos) << c.name << "\n" << html;
        std::size_t alt = html.find("alt=\"A boat\"");
        // 12 skips `alt="A boat"` and 9 is the length of ` loading=`, so this reads exactly the
        // style attribute, or nothing, between alt and loading.
        EXPECT_EQ(html.substr(alt + 12, c.style.size() + 9), c.style + " loading=") << c.name << "\n" << html;
    }
}

TEST_F(PictureMarkupTest, ProcessedFigures) {
    // A figure with a width limit moves the `max-width` style to `<figure>`; only
    // `object-position` stays on `<img>`.
    markdown::ImageRef focused = with_max(image("/blog/photo.jpg", "", true), 0, 300);
    focused.focus = "30%,70%";
    markdown::ImageRef linked = image("/blog/photo.jpg", "A boat", true);
    // The ampersand in the link is expected as `&amp;` in the href.
    linked.link = "https://example.com/?a=1&b=2";
    markdown::ImageRef classy = with_max(with_classes(image("/blog/photo.jpg", "", true), {"c"}), 0, 300);
    classy.id = "i";
    const std::string plain = photo_picture("(max-width: 42em) 100vw, 42em", "", "");
    const std::string boat = photo_picture("(max-width: 42em) 100vw, 42em", "");
    const std::pair<markdown::ImageRef, std::string> cases[] = {
        {image("/blog/photo.jpg", "", true), "<figure>\n" + plain + "\n</figure>\n"},
        {image("/blog/photo.jpg", "A boat", true), "<figure>\n<a href=\"/blog/photo.w1600.habcdef12.jpg\" class=\"lightbox\">" + boat +
                                                        "</a>\n<figcaption>A boat</figcaption>\n</figure>\n"},
        {linked, "<figure>\n<a href=\"https://example.com/?a=1&amp;b=2\">" + boat + "</a>\n<figcaption>A boat</figcaption>\n</figure>\n"},
        {focused, "<figure style=\"max-width: 300px\">\n" +
                      photo_picture("(max-width: 300px) 100vw, 300px", " style=\"object-position: 30% 70%\"", "") + "\n</figure>\n"},
        {classy, "<figure class=\"c\" id=\"i\" style=\"max-width: 300px\">\n" + photo_picture("(max-width: 300px) 100vw, 300px", "", "") +
                     "\n</figure>\n"},
    };
    for (const auto& [ref, expected] : cases) EXPECT_EQ(markup(ref), expected);
}

TEST_F(PictureMarkupTest, UnprocessedImages) {
    markdown::ImageRef titled = image("/x/logo.svg", "Logo");
    titled.title = "T";
    titled.classes = {"a", "b"};
    titled.id = "logo";
    markdown::ImageRef linked = image("/x/logo.svg", "", true);
    linked.link = "/elsewhere/";
    const std::pair<markdown::ImageRef, std::string> cases[] = {
        {image("/x/logo.svg", "Logo", true), "<figure>\n<a href=\"/x/logo.svg\" class=\"lightbox\"><img src=\"/x/logo.svg\" width=\"200\" "
                                             "height=\"100\" alt=\"Logo\" loading=\"lazy\" decoding=\"async\"></a>\n"
                                             "<figcaption>Logo</figcaption>\n</figure>\n"},
        {image("/x/unsized.svg", "", true), "<figure>\n<img src=\"/x/unsized.svg\" alt=\"\" loading=\"lazy\" decoding=\"async\">\n</figure>\n"},
        {linked, "<figure>\n<a href=\"/elsewhere/\"><img src=\"/x/logo.svg\" width=\"200\" height=\"100\" alt=\"\" loading=\"lazy\" "
                 "decoding=\"async\"></a>\n</figure>\n"},
        {with_max(image("/x/logo.svg"), 0, 150), "<img style=\"max-width: 150px\" src=\"/x/logo.svg\" width=\"200\" height=\"100\" alt=\"\">"},
        {with_max(image("/x/logo.svg"), 1, 400, 40), "<img style=\"max-width: 80px\" src=\"/x/logo.svg\" width=\"200\" height=\"100\" alt=\"\">"},
        {with_max(image("/x/unsized.svg"), 1, 400, 40), "<img style=\"max-width: 400px\" src=\"/x/unsized.svg\" alt=\"\">"},
        {with_max(image("/x/logo.svg"), 1, 400, 0), "<img style=\"max-width: 1px\" src=\"/x/logo.svg\" width=\"200\" height=\"100\" alt=\"\">"},
        {titled, "<img src=\"/x/logo.svg\" width=\"200\" height=\"100\" alt=\"Logo\" title=\"T\" class=\"a b\" id=\"logo\">"},
        {with_max(with_classes(image("https://e.com/a.png", "", true), {"c"}), 0, 200),
         "<figure style=\"max-width: 200px\" class=\"c\">\n<img src=\"https://e.com/a.png\" alt=\"\" loading=\"lazy\" decoding=\"async\">\n"
         "</figure>\n"},
    };
    for (const auto& [ref, expected] : cases) EXPECT_EQ(markup(ref), expected);
}

TEST_F(PictureMarkupTest, EveryAttributeValueIsEscaped) {
    // A path with a quote and an ampersand, plus hostile alt, class, id, title and focus values,
    // all on one figure.
    markdown::ImageRef ref = image("/q/a\"&b.jpg", "a \"quoted\" <alt> & 'apostrophe'", true);
    ref.classes = {"x\"y"};
    ref.id = "<id>";
    ref.title = "t&t";
    ref.focus = "1\"";
    std::string html = markup(ref);
    // The raw name must not appear anywhere, even in srcset entries.
    EXPECT_EQ(html.find("a\"&b"), std::string::npos) << html;
    // The expectation shows the variant stem with the quote and ampersand replaced by one hyphen.
    EXPECT_NE(html.find("srcset=\"/q/a-b.w480.habcdef12.avif 480w"), std::string::npos) << html;
    EXPECT_NE(html.find("alt=\"a &quot;quoted&quot; &lt;alt&gt; &amp; &#39;apostrophe&#39;\""), std::string::npos) << html;
    EXPECT_NE(html.find("<figure class=\"x&quot;y\" id=\"&lt;id&gt;\">"), std::string::npos) << html;
    EXPECT_NE(html.find(" title=\"t&amp;t\" style=\"object-position: 1&quot;\""), std::string::npos) << html;
    // Without a plan or size the source path is still escaped.
    EXPECT_EQ(markup(image("/a\"b.svg")), "<img src=\"/a&quot;b.svg\" alt=\"\">");
}

TEST_F(PictureMarkupTest, SitePathWithoutSlashUsesTheRootPrefix) {
    std::string html = markup(image("bare.jpg"));
    // The site path gains a leading slash in the variant URL.
    EXPECT_NE(html.find("src=\"/bare.w800.habcdef12.jpg\""), std::string::npos) << html;
}

TEST(PictureWidthTest, DisplayWidthAndClassSizes) {
    const std::pair<std::vector<std::string>, std::uint32_t> widths[] = {
        {{}, 672}, {{"full", "wide"}, 4294967295u}, {{"wide"}, 1024}, {{"left"}, 336}, {{"right"}, 336}, {{"fully"}, 672},
    };
    for (const auto& [classes, width] : widths) EXPECT_EQ(picture_display_width(42, 64, classes), width);
    EXPECT_EQ(picture_display_width(43, 64, {"left"}), 336u);  // 344 down to a multiple of 16
    ImageOptions options;
    options.text_width = 43;
    // 21 em is the 336 px half column divided by 16.
    EXPECT_EQ(picture_sizes_attr(options, {"right"}), "(max-width: 40em) 100vw, 21em");
    EXPECT_EQ(picture_sizes_attr(options, {}), "(max-width: 43em) 100vw, 43em");
}

// ---- Image values ----

std::string text_of(const jinja::Value& value) {
    // Renders none, integer and string entries as text so all map entries compare as strings.
    if (value.is_none()) return "none";
    if (value.is_int()) return std::to_string(value.as_int());
    return value.as_string();
}

TEST(ImageValueTest, CoverValues) {
    // A 3000×2000 photo and a 600×300 one whose width is below most variant widths.
    std::map<std::string, ImagePlan> plans{{"/blog/trip/boat.jpg", make_plan("/blog/trip/boat.jpg", 3000, 2000)},
                                           {"/blog/narrow.jpg", make_plan("/blog/narrow.jpg", 600, 300)}};
    ImageSizes sizes{{"/x/logo.svg", std::pair{200u, 100u}}, {"/x/unsized.svg", std::nullopt}};
    struct Case {
        std::string cover;
        std::vector<std::string> entries;  // avif_srcset, height, srcset, url, width
    };
    const Case cases[] = {
        {"/blog/trip/boat.jpg",
         {"/blog/trip/boat.w480.habcdef12.avif 480w, /blog/trip/boat.w800.habcdef12.avif 800w, /blog/trip/boat.w1200.habcdef12.avif 1200w, "
          "/blog/trip/boat.w1600.habcdef12.avif 1600w, /blog/trip/boat.w2400.habcdef12.avif 2400w",
          "533", "/blog/trip/boat.w800.habcdef12.jpg 800w, /blog/trip/boat.w1600.habcdef12.jpg 1600w",
          "/blog/trip/boat.w800.habcdef12.jpg", "800"}},
        {"/blog/narrow.jpg",
         {"/blog/narrow.w480.habcdef12.avif 480w, /blog/narrow.w600.habcdef12.avif 600w", "300",
          "/blog/narrow.w600.habcdef12.jpg 600w", "/blog/narrow.w600.habcdef12.jpg", "600"}},
        {"/x/logo.svg", {"", "100", "", "/x/logo.svg", "200"}},
        {"/x/unsized.svg", {"", "none", "", "/x/unsized.svg", "none"}},
        {"/x/other.gif", {"", "none", "", "/x/other.gif", "none"}},
    };
    // The keys are expected in this sorted order, since the loop reads them in map iteration
    // order.
    const std::vector<std::string> keys{"avif_srcset", "height", "srcset", "url", "width"};
    for (const Case& c : cases) {
        jinja::Value value = image_value(c.cover, plans, sizes);
        ASSERT_TRUE(value.is_map());
        std::vector<std::string> seen_keys;
        std::vector<std::string> seen;
        for (const auto& [key, entry] : value.as_map()) {
            seen_keys.push_back(key.as_string());
            seen.push_back(text_of(entry));
        }
        EXPECT_EQ(seen_keys, keys) << c.cover;
        EXPECT_EQ(seen, c.entries) << c.cover;
    }
}

}  // namespace
}  // namespace qel::images
