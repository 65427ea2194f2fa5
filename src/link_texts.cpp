#include "link_texts.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "text.h"

namespace qel::checks {

namespace {

using htmlscan::HtmlTag;

constexpr std::size_t npos = std::string_view::npos;
// A content of up to this many bytes is read as it is, and so is a stretch of visible text.
constexpr std::size_t READ_WHOLE = 1024;
// The longest character reference: '&', ten characters and ';'.
constexpr std::size_t REFERENCE_SIZE = 12;

// A part of the page: where it begins and ends.
using Stretch = std::pair<std::size_t, std::size_t>;

bool has_trimmed_text(std::string_view text) { return !text::trim(text).empty(); }

// A link's words: its content collapsed, trimmed, decoded again and trimmed again.
bool has_words(std::string_view content) {
    return has_trimmed_text(htmlscan::decode_entities(text::trim(htmlscan::collapsed_text(content))));
}

// An alt attribute's value, given as written.
bool has_alt_text(std::string_view written) { return has_trimmed_text(htmlscan::decode_entities(written)); }

bool is_image_with_alt(const HtmlTag& tag) {
    const auto alt = tag.first_attr("alt");
    return tag.name == "img" && alt && has_trimmed_text(*alt);
}

bool has_image_with_alt(std::string_view content) {
    const std::vector<HtmlTag> tags = htmlscan::tokenize(content);
    return std::any_of(tags.begin(), tags.end(), is_image_with_alt);
}

bool is_named_by_attribute(const HtmlTag& link) {
    return has_trimmed_text(link.first_attr("aria-label").value_or("")) ||
           has_trimmed_text(link.first_attr("title").value_or(""));
}

// ---- Places to cut a text ----
//
// A text that is decoded and then searched for anything but white space can be cut where no
// character reference stands across and a UTF-8 character starts: it has text exactly when one of
// its pieces has, each read on its own. A reference holds only ASCII letters, digits, '#', '+' and
// ';' after its '&', so every other byte that starts a character is such a place, and so is every
// '&'. Words are decoded twice: there a '&' is one only when what it decodes to can't stand inside
// a reference that the second decoding reads.
//
// After such a place, CUT_FREE_TEXT bytes without one are reference bytes, UTF-8 continuation
// bytes and references that decode to reference bytes: past the first character and the one
// reference that may start there (12 characters of 12 bytes at most), every character is text.
// So such a stretch has text.
constexpr std::size_t CUT_FREE_TEXT = 160;

bool is_reference_byte(unsigned char c) {
    const unsigned char lower = c | 0x20;
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z') || c == '#' || c == '+' || c == ';';
}

bool is_cut_decoding_once(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= 0xC0 || (c < 0x80 && !is_reference_byte(c));
}

bool is_cut_decoding_twice(std::string_view text, std::size_t at) {
    if (text[at] != '&') return is_cut_decoding_once(text, at);
    const std::string decoded = htmlscan::decode_entities(text.substr(at, REFERENCE_SIZE));
    return !is_reference_byte(static_cast<unsigned char>(decoded.front()));
}

// Most pieces of visible text are a space or a mark and a word: in ASCII without '&' nothing is
// decoded, so the piece has words when it has anything but white space.
bool piece_has_words(std::string_view piece) {
    const auto is_plain = [](char c) { return c != '&' && static_cast<unsigned char>(c) < 0x80; };
    if (!std::all_of(piece.begin(), piece.end(), is_plain)) return has_words(piece);
    return std::any_of(piece.begin(), piece.end(), [](char c) { return c != ' ' && (c < '\t' || c > '\r'); });
}

// ---- Words ----

// The words of stretches of a page's visible text (the text outside markup, as collapsed_text reads
// it), each found in time independent of the stretch's length: the places to cut the whole text,
// and which pieces between them have words, are found once; a stretch is read on its own only near
// its ends, where its decoding may differ from the whole text's.
class VisibleWords {
public:
    // `places`: offsets in the page, in increasing order, where stretches begin or end.
    VisibleWords(std::string_view html, std::vector<std::size_t> places);

    bool between(const Stretch& stretch) const;

private:
    std::size_t visible_before(std::size_t place) const {
        return visible_before_[static_cast<std::size_t>(std::lower_bound(places_.begin(), places_.end(), place) - places_.begin())];
    }

    std::string text_;
    std::vector<std::size_t> places_;
    std::vector<std::size_t> visible_before_;  // the length of the visible text before each place
    // Four bytes each: a page of many places to cut must not take many times its size.
    std::vector<std::uint32_t> cuts_;
    std::vector<std::uint32_t> worded_before_;  // how many pieces before each cut have words
};

VisibleWords::VisibleWords(std::string_view html, std::vector<std::size_t> places) : places_(std::move(places)) {
    text_.reserve(html.size());
    auto place = places_.begin();
    bool in_markup = false;
    for (std::size_t at = 0; at < html.size(); ++at) {
        for (; place != places_.end() && *place == at; ++place) visible_before_.push_back(text_.size());
        if (html[at] == '<' || html[at] == '>') {
            in_markup = html[at] == '<';
        } else if (!in_markup) {
            text_ += html[at];
        }
    }
    for (; place != places_.end(); ++place) visible_before_.push_back(text_.size());
    for (std::size_t at = 0; at < text_.size(); ++at) {
        if (is_cut_decoding_twice(text_, at)) cuts_.push_back(static_cast<std::uint32_t>(at));
    }
    std::uint32_t worded = 0;
    for (std::size_t i = 0; i < cuts_.size(); ++i) {
        worded_before_.push_back(worded);
        if (i + 1 < cuts_.size() && piece_has_words(std::string_view(text_).substr(cuts_[i], cuts_[i + 1] - cuts_[i]))) {
            ++worded;
        }
    }
}

bool VisibleWords::between(const Stretch& stretch) const {
    const std::string_view text = text_;
    const std::size_t start = visible_before(stretch.first);
    const std::size_t end = visible_before(stretch.second);
    if (end - start <= READ_WHOLE) return has_words(text.substr(start, end - start));
    // The first place to cut after the start, and the last one whose references the stretch's
    // end does not cut short.
    const auto first = std::upper_bound(cuts_.begin(), cuts_.end(), start);
    if (first == cuts_.end() || *first - start > CUT_FREE_TEXT) return true;
    const auto last = std::prev(std::upper_bound(cuts_.begin(), cuts_.end(), end - REFERENCE_SIZE));
    if (end - REFERENCE_SIZE - *last > CUT_FREE_TEXT) return true;
    return has_words(text.substr(start, *first - start)) ||
           worded_before_[static_cast<std::size_t>(last - cuts_.begin())] >
               worded_before_[static_cast<std::size_t>(first - cuts_.begin())] ||
           has_words(text.substr(*last, end - *last));
}

// ---- Images ----

// Whether tokenizing contents finds an image with alt text, for contents too long to tokenize one
// by one. Tokenizing a content is tokenizing the page from the content's start, step by step, up
// to its end, and a step from a '<' is the same for every content that gets there, as long as it
// reads nothing past the content's end. So each step is taken once: steps lead on to steps and
// make trees, and a content's steps are the path from its first one towards the root, up to the
// first that reads past its end. That one reads a tag cut short, and tokenizing ends with it.
class ContentImages {
public:
    explicit ContentImages(std::string_view html) : html_(html), index_(html) {}

    std::vector<bool> answers(const std::vector<Stretch>& contents);

private:
    enum class Kind : std::uint8_t { Other, Image, ImageWithAlt };
    static constexpr std::size_t NONE = npos;

    struct Step {
        std::size_t at;
        std::size_t read_to;
        Kind kind;
        std::size_t next = NONE;
    };

    // An image tag whose reading a content's end may cut short.
    struct CutImage {
        std::vector<htmlscan::AttributeSpan> spans;
        std::size_t first_alt = npos;  // the first attribute named alt
        bool alt_has_text = false;     // that attribute, read whole
    };

    static Kind kind_of(const std::optional<HtmlTag>& tag) {
        if (!tag || tag->name != "img") return Kind::Other;
        return is_image_with_alt(*tag) ? Kind::ImageWithAlt : Kind::Image;
    }

    std::size_t steps_from(std::size_t lt);
    void walk(std::size_t root, const std::vector<std::size_t>& first_child, const std::vector<std::size_t>& children,
              const std::vector<Stretch>& contents, const std::vector<std::vector<std::size_t>>& asked,
              std::vector<bool>& found);
    bool path_has_image(std::size_t end);
    bool cut_image_has_alt(std::size_t at, std::size_t end);
    const CutImage& cut_image(std::size_t at);
    bool alt_has_text_before(const htmlscan::AttributeSpan& alt, std::size_t end);
    std::size_t first_piece_with_alt_text(std::size_t from, std::size_t to) const;

    std::string_view html_;
    htmlscan::MarkupIndex index_;
    std::vector<Step> steps_;
    std::unordered_map<std::size_t, std::size_t> step_at_;
    // While walking a tree: the steps from its root to the one at hand, and those of them that are
    // images with alt text.
    std::vector<std::size_t> path_;
    std::vector<std::size_t> images_on_path_;
    std::unordered_map<std::size_t, CutImage> cut_images_;
    // By where an alt value starts: where its first piece with text starts.
    std::unordered_map<std::size_t, std::size_t> alt_text_pieces_;
};

// The steps from the '<' at `lt` on, each taken once; gives the index of the first.
std::size_t ContentImages::steps_from(std::size_t lt) {
    const auto [known, added] = step_at_.try_emplace(lt, steps_.size());
    const std::size_t first = known->second;
    if (!added) return first;
    for (std::size_t step = first;;) {
        const htmlscan::TokenStep read = htmlscan::token_step(html_, lt, index_);
        steps_.push_back({lt, read.read_to, kind_of(read.tag)});
        lt = read.next == npos ? npos : index_.find_lt(read.next);
        if (lt == npos) break;
        const auto [next, fresh] = step_at_.try_emplace(lt, steps_.size());
        steps_[step].next = next->second;
        if (!fresh) break;
        step = next->second;
    }
    return first;
}

std::vector<bool> ContentImages::answers(const std::vector<Stretch>& contents) {
    std::vector<bool> found(contents.size());
    std::vector<std::pair<std::size_t, std::size_t>> firsts;  // (first step, content)
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::size_t lt = index_.find_lt(contents[i].first);
        if (lt != npos && lt < contents[i].second) firsts.emplace_back(steps_from(lt), i);
    }
    std::vector<std::vector<std::size_t>> asked(steps_.size());
    for (const auto& [step, content] : firsts) asked[step].push_back(content);
    // The steps that lead to each step: children[first_child[s]] up to children[first_child[s + 1]].
    std::vector<std::size_t> first_child(steps_.size() + 1);
    for (const Step& step : steps_) {
        if (step.next != NONE) ++first_child[step.next + 1];
    }
    std::partial_sum(first_child.begin(), first_child.end(), first_child.begin());
    std::vector<std::size_t> children(first_child.back());
    std::vector<std::size_t> placed(first_child.begin(), first_child.end() - 1);
    for (std::size_t s = 0; s < steps_.size(); ++s) {
        if (steps_[s].next != NONE) children[placed[steps_[s].next]++] = s;
    }
    for (std::size_t s = 0; s < steps_.size(); ++s) {
        if (steps_[s].next == NONE) walk(s, first_child, children, contents, asked, found);
    }
    return found;
}

// Walks the tree from its root, answering each content at its first step.
void ContentImages::walk(std::size_t root, const std::vector<std::size_t>& first_child,
                         const std::vector<std::size_t>& children, const std::vector<Stretch>& contents,
                         const std::vector<std::vector<std::size_t>>& asked, std::vector<bool>& found) {
    const auto enter = [&](std::size_t step) {
        path_.push_back(step);
        if (steps_[step].kind == Kind::ImageWithAlt) images_on_path_.push_back(step);
        for (std::size_t content : asked[step]) found[content] = path_has_image(contents[content].second);
    };
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // (step, its next child)
    enter(root);
    stack.emplace_back(root, first_child[root]);
    while (!stack.empty()) {
        const auto [step, child] = stack.back();
        if (child < first_child[step + 1]) {
            ++stack.back().second;
            enter(children[child]);
            stack.emplace_back(children[child], first_child[children[child]]);
            continue;
        }
        if (!images_on_path_.empty() && images_on_path_.back() == step) images_on_path_.pop_back();
        path_.pop_back();
        stack.pop_back();
    }
}

// Whether the steps from the one at hand, up to a content's `end`, find an image with alt text.
bool ContentImages::path_has_image(std::size_t end) {
    if (!images_on_path_.empty() && steps_[images_on_path_.back()].read_to <= end) return true;
    // The last step that starts before the end; tokenizing the content ends with it.
    const auto last =
        std::partition_point(path_.begin(), path_.end(), [&](std::size_t step) { return steps_[step].at >= end; });
    const Step& step = steps_[*last];
    return step.kind != Kind::Other && step.read_to > end && cut_image_has_alt(step.at, end);
}

bool is_alt(std::string_view name) { return htmlscan::ascii_lowercase(name) == "alt"; }

// Whether the image tag at `at`, read as if the text ended at `end`, has alt text.
bool ContentImages::cut_image_has_alt(std::size_t at, std::size_t end) {
    const CutImage& image = cut_image(at);
    // The attribute that the end cuts short, or the last one before it.
    const auto reading = std::partition_point(image.spans.begin(), image.spans.end(),
                                              [&](const htmlscan::AttributeSpan& span) { return span.name < end; });
    if (reading == image.spans.begin()) return false;
    const auto last = static_cast<std::size_t>(reading - image.spans.begin()) - 1;
    if (image.first_alt < last) return image.alt_has_text;
    const htmlscan::AttributeSpan& span = image.spans[last];
    if (span.end <= end) return image.first_alt == last && image.alt_has_text;
    // A name cut short has no value.
    if (end <= span.name_end || !is_alt(html_.substr(span.name, span.name_end - span.name))) return false;
    return alt_has_text_before(span, end);
}

const ContentImages::CutImage& ContentImages::cut_image(std::size_t at) {
    const auto [entry, added] = cut_images_.try_emplace(at);
    CutImage& image = entry->second;
    if (!added) return image;
    image.spans = htmlscan::attribute_spans(html_, at + std::string_view("<img").size());
    const auto alt = std::find_if(image.spans.begin(), image.spans.end(), [&](const htmlscan::AttributeSpan& span) {
        return is_alt(html_.substr(span.name, span.name_end - span.name));
    });
    if (alt == image.spans.end()) return image;
    image.first_alt = static_cast<std::size_t>(alt - image.spans.begin());
    image.alt_has_text = alt->value != npos && has_alt_text(html_.substr(alt->value, alt->value_end - alt->value));
    return image;
}

// Whether an alt value read up to `end` has text. Many ends may fall in one value, so its pieces
// between places to cut are read once; for each end only the piece that it cuts short is read.
bool ContentImages::alt_has_text_before(const htmlscan::AttributeSpan& alt, std::size_t end) {
    if (end <= alt.value) return false;
    const auto [entry, added] = alt_text_pieces_.try_emplace(alt.value);
    if (added) entry->second = first_piece_with_alt_text(alt.value, alt.value_end);
    std::size_t cut = end - 1;
    for (; cut > alt.value && !is_cut_decoding_once(html_, cut); --cut) {
        if (end - cut > CUT_FREE_TEXT) return true;
    }
    return entry->second < cut || has_alt_text(html_.substr(cut, end - cut));
}

// Where the first piece between places to cut in html[from, to) that has text starts, among those
// that end before `to`; npos when none has.
std::size_t ContentImages::first_piece_with_alt_text(std::size_t from, std::size_t to) const {
    std::size_t piece = from;
    for (std::size_t at = from + 1; at < to; ++at) {
        if (!is_cut_decoding_once(html_, at)) continue;
        if (has_alt_text(html_.substr(piece, at - piece))) return piece;
        piece = at;
    }
    return npos;
}

// The links whose contents are long: first their words, then, for those without, their images.
void read_long_contents(std::string_view html, const std::vector<std::size_t>& links, const std::vector<Stretch>& contents,
                        std::vector<bool>& has_text) {
    std::vector<std::size_t> places;
    for (const Stretch& content : contents) places.insert(places.end(), {content.first, content.second});
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    const VisibleWords words(html, std::move(places));
    std::vector<std::size_t> wordless;
    std::vector<Stretch> wordless_contents;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (words.between(contents[i])) {
            has_text[links[i]] = true;
        } else {
            wordless.push_back(links[i]);
            wordless_contents.push_back(contents[i]);
        }
    }
    const std::vector<bool> images = ContentImages(html).answers(wordless_contents);
    for (std::size_t i = 0; i < wordless.size(); ++i) has_text[wordless[i]] = images[i];
}

}  // namespace

std::vector<bool> links_with_text(std::string_view html, const std::vector<const HtmlTag*>& links) {
    std::vector<std::uint64_t> starts;
    for (const HtmlTag* link : links) starts.push_back(link->pos);
    const std::vector<std::string_view> contents = htmlscan::element_contents(html, starts, "a");
    std::vector<bool> has_text(links.size());
    std::vector<std::size_t> long_links;
    std::vector<Stretch> long_contents;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (is_named_by_attribute(*links[i])) {
            has_text[i] = true;
        } else if (contents[i].size() <= READ_WHOLE) {
            has_text[i] = has_words(contents[i]) || has_image_with_alt(contents[i]);
        } else {
            const auto begin = static_cast<std::size_t>(contents[i].data() - html.data());
            long_links.push_back(i);
            long_contents.emplace_back(begin, begin + contents[i].size());
        }
    }
    if (!long_links.empty()) read_long_contents(html, long_links, long_contents, has_text);
    return has_text;
}

}  // namespace qel::checks
