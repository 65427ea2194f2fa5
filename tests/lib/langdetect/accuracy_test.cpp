// Accuracy on real text, every language allowed: the 300-word held-out texts of translated
// manual pages (see held_out_corpus.h), judged by the first answer alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "held_out_corpus.h"
#include "langdetect/langdetect.h"

namespace {

// libexttextcat, given its own fingerprints and all 70 languages, names 82.5% of such pages
// right; we must do at least as well.
constexpr double kAccuracyFloor = 0.825;
constexpr std::size_t kMinPages = 100;

TEST(LangdetectAccuracy, NamesManualPagesInTwentyFiveLanguagesAtLeastAsWellAsTextcat) {
  std::vector<langdetect_corpus::Text> pages;
  for (langdetect_corpus::Text& text : langdetect_corpus::held_out_texts())
    if (text.words == 300 && text.source.starts_with("man:")) pages.push_back(std::move(text));
  if (pages.size() < kMinPages)
    GTEST_SKIP() << "the translated manual pages (manpages-* packages) are not installed";
  const std::vector<langdetect::Language> all = langdetect::known_languages();
  std::size_t right = 0;
  std::map<std::string, int> misses;
  for (const langdetect_corpus::Text& page : pages) {
    const auto detection = langdetect::detect(page.text, all);
    const std::string answer =
        detection ? std::string(langdetect::language_code(detection->language)) : "none";
    if (answer == page.language)
      ++right;
    else
      ++misses[page.language + "->" + answer];
  }
  std::string summary;
  for (const auto& [miss, count] : misses) summary += miss + " x" + std::to_string(count) + ", ";
  EXPECT_GE(static_cast<double>(right) / static_cast<double>(pages.size()), kAccuracyFloor)
      << right << " of " << pages.size() << " right; misses: " << summary;
}

}  // namespace
