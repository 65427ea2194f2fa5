/*
 * Parses TextMate scope selectors into ScopeMatcher closures that test a scope stack. The selector
 * is split into tokens, then SelectorParser reads them by recursive descent: top-level commas
 * separate prioritized alternatives, "|" or commas inside parentheses join disjunctions, operands
 * side by side must all hold, "-" negates the next operand, and a run of scope names forms a path
 * matched in order through the stack. Each closure holds copies of its names or sub-matchers, so
 * it outlives the parser.
 */
#include "highlight/selector.h"

#include <algorithm>

namespace textmate {

namespace {

// '-' is absent here so a leading '-' is the exclusion operator, yet selector_tokens lets it
// continue a name: "meta.function-call" is one token, while "a -b" yields "a", "-", "b".
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':';
}

// Tokens: "L:" and "R:", scope names, and the single characters , | - ( ).
std::vector<std::string> selector_tokens(std::string_view selector) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < selector.size();) {
        char c = selector[i];
        if ((c == 'L' || c == 'R') && i + 1 < selector.size() && selector[i + 1] == ':') {
            tokens.emplace_back(selector.substr(i, 2));
            i += 2;
        } else if (is_word_char(c)) {
            std::size_t end = i + 1;
            while (end < selector.size() && (is_word_char(selector[end]) || selector[end] == '-')) ++end;
            tokens.emplace_back(selector.substr(i, end - i));
            i = end;
        } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
            tokens.emplace_back(1, c);
            ++i;
        } else {
            // Spaces and any other characters are dropped and serve only to separate tokens.
            ++i;
        }
    }
    return tokens;
}

// "meta.tag" matches the scope meta.tag and the scopes below it, such as meta.tag.html.
bool scope_matches(std::string_view scope, std::string_view selector) {
    // Matches at a dot boundary only: "meta.tag" matches "meta.tag.html" but not "meta.tagx".
    return scope == selector ||
           (scope.size() > selector.size() && scope.starts_with(selector) && scope[selector.size()] == '.');
}

// The names must match scopes of the stack in order, each further in than the one before.
bool path_matches(const std::vector<std::string>& names, const std::vector<std::string_view>& scopes) {
    // Greedy left to right, and the scopes between matches may be anything: names [source.js,
    // string] match the stack [source.js, meta.block, string.quoted].
    std::size_t next = 0;
    for (auto& name : names) {
        auto found = std::find_if(scopes.begin() + static_cast<std::ptrdiff_t>(next), scopes.end(),
                                  [&](std::string_view scope) { return scope_matches(scope, name); });
        if (found == scopes.end()) return false;
        next = static_cast<std::size_t>(found - scopes.begin()) + 1;
    }
    return true;
}

class SelectorParser {
public:
    explicit SelectorParser(std::string_view selector) : tokens_(selector_tokens(selector)) {}

    std::vector<PrioritizedMatcher> alternatives() {
        std::vector<PrioritizedMatcher> matchers;
        while (!at_end()) {
            int priority = 0;
            // A prefix sets the priority of its own alternative only.
            if (peek() == "L:" || peek() == "R:") priority = next() == "L:" ? -1 : 1;
            matchers.push_back({conjunction(), priority});
            if (peek() != ",") break;
            next();
        }
        return matchers;
    }

private:
    bool at_end() const { return position_ >= tokens_.size(); }
    std::string_view peek() const { return at_end() ? std::string_view() : std::string_view(tokens_[position_]); }
    std::string next() { return at_end() ? std::string() : tokens_[position_++]; }
    bool at_name() const { return !at_end() && is_word_char(tokens_[position_][0]) && peek() != "L:" && peek() != "R:"; }

    ScopeMatcher operand() {
        if (peek() == "-") {
            next();
            auto negated = operand();
            // A "-" with no operand after it matches nothing.
            if (!negated) return [](const std::vector<std::string_view>&) { return false; };
            return [negated](const std::vector<std::string_view>& scopes) { return !negated(scopes); };
        }
        if (peek() == "(") {
            next();
            auto inner = disjunction();
            // A missing closing parenthesis is accepted at the end of the input.
            if (peek() == ")") next();
            return inner;
        }
        if (!at_name()) return nullptr;
        std::vector<std::string> names;
        while (at_name()) names.push_back(next());
        return [names](const std::vector<std::string_view>& scopes) { return path_matches(names, scopes); };
    }

    ScopeMatcher conjunction() {
        std::vector<ScopeMatcher> parts;
        while (auto part = operand()) parts.push_back(std::move(part));
        return [parts](const std::vector<std::string_view>& scopes) {
            return std::all_of(parts.begin(), parts.end(), [&](auto& part) { return part(scopes); });
        };
    }

    ScopeMatcher disjunction() {
        std::vector<ScopeMatcher> parts;
        while (true) {
            parts.push_back(conjunction());
            // Inside parentheses a comma acts as "|", and runs of separators count as one.
            if (peek() != "|" && peek() != ",") break;
            while (peek() == "|" || peek() == ",") next();
        }
        return [parts](const std::vector<std::string_view>& scopes) {
            return std::any_of(parts.begin(), parts.end(), [&](auto& part) { return part(scopes); });
        };
    }

    std::vector<std::string> tokens_;
    std::size_t position_ = 0;
};

}  // namespace

std::vector<PrioritizedMatcher> parse_scope_selector(std::string_view selector) {
    return SelectorParser(selector).alternatives();
}

}  // namespace textmate
