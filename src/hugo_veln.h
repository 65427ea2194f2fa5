#pragma once
// Veln Quorvane's own Hugo shortcodes, which the importer turns into Markdown and template code.

#include <string_view>

namespace qel::hugo_veln {

// The tag that the author's `tag` shortcode uses when it names none.
std::string_view default_tag();

}  // namespace qel::hugo_veln
