// Page languages of 1,000 Markdown pages of about 500 words each (Finnish, Swedish and English),
// through the same path as the content scan: plain texts, word limits and the detector. Items per
// second is pages per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../../tests/lib/langdetect/prose_samples.h"
#include "content.h"

namespace qel {
namespace {

constexpr int PAGES = 1000;
constexpr int WORDS_PER_PAGE = 500;

// Words of the sample texts from a place that differs from page to page, paragraphs kept.
std::vector<std::string> page_bodies() {
    const std::string_view sources[] = {langdetect_samples::kFi, langdetect_samples::kSv, langdetect_samples::kEn};
    std::vector<std::string> bodies;
    for (int page = 0; page < PAGES; ++page) {
        std::string_view source = sources[page % std::size(sources)];
        std::size_t at = source.find(' ', static_cast<std::size_t>(page) * 89 % source.size()) + 1;
        std::string body;
        for (int words = 0; words < WORDS_PER_PAGE; ++words) {
            if (at >= source.size()) at = 0;
            std::size_t end = std::min(source.find(' ', at), source.size());
            body.append(source.substr(at, end - at)).push_back(' ');
            at = end + 1;
        }
        bodies.push_back(std::move(body));
    }
    return bodies;
}

void page_languages_of_pages(benchmark::State& state) {
    Config config = config::default_config("/site");
    config.autodetect_lang = {"fi", "sv"};
    const std::optional<DetectionSetup> setup = content::detection_setup(config);
    const std::vector<std::string> bodies = page_bodies();
    const std::string_view expected[] = {"fi", "sv", "en"};
    for (int page = 0; page < PAGES; ++page) {
        PageLanguages languages =
            content::page_languages(setup, config.lang, FrontMatter{}, std::nullopt, bodies[page]);
        if (!languages.lang_detected || languages.lang != expected[page % std::size(expected)]) {
            state.SkipWithError("a page was not given its language");
            return;
        }
    }
    for (auto _ : state) {
        for (const std::string& body : bodies) {
            benchmark::DoNotOptimize(content::page_languages(setup, config.lang, FrontMatter{}, std::nullopt, body));
        }
    }
    state.SetItemsProcessed(state.iterations() * PAGES);
}

BENCHMARK(page_languages_of_pages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
