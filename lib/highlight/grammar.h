#pragma once
// The built-in TextMate grammars: their names, scopes and file extensions, and their rules,
// compiled on first use.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/rules.h"

namespace textmate {

class GrammarSet;

class Grammar {
public:
    Grammar(const GrammarSet& set, std::string name, std::string scope_name,
            std::vector<std::string> extensions, std::string_view json);

    const std::string& name() const { return name_; }
    const std::string& scope_name() const { return scope_name_; }
    const std::vector<std::string>& extensions() const { return extensions_; }
    // The grammar's source text (JSON).
    std::string_view json() const { return json_; }
    // The rules with this grammar as the base of `$base`; compiled once, on first use.
    const CompiledGrammar& rules() const;

private:
    const GrammarSet* set_;
    std::string name_;
    std::string scope_name_;
    std::vector<std::string> extensions_;
    std::string_view json_;
    mutable std::once_flag compiled_once_;
    mutable std::unique_ptr<CompiledGrammar> compiled_;
};

class GrammarSet {
public:
    // Reads the packed form: an index line, a line feed, then the grammars' texts.
    explicit GrammarSet(std::string packed);
    GrammarSet(const GrammarSet&) = delete;
    GrammarSet& operator=(const GrammarSet&) = delete;

    const std::vector<std::unique_ptr<Grammar>>& grammars() const { return grammars_; }
    // The grammar with exactly this name, searching from the last grammar to the first.
    const Grammar* find_by_name(std::string_view name) const;
    // The grammar whose extensions hold the token, else whose name equals it, both compared
    // ASCII-case-insensitively and searching from the last grammar to the first.
    const Grammar* find_by_token(std::string_view token) const;
    const Grammar* find_by_scope(std::string_view scope_name) const;

private:
    std::string packed_;
    std::vector<std::unique_ptr<Grammar>> grammars_;
};

// The grammars built into the program, unpacked on first use; shared by all threads.
const GrammarSet& builtin_grammars();

}  // namespace textmate
