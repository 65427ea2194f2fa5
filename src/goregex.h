#pragma once
// Go's regular expressions (RE2 syntax, as Go reads them) matched with ICU's engine. The pattern
// is carried over element by element; one that holds anything that can't be carried over exactly,
// or that Go itself refuses, is refused, so the caller can keep to the safe side.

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

class Regex {
public:
    // None when `icu_syntax` refuses the pattern or ICU can't compile it.
    static std::optional<Regex> compile(std::string_view go_pattern);
    // Whether the pattern matches anywhere in the text, as Go's MatchString does; none when ICU's
    // matcher gave up, past its step or memory limit.
    std::optional<bool> search(std::string_view text) const;

private:
    std::shared_ptr<const icu::RegexPattern> pattern_;
};

}  // namespace qel::goregex
