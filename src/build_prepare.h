#pragma once
// The pieces of page preparation and of the render loop that stand on their own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content.h"
#include "diag.h"
#include "render.h"

namespace qel::build {

// One 2104 per invisible character of a page file, in file order, for the first 1,000 of them; the
// 1,001st, if any, also counts those after it. A byte order mark at its start is accepted.
std::vector<Diagnostic> invisible_characters(std::string_view text, const std::filesystem::path& file);
// Converted images, SVG and GIF, by name (ASCII case ignored).
bool is_image_file(std::string_view name);
// Adds to a failed templated body's 3001 or 3002 the import line of a macro it called without
// importing, or the note on showing template code as text.
void complete_templated_body_failure(const render::Templates& templates, Diagnostic& diagnostic);
// The summary with the page's address put before every fragment link, so the links work on
// other pages.
std::string summary_value_text(std::string_view summary, std::string_view url);
// The line of the front matter that begins with the key; none when no line does.
std::optional<std::uint32_t> front_key_line(std::string_view text, std::size_t body_start, std::string_view key);

// The time one page's main output took to render.
struct RenderTiming {
    std::chrono::nanoseconds duration{0};
    std::size_t page = 0;
    std::string template_name;
};

// The 3004 warnings of the pages that took much longer than the median, or over a second.
std::vector<Diagnostic> slow_page_warnings(const std::vector<RenderTiming>& timings, const std::vector<PageRecord>& pages);
// "While rendering {first}" and how many other renders failed the same way.
std::string failure_group_note(const std::filesystem::path& first, std::size_t failures);

}  // namespace qel::build
