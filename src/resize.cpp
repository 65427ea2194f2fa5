/*
 * Decodes an image into rows of premultiplied linear-light RGBA floats, upright and in sRGB,
 * resizes them with a Lanczos-3 filter and turns the result back into 8-bit sRGB. read_linear_rows
 * drives decoding: it reports the upright shape and an estimate of the bytes it holds through
 * `begin`, then hands each linear row to `row`, keeping the whole decoded image first only for
 * orientations that reorder rows. Both resizers take their weights from lanczos3_weights and run a
 * horizontal pass per row, then a weighted sum of rows: resize_linear over a whole image,
 * StripResizer over rows as they arrive, for several targets at once. Two tables, each built on
 * first use, convert 16-bit sRGB samples to linear values and linear values back to bytes.
 */
#include "resize.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>

#include "images_decoders.h"

namespace qel::resize {

namespace {

constexpr std::size_t LINEAR_STEPS = 16384;

// Rounds, then clamps, so overshoot from the filter lands on the range ends: 255.6 gives 255 and
// -3 gives 0.
std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f)); }

// The table entry of a linear value, limited to [0, 1] first so the index stays in the table.
std::uint8_t linear_lookup(const std::vector<std::uint8_t>& table, float value) {
    float limited = std::clamp(value, 0.0f, 1.0f);
    return table[static_cast<std::size_t>(std::round(limited * static_cast<float>(LINEAR_STEPS)))];
}

float lanczos3(float t) {
    // Near zero the formula divides by almost nothing; its limit there is 1.
    if (t < 0.000001f) return 1.0f;
    // The kernel is zero outside its support of three.
    if (t >= 3.0f) return 0.0f;
    float pi_t = std::numbers::pi_v<float> * t;
    // sinc(t)·sinc(t/3) written out: it is zero at every nonzero integer, for example at t = 1,
    // where sin(π) is 0.
    return 3.0f * std::sin(pi_t) * std::sin(pi_t / 3.0f) / (pi_t * pi_t);
}

// Handle owners, so every early return in srgb_transform closes what it opened.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// The transform from the embedded profile to sRGB. A profile that can't be read, isn't RGB or
// gives no transform gives none: the pixels are then taken as sRGB.
Transform srgb_transform(const std::string& icc) {
    // No embedded profile: the pixels are taken as sRGB and no conversion runs.
    if (icc.empty()) return nullptr;
    Profile source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    // Only RGB source profiles are used; a grayscale or CMYK profile gives no transform.
    if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData) return nullptr;
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return nullptr;
    // Both sides are 16-bit RGBA, the layout upright_row writes; the copy-alpha flag carries alpha
    // through the conversion unchanged.
    return Transform(cmsCreateTransform(source.get(), TYPE_RGBA_16, srgb.get(), TYPE_RGBA_16, INTENT_PERCEPTUAL,
                                        cmsFLAGS_COPY_ALPHA));
}

// Where the upright pixel (x, y) lies in the stored image of width w and height h: 2 mirrors,
// 3 turns a half turn, 4 flips, 5 transposes, 6 turns a quarter clockwise, 7 transverses, 8 turns a
// quarter counter-clockwise.
std::size_t stored_index(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
    std::uint32_t sx = x;
    std::uint32_t sy = y;
    switch (orientation) {
        // w and h are the stored dimensions. Example for orientation 6 with a stored image 4 wide
        // and 3 tall: upright (0, 0) gives sx = 0, sy = 2, so stored index 8, the bottom-left
        // pixel.
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
    }
    // A pixel index in row-major order; callers multiply it by the samples per pixel.
    return static_cast<std::size_t>(sy) * w + sx;
}

// Orientations 1 and 2 keep the rows in their order, so each row is used as it is decoded.
bool keeps_row_order(std::uint16_t orientation) { return orientation <= 2; }

// A whole decoded image, for the orientations that need its rows in another order.
class StoredImage {
public:
    // The stored row count, used only to reserve room for the whole image when the first row
    // arrives.
    explicit StoredImage(std::uint32_t height) : height_(height) {}
    void append(const images::PixelRows& row) {
        if (row.narrow) {
            add(narrow_, row.narrow, static_cast<std::size_t>(row.width) * row.channels);
        } else {
            // Wide rows always hold four 16-bit samples per pixel; narrow rows hold `channels`
            // bytes per pixel.
            add(wide_, row.wide, static_cast<std::size_t>(row.width) * 4);
        }
        // The pointers are taken again after each append because a growing vector may move its
        // samples; height counts the rows appended so far.
        rows_ = {row.narrow ? narrow_.data() : nullptr, row.wide ? wide_.data() : nullptr, row.channels, row.width,
                 rows_.height + 1};
    }
    const images::PixelRows& rows() const { return rows_; }

private:
    template <typename Sample>
    void add(std::vector<Sample>& samples, const Sample* row, std::size_t count) {
        // Reserving for every row at once keeps later appends from reallocating.
        if (samples.empty()) samples.reserve(count * height_);
        samples.insert(samples.end(), row, row + count);
    }
    std::uint32_t height_;
    std::vector<std::uint8_t> narrow_;
    std::vector<std::uint16_t> wide_;
    images::PixelRows rows_;
};

// Turns stored rows into linear rows: upright, converted to sRGB by the profile's transform.
class LinearRows {
public:
    // The buffers are sized once for one row of `width` pixels and reused for every row; the span
    // that next returns stays valid only until the following call. The transform is not owned
    // here.
    LinearRows(std::uint32_t width, void* transform)
        : transform_(transform), upright_(static_cast<std::size_t>(width) * 4), converted_(upright_.size()), linear_(width) {}
    // For orientations 1 and 2 the caller passes each decoded row with y = 0; otherwise y is the
    // upright row to build from the whole stored image.
    std::span<const LinearPixel> next(const images::PixelRows& rows, std::uint16_t orientation, std::uint32_t y) {
        upright_row(rows, orientation, y, upright_);
        std::span<const std::uint16_t> srgb = upright_;
        if (transform_) {
            // Converts from the upright buffer into a second buffer, one pixel per column.
            cmsDoTransform(transform_, upright_.data(), converted_.data(), static_cast<cmsUInt32Number>(linear_.size()));
            srgb = converted_;
        }
        linear_row(srgb, linear_);
        return linear_;
    }

private:
    void* transform_;
    std::vector<std::uint16_t> upright_;
    std::vector<std::uint16_t> converted_;
    std::vector<LinearPixel> linear_;
};

}  // namespace

void upright_row(const images::PixelRows& stored, std::uint16_t orientation, std::uint32_t y, std::span<std::uint16_t> out) {
    // The row width comes from the output buffer, four samples per pixel.
    const std::size_t width = out.size() / 4;
    // Leaves an empty row before index(0) is computed.
    if (width == 0) return;
    // Along an upright row the stored index moves by one fixed step: 1, -1, the stored width or
    // minus it.
    auto index = [&](std::uint32_t x) { return static_cast<std::ptrdiff_t>(stored_index(x, y, stored.width, stored.height, orientation)); };
    const std::ptrdiff_t first = index(0);
    // Example: orientation 1 steps by 1, orientation 2 by -1, and orientation 6 by minus the
    // stored width, since sy = h - 1 - x falls by one per column; a one-pixel row needs no step.
    const std::ptrdiff_t step = width > 1 ? index(1) - first : 0;
    std::uint16_t* at = out.data();
    for (std::ptrdiff_t x = 0; x < static_cast<std::ptrdiff_t>(width); ++x, at += 4) {
        const std::ptrdiff_t pixel = first + x * step;
        // Wide rows are already 16-bit RGBA and are copied as they are.
        if (stored.wide) {
            std::copy_n(stored.wide + 4 * pixel, 4, at);
            continue;
        }
        const std::uint8_t* samples = stored.narrow + stored.channels * pixel;
        // Multiplying by 257 maps 0 to 0 and 255 to 65535 exactly; 128 becomes 32896.
        for (unsigned c = 0; c < 3; ++c) at[c] = static_cast<std::uint16_t>(samples[c] * 257);
        // Rows without a fourth channel are taken as fully opaque.
        at[3] = stored.channels == 4 ? static_cast<std::uint16_t>(samples[3] * 257) : std::uint16_t{65535};
    }
}

void linear_row(std::span<const std::uint16_t> rgba, std::span<LinearPixel> out) {
    const std::vector<float>& to_linear = srgb_to_linear_table();
    const std::uint16_t* sample = rgba.data();
    for (LinearPixel& pixel : out) {
        // Color is stored premultiplied: a white sample at half alpha (65535, alpha 32768) gives
        // about 0.5 in each channel.
        float alpha = static_cast<float>(sample[3]) / 65535.0f;
        pixel = {to_linear[sample[0]] * alpha, to_linear[sample[1]] * alpha, to_linear[sample[2]] * alpha, alpha};
        sample += 4;
    }
}

std::optional<std::string> read_linear_rows(std::string bytes, const std::function<void(const SourceShape&)>& begin,
                                            const std::function<void(std::span<const LinearPixel>)>& row) {
    // The size is kept before the bytes move into the decoder; it counts toward the held estimate.
    const std::size_t file_bytes = bytes.size();
    auto opened = images::open_image_decoder_bytes(std::move(bytes), "");
    if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
    const images::ImageDecoder& decoder = std::get<images::ImageDecoder>(opened);
    // Dimensions are refused before any row is decoded.
    if (auto refusal = images::too_large(decoder.width(), decoder.height())) return refusal;
    const std::uint16_t orientation = decoder.orientation().value_or(1);
    auto [width, height] = images::upright_size(decoder.width(), decoder.height(), orientation);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // The file, the decoder's own buffers and a row in each of its forms: decoded, upright, in
    // sRGB and in linear light.
    std::size_t held = file_bytes + decoder.decoding_bytes() + static_cast<std::size_t>(std::max(width, height)) * 40;
    // Orientations that reorder rows also keep every decoded pixel until decoding ends.
    if (!keeps_row_order(orientation)) held += pixels * decoder.row_pixel_bytes();
    // Called before any row, so the consumer can size its buffers from the shape.
    begin({width, height, held});
    // Declared before `linear`, so the transform outlives the rows object that uses it.
    Transform transform = srgb_transform(decoder.icc_profile());
    LinearRows linear(width, transform.get());
    if (keeps_row_order(orientation)) {
        // Streaming path: each decoded row is made upright and linear at once, and the decoder's
        // error, if any, is the result.
        return decoder.decode_rows([&](const images::PixelRows& stored) { row(linear.next(stored, orientation, 0)); });
    }
    // Sized by the stored height, which differs from the upright height for the turning
    // orientations.
    StoredImage whole(decoder.height());
    if (auto error = decoder.decode_rows([&](const images::PixelRows& stored) { whole.append(stored); })) return error;
    // Only after the whole image is decoded are the rows emitted, in upright order.
    for (std::uint32_t y = 0; y < height; ++y) row(linear.next(whole.rows(), orientation, y));
    return std::nullopt;
}

std::optional<std::string> load_linear_image(std::string bytes, LinearImage& out) {
    // Emptied first so rows append onto nothing; width and height are set later, when begin
    // reports the shape.
    out.pixels.clear();
    return read_linear_rows(
        std::move(bytes),
        [&](const SourceShape& shape) {
            out.width = shape.width;
            out.height = shape.height;
            out.pixels.reserve(static_cast<std::size_t>(shape.width) * shape.height);
        },
        [&](std::span<const LinearPixel> row) { out.pixels.insert(out.pixels.end(), row.begin(), row.end()); });
}

// For each output pixel, its first source index and its weights, summing to one. Example: 1000
// source pixels to 250 gives scale 4 and support 12; output 0 centers at 2.0, so it takes source
// pixels 0 to 13, 14 taps.
std::vector<ResizeTaps> lanczos3_weights(std::uint32_t source_length, std::uint32_t output_length) {
    std::vector<ResizeTaps> taps(output_length);
    // No output pixels give an empty list.
    if (output_length == 0) return taps;
    float scale = static_cast<float>(source_length) / static_cast<float>(output_length);
    // Only downscaling stretches the kernel, by the scale factor; upscaling uses the plain kernel
    // of support three.
    float filter_scale = std::max(scale, 1.0f);
    float support = 3.0f * filter_scale;
    for (std::uint32_t i = 0; i < output_length; ++i) {
        float center = (static_cast<float>(i) + 0.5f) * scale;
        // Clamped to the image edges, so edge pixels get fewer taps; the division below rescales
        // them.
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
        // Normalizing keeps a flat color flat after resizing; a sum near zero is left alone rather
        // than divided by.
        if (std::fabs(sum) > 0.000001f) {
            for (float& weight : tap.weights) weight /= sum;
        }
    }
    return taps;
}

namespace {

// One row of the horizontal pass: every output pixel is the sum over its taps, in order, from zero.
void resize_row(const std::vector<ResizeTaps>& across, const LinearPixel* row, LinearPixel* out) {
    // Four lanes, one per channel, each summed as four separate floats would be.
    using Lanes = float __attribute__((vector_size(16)));
    // Each output pixel reads consecutive source pixels from tap.start, so `out` must hold one
    // pixel per entry of `across`.
    for (const ResizeTaps& tap : across) {
        Lanes sum = {0, 0, 0, 0};
        const LinearPixel* pixel = row + tap.start;
        for (float weight : tap.weights) {
            Lanes samples;
            // Copies 16 bytes, one pixel's four floats, into a vector without assuming alignment.
            std::memcpy(&samples, pixel++, sizeof samples);
            sum += weight * samples;
        }
        std::memcpy(out++, &sum, sizeof sum);
    }
}

// One row of the vertical pass: starting from zero, each of the tap's rows in order, weighted.
// `row_at(k)` is the row of tap k as floats.
template <typename RowAt>
void weighted_rows(const ResizeTaps& tap, RowAt row_at, std::span<LinearPixel> out) {
    // Flat float rows let the compiler vectorise the weighted row sums.
    float* sum = out.data()->data();
    // Pixels are treated as a flat run of floats, four per pixel.
    const std::size_t floats = out.size() * 4;
    // The output buffer is reused between rows, so it is cleared before summing.
    std::fill(sum, sum + floats, 0.0f);
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* row = row_at(k);
        float weight = tap.weights[k];
        for (std::size_t i = 0; i < floats; ++i) sum[i] += weight * row[i];
    }
}

}  // namespace

const std::vector<LinearPixel>& resize_linear(const LinearImage& image, std::uint32_t width, std::uint32_t height,
                                              ResizeBuffers& buffers) {
    // Same size returns the source pixels themselves; otherwise the result lives in `buffers` and
    // is valid until they are reused.
    if (width == image.width && height == image.height) return image.pixels;
    std::vector<ResizeTaps> across = lanczos3_weights(image.width, width);
    std::vector<LinearPixel>& middle = buffers.across;
    // Horizontal pass first: the intermediate image is the target width by the source height.
    middle.resize(static_cast<std::size_t>(width) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        resize_row(across, &image.pixels[static_cast<std::size_t>(y) * image.width], &middle[static_cast<std::size_t>(y) * width]);
    }
    std::vector<ResizeTaps> down = lanczos3_weights(image.height, height);
    std::vector<LinearPixel>& result = buffers.resized;
    result.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const ResizeTaps& tap = down[y];
        // Tap k reads row tap.start + k of the horizontally resized image.
        weighted_rows(tap, [&](std::size_t k) { return middle[(tap.start + k) * width].data(); },
                      std::span(result).subspan(static_cast<std::size_t>(y) * width, width));
    }
    return result;
}

// One lane per target; a lane whose target keeps the source size passes rows straight through,
// with no weights or ring.
StripResizer::StripResizer(std::uint32_t source_width, std::uint32_t source_height, std::vector<StripTarget> targets) {
    for (StripTarget& target : targets) {
        Lane lane;
        lane.same_size = target.width == source_width && target.height == source_height;
        if (!lane.same_size) {
            lane.across = lanczos3_weights(source_width, target.width);
            lane.down = lanczos3_weights(source_height, target.height);
            // The ring holds as many horizontally resized rows as the longest vertical tap list,
            // so every row an output needs is still present. For 1000 rows down to 250 that is 24.
            for (const ResizeTaps& tap : lane.down) lane.ring_rows = std::max(lane.ring_rows, tap.weights.size());
            lane.ring.resize(lane.ring_rows * target.width);
            lane.out.resize(target.width);
        }
        lane.target = std::move(target);
        lanes_.push_back(std::move(lane));
    }
}

std::size_t StripResizer::held_bytes(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                                     std::uint32_t height) {
    if (width == source_width && height == source_height) return 0;
    // The widest tap list, of the vertical pass, spans twice the support and one more.
    std::size_t ring_rows = 6 * std::max<std::size_t>(source_height / std::max<std::uint32_t>(height, 1) + 1, 1) + 2;
    std::size_t taps = 6 * (static_cast<std::size_t>(source_width) + source_height) + 7 * (width + height);
    // The ring rows plus the one output row, the floats of all weights, and the tap records of
    // both passes.
    return (ring_rows + 1) * width * sizeof(LinearPixel) + taps * sizeof(float) + (width + height) * sizeof(ResizeTaps);
}

void StripResizer::add_row(std::span<const LinearPixel> row) {
    for (Lane& lane : lanes_) feed(lane, row);
    // Counted after every lane is fed, so during feed rows_seen_ is the index of the current row.
    ++rows_seen_;
}

void StripResizer::feed(Lane& lane, std::span<const LinearPixel> row) {
    if (lane.same_size) {
        lane.target.row(rows_seen_, row);
        return;
    }
    const std::size_t width = lane.target.width;
    // Row r goes into slot r mod ring_rows, overwriting the row ring_rows back, which no later
    // output row needs.
    resize_row(lane.across, row.data(), &lane.ring[(rows_seen_ % lane.ring_rows) * width]);
    // An output row is made as soon as its last source row has arrived; its first one is then at
    // most ring_rows back.
    while (lane.next_out < lane.down.size()) {
        const ResizeTaps& tap = lane.down[lane.next_out];
        // An output row waits for its last source row. Example: taps from row 0 with 14 weights
        // are finished when row 13 arrives. The loop runs on because, when upscaling, one source
        // row can finish several output rows.
        if (tap.start + tap.weights.size() > rows_seen_ + 1) break;
        weighted_rows(tap, [&](std::size_t k) { return lane.ring[((tap.start + k) % lane.ring_rows) * width].data(); }, lane.out);
        // The same output buffer is reused, so the target must use or copy each row before the
        // next call.
        lane.target.row(lane.next_out++, lane.out);
    }
}

void flatten_linear_to_srgb(std::span<const LinearPixel> pixels, std::uint8_t* out) {
    const std::vector<std::uint8_t>& table = linear_to_srgb_table();
    for (const LinearPixel& pixel : pixels) {
        // Clamped because resampling can push alpha outside [0, 1].
        float white = 1.0f - std::clamp(pixel[3], 0.0f, 1.0f);
        // Adds white in proportion to transparency, compositing the premultiplied color over
        // white: a fully transparent pixel gives 0 + 1, so 255.
        for (int c = 0; c < 3; ++c) *out++ = linear_lookup(table, pixel[c] + white);
    }
}

void flatten_linear_to_srgb(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out) {
    // Three bytes per pixel, no alpha.
    out.resize(pixels.size() * 3);
    flatten_linear_to_srgb(pixels, out.data());
}

void linear_to_srgb_rgba(std::span<const LinearPixel> pixels, std::uint8_t* out) {
    const std::vector<std::uint8_t>& table = linear_to_srgb_table();
    for (const LinearPixel& pixel : pixels) {
        float alpha = std::clamp(pixel[3], 0.0f, 1.0f);
        if (alpha > 0.0f) {
            // Undoes the premultiplication before encoding.
            for (int c = 0; c < 3; ++c) out[c] = linear_lookup(table, pixel[c] / alpha);
            // Alpha is stored linearly and is not passed through the sRGB curve.
            out[3] = to_byte(alpha * 255.0f);
        } else {
            // Fully transparent pixels become all zero, since their color cannot be recovered.
            std::fill(out, out + 4, std::uint8_t{0});
        }
        out += 4;
    }
}

void linear_to_srgb_rgba(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out) {
    out.resize(pixels.size() * 4);
    linear_to_srgb_rgba(pixels, out.data());
}

bool has_transparency(std::span<const LinearPixel> pixels) {
    // Values within 0.001 of opaque count as opaque, so small resampling shortfalls near 1 keep an
    // image opaque.
    return std::any_of(pixels.begin(), pixels.end(), [](const LinearPixel& pixel) { return pixel[3] < 0.999f; });
}

const std::vector<float>& srgb_to_linear_table() {
    // Built once, on first use, with one entry per 16-bit sample value.
    static const std::vector<float> table = [] {
        std::vector<float> entries(65536);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            float c = static_cast<float>(i) / 65535.0f;
            // The sRGB decoding curve: linear below the knee, a power of 2.4 above; entry 65535
            // gives 1.0.
            entries[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return entries;
    }();
    return table;
}

const std::vector<std::uint8_t>& linear_to_srgb_table() {
    static const std::vector<std::uint8_t> table = [] {
        // One more entry than steps, so 1.0 has an index of its own.
        std::vector<std::uint8_t> entries(LINEAR_STEPS + 1);
        for (std::size_t i = 0; i < LINEAR_STEPS; ++i) {
            float l = static_cast<float>(i) / static_cast<float>(LINEAR_STEPS);
            // The sRGB encoding curve, the inverse of the one above.
            float s = l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
            entries[i] = to_byte(s * 255.0f);
        }
        // The loop stops before the last entry, which is set directly: linear 1.0 is always 255.
        entries[LINEAR_STEPS] = 255;
        return entries;
    }();
    return table;
}

}  // namespace qel::resize
