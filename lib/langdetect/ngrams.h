#pragma once
// The text as the language models see it, shared by the detector and the build-time generator
// of its models, so both cut text into n-grams the same way.
//
// Letters and combining marks are kept, letters folded to lower case; every run of other
// characters (spaces, digits, punctuation) becomes one word edge, written kEdge. An n-gram is 1
// to kMaxOrder characters of one word, which may begin or end with its word's edges.

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace langdetect::detail {

constexpr char kEdge = ' ';
constexpr std::size_t kMaxOrder = 4;

struct ScriptCount {
  int script;     // ICU script code (UScriptCode)
  double weight;  // letters in it, see PreparedText::weights_before
};

struct PreparedText {
  std::string chars;                  // UTF-8, edges included, one at each end
  std::vector<std::uint32_t> starts;  // byte offset of every character, then of the end
  // Letters before every character, then in all. Han and kana characters weigh as much as a
  // few letters of an alphabet, since one of them carries about as much as a short word.
  std::vector<double> weights_before;
  std::vector<ScriptCount> scripts;

  std::size_t size() const { return starts.size() - 1; }
  bool is_edge(std::size_t at) const { return chars[starts[at]] == kEdge; }
  double weight(std::size_t first, std::size_t end) const {
    return weights_before[end] - weights_before[first];
  }
  double total_weight() const { return weights_before.back(); }
};

PreparedText prepare(std::string_view text);

// The ICU script of a letter, or -1 for characters no one script owns (marks, punctuation).
int letter_script(UChar32 c);

// Calls visit(ngram, order, at) for every n-gram that starts at a character in [first, end).
template <class Visit>
void for_each_ngram(const PreparedText& text, std::size_t first, std::size_t end, Visit&& visit) {
  const std::string_view chars = text.chars;
  for (std::size_t at = first; at < end; ++at) {
    const bool from_edge = text.is_edge(at);
    for (std::size_t n = 1; n <= kMaxOrder && at + n <= text.size(); ++n) {
      if (n == 1 && from_edge) continue;  // a lone edge says nothing
      visit(chars.substr(text.starts[at], text.starts[at + n] - text.starts[at]), n, at);
      if (n > 1 && text.is_edge(at + n - 1)) break;
    }
  }
}

// Calls visit(word) for every word (the characters between two edges) that starts at a character
// in [first, end); the last may reach beyond `end`.
template <class Visit>
void for_each_word(const PreparedText& text, std::size_t first, std::size_t end, Visit&& visit) {
  for (std::size_t at = first; at < end; ++at) {
    if (text.is_edge(at) || (at > 0 && !text.is_edge(at - 1))) continue;
    std::size_t stop = at + 1;
    while (stop < text.size() && !text.is_edge(stop)) ++stop;
    visit(std::string_view(text.chars).substr(text.starts[at], text.starts[stop] - text.starts[at]));
    at = stop;
  }
}

// FNV-1a of the n-gram's bytes, folded to 32 bits: places n-grams in the model's table.
std::uint32_t ngram_hash(std::string_view ngram);

}  // namespace langdetect::detail
