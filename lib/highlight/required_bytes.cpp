#include "highlight/required_bytes.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cstddef>
#include <optional>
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

// Sets implied by a smaller one go, then the smallest sets are kept: fewer sets only ask less.
// Sets are kept in a fixed order, whatever order they were found in: by size, then by their bytes
// from the highest down. Each set's key is made once; alternatives of many words make dozens of sets.
void tidy(Needs& needs) {
    struct Keyed {
        std::size_t count;
        std::array<unsigned long long, 4> words;  // the highest bytes first
        const Bytes* set;
    };
    static const Bytes word_mask(~0ull);
    std::vector<Keyed> keyed;
    for (auto& set : needs) {
        Keyed key{set.count(), {}, &set};
        if (key.count > max_set_size) continue;
        for (std::size_t i = 0; i < key.words.size(); ++i) key.words[i] = ((set >> (64 * (3 - i))) & word_mask).to_ullong();
        keyed.push_back(key);
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.count != b.count ? a.count < b.count : a.words < b.words;
    });
    Needs kept;
    for (const Keyed& key : keyed) {
        const Bytes& set = *key.set;
        bool implied = std::any_of(kept.begin(), kept.end(), [&](const Bytes& smaller) { return (smaller & ~set).none(); });
        if (!implied && kept.size() < max_sets) kept.push_back(set);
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

Bytes bytes_between(unsigned char first, unsigned char last) {
    Bytes bytes;
    for (unsigned byte = first; byte <= last; ++byte) bytes.set(byte);
    return bytes;
}

Bytes bytes_of(std::string_view members) {
    Bytes bytes;
    for (char c : members) bytes.set(static_cast<unsigned char>(c));
    return bytes;
}

// Bytes that start or continue characters beyond ASCII: every class and property may hold some.
const Bytes& beyond_ascii() {
    static const Bytes bytes = bytes_between(0x80, 0xFF);
    return bytes;
}

Bytes every_byte() { return Bytes().set(); }

// The ASCII members of a class escape (\d \w \s \h) or of a named class; none when unknown.
std::optional<Bytes> ascii_members(std::string_view name) {
    Bytes digits = bytes_between('0', '9'), upper = bytes_between('A', 'Z'), lower = bytes_between('a', 'z');
    if (name == "d" || name == "digit") return digits;
    if (name == "w" || name == "word") return digits | upper | lower | bytes_of("_");
    if (name == "s" || name == "space") return bytes_of(" \t\n\v\f\r");
    if (name == "h" || name == "xdigit") return digits | bytes_between('A', 'F') | bytes_between('a', 'f');
    if (name == "alpha") return upper | lower;
    if (name == "alnum") return digits | upper | lower;
    if (name == "upper") return upper;
    if (name == "lower") return lower;
    if (name == "blank") return bytes_of(" \t");
    return std::nullopt;
}

// The ASCII bytes an escape \c stands for, as a character or a class of them (\d \W ...);
// none when it stands for something else.
std::optional<Bytes> escaped_bytes(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return std::nullopt;
    if (!is_ascii_letter(c) && !is_ascii_digit(c)) return Bytes().set(byte);
    static constexpr std::string_view letters = "tnrfv", controls = "\t\n\r\f\v";
    if (auto at = letters.find(c); at != std::string_view::npos) return Bytes().set(static_cast<unsigned char>(controls[at]));
    if (std::string_view("dwsh").find(c) != std::string_view::npos) return ascii_members(std::string_view(&c, 1));
    if (std::string_view("DWSH").find(c) != std::string_view::npos) {
        char lower = static_cast<char>(c - 'A' + 'a');
        return ~*ascii_members(std::string_view(&lower, 1));
    }
    return std::nullopt;
}

bool is_class_escape(char c) { return std::string_view("dwshDWSH").find(c) != std::string_view::npos; }

// The byte of a set that holds one byte.
std::optional<unsigned char> only_byte(const std::optional<Bytes>& bytes) {
    if (!bytes || bytes->count() != 1) return std::nullopt;
    unsigned char byte = 0;
    while (!(*bytes)[byte]) ++byte;
    return byte;
}

// What the reader keeps of each part of an expression.
struct Part {
    Needs needs;                  // every match meets each set
    Bytes first;                  // bytes a match may begin with, or the byte a look-ahead sees there
    bool may_be_empty = true;     // a match may take no byte (and say nothing of the byte where it is)
    Bytes last;                   // bytes a match may end with
    bool may_end_empty = true;    // a match may take no byte (look-aheads count as none here)
    Bytes before = every_byte();  // bytes that may stand just before where a match begins
    bool zero_width = true;       // no match takes a byte
};

Part zero_width() { return Part{}; }
Part one_of(Bytes bytes) { return Part{{}, bytes, false, bytes, false, every_byte(), false}; }
// A character given by its byte, or by one of a few bytes: matches need one of them.
Part literal(Bytes bytes) {
    Part part = one_of(bytes);
    part.needs = {bytes};
    return part;
}
// Some text, perhaps none: nothing is known of it.
Part anything() { return Part{{}, every_byte(), true, every_byte(), true, every_byte(), false}; }

// Reads a source as Oniguruma's default syntax does, keeping for each part the bytes its matches
// need: a sequence needs what each of its parts needs, alternatives what either of them needs,
// and a part that may be repeated zero times, looks behind or is negated needs nothing. A part
// also keeps the bytes a match may begin with.
// Anything unfamiliar marks the reading as failed, which gives no needs and any first byte.
class Reader {
public:
    explicit Reader(std::string_view source) : source_(source) {}

    Part read() {
        Part whole = alternatives();
        if (at_ < source_.size()) failed_ = true;
        return failed_ ? anything() : whole;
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

    Part alternatives() {
        Part whole = sequence();
        while (more() && peek() == '|') {
            ++at_;
            Part other = sequence();
            whole.needs = either(whole.needs, other.needs);
            whole.first |= other.first;
            whole.may_be_empty = whole.may_be_empty || other.may_be_empty;
            whole.last |= other.last;
            whole.may_end_empty = whole.may_end_empty || other.may_end_empty;
            whole.before |= other.before;
            whole.zero_width = whole.zero_width && other.zero_width;
        }
        return whole;
    }

    Part sequence() {
        Part whole = zero_width();
        while (more() && peek() != '|' && peek() != ')') {
            Part part = atom();
            bool at_least_once = repeats_at_least_once();
            if (at_least_once) whole.needs = both(std::move(whole.needs), part.needs);
            if (whole.may_be_empty) whole.first |= part.first;
            whole.may_be_empty = whole.may_be_empty && (part.may_be_empty || !at_least_once);
            bool may_end_empty = part.may_end_empty || !at_least_once;
            whole.last = may_end_empty ? whole.last | part.last : part.last;
            whole.may_end_empty = whole.may_end_empty && may_end_empty;
            // What must stand before the part holds before the match while nothing came before it.
            if (whole.zero_width && at_least_once) whole.before &= part.before;
            whole.zero_width = whole.zero_width && part.zero_width;
        }
        return whole;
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

    Part atom() {
        char c = peek();
        if (c == '(') return group();
        if (c == '[') {
            ++at_;
            return one_of(character_class());
        }
        if (c == '\\') return escape();
        if (c == '*' || c == '+' || c == '?') {
            failed_ = true;
            return anything();
        }
        ++at_;
        auto byte = static_cast<unsigned char>(c);
        if (c == '^' || c == '$') return zero_width();
        // Other characters stand for themselves, except '.' and braces and brackets that may
        // be syntax.
        static constexpr std::string_view not_literal = ".{}]";
        if (byte < 0x80 && not_literal.find(c) == std::string_view::npos) return literal(Bytes().set(byte));
        while ((static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++at_;
        return one_of(byte < 0x80 ? every_byte() : Bytes().set(byte));
    }

    Part group() {
        ++at_;
        if (take("?#")) {
            skip_past(')');
            return zero_width();
        }
        enum class Kind { consuming, looking_ahead, looking_behind, zero_width, absent } kind = Kind::consuming;
        if (take("?=")) {
            kind = Kind::looking_ahead;
        } else if (take("?<=")) {
            kind = Kind::looking_behind;
        } else if (take("?!") || take("?<!")) {
            kind = Kind::zero_width;
        } else if (take("?~")) {
            kind = Kind::absent;
        } else if (take("?:") || take("?>")) {
        } else if (take("?<") || take("?P<")) {
            skip_past('>');
        } else if (take("?'")) {
            skip_past('\'');
        } else if (peek() == '?') {
            return options();
        }
        Part inside = alternatives();
        if (!take(")")) failed_ = true;
        if (kind == Kind::absent) return anything();
        if (kind == Kind::consuming) return inside;
        Part part = zero_width();
        if (kind == Kind::looking_ahead) {
            part.needs = inside.needs;
            part.first = inside.first;
            part.may_be_empty = inside.may_be_empty;
            part.before = inside.before;
        } else if (kind == Kind::looking_behind && !inside.may_end_empty) {
            part.before = inside.last;
        }
        return part;
    }

    // (?imx-imx) or (?imx-imx:...): only options that leave characters as they are are followed.
    Part options() {
        ++at_;
        while (more() && (is_ascii_letter(peek()) || peek() == '-')) {
            char option = peek();
            if (option == 'i' || option == 'x' || (option != 'm' && option != '-')) failed_ = true;
            ++at_;
        }
        if (take(")")) return zero_width();
        if (!take(":")) {
            failed_ = true;
            return anything();
        }
        Part inside = alternatives();
        if (!take(")")) failed_ = true;
        return inside;
    }

    // Reads a class (after its '['), nested classes included; ']' right at the start is a
    // member. Gives its members, every byte beyond ASCII among them; every byte for what isn't
    // followed here (intersections, code points).
    Bytes character_class() {
        bool negated = take("^");
        Bytes members;
        bool known = true;
        if (take("]")) members.set(']');
        while (more()) {
            if (take("]")) return known ? (negated ? ~members : members) | beyond_ascii() : every_byte();
            if (take("[:")) {
                known = known && named_class(members);
            } else if (take("[")) {
                Bytes nested = character_class();
                members |= nested;
                known = known && !nested.all();
            } else if (take("&&")) {
                known = false;
            } else {
                auto low = class_member();
                if (peek() == '-' && peek(1) != ']') {
                    ++at_;
                    auto high = peek() == '[' ? std::nullopt : class_member();
                    auto first = only_byte(low), last = only_byte(high);
                    known = known && first && last;
                    if (first && last && *first <= *last) members |= bytes_between(*first, *last);
                } else if (low) {
                    members |= *low;
                } else {
                    known = false;
                }
            }
        }
        failed_ = true;
        return every_byte();
    }

    // [:name:] or [:^name:] in a class (after its "[:"), added to the members: false when unknown.
    bool named_class(Bytes& members) {
        bool negated = take("^");
        auto close = source_.find(":]", at_);
        if (close == std::string_view::npos) {
            failed_ = true;
            return false;
        }
        auto named = ascii_members(source_.substr(at_, close - at_));
        at_ = close + 2;
        if (named) members |= negated ? ~*named : *named;
        return named.has_value();
    }

    // One member of a class: a character or an escape; none when not followed here.
    std::optional<Bytes> class_member() {
        auto byte = static_cast<unsigned char>(peek());
        ++at_;
        if (byte == '\\') {
            if (!more()) return std::nullopt;
            return escaped_bytes(source_[at_++]);
        }
        if (byte < 0x80) return Bytes().set(byte);
        while ((static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++at_;
        return beyond_ascii();
    }

    Part escape() {
        ++at_;
        if (!more()) {
            failed_ = true;
            return anything();
        }
        char c = peek();
        ++at_;
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            failed_ = true;
            return anything();
        }
        if (auto escaped = escaped_bytes(c)) return is_class_escape(c) ? one_of(*escaped | beyond_ascii()) : literal(*escaped);
        if (is_ascii_digit(c)) {
            while (is_ascii_digit(peek())) ++at_;
            return anything();
        }
        if (c == 'x' || c == 'o') {
            if (peek() == '{') skip_past('}');
            else if (c == 'o') failed_ = true;
            else for (int i = 0; i < 2 && std::isxdigit(static_cast<unsigned char>(peek())); ++i) ++at_;
            return one_of(every_byte());
        }
        if (c == 'u') {
            for (int i = 0; i < 4 && std::isxdigit(static_cast<unsigned char>(peek())); ++i) ++at_;
            return one_of(every_byte());
        }
        if (c == 'p' || c == 'P') return property(c == 'P');
        if (c == 'k' || c == 'g') {
            if (take("<")) skip_past('>');
            else if (take("'")) skip_past('\'');
            else failed_ = true;
            return anything();
        }
        if (std::string_view("bBAzZGKyY").find(c) != std::string_view::npos) return zero_width();
        if (std::string_view("RXNOae").find(c) == std::string_view::npos) failed_ = true;
        return one_of(every_byte());
    }

    // \p{name} or \P{name} (after the p): a named class of characters, \p{^name} its complement.
    Part property(bool negated) {
        auto close = source_.find('}', at_);
        if (peek() != '{' || close == std::string_view::npos) {
            failed_ = true;
            return anything();
        }
        std::string name(source_.substr(at_ + 1, close - at_ - 1));
        at_ = close + 1;
        if (name.starts_with('^')) {
            negated = !negated;
            name.erase(0, 1);
        }
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto named = name.size() > 1 ? ascii_members(name) : std::nullopt;
        if (!named) return one_of(every_byte());
        return one_of((negated ? ~*named : *named) | beyond_ascii());
    }

    std::string_view source_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace

ExpressionBytes expression_bytes(std::string_view source) {
    Part whole = Reader(source).read();
    ExpressionBytes bytes{{}, whole.may_be_empty ? every_byte() : whole.first, whole.before};
    for (auto& set : whole.needs) {
        std::string members;
        for (std::size_t byte = 0; byte < set.size(); ++byte) {
            if (set.test(byte)) members += static_cast<char>(byte);
        }
        bytes.required.push_back(std::move(members));
    }
    return bytes;
}

}  // namespace textmate
