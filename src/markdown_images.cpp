/*
 * Replaces image events in a page's event list with placeholder markers and gathers an ImageRef
 * for each, in two steps that must share one images vector. place_images runs an ImagePass before
 * HTML is made, and fill_image_placeholders later swaps each marker in the finished HTML for that
 * image's markup. An attribute group such as "{#id .class max=200}" right after an image is read
 * into its ImageRef, and tokens that can't be used become diagnostics placed at their source
 * offsets. Tokens across the whole page draw on one budget, and passing it abandons the pass. An
 * image alone in its paragraph, or alone in a link alone in its paragraph, becomes a block figure.
 */
#include "markdown_images.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "images_markup.h"
#include "markdown_block_text.h"
#include "markdown_shared.h"

namespace qel::markdown {

namespace {

std::string placeholder(std::size_t index) {
    return ::fmt::format("{}{}{}", IMAGE_PLACEHOLDER_OPEN, index, IMAGE_PLACEHOLDER_CLOSE);
}

// Digits with an optional leading '+', as a number no greater than `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // A lone "+" is refused by the empty check that follows.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, so value * 10 + digit never exceeds max: with max 4294967295,
        // value 429496729 accepts digit 5, since (4294967295 - 5) / 10 is 429496729, but refuses
        // 6.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const std::optional<std::uint64_t> value = parse_unsigned(text, UINT32_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// A width limit "200" or a box "200x150"; false when a part cannot be read.
bool read_size_limit(std::string_view value, ImageRef& image) {
    // Only the first 'x' splits, so "200x150x3" fails on its height, as do "200x" and "x150".
    const std::size_t x = value.find('x');
    if (x == std::string_view::npos) {
        const std::optional<std::uint32_t> width = parse_u32(value);
        if (!width) return false;
        // max_kind 0 marks a width limit and 1 a box; a width limit leaves max_height as it was.
        image.max_kind = 0;
        image.max_width = *width;
        return true;
    }
    const std::optional<std::uint32_t> width = parse_u32(value.substr(0, x));
    const std::optional<std::uint32_t> height = parse_u32(value.substr(x + 1));
    if (!width || !height) return false;
    image.max_kind = 1;
    image.max_width = *width;
    image.max_height = *height;
    return true;
}

// Removes every leading and trailing quote mark, so max="200" reads 200; quotes inside the value
// stay.
std::string_view strip_quotes(std::string_view value) {
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return value;
}

// Applies one attribute token; gives the problem's message when it cannot be used.
std::optional<std::string> apply_image_attribute(std::string_view token, ImageRef& image) {
    // Text after '#' or '.' is taken as it stands, even when empty; a later #id replaces an
    // earlier one, while classes accumulate.
    if (token.starts_with('#')) {
        image.id = std::string(token.substr(1));
        return std::nullopt;
    }
    if (token.starts_with('.')) {
        image.classes.emplace_back(token.substr(1));
        return std::nullopt;
    }
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) {
        return ::fmt::format("can't read image attribute '{}'; use #id, .class or key=value", token);
    }
    const std::string_view key = token.substr(0, equals);
    const std::string_view value = strip_quotes(token.substr(equals + 1));
    if (key == "max") {
        if (read_size_limit(value, image)) return std::nullopt;
        return ::fmt::format("can't read max={}; use a width, max=200, or a box, max=200x150", value);
    }
    if (key == "focus") {
        image.focus = std::string(value);
        return std::nullopt;
    }
    if (key == "style") return std::string("style= is not allowed on images; use a class and CSS");
    return ::fmt::format("unknown image attribute '{}'; known: focus, max", key);
}

// positions maps the offset to the page file's line and column; every image attribute problem
// carries code 2030.
Diagnostic image_attribute_diagnostic(SourcePositions& positions, std::size_t offset, std::string message) {
    Diagnostic diagnostic = diag::make_diagnostic(2030, std::move(message));
    const auto [line, column] = positions.at(offset);
    diagnostic.path = positions.source().path;
    diagnostic.line = line;
    diagnostic.column = column;
    return diagnostic;
}

struct AttributeToken {
    std::size_t offset;  // in the group
    std::string_view text;
};

// The tokens of an attribute group "{...}" (without its braces), split at spaces; no more than
// `max_tokens` + 1 of them.
std::vector<AttributeToken> attribute_tokens(std::string_view group, std::size_t max_tokens) {
    std::vector<AttributeToken> tokens;
    // The loop stops once the list holds max_tokens + 1 tokens, enough for the caller to see the
    // limit passed: with max_tokens 2, "a b c d" gives a, b and c. Runs of spaces give no empty
    // tokens, and only ' ' separates.
    for (std::size_t pos = 0; pos < group.size() && tokens.size() <= max_tokens;) {
        std::size_t end = group.find(' ', pos);
        if (end == std::string_view::npos) end = group.size();
        if (end > pos) tokens.push_back({pos, group.substr(pos, end - pos)});
        pos = end + 1;
    }
    return tokens;
}

// The body offset of each token's first character. Escapes and entities make the text shorter
// than its source; then the tokens are counted off in the source group instead.
std::vector<std::size_t> attribute_token_offsets(const MdEvent& text_event, const std::vector<AttributeToken>& tokens,
                                                 const MarkdownSource& source) {
    std::vector<std::size_t> offsets;
    // First guess: the text matches its source, so a token's offset is the event start, plus one
    // for '{', plus its place in the group.
    for (const AttributeToken& token : tokens) offsets.push_back(text_event.start + 1 + token.offset);
    const std::size_t source_start = source.body_start + text_event.start;
    const std::size_t source_length = text_event.end - text_event.start;
    // Equal lengths mean no escapes changed the text; a span reaching past the page text also
    // keeps the first guess.
    if (source_length == text_event.text.size() || source_start + source_length > source.text.size()) return offsets;
    const std::string_view written = source.text.substr(source_start, source_length);
    const std::size_t close = written.find('}');
    if (!written.starts_with('{') || close == std::string_view::npos) return offsets;
    const std::vector<AttributeToken> written_tokens = attribute_tokens(written.substr(1, close - 1), tokens.size());
    // If the written group splits into a different number of tokens, the positions can't be paired
    // and the first guess stands.
    if (written_tokens.size() != tokens.size()) return offsets;
    for (std::size_t i = 0; i < tokens.size(); ++i) offsets[i] = text_event.start + 1 + written_tokens[i].offset;
    return offsets;
}

// Reads "{...}" at the start of the text event after an image; gives what follows the '}'. Its
// tokens are elements of the page: none when they are more than `tokens_left`, which they use up.
std::optional<std::string> read_image_attributes(const MdEvent& text_event, SourcePositions& positions, ImageRef& image,
                                                 std::vector<Diagnostic>& diagnostics, std::size_t& tokens_left) {
    // is_attribute_group has already checked that the text starts with '{' and holds a '}', so
    // close is found and the group is the text between them.
    const std::string_view text = text_event.text;
    const std::size_t close = text.find('}');
    const std::vector<AttributeToken> tokens = attribute_tokens(text.substr(1, close - 1), tokens_left);
    // Passing the budget applies no token and leaves tokens_left unchanged.
    if (tokens.size() > tokens_left) return std::nullopt;
    tokens_left -= tokens.size();
    const std::vector<std::size_t> offsets = attribute_token_offsets(text_event, tokens, positions.source());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::optional<std::string> problem = apply_image_attribute(tokens[i].text, image);
        // A bad token is reported and skipped; the remaining tokens still apply.
        if (problem) diagnostics.push_back(image_attribute_diagnostic(positions, offsets[i], std::move(*problem)));
    }
    // Text after the first '}' is kept, for example " more" in "{.x} more".
    return std::string(text.substr(close + 1));
}

bool is_attribute_group(const MdEvent& event) {
    return event.kind == md::EventKind::Text && event.text.starts_with('{') &&
           event.text.find('}') != std::string::npos;
}

// The image pass: images become placeholders and ImageRefs; one alone in its paragraph (or
// alone in a link alone in its paragraph) becomes a figure in place of the paragraph.
class ImagePass {
public:
    // The images' attribute tokens may number `max_tokens`.
    ImagePass(SourcePositions& positions, std::vector<ImageRef>& images, std::vector<Diagnostic>& diagnostics,
              std::size_t max_tokens)
        : positions_(positions), images_(images), diagnostics_(diagnostics), tokens_left_(max_tokens) {}

    // The events with image placeholders; none when the attribute tokens passed their limit, and
    // the offset of the group where they did.
    md::BoundedEvents run(Events events) {
        in_ = std::move(events);
        out_.reserve(in_.size());
        // Stops at the first group over budget; events after it are never moved.
        for (pos_ = 0; pos_ < in_.size() && !too_large_at_;) {
            if (in_[pos_].is_start(md::Tag::Image)) {
                image();
            } else {
                out_.push_back(std::move(in_[pos_++]));
            }
        }
        // On overflow the half-built events are dropped, and only the group's offset is given.
        if (too_large_at_) return {{}, too_large_at_};
        return {std::move(out_), std::nullopt};
    }

private:
    SourcePositions& positions_;
    std::vector<ImageRef>& images_;
    std::vector<Diagnostic>& diagnostics_;
    std::size_t tokens_left_;
    std::optional<std::size_t> too_large_at_;
    Events in_;
    Events out_;
    std::size_t pos_ = 0;

    // offset counts forward from the event after the image and its group; back counts back from
    // the last output event.
    bool input_is_end(std::size_t offset, md::Tag tag) const {
        return pos_ + offset < in_.size() && in_[pos_ + offset].is_end(tag);
    }
    bool output_is_start(std::size_t back, md::Tag tag) const {
        return out_.size() > back && out_[out_.size() - 1 - back].is_start(tag);
    }

    // The image's own end: an image inside the description has an end of its own.
    std::size_t matching_image_end() const {
        // Example: for start, text, start, end, end, the inner start raises depth to 1, the first
        // end brings it back to 0, and the second end is returned; with no matching end,
        // in_.size() is returned.
        std::size_t depth = 0;
        std::size_t end = pos_ + 1;
        for (; end < in_.size(); ++end) {
            if (in_[end].is_start(md::Tag::Image)) ++depth;
            if (in_[end].is_end(md::Tag::Image) && depth-- == 0) break;
        }
        return end;
    }

    void image() {
        // The start event is moved out; later steps read in_ only from pos_ + 1 onward.
        const MdEvent start = std::move(in_[pos_]);
        const std::size_t end = matching_image_end();
        ImageRef ref;
        ref.src = start.text;
        ref.title = start.extra().title;
        // The alt text is the plain text of every event between the start and its matching end,
        // nested images included.
        ref.alt = events_plain_text(std::span<const MdEvent>(in_.data() + pos_ + 1, end - pos_ - 1));
        ref.line = positions_.line(start.start);
        // Skips past the end event; min keeps pos_ within range when no end was found.
        pos_ = std::min(end + 1, in_.size());

        std::optional<MdEvent> rest;
        if (pos_ < in_.size() && is_attribute_group(in_[pos_])) {
            MdEvent& group = in_[pos_++];
            std::optional<std::string> after = read_image_attributes(group, positions_, ref, diagnostics_, tokens_left_);
            if (!after) {
                too_large_at_ = group.start;
                return;
            }
            // Only a non-empty remainder becomes a text event, and it carries the group's
            // position.
            if (!after->empty()) rest = make_event(md::EventKind::Text, std::move(*after), group);
        }
        // White space after the group still allows a figure; any other text keeps the image
        // inline.
        const bool blank_rest = !rest || trim_white_space(rest->text).empty();
        const std::size_t index = images_.size();
        // Figure case: the paragraph start just output and the paragraph end next in the input are
        // both removed, so the figure's block event takes the paragraph's place.
        if (blank_rest && output_is_start(0, md::Tag::Paragraph) && input_is_end(0, md::Tag::Paragraph)) {
            out_.pop_back();
            pos_ += 1;
            figure(std::move(ref), start);
        } else if (blank_rest && output_is_start(0, md::Tag::Link) && output_is_start(1, md::Tag::Paragraph) &&
                   input_is_end(0, md::Tag::Link) && input_is_end(1, md::Tag::Paragraph)) {
            // The link start event's text becomes the figure's link; the link start and the
            // paragraph start are popped, and pos_ skips both end events.
            ref.link = out_.back().text;
            out_.pop_back();
            out_.pop_back();
            pos_ += 2;
            figure(std::move(ref), start);
        } else {
            // Inline case: the placeholder number is the image's index in images_.
            images_.push_back(std::move(ref));
            out_.push_back(make_event(md::EventKind::InlineHtml, placeholder(index), start));
            if (rest) out_.push_back(std::move(*rest));
        }
    }

    void figure(ImageRef ref, const MdEvent& start) {
        ref.figure = true;
        // images_.size() before the push is the new image's index; the line feed ends the block
        // event.
        out_.push_back(make_event(md::EventKind::Html, placeholder(images_.size()) + "\n", start));
        images_.push_back(std::move(ref));
    }
};

}  // namespace

md::BoundedEvents place_images(Events events, SourcePositions& positions, std::vector<ImageRef>& images,
                               std::vector<Diagnostic>& diagnostics, std::size_t max_tokens) {
    return ImagePass(positions, images, diagnostics, max_tokens).run(std::move(events));
}

std::string fill_image_placeholders(std::string_view html, const std::vector<ImageRef>& images,
                                    const images::MarkupContext& context, std::size_t max_bytes) {
    std::string out;
    out.reserve(std::min(html.size(), max_bytes));
    std::size_t pos = 0;
    std::size_t close = 0;  // the next U+E001, searched again only once passed
    // Each pass copies at most one stretch and one image's markup, so out can end beyond
    // max_bytes; the loop stops once it has.
    while (out.size() <= max_bytes) {
        const std::size_t open = html.find(IMAGE_PLACEHOLDER_OPEN, pos);
        if (open == std::string_view::npos) break;
        out += html.substr(pos, open - pos);
        const std::size_t number_start = open + IMAGE_PLACEHOLDER_OPEN.size();
        // The search runs only when the cached close lies before this number; once no close
        // remains, close stays npos and every later marker is copied as text.
        if (close != std::string_view::npos && close < number_start) close = html.find(IMAGE_PLACEHOLDER_CLOSE, number_start);
        const std::optional<std::uint64_t> index =
            close == std::string_view::npos ? std::nullopt
                                            : parse_unsigned(html.substr(number_start, close - number_start), SIZE_MAX);
        if (index && *index < images.size()) {
            out += images::image_markup(context, images[*index]);
            pos = close + IMAGE_PLACEHOLDER_CLOSE.size();
        } else {
            // An unreadable or out-of-range number keeps the open marker as text and resumes right
            // after it, so its digits and close marker are copied on the next pass.
            out += IMAGE_PLACEHOLDER_OPEN;
            pos = number_start;
        }
    }
    // The tail is added only while the output is within the limit.
    if (out.size() <= max_bytes) out += html.substr(pos);
    return out;
}

}  // namespace qel::markdown
