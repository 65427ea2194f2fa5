#pragma once
// Scope selectors, as grammars use them to say where their injections apply:
// "L:meta.script.svelte (meta.lang.js | meta.lang.javascript) - (meta source)".

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace textmate {

// Tells whether a selector matches a scope stack (scope names, outermost first).
using ScopeMatcher = std::function<bool(const std::vector<std::string_view>& scopes)>;

struct PrioritizedMatcher {
    ScopeMatcher matcher;
    int priority = 0;  // -1 for "L:" (wins ties with the grammar's own patterns), 1 for "R:"
};

// One matcher per comma-separated alternative of the selector.
std::vector<PrioritizedMatcher> parse_scope_selector(std::string_view selector);

}  // namespace textmate
