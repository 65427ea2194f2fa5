#pragma once
// The summary of a page body: the events before the more marker, else the first paragraph; its
// footnote references without links; the div that names its language.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown.h"

namespace qel::markdown {

// The position of the first more marker.
std::optional<std::size_t> find_more_marker(const std::vector<MdEvent>& events);
// The events before the marker, the elements still open there closed; without one, the first
// top-level paragraph.
std::vector<MdEvent> select_summary(const std::vector<MdEvent>& events, std::optional<std::size_t> marker);
// Wraps the summary part of the body in a div that names its language and its direction, which
// may differ from the page's.
void mark_summary_language(std::vector<MdEvent>& events, std::optional<std::size_t> marker, std::string_view lang);
// Footnote numbers as the writer gives them: by first appearance of a reference or definition.
std::map<std::string, std::size_t> footnote_numbers(const std::vector<MdEvent>& events);
// The summary holds no footnotes, so its references are written without links.
void unlink_footnote_references(std::vector<MdEvent>& summary, const std::map<std::string, std::size_t>& numbers);

}  // namespace qel::markdown
