// The image pipeline on 20 generated photos of 3000 x 2000: the whole conversion on the worker
// threads (images per second, how busy the cores are), where the time of one image goes
// (decoding and resizing in strips, each encoder), and the resize compared with vipsthumbnail's
// linear-light Lanczos3 on the same files. bench/images/run.sh compares whole builds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../images/photo.h"
#include "images.h"
#include "images_conversion.h"
#include "images_encoding.h"
#include "paths.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PHOTOS = 20;
constexpr std::uint32_t WIDTH = 3000;
constexpr std::uint32_t HEIGHT = 2000;

struct Photos {
    fs::path folder;
    std::vector<fs::path> files;
};

const Photos& photos() {
    static const Photos made = [] {
        Photos p;
        p.folder = fs::temp_directory_path() / "qel-images-bench";
        fs::create_directories(p.folder);
        for (int i = 0; i < PHOTOS; ++i) {
            fs::path file = p.folder / ("photo" + std::to_string(i) + ".jpg");
            if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << bench::photo(static_cast<std::uint32_t>(i), WIDTH, HEIGHT);
            p.files.push_back(file);
        }
        return p;
    }();
    return made;
}

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The conversion phase as a build runs it: every variant of all 20 photos missing from the cache.
void BM_convert_photos(benchmark::State& state) {
    const Photos& p = photos();
    ImageOptions options;
    std::vector<images::ImagePlan> plans;
    for (const fs::path& file : p.files) plans.push_back(std::get<images::ImagePlan>(images::plan_image(file, "/" + file.filename().string(), options)));
    std::vector<const images::ImagePlan*> pointers;
    for (const images::ImagePlan& plan : plans) pointers.push_back(&plan);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        fs::path cache = p.folder / "cache";
        fs::remove_all(cache);
        double cpu_start = cpu_seconds();
        auto start = Clock::now();
        images::ConversionResult result = images::convert_images(pointers, options, cache);
        wall += seconds_since(start);
        cpu += cpu_seconds() - cpu_start;
        if (!result.failures.empty()) state.SkipWithError(result.failures.front().message.c_str());
    }
    double runs = static_cast<double>(state.iterations());
    unsigned processors = images::available_processors();
    state.counters["images_per_s"] = PHOTOS * runs / wall;
    state.counters["processors"] = processors;
    // Share of the machine's processor time the phase used: 1 means every core busy throughout.
    state.counters["core_use"] = cpu / (wall * processors);
}

// Where one image's time goes, on one thread with an encoder budget of 1.
void BM_stage_shares(benchmark::State& state) {
    const Photos& p = photos();
    ImageOptions options;
    double prepare = 0, avif = 0, jpeg = 0;
    int images_done = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const fs::path& file = p.files[static_cast<std::size_t>(i)];
            images::ImagePlan plan = std::get<images::ImagePlan>(images::plan_image(file, "/a.jpg", options));
            std::vector<const images::VariantFile*> missing;
            for (const images::VariantFile& variant : plan.variants) missing.push_back(&variant);
            std::vector<images::PreparedVariant> prepared;
            auto start = Clock::now();
            images::prepare_variants(std::get<std::string>(paths::read_file(file)), missing, false, [](std::size_t) {}, prepared);
            prepare += seconds_since(start);
            for (const images::PreparedVariant& variant : prepared) {
                start = Clock::now();
                benchmark::DoNotOptimize(images::encode_prepared(variant, false, options, 1));
                (variant.variant->avif ? avif : jpeg) += seconds_since(start);
            }
            ++images_done;
        }
    }
    double total = prepare + avif + jpeg;
    state.counters["decode_resize_share"] = prepare / total;
    state.counters["avif_share"] = avif / total;
    state.counters["jpeg_share"] = jpeg / total;
    state.counters["s_per_image_1_thread"] = total / images_done;
}

// The 800-wide thumbnail of every photo, as vipsthumbnail makes it: decode, resize in linear
// light, JPEG encode. Adds the seconds of the whole and of decoding with the resize.
void our_thumbnails(const Photos& p, double& total, double& resize) {
    const images::VariantFile thumbnail{"t.jpg", 800, 533, false};
    std::vector<images::PreparedVariant> prepared;
    for (const fs::path& file : p.files) {
        auto start = Clock::now();
        images::prepare_variants(std::get<std::string>(paths::read_file(file)), {&thumbnail}, false, [](std::size_t) {}, prepared);
        resize += seconds_since(start);
        benchmark::DoNotOptimize(images::encode_prepared(prepared.front(), false, {}, 1));
        total += seconds_since(start);
    }
}

// Ours against vipsthumbnail in linear light on one thread (it decodes, resizes and encodes).
void BM_resize_vs_vipsthumbnail(benchmark::State& state) {
    const Photos& p = photos();
    double ours_resize = 0, ours_total = 0, vips = 0;
    for (auto _ : state) {
        our_thumbnails(p, ours_total, ours_resize);
        std::string command = "VIPS_CONCURRENCY=1 vipsthumbnail --linear --size 800 -o " +
                              paths::shell_quote_path((p.folder / "%s_vips.jpg[Q=82]").string());
        for (const fs::path& file : p.files) command += " " + paths::shell_quote_path(file.string());
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed (Debian package libvips-tools)");
        vips += seconds_since(start);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["ours_decode_resize_ms"] = 1000 * ours_resize / (runs * PHOTOS);
    state.counters["ours_decode_resize_encode_ms"] = 1000 * ours_total / (runs * PHOTOS);
    state.counters["vipsthumbnail_ms"] = 1000 * vips / (runs * PHOTOS);
    state.counters["vips_over_ours"] = vips / ours_total;
}

// Ours alone, for timing the whole process against vipsthumbnail's with hyperfine: the commands
//   images_bench --benchmark_filter=BM_thumbnails_only
//   VIPS_CONCURRENCY=1 vipsthumbnail --linear --size 800 -o /tmp/%s_v.jpg[Q=82] /tmp/qel-images-bench/photo*.jpg
void BM_thumbnails_only(benchmark::State& state) {
    const Photos& p = photos();
    double total = 0, resize = 0;
    for (auto _ : state) our_thumbnails(p, total, resize);
    state.counters["ms_per_image"] = 1000 * total / (static_cast<double>(state.iterations()) * PHOTOS);
}

BENCHMARK(BM_convert_photos)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_stage_shares)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_resize_vs_vipsthumbnail)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_thumbnails_only)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
