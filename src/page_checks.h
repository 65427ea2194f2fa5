#pragma once
// The checks of each finished HTML page on its own: elements left open or closed out of order,
// duplicate ids, images without alt text or size, links without text and empty titles. Findings
// that repeat over many pages are merged before they are reported.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag.h"
#include "htmlscan.h"

namespace qel::checks {

// One structure fault: its message and the byte offset in the page it is placed at; `cause` is
// that of the end tag that found an element not closed before it, else `pos`.
struct StructureFinding {
    std::string message;
    std::size_t pos = 0;
    std::size_t cause = 0;
};

// The structure faults of a page, in the order found.
std::vector<StructureFinding> structure_findings(std::string_view html);

// A structure, image or link-text finding in a piece of HTML that pages show, such as a page's
// body or summary, placed in the file that text comes from; kept to tell a finished page's finding
// that lies in such a text from one its template made.
struct ShownFinding {
    Diagnostic diagnostic;
    std::string tag;  // the tag it stands at, as the text has it
    std::size_t offset = 0;  // of that tag in the text
    std::size_t text_size = 0;
    std::size_t text_hash = 0;
};

// The findings of a piece of HTML, each at `source`, without line; a structure finding without
// the notes that say where a page shows it. Without `structure`, for a text known to be well
// formed, only images and link texts are checked.
std::vector<ShownFinding> shown_findings(std::string_view html, const std::filesystem::path& source, bool structure);

// The shown findings of every text, by their code and tag.
class ShownTexts {
public:
    void add(ShownFinding finding);
    bool empty() const { return findings_.empty(); }
    // The finding of code `code` of a text that `html` holds whole where that finding's tag is at
    // `pos`, of the widest such text; none when no such text stands there.
    const ShownFinding* find(std::uint16_t code, std::string_view html, std::size_t pos) const;

private:
    std::vector<ShownFinding> findings_;
    std::unordered_multimap<std::string, std::size_t> by_tag_;
};

// The page's findings, in order: structure, duplicate ids, images, link text, title. Each is at
// `source` with the code's configured level; `output` names the page's output file, such as
// public/a/index.html.
std::vector<Diagnostic> page_findings(std::string_view output, std::string_view html,
                                      const std::filesystem::path& source,
                                      const std::optional<std::string>& template_name);
// The same with the page's tags as htmlscan::tokenize gives them. With `shown` and `placed`, a
// finding that lies in a text of `shown` goes to `placed` as that text's finding instead, a
// structure finding with the note that says where on this page it is.
std::vector<Diagnostic> page_findings(std::string_view output, std::string_view html,
                                      const std::vector<htmlscan::HtmlTag>& tags, const std::filesystem::path& source,
                                      const std::optional<std::string>& template_name,
                                      const ShownTexts* shown = nullptr, std::vector<Diagnostic>* placed = nullptr);

// Levels resolved and findings that are off dropped, then one diagnostic per code and message:
// a finding seen on several pages names the first and counts the others.
std::vector<Diagnostic> merge_page_findings(const std::vector<Diagnostic>& findings, const Diagnostics& diags);
// The same for findings placed in the texts they come from: one per code, message and place in
// its file, kept at its place however many pages show it.
std::vector<Diagnostic> merge_placed_findings(const std::vector<Diagnostic>& findings, const Diagnostics& diags);

// "On {}", "On {} and 1 other page" or "On {} and {} other pages": where a merged finding occurs.
std::string pages_note(const std::filesystem::path& first, std::size_t count);

}  // namespace qel::checks
