#include "hugo_front_matter.h"

#include <algorithm>

#include <fmt/format.h>

namespace qel::hugo {

FrontMatterSplit split_front_matter(std::string_view text) {
    const std::string_view whole = text;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    FrontMatterSplit split;
    const auto body_from = [&](std::string_view body) {
        while (body.starts_with('\r') || body.starts_with('\n')) body.remove_prefix(1);
        split.body = std::string(body);
        const std::string_view before = whole.substr(0, whole.size() - body.size());
        split.body_line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    };
    std::string_view fence;
    if (text.starts_with("---")) {
        fence = "---";
        split.fence = FenceKind::yaml;
    } else if (text.starts_with("+++")) {
        fence = "+++";
        split.fence = FenceKind::toml;
    }
    const std::string_view after_fence = text.substr(std::min<std::size_t>(3, text.size()));
    // Hugo takes spaces and tabs after the opening fence as part of its line.
    const std::size_t blanks = std::min(after_fence.find_first_not_of(" \t"), after_fence.size());
    const std::string_view line_end = after_fence.substr(blanks);
    const std::size_t opening_end = line_end.starts_with('\n') ? blanks + 1 : line_end.starts_with("\r\n") ? blanks + 2 : 0;
    if (fence.empty() || opening_end == 0) {
        split.fence.reset();
        if (text.starts_with('{')) split.problem = "JSON front matter is not converted";
        body_from(text);
        return split;
    }
    const std::string_view rest = after_fence.substr(opening_end);
    if (rest.starts_with(fence)) {
        body_from(rest.substr(3));
        return split;
    }
    const std::size_t close = rest.find(::fmt::format("\n{}", fence));
    if (close == std::string_view::npos) {
        split.fence.reset();
        split.problem = ::fmt::format("front matter has no closing {} line", fence);
        body_from(text);
        return split;
    }
    std::string_view front = rest.substr(0, close);
    if (front.ends_with('\r')) front.remove_suffix(1);
    split.front_matter = std::string(front);
    body_from(rest.substr(close + 4));
    return split;
}

std::variant<HugoValue, std::string> parse_front_matter(const FrontMatterSplit& split) {
    if (split.fence == FenceKind::toml) return parse_toml_document(split.front_matter);
    auto yaml = yamlx::parse_document(split.front_matter);
    auto* value = std::get_if<yamlx::YamlValue>(&yaml);
    if (!value) return std::get<yamlx::YamlError>(yaml).message;
    // Hugo stops at front matter that holds no keys.
    if (!std::holds_alternative<HugoTable>(value->node)) return ::fmt::format("it is a {}, not keys and values", std::holds_alternative<std::string>(value->node) ? "text" : "list");
    resolve_yaml_scalars(*value);
    return std::move(*value);
}

}  // namespace qel::hugo
