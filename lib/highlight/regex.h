#pragma once
// Oniguruma regular expressions as TextMate grammars use them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/required_bytes.h"

namespace textmate {

// Byte ranges of a match: group 0 is the whole match; an unmatched group has begin == npos.
struct Group {
    std::size_t begin = std::string_view::npos;
    std::size_t end = std::string_view::npos;
    bool matched() const { return begin != std::string_view::npos; }
};
using Groups = std::vector<Group>;

// gave_up: the search hit its backtracking limit and is taken as finding nothing.
// out_of_time: the search was stopped at the space's deadline.
enum class SearchStatus { found, not_found, gave_up, out_of_time, error };

// Reusable per-thread search space: the Oniguruma region, the retry limits that keep one
// search from backtracking without end, and the time by which every search must end.
class SearchSpace {
public:
    SearchSpace();
    ~SearchSpace();
    SearchSpace(const SearchSpace&) = delete;
    SearchSpace& operator=(const SearchSpace&) = delete;

    void set_deadline(std::chrono::steady_clock::time_point deadline);

private:
    friend class Regex;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// One grammar expression, compiled on first use. \A matches only on the first line of the text
// and \G only at the anchor position; the variants in which they must not match have them
// replaced by a character that lines never hold, so up to four variants exist. Each has a second
// compiled form, for long texts, that stops a search at the search space's deadline.
class Regex {
public:
    explicit Regex(std::string source);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::string& source() const { return source_; }
    bool has_back_references() const { return has_back_references_; }
    // Bytes every match contains (see ExpressionBytes).
    const std::vector<std::string>& required_bytes() const { return bytes_.required; }
    // Which of the up to four variants a search under these conditions uses (0 to 3).
    int variant(bool first_line, bool at_anchor) const {
        return (has_a_anchor_ && first_line ? 1 : 0) | (has_g_anchor_ && at_anchor ? 2 : 0);
    }
    // Whether the variant used for these conditions depends on where the search starts.
    bool depends_on_start(bool at_anchor) const { return at_anchor && has_g_anchor_; }
    // Searches text[start, end) where end is the text's size; the text before start stays
    // visible to look-behinds. Fills groups on success; compile failures give error.
    SearchStatus search(std::string_view text, std::size_t start, bool first_line, bool at_anchor,
                        SearchSpace& space, Groups& groups) const;
    // Finds the first match that starts before `limit` (below the text's size), trying only
    // starts whose byte may begin a match: where a match is needed only if it comes before one
    // already found, this is much less work than a search through the rest of the text. Not for
    // \G searched at the anchor, where the start is the anchor.
    SearchStatus search_before(std::string_view text, std::size_t start, std::size_t limit, bool first_line,
                               bool at_anchor, SearchSpace& space, Groups& groups) const;
    // The compile error of the variant, or empty when the expression compiles.
    std::string compile_error(bool first_line, bool at_anchor) const;

    // The source with each back-reference \N replaced by group N of `captured`, escaped.
    std::string with_back_references(std::string_view text, const Groups& captured) const;

private:
    void* compiled(int variant) const;
    void* compiled_for(std::string_view text, std::size_t start, bool first_line, bool at_anchor) const;

    std::string source_;
    bool has_a_anchor_ = false;
    bool has_g_anchor_ = false;
    bool has_back_references_ = false;
    ExpressionBytes bytes_;
    // Indexed by variant(), plus 4 for the form that long searches use (see search()).
    mutable std::atomic<void*> variants_[8] = {};  // Oniguruma's regex_t
    mutable std::atomic<bool> failed_[8] = {};
};

}  // namespace textmate
