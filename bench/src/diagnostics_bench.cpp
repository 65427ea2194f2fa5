// Many findings in one file: a qel.toml whose [checks] holds 1,000 to 40,000 unknown keys, each
// reported at its line and column. The time should grow with the keys, not with their square.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "config.h"

namespace {

using namespace qel;

void unknown_checks(benchmark::State& state) {
    std::string text = "title = \"t\"\n[checks]\n";
    for (std::int64_t i = 0; i < state.range(0); ++i) text += ::fmt::format("no-such-check-{} = \"off\"\n", i);
    for (auto _ : state) {
        Config config;
        Diagnostics diags;
        diags.quiet = true;
        config::parse_config(config, "qel.toml", text, diags);
        benchmark::DoNotOptimize(diags.errors.size());
    }
}
BENCHMARK(unknown_checks)->Arg(1'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

}  // namespace
