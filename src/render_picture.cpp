// The picture filter: an image value, such as a page's cover, as responsive HTML.

#include <fmt/format.h>

#include "images_markup.h"
#include "markdown.h"
#include "render.h"

namespace qel::render {

namespace {

// A keyword given as none or undefined counts as not given.
std::optional<std::string> keyword_text(const jinja::Value& value) {
    // None and undefined count as not given, so the value_or defaults below apply; any other
    // value, a number as well, is taken by its display text.
    if (value.is_undefined() || value.is_none()) return std::nullopt;
    return jinja::to_display(value);
}

}  // namespace

std::string attr_text(const jinja::Value& value, std::string_view name) {
    if (value.is_undefined() || value.is_none()) return "";
    // No attribute of that name, or one that is none or undefined, gives the same empty text as a
    // missing image, so callers test for emptiness only.
    std::optional<jinja::Value> attribute = jinja::get_attribute(value, name);
    if (!attribute || attribute->is_undefined() || attribute->is_none()) return "";
    return jinja::to_display(*attribute);
}

std::string img_tag(std::string_view src, std::string_view alt, std::string_view size, std::string_view class_piece,
                    std::string_view srcset) {
    // Only src and alt are HTML-escaped here; the srcset, size and class fragments go in exactly
    // as given, so callers escape their values before building them.
    return ::fmt::format("<img src=\"{}\"{}{} alt=\"{}\"{} loading=\"lazy\" decoding=\"async\">", markdown::escape_html(src), srcset,
                         size, markdown::escape_html(alt), class_piece);
}

jinja::Result<jinja::Value> picture_filter(jinja::CallContext&, const jinja::Arguments& args) {
    // Keywords only: a second positional argument is refused before the image is looked at.
    auto positional = jinja::bind_arguments({args.positional, {}}, {"image"}, 1);
    if (!positional) return positional.take_error();
    // Binds the one positional image together with the keywords; the binding above has already
    // refused any second positional argument.
    auto bound = jinja::bind_arguments({{args.positional.front()}, args.keyword}, {"image", "sizes", "class", "alt"}, 1);
    if (!bound) return bound.take_error();
    const jinja::Value& image = (*bound)[0];
    // Escaped once here because the same sizes text goes into both the avif source and the img.
    std::string sizes = markdown::escape_html(keyword_text((*bound)[1]).value_or("100vw"));
    std::string class_piece = images::class_piece(keyword_text((*bound)[2]).value_or(""));
    std::string alt = keyword_text((*bound)[3]).value_or("");

    std::string url = attr_text(image, "url");
    if (url.empty()) return jinja::Error(jinja::ErrorKind::InvalidOperation, "the picture filter needs an image, like page.cover");
    std::string width = attr_text(image, "width");
    std::string height = attr_text(image, "height");
    // A size fragment is written only when both width and height are present; one without the
    // other gives none.
    std::string size = !width.empty() && !height.empty() ? images::size_piece(width, height) : "";
    std::string srcset = attr_text(image, "srcset");
    // Without a srcset there are no variants, so no picture element is made; the result is marked
    // safe so auto-escaping does not escape the markup again.
    if (srcset.empty()) return jinja::Value::safe(img_tag(url, alt, size, class_piece, ""));
    std::string img = img_tag(url, alt, size, class_piece,
                              ::fmt::format(" srcset=\"{}\" sizes=\"{}\"", markdown::escape_html(srcset), sizes));
    // The avif source comes first so browsers that read it use it; the img inside carries the
    // plain srcset and is the fallback.
    return jinja::Value::safe(::fmt::format("<picture><source type=\"image/avif\" srcset=\"{}\" sizes=\"{}\">{}</picture>",
                                            markdown::escape_html(attr_text(image, "avif_srcset")), sizes, img));
}

}  // namespace qel::render
