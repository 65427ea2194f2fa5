#pragma once
// The markup of page images (<picture>, <img> and <figure>) and the image values templates read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "images.h"
#include "jinja/value.h"
#include "markdown.h"

namespace qel::images {

// ---- Markup ----

using ImageSizes = std::map<std::string, std::optional<std::pair<std::uint32_t, std::uint32_t>>>;

// What the site build knows about a page's images when it fills their placeholders.
struct MarkupContext {
    const std::map<std::string, ImagePlan>& plans;  // by site path
    const Config& settings;
    const ImageSizes& sizes;  // images published as they are (SVG, GIF), by site path
};

// The site path of the file an image's address names: the address with its %XX escapes undone,
// as a browser undoes them, so my%20photo.jpg names "my photo.jpg".
std::string image_site_path(std::string_view src);
// The HTML that takes the place of one image's placeholder.
std::string image_markup(const MarkupContext& context, const markdown::ImageRef& image);
// The width an image is shown at, in CSS pixels; the largest u32 for class full.
std::uint32_t picture_display_width(std::uint32_t text_width, std::uint32_t wide_width, const std::vector<std::string>& classes);
std::string picture_sizes_attr(const ImageOptions& options, const std::vector<std::string>& classes);

// Shared with the picture filter.
std::string class_piece(std::string_view classes);
std::string size_piece(std::string_view width, std::string_view height);

// ---- Image values for templates ----

// The fallback a single <img> shows: the first at least 800 wide, else the widest.
const VariantFile& chosen_fallback(const ImagePlan& plan);
// The address of the site folder of a plan's variants, with its trailing '/' and escaped as a URL
// (a space as %20, so srcset lists stay whole); "/" for a path without one.
std::string variant_prefix(std::string_view site_path);
// "{prefix}{name} {width}w" for the AVIF or the fallback variants, joined with ", ".
std::string srcset_of(const ImagePlan& plan, bool avif);
// The template value of a cover (avif_srcset, height, srcset, url, width).
jinja::Value image_value(std::string_view site_path, const std::map<std::string, ImagePlan>& plans, const ImageSizes& sizes);

}  // namespace qel::images
