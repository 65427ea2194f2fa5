// Unicode tables for the parser, generated at build time (generate_unicode.cpp): sorted ranges of
// punctuation and of space separators beyond ASCII, and the full case folding of every code
// point that folding changes, sorted by code point.
#pragma once

#include <cstddef>

namespace md::detail {

struct CodeRange {
    char32_t first;
    char32_t last;
};

struct CaseFold {
    char32_t from;
    const char* to;  // UTF-8
};

extern const CodeRange kPunctuation[];
extern const std::size_t kPunctuationCount;
extern const CodeRange kSpaceSeparators[];
extern const std::size_t kSpaceSeparatorsCount;
extern const CaseFold kCaseFolds[];
extern const std::size_t kCaseFoldsCount;

}  // namespace md::detail
