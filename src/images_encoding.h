#pragma once
// Encoding image variants: resizing a decoded source to each variant's size and writing its AVIF,
// PNG or JPEG file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config.h"
#include "images.h"
#include "resize.h"

namespace qel::images {

// What one caller keeps from image to image, for the reason resize::ResizeBuffers gives.
struct WorkerBuffers {
    resize::LinearImage source;
    resize::ResizeBuffers resize;
    std::vector<std::uint8_t> samples;  // 8-bit sRGB for the encoders
};

// The bytes of one variant file of the whole source loaded into `buffers.source`. A thread
// budget of 0 leaves the AVIF encoder's threads to the encoder.
std::variant<std::string, std::string> encode_variant(WorkerBuffers& buffers, const VariantFile& variant, bool png,
                                                      const ImageOptions& options, unsigned thread_budget);

// The 8-bit sRGB samples of one variant file, waiting for its encoder.
struct PreparedVariant {
    const VariantFile* variant = nullptr;
    std::vector<std::uint8_t> samples;  // RGBA for AVIF and for a PNG that keeps its alpha, else RGB
    bool alpha = false;
};

// Reads the source once and resizes it row by row to every variant of `missing` at once, so the
// whole image is never held in floats; the samples are those encode_variant encodes. `reserve`
// learns, before any pixel is decoded, the most memory this holds, the samples included.
std::optional<std::string> prepare_variants(std::string bytes, const std::vector<const VariantFile*>& missing, bool png,
                                            const std::function<void(std::size_t bytes)>& reserve,
                                            std::vector<PreparedVariant>& prepared);
// The bytes of a prepared variant's file.
std::variant<std::string, std::string> encode_prepared(const PreparedVariant& prepared, bool png, const ImageOptions& options,
                                                       unsigned thread_budget);
// About the most memory encoding a variant holds besides its samples.
std::size_t encoding_bytes(const VariantFile& variant);

// The encoders on their own, for 8-bit sRGB samples (RGBA for AVIF; RGB or RGBA for PNG; RGB for
// JPEG). The error is the encoder's text.
std::variant<std::string, std::string> encode_avif(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                                                   const ImageOptions& options, unsigned thread_budget);
std::variant<std::string, std::string> encode_png(const std::vector<std::uint8_t>& samples, std::uint32_t width,
                                                  std::uint32_t height, bool alpha);
std::variant<std::string, std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                                   std::uint8_t quality);

}  // namespace qel::images
