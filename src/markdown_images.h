#pragma once
// Images of a page body: the pass that makes them placeholders and ImageRefs, reading their
// attribute groups, and the filling of the placeholders with the images' markup.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "markdown.h"
#include "markdown/parser.h"

namespace qel::images {
struct MarkupContext;
}

namespace qel::markdown {

class SourcePositions;

// An image placeholder: U+E000, the image's index in decimal, U+E001.
inline constexpr std::string_view IMAGE_PLACEHOLDER_OPEN = "\xEE\x80\x80";
inline constexpr std::string_view IMAGE_PLACEHOLDER_CLOSE = "\xEE\x80\x81";

// The image pass over a page's events (see ImagePass): the events with image placeholders, the
// images appended to `images`; none when the images' attribute tokens passed `max_tokens`, and the
// offset of the group where they did.
md::BoundedEvents place_images(std::vector<MdEvent> events, SourcePositions& positions, std::vector<ImageRef>& images,
                               std::vector<Diagnostic>& diagnostics, std::size_t max_tokens);
// Each well-formed placeholder with an index below images.size() becomes the image's markup;
// anything else is copied as it is. Image markup can be a hundred times its placeholder, so the
// filling stops once the text has passed `max_bytes`: a text longer than that is cut short.
std::string fill_image_placeholders(std::string_view html, const std::vector<ImageRef>& images,
                                    const images::MarkupContext& context,
                                    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace qel::markdown
