#include "resize.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "images.h"

namespace qel::resize {

namespace {

constexpr std::size_t LINEAR_STEPS = 16384;

std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f)); }

// The table entry of a linear value, limited to [0, 1] first so the index stays in the table.
std::uint8_t linear_lookup(const std::vector<std::uint8_t>& table, float value) {
    float limited = std::clamp(value, 0.0f, 1.0f);
    return table[static_cast<std::size_t>(std::round(limited * static_cast<float>(LINEAR_STEPS)))];
}

float lanczos3(float t) {
    if (t < 0.000001f) return 1.0f;
    if (t >= 3.0f) return 0.0f;
    float pi_t = std::numbers::pi_v<float> * t;
    return 3.0f * std::sin(pi_t) * std::sin(pi_t / 3.0f) / (pi_t * pi_t);
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Converts the pixels from the embedded profile to sRGB. A profile that can't be read, isn't RGB
// or gives no transform leaves the pixels as they are: they are then taken as sRGB.
void convert_to_srgb(images::Rgba16Image& image, const std::string& icc) {
    if (icc.empty()) return;
    Profile source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData) return;
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return;
    std::unique_ptr<void, TransformDeleter> transform(cmsCreateTransform(
        source.get(), TYPE_RGBA_16, srgb.get(), TYPE_RGBA_16, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
    if (!transform) return;
    std::vector<std::uint16_t> converted(image.samples.size());
    cmsDoTransform(transform.get(), image.samples.data(), converted.data(),
                   static_cast<cmsUInt32Number>(image.samples.size() / 4));
    image.samples = std::move(converted);
}

// Where the upright pixel (x, y) lies in the stored image of width w and height h: 2 mirrors,
// 3 turns a half turn, 4 flips, 5 transposes, 6 turns a quarter clockwise, 7 transverses, 8 turns a
// quarter counter-clockwise.
std::size_t stored_index(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
    std::uint32_t sx = x;
    std::uint32_t sy = y;
    switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
    }
    return static_cast<std::size_t>(sy) * w + sx;
}

}  // namespace

void upright_linear(const images::Rgba16Image& stored, std::uint16_t orientation, LinearImage& out) {
    const std::vector<float>& to_linear = srgb_to_linear_table();
    auto [width, height] = images::upright_size(stored.width, stored.height, orientation);
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint16_t* sample = &stored.samples[4 * stored_index(x, y, stored.width, stored.height, orientation)];
            float alpha = static_cast<float>(sample[3]) / 65535.0f;
            out.pixels[at++] = {to_linear[sample[0]] * alpha, to_linear[sample[1]] * alpha, to_linear[sample[2]] * alpha, alpha};
        }
    }
}

std::optional<std::string> load_linear_image(std::string bytes, images::Rgba16Image& stored, LinearImage& out) {
    auto opened = images::open_image_decoder_bytes(std::move(bytes), "");
    if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
    const images::ImageDecoder& decoder = std::get<images::ImageDecoder>(opened);
    if (auto refusal = images::too_large(decoder.width(), decoder.height())) return refusal;
    if (auto error = decoder.decode_into(stored)) return error;
    convert_to_srgb(stored, decoder.icc_profile());
    upright_linear(stored, decoder.orientation().value_or(1), out);
    return std::nullopt;
}

std::vector<ResizeTaps> lanczos3_weights(std::uint32_t source_length, std::uint32_t output_length) {
    std::vector<ResizeTaps> taps(output_length);
    if (output_length == 0) return taps;
    float scale = static_cast<float>(source_length) / static_cast<float>(output_length);
    float filter_scale = std::max(scale, 1.0f);
    float support = 3.0f * filter_scale;
    for (std::uint32_t i = 0; i < output_length; ++i) {
        float center = (static_cast<float>(i) + 0.5f) * scale;
        auto start = static_cast<std::int64_t>(std::max(std::floor(center - support), 0.0f));
        auto end = std::min(static_cast<std::int64_t>(std::ceil(center + support)), static_cast<std::int64_t>(source_length));
        ResizeTaps& tap = taps[i];
        tap.start = static_cast<std::size_t>(start);
        float sum = 0.0f;
        for (std::int64_t j = start; j < end; ++j) {
            float x = (static_cast<float>(j) + 0.5f - center) / filter_scale;
            tap.weights.push_back(lanczos3(std::fabs(x)));
            sum += tap.weights.back();
        }
        if (std::fabs(sum) > 0.000001f) {
            for (float& weight : tap.weights) weight /= sum;
        }
    }
    return taps;
}

const std::vector<LinearPixel>& resize_linear(const LinearImage& image, std::uint32_t width, std::uint32_t height,
                                              ResizeBuffers& buffers) {
    if (width == image.width && height == image.height) return image.pixels;
    std::vector<ResizeTaps> across = lanczos3_weights(image.width, width);
    std::vector<LinearPixel>& middle = buffers.across;
    middle.resize(static_cast<std::size_t>(width) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const LinearPixel* row = &image.pixels[static_cast<std::size_t>(y) * image.width];
        LinearPixel* out = &middle[static_cast<std::size_t>(y) * width];
        for (std::uint32_t x = 0; x < width; ++x) {
            const ResizeTaps& tap = across[x];
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const LinearPixel& pixel = row[tap.start + k];
                for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * pixel[c];
            }
            out[x] = {sum[0], sum[1], sum[2], sum[3]};
        }
    }
    std::vector<ResizeTaps> down = lanczos3_weights(image.height, height);
    std::vector<LinearPixel>& result = buffers.resized;
    result.resize(static_cast<std::size_t>(width) * height);
    const std::size_t row_floats = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Flat float rows let the compiler vectorise the weighted row sums.
        float* out = result[static_cast<std::size_t>(y) * width].data();
        std::fill(out, out + row_floats, 0.0f);
        const ResizeTaps& tap = down[y];
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const float* row = middle[(tap.start + k) * width].data();
            float weight = tap.weights[k];
            for (std::size_t i = 0; i < row_floats; ++i) out[i] += weight * row[i];
        }
    }
    return result;
}

void flatten_linear_to_srgb(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out) {
    const std::vector<std::uint8_t>& table = linear_to_srgb_table();
    out.resize(pixels.size() * 3);
    std::uint8_t* at = out.data();
    for (const LinearPixel& pixel : pixels) {
        float white = 1.0f - std::clamp(pixel[3], 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) *at++ = linear_lookup(table, pixel[c] + white);
    }
}

void linear_to_srgb_rgba(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out) {
    const std::vector<std::uint8_t>& table = linear_to_srgb_table();
    out.resize(pixels.size() * 4);
    std::uint8_t* at = out.data();
    for (const LinearPixel& pixel : pixels) {
        float alpha = std::clamp(pixel[3], 0.0f, 1.0f);
        if (alpha > 0.0f) {
            for (int c = 0; c < 3; ++c) at[c] = linear_lookup(table, pixel[c] / alpha);
            at[3] = to_byte(alpha * 255.0f);
        } else {
            std::fill(at, at + 4, std::uint8_t{0});
        }
        at += 4;
    }
}

const std::vector<float>& srgb_to_linear_table() {
    static const std::vector<float> table = [] {
        std::vector<float> entries(65536);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            float c = static_cast<float>(i) / 65535.0f;
            entries[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return entries;
    }();
    return table;
}

const std::vector<std::uint8_t>& linear_to_srgb_table() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> entries(LINEAR_STEPS + 1);
        for (std::size_t i = 0; i < LINEAR_STEPS; ++i) {
            float l = static_cast<float>(i) / static_cast<float>(LINEAR_STEPS);
            float s = l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
            entries[i] = to_byte(s * 255.0f);
        }
        entries[LINEAR_STEPS] = 255;
        return entries;
    }();
    return table;
}

}  // namespace qel::resize
