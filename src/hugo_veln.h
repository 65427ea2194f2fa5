#pragma once
// Veln Quorvane's own Hugo shortcodes, which the importer turns into Markdown and template code.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hugo_shortcodes.h"

namespace qel::hugo_veln {

// The tag that the author's `tag` shortcode uses when it names none.
std::string_view default_tag();

struct Replacement {
    std::string text;
    // Bytes of the text after the shortcode that the replacement also stands for.
    std::size_t consumed = 0;
};

// A refused shortcode: nothing converted, and why, for the report.
struct Refusal {
    std::string reason;
};

struct Conversion {
    std::optional<Replacement> replacement;
    std::optional<Refusal> refusal;
};

// One of the author's shortcodes that the site defines, converted; nothing for every other name.
// The files of its folder that Hugo gives a page: all of a page bundle's, those at the top of a
// list page's folder, none of another page's.
enum class PageFiles { none, top_of_folder, whole_folder };

// `source_folder` is the Hugo folder holding the page (or its bundle); `rest` follows the closer.
Conversion convert_veln_shortcodes(VelnShortcodeState& state, const std::filesystem::path& source_folder, PageFiles files,
                                   std::string_view name, std::span<const ShortcodeArg> args, const hugo::ShortcodeRest& rest);

std::vector<std::string> strip_side_classes(std::vector<std::string> classes);
// "<target>" when it holds a space.
std::string link_destination(std::string_view target);
// The target of the text's first Markdown image.
std::optional<std::string> first_image_target(std::string_view markdown);

}  // namespace qel::hugo_veln

namespace qel::hugo {

// HTML links around converted images become Markdown linked images, and images right after HTML
// get blank lines around them so they render as images.
std::string link_image_groups(std::string_view body);

}  // namespace qel::hugo
