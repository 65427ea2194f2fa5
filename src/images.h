#pragma once
// Image markup for the placeholders that Markdown rendering leaves in a page.
//
// STAND-IN: until the image subsystem plans and encodes variants, every image is written as a
// plain <img> with its resolved source and escaped alt text. The image subsystem replaces this
// module with <picture> markup, figures, sizes, links and captions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "markdown.h"

namespace qel::images {

// The planned output files of one source image (stand-in: just their site paths).
struct ImagePlan {
    std::vector<std::string> files;
};

// What the site build knows about a page's images when it fills their placeholders.
struct MarkupContext {
    std::map<std::string, ImagePlan> plans;  // by site path
    ImageOptions options;
    // Width and height of images published as they are (SVG, GIF), by site path, when known.
    std::map<std::string, std::optional<std::pair<std::uint32_t, std::uint32_t>>> sizes;
};

// The HTML that takes the place of one image's placeholder.
std::string image_markup(const MarkupContext& context, const markdown::ImageRef& image);

}  // namespace qel::images
