#pragma once
// The TextMate tokenizer: cuts lines into tokens, each under a stack of scopes, with the parse
// state running on from one line to the next.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "highlight/grammar.h"
#include "highlight/regex.h"
#include "highlight/rules.h"

namespace textmate {

// One scope (such as "keyword.control.python") on top of its enclosing scopes. Scope lists are
// shared between tokens; two tokens in the same scope share the same node.
struct Scope {
    std::shared_ptr<const Scope> parent;
    std::string name;
    std::size_t depth = 1;  // the outermost scope has depth 1
};
using ScopePtr = std::shared_ptr<const Scope>;

// The text from the previous token's end (or the line's start) up to `end`, under `scopes`.
struct Token {
    std::size_t end = 0;
    ScopePtr scopes;
};

// How the tokenizer searches: `shortcut` answers from earlier searches in the same line and
// skips expressions whose required bytes the rest of the line lacks; `full` runs every search,
// for checking that the shortcuts change nothing.
enum class Searches { shortcut, full };

class Tokenizer {
public:
    explicit Tokenizer(const Grammar& grammar, Searches searches = Searches::shortcut);

    // Tokenizes one line, which keeps its line feed (a last line may lack one). The tokens
    // cover the line. False when an expression of the grammar can't be compiled; error()
    // then says which. A line that takes too much work is finished under its current scopes,
    // and so is every line after it.
    bool tokenize_line(std::string_view line, std::vector<Token>& tokens);
    const std::string& error() const { return error_; }

private:
    struct Frame {
        const Rule* rule = nullptr;
        ScopePtr name_scopes;
        ScopePtr content_scopes;
        const Regex* end = nullptr;  // the rule's end or while, back-references filled in
        std::size_t enter_position = std::string_view::npos;
        std::size_t anchor_position = std::string_view::npos;
        bool begin_reached_line_end = false;
    };
    struct Found;
    struct Line;
    struct Run;
    // Where the best match found so far starts, and its expression's place in the order in which
    // expressions win ties.
    struct Earliest {
        std::size_t position = std::string_view::npos;
        std::size_t order = 0;
    };
    // Where expressions matched in one text: an expression that matched at or after a later
    // position (or found nothing) gives the same answer when searched from there again.
    class SearchMemory {
    public:
        struct Entry {
            std::uintptr_t key = 0;
            std::size_t generation = 0;  // entries of older generations are free
            std::size_t from = 0;
            bool found = false;
            std::size_t none_before = 0;  // without a match: none starts in [from, none_before)
            Groups groups;
        };
        // A table is taken from those that earlier memories on this thread gave back, and given
        // back at the end: a fresh table costs more to allocate and touch than the searches that
        // one short code block saves.
        SearchMemory();
        ~SearchMemory();
        SearchMemory(SearchMemory&&) noexcept = default;
        SearchMemory& operator=(SearchMemory&&) noexcept = default;
        void clear() {
            ++generation_;
            used_ = 0;
            live_used_ = 0;
        }
        const Entry* find(std::uintptr_t key) const;
        void store(std::uintptr_t key, std::size_t from, std::size_t none_before, bool found, const Groups& groups);
        // One of a rule set's expressions that may still match in the text.
        struct LiveExpression {
            std::size_t order;  // its place in the order in which expressions win ties
            const Regex* regex;
            bool late;  // searched after the others
        };
        // The expressions of a rule set (its end given apart) that may still match in this text,
        // or null before the first scan of it makes them.
        std::vector<LiveExpression>* live_expressions(const Rule* rule, const Regex* end);
        std::vector<LiveExpression>& add_live_expressions(const Rule* rule, const Regex* end);

    private:
        struct Live {
            const Rule* rule = nullptr;
            const Regex* end = nullptr;
            std::vector<LiveExpression> expressions;
        };
        struct Table {
            std::vector<Entry> entries;  // open addressing, a power of two
            std::size_t generation = 0;  // the last generation used in it
            std::vector<Live> live;
        };
        static std::vector<Table>& spare_tables();
        std::size_t slot_of(std::uintptr_t key) const;
        void grow();

        std::vector<Entry> entries_;
        std::size_t generation_ = 1;
        std::size_t used_ = 0;
        std::vector<Live> live_;  // the first live_used_ belong to this text, the rest are spare
        std::size_t live_used_ = 0;
    };

    std::size_t check_while_rules(Run& run, std::size_t& position, bool& first_line);
    void tokenize_run(Run& run, std::vector<Frame>& stack, std::size_t position, bool first_line,
                      std::size_t anchor);
    bool scan(Run& run, const Frame& frame, std::size_t position, bool first_line, std::size_t anchor,
              Found& found);
    void scan_injections(Run& run, const Frame& frame, std::size_t position, bool first_line, bool at_anchor,
                         Found& found, std::size_t& best);
    bool find_earliest(Run& run, const Regex& regex, std::size_t order, std::size_t position, bool first_line,
                       bool at_anchor, Found& found, Earliest& best);
    bool search(Run& run, const Regex& regex, std::size_t position, bool first_line, bool at_anchor,
                Groups& groups, std::size_t limit = std::string_view::npos);
    void handle_captures(Run& run, const ScopePtr& base, const CaptureRules& captures, const Groups& groups,
                         bool first_line);
    const Regex* end_expression(const Rule& rule, std::string_view text, const Groups& groups);

    const CompiledGrammar* rules_;
    Searches searches_;
    std::vector<Frame> stack_;
    bool first_line_ = true;
    bool out_of_work_ = false;
    std::vector<std::string_view> scope_names_;
    std::vector<std::size_t> deferred_;
    Groups scratch_groups_;
    std::string buffer_;
    std::string error_;
    SearchSpace space_;
    SearchMemory line_memory_;
    // A set of expressions: open addressing in a power-of-two table, cheaper to ask than a
    // node-based set on every search.
    class ExpressionSet {
    public:
        bool contains(const Regex* regex) const { return slots_[slot_of(regex)] == regex; }
        void insert(const Regex* regex);

    private:
        std::size_t slot_of(const Regex* regex) const;
        std::vector<const Regex*> slots_ = std::vector<const Regex*>(64);
        std::size_t used_ = 0;
    };

    // Expressions with required bytes of which a search here ended within the backtracking limits.
    ExpressionSet well_behaved_;
    // End expressions with the begin's captures filled in, by source.
    std::unordered_map<std::string, std::unique_ptr<Regex>> resolved_ends_;
};

}  // namespace textmate
