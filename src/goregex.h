#pragma once
// Go's regular expressions (RE2 syntax, as Go reads them) matched with ICU's engine. The pattern
// is carried over element by element; one that holds anything that can't be carried over exactly,
// or that Go itself refuses, is refused, so the caller can keep to the safe side.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace qel::goregex {

// The pattern in ICU's syntax, matching what Go's matches; none when it can't be carried over.
std::optional<std::string> icu_syntax(std::string_view go_pattern);

// Go's engine matches in linear time, ICU's backtracks, so a pattern such as (a+)+$ could take
// a tenth of a second on each of thousands of paths, or hours on one. ICU counts its work in
// steps (10,000 moves of its matcher, roughly a third of a millisecond): one search may take
// this many, a few thousand times what a usual pattern needs on a usual path...
inline constexpr std::int32_t SEARCH_STEP_LIMIT = 1000;
// ...and all the searches that share one budget together this many, a few seconds' work.
inline constexpr std::int32_t PATTERN_STEP_BUDGET = 10000;

// The steps left to the searches that share it: those of one pattern, or of a list of patterns,
// so that a long list costs no more than one pattern.
class StepBudget {
public:
    bool spent() const { return steps_left_ <= 0; }

private:
    friend class Regex;
    std::int32_t steps_left_ = PATTERN_STEP_BUDGET;
};

class Regex {
public:
    // None when `icu_syntax` refuses the pattern or ICU can't compile it.
    static std::optional<Regex> compile(std::string_view go_pattern);
    // Whether the pattern matches anywhere in the text, as Go's MatchString does; none when ICU's
    // matcher gave up: past the step limit of this search, or of every search so far together, or
    // past its memory limit. Once the budget is spent, every later search gives none. The first
    // form spends the pattern's own budget.
    std::optional<bool> search(std::string_view text) { return search(text, own_budget_); }
    std::optional<bool> search(std::string_view text, StepBudget& budget) const;

private:
    std::shared_ptr<const icu::RegexPattern> pattern_;
    StepBudget own_budget_;
};

}  // namespace qel::goregex
