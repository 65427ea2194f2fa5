#pragma once
// Template values of a page's table of contents.

#include <span>

#include "jinja/value.h"
#include "markdown.h"

namespace qel::render {

// One map (level, id, title, children) per top-level entry.
jinja::Value toc_value(std::span<const markdown::TocEntry> toc);

}  // namespace qel::render
