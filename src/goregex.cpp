#include "goregex.h"

#include <unicode/regex.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "text.h"
#include "textutil/textutil.h"

namespace qel::goregex {
namespace {

// The sets RE2 gives its POSIX classes and class escapes: ASCII only, where ICU's are Unicode.
constexpr std::pair<std::u32string_view, std::string_view> ASCII_CLASSES[] = {
    {U"alnum", "0-9A-Za-z"},
    {U"alpha", "A-Za-z"},
    {U"ascii", "\\x{00}-\\x{7F}"},
    {U"blank", "\\x{09}\\x{20}"},
    {U"cntrl", "\\x{00}-\\x{1F}\\x{7F}"},
    {U"digit", "0-9"},
    {U"graph", "\\x{21}-\\x{7E}"},
    {U"lower", "a-z"},
    {U"print", "\\x{20}-\\x{7E}"},
    {U"punct", "\\x{21}-\\x{2F}\\x{3A}-\\x{40}\\x{5B}-\\x{60}\\x{7B}-\\x{7E}"},
    {U"space", "\\x{09}-\\x{0D}\\x{20}"},
    {U"upper", "A-Z"},
    {U"word", "0-9A-Za-z\\x{5F}"},
    {U"xdigit", "0-9A-Fa-f"},
};

constexpr std::pair<char32_t, std::string_view> CLASS_ESCAPES[] = {
    {U'd', "0-9"}, {U's', "\\x{09}\\x{0A}\\x{0C}\\x{0D}\\x{20}"}, {U'w', "0-9A-Za-z\\x{5F}"}};

constexpr std::pair<char32_t, char32_t> CHARACTER_ESCAPES[] = {{U'a', 7}, {U'f', 12}, {U't', 9}, {U'n', 10}, {U'r', 13}, {U'v', 11}};

constexpr std::string_view WORD_CHARACTER = "[0-9A-Za-z\\x{5F}]";

// The steps one search has taken.
struct StepCount {
    mutable std::int32_t steps = 0;
};

// ICU calls it once per step of a search, with the steps taken so far.
UBool keep_step_count(const void* count, std::int32_t steps) {
    static_cast<const StepCount*>(count)->steps = steps;
    return true;
}

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_octal(char32_t c) { return c >= U'0' && c <= U'7'; }
bool is_hex(char32_t c) { return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
bool is_word(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == U'_'; }
bool is_ascii_punctuation(char32_t c) { return c > 0x20 && c < 0x7F && !is_word(c); }

// A character as ICU reads it literally anywhere, in a class or outside one.
std::string literal(char32_t c) {
    if (c < 0x80 && !is_ascii_letter(c) && !is_ascii_digit(c)) return ::fmt::format("\\x{{{:02X}}}", static_cast<std::uint32_t>(c));
    std::string text;
    textutil::append_utf8(text, c);
    return text;
}

// The set of \d, \s or \w; `negated` set for \D, \S or \W.
std::optional<std::string_view> class_escape(char32_t c, bool& negated) {
    negated = c >= U'A' && c <= U'Z';
    const char32_t lower = negated ? c - U'A' + U'a' : c;
    for (const auto& [letter, set] : CLASS_ESCAPES) {
        if (letter == lower) return set;
    }
    return std::nullopt;
}

// Reads the pattern and writes its ICU form; each step answers false for what it can't carry over.
class Translator {
public:
    explicit Translator(std::vector<char32_t> pattern) : in_(std::move(pattern)) {}

    std::optional<std::string> run() {
        while (at_ < in_.size()) {
            if (!element()) return std::nullopt;
        }
        return out_;
    }

private:
    std::vector<char32_t> in_;
    std::size_t at_ = 0;
    std::string out_;
    // Whether the last element written can take a repetition.
    bool repeatable_ = false;

    bool at(char32_t c, std::size_t ahead = 0) const { return at_ + ahead < in_.size() && in_[at_ + ahead] == c; }

    // The position of the next `c` from `from`, or the end.
    std::size_t find(char32_t c, std::size_t from) const {
        return static_cast<std::size_t>(std::find(in_.begin() + static_cast<std::ptrdiff_t>(std::min(from, in_.size())), in_.end(), c) -
                                        in_.begin());
    }

    // Whether every character from `from` to `to` passes `test`.
    bool all_of(std::size_t from, std::size_t to, bool (*test)(char32_t)) const {
        return std::all_of(in_.begin() + static_cast<std::ptrdiff_t>(from), in_.begin() + static_cast<std::ptrdiff_t>(to), test);
    }

    std::string text(std::size_t from, std::size_t to) const {
        std::string out;
        for (std::size_t i = from; i < to; ++i) textutil::append_utf8(out, in_[i]);
        return out;
    }

    // The number the digits from `from` to `to` stand for in `base`; at most 8 of them, which the
    // caller has checked.
    std::uint32_t number_value(std::size_t from, std::size_t to, int base) const {
        const std::string digits = text(from, to);
        std::uint32_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        return value;
    }

    void write(std::string_view text, bool repeatable) {
        out_ += text;
        repeatable_ = repeatable;
    }

    bool element() {
        const char32_t c = in_[at_++];
        switch (c) {
            case U'\\':
                return escape();
            case U'[':
                return char_class();
            case U'(':
                return group();
            case U')':
            case U'^':
            case U'$':
            case U'.':
                write(std::string(1, static_cast<char>(c)), c == U')' || c == U'.');
                return true;
            case U'|':
                write("|", false);
                return true;
            case U'*':
            case U'+':
            case U'?':
                return repetition(std::string(1, static_cast<char>(c)));
            case U'{': {
                --at_;
                const Repeat repeat = counted_repeat();
                if (repeat.form == Repeat::refused) return false;
                if (repeat.form == Repeat::valid) return repetition(repeat.text);
                ++at_;
                break;
            }
            default:
                break;
        }
        write(literal(c), true);
        return true;
    }

    struct Repeat {
        enum Form { literal, valid, refused } form = literal;
        std::string text;
    };

    // {n}, {n,} or {n,m} at the position, taken when valid; RE2 reads any other '{' literally, a
    // number with a leading zero included, and refuses counts over 1000.
    Repeat counted_repeat() {
        std::size_t end = at_ + 1;
        // -1 for a number too long to count, as Go's parseInt gives.
        const auto number = [&]() -> std::optional<int> {
            const std::size_t start = end;
            while (end < in_.size() && is_ascii_digit(in_[end])) ++end;
            if (end == start || (in_[start] == U'0' && end - start > 1)) return std::nullopt;
            return end - start > 8 ? -1 : static_cast<int>(number_value(start, end, 10));
        };
        const auto low = number();
        if (!low) return {};
        std::optional<int> high = low;
        if (end < in_.size() && in_[end] == U',') {
            ++end;
            high = end < in_.size() && in_[end] == U'}' ? std::optional(1000) : number();
            if (!high) return {};
        }
        if (end >= in_.size() || in_[end] != U'}') return {};
        Repeat repeat{Repeat::valid, text(at_, end + 1)};
        at_ = end + 1;
        if (*low < 0 || *high < 0 || *low > 1000 || *high > 1000 || *high < *low) repeat.form = Repeat::refused;
        return repeat;
    }

    bool repetition(const std::string& operator_text) {
        if (!repeatable_) return false;
        out_ += operator_text;
        if (at(U'?')) {
            ++at_;
            out_ += '?';
        }
        repeatable_ = false;
        // RE2 refuses a repetition of a repetition, which ICU would take for a possessive one.
        if (at(U'*') || at(U'+') || at(U'?')) return false;
        if (at(U'{')) {
            const std::size_t before = at_;
            const bool counted = counted_repeat().form != Repeat::literal;
            at_ = before;
            return !counted;
        }
        return true;
    }

    bool group() {
        if (!at(U'?')) {
            write("(", false);
            return true;
        }
        ++at_;
        if (at(U'P') && at(U'<', 1)) {
            at_ += 2;
            const std::size_t close = find(U'>', at_);
            if (close == in_.size() || close == at_ || !all_of(at_, close, is_word)) return false;
            at_ = close + 1;
            write("(", false);
            return true;
        }
        // Flags, as in (?i) and (?i-s:...), or none, as in (?:...) and (?); U (ungreedy) has no
        // counterpart.
        std::string flags;
        while (at_ < in_.size() && (in_[at_] == U'i' || in_[at_] == U'm' || in_[at_] == U's' || in_[at_] == U'-')) {
            if (in_[at_] == U'-' && flags.find('-') != std::string::npos) return false;
            flags += static_cast<char>(in_[at_++]);
        }
        if (flags.ends_with('-') || !(at(U')') || at(U':'))) return false;
        const bool scoped = at(U':');
        ++at_;
        write(flags.empty() && !scoped ? "" : ::fmt::format("(?{}{}", flags, scoped ? ":" : ")"), false);
        return true;
    }

    // \pL, \p{Greek} or \p{^Greek} after the 'p' or 'P', in ICU's form.
    std::optional<std::string> property(bool negated) {
        std::size_t from = at_;
        std::size_t to = at_ + 1;
        if (at(U'{')) {
            from = at_ + 1;
            to = find(U'}', at_);
            if (to == in_.size()) return std::nullopt;
            if (from < to && in_[from] == U'^') {
                negated = !negated;
                ++from;
            }
            at_ = to + 1;
        } else {
            if (at_ >= in_.size() || !is_ascii_letter(in_[at_])) return std::nullopt;
            at_ = to;
        }
        if (from == to || !all_of(from, to, is_word)) return std::nullopt;
        return ::fmt::format("\\{}{{{}}}", negated ? 'P' : 'p', text(from, to));
    }

    // A character written with an escape, after the backslash; none for any other escape.
    std::optional<char32_t> escaped_character() {
        if (at_ >= in_.size()) return std::nullopt;
        const char32_t c = in_[at_];
        for (const auto& [letter, value] : CHARACTER_ESCAPES) {
            if (c == letter) {
                ++at_;
                return value;
            }
        }
        if (is_octal(c)) {
            // \0, \012 or \123; a digit 1-7 alone would be a back reference, which RE2 refuses.
            std::size_t end = at_ + 1;
            while (end < in_.size() && end < at_ + 3 && is_octal(in_[end])) ++end;
            if (c != U'0' && end == at_ + 1) return std::nullopt;
            const char32_t value = number_value(at_, end, 8);
            at_ = end;
            return value;
        }
        if (c == U'x') {
            std::size_t from = at_ + 1;
            std::size_t to = from + 2;
            std::size_t after = to;
            if (at(U'{', 1)) {
                from = at_ + 2;
                to = find(U'}', from);
                after = to + 1;
            }
            if (to > in_.size() || to == from || to - from > 8 || !all_of(from, to, is_hex)) return std::nullopt;
            const char32_t value = number_value(from, to, 16);
            if (value > 0x10FFFF) return std::nullopt;
            at_ = after;
            return value;
        }
        if (is_ascii_punctuation(c)) {
            ++at_;
            return c;
        }
        return std::nullopt;
    }

    bool escape() {
        if (at_ >= in_.size()) return false;
        const char32_t c = in_[at_];
        bool negated = false;
        if (const auto set = class_escape(c, negated)) {
            ++at_;
            write(::fmt::format("[{}{}]", negated ? "^" : "", *set), true);
            return true;
        }
        switch (c) {
            case U'A':
            case U'z':
                ++at_;
                write(c == U'A' ? "\\A" : "\\z", false);
                return true;
            case U'b':
                ++at_;
                write(::fmt::format("(?:(?<={0})(?!{0})|(?<!{0})(?={0}))", WORD_CHARACTER), false);
                return true;
            case U'B':
                ++at_;
                write(::fmt::format("(?:(?<={0})(?={0})|(?<!{0})(?!{0}))", WORD_CHARACTER), false);
                return true;
            case U'Q': {
                const std::size_t from = at_ + 1;
                std::size_t to = from;
                while (to < in_.size() && !(in_[to] == U'\\' && to + 1 < in_.size() && in_[to + 1] == U'E')) ++to;
                std::string quoted;
                for (std::size_t i = from; i < to; ++i) quoted += literal(in_[i]);
                at_ = std::min(to + 2, in_.size());
                // Go reads the quoted text as characters one by one: a repetition after it takes
                // the last, and after an empty one it takes what came before.
                if (!quoted.empty()) write(quoted, true);
                return true;
            }
            case U'p':
            case U'P': {
                ++at_;
                const auto written = property(c == U'P');
                if (!written) return false;
                write(*written, true);
                return true;
            }
            default:
                break;
        }
        const auto value = escaped_character();
        if (!value) return false;
        write(literal(*value), true);
        return true;
    }

    // A member of a class that stands for one character, as a range's end is.
    std::optional<char32_t> class_character() {
        if (at_ >= in_.size()) return std::nullopt;
        if (in_[at_] != U'\\') return in_[at_++];
        ++at_;
        return escaped_character();
    }

    // The members of a class after its '[', each written so ICU reads no set operation in them.
    bool char_class() {
        std::string members;
        if (at(U'^')) {
            ++at_;
            members += '^';
        }
        for (bool first = true; first || !at(U']'); first = false) {
            if (at_ >= in_.size()) return false;
            if (at(U'[') && at(U':', 1)) {
                std::size_t close = at_ + 2;
                while (close + 1 < in_.size() && !(in_[close] == U':' && in_[close + 1] == U']')) ++close;
                if (close + 1 >= in_.size()) return false;
                std::u32string_view name(in_.data() + at_ + 2, close - at_ - 2);
                const bool negated = name.starts_with(U'^');
                if (negated) name.remove_prefix(1);
                const auto found = std::ranges::find(ASCII_CLASSES, name, &std::pair<std::u32string_view, std::string_view>::first);
                if (found == std::end(ASCII_CLASSES)) return false;
                members += negated ? ::fmt::format("[^{}]", found->second) : std::string(found->second);
                at_ = close + 2;
                continue;
            }
            if (at(U'\\') && at_ + 1 < in_.size()) {
                const char32_t next = in_[at_ + 1];
                bool negated = false;
                if (const auto set = class_escape(next, negated)) {
                    at_ += 2;
                    members += negated ? ::fmt::format("[^{}]", *set) : std::string(*set);
                    continue;
                }
                if (next == U'p' || next == U'P') {
                    at_ += 2;
                    const auto written = property(next == U'P');
                    if (!written) return false;
                    members += *written;
                    continue;
                }
            }
            const auto low = class_character();
            if (!low) return false;
            if (at(U'-') && at_ + 1 < in_.size() && in_[at_ + 1] != U']') {
                ++at_;
                const auto high = class_character();
                if (!high || *high < *low) return false;
                members += ::fmt::format("{}-{}", literal(*low), literal(*high));
                continue;
            }
            members += literal(*low);
        }
        ++at_;
        write(::fmt::format("[{}]", members), true);
        return true;
    }
};

}  // namespace

std::optional<std::string> icu_syntax(std::string_view go_pattern) {
    // Go refuses a pattern that isn't UTF-8.
    if (!text::is_valid_utf8(go_pattern)) return std::nullopt;
    return Translator(text::code_points(go_pattern)).run();
}

std::optional<Regex> Regex::compile(std::string_view go_pattern) {
    const std::optional<std::string> translated = icu_syntax(go_pattern);
    if (!translated) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    // Only a line feed ends a line, as in Go.
    std::shared_ptr<const icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(*translated), UREGEX_UNIX_LINES, where, status));
    if (U_FAILURE(status) || !pattern) return std::nullopt;
    Regex regex;
    regex.pattern_ = std::move(pattern);
    return regex;
}

std::optional<bool> Regex::search(std::string_view text, StepBudget& budget) const {
    // A time limit of 0 would be none at all.
    if (budget.spent()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(subject, status));
    if (!matcher) return std::nullopt;
    StepCount taken;
    matcher->setMatchCallback(keep_step_count, &taken, status);
    matcher->setTimeLimit(std::min(SEARCH_STEP_LIMIT, budget.steps_left_), status);
    const bool found = U_SUCCESS(status) && matcher->find(status);
    budget.steps_left_ -= taken.steps;
    if (U_FAILURE(status)) return std::nullopt;
    return found;
}

}  // namespace qel::goregex
