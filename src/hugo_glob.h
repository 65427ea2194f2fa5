#pragma once
// The globs of Hugo's file filters (a mount's includeFiles and excludeFiles), as Hugo 0.111 reads
// them with Go's gobwas/glob: '*' and '?' stay inside one '/'-separated segment, '**' crosses
// them, [abc], [!abc] and [a-c] are classes, {a,b} alternatives and '\' quotes the next character.
// Pattern and path are compared in lower case, both with a leading '/'.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::hugo {

class HugoGlob {
public:
    // None when Hugo would refuse the pattern, or it has too many alternatives to try.
    static std::optional<HugoGlob> compile(std::string_view pattern);
    bool match(std::string_view path) const;

    struct Token {
        enum class Kind { literal, any, star, super, class_of } kind = Kind::literal;
        char literal = 0;
        // For a class: (low, high) byte ranges, and whether it is negated.
        std::vector<std::pair<char, char>> ranges;
        bool negated = false;
    };

private:
    // One token list per alternative, the braces expanded.
    std::vector<std::vector<Token>> alternatives_;
};

// What a mount lets through, as Hugo's filename filter decides: a path that an include pattern
// matches; else, when there are include patterns, a folder on the way to one; else any path that
// no exclude pattern matches. A folder a mount doesn't let through is not walked.
class HugoFileFilter {
public:
    // None when a pattern can't be compiled.
    static std::optional<HugoFileFilter> compile(std::span<const std::string> include, std::span<const std::string> exclude);
    // `path` is below the mount's source, '/'-separated; its folders must each pass too.
    bool lets_through(std::string_view path) const;

private:
    bool matches(std::string_view path, bool folder) const;

    std::vector<HugoGlob> include_;
    std::vector<HugoGlob> folders_to_include_;
    std::vector<HugoGlob> exclude_;
};

}  // namespace qel::hugo
