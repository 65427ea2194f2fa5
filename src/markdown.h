#pragma once
// Markdown to HTML: the HTML escaper, the plain text of a page body and the rendering of a page
// body with the passes other modules reuse.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag.h"
#include "markdown/event.h"

namespace qel::markdown {

// The program's one HTML escaper: " & ' < > become &quot; &amp; &#39; &lt; &gt;.
std::string escape_html(std::string_view text);

// ---- Plain text of a page body, for language detection ----

// "<!--more-->": an HTML comment whose inside, trimmed, is exactly "more".
bool is_more_marker(const md::Event& event);
// The texts of a page body outside code blocks, for language detection.
struct PlainTexts {
    // The text before the more marker, else the first top-level paragraph's.
    std::string summary;
    // The text after the more marker, else the whole body's.
    std::string body;
    bool has_more = false;
};
PlainTexts markdown_plain_text(std::string_view text);

// ---- Rendering a page body ----

// One parser event with its source byte range [start, end) in the text handed to the parser.
using MdEvent = md::Event;

// Where a page body comes from, for placing diagnostics: a position p in the body is at
// `body_start` + p in `text`, the whole page file.
struct MarkdownSource {
    std::string path;
    std::string_view text;
    std::size_t body_start = 0;
};

// What one page may make at most: Markdown elements (lines and blocks, the inline pieces of one
// paragraph or cell, parser events, each counted on its own) and bytes of HTML. A page can make a
// hundred times its size in elements and ten times in HTML; these limits, far beyond any real
// page, keep the memory of converting, rendering and checking a page bounded whatever it holds.
inline constexpr std::size_t MAX_PAGE_ELEMENTS = 1'000'000;
inline constexpr std::size_t MAX_PAGE_HTML_BYTES = std::size_t{64} << 20;

struct MarkdownOptions {
    // Set only when the summary's language differs from the page's.
    std::optional<std::string> summary_lang;
    // Guess the language of code blocks that name none.
    bool guess_code_lang = false;
    std::size_t max_elements = MAX_PAGE_ELEMENTS;
    std::size_t max_html_bytes = MAX_PAGE_HTML_BYTES;
};

// One entry of a page's table of contents: a heading of level 2, 3 or 4.
struct TocEntry {
    std::string id;
    std::string text;
    std::vector<TocEntry> children;
    std::uint8_t level = 2;
};

// An internal link of a page: a resolved destination beginning with '#' or a site-root '/'.
struct LinkRef {
    std::string url;
    std::uint64_t line = 0;
};

// A code block without a language name whose language was guessed: "text" when none was
// recognised, "linuxcli" for a terminal session, else the language name.
struct CodeBlockNote {
    std::uint64_t line = 0;
    std::string language;
};

// An image of a page; its position in MarkdownOutput::images is the number in its placeholder.
struct ImageRef {
    std::string src;  // resolved: a site path or another site's address
    std::string alt;  // plain text of the description; also a figure's caption
    std::string title;
    std::vector<std::string> classes;
    std::optional<std::string> id;
    std::optional<std::string> focus;  // as written
    std::uint32_t max_width = 0;
    std::uint32_t max_kind = 2;  // 0 a width limit, 1 a box (max_width x max_height), 2 no limit
    std::uint32_t max_height = 0;
    std::optional<std::string> link;  // the destination of a link around a figure
    std::uint64_t line = 0;
    bool figure = false;  // alone in its paragraph
};

// An element that the page's own HTML leaves open or closes out of order (its raw HTML, or a
// summary cut inside an element), as the page structure check reports it in `html` or `summary`,
// with its line and column in the page file; 0 where it can't be placed.
struct StructureFault {
    std::string message;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct MarkdownOutput {
    std::string html;
    std::string summary;
    std::string description;
    std::vector<TocEntry> toc;
    std::vector<LinkRef> links;
    std::vector<CodeBlockNote> code_blocks;
    std::vector<ImageRef> images;
    std::set<std::string> ids;  // every heading id
    bool has_more = false;
    // In the order the structure check finds them; empty for a page whose HTML is well formed.
    std::vector<StructureFault> html_faults;
    std::vector<StructureFault> summary_faults;
};

// A page body to HTML with image placeholders, summary, description, table of contents, internal
// links, images and heading ids. Links are resolved against `link_base`, the URL of the page's
// folder. Never fails: problems are appended to `diagnostics`; a page past the limits of
// `options` gives an empty output and an error.
MarkdownOutput render_markdown(std::string_view body, std::string_view link_base, const MarkdownSource& source,
                               const MarkdownOptions& options, std::vector<Diagnostic>& diagnostics);

// The passes of render_markdown that other modules reuse.

// Tabs in table delimiter rows outside fenced blocks become spaces. Gives its input back, moved,
// when no line needs it.
std::string preprocess_source(std::string text);
// Removes HTML comments, and the text events and breaks that comments spanning several HTML
// events enclose. More markers stay.
std::vector<MdEvent> strip_html_comments(std::vector<MdEvent> events);
// Joins runs of text events whose ranges touch.
std::vector<MdEvent> merge_text_events(std::vector<MdEvent> events);
// The text of a run of events, white space collapsed: text and code as they are, a line break or
// the end of a paragraph one space.
std::string events_plain_text(std::span<const MdEvent> events);
std::optional<MdEvent> drop_more_marker(MdEvent event);
// Gives every heading an id (explicit ids kept, others slugs made unique) and replaces `toc`
// with the nested entries of levels 2 to 4. Gives the page's id set.
std::set<std::string> assign_heading_ids(std::vector<MdEvent>& events, std::vector<TocEntry>& toc);
// The error for the page at `path` whose HTML passed the limit of `options`.
Diagnostic html_too_large(std::string path, const MarkdownOptions& options = {});


}  // namespace qel::markdown
