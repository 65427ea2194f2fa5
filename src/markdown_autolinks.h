#pragma once
// Web and mail addresses in the text of a page body made links.

#include <cstddef>
#include <vector>

#include "markdown.h"
#include "markdown/parser.h"

namespace qel::markdown {

// Addresses in text made links. Each makes up to four events, so the events may pass
// `max_events`: then none, and the offset of the text where they did.
md::BoundedEvents add_autolinks(std::vector<MdEvent> events, std::size_t max_events);

}  // namespace qel::markdown
