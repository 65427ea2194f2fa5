#pragma once
// The checks of each finished HTML page on its own: elements left open or closed out of order,
// duplicate ids, images without alt text or size, links without text and empty titles. Findings
// that repeat over many pages are merged before they are reported.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "htmlscan.h"

namespace qel::checks {

// One structure fault: its message and the byte offset in the page it is placed at.
struct StructureFinding {
    std::string message;
    std::size_t pos = 0;
};

// The structure faults of a page, in the order found.
std::vector<StructureFinding> structure_findings(std::string_view html);

// The page's findings, in order: structure, duplicate ids, images, link text, title. Each is at
// `source` with the code's configured level; `output` names the page's output file, such as
// public/a/index.html.
std::vector<Diagnostic> page_findings(std::string_view output, std::string_view html,
                                      const std::filesystem::path& source,
                                      const std::optional<std::string>& template_name);
// The same with the page's tags as htmlscan::tokenize gives them.
std::vector<Diagnostic> page_findings(std::string_view output, std::string_view html,
                                      const std::vector<htmlscan::HtmlTag>& tags, const std::filesystem::path& source,
                                      const std::optional<std::string>& template_name);

// Levels resolved and findings that are off dropped, then one diagnostic per code and message:
// a finding seen on several pages names the first and counts the others.
std::vector<Diagnostic> merge_page_findings(const std::vector<Diagnostic>& findings, const Diagnostics& diags);

// "On {}", "On {} and 1 other page" or "On {} and {} other pages": where a merged finding occurs.
std::string pages_note(const std::filesystem::path& first, std::size_t count);

}  // namespace qel::checks
