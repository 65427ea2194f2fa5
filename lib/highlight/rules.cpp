/*
 * Turns a grammar's JSON, and that of every grammar its includes reach, into a graph of Rule
 * objects owned by a CompiledGrammar. RuleCompiler parses each grammar document once, then
 * compiles descriptions recursively, memoizing by the address of each JSON object so shared and
 * cyclic includes become shared nodes rather than endless recursion. Include strings are resolved
 * against a Context made of the current grammar and its enclosing repositories. Identical
 * expression sources share one Regex, and Rule::scan later flattens pure pattern lists lazily,
 * once per rule.
 */
#include "highlight/rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "highlight/grammar.h"

namespace textmate {

using nlohmann::json;

namespace {

// Where a rule's includes are looked up: the grammar it belongs to ($self) and its
// repositories, innermost last.
struct Context {
    const json* self = nullptr;
    std::vector<const json*> repositories;
};

// Empty when the key is missing or its value is not a string, so absent names and scopes read as
// "".
std::string text_of(const json& desc, const char* key) {
    auto found = desc.find(key);
    return found != desc.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// True only for true or a nonzero number; a missing key, a string or any other type reads as
// false.
bool flag_of(const json& desc, const char* key) {
    auto found = desc.find(key);
    if (found == desc.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    return found->is_number() && found->get<double>() != 0;
}

const json* member(const json& desc, const char* key) {
    auto found = desc.find(key);
    return found != desc.end() ? &*found : nullptr;
}

// Accepts only keys made entirely of decimal digits: "3" gives 3, while "3a" or "" give SIZE_MAX,
// which the caller's 999 limit then rejects.
std::size_t group_number(const std::string& key) {
    char* end = nullptr;
    auto number = std::strtoul(key.c_str(), &end, 10);
    return end != key.c_str() && *end == '\0' ? number : SIZE_MAX;
}

// Only rules of kind patterns (include wrappers and bare pattern lists) are opened up, each at
// most once per scan, which drops repeated lists and ends cycles such as two repository entries
// that include each other. Begin rules stay whole, since their patterns apply only between begin
// and end.
void flatten(const std::vector<const Rule*>& patterns, std::vector<const Rule*>& scan,
             std::set<const Rule*>& visited) {
    for (auto* rule : patterns) {
        if (rule->kind != Rule::Kind::patterns) {
            scan.push_back(rule);
        } else if (visited.insert(rule).second) {
            flatten(rule->patterns, scan, visited);
        }
    }
}

}  // namespace

// call_once lets several threads ask for the same rule's list at once while it is built a single
// time.
const std::vector<const Rule*>& Rule::scan() const {
    std::call_once(scan_once_, [this] {
        std::set<const Rule*> visited;
        flatten(patterns, scan_, visited);
    });
    return scan_;
}

class RuleCompiler {
public:
    RuleCompiler(const GrammarSet& set, CompiledGrammar& out) : set_(set), out_(out) {}

    // The root's Context starts with no repositories because compile pushes the root's own
    // "repository" itself.
    void compile_base(const Grammar& base) {
        out_.scope_name_ = base.scope_name();
        base_ = &document(base);
        out_.root_ = compile(*base_, Context{base_, {}});
        compile_injections();
    }

private:
    // The base grammar's own injections; those of the grammars it includes don't apply.
    void compile_injections() {
        // Injection descriptions sit outside the root's patterns, so the base repository is added
        // to their context by hand to let "#name" includes inside them resolve.
        auto* injections = member(*base_, "injections");
        if (!injections || !injections->is_object()) return;
        Context context{base_, {}};
        if (auto* repository = member(*base_, "repository")) context.repositories.push_back(repository);
        for (auto& [selector, desc] : injections->items()) {
            if (!desc.is_object()) continue;
            auto* rule = compile(desc, context);
            // A selector with several comma alternatives yields one Injection per alternative, all
            // sharing the one compiled rule.
            for (auto& [matcher, priority] : parse_scope_selector(selector))
                out_.injections_.push_back(Injection{std::move(matcher), priority, rule});
        }
        // Stable, so injections of equal priority keep the grammar's order; "L:" ones, at -1, come
        // first.
        std::stable_sort(out_.injections_.begin(), out_.injections_.end(),
                         [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
    }

    // Documents live in a std::map so the references and JSON addresses handed out stay valid
    // while more grammars are parsed; those addresses are the memo keys.
    const json& document(const Grammar& grammar) {
        auto found = documents_.find(&grammar);
        if (found != documents_.end()) return found->second;
        // With exceptions off, bad input yields a discarded value, which fails the object check
        // below.
        auto parsed = json::parse(grammar.json(), nullptr, false);
        if (!parsed.is_object()) {
            std::fprintf(stderr, "built-in grammar '%s' is damaged\n", grammar.name().c_str());
            std::abort();
        }
        return documents_.emplace(&grammar, std::move(parsed)).first->second;
    }

    const Regex* expression(const json* value) {
        if (!value || !value->is_string()) return nullptr;
        auto source = value->get<std::string>();
        // Keyed by source text, so rules with the same expression share one Regex; the deque keeps
        // earlier Regex addresses stable as more are added.
        auto& slot = expressions_[source];
        if (!slot) slot = &out_.expressions_.emplace_back(source);
        return slot;
    }

    Rule* compile(const json& desc, const Context& outer) {
        // The rule enters the memo before any nested compile, so a cycle back to this description
        // returns the unfinished rule instead of recursing forever. A description reached again
        // through another context keeps the rule of its first visit.
        if (auto found = memo_.find(&desc); found != memo_.end()) return found->second;
        Rule& rule = out_.rules_.emplace_back();
        memo_[&desc] = &rule;
        Context context = outer;
        if (auto* repository = member(desc, "repository"); repository && repository->is_object())
            context.repositories.push_back(repository);
        // A grammar's top level is named by its scope, not by its "name" (the language's).
        rule.name = &desc == context.self ? text_of(desc, "scopeName") : text_of(desc, "name");
        rule.content_name = text_of(desc, "contentName");
        auto* captures = member(desc, "captures");
        // "match" wins over "begin", and such a rule takes no patterns or include.
        if (auto* match = member(desc, "match")) {
            rule.kind = Rule::Kind::match;
            rule.match = expression(match);
            rule.captures = compile_captures(captures, context);
            return &rule;
        }
        // "while" takes precedence over "end"; the specific begin, end or while captures fall back
        // to plain "captures".
        if (auto* begin = member(desc, "begin")) {
            auto* while_expression = member(desc, "while");
            rule.kind = while_expression ? Rule::Kind::begin_while : Rule::Kind::begin_end;
            rule.match = expression(begin);
            rule.end = expression(while_expression ? while_expression : member(desc, "end"));
            auto* begin_captures = member(desc, "beginCaptures");
            auto* end_captures = member(desc, while_expression ? "whileCaptures" : "endCaptures");
            rule.captures = compile_captures(begin_captures ? begin_captures : captures, context);
            rule.end_captures = compile_captures(end_captures ? end_captures : captures, context);
            rule.end_pattern_last = flag_of(desc, "applyEndPatternLast");
        }
        // Begin rules fall through here for their inner patterns; a rule with neither match nor
        // begin stays of kind patterns, holding its list or its single include target.
        if (auto* patterns = member(desc, "patterns")) {
            rule.patterns = compile_patterns(*patterns, context);
        } else if (auto* include = member(desc, "include"); include && include->is_string()) {
            if (auto* target = resolve(include->get<std::string>(), context)) rule.patterns.push_back(target);
        }
        return &rule;
    }

    std::vector<const Rule*> compile_patterns(const json& patterns, const Context& context) {
        std::vector<const Rule*> rules;
        if (!patterns.is_array()) return rules;
        for (auto& pattern : patterns) {
            // Entries that are not objects, are disabled, or whose include can't be resolved are
            // left out; an include entry adds its target rule directly, with no wrapper.
            if (!pattern.is_object() || flag_of(pattern, "disabled")) continue;
            auto* include = member(pattern, "include");
            const Rule* rule = include && include->is_string() ? resolve(include->get<std::string>(), context)
                                                               : compile(pattern, context);
            if (rule) rules.push_back(rule);
        }
        return rules;
    }

    CaptureRules compile_captures(const json* captures, const Context& context) {
        CaptureRules rules;
        if (!captures || !captures->is_object()) return rules;
        for (auto& [key, desc] : captures->items()) {
            auto number = group_number(key);
            if (number > 999 || !desc.is_object()) continue;
            // Grows to the highest group seen: keys "0" and "3" give four entries, with 1 and 2
            // left empty.
            if (rules.size() <= number) rules.resize(number + 1);
            auto& capture = rules[number];
            capture.name = text_of(desc, "name");
            capture.content_name = text_of(desc, "contentName");
            // The whole capture description is compiled as a rule, so its patterns apply to the
            // captured text.
            if (desc.contains("patterns")) capture.patterns = compile(desc, context);
        }
        return rules;
    }

    // "$self", "$base", "#rule", "scope.name" or "scope.name#rule"; none when not found.
    const Rule* resolve(const std::string& include, const Context& context) {
        // $self and $base restart from a grammar root with a fresh context, dropping the
        // repositories of the including rule.
        if (include == "$self") return compile(*context.self, Context{context.self, {}});
        if (include == "$base") return compile(*base_, Context{base_, {}});
        if (!include.empty() && include[0] == '#') return repository_rule(include.substr(1), context);
        auto hash = include.find('#');
        // With no '#', substr takes the whole string as the scope name; an unknown scope resolves
        // to nothing.
        auto* grammar = set_.find_by_scope(std::string_view(include).substr(0, hash));
        if (!grammar) return nullptr;
        auto& root = document(*grammar);
        if (hash == std::string::npos) return compile(root, Context{&root, {}});
        Context context_of_grammar{&root, {}};
        if (auto* repository = member(root, "repository")) context_of_grammar.repositories.push_back(repository);
        return repository_rule(include.substr(hash + 1), context_of_grammar);
    }

    const Rule* repository_rule(const std::string& name, const Context& context) {
        // Innermost repository first, so a nested entry hides an outer one of the same name;
        // entries that are not objects are skipped and the search goes on outward.
        for (auto it = context.repositories.rbegin(); it != context.repositories.rend(); ++it) {
            auto found = (*it)->find(name);
            if (found != (*it)->end() && found->is_object()) return compile(*found, context);
        }
        return nullptr;
    }

    const GrammarSet& set_;
    CompiledGrammar& out_;
    const json* base_ = nullptr;
    std::map<const Grammar*, json> documents_;
    std::unordered_map<const json*, Rule*> memo_;
    std::unordered_map<std::string, const Regex*> expressions_;
};

std::unique_ptr<CompiledGrammar> compile_grammar(const GrammarSet& set, const Grammar& grammar) {
    auto compiled = std::make_unique<CompiledGrammar>();
    // The compiler, with its parsed documents and memo, is dropped once compile_base returns;
    // rules hold their own copies of names.
    RuleCompiler(set, *compiled).compile_base(grammar);
    return compiled;
}

}  // namespace textmate
