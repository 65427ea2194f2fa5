#include "images.h"

#include <fmt/format.h>

namespace qel::images {

// Stand-in: a plain <img>; the image subsystem writes <picture> markup from the plans.
std::string image_markup(const MarkupContext& /*context*/, const markdown::ImageRef& image) {
    return ::fmt::format("<img src=\"{}\" alt=\"{}\">", markdown::escape_html(image.src),
                         markdown::escape_html(image.alt));
}

}  // namespace qel::images
