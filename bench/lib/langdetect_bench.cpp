// Detects the language of 1,000 pages of 300 or 500 words each (the benchmark's argument); items
// per second is pages per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../../tests/lib/langdetect/prose_samples.h"
#include "langdetect/langdetect.h"

namespace {

// The page count, which is also the number of items counted per iteration.
constexpr int kPages = 1000;

// Sentences of the sample texts, taken in a fixed order that differs from page to page.
std::vector<std::string> pages(int words_per_page) {
  const std::string_view sources[] = {langdetect_samples::kFi, langdetect_samples::kSv,
                                      langdetect_samples::kEn, langdetect_samples::kDe};
  std::vector<std::string> result;
  for (int page = 0; page < kPages; ++page) {
    // Pages take the four samples in turn; for example, page 5 uses the second sample, since 5 % 4
    // is 1.
    const std::string_view source = sources[page % std::size(sources)];
    std::string text;
    int words = 0;
    // The start moves 97 bytes per page and wraps at the sample's end, so page 2 starts at byte
    // 194 of a sample long enough; it may fall inside a word, whose tail then counts as the first
    // word.
    std::size_t at = static_cast<std::size_t>(page * 97) % source.size();
    while (words < words_per_page) {
      const std::size_t space = source.find(' ', at);
      // A word is taken with its following space, and at the sample's end the reading wraps to the
      // start, so a page can hold more words than its sample.
      const std::size_t end = space == std::string_view::npos ? source.size() : space + 1;
      text.append(source.substr(at, end - at));
      ++words;
      at = end == source.size() ? 0 : end;
    }
    result.push_back(std::move(text));
  }
  return result;
}

std::vector<langdetect::Language> languages(std::initializer_list<std::string_view> codes) {
  std::vector<langdetect::Language> result;
  for (const std::string_view code : codes) result.push_back(*langdetect::language_for_code(code));
  return result;
}

void detect_pages(benchmark::State& state, const std::vector<langdetect::Language>& allowed) {
  // Pages are built before timing, so only detection is measured.
  const std::vector<std::string> texts = pages(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& text : texts)
      benchmark::DoNotOptimize(langdetect::detect(text, allowed));
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_ThousandPagesAmongThreeLanguages(benchmark::State& state) {
  detect_pages(state, languages({"en", "fi", "sv"}));
}
BENCHMARK(BM_ThousandPagesAmongThreeLanguages)->Arg(300)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ThousandPagesAmongAllLanguages(benchmark::State& state) {
  detect_pages(state, langdetect::known_languages());
}
BENCHMARK(BM_ThousandPagesAmongAllLanguages)->Arg(300)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
