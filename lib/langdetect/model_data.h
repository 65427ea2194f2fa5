#pragma once
// The detector's language models, generated at build time (generate_model.cpp) from translated
// text in Debian packages.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "langdetect/ngrams.h"

namespace langdetect::detail {

// Costs are negative natural logarithms of probabilities, stored in units of this many nats.
constexpr double kCostUnit = 1.0 / 16;
constexpr std::size_t kMaxScripts = 4;

struct LanguageModel {
  std::string_view code;
  // The ICU scripts the language is written in; -1 in unused places.
  int scripts[kMaxScripts];
  // False for a language known by its scripts alone: no text to learn it from was found.
  bool has_ngrams;
  // The cost of an n-gram the model lacks, per order (1 to kMaxOrder).
  std::uint16_t unseen_cost[kMaxOrder];
};

// A language code and the index of the language it names in kLanguageModels.
struct CodeName {
  std::string_view code;
  int language;
};

extern const LanguageModel kLanguageModels[];
extern const std::size_t kLanguageCount;
extern const CodeName kCodeNames[];
extern const std::size_t kCodeNameCount;

// A word that tells a language from a close relative: it is found in the language's text, while
// the relative writes the same word otherwise (Croatian "vrijeme", Serbian "vreme").
struct TellingWord {
  std::string_view word;
  std::uint8_t language;
  std::uint8_t relative;
  // How much less likely the relative writes the word than the language, in kCostUnit.
  std::uint8_t cost;
  // Whether the relative spells the word otherwise by a regular rule (Croatian "vrijeme",
  // Serbian "vreme"), rather than only uses another word for the same thing ("izbornik", "meni").
  bool spelt;
};

// Sorted by word.
extern const TellingWord kTellingWords[];
extern const std::size_t kTellingWordCount;

// The n-grams: a hash table of kBucketCount buckets (a power of two). The records of the bucket
// ngram_hash(ngram) & (kBucketCount - 1) are the bytes of kRecords from kBuckets[bucket] to
// kBuckets[bucket + 1]. A record is the n-gram's length in bytes, its bytes, the number of
// languages that have it, and for each of them its index and the n-gram's cost (one byte each).
extern const std::uint32_t kBuckets[];
extern const std::size_t kBucketCount;
extern const unsigned char kRecords[];

}  // namespace langdetect::detail
