#pragma once
// Natural-language detection: which of a few given languages a text is written in.
//
// The detector weighs the text's scripts (ICU) together with its character n-grams, compared
// with language models learnt at build time from translated text in Debian packages and built
// into the binary, and, between close relatives, with the words that one of them spells
// otherwise. The same text and allow list always give the same answer. Every function may be
// called from several threads at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace langdetect {

// One of the detector's 70 languages; obtained from language_for_code.
enum class Language : std::uint8_t {};

struct Detection {
  Language language;
  // 0 to 1: how likely the answer is right, given that the text is in one of the allowed
  // languages. Callers should trust an answer only when it is high (above 0.9).
  double confidence;
  // The text reads as two or more of the allowed languages in turn; the confidence is then low.
  bool mixed = false;
};

// The language an ISO 639-1 code names ("nb" and "no" both name Norwegian Bokmål); nothing for
// a code the detector does not know. Exact, case-sensitive match.
std::optional<Language> language_for_code(std::string_view code);

// The language's own code ("nb" for Norwegian Bokmål).
std::string_view language_code(Language language);

// Every language the detector knows, in the order of their codes.
std::vector<Language> known_languages();

// The language of a UTF-8 text among `allowed` (repeats and order are harmless), with its
// confidence, or nothing when the text has no letters, none of the allowed languages fits its
// script, or it reads like no language at all. When exactly one allowed language is written in
// the text's script, the script decides.
std::optional<Detection> detect(std::string_view text, std::span<const Language> allowed);

}  // namespace langdetect
