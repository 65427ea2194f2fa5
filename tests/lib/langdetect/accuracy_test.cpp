// Accuracy on real text: translated manual pages of Debian's manpages-* packages, every language
// allowed. The corpus is made by tools/lang-corpus/make-corpus.py and kept in the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "langdetect/langdetect.h"

namespace {

namespace fs = std::filesystem;

// libexttextcat, given the same fingerprints and all 70 languages, names 301 of the 365 pages
// right (82.5%); we must do at least as well.
constexpr double kAccuracyFloor = 0.825;
constexpr std::size_t kMinPages = 300;

struct Page {
  std::string language;
  std::string text;
};

fs::path corpus_file() {
  const fs::path script = fs::path(QEL_SOURCE_DIR) / "tools/lang-corpus/make-corpus.py";
  const fs::path corpus = fs::path(QEL_BINARY_DIR) / "lang-corpus.tsv";
  std::error_code error;
  const bool fresh = fs::file_size(corpus, error) > 0 && !error &&
                     fs::last_write_time(corpus, error) > fs::last_write_time(script, error);
  if (!fresh) {
    const std::string command =
        "python3 '" + script.string() + "' > '" + corpus.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) fs::remove(corpus, error);
  }
  return corpus;
}

std::vector<Page> read_corpus(const fs::path& file) {
  std::vector<Page> pages;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) pages.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return pages;
}

TEST(LangdetectAccuracy, NamesManualPagesInTwentyFiveLanguagesAtLeastAsWellAsTextcat) {
  const std::vector<Page> pages = read_corpus(corpus_file());
  if (pages.size() < kMinPages)
    GTEST_SKIP() << "the translated manual pages (manpages-* packages) are not installed";
  const std::vector<langdetect::Language> all = langdetect::known_languages();
  std::size_t right = 0;
  std::map<std::string, int> misses;
  for (const Page& page : pages) {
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
