#pragma once
// Resizing in linear light: a decoded image becomes premultiplied RGBA floats in linear light,
// is resized with a separable Lanczos3 filter (horizontal pass first) and goes back to 8-bit sRGB,
// flattened onto white or with straight alpha. The two conversion tables are built once per
// process by whichever thread needs them first.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qel::images {
struct Rgba16Image;
}

namespace qel::resize {

// One pixel: red, green, blue premultiplied by alpha, in linear light; alpha in [0, 1].
using LinearPixel = std::array<float, 4>;

struct LinearImage {
    std::vector<LinearPixel> pixels;  // rows from the top
    std::uint32_t width = 0;          // upright, after the EXIF orientation
    std::uint32_t height = 0;
};

struct ResizeTaps {
    std::size_t start = 0;  // first source sample
    std::vector<float> weights;
};

// Buffers one worker keeps from image to image. The first touch of every page of a freshly
// allocated large buffer costs more than the work done on it, so they keep their memory.
struct ResizeBuffers {
    std::vector<LinearPixel> across;  // the horizontal pass
    std::vector<LinearPixel> resized;
};

// The decoded, upright, colour-converted source into `out`, through `stored`; or the decoders'
// error text.
std::optional<std::string> load_linear_image(std::string bytes, images::Rgba16Image& stored, LinearImage& out);

// Stored 16-bit sRGB RGBA pixels turned upright by the EXIF orientation (1-8), in linear light.
void upright_linear(const images::Rgba16Image& stored, std::uint16_t orientation, LinearImage& out);

// One entry per output position.
std::vector<ResizeTaps> lanczos3_weights(std::uint32_t source_length, std::uint32_t output_length);
// The resized pixels, held by `buffers`; at the image's own size, its pixels untouched.
const std::vector<LinearPixel>& resize_linear(const LinearImage& image, std::uint32_t width, std::uint32_t height,
                                              ResizeBuffers& buffers);

// Three bytes per pixel, composited over white in linear light.
void flatten_linear_to_srgb(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out);
// Four bytes per pixel with straight alpha; a fully transparent pixel is four zero bytes.
void linear_to_srgb_rgba(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out);

// 65536 entries: a 16-bit sRGB sample to linear light.
const std::vector<float>& srgb_to_linear_table();
// 16385 entries: a linear value times 16384 to an 8-bit sRGB sample.
const std::vector<std::uint8_t>& linear_to_srgb_table();

}  // namespace qel::resize
