#pragma once
// The checks of each finished HTML page on its own: elements left open or closed out of order,
// duplicate ids, images without alt text or size, links without text and empty titles. Findings
// that repeat over many pages are merged before they are reported.

#include <cstddef>
#include <cstdint>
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
};

// A piece of HTML that pages show, known by its size and a hash of its bytes, with its findings.
struct ShownText {
    std::filesystem::path source;
    std::size_t size = 0;
    std::uint64_t hash = 0;
    std::vector<ShownFinding> findings;
};

// The text with its findings, each at `source`, without line; a structure finding without the
// notes that say where a page shows it. Without `structure`, for a text known to be well formed,
// only images and link texts are checked.
ShownText shown_findings(std::string_view html, const std::filesystem::path& source, bool structure);

// A page's finding as the shown texts are searched for it: its code and its tag's offset in the
// page, then that of the end tag that caused it (the same for any other finding).
struct FindingPlace {
    std::uint16_t code = 0;
    std::size_t pos = 0;
    std::size_t cause = 0;
};

// The shown texts with findings, indexed so that a page's findings are matched with them in time
// linear in the page's size and its number of findings.
class ShownTexts {
public:
    void add(ShownText text);
    bool empty() const { return texts_.empty(); }
    // For each finding of the page `html` made from `source`, the shown finding of the same code at
    // the same place in a text that the page holds whole there, of the widest such text, the
    // page's own on a tie; none when no shown text stands there.
    std::vector<const ShownFinding*> find(std::string_view html, const std::filesystem::path& source,
                                          const std::vector<FindingPlace>& findings) const;

private:
    // The texts of one size whose first finding of one code at one tag is at `offset`, the first
    // of each hash: a text is looked for only where a page has such a finding, at the place its
    // own first one would stand, so a text of many findings costs a page no more than one.
    struct Anchor {
        std::size_t offset = 0;
        std::size_t size = 0;
        std::uint64_t size_power = 0;  // for the hash of a stretch of `size` bytes
        std::unordered_map<std::uint64_t, std::size_t> texts;
    };

    std::vector<ShownText> texts_;
    std::vector<Anchor> anchors_;
    // Code and tag, then the anchor's offset and size, to the anchor.
    std::unordered_map<std::string, std::size_t> anchor_of_;
    // Code and tag to their anchors.
    std::unordered_map<std::string, std::vector<std::size_t>> anchors_of_tag_;
    // The texts of each page file.
    std::unordered_map<std::string, std::vector<std::size_t>> texts_of_source_;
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
// The same for findings placed in the texts they come from: each place once however many pages
// show it; a finding of one file at its place, one of several files once, naming the first file
// and counting the others.
std::vector<Diagnostic> merge_placed_findings(const std::vector<Diagnostic>& findings, const Diagnostics& diags);

// "On {}", "On {} and 1 other page" or "On {} and {} other pages": where a merged finding occurs.
std::string pages_note(const std::filesystem::path& first, std::size_t count);

}  // namespace qel::checks
