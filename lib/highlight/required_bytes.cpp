#include "highlight/required_bytes.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace textmate {

namespace {

using Bytes = std::bitset<256>;
// Each set holds bytes of which a match contains at least one; a match meets every set.
using Needs = std::vector<Bytes>;

// Kept per part: enough to rule out most lines, cheap to check on each search.
constexpr std::size_t max_sets = 8;
constexpr std::size_t max_set_size = 16;

Needs single(unsigned char byte) {
    Bytes bytes;
    bytes.set(byte);
    return {bytes};
}

// Sets implied by a smaller one go, then the smallest sets are kept: fewer sets only ask less.
// Each set's order key is made once: alternatives of many words make dozens of sets to sort.
void tidy(Needs& needs) {
    struct Keyed {
        std::size_t count;
        std::string bits;
        const Bytes* set;
    };
    std::vector<Keyed> keyed;
    for (auto& set : needs) {
        if (set.count() <= max_set_size) keyed.push_back(Keyed{set.count(), set.to_string(), &set});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.count != b.count ? a.count < b.count : a.bits < b.bits;
    });
    Needs kept;
    for (auto& [count, bits, set] : keyed) {
        bool implied = std::any_of(kept.begin(), kept.end(), [&](const Bytes& smaller) { return (smaller & ~*set).none(); });
        if (!implied && kept.size() < max_sets) kept.push_back(*set);
    }
    needs = std::move(kept);
}

Needs both(Needs a, const Needs& b) {
    a.insert(a.end(), b.begin(), b.end());
    tidy(a);
    return a;
}

// A match of either part meets, for each pair of their sets, the union of the two.
Needs either(const Needs& a, const Needs& b) {
    Needs unions;
    for (auto& x : a) {
        for (auto& y : b) unions.push_back(x | y);
    }
    tidy(unions);
    return unions;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads a source as Oniguruma's default syntax does, keeping for each part the bytes its matches
// need: a sequence needs what each of its parts needs, alternatives what either of them needs,
// and a part that may be repeated zero times, looks behind or is negated needs nothing.
// Anything unfamiliar marks the reading as failed, which gives no needs at all.
class Reader {
public:
    explicit Reader(std::string_view source) : source_(source) {}

    Needs read() {
        Needs needed = alternatives();
        if (at_ < source_.size()) failed_ = true;
        return failed_ ? Needs() : needed;
    }

private:
    bool more() const { return !failed_ && at_ < source_.size(); }
    char peek(std::size_t ahead = 0) const {
        return at_ + ahead < source_.size() ? source_[at_ + ahead] : '\0';
    }
    bool take(std::string_view text) {
        if (source_.substr(at_, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }
    // Skips past the next `close`, failing when there is none.
    void skip_past(char close) {
        auto end = source_.find(close, at_);
        if (end == std::string_view::npos) failed_ = true;
        at_ = end == std::string_view::npos ? source_.size() : end + 1;
    }

    Needs alternatives() {
        Needs needed = sequence();
        while (more() && peek() == '|') {
            ++at_;
            needed = either(needed, sequence());
        }
        return needed;
    }

    Needs sequence() {
        Needs needed;
        while (more() && peek() != '|' && peek() != ')') {
            Needs part = atom();
            if (repeats_at_least_once()) needed = both(std::move(needed), part);
        }
        return needed;
    }

    // Reads the quantifiers after an atom: false when one of them allows zero repetitions.
    bool repeats_at_least_once() {
        bool at_least_once = true;
        while (more()) {
            char c = peek();
            if (c == '*' || c == '?') {
                at_least_once = false;
                ++at_;
            } else if (c == '+') {
                ++at_;
            } else if (c == '{' && interval_follows()) {
                ++at_;
                at_least_once = at_least_once && peek() >= '1' && peek() <= '9';
                skip_past('}');
            } else {
                break;
            }
        }
        return at_least_once;
    }

    // Whether a '{' here starts {n}, {n,}, {,m} or {n,m}; otherwise it stands for itself.
    bool interval_follows() const {
        std::size_t i = at_ + 1, digits = 0;
        while (i < source_.size() && is_ascii_digit(source_[i])) ++i, ++digits;
        if (i < source_.size() && source_[i] == ',') ++i;
        while (i < source_.size() && is_ascii_digit(source_[i])) ++i, ++digits;
        return digits > 0 && i < source_.size() && source_[i] == '}';
    }

    Needs atom() {
        char c = peek();
        Needs needed;
        if (c == '(') return group();
        if (c == '[') {
            ++at_;
            character_class();
            return needed;
        }
        if (c == '\\') return escape();
        if (c == '*' || c == '+' || c == '?') {
            failed_ = true;
            return needed;
        }
        ++at_;
        auto byte = static_cast<unsigned char>(c);
        // Other characters stand for themselves, except the few that may be syntax: '.', the
        // anchors, and braces and brackets that didn't open anything.
        static constexpr std::string_view not_literal = ".^${}]";
        if (byte < 0x80 && not_literal.find(c) == std::string_view::npos) {
            needed = single(byte);
        } else if (byte >= 0x80) {
            while ((static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++at_;
        }
        return needed;
    }

    Needs group() {
        ++at_;
        Needs none;
        if (take("?#")) {
            skip_past(')');
            return none;
        }
        bool counts = true;
        if (take("?=")) {
        } else if (take("?!") || take("?<=") || take("?<!") || take("?~")) {
            counts = false;
        } else if (take("?:") || take("?>")) {
        } else if (take("?<") || take("?P<")) {
            skip_past('>');
        } else if (take("?'")) {
            skip_past('\'');
        } else if (peek() == '?') {
            return options();
        }
        Needs needed = alternatives();
        if (!take(")")) failed_ = true;
        return counts ? needed : none;
    }

    // (?imx-imx) or (?imx-imx:...): only options that leave characters as they are are followed.
    Needs options() {
        ++at_;
        while (more() && (is_ascii_letter(peek()) || peek() == '-')) {
            char option = peek();
            if (option == 'i' || option == 'x' || (option != 'm' && option != '-')) failed_ = true;
            ++at_;
        }
        if (take(")")) return Needs();
        if (!take(":")) {
            failed_ = true;
            return Needs();
        }
        Needs needed = alternatives();
        if (!take(")")) failed_ = true;
        return needed;
    }

    // Skips a class (after its '['), nested classes included; ']' right at the start is a member.
    void character_class() {
        take("^");
        take("]");
        while (more()) {
            char c = peek();
            ++at_;
            if (c == ']') return;
            if (c == '\\') {
                if (!more()) break;
                ++at_;
            } else if (c == '[') {
                character_class();
            }
        }
        failed_ = true;
    }

    Needs escape() {
        ++at_;
        Needs needed;
        if (!more()) {
            failed_ = true;
            return needed;
        }
        char c = peek();
        ++at_;
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            failed_ = true;
        } else if (!is_ascii_letter(c) && !is_ascii_digit(c)) {
            needed = single(byte);
        } else if (c == 't' || c == 'n' || c == 'r' || c == 'f' || c == 'v') {
            static constexpr std::string_view letters = "tnrfv", controls = "\t\n\r\f\v";
            needed = single(static_cast<unsigned char>(controls[letters.find(c)]));
        } else if (is_ascii_digit(c)) {
            while (is_ascii_digit(peek())) ++at_;
        } else if (c == 'x' || c == 'o') {
            if (peek() == '{') skip_past('}');
            else if (c == 'o') failed_ = true;
            else for (int i = 0; i < 2 && std::isxdigit(static_cast<unsigned char>(peek())); ++i) ++at_;
        } else if (c == 'u') {
            for (int i = 0; i < 4 && std::isxdigit(static_cast<unsigned char>(peek())); ++i) ++at_;
        } else if (c == 'p' || c == 'P') {
            if (peek() == '{') skip_past('}');
            else failed_ = true;
        } else if (c == 'k' || c == 'g') {
            if (take("<")) skip_past('>');
            else if (take("'")) skip_past('\'');
            else failed_ = true;
        } else if (std::string_view("dwshDWSHbBAzZGKRXNOyYae").find(c) == std::string_view::npos) {
            failed_ = true;
        }
        return needed;
    }

    std::string_view source_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace

std::vector<std::string> required_bytes(std::string_view source) {
    std::vector<std::string> sets;
    for (auto& set : Reader(source).read()) {
        std::string bytes;
        for (std::size_t byte = 0; byte < set.size(); ++byte) {
            if (set.test(byte)) bytes += static_cast<char>(byte);
        }
        sets.push_back(std::move(bytes));
    }
    return sets;
}

}  // namespace textmate
