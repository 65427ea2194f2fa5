/*
 * Turns UTF-8 text into the PreparedText the language models read. prepare decodes each code
 * point, keeps letters and combining marks folded to lower case, and collapses every run of other
 * characters into one kEdge, so the result begins and ends with exactly one edge. As it goes, it
 * records each character's byte offset and the running letter weight, and adds up the weight per
 * script; letter_script and letter_weight supply those weights. ngram_hash places an n-gram in the
 * built-in bucket table, so it has to hash exactly as the generator did.
 */
#include "langdetect/ngrams.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace langdetect::detail {
namespace {

// How many letters of an alphabet one character of these scripts weighs as.
constexpr double kSyllableWeight = 2.0;  // Hangul
constexpr double kLogogramWeight = 3.0;  // Han, Hiragana, Katakana

// U8_NEXT gives a negative code point for an ill-formed byte sequence, so such bytes fail the c >=
// 0 test and become a word edge.
bool is_kept(UChar32 c) {
  return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

double letter_weight(int script) {
  switch (script) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
      return kLogogramWeight;
    case USCRIPT_HANGUL:
      return kSyllableWeight;
    default:
      return 1.0;
  }
}

void count_script(std::vector<ScriptCount>& scripts, int script, double weight) {
  for (ScriptCount& count : scripts) {
    if (count.script == script) {
      count.weight += weight;
      return;
    }
  }
  scripts.push_back({script, weight});
}

}  // namespace

int letter_script(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
      script == USCRIPT_UNKNOWN)
    return -1;
  return script;
}

PreparedText prepare(std::string_view text) {
  PreparedText prepared;
  prepared.chars.reserve(text.size() + 2);
  prepared.starts.reserve(text.size() + 3);
  prepared.weights_before.reserve(text.size() + 3);
  double weight = 0;
  const auto append = [&](UChar32 c) {
    prepared.starts.push_back(static_cast<std::uint32_t>(prepared.chars.size()));
    prepared.weights_before.push_back(weight);
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    prepared.chars.append(bytes, static_cast<std::size_t>(length));
  };
  const auto append_edge = [&] {
    // UTF-8 continuation bytes never equal ' ', so testing only the last byte finds a trailing
    // edge exactly. This is what folds a run such as ", " into a single edge.
    if (prepared.chars.empty() || prepared.chars.back() != kEdge) append(kEdge);
  };
  append_edge();
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c;
    U8_NEXT(text.data(), offset, length, c);
    if (!is_kept(c)) {
      append_edge();
      continue;
    }
    append(u_tolower(c));
    // The script is taken from the original letter. Combining marks have the Inherited script and
    // get -1, so they stay in chars but add no weight: a decomposed "é" weighs 1, not 2.
    if (const int script = letter_script(c); script >= 0) {
      const double letter = letter_weight(script);
      count_script(prepared.scripts, script, letter);
      weight += letter;
    }
  }
  append_edge();
  // One closing entry past the last character lets size() count characters and weight(first,
  // size()) reach the end. For "Hi, yo!" chars is " hi yo " and weights_before is 0,0,1,2,2,3,4,4.
  prepared.starts.push_back(static_cast<std::uint32_t>(prepared.chars.size()));
  prepared.weights_before.push_back(weight);
  return prepared;
}

// The bucket is ngram_hash(ngram) & (kBucketCount - 1), so any change here moves every n-gram away
// from where the generated kBuckets table expects it.
std::uint32_t ngram_hash(std::string_view ngram) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : ngram) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace langdetect::detail
