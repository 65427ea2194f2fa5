#include "page_checks.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "htmlscan.h"
#include "link_texts.h"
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

// Polynomial hashes of bytes modulo the prime 2^61 - 1: the hash of any stretch of a page then
// comes from the hashes of two of its beginnings, so a text is compared with a stretch in
// constant time however long both are.
constexpr std::uint64_t HASH_MODULUS = (std::uint64_t{1} << 61) - 1;
constexpr std::uint64_t HASH_BASE = 0x1d8e4e27c47d124fULL % HASH_MODULUS;

std::uint64_t hash_reduce(unsigned __int128 value) {
    std::uint64_t folded = static_cast<std::uint64_t>(value & HASH_MODULUS) + static_cast<std::uint64_t>(value >> 61);
    folded = (folded & HASH_MODULUS) + (folded >> 61);
    return folded >= HASH_MODULUS ? folded - HASH_MODULUS : folded;
}

std::uint64_t hash_times(std::uint64_t a, std::uint64_t b) { return hash_reduce(static_cast<unsigned __int128>(a) * b); }

std::uint64_t hash_extend(std::uint64_t hash, char byte) {
    return hash_reduce(static_cast<unsigned __int128>(hash) * HASH_BASE + static_cast<unsigned char>(byte) + 1);
}

std::uint64_t text_hash(std::string_view text) {
    std::uint64_t hash = 0;
    for (char byte : text) hash = hash_extend(hash, byte);
    return hash;
}

// HASH_BASE to the power `size`: what a hash is multiplied by when `size` bytes follow.
std::uint64_t hash_power(std::size_t size) {
    std::uint64_t power = 1;
    for (std::uint64_t base = HASH_BASE; size > 0; size >>= 1, base = hash_times(base, base)) {
        if (size & 1) power = hash_times(power, base);
    }
    return power;
}

// The hashes of a page's stretches. The hash of every 8th beginning is kept, so a page costs its
// size again, and a beginning between two costs at most 7 steps: a page may be looked at for
// every text of the site with a finding of its tag.
class StretchHashes {
public:
    explicit StretchHashes(std::string_view text) : text_(text) {
        kept_.reserve(text.size() / STRIDE + 1);
        std::uint64_t hash = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (at % STRIDE == 0) kept_.push_back(hash);
            hash = hash_extend(hash, text[at]);
        }
        if (text.size() % STRIDE == 0) kept_.push_back(hash);
    }

    // The hash of the `size` bytes from `start`, with `size_power` as hash_power(size) gives it.
    std::uint64_t of(std::size_t start, std::size_t size, std::uint64_t size_power) const {
        const std::uint64_t before = hash_times(beginning(start), size_power);
        const std::uint64_t through = beginning(start + size);
        return through >= before ? through - before : through + HASH_MODULUS - before;
    }

private:
    static constexpr std::size_t STRIDE = 8;

    std::uint64_t beginning(std::size_t end) const {
        std::uint64_t hash = kept_[end / STRIDE];
        for (std::size_t at = end - end % STRIDE; at < end; ++at) hash = hash_extend(hash, text_[at]);
        return hash;
    }

    std::string_view text_;
    std::vector<std::uint64_t> kept_;
};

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
    // Where each finding stands, to tell those in texts that pages show.
    std::vector<FindingPlace>& places;

    Diagnostic& add(std::uint16_t code, std::string message, std::size_t pos) { return add(code, std::move(message), pos, pos); }
    Diagnostic& add(std::uint16_t code, std::string message, std::size_t pos, std::size_t cause) {
        Diagnostic& made = findings.emplace_back(diag::make_diagnostic(code, std::move(message)));
        made.path = source.string();
        places.push_back({code, pos, cause});
        return made;
    }
};

void check_structure(PageContext& page) {
    diag::LineIndex lines(page.html);
    for (StructureFinding& found : structure_findings(page.html)) {
        const auto [line, column] = lines.line_column(found.pos);
        Diagnostic& made = page.add(2109, std::move(found.message), found.pos, found.cause);
        // The first note: a finding placed in a text that the page shows keeps it, to say where.
        made.notes.push_back(::fmt::format("At {}:{}:{}", page.output, line, column));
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
        if (!tag.first_attr("alt")) {
            page.add(2105, ::fmt::format("image {} has no alt text", src), tag.pos)
                .notes.emplace_back("In Markdown: ![Description](image.jpg). In HTML: alt=\"...\"");
        }
        if (!tag.first_attr("width") || !tag.first_attr("height"))
            page.add(2106, ::fmt::format("image {} has no width and height, so the page jumps while loading", src), tag.pos);
    }
}

void check_link_texts(PageContext& page, const std::vector<HtmlTag>& tags) {
    std::vector<const HtmlTag*> links;
    for (const HtmlTag& tag : tags) {
        if (tag.name == "a" && tag.first_attr("href")) links.push_back(&tag);
    }
    const std::vector<bool> has_text = links_with_text(page.html, links);
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (has_text[i]) continue;
        page.add(2111, ::fmt::format("a link to {} has no text", *links[i]->first_attr("href")), links[i]->pos)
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
    std::vector<FindingPlace> places;
    PageContext page{output, html, source, template_name, findings, places};
    check_structure(page);
    check_duplicate_ids(page, tags);
    check_images(page, tags);
    check_link_texts(page, tags);
    check_title(page, tags);
    if (!shown || !placed || shown->empty()) return findings;
    const std::vector<const ShownFinding*> in_texts = shown->find(html, source, places);
    std::vector<Diagnostic> own;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (!in_texts[i]) {
            own.push_back(std::move(findings[i]));
            continue;
        }
        Diagnostic& made = placed->emplace_back(in_texts[i]->diagnostic);
        if (made.code == 2109) made.notes.push_back(std::move(findings[i].notes.front()));
    }
    return own;
}

ShownText shown_findings(std::string_view html, const std::filesystem::path& source, bool structure) {
    std::vector<Diagnostic> findings;
    std::vector<FindingPlace> places;
    const std::optional<std::string> no_template;
    PageContext text{"", html, source, no_template, findings, places};
    if (structure) check_structure(text);
    const std::vector<HtmlTag> tags = image_and_link_tags(html);
    check_images(text, tags);
    check_link_texts(text, tags);
    ShownText shown{source, html.size(), text_hash(html), {}};
    shown.findings.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Where a page shows the text is said by the page's own note.
        if (findings[i].code == 2109) findings[i].notes.clear();
        shown.findings.push_back({std::move(findings[i]), std::string(tag_at(html, places[i].pos)), places[i].pos});
    }
    return shown;
}

void ShownTexts::add(ShownText text) {
    if (text.findings.empty()) return;
    const std::size_t index = texts_.size();
    std::unordered_set<std::string> tags;
    for (const ShownFinding& found : text.findings) {
        std::string tag = shown_key(found.diagnostic.code, found.tag);
        if (tags.contains(tag)) continue;
        auto [anchor, added] = anchor_of_.try_emplace(::fmt::format("{} {} {}", found.offset, text.size, tag), anchors_.size());
        if (added) {
            anchors_.push_back({found.offset, text.size, hash_power(text.size), {}});
            anchors_of_tag_[tag].push_back(anchor->second);
        }
        // Texts of the same bytes are one text here; a page prefers its own among them.
        anchors_[anchor->second].texts.try_emplace(text.hash, index);
        tags.insert(std::move(tag));
    }
    texts_of_source_[text.source.string()].push_back(index);
    texts_.push_back(std::move(text));
}

namespace {

// A shown text standing whole in a page, at `start`.
struct Occurrence {
    std::size_t text;
    std::size_t start;
    bool operator<(const Occurrence& other) const { return std::tie(text, start) < std::tie(other.text, other.start); }
};

std::uint64_t place_key(std::uint16_t code, std::size_t pos) { return (static_cast<std::uint64_t>(pos) << 16) | code; }

}  // namespace

std::vector<const ShownFinding*> ShownTexts::find(std::string_view html, const std::filesystem::path& source,
                                                  const std::vector<FindingPlace>& findings) const {
    std::vector<const ShownFinding*> found(findings.size(), nullptr);
    if (texts_.empty()) return found;
    const auto own_entry = texts_of_source_.find(source.string());
    const std::vector<std::size_t> no_texts;
    const std::vector<std::size_t>& own = own_entry == texts_of_source_.end() ? no_texts : own_entry->second;
    const auto is_own = [&own](std::size_t text) { return std::find(own.begin(), own.end(), text) != own.end(); };

    // A text is looked for where one of its first findings of a code and tag would be, and only
    // once for each such place; it stands there when that stretch of the page has its hash.
    std::vector<std::pair<const std::vector<std::size_t>*, std::size_t>> places;
    for (const FindingPlace& finding : findings) {
        for (std::size_t pos : {finding.pos, finding.cause}) {
            if (pos >= html.size() || html[pos] != '<') continue;
            const auto tagged = anchors_of_tag_.find(shown_key(finding.code, tag_at(html, pos)));
            if (tagged != anchors_of_tag_.end()) places.emplace_back(&tagged->second, pos);
        }
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::optional<StretchHashes> hashes;
    std::vector<Occurrence> occurrences;
    for (const auto& [anchors, pos] : places) {
        for (std::size_t index : *anchors) {
            const Anchor& anchor = anchors_[index];
            if (anchor.offset > pos || html.size() - (pos - anchor.offset) < anchor.size) continue;
            const std::size_t start = pos - anchor.offset;
            if (!hashes) hashes.emplace(html);
            const std::uint64_t hash = hashes->of(start, anchor.size, anchor.size_power);
            const auto text = anchor.texts.find(hash);
            if (text == anchor.texts.end()) continue;
            const auto same = std::find_if(own.begin(), own.end(), [&](std::size_t mine) {
                return texts_[mine].size == anchor.size && texts_[mine].hash == hash;
            });
            occurrences.push_back({same != own.end() ? *same : text->second, start});
        }
    }

    // Each finding of a text where it stands, unless the text stands over itself (it repeats
    // itself, and no page shows a text twice in one place): the widest text of a place wins, the
    // page's own on a tie.
    std::sort(occurrences.begin(), occurrences.end());
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> at_place;
    std::size_t free_from = 0;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        const Occurrence& occurrence = occurrences[i];
        const ShownText& text = texts_[occurrence.text];
        if (i > 0 && occurrences[i - 1].text == occurrence.text && occurrence.start < free_from) continue;
        free_from = occurrence.start + text.size;
        for (std::size_t f = 0; f < text.findings.size(); ++f) {
            const ShownFinding& shown = text.findings[f];
            auto [slot, added] = at_place.try_emplace(place_key(shown.diagnostic.code, occurrence.start + shown.offset),
                                                      occurrence.text, f);
            if (added) continue;
            const ShownText& held = texts_[slot->second.first];
            if (text.size > held.size || (text.size == held.size && is_own(occurrence.text) && !is_own(slot->second.first)))
                slot->second = {occurrence.text, f};
        }
    }
    for (std::size_t i = 0; i < findings.size(); ++i) {
        for (std::size_t pos : {findings[i].pos, findings[i].cause}) {
            const auto held = at_place.find(place_key(findings[i].code, pos));
            if (held == at_place.end()) continue;
            found[i] = &texts_[held->second.first].findings[held->second.second];
            break;
        }
    }
    return found;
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
    const auto by_place = [](const Diagnostic& finding) {
        return std::tuple<std::uint16_t, std::string_view, std::string_view, std::uint32_t, std::uint32_t>(
            finding.code, finding.message, finding.path ? std::string_view(*finding.path) : std::string_view(),
            finding.line.value_or(0), finding.column.value_or(0));
    };
    std::vector<FindingGroup> places = group_findings(findings, diags, by_place);
    // The places of each code and message: the first, the files they are in and the highest level.
    struct Spread {
        std::size_t first = 0;
        std::set<std::string_view> files;
        std::uint8_t level = LEVEL_OFF;
    };
    std::vector<Spread> spreads;
    std::vector<std::size_t> spread_of(places.size());
    std::map<std::pair<std::uint16_t, std::string_view>, std::size_t> by_message;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Diagnostic& first = places[i].members.front();
        auto [slot, added] = by_message.try_emplace({first.code, first.message}, spreads.size());
        if (added) spreads.push_back({i, {}, LEVEL_OFF});
        Spread& spread = spreads[slot->second];
        spread.files.insert(first.path ? std::string_view(*first.path) : std::string_view());
        spread.level = std::max(spread.level, places[i].level);
        spread_of[i] = slot->second;
    }
    // Each place once however many pages show it; a finding of several files once, counting them.
    std::vector<Diagnostic> merged;
    for (std::size_t i = 0; i < places.size(); ++i) {
        Diagnostic first = std::move(places[i].members.front());
        const Spread& spread = spreads[spread_of[i]];
        if (spread.files.size() == 1) {
            first.level = places[i].level;
        } else if (spread.first == i) {
            first.notes.push_back(pages_note(first.path.value_or(""), spread.files.size()));
            first.path.reset();
            first.line.reset();
            first.column.reset();
            first.level = spread.level;
        } else {
            continue;
        }
        merged.push_back(std::move(first));
    }
    return merged;
}

}  // namespace qel::checks
