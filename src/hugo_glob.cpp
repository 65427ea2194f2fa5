#include "hugo_glob.h"

#include <utility>

#include "textutil/textutil.h"

namespace qel::hugo {
namespace {

using Token = HugoGlob::Token;
using Tokens = std::vector<Token>;
using Choices = std::vector<Tokens>;

// Braces multiply: a pattern with more alternatives than this is not tried.
constexpr std::size_t MOST_ALTERNATIVES = 256;

std::string with_leading_slash(std::string_view text) {
    std::string path = text.starts_with('/') ? "" : "/";
    path += text;
    return path;
}

// [abc], [!a-c]: from after the '['.
std::optional<Token> parse_class(std::string_view pattern, std::size_t& at) {
    Token token{Token::Kind::class_of, 0, {}, false};
    if (at < pattern.size() && pattern[at] == '!') {
        token.negated = true;
        ++at;
    }
    while (at < pattern.size() && pattern[at] != ']') {
        if (pattern[at] == '\\' && ++at == pattern.size()) return std::nullopt;
        const char low = pattern[at++];
        char high = low;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            high = pattern[at + 1];
            at += 2;
        }
        token.ranges.emplace_back(low, high);
    }
    if (at == pattern.size() || token.ranges.empty()) return std::nullopt;
    ++at;
    return token;
}

std::optional<Choices> parse_sequence(std::string_view pattern, std::size_t& at, bool in_braces);

// {a,b}: from after the '{', each alternative a sequence.
std::optional<Choices> parse_alternatives(std::string_view pattern, std::size_t& at) {
    Choices group;
    while (true) {
        std::optional<Choices> alternative = parse_sequence(pattern, at, true);
        if (!alternative || at == pattern.size()) return std::nullopt;
        group.insert(group.end(), alternative->begin(), alternative->end());
        if (pattern[at++] == '}') return group;
    }
}

// The tokens up to the end, or inside braces to the next ',' or '}' of this level.
std::optional<Choices> parse_sequence(std::string_view pattern, std::size_t& at, bool in_braces) {
    Choices result{Tokens{}};
    while (at < pattern.size()) {
        const char c = pattern[at];
        if (in_braces && (c == ',' || c == '}')) break;
        Choices group;
        if (c == '{') {
            ++at;
            std::optional<Choices> alternatives = parse_alternatives(pattern, at);
            if (!alternatives) return std::nullopt;
            group = std::move(*alternatives);
        } else if (c == '}') {
            return std::nullopt;
        } else if (c == '[') {
            ++at;
            std::optional<Token> token = parse_class(pattern, at);
            if (!token) return std::nullopt;
            group.push_back({std::move(*token)});
        } else if (c == '\\') {
            if (++at == pattern.size()) return std::nullopt;
            group.push_back({Token{Token::Kind::literal, pattern[at++], {}, false}});
        } else if (c == '*') {
            const bool super = at + 1 < pattern.size() && pattern[at + 1] == '*';
            at += super ? 2 : 1;
            group.push_back({Token{super ? Token::Kind::super : Token::Kind::star, 0, {}, false}});
        } else {
            ++at;
            group.push_back({Token{c == '?' ? Token::Kind::any : Token::Kind::literal, c, {}, false}});
        }
        Choices product;
        for (const Tokens& before : result) {
            for (const Tokens& alternative : group) {
                Tokens joined = before;
                joined.insert(joined.end(), alternative.begin(), alternative.end());
                product.push_back(std::move(joined));
                if (product.size() > MOST_ALTERNATIVES) return std::nullopt;
            }
        }
        result = std::move(product);
    }
    return result;
}

bool in_class(const Token& token, char c) {
    bool found = false;
    for (const auto& [low, high] : token.ranges) found = found || (c >= low && c <= high);
    return found != token.negated;
}

// Whether the tokens match the whole text: for each token in turn, the text lengths its prefix can match.
bool match_tokens(std::span<const Token> tokens, std::string_view text) {
    std::vector<char> reach(text.size() + 1, 0);
    std::vector<char> next(text.size() + 1, 0);
    reach[0] = 1;
    for (const Token& token : tokens) {
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t end = 0; end <= text.size(); ++end) {
            const bool before = end > 0;
            switch (token.kind) {
                case Token::Kind::star:
                    next[end] = reach[end] || (before && next[end - 1] && text[end - 1] != '/');
                    break;
                case Token::Kind::super:
                    next[end] = reach[end] || (before && next[end - 1]);
                    break;
                case Token::Kind::any:
                    next[end] = before && reach[end - 1] && text[end - 1] != '/';
                    break;
                case Token::Kind::class_of:
                    next[end] = before && reach[end - 1] && in_class(token, text[end - 1]);
                    break;
                case Token::Kind::literal:
                    next[end] = before && reach[end - 1] && text[end - 1] == token.literal;
                    break;
            }
        }
        std::swap(reach, next);
    }
    return reach[text.size()];
}

}  // namespace

std::optional<HugoGlob> HugoGlob::compile(std::string_view pattern) {
    const std::string lower = textutil::to_lower(with_leading_slash(pattern));
    std::size_t at = 0;
    std::optional<Choices> alternatives = parse_sequence(lower, at, false);
    if (!alternatives) return std::nullopt;
    HugoGlob glob;
    glob.alternatives_ = std::move(*alternatives);
    return glob;
}

bool HugoGlob::match(std::string_view path) const {
    const std::string lower = textutil::to_lower(with_leading_slash(path));
    for (const Tokens& tokens : alternatives_) {
        if (match_tokens(tokens, lower)) return true;
    }
    return false;
}

std::optional<HugoFileFilter> HugoFileFilter::compile(std::span<const std::string> include, std::span<const std::string> exclude) {
    HugoFileFilter filter;
    for (const std::string& pattern : include) {
        std::optional<HugoGlob> glob = HugoGlob::compile(pattern);
        if (!glob) return std::nullopt;
        filter.include_.push_back(std::move(*glob));
        // Each folder on the way to what the pattern names is walked: /a and /a/b for /a/b/*.pdf.
        const std::string normal = with_leading_slash(pattern);
        const std::string_view folder = std::string_view(normal).substr(0, normal.rfind('/'));
        std::string prefix = "/";
        for (std::size_t start = 0; start <= folder.size();) {
            const std::size_t slash = std::min(folder.find('/', start), folder.size());
            if (slash > start) {
                if (prefix.size() > 1) prefix += '/';
                prefix += folder.substr(start, slash - start);
            }
            std::optional<HugoGlob> on_the_way = HugoGlob::compile(prefix);
            if (!on_the_way) return std::nullopt;
            filter.folders_to_include_.push_back(std::move(*on_the_way));
            start = slash + 1;
        }
    }
    for (const std::string& pattern : exclude) {
        std::optional<HugoGlob> glob = HugoGlob::compile(pattern);
        if (!glob) return std::nullopt;
        filter.exclude_.push_back(std::move(*glob));
    }
    return filter;
}

bool HugoFileFilter::matches(std::string_view path, bool folder) const {
    for (const HugoGlob& glob : include_) {
        if (glob.match(path)) return true;
    }
    if (folder && !include_.empty()) {
        for (const HugoGlob& glob : folders_to_include_) {
            if (glob.match(path)) return true;
        }
    }
    for (const HugoGlob& glob : exclude_) {
        if (glob.match(path)) return false;
    }
    return include_.empty();
}

bool HugoFileFilter::lets_through(std::string_view path) const {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (!matches(path.substr(0, slash), true)) return false;
    }
    return matches(path, false);
}

}  // namespace qel::hugo
