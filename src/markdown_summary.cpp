#include "markdown_summary.h"

#include <fmt/format.h>

#include "markdown/detail.h"
#include "markdown_shared.h"
#include "text.h"

namespace qel::markdown {

namespace {

// Nesting depth as the summary counts it: every start adds one, every end takes one away.
void step_nesting(std::size_t& depth, const MdEvent& event) {
    if (event.kind == md::EventKind::Start) ++depth;
    if (event.kind == md::EventKind::End && depth > 0) --depth;
}

struct EventSpan {
    std::size_t first;
    std::size_t last;  // included
};

// The first paragraph at nesting depth 0, from its start through its end.
std::optional<EventSpan> first_top_level_paragraph(const Events& events) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (depth == 0 && events[i].is_start(md::Tag::Paragraph)) {
            for (std::size_t j = i + 1; j < events.size(); ++j) {
                if (events[j].is_end(md::Tag::Paragraph)) return EventSpan{i, j};
            }
            return std::nullopt;
        }
        step_nesting(depth, events[i]);
    }
    return std::nullopt;
}

MdEvent end_of(const MdEvent& start) {
    MdEvent end;
    end.kind = md::EventKind::End;
    end.tag = start.tag;
    end.level = start.level;
    end.ordered = start.ordered;
    return end;
}

// A summary cut inside a paragraph, list or block quote gets the ends of every element still
// open, innermost first, so that listing pages showing summaries stay well-formed.
void close_open_elements(Events& events) {
    std::vector<const MdEvent*> open;
    for (const MdEvent& event : events) {
        if (event.kind == md::EventKind::Start) open.push_back(&event);
        if (event.kind == md::EventKind::End && !open.empty()) open.pop_back();
    }
    Events ends;
    for (auto it = open.rbegin(); it != open.rend(); ++it) ends.push_back(end_of(**it));
    for (MdEvent& end : ends) events.push_back(std::move(end));
}

// The summary's events keep their ranges, so that a fault in its HTML is placed in the page file.
Events copy_events(const Events& events, std::size_t first, std::size_t end) {
    return Events(events.begin() + static_cast<std::ptrdiff_t>(first), events.begin() + static_cast<std::ptrdiff_t>(end));
}

// Where the summary-language div closes after a marker: just before a marker at depth 0, else
// right after the end that brings the nesting back to depth 0, never inside a paragraph.
std::size_t summary_div_close(const Events& events, std::size_t marker) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < marker; ++i) step_nesting(depth, events[i]);
    if (depth == 0) return marker;
    for (std::size_t i = marker + 1; i < events.size(); ++i) {
        step_nesting(depth, events[i]);
        if (depth == 0) return i + 1;
    }
    return events.size();
}

void insert_html(Events& events, std::size_t at, std::string text) {
    MdEvent event;
    event.kind = md::EventKind::Html;
    event.text = std::move(text);
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(at), std::move(event));
}

}  // namespace

std::optional<std::size_t> find_more_marker(const Events& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (is_more_marker(events[i])) return i;
    }
    return std::nullopt;
}

Events select_summary(const Events& events, std::optional<std::size_t> marker) {
    if (marker) {
        Events summary = copy_events(events, 0, *marker);
        close_open_elements(summary);
        return summary;
    }
    const std::optional<EventSpan> paragraph = first_top_level_paragraph(events);
    if (!paragraph) return {};
    return copy_events(events, paragraph->first, paragraph->last + 1);
}

void mark_summary_language(Events& events, std::optional<std::size_t> marker, std::string_view lang) {
    std::size_t open = 0;
    std::size_t close = 0;
    if (marker) {
        if (*marker == 0) return;
        close = summary_div_close(events, *marker);
    } else {
        const std::optional<EventSpan> paragraph = first_top_level_paragraph(events);
        if (!paragraph) return;
        open = paragraph->first;
        close = paragraph->last + 1;
    }
    insert_html(events, close, "</div>\n");
    insert_html(events, open, ::fmt::format("<div lang=\"{}\" dir=\"{}\">\n", escape_html(lang),
                                            text::runs_right_to_left(lang) ? "rtl" : "ltr"));
}

std::map<std::string, std::size_t> footnote_numbers(const Events& events) {
    std::map<std::string, std::size_t> numbers;
    for (const MdEvent& event : events) {
        if (event.kind == md::EventKind::FootnoteReference || event.is_start(md::Tag::FootnoteDefinition)) {
            numbers.try_emplace(md::detail::normalize_label(event.text), numbers.size() + 1);
        }
    }
    return numbers;
}

void unlink_footnote_references(Events& summary, const std::map<std::string, std::size_t>& numbers) {
    for (MdEvent& event : summary) {
        if (event.kind != md::EventKind::FootnoteReference) continue;
        const auto it = numbers.find(md::detail::normalize_label(event.text));
        const std::size_t number = it == numbers.end() ? 0 : it->second;
        event.kind = md::EventKind::InlineHtml;
        event.text = ::fmt::format("<sup class=\"footnote-reference\">{}</sup>", number);
    }
}

}  // namespace qel::markdown
