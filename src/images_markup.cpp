/*
 * Writes the HTML for an image reference from page text and the values templates receive for an
 * image. When the percent-decoded path has a plan, the markup is a picture element with an AVIF
 * source and a fallback img carrying srcset and sizes; otherwise it is a plain img, or a figure,
 * with the measured size when one is known. Width limits from the reference become max-width
 * styles and, for planned images, a narrower sizes attribute. chosen_fallback, srcset_of and
 * variant_prefix are shared by the markup and by the template values.
 */
#include "images_markup.h"

#include <fmt/format.h>

#include <algorithm>

#include "checks.h"

namespace qel::images {

// ---- Markup ----

namespace {

// Used both as the display width of a "full" image and as the cap of limited_u32.
constexpr std::uint32_t UNLIMITED = 0xFFFFFFFF;

bool has_class(const std::vector<std::string>& classes, std::string_view name) {
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

// Saturates at UNLIMITED instead of wrapping.
std::uint32_t limited_u32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UNLIMITED)); }

std::string escape(std::string_view text) { return markdown::escape_html(text); }

struct AttributePieces {
    std::string classes;
    std::string id;
    std::string title;
};

// Each piece starts with a space and stays empty when the reference has no such attribute, so
// pieces can be concatenated into a tag.
AttributePieces attribute_pieces(const markdown::ImageRef& image) {
    AttributePieces pieces;
    pieces.classes = class_piece(::fmt::format("{}", ::fmt::join(image.classes, " ")));
    if (image.id) pieces.id = ::fmt::format(" id=\"{}\"", escape(*image.id));
    if (!image.title.empty()) pieces.title = ::fmt::format(" title=\"{}\"", escape(image.title));
    return pieces;
}

// Inserts right after the first occurrence of `tag`, putting the style into the opening tag;
// nothing changes when the tag is absent.
void insert_after(std::string& html, std::string_view tag, const std::string& piece) {
    std::size_t at = html.find(tag);
    if (at != std::string::npos) html.insert(at + tag.size(), piece);
}

std::string unprocessed_markup(const MarkupContext& context, const markdown::ImageRef& image, const std::string& site_path) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    auto measured = context.sizes.find(site_path);
    if (measured != context.sizes.end()) size = measured->second;
    std::string size_text = size ? size_piece(std::to_string(size->first), std::to_string(size->second)) : "";
    std::string style;
    // max_kind 2 adds no style; otherwise max_width is the limit, and for max_kind 1 with a known
    // size the height limit also applies: max_height 300 on a 1600×1200 image gives 300 × 1600 /
    // 1200 = 400.
    if (image.max_kind != 2) {
        std::uint32_t limit = image.max_width;
        if (image.max_kind == 1 && size) {
            std::uint64_t box = static_cast<std::uint64_t>(image.max_height) * size->first / std::max<std::uint32_t>(size->second, 1);
            limit = std::max<std::uint32_t>(limited_u32(std::min<std::uint64_t>(image.max_width, box)), 1);
        }
        style = ::fmt::format(" style=\"max-width: {}px\"", limit);
    }
    AttributePieces pieces = attribute_pieces(image);
    // A file of the site is addressed by its own name, however the page spelt it.
    std::string src = escape(measured != context.sizes.end() ? checks::percent_encode_path(site_path) : image.src);
    std::string alt = escape(image.alt);
    std::string html;
    if (!image.figure) {
        html = ::fmt::format("<img src=\"{}\"{} alt=\"{}\"{}{}{}>", src, size_text, alt, pieces.title, pieces.classes, pieces.id);
        insert_after(html, "<img", style);
        return html;
    }
    html = ::fmt::format("<figure{}{}>\n", pieces.classes, pieces.id);
    // A linked or captioned figure wraps the image in an anchor, to the link when given, else to
    // the image itself as a lightbox.
    if (image.link || !image.alt.empty()) {
        html += ::fmt::format("<a href=\"{}\"{}><img src=\"{}\"{} alt=\"{}\"{} loading=\"lazy\" decoding=\"async\"></a>\n",
                              image.link ? escape(*image.link) : src, image.link ? "" : " class=\"lightbox\"", src, size_text, alt,
                              pieces.title);
        if (!image.alt.empty()) html += ::fmt::format("<figcaption>{}</figcaption>\n", alt);
        html += "</figure>\n";
    } else {
        // Without link or caption the image gets an empty alt.
        html += ::fmt::format("<img src=\"{}\"{} alt=\"\"{} loading=\"lazy\" decoding=\"async\">\n</figure>\n", src, size_text, pieces.title);
    }
    insert_after(html, "<figure", style);
    return html;
}

std::string processed_markup(const ImageOptions& options, const ImagePlan& plan, const markdown::ImageRef& image) {
    std::string prefix = variant_prefix(plan.site_path);
    // Display width in pixels for the classes, against which `shown` decides whether the sizes
    // attribute must shrink.
    std::uint32_t display = picture_display_width(options.text_width, options.wide_width, image.classes);
    std::optional<std::uint32_t> shown;
    // max_kind 0 caps at max_width, max_kind 1 also at the height box, and any other kind limits
    // only an image narrower than its display width; every limit is at least 1.
    if (image.max_kind == 0) {
        shown = std::max(std::min(image.max_width, plan.width), 1u);
    } else if (image.max_kind == 1) {
        std::uint64_t box = static_cast<std::uint64_t>(image.max_height) * plan.width / std::max(plan.height, 1u);
        shown = std::max(limited_u32(std::min<std::uint64_t>({image.max_width, box, plan.width})), 1u);
    } else if (plan.width < display) {
        shown = std::max(plan.width, 1u);
    }
    std::string sizes = picture_sizes_attr(options, image.classes);
    std::optional<std::string> max_width;
    if (shown) {
        // For shown 500 below the display width, sizes becomes "(max-width: 500px) 100vw, 500px".
        if (*shown < display) sizes = ::fmt::format("(max-width: {0}px) 100vw, {0}px", *shown);
        max_width = ::fmt::format("max-width: {}px", *shown);
    }
    std::vector<std::string> styles;
    if (image.focus) {
        std::string focus = *image.focus;
        // Commas become spaces, so "30%,70%" yields "object-position: 30% 70%".
        std::replace(focus.begin(), focus.end(), ',', ' ');
        styles.push_back(escape("object-position: " + focus));
    }
    // Inside a figure the max-width goes on the figure element instead.
    if (!image.figure && max_width) styles.push_back(*max_width);
    std::string style = styles.empty() ? "" : ::fmt::format(" style=\"{}\"", ::fmt::join(styles, "; "));
    const VariantFile& fallback = chosen_fallback(plan);
    AttributePieces pieces = attribute_pieces(image);
    std::string picture = ::fmt::format(
        "<picture>\n<source type=\"image/avif\" srcset=\"{0}\" sizes=\"{1}\">\n<img src=\"{2}\" srcset=\"{3}\" sizes=\"{1}\" "
        "width=\"{4}\" height=\"{5}\" alt=\"{6}\"{7}{8} loading=\"lazy\" decoding=\"async\">\n</picture>",
        escape(srcset_of(plan, true)), sizes, escape(prefix + fallback.name), escape(srcset_of(plan, false)), fallback.width,
        fallback.height, escape(image.alt), pieces.title, style);
    if (!image.figure) {
        // The inline form is kept on a single line inside its span.
        std::erase(picture, '\n');
        return ::fmt::format("<span{}{}>{}</span>", pieces.classes, pieces.id, picture);
    }
    std::string html = ::fmt::format("<figure{}{}", pieces.classes, pieces.id);
    if (max_width) html += ::fmt::format(" style=\"{}\"", *max_width);
    if (image.link) {
        html += ::fmt::format(">\n<a href=\"{}\">{}</a>\n", escape(*image.link), picture);
    } else if (!image.alt.empty()) {
        // The lightbox target is the last non-AVIF variant in plan order, or the fallback when
        // there is none.
        const VariantFile* widest = &fallback;
        for (const VariantFile& variant : plan.variants) {
            if (!variant.avif) widest = &variant;
        }
        html += ::fmt::format(">\n<a href=\"{}\" class=\"lightbox\">{}</a>\n", escape(prefix + widest->name), picture);
    } else {
        html += ::fmt::format(">\n{}\n", picture);
    }
    if (!image.alt.empty()) html += ::fmt::format("<figcaption>{}</figcaption>\n", escape(image.alt));
    return html + "</figure>\n";
}

}  // namespace

std::string class_piece(std::string_view classes) {
    return classes.empty() ? std::string() : ::fmt::format(" class=\"{}\"", escape(classes));
}

std::string size_piece(std::string_view width, std::string_view height) {
    return ::fmt::format(" width=\"{}\" height=\"{}\"", width, height);
}

std::uint32_t picture_display_width(std::uint32_t text_width, std::uint32_t wide_width, const std::vector<std::string>& classes) {
    // Em widths become pixels at 16 per em; "left" and "right" take half the text width rounded
    // down to whole em, so text_width 41 gives 20 × 16 = 320.
    if (has_class(classes, "full")) return UNLIMITED;
    if (has_class(classes, "wide")) return limited_u32(static_cast<std::uint64_t>(wide_width) * 16);
    if (has_class(classes, "left") || has_class(classes, "right")) {
        return limited_u32(static_cast<std::uint64_t>(text_width) * 8 / 16 * 16);
    }
    return limited_u32(static_cast<std::uint64_t>(text_width) * 16);
}

std::string picture_sizes_attr(const ImageOptions& options, const std::vector<std::string>& classes) {
    if (has_class(classes, "wide")) return ::fmt::format("(max-width: {0}em) 100vw, {0}em", options.wide_width);
    if (has_class(classes, "left") || has_class(classes, "right")) {
        // The starters' style sheets float these from 40em on; on narrower screens they take the
        // whole column, so a smaller breakpoint would load files narrower than they are shown.
        return ::fmt::format("(max-width: 40em) 100vw, {}em", options.text_width / 2);
    }
    return ::fmt::format("(max-width: {0}em) 100vw, {0}em", options.text_width);
}

// Plans and sizes are keyed by this decoded path.
std::string image_site_path(std::string_view src) { return checks::percent_decode_path(src); }

std::string image_markup(const MarkupContext& context, const markdown::ImageRef& image) {
    std::string site_path = image_site_path(image.src);
    auto plan = context.plans.find(site_path);
    if (plan == context.plans.end()) return unprocessed_markup(context, image, site_path);
    return processed_markup(context.settings.images, plan->second, image);
}

// ---- Image values for templates ----

const VariantFile& chosen_fallback(const ImagePlan& plan) {
    // plan.variants must not be empty; the result is the first non-AVIF variant at least 800 wide,
    // else the last non-AVIF one, else the plan's last variant.
    const VariantFile* last = &plan.variants.back();
    for (const VariantFile& variant : plan.variants) {
        if (variant.avif) continue;
        if (variant.width >= 800) return variant;
        last = &variant;
    }
    return *last;
}

std::string variant_prefix(std::string_view site_path) {
    // The directory of the path, with its trailing slash, percent-encoded: "blog/a.png" gives
    // "blog/", and a path without a slash gives "/".
    std::size_t slash = site_path.rfind('/');
    return slash == std::string_view::npos ? "/" : checks::percent_encode_path(site_path.substr(0, slash + 1));
}

// Lists only variants of the requested kind, each as "prefix + name" followed by its width and
// "w", separated by ", ".
std::string srcset_of(const ImagePlan& plan, bool avif) {
    std::string prefix = variant_prefix(plan.site_path);
    std::string srcset;
    for (const VariantFile& variant : plan.variants) {
        if (variant.avif != avif) continue;
        if (!srcset.empty()) srcset += ", ";
        srcset += ::fmt::format("{}{} {}w", prefix, variant.name, variant.width);
    }
    return srcset;
}

jinja::Value image_value(std::string_view site_path, const std::map<std::string, ImagePlan>& plans, const ImageSizes& sizes) {
    jinja::ValueMap value;
    auto plan = plans.find(std::string(site_path));
    // A planned image exposes its fallback's URL and size; otherwise the encoded path is used with
    // the measured size, or none for both when unmeasured.
    if (plan != plans.end()) {
        const VariantFile& fallback = chosen_fallback(plan->second);
        value.set("avif_srcset", srcset_of(plan->second, true));
        value.set("height", fallback.height);
        value.set("srcset", srcset_of(plan->second, false));
        value.set("url", variant_prefix(site_path) + fallback.name);
        value.set("width", fallback.width);
        return value;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (auto found = sizes.find(std::string(site_path)); found != sizes.end()) size = found->second;
    value.set("avif_srcset", "");
    value.set("height", size ? jinja::Value(size->second) : jinja::Value::none());
    value.set("srcset", "");
    value.set("url", checks::percent_encode_path(site_path));
    value.set("width", size ? jinja::Value(size->first) : jinja::Value::none());
    return value;
}

}  // namespace qel::images
