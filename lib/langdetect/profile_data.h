#pragma once
// The detector's language table, generated at build time from the installed fingerprints.

#include <cstddef>
#include <string_view>

namespace langdetect::detail {

struct ScriptWeight {
  int script;    // ICU script code (UScriptCode); 0 (Common) in unused places
  float weight;  // share of the language's letters in this script
};

struct FingerprintData {
  // N-grams of 1 to 5 characters in rank order, each followed by a line feed; '_' marks a word
  // edge. Empty for a language known only by its scripts (one script per entry then).
  std::string_view ngrams;
  ScriptWeight scripts[4];
};

struct LanguageData {
  std::string_view code;
  // One per script the language is written in (Serbian: Cyrillic and Latin); unused places are
  // empty with no scripts. Languages with n-grams have them in the first place.
  FingerprintData fingerprints[2];
};

// A language code and the index of the language it names in kLanguageData.
struct CodeName {
  std::string_view code;
  int language;
};

extern const LanguageData kLanguageData[];
extern const std::size_t kLanguageCount;
extern const CodeName kCodeNames[];
extern const std::size_t kCodeNameCount;

}  // namespace langdetect::detail
