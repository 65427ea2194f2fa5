#pragma once
// Resizing in linear light: a decoded image becomes premultiplied RGBA floats in linear light,
// is resized with a separable Lanczos3 filter (horizontal pass first) and goes back to 8-bit sRGB,
// flattened onto white or with straight alpha. The two conversion tables are built once per
// process by whichever thread needs them first.
//
// Images can be read whole (load_linear_image, resize_linear) or row by row (read_linear_rows,
// StripResizer); both give the same pixels bit for bit, the second without ever holding the whole
// image in floats.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qel::images {
struct PixelRows;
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

// Buffers kept from image to image. The first touch of every page of a freshly allocated large
// buffer costs more than the work done on it, so they keep their memory.
struct ResizeBuffers {
    std::vector<LinearPixel> across;  // the horizontal pass
    std::vector<LinearPixel> resized;
};

// What read_linear_rows tells before the first row.
struct SourceShape {
    std::uint32_t width = 0;  // upright
    std::uint32_t height = 0;
    std::size_t held_bytes = 0;  // what the reader holds while it reads, the file's bytes included
};

// Decodes the file, turns it upright and into sRGB and hands it over in linear light one row at
// a time, top row first. `begin` learns the shape before any pixel is decoded. Only an image whose
// orientation turns or flips it upside down is kept whole, in its decoder's samples. The error is
// the decoders' text.
std::optional<std::string> read_linear_rows(std::string bytes, const std::function<void(const SourceShape&)>& begin,
                                            const std::function<void(std::span<const LinearPixel>)>& row);
// The whole image, through read_linear_rows.
std::optional<std::string> load_linear_image(std::string bytes, LinearImage& out);

// Row `y` of the upright image (1-8 as EXIF names them) as 16-bit RGBA, from the stored rows.
void upright_row(const images::PixelRows& stored, std::uint16_t orientation, std::uint32_t y, std::span<std::uint16_t> out);
// 16-bit sRGB RGBA samples in linear light, premultiplied.
void linear_row(std::span<const std::uint16_t> rgba, std::span<LinearPixel> out);

// One entry per output position.
std::vector<ResizeTaps> lanczos3_weights(std::uint32_t source_length, std::uint32_t output_length);
// The resized pixels, held by `buffers`; at the image's own size, its pixels untouched.
const std::vector<LinearPixel>& resize_linear(const LinearImage& image, std::uint32_t width, std::uint32_t height,
                                              ResizeBuffers& buffers);

// One size a StripResizer makes; `row` receives its rows in order, top row first.
struct StripTarget {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::function<void(std::uint32_t y, std::span<const LinearPixel> row)> row;
};

// Resizes one source to several sizes in one pass over its rows: every source row gets its
// horizontal passes when it arrives, and each size keeps only the rows its vertical pass still
// needs. Each output pixel is the sum resize_linear makes, in the same order.
class StripResizer {
public:
    StripResizer(std::uint32_t source_width, std::uint32_t source_height, std::vector<StripTarget> targets);
    // The next source row, top row first.
    void add_row(std::span<const LinearPixel> row);
    // What a resizer to this size holds besides its output.
    static std::size_t held_bytes(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                                  std::uint32_t height);

private:
    struct Lane {
        StripTarget target;
        bool same_size = false;
        std::vector<ResizeTaps> across;
        std::vector<ResizeTaps> down;
        std::size_t ring_rows = 0;
        std::vector<LinearPixel> ring;  // horizontally resized rows, row r at r % ring_rows
        std::vector<LinearPixel> out;
        std::uint32_t next_out = 0;
    };
    void feed(Lane& lane, std::span<const LinearPixel> row);
    std::uint32_t rows_seen_ = 0;
    std::vector<Lane> lanes_;
};

// Three bytes per pixel, composited over white in linear light.
void flatten_linear_to_srgb(std::span<const LinearPixel> pixels, std::uint8_t* out);
void flatten_linear_to_srgb(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out);
// Four bytes per pixel with straight alpha; a fully transparent pixel is four zero bytes.
void linear_to_srgb_rgba(std::span<const LinearPixel> pixels, std::uint8_t* out);
void linear_to_srgb_rgba(const std::vector<LinearPixel>& pixels, std::vector<std::uint8_t>& out);
// Whether some pixel's alpha is below 0.999, which makes a PNG keep its alpha.
bool has_transparency(std::span<const LinearPixel> pixels);

// 65536 entries: a 16-bit sRGB sample to linear light.
const std::vector<float>& srgb_to_linear_table();
// 16385 entries: a linear value times 16384 to an 8-bit sRGB sample.
const std::vector<std::uint8_t>& linear_to_srgb_table();

}  // namespace qel::resize
