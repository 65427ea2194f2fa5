// The image pipeline on 20 generated photos of 3000 x 2000: the whole conversion on the worker
// threads (images per second, how busy the cores are), where the time of one image goes
// (decoding, resizing, each encoder), and the resize compared with vipsthumbnail's linear-light
// Lanczos3 on the same files.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "paths.h"
#include "resize.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PHOTOS = 20;
constexpr std::uint32_t WIDTH = 3000;
constexpr std::uint32_t HEIGHT = 2000;

// Smooth colour fields with fine noise, so the encoders have detail to work on, as in a photo.
std::string photo(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    std::uniform_real_distribution<float> phase(0.0f, 6.28f);
    float a = phase(random), b = phase(random), c = phase(random);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(WIDTH) * HEIGHT * 3);
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        for (std::uint32_t x = 0; x < WIDTH; ++x) {
            float fx = static_cast<float>(x) / WIDTH, fy = static_cast<float>(y) / HEIGHT;
            float base[3] = {128 + 90 * std::sin(6 * fx + a) * std::cos(4 * fy), 128 + 80 * std::sin(9 * fy + b + 3 * fx),
                             128 + 100 * std::cos(5 * (fx + fy) + c)};
            float edge = ((x / 150 + y / 150) % 7 == 0) ? 40.0f : 0.0f;
            for (float channel : base) rgb.push_back(static_cast<std::uint8_t>(std::clamp(channel + edge + grain(random), 0.0f, 255.0f)));
        }
    }
    auto encoded = images::encode_jpeg(rgb, WIDTH, HEIGHT, 90);
    return std::get<0>(encoded);
}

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
            if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << photo(static_cast<unsigned>(i));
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
    double decode = 0, resize = 0, avif = 0, jpeg = 0;
    int images_done = 0;
    images::WorkerBuffers buffers;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const fs::path& file = p.files[static_cast<std::size_t>(i)];
            images::ImagePlan plan = std::get<images::ImagePlan>(images::plan_image(file, "/a.jpg", options));
            auto start = Clock::now();
            resize::load_linear_image(std::get<std::string>(paths::read_file(file)), buffers.stored, buffers.source);
            decode += seconds_since(start);
            for (const images::VariantFile& variant : plan.variants) {
                start = Clock::now();
                const auto& pixels = resize::resize_linear(buffers.source, variant.width, variant.height, buffers.resize);
                resize += seconds_since(start);
                start = Clock::now();
                if (variant.avif) {
                    resize::linear_to_srgb_rgba(pixels, buffers.samples);
                    benchmark::DoNotOptimize(images::encode_avif(buffers.samples, variant.width, variant.height, options, 1));
                    avif += seconds_since(start);
                } else {
                    resize::flatten_linear_to_srgb(pixels, buffers.samples);
                    benchmark::DoNotOptimize(images::encode_jpeg(buffers.samples, variant.width, variant.height, options.jpeg_quality));
                    jpeg += seconds_since(start);
                }
            }
            ++images_done;
        }
    }
    double total = decode + resize + avif + jpeg;
    state.counters["decode_share"] = decode / total;
    state.counters["resize_share"] = resize / total;
    state.counters["avif_share"] = avif / total;
    state.counters["jpeg_share"] = jpeg / total;
    state.counters["s_per_image_1_thread"] = total / images_done;
}

// The 800-wide thumbnail of every photo, as vipsthumbnail makes it: decode, resize in linear
// light, JPEG encode. Adds the seconds of the whole and of the resize alone.
void our_thumbnails(const Photos& p, images::WorkerBuffers& buffers, double& total, double& resize) {
    for (const fs::path& file : p.files) {
        auto start = Clock::now();
        resize::load_linear_image(std::get<std::string>(paths::read_file(file)), buffers.stored, buffers.source);
        auto resize_start = Clock::now();
        const auto& pixels = resize::resize_linear(buffers.source, 800, 533, buffers.resize);
        resize += seconds_since(resize_start);
        resize::flatten_linear_to_srgb(pixels, buffers.samples);
        benchmark::DoNotOptimize(images::encode_jpeg(buffers.samples, 800, 533, 82));
        total += seconds_since(start);
    }
}

// Ours against vipsthumbnail in linear light on one thread (it decodes, resizes and encodes).
void BM_resize_vs_vipsthumbnail(benchmark::State& state) {
    const Photos& p = photos();
    double ours_resize = 0, ours_total = 0, vips = 0;
    images::WorkerBuffers buffers;
    for (auto _ : state) {
        our_thumbnails(p, buffers, ours_total, ours_resize);
        std::string command = "VIPS_CONCURRENCY=1 vipsthumbnail --linear --size 800 -o " +
                              paths::shell_quote_path((p.folder / "%s_vips.jpg[Q=82]").string());
        for (const fs::path& file : p.files) command += " " + paths::shell_quote_path(file.string());
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed (Debian package libvips-tools)");
        vips += seconds_since(start);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["ours_resize_ms"] = 1000 * ours_resize / (runs * PHOTOS);
    state.counters["ours_decode_resize_encode_ms"] = 1000 * ours_total / (runs * PHOTOS);
    state.counters["vipsthumbnail_ms"] = 1000 * vips / (runs * PHOTOS);
    state.counters["vips_over_ours"] = vips / ours_total;
}

// Ours alone, for timing the whole process against vipsthumbnail's with hyperfine:
//   hyperfine 'images_bench --benchmark_filter=BM_thumbnails_only' \
//             'VIPS_CONCURRENCY=1 vipsthumbnail --linear --size 800 -o /tmp/%s_v.jpg[Q=82] /tmp/qel-images-bench/photo*.jpg'
void BM_thumbnails_only(benchmark::State& state) {
    const Photos& p = photos();
    double total = 0, resize = 0;
    images::WorkerBuffers buffers;
    for (auto _ : state) our_thumbnails(p, buffers, total, resize);
    state.counters["ms_per_image"] = 1000 * total / (static_cast<double>(state.iterations()) * PHOTOS);
}

BENCHMARK(BM_convert_photos)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_stage_shares)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_resize_vs_vipsthumbnail)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_thumbnails_only)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
