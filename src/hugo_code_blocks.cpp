// Code blocks of converted pages that qel would draw as charts or diagrams but can't read: Hugo
// showed them as code, for a theme's script to draw, and a build would fail on them.
#include <algorithm>

#include <fmt/format.h>

#include "hugo_import.h"
#include "markdown/parser.h"
#include "markdown_block_text.h"
#include "markdown_code_blocks.h"
#include "text.h"

namespace qel::hugo {

namespace {

// Where the first word of a code block's info string stands in the body: on the block's first
// line, after its fence.
std::optional<std::size_t> info_word_at(std::string_view body, const md::Event& start, std::string_view word) {
    const std::size_t line_end = std::min(body.find('\n', start.start), body.size());
    const std::size_t found = body.substr(0, line_end).find(word, start.start);
    if (found == std::string_view::npos) return std::nullopt;
    return found;
}

}  // namespace

std::string keep_undrawable_blocks_as_code(std::string body, std::string_view source_path, std::vector<std::string>& problems) {
    const md::Events events = md::parse(body);
    std::vector<std::pair<std::size_t, std::size_t>> words;
    for (std::size_t index = 0; index < events.size(); ++index) {
        if (!events[index].is_start(md::Tag::CodeBlock)) continue;
        const md::Event& start = events[index];
        std::string text;
        for (++index; index < events.size() && !events[index].is_end(md::Tag::CodeBlock); ++index) {
            if (events[index].kind == md::EventKind::Text) text += events[index].text;
        }
        const std::vector<markdown::BlockError> errors = markdown::drawing_errors(start.text, text);
        if (errors.empty()) continue;
        const std::string_view info = markdown::trim_white_space(start.text);
        const std::string_view word = info.substr(0, markdown::find_white_space(info));
        const std::optional<std::size_t> at = info_word_at(body, start, word);
        if (!at) continue;
        words.emplace_back(*at, word.size());
        problems.push_back(text::escape_controls(
            ::fmt::format("{}: a {} block qel can't draw ({}) is kept as code, as Hugo showed it", source_path, word, errors.front().message)));
    }
    for (auto word = words.rbegin(); word != words.rend(); ++word) body.replace(word->first, word->second, "text");
    return body;
}

}  // namespace qel::hugo
