#include "page_checks.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "htmlscan.h"
#include "paths.h"
#include "text.h"

namespace qel::checks {

namespace {

using htmlscan::HtmlTag;

constexpr std::size_t npos = std::string_view::npos;

constexpr std::array<std::string_view, 13> VOID_ELEMENTS{"area", "base", "br",   "col",   "embed",  "hr",  "img",
                                                        "input", "link", "meta", "source", "track", "wbr"};
constexpr std::array<std::string_view, 19> OPTIONAL_END{"p",     "li",    "dt",       "dd",      "rt",       "rp",    "tr",
                                                       "td",    "th",    "thead",    "tbody",   "tfoot",    "option",
                                                       "optgroup", "caption", "colgroup", "html", "head", "body"};
constexpr std::array<std::string_view, 4> RAW_TEXT{"script", "style", "title", "textarea"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_name_char(char c) {
    const char lower = htmlscan::ascii_lower(c);
    return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The offset of the tag's closing '>' (quoted runs skipped), or the end of the text.
std::size_t tag_end(std::string_view html, std::size_t from) {
    for (std::size_t at = from; at < html.size(); ++at) {
        if (html[at] == '>') return at;
        if (html[at] == '"' || html[at] == '\'') {
            const std::size_t close = html.find(html[at], at + 1);
            if (close == npos) return html.size();
            at = close;
        }
    }
    return html.size();
}

struct OpenElement {
    std::string name;
    std::size_t pos;
};

class StructureScan {
public:
    explicit StructureScan(std::string_view html) : html_(html) {}

    std::vector<StructureFinding> run() {
        std::size_t at = html_.find('<');
        while (at != npos) at = step(at);
        for (const OpenElement& open : open_) {
            if (!is_one_of(OPTIONAL_END, open.name)) add(::fmt::format("<{}> is never closed", open.name), open.pos);
        }
        return std::move(findings_);
    }

private:
    // Handles the markup at the '<' at `at`; gives the offset of the next '<' to look at.
    std::size_t step(std::size_t at) {
        if (html_.substr(at).starts_with("<!--")) {
            const std::size_t close = html_.find("-->", at + 4);
            return close == npos ? npos : html_.find('<', close + 3);
        }
        const bool is_end = at + 1 < html_.size() && html_[at + 1] == '/';
        const std::size_t name_start = at + (is_end ? 2 : 1);
        std::size_t name_end = name_start;
        while (name_end < html_.size() && is_name_char(html_[name_end])) ++name_end;
        if (name_end == name_start) return html_.find('<', at + 1);
        const std::string name = htmlscan::ascii_lowercase(html_.substr(name_start, name_end - name_start));
        const std::size_t gt = tag_end(html_, name_end);
        const bool self_closing = gt < html_.size() && gt > name_end && html_[gt - 1] == '/';
        const std::size_t after = gt < html_.size() ? gt + 1 : html_.size();
        if (is_end) {
            close(name, at);
        } else if (!is_one_of(VOID_ELEMENTS, name) && !self_closing) {
            if (is_one_of(RAW_TEXT, name)) return open_raw_text(name, after);
            open_element(name, at);
        }
        return html_.find('<', after);
    }

    std::size_t open_raw_text(const std::string& name, std::size_t after) {
        std::size_t resume = htmlscan::find_tag_nocase(html_, "</" + name, after);
        if (resume == npos) resume = html_.size();
        open_element(name, resume);
        return resume < html_.size() ? resume : npos;
    }

    void open_element(const std::string& name, std::size_t pos) {
        open_.push_back({name, pos});
        ++open_count_[name];
    }

    // The open elements are searched only when one of the name is open, and every element passed
    // on the way is closed, so a page costs one pass whatever its end tags.
    void close(const std::string& name, std::size_t at) {
        if (is_one_of(VOID_ELEMENTS, name)) return;
        if (open_count_[name] == 0) {
            if (!is_one_of(OPTIONAL_END, name)) add(::fmt::format("</{0}> has no matching <{0}>", name), at);
            return;
        }
        while (open_.back().name != name) {
            const OpenElement& inner = open_.back();
            if (!is_one_of(OPTIONAL_END, inner.name))
                add(::fmt::format("<{}> is not closed before </{}>", inner.name, name), inner.pos, at);
            drop_innermost();
        }
        drop_innermost();
    }

    void drop_innermost() {
        --open_count_[open_.back().name];
        open_.pop_back();
    }

    void add(std::string message, std::size_t pos) { add(std::move(message), pos, pos); }
    void add(std::string message, std::size_t pos, std::size_t cause) {
        findings_.push_back({std::move(message), pos, cause});
    }

    std::string_view html_;
    std::vector<OpenElement> open_;
    std::unordered_map<std::string, std::size_t> open_count_;
    std::vector<StructureFinding> findings_;
};

// The tag that begins at `pos`, up to its '>' (or the end of the text).
std::string_view tag_at(std::string_view html, std::size_t pos) {
    const std::size_t end = tag_end(html, pos + 1);
    return html.substr(pos, end < html.size() ? end + 1 - pos : npos);
}

std::string shown_key(std::uint16_t code, std::string_view tag) { return ::fmt::format("{} {}", code, tag); }

// The img and a start tags of a text, each tokenized on its own: a page body's other tags, such as
// those of highlighted code, are many. A tag that the tokenizer would pass over, as inside a
// comment, may be among them; it is only ever compared with a page's findings.
std::vector<HtmlTag> image_and_link_tags(std::string_view html) {
    std::vector<HtmlTag> tags;
    for (std::size_t at = html.find('<'); at != npos; at = html.find('<', at + 1)) {
        std::size_t name_end = at + 1;
        while (name_end < html.size() && is_name_char(html[name_end])) ++name_end;
        const std::string name = htmlscan::ascii_lowercase(html.substr(at + 1, name_end - at - 1));
        if (name != "img" && name != "a") continue;
        std::vector<HtmlTag> one = htmlscan::tokenize(tag_at(html, at));
        if (one.empty() || one.front().name != name) continue;
        one.front().pos = at;
        tags.push_back(std::move(one.front()));
    }
    return tags;
}

struct PageContext {
    std::string_view output;
    std::string_view html;
    const std::filesystem::path& source;
    const std::optional<std::string>& template_name;
    std::vector<Diagnostic>& findings;
    // Where each finding stands, for the texts that pages show.
    std::vector<std::size_t>* positions = nullptr;
    // A finding in a text shown from elsewhere goes to `placed` as that text's finding.
    const ShownTexts* shown = nullptr;
    std::vector<Diagnostic>* placed = nullptr;

    Diagnostic& add(std::uint16_t code, std::string message, std::size_t pos) {
        Diagnostic& made = findings.emplace_back(diag::make_diagnostic(code, std::move(message)));
        made.path = source.string();
        if (positions) positions->push_back(pos);
        return made;
    }

    // Whether the finding at `pos` (or, for a structure fault, at the tag that caused it) lies in
    // a text that the page shows; it is then placed as that text's own, with `where` added.
    bool place_shown(std::uint16_t code, std::initializer_list<std::size_t> at, std::optional<std::string> where = {}) {
        if (!shown || shown->empty()) return false;
        for (std::size_t pos : at) {
            const ShownFinding* from = shown->find(code, html, pos);
            if (!from) continue;
            Diagnostic& made = placed->emplace_back(from->diagnostic);
            if (where) made.notes.push_back(std::move(*where));
            return true;
        }
        return false;
    }
};

void check_structure(PageContext& page) {
    diag::LineIndex lines(page.html);
    for (StructureFinding& found : structure_findings(page.html)) {
        const auto [line, column] = lines.line_column(found.pos);
        std::string where = ::fmt::format("At {}:{}:{}", page.output, line, column);
        if (page.place_shown(2109, {found.pos, found.cause}, where)) continue;
        Diagnostic& made = page.add(2109, std::move(found.message), found.pos);
        made.notes.push_back(std::move(where));
        if (page.template_name) made.notes.push_back(::fmt::format("Made with templates/{}", *page.template_name));
    }
}

void check_duplicate_ids(PageContext& page, const std::vector<HtmlTag>& tags) {
    std::set<std::string_view> seen;
    std::set<std::string_view> repeated;
    for (const HtmlTag& tag : tags) {
        const auto id = tag.first_attr("id");
        if (id && !seen.insert(*id).second) repeated.insert(*id);
    }
    for (std::string_view id : repeated)
        page.add(2107, ::fmt::format("id '{}' is used more than once in {}", id, page.output), 0);
}

void check_images(PageContext& page, const std::vector<HtmlTag>& tags) {
    for (const HtmlTag& tag : tags) {
        if (tag.name != "img") continue;
        const std::string_view src = tag.first_attr("src").value_or("");
        if (!tag.first_attr("alt") && !page.place_shown(2105, {tag.pos})) {
            page.add(2105, ::fmt::format("image {} has no alt text", src), tag.pos)
                .notes.emplace_back("In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"");
        }
        if ((!tag.first_attr("width") || !tag.first_attr("height")) && !page.place_shown(2106, {tag.pos}))
            page.add(2106, ::fmt::format("image {} has no width and height, so the page jumps while loading", src), tag.pos);
    }
}

bool has_trimmed_text(std::optional<std::string_view> value) { return value && !text::trim(*value).empty(); }

bool link_has_text(std::string_view html, const HtmlTag& link) {
    if (has_trimmed_text(link.first_attr("aria-label")) || has_trimmed_text(link.first_attr("title"))) return true;
    const std::string_view content = htmlscan::element_content(html, link.pos, "a");
    const std::string words = htmlscan::decode_entities(text::trim(htmlscan::collapsed_text(content)));
    if (!text::trim(words).empty()) return true;
    const auto inner = htmlscan::tokenize(content);
    return std::any_of(inner.begin(), inner.end(),
                       [](const HtmlTag& tag) { return tag.name == "img" && has_trimmed_text(tag.first_attr("alt")); });
}

void check_link_texts(PageContext& page, const std::vector<HtmlTag>& tags) {
    for (const HtmlTag& tag : tags) {
        if (tag.name != "a") continue;
        const auto href = tag.first_attr("href");
        if (!href || link_has_text(page.html, tag) || page.place_shown(2111, {tag.pos})) continue;
        page.add(2111, ::fmt::format("a link to {} has no text", *href), tag.pos)
            .notes.emplace_back("Screen readers name a link by its text. Give it text, or an image with alt text.");
    }
}

void check_title(PageContext& page, const std::vector<HtmlTag>& tags) {
    // Fragments, such as a templated snippet, have no title to check.
    if (std::none_of(tags.begin(), tags.end(), [](const HtmlTag& tag) { return tag.name == "html"; })) return;
    const auto title = htmlscan::title_text(page.html);
    if (!title || text::trim(*title).empty()) page.add(2108, "the page has an empty <title>", 0);
}

}  // namespace

std::vector<StructureFinding> structure_findings(std::string_view html) { return StructureScan(html).run(); }

std::vector<Diagnostic> page_findings(std::string_view output, std::string_view html,
                                      const std::filesystem::path& source,
                                      const std::optional<std::string>& template_name) {
    return page_findings(output, html, htmlscan::tokenize(html), source, template_name);
}

std::vector<Diagnostic> page_findings(std::string_view output, std::string_view html,
                                      const std::vector<HtmlTag>& tags, const std::filesystem::path& source,
                                      const std::optional<std::string>& template_name, const ShownTexts* shown,
                                      std::vector<Diagnostic>* placed) {
    std::vector<Diagnostic> findings;
    PageContext page{output, html, source, template_name, findings, nullptr, placed ? shown : nullptr, placed};
    check_structure(page);
    check_duplicate_ids(page, tags);
    check_images(page, tags);
    check_link_texts(page, tags);
    check_title(page, tags);
    return findings;
}

std::vector<ShownFinding> shown_findings(std::string_view html, const std::filesystem::path& source, bool structure) {
    std::vector<Diagnostic> findings;
    std::vector<std::size_t> positions;
    const std::optional<std::string> no_template;
    PageContext text{"", html, source, no_template, findings, &positions};
    if (structure) check_structure(text);
    const std::vector<HtmlTag> tags = image_and_link_tags(html);
    check_images(text, tags);
    check_link_texts(text, tags);
    std::vector<ShownFinding> shown;
    const std::size_t text_hash = std::hash<std::string_view>{}(html);
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Where a page shows the text is said by the page's own note.
        if (findings[i].code == 2109) findings[i].notes.clear();
        shown.push_back({std::move(findings[i]), std::string(tag_at(html, positions[i])), positions[i], html.size(), text_hash});
    }
    return shown;
}

void ShownTexts::add(ShownFinding finding) {
    by_tag_.emplace(shown_key(finding.diagnostic.code, finding.tag), findings_.size());
    findings_.push_back(std::move(finding));
}

const ShownFinding* ShownTexts::find(std::uint16_t code, std::string_view html, std::size_t pos) const {
    if (pos >= html.size() || html[pos] != '<') return nullptr;
    // A page's body holds its summary's first paragraph too: the widest text that stands there is
    // the one the page shows.
    const ShownFinding* widest = nullptr;
    const auto [first, last] = by_tag_.equal_range(shown_key(code, tag_at(html, pos)));
    for (auto candidate = first; candidate != last; ++candidate) {
        const ShownFinding& finding = findings_[candidate->second];
        if (finding.offset > pos || html.size() - (pos - finding.offset) < finding.text_size) continue;
        if (widest && widest->text_size >= finding.text_size) continue;
        const std::string_view text = html.substr(pos - finding.offset, finding.text_size);
        if (std::hash<std::string_view>{}(text) == finding.text_hash) widest = &finding;
    }
    return widest;
}

std::string pages_note(const std::filesystem::path& first, std::size_t count) {
    const std::string shown = paths::relative_display(first);
    if (count == 1) return ::fmt::format("On {}", shown);
    if (count == 2) return ::fmt::format("On {} and 1 other page", shown);
    return ::fmt::format("On {} and {} other pages", shown, count - 1);
}

namespace {

struct FindingGroup {
    std::vector<Diagnostic> members;
    std::uint8_t level = LEVEL_OFF;
};

// The findings whose level is not off, each with its level, grouped by `key_of`; the groups in
// the order of their first finding.
template <typename KeyOf>
std::vector<FindingGroup> group_findings(const std::vector<Diagnostic>& findings, const Diagnostics& diags, KeyOf key_of) {
    std::vector<FindingGroup> groups;
    std::map<decltype(key_of(findings.front())), std::size_t> group_of;
    for (const Diagnostic& finding : findings) {
        const std::uint8_t level = diag::diagnostic_level(diags, finding.code, finding.path);
        if (level == LEVEL_OFF) continue;
        auto [slot, added] = group_of.try_emplace(key_of(finding), groups.size());
        if (added) groups.emplace_back();
        FindingGroup& group = groups[slot->second];
        group.members.push_back(finding);
        group.members.back().level = level;
        group.level = std::max(group.level, level);
    }
    return groups;
}

}  // namespace

std::vector<Diagnostic> merge_page_findings(const std::vector<Diagnostic>& findings, const Diagnostics& diags) {
    std::vector<Diagnostic> merged;
    const auto by_message = [](const Diagnostic& finding) { return std::pair<std::uint16_t, std::string_view>(finding.code, finding.message); };
    for (FindingGroup& group : group_findings(findings, diags, by_message)) {
        Diagnostic first = std::move(group.members.front());
        if (group.members.size() > 1) {
            first.notes.push_back(pages_note(first.path.value_or(""), group.members.size()));
            first.path.reset();
            first.level = group.level;
        }
        merged.push_back(std::move(first));
    }
    return merged;
}

std::vector<Diagnostic> merge_placed_findings(const std::vector<Diagnostic>& findings, const Diagnostics& diags) {
    std::vector<Diagnostic> merged;
    const auto by_place = [](const Diagnostic& finding) {
        return std::tuple<std::uint16_t, std::string_view, std::string_view, std::uint32_t, std::uint32_t>(
            finding.code, finding.message, finding.path ? std::string_view(*finding.path) : std::string_view(),
            finding.line.value_or(0), finding.column.value_or(0));
    };
    for (FindingGroup& group : group_findings(findings, diags, by_place)) {
        merged.push_back(std::move(group.members.front()));
        merged.back().level = group.level;
    }
    return merged;
}

}  // namespace qel::checks
