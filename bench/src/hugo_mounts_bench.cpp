// A mount's includeFiles as the Hugo import follows them: the filter made from a pattern of N and
// of 4N parts, and the paths of a content folder sent through it. A long folder path
// (p/p/.../*.md) and a list of alternatives that each hold a folder ({**/q1,**/q2,...}/*.md) should
// cost about four times as much for four times the parts, in time and in memory.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "hugo_glob.h"

namespace {

using namespace qel;

constexpr std::int64_t PARTS = 250;
constexpr int PATHS = 200;

std::string long_folder(std::int64_t parts) {
    std::string pattern;
    for (std::int64_t part = 0; part < parts; ++part) pattern += "p/";
    return pattern + "*.md";
}

std::string folder_alternatives(std::int64_t parts) {
    std::vector<std::string> alternatives;
    for (std::int64_t part = 0; part < parts / 2; ++part) alternatives.push_back(fmt::format("**/q{}", part));
    return fmt::format("{{{}}}/*.md", fmt::join(alternatives, ","));
}

// Paths a few folders deep, as a content folder holds them.
const std::vector<std::string>& content_paths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> made;
        for (int path = 0; path < PATHS; ++path) made.push_back(fmt::format("p/p/q{}/section-{}/page-{}.md", path % 7, path % 13, path));
        return made;
    }();
    return paths;
}

void filter_paths(benchmark::State& state, std::string (*pattern_of)(std::int64_t)) {
    const std::vector<std::string> include{pattern_of(state.range(0))};
    for (auto _ : state) {
        const auto filter = hugo::HugoFileFilter::compile(include, {});
        int through = 0;
        for (const std::string& path : content_paths()) through += filter && filter->lets_through(path) ? 1 : 0;
        benchmark::DoNotOptimize(through);
    }
    state.counters["pattern_bytes"] = static_cast<double>(include.front().size());
}

void BM_MountLongFolder(benchmark::State& state) { filter_paths(state, long_folder); }
void BM_MountFolderAlternatives(benchmark::State& state) { filter_paths(state, folder_alternatives); }

// One run each: a pattern of 3,000 parts took most of a minute.
BENCHMARK(BM_MountLongFolder)->Arg(PARTS)->Arg(4 * PARTS)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MountFolderAlternatives)->Arg(PARTS)->Arg(4 * PARTS)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
