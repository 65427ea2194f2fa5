#pragma once
// A grammar's rules with every include resolved: the graph the tokenizer walks.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "highlight/regex.h"
#include "highlight/selector.h"

namespace textmate {

class Grammar;
class GrammarSet;
struct Rule;

// The scope, content scope and nested patterns given to one capture group.
struct CaptureRule {
    std::string name;
    std::string content_name;
    const Rule* patterns = nullptr;  // set when the captured text is tokenized again
};
using CaptureRules = std::vector<CaptureRule>;  // indexed by group number

struct Rule {
    enum class Kind { match, begin_end, begin_while, patterns };
    Kind kind = Kind::patterns;
    std::string name;          // may refer to groups as $1 or ${1:/downcase}
    std::string content_name;  // begin rules: the scope between begin and end
    const Regex* match = nullptr;  // match, or begin
    const Regex* end = nullptr;    // end, or while; none never matches
    CaptureRules captures;         // match captures, or begin captures
    CaptureRules end_captures;     // end captures, or while captures
    bool end_pattern_last = false;
    std::vector<const Rule*> patterns;

    // What the tokenizer searches inside this rule: the patterns with nested pattern lists
    // flattened, as match, begin/end and begin/while rules only; made on first use.
    const std::vector<const Rule*>& scan() const;

private:
    mutable std::once_flag scan_once_;
    mutable std::vector<const Rule*> scan_;
};

// Patterns that a grammar adds wherever the scope stack matches a selector.
struct Injection {
    ScopeMatcher matcher;
    int priority = 0;  // ordered by priority; -1 wins ties with the grammar's own patterns
    const Rule* rule = nullptr;
};

class CompiledGrammar {
public:
    const Rule& root() const { return *root_; }
    const std::vector<Injection>& injections() const { return injections_; }
    const std::string& scope_name() const { return scope_name_; }
    // Every distinct expression of the rules, for checks.
    const std::deque<Regex>& expressions() const { return expressions_; }

private:
    friend class RuleCompiler;
    std::deque<Rule> rules_;
    std::deque<Regex> expressions_;
    std::vector<Injection> injections_;
    const Rule* root_ = nullptr;
    std::string scope_name_;
};

// Compiles `grammar` and every grammar it reaches through includes; `$base` is `grammar`.
std::unique_ptr<CompiledGrammar> compile_grammar(const GrammarSet& set, const Grammar& grammar);

}  // namespace textmate
