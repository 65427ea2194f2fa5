#include "langdetect/langdetect.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include "langdetect/ngram_map.h"
#include "langdetect/profile_data.h"

namespace langdetect {
namespace {

using detail::kLanguageCount;
using detail::kLanguageData;

// N-grams per fingerprint; also the penalty for an n-gram that a fingerprint lacks.
constexpr int kFingerprintSize = 400;
// N-grams are 1 to 5 characters long and at most 20 bytes, as in the fingerprints.
constexpr std::size_t kMaxNgramChars = 5;
constexpr std::size_t kMaxNgramBytes = 20;
// Marks a word edge in n-grams: runs of white space, digits and control characters.
constexpr char kEdge = '_';
// A language is considered only when at least this share of the text's letters is in its scripts.
constexpr double kMinScriptShare = 0.5;
// The text is judged in windows of about this many characters, to notice mixed languages.
constexpr std::size_t kWindowChars = 300;
// Below kMixedAgreement of the windows (by letters) agreeing with the whole, the text is mixed;
// from kFullAgreement on, stray windows are noise.
constexpr double kMixedAgreement = 0.5;
constexpr double kFullAgreement = 0.8;
// Windows with fewer letters than this say too little to count.
constexpr std::uint32_t kMinWindowLetters = 30;
// From this many letters on, the text is long enough for full confidence.
constexpr double kFullEvidenceLetters = 600;
// Factor on the confidence in a language known only by its script when fingerprinted languages
// use the same script; it keeps such answers below any sensible trust threshold.
constexpr double kSharedScriptDoubt = 0.5;
// Weight of the share of letters a language does not use, added to its n-gram distance. Kept
// small: loanwords and technical terms bring letters that a language's own words never use (q,
// w and x in Turkish), and a large weight then hands such texts to a relative.
constexpr double kForeignLetterWeight = 0.1;
// Differences of normalised n-gram distances (0 to 1):
// a lead of this much over the allowed runner-up leaves no doubt;
constexpr double kClearLead = 0.08;
// trailing the nearest language of the script by up to kCloseEnough is no doubt, by
// kPlainlyOther or more the text is that other language;
constexpr double kCloseEnough = 0.04;
constexpr double kPlainlyOther = 0.12;
// standing out from the median language of the script by kClearStandout is real text, by
// kNoStandout or less it reads like no language at all.
constexpr double kNoStandout = 0.055;
constexpr double kClearStandout = 0.12;
// The median language says what no language looks like only when the script has many unrelated
// languages (Latin). With a few close relatives (Cyrillic), real text stands out little from
// them, so standing out is not judged there.
constexpr std::size_t kMinPeersForStandout = 10;

// ---- Characters ------------------------------------------------------------------------------

bool is_separator(UChar32 c) {
  return c < 0 || c == kEdge || c == 0xFFFD || u_isUWhiteSpace(c) || u_isdigit(c) || u_iscntrl(c);
}

// The script of a letter, or nothing for characters shared by scripts (punctuation, marks).
std::optional<int> letter_script(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
      script == USCRIPT_UNKNOWN)
    return std::nullopt;
  return script;
}

// The character a one-character n-gram consists of, or nothing for a longer one.
std::optional<UChar32> single_character(std::string_view ngram) {
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(ngram.size());
  UChar32 c;
  U8_NEXT(ngram.data(), offset, length, c);
  if (c < 0 || offset != length) return std::nullopt;
  return c;
}

// ---- Fingerprints ----------------------------------------------------------------------------

struct RankEntry {
  std::uint16_t fingerprint;
  std::uint16_t rank;
};

struct FingerprintIndex {
  std::vector<int> language_of;                           // fingerprint -> language index
  detail::NgramMap<std::vector<RankEntry>> ranks{30000};  // n-gram -> its ranks
  // Lower-case letter -> the fingerprints that have it as an n-gram of its own, in order.
  std::unordered_map<UChar32, std::vector<std::uint16_t>> letter_owners;
};

void add_letter_owner(FingerprintIndex& index, std::string_view ngram, std::uint16_t fingerprint) {
  const std::optional<UChar32> c = single_character(ngram);
  if (!c || !letter_script(*c)) return;
  std::vector<std::uint16_t>& owners = index.letter_owners[u_tolower(*c)];
  if (owners.empty() || owners.back() != fingerprint) owners.push_back(fingerprint);
}

FingerprintIndex build_fingerprint_index() {
  FingerprintIndex index;
  for (std::size_t language = 0; language < kLanguageCount; ++language) {
    for (const detail::FingerprintData& data : kLanguageData[language].fingerprints) {
      std::string_view lines = data.ngrams;
      if (lines.empty()) continue;
      const auto fingerprint = static_cast<std::uint16_t>(index.language_of.size());
      index.language_of.push_back(static_cast<int>(language));
      std::uint16_t rank = 0;
      while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view ngram = lines.substr(0, end);
        index.ranks[ngram].push_back({fingerprint, rank++});
        add_letter_owner(index, ngram, fingerprint);
        lines.remove_prefix(end + 1);
      }
    }
  }
  return index;
}

const FingerprintIndex& fingerprint_index() {
  static const FingerprintIndex index = build_fingerprint_index();
  return index;
}

bool has_fingerprint(int language) {
  return !kLanguageData[language].fingerprints[0].ngrams.empty();
}

// ---- The text ----------------------------------------------------------------------------------

struct ScriptCount {
  int script;
  std::uint32_t letters;
};

// The text as the fingerprints see it: every run of separators one kEdge, with one at each end.
struct PreparedText {
  std::string chars;
  std::vector<std::uint32_t> starts;          // byte offset of every character, then of the end
  std::vector<std::uint32_t> letters_before;  // letters before every character, then in total
  std::vector<ScriptCount> scripts;

  std::size_t size() const { return starts.size() - 1; }
  bool is_edge(std::size_t at) const { return chars[starts[at]] == kEdge; }
  std::uint32_t letters(std::size_t first, std::size_t end) const {
    return letters_before[end] - letters_before[first];
  }
};

void count_script(std::vector<ScriptCount>& scripts, int script) {
  for (ScriptCount& count : scripts) {
    if (count.script == script) {
      ++count.letters;
      return;
    }
  }
  scripts.push_back({script, 1});
}

PreparedText prepare(std::string_view text) {
  PreparedText prepared;
  std::uint32_t letters = 0;
  const auto append = [&](std::string_view character) {
    prepared.starts.push_back(static_cast<std::uint32_t>(prepared.chars.size()));
    prepared.letters_before.push_back(letters);
    prepared.chars += character;
  };
  // Input never holds kEdge itself (it is a separator), so a trailing one is always an edge.
  const auto append_edge = [&] {
    if (prepared.chars.empty() || prepared.chars.back() != kEdge)
      append(std::string_view(&kEdge, 1));
  };
  append_edge();
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t begin = offset;
    UChar32 c;
    U8_NEXT(text.data(), offset, length, c);
    if (is_separator(c)) {
      append_edge();
      continue;
    }
    append(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(offset - begin)));
    if (const std::optional<int> script = letter_script(c)) {
      count_script(prepared.scripts, *script);
      ++letters;
    }
  }
  append_edge();
  prepared.starts.push_back(static_cast<std::uint32_t>(prepared.chars.size()));
  prepared.letters_before.push_back(letters);
  return prepared;
}

// How well the text's mix of scripts matches the language's, from 0 (no letter in its scripts)
// to 1: the overlap of the two distributions, for the language's best matching fingerprint.
double script_share(const PreparedText& text, int language) {
  const double total = text.letters(0, text.size());
  double best = 0;
  for (const detail::FingerprintData& fingerprint : kLanguageData[language].fingerprints) {
    double overlap = 0;
    for (const detail::ScriptWeight& weight : fingerprint.scripts) {
      for (const ScriptCount& count : text.scripts)
        if (count.script == weight.script)
          overlap += std::min<double>(count.letters / total, weight.weight);
    }
    best = std::max(best, overlap);
  }
  return best;
}

// ---- N-grams and distances ----------------------------------------------------------------------

using NgramCounts = detail::NgramMap<std::uint32_t>;

// Counts the n-grams starting in [first, end); like the fingerprints, an edge may only begin or
// end an n-gram.
void count_ngrams(const PreparedText& text, std::size_t first, std::size_t end,
                  NgramCounts& counts) {
  const std::string_view chars = text.chars;
  for (std::size_t at = first; at < end; ++at) {
    for (std::size_t n = 1; n <= kMaxNgramChars && at + n <= end; ++n) {
      const std::size_t bytes = text.starts[at + n] - text.starts[at];
      if (bytes > kMaxNgramBytes) break;
      ++counts[chars.substr(text.starts[at], bytes)];
      if (n > 1 && text.is_edge(at + n - 1)) break;
    }
  }
}

struct RankedNgram {
  std::string_view ngram;
  double rank;
};

// The text's most frequent n-grams with their ranks. N-grams of equal count share the middle
// rank of their group, so no order among them matters; whole groups are taken while they fit
// within the fingerprint size (the first one always).
std::vector<RankedNgram> top_ngrams(const NgramCounts& counts) {
  std::uint32_t most = 0;
  for (const auto& entry : counts.entries()) most = std::max(most, entry.second);
  std::vector<std::uint32_t> with_count(most + 1, 0);
  for (const auto& entry : counts.entries()) ++with_count[entry.second];
  std::vector<double> rank_of_count(most + 1, 0.0);
  std::uint32_t least = most + 1;  // the smallest count taken
  std::size_t taken = 0;
  for (std::uint32_t count = most; count > 0; --count) {
    if (with_count[count] == 0) continue;
    if (taken > 0 && taken + with_count[count] > kFingerprintSize) break;
    rank_of_count[count] = static_cast<double>(2 * taken + with_count[count] - 1) / 2;
    taken += with_count[count];
    least = count;
  }
  std::vector<RankedNgram> top;
  top.reserve(taken);
  for (const auto& [ngram, count] : counts.entries())
    if (count >= least) top.push_back({ngram, rank_of_count[count]});
  return top;
}

// Per fingerprint, the share of the text's letters that other fingerprints have as n-grams of
// their own but this one lacks: letters a language does not use weigh against it.
std::vector<double> foreign_letter_shares(const NgramCounts& counts,
                                          const FingerprintIndex& index) {
  double letters = 0;
  double known_letters = 0;
  std::vector<double> owned(index.language_of.size(), 0.0);
  for (const auto& [ngram, count] : counts.entries()) {
    const std::optional<UChar32> c = single_character(ngram);
    if (!c || !letter_script(*c)) continue;
    letters += count;
    const auto owners = index.letter_owners.find(u_tolower(*c));
    if (owners == index.letter_owners.end()) continue;
    known_letters += count;
    for (const std::uint16_t fingerprint : owners->second) owned[fingerprint] += count;
  }
  std::vector<double> foreign(owned.size(), 0.0);
  if (letters > 0)
    for (std::size_t fingerprint = 0; fingerprint < owned.size(); ++fingerprint)
      foreign[fingerprint] = (known_letters - owned[fingerprint]) / letters;
  return foreign;
}

// How far each fingerprint is from the text: the out-of-place distance of the rankings, from 0
// (same ranking) to 1 (no n-gram in common), and the share of foreign letters.
struct FingerprintScores {
  std::vector<double> out_of_place;
  std::vector<double> foreign;
};

FingerprintScores score_fingerprints(const NgramCounts& counts) {
  const FingerprintIndex& index = fingerprint_index();
  const std::vector<RankedNgram> top = top_ngrams(counts);
  const double worst = static_cast<double>(top.size()) * kFingerprintSize;
  std::vector<double> distance(index.language_of.size(), worst);
  for (const auto& [ngram, rank] : top) {
    const std::vector<RankEntry>* entries = index.ranks.find(ngram);
    if (!entries) continue;
    for (const RankEntry& entry : *entries)
      distance[entry.fingerprint] -= std::max(0.0, kFingerprintSize - std::abs(rank - entry.rank));
  }
  FingerprintScores scores{{}, foreign_letter_shares(counts, index)};
  for (const double d : distance) scores.out_of_place.push_back(worst == 0 ? 1.0 : d / worst);
  return scores;
}

// The distance of every language: the out-of-place distance plus the share of foreign letters
// times `foreign_weight`, for its nearer fingerprint when it is written in two scripts.
std::vector<double> language_distances(const FingerprintScores& scores, double foreign_weight) {
  const FingerprintIndex& index = fingerprint_index();
  std::vector<double> by_language(kLanguageCount, 1.0 + foreign_weight);
  for (std::size_t fingerprint = 0; fingerprint < scores.out_of_place.size(); ++fingerprint) {
    double& nearest = by_language[index.language_of[fingerprint]];
    nearest = std::min(
        nearest, scores.out_of_place[fingerprint] + foreign_weight * scores.foreign[fingerprint]);
  }
  return by_language;
}

// ---- Deciding -----------------------------------------------------------------------------------

// A language's n-gram distance from the text, worsened by the share of letters in other scripts.
double combined_score(double distance, double script_share) {
  return distance + (1.0 - script_share);
}

struct Candidate {
  int language;
  double script_share;
  double distance = 1.0;
  double score() const { return combined_score(distance, script_share); }
};

// Languages, each once in the given order, whose scripts fit the text.
std::vector<Candidate> script_candidates(const PreparedText& text,
                                         std::span<const Language> languages) {
  std::vector<Candidate> candidates;
  for (const Language language : languages) {
    const int index = static_cast<int>(language);
    if (static_cast<std::size_t>(index) >= kLanguageCount) continue;
    if (std::ranges::any_of(candidates, [&](const Candidate& c) { return c.language == index; }))
      continue;
    const double share = script_share(text, index);
    if (share >= kMinScriptShare) candidates.push_back({index, share});
  }
  return candidates;
}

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

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// 0 at or below `none`, 1 at or above `full`, linear between.
double ramp(double value, double none, double full) {
  return clamp01((value - none) / (full - none));
}

const Candidate& nearest(const std::vector<Candidate>& candidates,
                         const std::vector<double>& distances) {
  return *std::ranges::min_element(candidates, {}, [&](const Candidate& c) {
    return combined_score(distances[c.language], c.script_share);
  });
}

struct WindowVotes {
  NgramCounts total;  // n-grams of the whole text
  double judged_letters = 0;
  std::vector<std::pair<int, double>> winners;  // nearest candidate and letters, per window
  // Share of the judged letters in windows whose nearest candidate is `winner`.
  double agreement(int winner) const {
    double agreeing = 0;
    for (const auto& [language, letters] : winners)
      if (language == winner) agreeing += letters;
    return judged_letters == 0 ? 1.0 : agreeing / judged_letters;
  }
};

WindowVotes vote_by_windows(const PreparedText& text, const std::vector<Candidate>& candidates) {
  WindowVotes votes;
  for (const auto& [first, end] : windows(text)) {
    NgramCounts counts;
    count_ngrams(text, first, end, counts);
    for (const auto& [ngram, count] : counts.entries()) votes.total[ngram] += count;
    const std::uint32_t letters = text.letters(first, end);
    if (letters < kMinWindowLetters) continue;
    const std::vector<double> distances =
        language_distances(score_fingerprints(counts), kForeignLetterWeight);
    votes.winners.emplace_back(nearest(candidates, distances).language, letters);
    votes.judged_letters += letters;
  }
  return votes;
}

// How much the length of the text allows to trust it, from 0 to 1.
double evidence(const PreparedText& text) {
  return clamp01(text.letters(0, text.size()) / kFullEvidenceLetters);
}

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

struct Judgement {
  int best = -1;
  double confidence = 0;
};

// Picks the nearest fingerprinted candidate. Its confidence is the product of
// - its script share;
// - its lead over the runner-up among the allowed languages;
// - how close it comes to the nearest of all languages of the script (low when the text is
//   plainly some other language);
// - how far it stands out from the typical language of the script (low for garbage);
// - the share of windows that agree (low for mixed texts);
// - the length of the text.
// Gives nothing when the text does not stand out at all.
std::optional<Judgement> judge_by_ngrams(const PreparedText& text,
                                         std::vector<Candidate> candidates) {
  const WindowVotes votes = vote_by_windows(text, candidates);
  const FingerprintScores scores = score_fingerprints(votes.total);
  const std::vector<double> distances = language_distances(scores, kForeignLetterWeight);
  // Random letters are foreign to most languages alike; judge standing out by n-grams alone.
  const std::vector<double> ngram_distances = language_distances(scores, 0);
  for (Candidate& candidate : candidates) candidate.distance = distances[candidate.language];
  std::ranges::stable_sort(candidates, {}, &Candidate::score);
  const Candidate& best = candidates.front();
  const double lead =
      candidates.size() < 2 ? 1.0 : ramp(candidates[1].score() - best.score(), 0, kClearLead);

  std::vector<double> peer_distances;
  std::vector<double> peer_ngram_distances;
  for (const Candidate& peer : script_candidates(text, known_languages())) {
    if (peer.language == best.language || !has_fingerprint(peer.language)) continue;
    peer_distances.push_back(distances[peer.language]);
    peer_ngram_distances.push_back(ngram_distances[peer.language]);
  }
  double closeness = 1.0;
  double standout = 1.0;
  if (!peer_distances.empty()) {
    const double behind = best.distance - *std::ranges::min_element(peer_distances);
    closeness = 1.0 - ramp(behind, kCloseEnough, kPlainlyOther);
  }
  if (peer_ngram_distances.size() >= kMinPeersForStandout)
    standout = ramp(median(peer_ngram_distances) - ngram_distances[best.language], kNoStandout,
                    kClearStandout);
  const double agreement = ramp(votes.agreement(best.language), kMixedAgreement, kFullAgreement);
  if (standout == 0) return std::nullopt;
  return Judgement{best.language,
                   best.script_share * lead * closeness * standout * agreement * evidence(text)};
}

// Languages without fingerprints are told apart from each other only by their scripts. When
// fingerprinted languages share the script, the text may well be one of them: such an answer
// is never trusted.
Judgement judge_by_script(const PreparedText& text, const std::vector<Candidate>& candidates) {
  const auto best = std::ranges::max_element(candidates, {}, &Candidate::script_share);
  const auto alike = std::ranges::count(candidates, best->script_share, &Candidate::script_share);
  const std::vector<Candidate> peers = script_candidates(text, known_languages());
  const bool shared =
      std::ranges::any_of(peers, [](const Candidate& c) { return has_fingerprint(c.language); });
  return {best->language, best->script_share * evidence(text) / static_cast<double>(alike) *
                              (shared ? kSharedScriptDoubt : 1.0)};
}

}  // namespace

std::optional<Language> language_for_code(std::string_view code) {
  for (std::size_t i = 0; i < detail::kCodeNameCount; ++i)
    if (detail::kCodeNames[i].code == code)
      return static_cast<Language>(detail::kCodeNames[i].language);
  return std::nullopt;
}

std::string_view language_code(Language language) {
  return kLanguageData[static_cast<std::size_t>(language)].code;
}

std::vector<Language> known_languages() {
  std::vector<Language> languages;
  for (std::size_t i = 0; i < kLanguageCount; ++i) languages.push_back(static_cast<Language>(i));
  return languages;
}

std::optional<Detection> detect(std::string_view text, std::span<const Language> allowed) {
  const PreparedText prepared = prepare(text);
  if (prepared.letters(0, prepared.size()) == 0) return std::nullopt;
  const std::vector<Candidate> candidates = script_candidates(prepared, allowed);
  if (candidates.empty()) return std::nullopt;
  std::vector<Candidate> fingerprinted;
  std::ranges::copy_if(candidates, std::back_inserter(fingerprinted),
                       [](const Candidate& c) { return has_fingerprint(c.language); });
  const std::optional<Judgement> judgement = fingerprinted.empty()
                                                 ? judge_by_script(prepared, candidates)
                                                 : judge_by_ngrams(prepared, fingerprinted);
  if (!judgement) return std::nullopt;
  return Detection{static_cast<Language>(judgement->best), clamp01(judgement->confidence)};
}

}  // namespace langdetect
