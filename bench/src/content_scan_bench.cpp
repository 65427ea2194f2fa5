// The content scan and the next-step survey over a generated project of 10,000 pages in nested
// folders of 100, as a build reads them. Reports pages per second.

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config.h"
#include "content.h"
#include "hints.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;

// Builds a project of 10,000 Markdown pages, 100 folders of 100, in a temporary folder, then times
// three reads of it: the content scan, the next-step survey reading the files itself, and the
// survey handed a scan made earlier. project() writes the folder on first use and keeps it until
// exit, so every benchmark reads the same files and none pays for writing them. Each benchmark
// ends with count_pages, which turns its iterations into a pages-per-second rate.
constexpr std::size_t SECTIONS = 100;
constexpr std::size_t PAGES_PER_SECTION = 100;
constexpr std::size_t PAGES = SECTIONS * PAGES_PER_SECTION;

// Every link points into section s000, at page (index + 11) % 100; index 95, for example, links to
// /s000/p006/.
std::string page_text(std::size_t index) {
    return fmt::format(
        "+++\ntitle = \"Page {0}\"\npublished = \"2025-01-01\"\ntags = [\"harbor\", \"deck\"]\n+++\n\n"
        "Harbor sail boat keel tide dock rope mooring. Wind morning gull evening pier light anchor fog.\n\n"
        "- the harbor on the left\n- see [another page](/s000/p{1:03}/) for more\n\n"
        "```python\ndef trips_{0}(log):\n    return sum(end - start for start, end in log)\n```\n",
        index, (index + 11) % PAGES_PER_SECTION);
}

// The project, made once in a temporary folder and removed at exit.
class Project {
public:
    Project() {
        std::string pattern = (fs::temp_directory_path() / "qel-scan-bench-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it is given the string's writable buffer.
        root_ = ::mkdtemp(pattern.data());
        std::ofstream(root_ / "qel.toml") << "title = \"Bench\"\nlang = \"en\"\n";
        for (std::size_t section = 0; section < SECTIONS; ++section) {
            for (std::size_t page = 0; page < PAGES_PER_SECTION; ++page) {
                fs::path folder = root_ / "content" / fmt::format("s{:03}", section) / fmt::format("p{:03}", page);
                fs::create_directories(folder);
                std::ofstream(folder / "index.md") << page_text(section * PAGES_PER_SECTION + page);
            }
        }
        Diagnostics diags;
        diags.quiet = true;
        // The config is loaded only after all pages are written, with quiet set on its
        // diagnostics.
        config_ = *config::load_config(root_, diags);
    }
    ~Project() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing if removal fails.
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }
    const Config& config() const { return config_; }

private:
    fs::path root_;
    Config config_;
};

const Project& project() {
    // Built on the first call and destroyed at program exit, which runs the destructor that
    // deletes the folder.
    static const Project made;
    return made;
}

void count_pages(benchmark::State& state) {
    // Three iterations count as 30,000 pages, and kIsRate divides that by the measured time.
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * PAGES), benchmark::Counter::kIsRate);
}

void BM_ContentScan(benchmark::State& state) {
    for (auto _ : state) {
        Diagnostics diags;
        diags.quiet = true;
        ContentScan scan = content::scan_content(project().config(), diags);
        benchmark::DoNotOptimize(scan.pages.size());
    }
    count_pages(state);
}

void BM_NextStepSurvey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(hints::next_step_status(project().root(), false).own_pages.size());
    count_pages(state);
}

// A build hands its scan to the survey, which then reads nothing again.
void BM_NextStepSurveyFromScan(benchmark::State& state) {
    Diagnostics diags;
    diags.quiet = true;
    // The scan is made once, outside the timed loop, so only the survey's use of it is measured.
    const ContentScan scan = content::scan_content(project().config(), diags);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hints::next_step_status(project().root(), false, &scan).own_pages.size());
    }
    count_pages(state);
}

// UseRealTime reports wall time, while MeasureProcessCPUTime counts CPU time across all threads.
BENCHMARK(BM_ContentScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_NextStepSurvey)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_NextStepSurveyFromScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
