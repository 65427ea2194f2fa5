// Hugo's ignoreFiles over the content folder of a Hugo site of N and of 4N pages, as the import
// matches it: a pattern that backtracks for a long time on every page's path, (a+)+$ on pages
// named with twenty a's, should cost about as much on 4N pages as on N, and a usual pattern a
// small time per page; N and 4N such patterns should cost about as much as one. Reports
// milliseconds per walk and pages per second.

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "hugo.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;

constexpr std::int64_t PAGES = 50;
constexpr std::int64_t PATTERNS = 10;
// A run of this many a's before ".md" makes (a+)+$ backtrack through about 2^21 states, each
// page on its own below ICU's limit for one path.
constexpr std::size_t RUN = 20;

// A Hugo site of `pages` pages, each in a folder of its own, made in a temporary folder and
// removed at exit.
class HugoSiteFolder {
public:
    explicit HugoSiteFolder(std::int64_t pages) {
        std::string pattern = (fs::temp_directory_path() / "qel-ignorefiles-bench-XXXXXX").string();
        folder_ = fs::canonical(::mkdtemp(pattern.data()));
        for (std::int64_t page = 0; page < pages; ++page) {
            const fs::path section = folder_ / "content" / fmt::format("p{:05}", page);
            fs::create_directories(section);
            std::ofstream(section / (std::string(RUN, 'a') + ".md")) << fmt::format("---\ntitle: Page {}\n---\nWords.\n", page);
        }
    }
    ~HugoSiteFolder() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
};

const HugoSiteFolder& site_of(std::int64_t pages) {
    static std::map<std::int64_t, std::unique_ptr<HugoSiteFolder>> made;
    auto& site = made[pages];
    if (!site) site = std::make_unique<HugoSiteFolder>(pages);
    return *site;
}

void walk_with_pattern(benchmark::State& state, const char* pattern) {
    hugo::HugoFolder hugo{site_of(state.range(0)).folder(), {}};
    hugo.site.ignore_files = {pattern};
    for (auto _ : state) {
        ImportReport report;
        benchmark::DoNotOptimize(hugo::read_content_pages(hugo, report).pages.size());
    }
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

void BM_IgnoreFilesBacktracking(benchmark::State& state) { walk_with_pattern(state, "(a+)+$"); }

// N and 4N patterns that each backtrack on every page, over PAGES pages: the list shares one
// budget, so four times the patterns should cost no more.
void BM_IgnoreFilesManyBacktracking(benchmark::State& state) {
    hugo::HugoFolder hugo{site_of(PAGES).folder(), {}};
    for (std::int64_t pattern = 0; pattern < state.range(0); ++pattern) hugo.site.ignore_files.push_back(fmt::format("(a+)+$|x{{{}}}y", pattern + 1));
    for (auto _ : state) {
        ImportReport report;
        benchmark::DoNotOptimize(hugo::read_content_pages(hugo, report).pages.size());
    }
}
void BM_IgnoreFilesUsual(benchmark::State& state) { walk_with_pattern(state, R"(\.draft\.md$)"); }

// One walk each: a walk of the backtracking pattern took seconds per ten pages.
BENCHMARK(BM_IgnoreFilesBacktracking)->Arg(PAGES)->Arg(4 * PAGES)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IgnoreFilesManyBacktracking)->Arg(PATTERNS)->Arg(4 * PATTERNS)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IgnoreFilesUsual)->Arg(PAGES)->Arg(4 * PAGES)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
