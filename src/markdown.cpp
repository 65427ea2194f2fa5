/*
 * Turns the Markdown body of a page into HTML plus what the site needs from it: links, heading
 * ids, a table of contents, code blocks, images, a summary and a description. `render_markdown`
 * runs a fixed chain of passes over parser events, namely source pre-pass, bounded parse, comment
 * stripping, text merging, link resolving, heading ids and anchors, code blocks, autolinks, images
 * and writing. Passing the element or HTML size limits appends a 2005 diagnostic and returns an
 * empty output. The "more" marker ties the parts together: it chooses the summary and splits the
 * plain text that `markdown_plain_text` collects for language detection. Structure faults are
 * searched for only when the page holds raw HTML of its own.
 */
#include "markdown.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "links.h"
#include "markdown/html.h"
#include "markdown/parser.h"
#include "markdown_autolinks.h"
#include "markdown_block_text.h"
#include "markdown_code_blocks.h"
#include "markdown_images.h"
#include "markdown_shared.h"
#include "markdown_summary.h"
#include "page_checks.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::markdown {

std::string escape_html(std::string_view text) { return textutil::escape_html(text); }

// ---- Plain text of a page body, for language detection ----

namespace {

// Emphasis, strong, strikethrough, link or image (defined with the rendering passes below).
bool is_inline_tag(md::Tag tag);

// Inline elements and code blocks end without a word break.
bool end_adds_space(md::Tag tag) { return !is_inline_tag(tag) && tag != md::Tag::CodeBlock; }

// The walk over a body's events that collects its plain texts.
struct PlainTextWalk {
    // Every non-code text before the more marker; after_marker collects the rest once the marker
    // has been seen.
    std::string before_marker;
    std::string after_marker;
    // Text of the first paragraph at the top level, so a paragraph inside a list or quote that
    // comes first is not taken.
    std::string first_paragraph;
    bool marker_seen = false;
    bool in_first_paragraph = false;
    bool first_paragraph_found = false;
    // Elements opened before the first top-level paragraph was found. It stops growing once that
    // paragraph is found but still falls on each end.
    std::size_t depth = 0;
    // Open code blocks; their text is left out of every collected text.
    std::size_t code_depth = 0;

    // Switches for good once the marker is seen; the marker itself adds no text.
    std::string& current() { return marker_seen ? after_marker : before_marker; }

    // Code blocks are counted even after the first paragraph is found, because code text must be
    // skipped all through the page.
    void start(const md::Event& event) {
        if (event.tag == md::Tag::CodeBlock) ++code_depth;
        if (first_paragraph_found) return;
        if (event.tag == md::Tag::Paragraph && depth == 0) {
            first_paragraph_found = true;
            in_first_paragraph = true;
        } else {
            ++depth;
        }
    }

    void end(const md::Event& event) {
        if (event.tag == md::Tag::CodeBlock && code_depth > 0) --code_depth;
        // Any paragraph end clears the flag, but only the first top-level paragraph ever set it.
        if (event.tag == md::Tag::Paragraph) in_first_paragraph = false;
        if (depth > 0) --depth;
        // Block ends separate words, so two paragraphs "a" and "b" give "a b ". Inline ends add
        // nothing, which keeps "**bold**er" one word.
        if (end_adds_space(event.tag)) current() += ' ';
    }

    void text(const std::string& text) {
        // Inline code arrives as Code events, which `visit` ignores, so it is left out as well.
        if (code_depth > 0) return;
        current() += text;
        if (in_first_paragraph) first_paragraph += text;
    }

    // A line break inside the first paragraph separates words there too: glued words would hide
    // the summary's language.
    void line_break() {
        current() += ' ';
        if (in_first_paragraph) first_paragraph += ' ';
    }

    void visit(const md::Event& event) {
        switch (event.kind) {
            case md::EventKind::Start: start(event); break;
            case md::EventKind::End: end(event); break;
            case md::EventKind::Text: text(event.text); break;
            case md::EventKind::SoftBreak:
            case md::EventKind::HardBreak: line_break(); break;
            case md::EventKind::Html:
            case md::EventKind::InlineHtml:
                if (is_more_marker(event)) marker_seen = true;
                break;
            default: break;
        }
    }
};

}  // namespace

// Accepts an HTML event of the form "<!--more-->" with any white space around it or around "more",
// such as "  <!-- more -->\n". The length test rules out texts where "<!--" and "-->" would
// overlap.
bool is_more_marker(const md::Event& event) {
    if (event.kind != md::EventKind::Html && event.kind != md::EventKind::InlineHtml) return false;
    std::string_view text = trim_white_space(event.text);
    constexpr std::string_view open = "<!--";
    constexpr std::string_view close = "-->";
    if (text.size() < open.size() + close.size() || !text.starts_with(open) || !text.ends_with(close)) return false;
    return trim_white_space(text.substr(open.size(), text.size() - open.size() - close.size())) == "more";
}

// With a marker, the members are the text before it, the text after it and true. Without one, they
// are the first paragraph, the whole text and false.
PlainTexts markdown_plain_text(std::string_view text) {
    PlainTextWalk walk;
    for (const md::Event& event : md::parse(text)) walk.visit(event);
    if (walk.marker_seen) return {std::move(walk.before_marker), std::move(walk.after_marker), true};
    return {std::move(walk.first_paragraph), std::move(walk.before_marker), false};
}

// ---- Rendering a page body ----

namespace {

bool is_inline_tag(md::Tag tag) {
    switch (tag) {
        case md::Tag::Emphasis:
        case md::Tag::Strong:
        case md::Tag::Strikethrough:
        case md::Tag::Link:
        case md::Tag::Image: return true;
        default: return false;
    }
}

// -- Source pre-pass --

// A table delimiter row typed with tabs, such as "|-\t|-|".
bool is_tabbed_delimiter_row(std::string_view line) {
    // The line may hold only pipes, dashes, colons, spaces, tabs and CR, with at least one tab,
    // pipe and dash. "|-\t|-|" qualifies, while "| a\t|" does not because of the "a".
    return line.find('\t') != std::string_view::npos && line.find('|') != std::string_view::npos &&
           line.find('-') != std::string_view::npos && line.find_first_not_of("|-: \t\r") == std::string_view::npos;
}

// -- HTML comments --

// Removes the comments of one HTML text; `inside` carries an unclosed comment over to the next.
std::string strip_comments(std::string_view text, bool& inside, bool& removed) {
    // "a<!--b-->c" gives "ac". "x<!-- y" gives "x" and leaves `inside` true, so the next HTML
    // event is dropped up to its "-->". `removed` turns true as soon as any comment text is
    // consumed, even with nothing left.
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (inside) {
            const std::size_t close = text.find("-->", pos);
            removed = true;
            if (close == std::string_view::npos) return kept;
            pos = close + 3;
            inside = false;
        } else {
            const std::size_t open = text.find("<!--", pos);
            if (open == std::string_view::npos) {
                kept += text.substr(pos);
                return kept;
            }
            kept += text.substr(pos, open - pos);
            pos = open + 4;
            inside = true;
            removed = true;
        }
    }
    return kept;
}

// -- Links --

bool is_page_link(std::string_view url) { return url.starts_with('#') || links::is_internal_url(url); }

// Images and links are resolved against link_base, except email links. Only links, not images,
// that point inside the site or to an anchor are recorded, with their source line.
void resolve_links(Events& events, std::string_view link_base, SourcePositions& positions,
                   std::vector<LinkRef>& found) {
    for (MdEvent& event : events) {
        if (event.is_start(md::Tag::Image)) {
            event.text = links::resolve_link(link_base, event.text);
        } else if (event.is_start(md::Tag::Link) && event.link_kind != md::LinkKind::Email) {
            event.text = links::resolve_link(link_base, event.text);
            if (is_page_link(event.text)) found.push_back({event.text, positions.line(event.start)});
        }
    }
}

// -- Heading ids, anchors and old ids --

// `next_number` remembers, per base, the number after the last one given: every number below it
// is taken already, so many headings with the same text cost no more than one each.
std::string unique_heading_id(std::string_view text, std::set<std::string>& ids,
                              std::map<std::string, std::uint64_t>& next_number) {
    // An empty slug becomes "section". Three headings "Intro" get "intro", "intro-2" and
    // "intro-3". If "intro-2" is already an explicit id, the second heading gets "intro-3" instead
    // and next_number moves on to 4.
    std::string base = text::slugify(text);
    if (base.empty()) base = "section";
    std::string candidate = base;
    if (ids.contains(candidate)) {
        // The counter starts at 2 only the first time a base collides; after that it continues
        // from where it stopped.
        std::uint64_t& n = next_number.try_emplace(base, 2).first->second;
        do candidate = ::fmt::format("{}-{}", base, n++);
        while (ids.contains(candidate));
    }
    ids.insert(candidate);
    return candidate;
}

// Descends into the last entry's children while that entry's level is lower. Levels 2, 3, 3, 2
// give two top entries, the first holding two children. A 4 right after a 2 nests directly under
// the 2.
void nest_toc_entry(std::vector<TocEntry>& toc, TocEntry entry) {
    std::vector<TocEntry>* list = &toc;
    while (!list->empty() && list->back().level < entry.level) list = &list->back().children;
    list->push_back(std::move(entry));
}

// Levels 2 to 4 are the ones that get a table-of-contents entry and the anchor links.
bool is_toc_level(std::uint8_t level) { return level >= 2 && level <= 4; }

std::string heading_anchor(std::string_view id) {
    return ::fmt::format(
        " <a class=\"anchor\" href=\"#{}\" aria-label=\"Link to this section\">#</a>"
        " <a class=\"top\" href=\"#\" aria-label=\"Back to top\">\u2191</a>",
        escape_html(id));
}

// Takes the "old-id" attributes off a heading; gives their values.
std::vector<std::string> take_old_ids(MdEvent& heading) {
    // A heading without attributes returns at once, without calling mutable_extra. An "old-id"
    // attribute with no value is removed but gives no id.
    if (heading.extra().attributes.empty()) return {};
    std::vector<std::string> old_ids;
    std::vector<md::Attribute>& attributes = heading.mutable_extra().attributes;
    std::erase_if(attributes, [&](md::Attribute& attribute) {
        if (attribute.key != "old-id") return false;
        if (attribute.value) old_ids.push_back(std::move(*attribute.value));
        return true;
    });
    return old_ids;
}

// A link to the heading and back to the top inside headings of levels 2 to 4, and an empty span
// for every former id, so old links to the page keep working.
Events add_heading_markup(Events events) {
    // The old-id spans go right after the heading's start event, inside the heading. The anchor is
    // held until the heading ends and is placed just before its end event. Added events take their
    // source range from the heading or its end.
    Events out;
    out.reserve(events.size());
    std::optional<std::string> anchor;
    for (MdEvent& event : events) {
        if (event.is_start(md::Tag::Heading)) {
            std::vector<std::string> old_ids = take_old_ids(event);
            if (is_toc_level(event.level)) anchor = heading_anchor(event.extra().id.value_or(""));
            out.push_back(std::move(event));
            const std::size_t start = out.size() - 1;
            for (const std::string& old_id : old_ids) {
                out.push_back(make_event(md::EventKind::InlineHtml,
                                         ::fmt::format("<span id=\"{}\"></span>", escape_html(old_id)), out[start]));
            }
            continue;
        }
        if (event.is_end(md::Tag::Heading) && anchor) {
            out.push_back(make_event(md::EventKind::InlineHtml, std::move(*anchor), event));
            anchor.reset();
        }
        out.push_back(std::move(event));
    }
    return out;
}

// -- Writing --

// The writer's markup replaced by the program's own for breaks, rules and task markers.
MdEvent substitute_markup(MdEvent event) {
    // Every other event passes through as it is.
    switch (event.kind) {
        case md::EventKind::HardBreak: return make_event(md::EventKind::InlineHtml, "<br>\n", event);
        case md::EventKind::Rule: return make_event(md::EventKind::Html, "<hr>\n", event);
        case md::EventKind::TaskMarker:
            return make_event(md::EventKind::InlineHtml,
                            event.checked ? "<input disabled=\"\" type=\"checkbox\" checked=\"\">\n"
                                          : "<input disabled=\"\" type=\"checkbox\">\n",
                            event);
        default: return event;
    }
}

// A label opened at a task marker closes at raw block HTML or at the next non-inline start or end,
// such as the end of the paragraph or item. Emphasis and links therefore stay inside the label.
bool closes_task_label(const MdEvent& event) {
    if (event.kind == md::EventKind::Html) return true;
    return (event.kind == md::EventKind::Start || event.kind == md::EventKind::End) && !is_inline_tag(event.tag);
}

// Rounds down to whole mebibytes: 1.5 MiB shows as "1 MB".
std::string megabytes(std::size_t bytes) { return ::fmt::format("{} MB", bytes >> 20); }

// A page past the limits on what one page may make, named with the limit it passed (`grown`).
Diagnostic too_large_diagnostic(std::string path, std::string_view grown, const MarkdownOptions& options) {
    Diagnostic diagnostic = diag::make_diagnostic(2005, ::fmt::format("the page is too large to convert: {}", grown));
    diagnostic.path = std::move(path);
    diagnostic.notes.push_back(::fmt::format(
        "A page may make {} Markdown elements (lines, headings, links, emphasis and the like) and {} of HTML; split it into smaller pages.",
        text::group_thousands(options.max_elements), megabytes(options.max_html_bytes)));
    return diagnostic;
}

// A page whose Markdown passed the limit on its elements at `offset`.
Diagnostic too_many_elements(const MarkdownSource& source, SourcePositions& positions, std::size_t offset,
                              const MarkdownOptions& options) {
    Diagnostic refused = too_large_diagnostic(
        source.path, ::fmt::format("more than {} Markdown elements by this line", text::group_thousands(options.max_elements)),
        options);
    // positions.at turns the byte offset into line and column.
    std::tie(refused.line, refused.column) = positions.at(offset);
    return refused;
}

// The bytes the texts of the events take once written, escaped: no more than their HTML.
std::size_t escaped_text_size(const Events& events) {
    // Raw HTML counts as it stands. Text and code count their bytes plus what escaping adds: 4 for
    // "&", 3 for "<" or ">", 5 for a double quote and 4 for an apostrophe. "a<b" counts 3 + 3 = 6
    // bytes. Tags are not counted, so the real HTML is at least this large.
    std::size_t size = 0;
    for (const MdEvent& event : events) {
        if (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) size += event.text.size();
        if (event.kind != md::EventKind::Text && event.kind != md::EventKind::Code) continue;
        size += event.text.size();
        for (char c : event.text) {
            switch (c) {
                case '&': size += std::string_view("&amp;").size() - 1; break;
                case '<':
                case '>': size += std::string_view("&lt;").size() - 1; break;
                case '"': size += std::string_view("&quot;").size() - 1; break;
                case '\'': size += std::string_view("&#39;").size() - 1; break;
                default: break;
            }
        }
    }
    return size;
}

// Where in the page file the fault at `pos` of the HTML stands, found in the event whose HTML
// begins at `written_at`: raw HTML is written as it is, so a fault inside raw HTML that stands
// the same in the file is placed exactly; any other at the start of its event.
std::pair<std::uint32_t, std::uint32_t> fault_position(const MdEvent& event, std::size_t written_at, std::string_view html,
                                                      std::size_t pos, SourcePositions& positions) {
    // Defaults to the event's own start. It refines that only when the event is raw HTML that is
    // found verbatim in the page body at its start offset.
    std::size_t offset = event.start;
    if (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) {
        const std::string_view text = event.text;
        // The writer may begin a block on a new line first.
        const std::size_t text_at = html.substr(written_at).starts_with(text) ? written_at : written_at + 1;
        const MarkdownSource& source = positions.source();
        const std::string_view body = source.text.substr(std::min(source.body_start, source.text.size()));
        // For example, HTML that begins at body offset 100 and is written at 500, with a fault at
        // 507, gives offset 107.
        if (pos >= text_at && pos < text_at + text.size() && event.start <= body.size() &&
            body.substr(event.start).starts_with(text)) {
            offset = event.start + (pos - text_at);
        }
    }
    return positions.at(offset);
}

// The structure faults of the HTML written from `written`, each placed by the event whose HTML
// holds it: the nearest at or before it with a place in the page file (events that passes added
// without one, such as the summary-language div, have an empty range).
std::vector<StructureFault> structure_faults(const Events& written, std::string_view html, SourcePositions& positions) {
    // The events are written again with their start positions in the HTML. upper_bound finds the
    // first event that starts after the fault, so `event - 1` is the last one at or before it. A
    // fault with no such event keeps no line or column.
    std::vector<checks::StructureFinding> found = checks::structure_findings(html);
    if (found.empty()) return {};
    std::vector<std::size_t> starts;
    std::string again;
    md::write_html(written, again, &starts);
    std::vector<StructureFault> faults;
    for (checks::StructureFinding& finding : found) {
        std::size_t event = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), finding.pos) - starts.begin());
        while (event > 0 && written[event - 1].end <= written[event - 1].start) --event;
        StructureFault& fault = faults.emplace_back(StructureFault{std::move(finding.message)});
        if (event > 0) {
            std::tie(fault.line, fault.column) = fault_position(written[event - 1], starts[event - 1], html, finding.pos, positions);
        }
    }
    return faults;
}

// The HTML of the events; with `faults`, also the structure faults it has.
std::string write_events(Events events, SourcePositions& positions, std::vector<StructureFault>* faults) {
    // The more marker is dropped here, and the task labels are opened and closed around the
    // substituted markup.
    Events final_events;
    final_events.reserve(events.size());
    bool label_open = false;
    for (MdEvent& event : events) {
        std::optional<MdEvent> kept = drop_more_marker(std::move(event));
        if (!kept) continue;
        if (label_open && closes_task_label(*kept)) {
            final_events.push_back(make_event(md::EventKind::InlineHtml, "</label>", *kept));
            label_open = false;
        }
        if (kept->kind == md::EventKind::TaskMarker) {
            final_events.push_back(make_event(md::EventKind::InlineHtml, "<label>", *kept));
            label_open = true;
        }
        final_events.push_back(substitute_markup(std::move(*kept)));
    }
    std::string html = md::to_html(final_events);
    if (faults) *faults = structure_faults(final_events, html, positions);
    return html;
}

}  // namespace

// Fenced code is left alone: the fence is the run of its opening character, so a "```" fence
// closes at a line starting with "```" or "````", while a "````" fence needs four. Leading white
// space is ignored. Tabs become spaces in place, one byte for one, so every source offset stays
// valid.
std::string preprocess_source(std::string text) {
    std::optional<std::string> fence;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string_view line(text.data() + start, end - start);
        const std::string_view t = line.substr(leading_white_space(line));
        if (fence) {
            if (t.starts_with(*fence)) fence.reset();
        } else if (t.starts_with("```") || t.starts_with("~~~")) {
            // find_first_not_of gives npos when the line is all fence characters; substr then
            // takes the whole line.
            fence = std::string(t.substr(0, t.find_first_not_of(t[0])));
        } else if (is_tabbed_delimiter_row(line)) {
            std::replace(text.begin() + static_cast<std::ptrdiff_t>(start),
                         text.begin() + static_cast<std::ptrdiff_t>(end), '\t', ' ');
        }
        // After the last line `start` passes text.size(), which ends the loop.
        start = end + 1;
    }
    return text;
}

// Text and breaks inside an unclosed comment are dropped. Start, end and code events are kept even
// there, so the structure stays balanced. The more marker is kept whole.
std::vector<MdEvent> strip_html_comments(std::vector<MdEvent> events) {
    Events out;
    out.reserve(events.size());
    bool inside = false;
    for (MdEvent& event : events) {
        switch (event.kind) {
            case md::EventKind::Text:
            case md::EventKind::SoftBreak:
            case md::EventKind::HardBreak:
                if (!inside) out.push_back(std::move(event));
                break;
            case md::EventKind::Html:
            case md::EventKind::InlineHtml: {
                if (is_more_marker(event)) {
                    out.push_back(std::move(event));
                    break;
                }
                bool removed = false;
                std::string kept = strip_comments(event.text, inside, removed);
                // An HTML event that was only comments and white space, such as "<!-- note -->\n",
                // is dropped. One from which nothing was removed is kept even if it is blank.
                if (removed && trim_white_space(kept).empty()) break;
                event.text = std::move(kept);
                out.push_back(std::move(event));
                break;
            }
            default: out.push_back(std::move(event));
        }
    }
    return out;
}

// Text events merge only when they touch in the source or the earlier one is empty. The merged
// event takes the later end, so its range covers both.
std::vector<MdEvent> merge_text_events(std::vector<MdEvent> events) {
    Events out;
    out.reserve(events.size());
    for (MdEvent& event : events) {
        if (event.kind == md::EventKind::Text && !out.empty() && out.back().kind == md::EventKind::Text &&
            (out.back().end == event.start || out.back().text.empty())) {
            out.back().text += event.text;
            out.back().end = event.end;
        } else {
            out.push_back(std::move(event));
        }
    }
    return out;
}

namespace {

// The text of a run of events as written, white space kept.
std::string events_text(std::span<const MdEvent> events) {
    // A break or paragraph end becomes a space. Other markup adds nothing and its inner text comes
    // through.
    std::string joined;
    for (const MdEvent& event : events) {
        switch (event.kind) {
            case md::EventKind::Text:
            case md::EventKind::Code: joined += event.text; break;
            case md::EventKind::SoftBreak:
            case md::EventKind::HardBreak: joined += ' '; break;
            case md::EventKind::End:
                if (event.tag == md::Tag::Paragraph) joined += ' ';
                break;
            default: break;
        }
    }
    return joined;
}

}  // namespace

// White space runs collapse to single spaces with none at either end: "a  b\n" gives "a b".
std::string events_plain_text(std::span<const MdEvent> events) {
    const std::string joined = events_text(events);
    std::string text;
    for (std::string_view piece : text::split_white_space(joined)) {
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

std::optional<MdEvent> drop_more_marker(MdEvent event) {
    if (is_more_marker(event)) return std::nullopt;
    return event;
}

// Explicit ids are collected first, so a generated id avoids one that appears later in the page.
// Explicit ids are kept as given, even if two repeat. The returned set holds every id; the table
// of contents holds levels 2 to 4 only.
std::set<std::string> assign_heading_ids(std::vector<MdEvent>& events, std::vector<TocEntry>& toc) {
    std::set<std::string> ids;
    for (const MdEvent& event : events) {
        if (event.is_start(md::Tag::Heading) && event.extra().id) ids.insert(*event.extra().id);
    }
    std::vector<TocEntry> flat;
    std::map<std::string, std::uint64_t> next_number;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!events[i].is_start(md::Tag::Heading)) continue;
        std::size_t end = i + 1;
        while (end < events.size() && !events[end].is_end(md::Tag::Heading)) ++end;
        std::string text = events_plain_text(std::span<const MdEvent>(events.data() + i + 1, end - i - 1));
        MdEvent& heading = events[i];
        if (!heading.extra().id) heading.mutable_extra().id = unique_heading_id(text, ids, next_number);
        if (is_toc_level(heading.level)) flat.push_back({*heading.extra().id, std::move(text), {}, heading.level});
        // Jumps to the heading's end, so the events inside it are never taken as headings.
        i = end;
    }
    toc.clear();
    for (TocEntry& entry : flat) nest_toc_entry(toc, std::move(entry));
    return ids;
}

// The passes run in this fixed order and each limit check returns an empty output. Diagnostics are
// only appended, never cleared, so the caller's earlier ones stay.
MarkdownOutput render_markdown(std::string_view body, std::string_view link_base, const MarkdownSource& source,
                               const MarkdownOptions& options, std::vector<Diagnostic>& diagnostics) {
    MarkdownOutput output;
    const std::string text = preprocess_source(std::string(body));
    md::BoundedEvents parsed = md::parse_within(text, options.max_elements);
    SourcePositions positions(source);
    if (parsed.too_large_at) {
        diagnostics.push_back(too_many_elements(source, positions, *parsed.too_large_at, options));
        return output;
    }
    // Comments go before merging, so text on both sides of a removed comment can join.
    Events events = merge_text_events(strip_html_comments(std::move(parsed.events)));
    // Only the page's own HTML can leave an element open: the program's markup is well formed.
    const bool raw_html = std::any_of(events.begin(), events.end(), [](const MdEvent& event) {
        return (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) && !is_more_marker(event);
    });
    resolve_links(events, link_base, positions, output.links);
    output.ids = assign_heading_ids(events, output.toc);
    events = add_heading_markup(std::move(events));
    events = render_code_block(std::move(events), source, options.guess_code_lang, output.code_blocks, diagnostics,
                               options.max_html_bytes);
    md::BoundedEvents linked = add_autolinks(std::move(events), options.max_elements);
    if (linked.too_large_at) {
        diagnostics.push_back(too_many_elements(source, positions, *linked.too_large_at, options));
        return {};
    }
    // The element budget left for images: with a maximum of 1000 and 990 events, 10 remain. The
    // std::min keeps the subtraction from wrapping when the events exceed the maximum.
    const std::size_t tokens = options.max_elements - std::min(options.max_elements, linked.events.size());
    md::BoundedEvents pictured = place_images(std::move(linked.events), positions, output.images, diagnostics, tokens);
    if (pictured.too_large_at) {
        diagnostics.push_back(too_many_elements(source, positions, *pictured.too_large_at, options));
        return {};
    }
    events = std::move(pictured.events);

    // Escaping can make text six times its size; a page whose texts alone pass the limit is
    // refused before its HTML, and the summary's, are written.
    if (escaped_text_size(events) > options.max_html_bytes) {
        diagnostics.push_back(html_too_large(source.path, options));
        return {};
    }
    const std::optional<std::size_t> marker = find_more_marker(events);
    output.has_more = marker.has_value();
    Events summary = select_summary(events, marker);
    // The description is taken before footnote references are unlinked from the summary. The
    // footnote numbers come from the whole page, since the summary may hold only the references.
    output.description = events_plain_text(summary);
    unlink_footnote_references(summary, footnote_numbers(events));
    // The language mark is added to the page events only, after the summary has been copied out.
    if (options.summary_lang) mark_summary_language(events, marker, *options.summary_lang);

    // Fault lists are filled only for pages with their own raw HTML; otherwise they stay empty.
    output.summary = write_events(std::move(summary), positions, raw_html ? &output.summary_faults : nullptr);
    output.html = write_events(std::move(events), positions, raw_html ? &output.html_faults : nullptr);
    // The escaped-size check above is a lower bound, so the written HTML is checked against the
    // same limit again.
    if (output.html.size() > options.max_html_bytes) {
        diagnostics.push_back(html_too_large(source.path, options));
        return {};
    }
    return output;
}

Diagnostic html_too_large(std::string path, const MarkdownOptions& options) {
    return too_large_diagnostic(std::move(path), ::fmt::format("more than {} of HTML", megabytes(options.max_html_bytes)), options);
}

}  // namespace qel::markdown
