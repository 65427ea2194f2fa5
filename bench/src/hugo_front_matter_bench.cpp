// Org front matter of N and of 4N "#+KEY: value" lines, as the Hugo import reads a page's: the
// cost should grow with the lines, about four times for four times as many. Reports milliseconds
// per page and lines per second.

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <string>

#include "hugo_front_matter.h"

namespace {

using namespace qel;

constexpr std::int64_t KEYS = 25'000;

std::string org_page(std::int64_t keys) {
    std::string text;
    for (std::int64_t key = 0; key < keys; ++key) text += fmt::format("#+key{:06}: value {}\n", key, key);
    return text + "\nText.\n";
}

void BM_OrgFrontMatter(benchmark::State& state) {
    const std::string page = org_page(state.range(0));
    for (auto _ : state) {
        const hugo::FrontMatterSplit split = hugo::split_front_matter(page);
        benchmark::DoNotOptimize(hugo::parse_front_matter(split).index());
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

// One read each: 100,000 keys took seconds.
BENCHMARK(BM_OrgFrontMatter)->Arg(KEYS)->Arg(4 * KEYS)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
