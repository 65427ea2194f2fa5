#pragma once
// Checks on what the build publishes: style sheet syntax, link paths and SVG sizes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// A style sheet fault after which browsers skip more than the author expects.
struct CssFinding {
    // Byte offset of the character the message is about.
    std::uint64_t offset = 0;
    std::string message;

    bool operator==(const CssFinding&) const = default;
};

// Width and height in pixels.
using SvgSize = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

}  // namespace qel

namespace qel::checks {

// Unpaired braces, unclosed comments and strings not closed on their line, in text order, then
// the braces never closed.
std::vector<CssFinding> check_css(std::string_view css);
// The %XX escapes of a link's path or fragment undone; bytes that are not UTF-8 become U+FFFD.
std::string percent_decode_path(std::string_view text);
// The same bytes as they are; a '%' without two hexadecimal digits after it stays.
std::string percent_decode_bytes(std::string_view text);
// A path as a URL: space, quotes, '#', '%', '<', '>', '?', brackets, backslash, '^', '`', braces,
// '|' and control characters become %XX; everything else, letters beyond ASCII included, stays, so
// percent_decode_path gives the path back.
std::string percent_encode_path(std::string_view path);
// The size the root svg element states by its width and height, else by its view box.
SvgSize svg_intrinsic_size(std::string_view svg);

}  // namespace qel::checks
