/*
 * Checks the language detector through its public calls: the mapping between language codes and
 * Language values, then detect() on the prose of prose_samples.h under different allow lists. The
 * parameterized suites share ProseCase. Each case's allowed codes pass through languages() into a
 * Language vector, and code_of() turns the optional result into a code or "nothing", so one string
 * comparison catches both a wrong answer and no answer. Confidence is judged against kTrusted:
 * right answers must beat it, and doubtful ones (strangers, close relatives, mixed texts,
 * script-only languages) must not. Short pages are cut from the samples by first_words().
 */
#include "langdetect/langdetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "prose_samples.h"

namespace {

using langdetect::Detection;
using langdetect::Language;
namespace samples = langdetect_samples;

// The threshold above which callers take an answer.
constexpr double kTrusted = 0.9;

// Maps each code to its Language in order, keeping repeats. An unknown code records a non-fatal
// test failure and is dropped, so the test goes on with a shorter allow list instead of stopping.
std::vector<Language> languages(const std::vector<std::string_view>& codes) {
  std::vector<Language> result;
  for (const std::string_view code : codes) {
    const auto language = langdetect::language_for_code(code);
    EXPECT_TRUE(language) << code;
    if (language) result.push_back(*language);
  }
  return result;
}

// Returns "nothing" when detect() gave no answer. No expected code is "nothing", so an ASSERT_EQ
// against code_of() also stops a test before a later detection-> reads an empty optional.
std::string code_of(const std::optional<Detection>& detection) {
  return detection ? std::string(langdetect::language_code(detection->language)) : "nothing";
}

TEST(LangdetectCodes, KnowsEveryCodeOfTheSiteSettingsAndNothingElse) {
  // There are 71 codes here, but "no" and "nb" name the same language, so they yield 70 distinct
  // Language values. That is the count checked below for both this set and known_languages().
  const std::vector<std::string_view> codes = {
      "af", "ak", "am", "ar", "az", "be", "bg", "bn", "ca", "cs", "cy", "da", "de", "el", "en",
      "eo", "es", "et", "fa", "fi", "fr", "gu", "he", "hi", "hr", "hu", "hy", "id", "it", "ja",
      "jv", "ka", "km", "kn", "ko", "la", "lt", "lv", "mk", "ml", "mr", "my", "nb", "ne", "nl",
      "no", "or", "pa", "pl", "pt", "ro", "ru", "si", "sk", "sl", "sn", "sr", "sv", "ta", "te",
      "th", "tk", "tl", "tr", "uk", "ur", "uz", "vi", "yi", "zh", "zu"};
  std::set<Language> named;
  for (const std::string_view code : codes) {
    const auto language = langdetect::language_for_code(code);
    ASSERT_TRUE(language) << code;
    named.insert(*language);
    // The "no" alias does not map back to itself. Its language equals nb's, and nb's code is
    // checked to be "nb", so the round trip is asserted only for the other 70 codes.
    if (code != "no") {
      EXPECT_EQ(langdetect::language_code(*language), code);
    }
  }
  EXPECT_EQ(named.size(), 70u);
  EXPECT_EQ(langdetect::known_languages().size(), 70u);
  EXPECT_EQ(langdetect::language_for_code("no"), langdetect::language_for_code("nb"));
  // Lookup is exact: an uppercase code, a region-tagged code and nn, which is absent from the list
  // above, all give no language.
  for (const std::string_view unknown : {"", "xx", "EN", "en-GB", "nn"})
    EXPECT_FALSE(langdetect::language_for_code(unknown)) << unknown;
}

// One detection case: the sample text, the code that code_of() must return, and the allow list as
// codes, kept in the given order and with any repeats.
struct ProseCase {
  std::string_view text;
  std::string_view expected;
  std::vector<std::string_view> allowed;
};

class LangdetectProse : public testing::TestWithParam<ProseCase> {};

// A case's name: the expected language among the allowed ones, as "en_among_fi_sv_en".
std::string case_name(const testing::TestParamInfo<ProseCase>& info) {
  // gtest needs each instantiated name to be unique and made of letters, digits and underscores.
  // The allow list's order is part of the name, which keeps "en among fi, sv, en" apart from "en
  // among en, fi, sv". The hyphen swap covers any code that contains one.
  std::string name = std::string(info.param.expected) + "_among";
  for (std::string_view code : info.param.allowed) name += "_" + std::string(code);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

TEST_P(LangdetectProse, AnswersTheLanguageWithTrustedConfidence) {
  const ProseCase& c = GetParam();
  const auto detection = langdetect::detect(c.text, languages(c.allowed));
  // ASSERT rather than EXPECT: on a wrong or missing answer the test stops here, so the confidence
  // checks below never read an empty optional.
  ASSERT_EQ(code_of(detection), c.expected);
  // Confidence must lie in (0.9, 1.0]. For example, 0.95 passes, while exactly 0.9 fails the first
  // check.
  EXPECT_GT(detection->confidence, kTrusted);
  EXPECT_LE(detection->confidence, 1.0);
}

// Each sample is paired with an allow list that contains its language. The lists vary in order and
// repeats, so an answer that depended on either would fail some case.
INSTANTIATE_TEST_SUITE_P(FewParagraphs, LangdetectProse,
                         testing::Values(ProseCase{samples::kFi, "fi", {"fi", "sv", "en"}},
                                         ProseCase{samples::kSv, "sv", {"fi", "sv", "en"}},
                                         ProseCase{samples::kEn, "en", {"fi", "sv", "en"}},
                                         ProseCase{samples::kEn, "en", {"en", "fi", "sv"}},
                                         // Close relatives among the allowed languages.
                                         ProseCase{samples::kDa, "da", {"da", "nb"}},
                                         ProseCase{samples::kEs, "es", {"es", "pt"}},
                                         ProseCase{samples::kPt, "pt", {"es", "pt"}},
                                         ProseCase{samples::kNb, "nb", {"nb", "fi", "en"}},
                                         ProseCase{samples::kNb, "nb", {"no", "fi", "en"}},
                                         ProseCase{samples::kDe, "de", {"de", "nl", "en"}},
                                         // Macedonian is learnt from much less text than Serbian.
                                         ProseCase{samples::kMk, "mk", {"bg", "hr", "mk", "sr"}},
                                         ProseCase{samples::kSr, "sr", {"bg", "hr", "mk", "sr"}},
                                         ProseCase{samples::kHr, "hr", {"bg", "hr", "mk", "sr"}},
                                         // Loanwords with letters Turkish lacks.
                                         ProseCase{samples::kTr, "tr", {"tr", "az"}},
                                         ProseCase{samples::kTr, "tr", {"tr", "en", "de"}},
                                         // Repeats in the allow list are harmless.
                                         ProseCase{samples::kSv, "sv", {"sv", "fi", "sv"}}),
                         case_name);

TEST(LangdetectProse, SameInputSameAnswer) {
  const auto allowed = languages({"fi", "sv", "en"});
  const auto first = langdetect::detect(samples::kSv, allowed);
  for (int run = 0; run < 3; ++run) {
    const auto again = langdetect::detect(samples::kSv, allowed);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->language, first->language);
    // Exact equality, not a tolerance: repeated calls in one process must give a bit-identical
    // confidence.
    EXPECT_EQ(again->confidence, first->confidence);
  }
}

TEST(LangdetectProse, BokmaalAmongDanishIsNeverConfidentlyWrong) {
  // The two are written almost alike; an answer may be Danish, but then not a trusted one.
  const auto detection = langdetect::detect(samples::kNb, languages({"da", "nb"}));
  ASSERT_TRUE(detection);
  // Either answer passes; only a Danish answer with confidence above 0.9 fails.
  if (code_of(detection) != "nb") {
    EXPECT_LE(detection->confidence, kTrusted);
  }
}

// Texts of a paragraph in one script each, picked out by their script (and n-grams among
// languages sharing it). One paragraph is short, so only the answer is checked.
class LangdetectScripts : public testing::TestWithParam<ProseCase> {};

TEST_P(LangdetectScripts, PicksTheLanguageOfTheScript) {
  const ProseCase& c = GetParam();
  EXPECT_EQ(code_of(langdetect::detect(c.text, languages(c.allowed))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, LangdetectScripts,
    testing::Values(ProseCase{samples::kEl, "el", {"en", "ru", "el"}},
                    ProseCase{samples::kRu, "ru", {"uk", "ru", "bg"}},
                    ProseCase{samples::kUk, "uk", {"ru", "uk", "bg"}},
                    ProseCase{samples::kJa, "ja", {"zh", "ko", "ja"}},
                    ProseCase{samples::kZh, "zh", {"ja", "zh"}},
                    ProseCase{samples::kKo, "ko", {"ja", "zh", "ko"}},
                    ProseCase{samples::kAr, "ar", {"he", "fa", "ar"}},
                    ProseCase{samples::kHe, "he", {"ar", "yi", "he"}},
                    ProseCase{samples::kTh, "th", {"en", "th"}},
                    ProseCase{samples::kHi, "hi", {"en", "hi"}},
                    // Known by their script alone: no fingerprint is installed for them.
                    ProseCase{samples::kOr, "or", {"en", "hi", "or"}},
                    ProseCase{samples::kTe, "te", {"kn", "te"}},
                    ProseCase{samples::kJv, "jv", {"en", "jv"}}),
    case_name);

TEST(LangdetectScripts, LanguageKnownOnlyByASharedScriptIsNeverTrusted) {
  // No fingerprint tells Javanese from English; both are written in Latin letters.
  const auto detection = langdetect::detect(samples::kEn, languages({"jv", "el"}));
  // Greek cannot match Latin letters, which leaves jv as the only allowed answer. The test
  // requires that answer but keeps its confidence at or below 0.9.
  ASSERT_EQ(code_of(detection), "jv");
  EXPECT_LE(detection->confidence, kTrusted);
}

TEST(LangdetectScripts, LongerTextInAScriptOfItsOwnIsTrusted) {
  for (const auto& [sample, code] :
       {std::pair{samples::kEl, "el"}, std::pair{samples::kOr, "or"}}) {
    // The sample is repeated, joined by blank lines, until the text reaches 3000 bytes. size()
    // counts UTF-8 bytes, so a short Greek or Odia sample is copied several times. Here the script
    // belongs to the allowed language alone, so enough of it must lift confidence above 0.9, even
    // for Odia, which has no fingerprint.
    std::string text;
    while (text.size() < 3000) text += std::string(sample) + "\n\n";
    const auto detection = langdetect::detect(text, languages({"en", code}));
    ASSERT_EQ(code_of(detection), code);
    EXPECT_GT(detection->confidence, kTrusted);
  }
}

// Every case must yield no answer at all, not a low-confidence one.
TEST(LangdetectNothing, TextWithoutLettersOrAllowedScript) {
  const auto allowed = languages({"fi", "sv", "en"});
  EXPECT_FALSE(langdetect::detect("", allowed));
  EXPECT_FALSE(langdetect::detect("  \n\t ", allowed));
  EXPECT_FALSE(langdetect::detect("12345 67.89 -- !!! ??? (2024) [1] {} 😀", allowed));
  // Not valid UTF-8: 0xFF and 0xFE never occur in it, 0x80 is a continuation byte with no lead
  // byte, and 0xC3 is a lead byte cut off at the end.
  EXPECT_FALSE(langdetect::detect(std::string("\xff\xfe\x80 \xc3", 5), allowed));
  // Greek prose when only Latin-script languages are allowed.
  EXPECT_FALSE(langdetect::detect(samples::kEl, allowed));
  // An empty allow list leaves nothing to answer, even for clear Finnish.
  EXPECT_FALSE(langdetect::detect(samples::kFi, {}));
}

TEST(LangdetectNothing, RandomLettersReadLikeNoLanguage) {
  const std::string garbage =
      "xqzt vbnm plok wert zuio ghjk asdf yxcv qwer tzui opas dfgh jklo yxcv bnmq wert zuio "
      "plkm njuh bgtz vfrc xdes ywaq dGhpcyBpcyBub3QgYSByZWFs qwkjehqwe zxmcnbzx poiuqwer";
  // Letter strings that form no words of the allowed languages must get no answer, not a weak
  // guess.
  EXPECT_FALSE(langdetect::detect(garbage, languages({"fi", "sv", "en"})));
}

TEST(LangdetectAllowList, AnswersOnlyAllowedLanguagesAndDoubtsStrangers) {
  // German prose among Finnish, Swedish and English; Finnish prose without Finnish allowed.
  const std::vector<std::pair<std::string_view, std::vector<Language>>> cases = {
      {samples::kDe, languages({"fi", "sv", "en"})},
      {samples::kFi, languages({"sv", "en"})},
      {samples::kEs, languages({"pt", "en"})},
  };
  for (const auto& [text, allowed] : cases) {
    const auto detection = langdetect::detect(text, allowed);
    // No answer is acceptable here. An answer must name an allowed language and have confidence at
    // or below 0.9.
    if (!detection) continue;
    EXPECT_NE(std::ranges::find(allowed, detection->language), allowed.end());
    EXPECT_LE(detection->confidence, kTrusted) << code_of(detection);
  }
}

TEST(LangdetectConfidence, MixedTextsAreNotTrustedAndSaySo) {
  // 700 bytes of Finnish, then 600 bytes of English: both languages hold a large share, so the
  // result must be flagged mixed and not trusted. The offsets are bytes, so the Finnish part holds
  // fewer than 700 letters, since ä and ö take two bytes each.
  const std::string mixed =
      std::string(samples::kFi.substr(0, 700)) + "\n\n" + std::string(samples::kEn.substr(0, 600));
  const auto detection = langdetect::detect(mixed, languages({"fi", "sv", "en"}));
  ASSERT_TRUE(detection);
  EXPECT_TRUE(detection->mixed);
  EXPECT_LE(detection->confidence, kTrusted);
}

TEST(LangdetectConfidence, AQuoteInAnotherLanguageLeavesThePageClear) {
  // All three Finnish paragraphs plus the first 120 bytes of English, about one sentence and a few
  // words. That small share must neither set mixed nor pull confidence down to 0.9.
  const std::string quoted =
      std::string(samples::kFi) + "\n\n" + std::string(samples::kEn.substr(0, 120));
  const auto detection = langdetect::detect(quoted, languages({"fi", "sv", "en"}));
  ASSERT_EQ(code_of(detection), "fi");
  EXPECT_FALSE(detection->mixed);
  EXPECT_GT(detection->confidence, kTrusted);
}

// Pages of twenty-odd words are answered when the text is clear: in every script group, between
// close relatives, and in Chinese and Japanese (written without spaces).
class LangdetectShortPages : public testing::TestWithParam<ProseCase> {};

// The text's first `words` words; for texts without spaces, twice as many characters.
std::string first_words(std::string_view text, std::size_t words) {
  // With no space in the text (Chinese and Japanese here), it counts characters. Each step moves
  // one byte and then skips UTF-8 continuation bytes (10xxxxxx), so one step covers one whole code
  // point. For 20 words it keeps 40 code points, for example 120 bytes of three-byte CJK
  // characters, or the whole text if that is shorter.
  if (text.find(' ') == std::string_view::npos) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < 2 * words && at < text.size(); ++i)
      do ++at; while (at < text.size() && (text[at] & 0xC0) == 0x80);
    return std::string(text.substr(0, at));
  }
  std::size_t at = 0;
  // Each find() starts one byte past the previous space, so the i-th pass lands on the i-th space.
  // The first pass starts at 1, so a space at position 0 is not counted. The text before the 20th
  // space is kept, without that space. With fewer than 20 spaces, find() returns npos and substr
  // keeps the whole text.
  for (std::size_t i = 0; i < words && at != std::string_view::npos; ++i) at = text.find(' ', at + 1);
  return std::string(text.substr(0, at));
}

TEST_P(LangdetectShortPages, AreAnsweredWithTrustedConfidence) {
  const ProseCase& c = GetParam();
  // Thai spaces separate phrases rather than words, so its 20-space cut can cover much more text
  // than 20 words.
  const std::string text = first_words(c.text, 20);
  const auto detection = langdetect::detect(text, languages(c.allowed));
  ASSERT_EQ(code_of(detection), c.expected) << text;
  EXPECT_GT(detection->confidence, kTrusted) << text;
}

// Names stay unique even where one sample appears more than once, because the allow lists differ:
// for example ru_among_en_ru and ru_among_ru_uk_bg, and ru_among_ru_en for the Ukrainian text.
INSTANTIATE_TEST_SUITE_P(
    TwentyWords, LangdetectShortPages,
    testing::Values(ProseCase{samples::kFi, "fi", {"fi", "sv", "en"}},
                    ProseCase{samples::kSv, "sv", {"fi", "sv", "en"}},
                    ProseCase{samples::kDe, "de", {"en", "de"}},
                    ProseCase{samples::kTr, "tr", {"en", "tr"}},
                    ProseCase{samples::kRu, "ru", {"en", "ru"}},
                    ProseCase{samples::kEl, "el", {"en", "el"}},
                    ProseCase{samples::kAr, "ar", {"en", "ar"}},
                    ProseCase{samples::kHe, "he", {"en", "he"}},
                    ProseCase{samples::kHi, "hi", {"en", "hi"}},
                    ProseCase{samples::kTh, "th", {"en", "th"}},
                    ProseCase{samples::kKo, "ko", {"en", "ko"}},
                    // Close relatives.
                    ProseCase{samples::kEs, "es", {"es", "pt", "it"}},
                    ProseCase{samples::kPt, "pt", {"es", "pt", "it"}},
                    ProseCase{samples::kUk, "uk", {"ru", "uk", "bg"}},
                    ProseCase{samples::kRu, "ru", {"ru", "uk", "bg"}},
                    ProseCase{samples::kMk, "mk", {"bg", "mk", "sr"}},
                    ProseCase{samples::kHr, "hr", {"hr", "sr"}},
                    ProseCase{samples::kSrLatn, "sr", {"sr", "hr", "mk", "bg"}},
                    ProseCase{samples::kMr, "mr", {"hi", "mr", "ne"}},
                    ProseCase{samples::kHi, "hi", {"hi", "mr", "ne"}},
                    ProseCase{samples::kNe, "ne", {"hi", "mr", "ne"}},
                    // The script alone decides: Cyrillic with Russian the only Cyrillic language.
                    ProseCase{samples::kUk, "ru", {"ru", "en"}},
                    // Chinese and Japanese, also with each other allowed.
                    ProseCase{samples::kZh, "zh", {"en", "zh"}},
                    ProseCase{samples::kJa, "ja", {"en", "ja"}},
                    ProseCase{samples::kZh, "zh", {"ja", "zh"}},
                    ProseCase{samples::kJa, "ja", {"ja", "zh"}}),
    case_name);

}  // namespace
