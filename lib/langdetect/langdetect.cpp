#include "langdetect/langdetect.h"

#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include "langdetect/model_data.h"
#include "langdetect/ngrams.h"

namespace langdetect {
namespace {

using detail::kLanguageCount;
using detail::kLanguageModels;
using detail::kMaxOrder;
using detail::PreparedText;

// A language is considered only when at least this share of the text's letters is in its scripts.
constexpr double kMinScriptShare = 0.5;
// When exactly one allowed language is considered, the script decides for it, unless another
// allowed language has this share of the letters in its scripts: then their n-grams decide.
constexpr double kRivalScriptShare = 0.2;
// Factor on the confidence in a language written in Latin letters when another candidate's own
// script holds a fair share of the text (see latin_among_other_scripts).
constexpr double kLatinDoubt = 0.5;
// A language known by its scripts alone is trusted from no share of the letters in its scripts
// to a full share (see kMinScriptShare) as the share grows.
constexpr double kScriptNoShare = 0.5;
constexpr double kScriptFullShare = 0.75;
// The models' n-grams overlap (each letter stands in n-grams of every order) and their texts
// are not the page's, so the likelihoods overstate the evidence: they are tempered by this
// factor before they become probabilities.
constexpr double kTemperature = 4.0;
// The text is judged in windows of about this many characters as well, to notice mixed texts.
constexpr std::size_t kWindowChars = 150;
// Windows with fewer letters than this say too little to count.
constexpr double kMinWindowLetters = 30;
// A window counts for a language when its probability there is above this.
constexpr double kWindowSure = 0.99;
// The text is mixed when windows counting for other allowed languages than the answer hold at
// least this share of the letters of the windows that count.
constexpr double kMixedShare = 0.3;
// Nats per letter by which a language outside the allowed ones fits the text better than the
// answer: up to kCloseEnough no doubt (relatives look alike in short texts), from kPlainlyOther
// on the text is that other language.
constexpr double kCloseEnough = 0.15;
constexpr double kPlainlyOther = 0.4;
// Nats per letter by which the answer fits the text better than the median language of its
// script: real text stands out by kClearStandout or more, and by kNoStandout or less it reads
// like no language at all.
constexpr double kNoStandout = 0.3;
constexpr double kClearStandout = 0.6;
// Nats per letter by which the models of close relatives may be off on a text unlike the texts
// they learnt from (a language learnt from little text, one program's vocabulary). Such errors
// grow with the text, so however long it is, the answer's lead over the next likeliest
// candidate counts only beyond this much per letter.
constexpr double kModelError = 0.12;
// The median language says what no language looks like only when the script has many unrelated
// languages (Latin). With a few close relatives (Cyrillic), real text stands out little from
// them, so standing out is not judged there.
constexpr std::size_t kMinPeersForStandout = 10;
// Weight of the spelt words that tell a language from a close relative (see detail::TellingWord)
// against the n-grams: a word's spelling is the language's rule, while its n-grams only say how
// often the texts a model learnt from wrote them. A word that the relative only uses less often
// counts by its likelihood ratio alone.
constexpr double kTellingWordWeight = 8.0;
// Nats per letter by which the n-gram models of relatives that words tell apart may be off (see
// kModelError): they share nearly all their n-grams, so what sets their models apart is mostly
// the vocabulary of the programs whose texts they learnt from.
constexpr double kToldApartModelError = 0.25;
// Factor on the confidence in a language known only by its script when languages with models
// use the same script; it keeps such answers below any sensible trust threshold.
constexpr double kSharedScriptDoubt = 0.5;

const detail::LanguageModel& model(int language) { return kLanguageModels[language]; }

// ---- The model's n-grams -----------------------------------------------------------------------

// The postings of an n-gram: pairs of language index and cost, empty when no model has it.
std::span<const unsigned char> postings(std::string_view ngram) {
  const std::uint32_t bucket = detail::ngram_hash(ngram) & (detail::kBucketCount - 1);
  const unsigned char* record = detail::kRecords + detail::kBuckets[bucket];
  const unsigned char* const end = detail::kRecords + detail::kBuckets[bucket + 1];
  while (record < end) {
    const std::size_t length = record[0];
    const std::size_t count = record[1 + length];
    if (length == ngram.size() && std::memcmp(record + 1, ngram.data(), length) == 0)
      return {record + 2 + length, 2 * count};
    record += 2 + length + 2 * count;
  }
  return {};
}

// The entries of the words that tell languages from close relatives that are this word.
std::span<const detail::TellingWord> telling_word(std::string_view word) {
  struct ByWord {
    bool operator()(const detail::TellingWord& entry, std::string_view key) const { return entry.word < key; }
    bool operator()(std::string_view key, const detail::TellingWord& entry) const { return key < entry.word; }
  };
  const detail::TellingWord* const all = detail::kTellingWords;
  const auto [first, last] = std::equal_range(all, all + detail::kTellingWordCount, word, ByWord{});
  return {first, last};
}

// ---- Scripts -----------------------------------------------------------------------------------

// The share of the text's letters written in the language's scripts.
double script_share(const PreparedText& text, int language) {
  double weight = 0;
  for (const detail::ScriptCount& count : text.scripts)
    if (std::ranges::find(model(language).scripts, count.script) != std::end(model(language).scripts))
      weight += count.weight;
  return text.total_weight() == 0 ? 0 : weight / text.total_weight();
}

// Languages, each once in index order, whose scripts hold at least `share` of the text.
std::vector<int> fitting_languages(const PreparedText& text, std::span<const Language> languages,
                                   double share = kMinScriptShare) {
  std::vector<int> fitting;
  for (const Language language : languages) {
    const auto index = static_cast<int>(language);
    if (static_cast<std::size_t>(index) < kLanguageCount && script_share(text, index) >= share)
      fitting.push_back(index);
  }
  std::ranges::sort(fitting);
  fitting.erase(std::unique(fitting.begin(), fitting.end()), fitting.end());
  return fitting;
}

std::vector<int> with_ngrams(const std::vector<int>& languages) {
  std::vector<int> result;
  std::ranges::copy_if(languages, std::back_inserter(result),
                       [](int language) { return model(language).has_ngrams; });
  return result;
}

// ---- Likelihoods ---------------------------------------------------------------------------------

// Window boundaries: about kWindowChars characters each, ending at a word edge where one comes
// soon enough; each window includes the edge it ends with.
std::vector<std::pair<std::size_t, std::size_t>> windows(const PreparedText& text) {
  std::vector<std::pair<std::size_t, std::size_t>> result;
  std::size_t first = 0;
  while (first + 1 < text.size()) {
    std::size_t end = std::min(first + kWindowChars, text.size() - 1);
    while (end < text.size() - 1 && end < first + 2 * kWindowChars && !text.is_edge(end)) ++end;
    result.emplace_back(first, end + 1);
    first = end;
  }
  return result;
}

// Whether words tell the two languages apart (see detail::TellingWord).
bool told_apart(int language, int relative) {
  static const std::vector<bool> pairs = [] {
    std::vector<bool> told(kLanguageCount * kLanguageCount, false);
    for (std::size_t i = 0; i < detail::kTellingWordCount; ++i) {
      const detail::TellingWord& word = detail::kTellingWords[i];
      told[word.language * kLanguageCount + word.relative] = true;
    }
    return told;
  }();
  return pairs[static_cast<std::size_t>(language) * kLanguageCount + static_cast<std::size_t>(relative)];
}

// Whether words tell any two of the languages apart.
bool any_told_apart(const std::vector<int>& languages) {
  return std::ranges::any_of(languages, [&](int language) {
    return std::ranges::any_of(languages, [&](int other) { return told_apart(language, other); });
  });
}

struct Likelihoods {
  std::vector<int> languages;
  std::vector<double> total;                 // per language
  std::vector<double> told;                  // per language: the part of total from telling words
  std::vector<std::vector<double>> windows;  // per window, per language
  std::vector<double> window_letters;
};

// Log-likelihoods (nats) of the text under the models of `languages`, as a whole and per window.
// A telling word counts only when both its language and the relative are among them: it tells
// those two apart, and says nothing about a third language.
Likelihoods likelihoods(const PreparedText& text, std::vector<int> languages) {
  std::ranges::sort(languages);
  languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
  std::vector<int> slot(kLanguageCount, -1);
  for (std::size_t i = 0; i < languages.size(); ++i) slot[languages[i]] = static_cast<int>(i);
  Likelihoods result{languages, std::vector<double>(languages.size(), 0.0),
                     std::vector<double>(languages.size(), 0.0), {}, {}};
  const bool words_tell = any_told_apart(languages);
  for (const auto& [first, end] : windows(text)) {
    std::array<std::uint32_t, kMaxOrder> occurrences{};
    std::vector<std::int64_t> saved(languages.size(), 0);  // cost units below the unseen cost
    std::vector<double> told(languages.size(), 0.0);       // weighted cost units of telling words
    detail::for_each_ngram(text, first, end, [&](std::string_view ngram, std::size_t order, std::size_t) {
      ++occurrences[order - 1];
      const std::span<const unsigned char> found = postings(ngram);
      for (std::size_t i = 0; i < found.size(); i += 2) {
        const int at = slot[found[i]];
        if (at >= 0) saved[at] += model(found[i]).unseen_cost[order - 1] - found[i + 1];
      }
    });
    if (words_tell) {
      detail::for_each_word(text, first, end, [&](std::string_view word) {
        for (const detail::TellingWord& telling : telling_word(word)) {
          const int at = slot[telling.relative];
          if (at >= 0 && slot[telling.language] >= 0)
            told[at] += (telling.spelt ? kTellingWordWeight : 1.0) * telling.cost;
        }
      });
    }
    std::vector<double> window(languages.size());
    for (std::size_t i = 0; i < languages.size(); ++i) {
      std::int64_t cost = -saved[i];
      for (std::size_t order = 0; order < kMaxOrder; ++order)
        cost += static_cast<std::int64_t>(occurrences[order]) * model(languages[i]).unseen_cost[order];
      const double told_nats = -told[i] * detail::kCostUnit;
      window[i] = -static_cast<double>(cost) * detail::kCostUnit + told_nats;
      result.told[i] += told_nats;
      result.total[i] += window[i];
    }
    result.windows.push_back(std::move(window));
    result.window_letters.push_back(text.weight(first, end));
  }
  return result;
}

double of(const Likelihoods& likelihoods, const std::vector<double>& values, int language) {
  const auto at = std::ranges::lower_bound(likelihoods.languages, language);
  return values[static_cast<std::size_t>(at - likelihoods.languages.begin())];
}

struct Posterior {
  int best = -1;
  int next = -1;  // the next likeliest candidate
  double probability = 0;
  // Nats by which the best candidate leads the next (infinite when it is the only one).
  double lead = INFINITY;
};

// The most likely of `candidates` and its probability among them, from tempered likelihoods.
Posterior posterior(const Likelihoods& likelihoods, const std::vector<double>& values,
                    const std::vector<int>& candidates) {
  Posterior result;
  double best = -INFINITY;
  for (const int language : candidates) {
    const double value = of(likelihoods, values, language);
    if (value > best) {
      result.lead = value - best;
      best = value;
      result.next = result.best;
      result.best = language;
    } else if (best - value < result.lead) {
      result.lead = best - value;
      result.next = language;
    }
  }
  double sum = 0;
  for (const int language : candidates)
    sum += std::exp((of(likelihoods, values, language) - best) / kTemperature);
  result.probability = 1.0 / sum;
  return result;
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// 0 at or below `none`, 1 at or above `full`, linear between.
double ramp(double value, double none, double full) {
  return clamp01((value - none) / (full - none));
}

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Whether windows that are sure of another allowed language than `best` hold kMixedShare or more
// of the letters of the windows that are sure of one. A window that is plainly a language of
// `peers` outside the allowed ones is sure of none: a page in a third language is not mixed.
bool is_mixed(const Likelihoods& likelihoods, const std::vector<int>& allowed, int best,
              const std::vector<int>& peers = {}) {
  double sure_letters = 0;
  double other_letters = 0;
  for (std::size_t w = 0; w < likelihoods.windows.size(); ++w) {
    if (likelihoods.window_letters[w] < kMinWindowLetters || allowed.size() < 2) continue;
    const Posterior window = posterior(likelihoods, likelihoods.windows[w], allowed);
    if (window.probability <= kWindowSure) continue;
    const double own = of(likelihoods, likelihoods.windows[w], window.best);
    if (std::ranges::any_of(peers, [&](int peer) {
          return of(likelihoods, likelihoods.windows[w], peer) - own >
                 kPlainlyOther * likelihoods.window_letters[w];
        }))
      continue;
    sure_letters += likelihoods.window_letters[w];
    if (window.best != best) other_letters += likelihoods.window_letters[w];
  }
  return sure_letters > 0 && other_letters >= kMixedShare * sure_letters;
}

// ---- Deciding -----------------------------------------------------------------------------------

// Languages without models are told apart from each other only by their scripts. When languages
// with models share the script, the text may well be one of them: such an answer is never
// trusted.
Detection judge_by_script(const PreparedText& text, const std::vector<int>& candidates) {
  const auto share = [&](int language) { return script_share(text, language); };
  const int best = *std::ranges::max_element(candidates, {}, share);
  const auto alike = std::ranges::count_if(candidates, [&](int c) { return share(c) == share(best); });
  const bool shared = !with_ngrams(fitting_languages(text, known_languages())).empty();
  return {static_cast<Language>(best), ramp(share(best), kScriptNoShare, kScriptFullShare) /
                                           static_cast<double>(alike) *
                                           (shared ? kSharedScriptDoubt : 1.0)};
}

// Letters in the Latin script are often names, commands and words taken from English, even in
// texts written in other scripts. So when another candidate's own script holds a fair share of
// the letters (kRivalScriptShare), an answer written in Latin letters is not sure of the text.
bool latin_among_other_scripts(const PreparedText& text, int best, const std::vector<int>& candidates) {
  const auto& own = model(best).scripts;
  if (std::ranges::find(own, USCRIPT_LATIN) == std::end(own)) return false;
  return std::ranges::any_of(text.scripts, [&](const detail::ScriptCount& count) {
    return count.script != USCRIPT_LATIN && std::ranges::find(own, count.script) == std::end(own) &&
           count.weight >= kRivalScriptShare * text.total_weight() &&
           std::ranges::any_of(candidates, [&](int c) {
             return std::ranges::find(model(c).scripts, count.script) != std::end(model(c).scripts);
           });
  });
}

// Nats by which `language` fits the text better than `other`. Between relatives that words tell
// apart, their n-grams count only beyond kToldApartModelError per letter, their telling words
// in full.
double counted_lead(const Likelihoods& all, int language, int other, double letters) {
  const double lead = of(all, all.total, language) - of(all, all.total, other);
  if (!told_apart(language, other)) return lead;
  const double words_lead = of(all, all.told, language) - of(all, all.told, other);
  const double ngrams_lead = lead - words_lead;
  const double error = kToldApartModelError * letters;
  return std::copysign(std::max(0.0, std::abs(ngrams_lead) - error), ngrams_lead) + words_lead;
}

// The probability that the answer is right against the next likeliest candidate when only the
// lead beyond the models' error counts (see kModelError and counted_lead).
double beyond_error(const Likelihoods& all, const Posterior& answer, double letters) {
  if (answer.next < 0) return 1.0;
  const double counted = told_apart(answer.best, answer.next)
                             ? counted_lead(all, answer.best, answer.next, letters)
                             : answer.lead - kModelError * letters;
  return 1.0 / (1.0 + std::exp(-counted / kTemperature));
}

// The n-gram judgement among several candidates with models. Its confidence is the product of
// - the answer's probability among the candidates, or less: its probability against the next
//   likeliest candidate when only its lead beyond the models' error counts (low for relatives
//   that the text does not separate);
// - how close it comes to the most likely of all languages of the script (low when the text is
//   plainly some other language);
// - how far it stands out from the typical language of the script (low for names and code).
// Gives nothing when the text does not stand out at all.
std::optional<Detection> judge_by_ngrams(const PreparedText& text, const std::vector<int>& candidates,
                                         const std::vector<int>& allowed_with_ngrams) {
  const std::vector<int> peers = with_ngrams(fitting_languages(text, known_languages()));
  std::vector<int> scored = peers;
  scored.insert(scored.end(), allowed_with_ngrams.begin(), allowed_with_ngrams.end());
  const Likelihoods all = likelihoods(text, scored);
  const Posterior answer = posterior(all, all.total, candidates);
  const double letters = std::max(text.total_weight(), 1.0);
  const double own = of(all, all.total, answer.best);
  double likeliest_peer_lead = 0;  // nats by which the likeliest other language fits better
  std::vector<double> peer_values;
  for (const int peer : peers) {
    if (peer == answer.best) continue;
    likeliest_peer_lead = std::max(likeliest_peer_lead, -counted_lead(all, answer.best, peer, letters));
    peer_values.push_back(of(all, all.total, peer));
  }
  const double closeness = 1.0 - ramp(likeliest_peer_lead / letters, kCloseEnough, kPlainlyOther);
  double standout = 1.0;
  if (peer_values.size() >= kMinPeersForStandout) {
    standout = ramp((own - median(peer_values)) / letters, kNoStandout, kClearStandout);
    if (standout == 0) return std::nullopt;
  }
  const double latin_doubt = latin_among_other_scripts(text, answer.best, candidates) ? kLatinDoubt : 1.0;
  const double likelihood = std::min(answer.probability, beyond_error(all, answer, letters));
  Detection detection{static_cast<Language>(answer.best), likelihood * closeness * standout * latin_doubt};
  if (is_mixed(all, allowed_with_ngrams, answer.best, peers)) {
    detection.mixed = true;
    detection.confidence = std::min(detection.confidence, 0.5);
  }
  return detection;
}

// One allowed language alone is written in the text's script: the script decides, unless other
// allowed languages take turns with it.
Detection judge_by_single_script(const PreparedText& text, int language,
                                 const std::vector<int>& allowed_with_ngrams) {
  Detection detection{static_cast<Language>(language), 1.0};
  if (allowed_with_ngrams.size() > 1) {
    const Likelihoods allowed = likelihoods(text, allowed_with_ngrams);
    if (is_mixed(allowed, allowed_with_ngrams, language)) {
      detection.mixed = true;
      detection.confidence = std::min(detection.confidence, 0.5);
    }
  }
  return detection;
}

std::vector<int> indexes(std::span<const Language> languages) {
  std::vector<int> result;
  for (const Language language : languages)
    if (static_cast<std::size_t>(language) < kLanguageCount) result.push_back(static_cast<int>(language));
  std::ranges::sort(result);
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

}  // namespace

std::optional<Language> language_for_code(std::string_view code) {
  for (std::size_t i = 0; i < detail::kCodeNameCount; ++i)
    if (detail::kCodeNames[i].code == code)
      return static_cast<Language>(detail::kCodeNames[i].language);
  return std::nullopt;
}

std::string_view language_code(Language language) {
  return kLanguageModels[static_cast<std::size_t>(language)].code;
}

std::vector<Language> known_languages() {
  std::vector<Language> languages;
  for (std::size_t i = 0; i < kLanguageCount; ++i) languages.push_back(static_cast<Language>(i));
  return languages;
}

std::optional<Detection> detect(std::string_view text, std::span<const Language> allowed) {
  const PreparedText prepared = detail::prepare(text);
  if (prepared.total_weight() == 0) return std::nullopt;
  const std::vector<int> candidates = fitting_languages(prepared, allowed);
  if (candidates.empty()) return std::nullopt;
  const std::vector<int> allowed_with_ngrams = with_ngrams(indexes(allowed));
  const std::vector<int> rivals = with_ngrams(fitting_languages(prepared, allowed, kRivalScriptShare));
  if (with_ngrams(candidates).empty()) return judge_by_script(prepared, candidates);
  if (candidates.size() == 1 && rivals.size() == 1)
    return judge_by_single_script(prepared, candidates[0], allowed_with_ngrams);
  return judge_by_ngrams(prepared, rivals, allowed_with_ngrams);
}

}  // namespace langdetect
