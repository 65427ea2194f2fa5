#include "markdown_autolinks.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "markdown_block_text.h"
#include "markdown_shared.h"

namespace qel::markdown {

namespace {

// The character that ends just before `pos`; U+FFFD when the bytes there are no whole character.
DecodedChar char_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const DecodedChar c = decode_char(text, start);
    if (start + c.length != pos) return {0xFFFD, 1};
    return c;
}

bool is_ascii_alnum(char c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool is_letter_or_digit(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

struct FoundLink {
    std::size_t start;
    std::size_t end;
    std::string destination;
};

// The length of the address prefix at the start of the text, 0 when there is none.
std::size_t web_prefix_length(std::string_view text) {
    for (std::string_view prefix : {"https://", "http://", "www."}) {
        if (text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix)) {
            return prefix.size();
        }
    }
    return 0;
}

bool may_start_address(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    const char32_t c = char_before(text, pos).value;
    return is_white_space(c) || c == '"' || c == '\'' || c == '(' || c == '*' || c == '_' || c == '~';
}

// The end of an entity-like run "&name;" that ends the candidate, when there is one.
std::optional<std::size_t> trailing_entity_start(std::string_view candidate) {
    std::size_t pos = candidate.size() - 1;  // the ';'
    while (pos > 0) {
        const DecodedChar c = char_before(candidate, pos);
        if (c.value == '&') return pos - 1;
        if (!is_letter_or_digit(c.value)) return std::nullopt;
        pos -= c.length;
    }
    return std::nullopt;
}

bool is_sentence_punctuation(char c) { return std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos; }

// Characters that trimming may take off the end of an address.
bool may_be_trimmed(char c) { return is_sentence_punctuation(c) || c == ')' || c == ';' || c == '&'; }

bool is_host_char(char32_t c) { return is_letter_or_digit(c) || c == '-' || c == '.' || c == '_'; }

// Finds the web addresses of one text in one forward scan. The candidates that start before the
// same white space share its end, so the run of host characters and the sentence punctuation
// before that end are found once for all of them.
class WebAddressScan {
public:
    explicit WebAddressScan(std::string_view text) : text_(text) {}

    // The addresses in order; the scan ends once it has found more than `max_links`.
    std::vector<FoundLink> run(std::size_t max_links) {
        std::vector<FoundLink> found;
        for (std::size_t pos = 0; pos < text_.size() && found.size() <= max_links;) {
            const std::size_t prefix = web_prefix_length(text_.substr(pos));
            if (prefix == 0 || !may_start_address(text_, pos)) {
                pos += decode_char(text_, pos).length;
                continue;
            }
            move_stop(pos);
            const std::optional<std::size_t> end = address_end(pos, pos + prefix);
            if (!end) {
                pos += prefix;
                continue;
            }
            const std::string_view address = text_.substr(pos, *end - pos);
            found.push_back({pos, *end, prefix == 4 ? ::fmt::format("http://{}", address) : std::string(address)});
            pos = *end;
        }
        return found;
    }

private:
    std::string_view text_;
    std::size_t stop_ = 0;         // the first white space or '<' at or after the candidate
    std::size_t punctuation_ = 0;  // where the sentence punctuation just before stop_ begins
    std::size_t run_start_ = 0;    // a run of host characters, [run_start_, run_end_)
    std::size_t run_end_ = 0;

    void move_stop(std::size_t pos) {
        if (stop_ > pos) return;  // a candidate starts with its prefix, never at a stop
        stop_ = pos;
        while (stop_ < text_.size() && text_[stop_] != '<' && !is_white_space(decode_char(text_, stop_).value)) {
            stop_ += decode_char(text_, stop_).length;
        }
        punctuation_ = stop_;
        while (punctuation_ > pos && is_sentence_punctuation(text_[punctuation_ - 1])) --punctuation_;
    }

    std::size_t host_run_end(std::size_t from) {
        if (from >= run_start_ && from < run_end_) return run_end_;
        run_start_ = run_end_ = from;
        while (run_end_ < stop_) {
            const DecodedChar c = decode_char(text_, run_end_);
            if (!is_host_char(c.value)) break;
            run_end_ += c.length;
        }
        return run_end_;
    }

    // The end of the candidate from `start` once trailing punctuation, unbalanced ')' and a final
    // entity-like run are taken off.
    std::size_t trimmed_end(std::size_t start) {
        std::size_t end = std::max(start, punctuation_);
        std::optional<std::ptrdiff_t> unbalanced;  // counted only when a ')' ends the candidate
        while (end > start) {
            const char last = text_[end - 1];
            if (is_sentence_punctuation(last)) {
                --end;
            } else if (last == ')') {
                if (!unbalanced) {
                    const std::string_view candidate = text_.substr(start, end - start);
                    unbalanced = std::count(candidate.begin(), candidate.end(), ')') -
                                 std::count(candidate.begin(), candidate.end(), '(');
                }
                if (*unbalanced <= 0) break;
                --end;
                --*unbalanced;
            } else if (last == ';') {
                const std::optional<std::size_t> entity = trailing_entity_start(text_.substr(start, end - start));
                if (!entity) break;
                end = start + *entity;
            } else {
                break;
            }
        }
        return end;
    }

    // The end of the address from `start` whose host begins at `host`, or nothing when the
    // candidate is no address. The host must lie in the run of host characters after the prefix.
    std::optional<std::size_t> address_end(std::size_t start, std::size_t host) {
        if (host >= stop_ || text_[host] == '.') return std::nullopt;
        const std::size_t run_end = host_run_end(host);
        const bool run_ends_host = run_end < stop_ && std::string_view("/?:#").find(text_[run_end]) != std::string_view::npos;
        if (run_end < stop_ && !run_ends_host && !may_be_trimmed(text_[run_end])) return std::nullopt;
        const std::size_t end = trimmed_end(start);
        if (end <= host || (end > run_end && !run_ends_host)) return std::nullopt;
        const std::string_view host_part = text_.substr(host, std::min(end, run_end) - host);
        if (host_part.find('.') == std::string_view::npos || host_part.back() == '.') return std::nullopt;
        return end;
    }
};

bool is_local_part_char(char c) {
    return is_ascii_alnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
}
bool is_domain_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; }

std::optional<FoundLink> email_at(std::string_view text, std::size_t at) {
    std::size_t start = at;
    while (start > 0 && is_local_part_char(text[start - 1])) --start;
    if (start == at) return std::nullopt;
    if (start > 0) {
        const char32_t before = char_before(text, start).value;
        if (is_letter_or_digit(before) || before == '/' || before == ':' || before == '@') return std::nullopt;
    }
    std::size_t end = at + 1;
    while (end < text.size() && is_domain_char(text[end])) ++end;
    while (end > at + 1 && (text[end - 1] == '-' || text[end - 1] == '.' || text[end - 1] == '_')) --end;
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    if (domain.empty() || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
        domain.find("..") != std::string_view::npos || (end < text.size() && text[end] == '@')) {
        return std::nullopt;
    }
    return FoundLink{start, end, ::fmt::format("mailto:{}", text.substr(start, end - start))};
}

// Whether the link overlaps one of `sorted`, links in order that do not overlap each other.
bool overlaps_any(const FoundLink& link, std::span<const FoundLink> sorted) {
    auto after = std::upper_bound(sorted.begin(), sorted.end(), link.start,
                                  [](std::size_t start, const FoundLink& other) { return start < other.end; });
    return after != sorted.end() && after->start < link.end;
}

// The web and mail addresses of a text in order, at most `max_links` + 1 of them: a text with more
// makes too many elements in any case.
std::vector<FoundLink> find_autolinks(std::string_view text, std::size_t max_links) {
    std::vector<FoundLink> found = WebAddressScan(text).run(max_links);
    const std::size_t web_links = found.size();
    std::size_t emails_end = 0;  // the mail addresses taken end here at most; each one's '@' is after the last's
    for (std::size_t at = text.find('@'); at != std::string_view::npos && found.size() <= max_links; at = text.find('@', at + 1)) {
        std::optional<FoundLink> email = email_at(text, at);
        if (!email || email->start < emails_end || overlaps_any(*email, std::span(found).first(web_links))) continue;
        emails_end = email->end;
        found.push_back(std::move(*email));
    }
    if (found.size() > web_links) {
        std::sort(found.begin(), found.end(), [](const FoundLink& a, const FoundLink& b) { return a.start < b.start; });
    }
    return found;
}

void append_text(Events& out, std::string_view text, const MdEvent& from) {
    if (text.empty()) return;
    MdEvent event = make_event(md::EventKind::Text, std::string(text), from);
    out.push_back(std::move(event));
}

void append_autolinked_text(Events& out, const MdEvent& text_event, const std::vector<FoundLink>& found) {
    const std::string_view text = text_event.text;
    std::size_t done = 0;
    for (const FoundLink& link : found) {
        append_text(out, text.substr(done, link.start - done), text_event);
        MdEvent start = make_event(md::EventKind::Start, link.destination, text_event);
        start.tag = md::Tag::Link;
        start.link_kind = md::LinkKind::Autolink;
        out.push_back(std::move(start));
        append_text(out, text.substr(link.start, link.end - link.start), text_event);
        MdEvent end = make_event(md::EventKind::End, "", text_event);
        end.tag = md::Tag::Link;
        out.push_back(std::move(end));
        done = link.end;
    }
    append_text(out, text.substr(done), text_event);
}

// Inline elements whose text is never linked: links themselves, code and raw text.
bool is_unlinked_element(std::string_view name) {
    static constexpr std::string_view kNames[] = {"a", "code", "kbd", "pre", "samp", "script", "style", "textarea"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The position of the '>' that ends the tag opened at `lt` (quoted attribute values skipped), or
// the text's size when it does not end.
std::size_t tag_end(std::string_view html, std::size_t lt) {
    char quote = 0;
    for (std::size_t pos = lt + 1; pos < html.size(); ++pos) {
        const char c = html[pos];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return pos;
        }
    }
    return html.size();
}

// How much an inline HTML event opens unlinked elements: +1 for each opening tag, -1 for each
// closing tag. The parser's inline HTML is one tag; reading tag after tag keeps the program's own
// markup, such as a heading's anchor links, from leaving an element open.
int element_depth_change(std::string_view html) {
    int change = 0;
    for (std::size_t lt = html.find('<'); lt < html.size(); lt = html.find('<', tag_end(html, lt))) {
        const bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
        std::string name;
        for (std::size_t pos = lt + (closing ? 2 : 1); pos < html.size() && is_ascii_alnum(html[pos]); ++pos) {
            name += static_cast<char>(html[pos] >= 'A' && html[pos] <= 'Z' ? html[pos] + 32 : html[pos]);
        }
        if (!is_unlinked_element(name)) continue;
        const std::size_t end = tag_end(html, lt);
        if (closing) {
            --change;
        } else if (end == html.size() || html[end - 1] != '/') {
            ++change;
        }
    }
    return change;
}

void step_depth(std::size_t& depth, int change) {
    while (change > 0) ++depth, --change;
    while (change < 0 && depth > 0) --depth, ++change;
}

}  // namespace

md::BoundedEvents add_autolinks(Events events, std::size_t max_events) {
    Events out;
    out.reserve(events.size());
    std::size_t link_depth = 0;
    std::size_t element_depth = 0;
    for (std::size_t at = 0; at < events.size(); ++at) {
        MdEvent& event = events[at];
        const bool is_link_or_image = event.tag == md::Tag::Link || event.tag == md::Tag::Image;
        if (is_link_or_image && event.kind == md::EventKind::Start) step_depth(link_depth, 1);
        if (is_link_or_image && event.kind == md::EventKind::End) step_depth(link_depth, -1);
        if (event.kind == md::EventKind::InlineHtml) step_depth(element_depth, element_depth_change(event.text));
        if (event.kind == md::EventKind::Text && link_depth == 0 && element_depth == 0) {
            const std::size_t room = max_events - std::min(max_events, out.size() + events.size() - at);
            const std::vector<FoundLink> found = find_autolinks(event.text, room / 4);
            if (found.size() > room / 4) return {{}, event.start};
            if (!found.empty()) {
                append_autolinked_text(out, event, found);
                continue;
            }
        }
        out.push_back(std::move(event));
    }
    return {std::move(out), std::nullopt};
}

}  // namespace qel::markdown
