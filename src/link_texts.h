#pragma once
// Which links of a finished page have text, as the link-text check reads a link: the words of its
// content (up to its matching end tag, or to the end of the page when it has none), an image with
// alt text in its content, an aria-label or a title. Links never closed, or nested in one another,
// share most of their contents, so a page's links are read together, in time linear in its size.

#include <string_view>
#include <vector>

#include "htmlscan.h"

namespace qel::checks {

// For each of `links`, start tags of `html` in document order, whether the link has text.
std::vector<bool> links_with_text(std::string_view html, const std::vector<const htmlscan::HtmlTag*>& links);

}  // namespace qel::checks
