/*
 * Unpacks the built-in grammars from a zlib-compressed blob and looks them up. The unpacked string
 * starts with a JSON index line, and each index entry becomes a Grammar whose text is a view into
 * that string. GrammarSet keeps the string so those views stay valid. Every lookup scans from the
 * last grammar to the first, so a later entry wins over an earlier one with the same key. Damaged
 * data prints a message and aborts.
 */
#include "highlight/grammar.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace textmate {

namespace embedded {
extern const unsigned char grammar_blob[];
extern const std::size_t grammar_blob_size;
extern const std::size_t grammar_blob_raw_size;
}  // namespace embedded

namespace {

[[noreturn]] void damaged_data(const char* what) {
    std::fprintf(stderr, "the built-in grammars are damaged: %s\n", what);
    std::abort();
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

template <class Test>
const Grammar* find_last(const std::vector<std::unique_ptr<Grammar>>& grammars, Test test) {
    for (auto it = grammars.rbegin(); it != grammars.rend(); ++it) {
        if (test(**it)) return it->get();
    }
    return nullptr;
}

std::string unpack_builtin() {
    // The unpacked size is known ahead, so a result of any other size counts as damage, just as a
    // zlib error does.
    std::string packed(embedded::grammar_blob_raw_size, '\0');
    uLongf size = packed.size();
    if (uncompress(reinterpret_cast<Bytef*>(packed.data()), &size, embedded::grammar_blob,
                   embedded::grammar_blob_size) != Z_OK ||
        size != packed.size())
        damaged_data("can't decompress");
    return packed;
}

}  // namespace

Grammar::Grammar(const GrammarSet& set, std::string name, std::string scope_name,
                 std::vector<std::string> extensions, std::string_view json)
    : set_(&set),
      name_(std::move(name)),
      scope_name_(std::move(scope_name)),
      extensions_(std::move(extensions)),
      json_(json) {}

const CompiledGrammar& Grammar::rules() const {
    // call_once makes concurrent first callers compile only once; the others wait and then share
    // the result.
    std::call_once(compiled_once_, [this] { compiled_ = compile_grammar(*set_, *this); });
    return *compiled_;
}

GrammarSet::GrammarSet(std::string packed) : packed_(std::move(packed)) {
    auto newline = packed_.find('\n');
    if (newline == std::string::npos) damaged_data("no index");
    // Parsing with exceptions turned off yields a discarded value on bad JSON, which is not an
    // array and so aborts below.
    auto index = nlohmann::json::parse(std::string_view(packed_).substr(0, newline), nullptr, false);
    if (!index.is_array()) damaged_data("bad index");
    std::string_view body = std::string_view(packed_).substr(newline + 1);
    for (auto& entry : index) {
        // An entry missing offset or size gets zero for it, giving an empty text rather than an
        // abort.
        auto offset = entry.value("offset", std::size_t{0});
        auto size = entry.value("size", std::size_t{0});
        // Written so the subtraction cannot wrap: with a body of 100 bytes, offset 90 and size 20,
        // 20 exceeds 10 and the data counts as damaged.
        if (offset > body.size() || size > body.size() - offset) damaged_data("bad offset");
        grammars_.push_back(std::make_unique<Grammar>(
            *this, entry.value("name", std::string()), entry.value("scope", std::string()),
            entry.value("extensions", std::vector<std::string>()), body.substr(offset, size)));
    }
}

const Grammar* GrammarSet::find_by_name(std::string_view name) const {
    return find_last(grammars_, [&](const Grammar& grammar) { return grammar.name() == name; });
}

const Grammar* GrammarSet::find_by_token(std::string_view token) const {
    auto* by_extension = find_last(grammars_, [&](const Grammar& grammar) {
        for (auto& extension : grammar.extensions()) {
            if (equal_ignoring_ascii_case(extension, token)) return true;
        }
        return false;
    });
    // An extension match wins even over a later grammar whose name matches.
    if (by_extension) return by_extension;
    return find_last(grammars_,
                     [&](const Grammar& grammar) { return equal_ignoring_ascii_case(grammar.name(), token); });
}

const Grammar* GrammarSet::find_by_scope(std::string_view scope_name) const {
    return find_last(grammars_, [&](const Grammar& grammar) { return grammar.scope_name() == scope_name; });
}

const GrammarSet& builtin_grammars() {
    // A function-local static: it is unpacked once, on the first call, even when threads race for
    // it.
    static const GrammarSet set(unpack_builtin());
    return set;
}

}  // namespace textmate
