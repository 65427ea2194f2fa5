// The write phase over 2,000 generated pages of 20 KB and 200 copies of 200 KB: a first write into
// an empty output folder, and the rebuild of an unchanged site, which must compare and touch
// nothing. Items per second is outputs per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "build.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// 2000 pages plus 200 copies make 2200 outputs per write, which is the item count below.
constexpr int PAGES = 2000;
constexpr int COPIES = 200;

struct Site {
    fs::path root;
    Config config;
    OutputSet outputs;

    // mkdtemp replaces the XXXXXX in the pattern to make a fresh folder under the system temp
    // directory.
    Site() {
        std::string pattern = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        config.root = root;
        fs::create_directories(root / "content");
        // Each page is 20000 'p' bytes followed by its index, so no two are equal. For example,
        // page 7 has 20001 bytes.
        std::string page(20000, 'p');
        for (int index = 0; index < PAGES; ++index) {
            outputs.emplace("posts/" + std::to_string(index) + "/index.html", GeneratedOutput{textutil::PackedText(page + std::to_string(index))});
        }
        std::string photo(200000, 'j');
        for (int index = 0; index < COPIES; ++index) {
            fs::path source = root / "content" / (std::to_string(index) + ".jpg");
            // The 200000-byte source files must exist on disk, because each copied output points
            // at one.
            std::ofstream(source, std::ios::binary) << photo;
            outputs.emplace("img/" + std::to_string(index) + ".jpg", CopiedOutput{source, std::chrono::system_clock::now(), std::nullopt});
        }
    }
    ~Site() { fs::remove_all(root); }

    // A new SiteBuild each call with a copy of the same outputs, writing into root/public with
    // quiet diagnostics. Returns that write's statistics.
    BuildStats write() {
        BuildOptions options;
        options.output_dir = root / "public";
        Diagnostics diags;
        diags.quiet = true;
        SiteBuild site(config, options, diags);
        site.outputs = outputs;
        build::write_outputs(site);
        return site.result.stats;
    }
};

void first_write(benchmark::State& state) {
    Site site;
    for (auto _ : state) {
        // Removing public is left out of the timing, so each timed write starts on an empty
        // folder.
        state.PauseTiming();
        fs::remove_all(site.root / "public");
        state.ResumeTiming();
        benchmark::DoNotOptimize(site.write());
    }
    state.SetItemsProcessed(state.iterations() * (PAGES + COPIES));
}

void unchanged_rebuild(benchmark::State& state) {
    Site site;
    // An untimed first write fills public. After that, every timed write must find all outputs
    // unchanged.
    site.write();
    for (auto _ : state) {
        BuildStats stats = site.write();
        // Any output written counts as an error for this benchmark.
        if (stats.written != 0) state.SkipWithError("an unchanged output was written");
    }
    state.SetItemsProcessed(state.iterations() * (PAGES + COPIES));
}

BENCHMARK(first_write)->Unit(benchmark::kMillisecond);
BENCHMARK(unchanged_rebuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
