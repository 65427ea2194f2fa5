/*
 * Turns decoded or resized linear-light pixels into 8-bit sRGB samples and writes them as AVIF,
 * PNG or JPEG files, returning either the file bytes or the encoder's error text. encode_variant
 * resizes a whole loaded source for one variant, while prepare_variants streams the source once
 * through a StripResizer and fills the samples of many variants together, leaving encode_prepared
 * to encode each. An undecided PNG keeps both an RGBA and an RGB copy until every row has been
 * seen, then keeps only the RGB one if no row was transparent. encoding_bytes and the reserve
 * callback let callers budget memory before decoding.
 */
#include "images_encoding.h"

#include <avif/avif.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>

#include "images_shared.h"

namespace qel::images {

namespace {

using Encoded = std::variant<std::string, std::string>;

// Both alternatives are std::string, so only the index tells them apart: index 0 holds file bytes,
// index 1 holds error text, and in_place_index is needed to pick one.
Encoded encoded_bytes(std::string bytes) { return Encoded(std::in_place_index<0>, std::move(bytes)); }
Encoded encoder_error(std::string text) { return Encoded(std::in_place_index<1>, std::move(text)); }

// The AV1 quantiser for a quality of 1-100: libavif 0.11 takes no quality, so the quality maps
// linearly onto quantisers 63 (worst) to 0 (best), rounded, as later libavif versions map their
// quality; the minimum and maximum quantiser get the same value, for colour and alpha alike, so
// every frame is encoded at that one quantiser.
int quantizer_for(std::uint8_t quality) {
    int q = std::clamp<int>(quality, 0, 100);
    // Out-of-range qualities are clamped first; quality 80 gives (20 * 63 + 50) / 100 = 13,
    // quality 100 gives 0 and quality 0 gives 63.
    return ((100 - q) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

// Reads every fourth byte from index 3, the alpha of each RGBA pixel; an empty vector counts as
// opaque.
bool any_transparent(const std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) return true;
    }
    return false;
}

// One object serves as both libpng's write target and its error target, so the error callback can
// leave a message that encode_png returns.
struct PngWriter {
    std::string bytes;
    std::string error;
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t count) {
    static_cast<PngWriter*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), count);
}

void png_flush_nothing(png_structp) {}

// Never returns: after storing the message it jumps back to the setjmp in encode_png.
void png_write_fail(png_structp png, png_const_charp message) {
    static_cast<PngWriter*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Declared before the setjmp so its destructor frees whatever libpng structures exist on every
// return, including the error path; info is passed only once it was created.
struct PngWriteDeleter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteDeleter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// An AVIF variant is encoded as AVIF whatever `png` says; otherwise `png` chooses PNG, and JPEG
// gets options.jpeg_quality.
Encoded encode_samples(const std::vector<std::uint8_t>& samples, const VariantFile& variant, bool png, bool alpha,
                       const ImageOptions& options, unsigned thread_budget) {
    if (variant.avif) return encode_avif(samples, variant.width, variant.height, options, thread_budget);
    if (png) return encode_png(samples, variant.width, variant.height, alpha);
    return encode_jpeg(samples, variant.width, variant.height, options.jpeg_quality);
}

// A PNG fallback is made in both forms until its last row shows whether it keeps its alpha.
bool undecided_png(const VariantFile& variant, bool png) { return png && !variant.avif; }

std::size_t sample_bytes(const VariantFile& variant, bool png) {
    // Seven bytes a pixel: the four-byte RGBA buffer plus the three-byte flattened copy; a
    // 1000×1000 undecided PNG holds 7,000,000 bytes.
    if (undecided_png(variant, png)) return pixels_of(variant) * 7;
    return pixels_of(variant) * (variant.avif ? 4 : 3);
}

}  // namespace

Encoded encode_avif(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, const ImageOptions& options,
                    unsigned thread_budget) {
    // An 8-bit 4:2:0 YUV image, destroyed by the unique_ptr on every return.
    std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(avifImageCreate(width, height, 8, AVIF_PIXEL_FORMAT_YUV420),
                                                                  avifImageDestroy);
    if (!image) return encoder_error("out of memory");
    // These colour settings tag the file as sRGB, and avifImageRGBToYUV uses the matrix
    // coefficients and range set here for the conversion.
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    image->yuvRange = AVIF_RANGE_FULL;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    // libavif's field is not const, but the buffer is only the source of the conversion.
    rgb.pixels = const_cast<std::uint8_t*>(rgba.data());
    // Rows must be tightly packed, width × 4 bytes each.
    rgb.rowBytes = width * 4;
    // An opaque image gets no alpha plane rather than one that says "opaque" everywhere.
    rgb.ignoreAlpha = any_transparent(rgba) ? AVIF_FALSE : AVIF_TRUE;
    if (avifResult result = avifImageRGBToYUV(image.get(), &rgb); result != AVIF_RESULT_OK) {
        return encoder_error(avifResultToString(result));
    }
    std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(), avifEncoderDestroy);
    if (!encoder) return encoder_error("out of memory");
    encoder->speed = options.avif_speed;
    // With a budget of 0 maxThreads keeps the encoder's default.
    if (thread_budget > 0) encoder->maxThreads = static_cast<int>(thread_budget);
    int quantizer = quantizer_for(options.avif_quality);
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
    encoder->autoTiling = AVIF_TRUE;
    avifRWData output = AVIF_DATA_EMPTY;
    avifResult result = avifEncoderWrite(encoder.get(), image.get(), &output);
    if (result != AVIF_RESULT_OK) {
        std::string text = avifResultToString(result);
        // The encoder's diagnostic text is appended only when it wrote one.
        if (encoder->diag.error[0] != '\0') text += ::fmt::format(": {}", encoder->diag.error);
        return encoder_error(std::move(text));
    }
    // The output is copied into a std::string so libavif's buffer can be freed at once.
    std::string bytes(reinterpret_cast<const char*>(output.data), output.size);
    avifRWDataFree(&output);
    return encoded_bytes(std::move(bytes));
}

Encoded encode_png(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height, bool alpha) {
    PngWriter writer;
    PngWriteDeleter handles;
    std::vector<png_bytep> rows(height);
    handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, png_write_fail, png_quiet);
    if (!handles.png) return encoder_error("out of memory");
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) return encoder_error("out of memory");
    // Reached a second time when png_write_fail jumps here; writer.error then holds libpng's
    // message and the handles' destructor cleans up.
    if (setjmp(png_jmpbuf(handles.png))) return encoder_error(writer.error);
    png_set_write_fn(handles.png, &writer, png_write_bytes, png_flush_nothing);
    // Maximum zlib compression with every row filter tried trades encoding time for a smaller
    // file.
    png_set_compression_level(handles.png, Z_BEST_COMPRESSION);
    png_set_filter(handles.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(handles.png, handles.info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(handles.png, handles.info);
    std::size_t row_bytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    // Row pointers reference `samples` directly, which must hold height × row_bytes bytes.
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(&samples[y * row_bytes]);
    png_write_image(handles.png, rows.data());
    png_write_end(handles.png, nullptr);
    return encoded_bytes(std::move(writer.bytes));
}

Encoded encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height, std::uint8_t quality) {
    // Zeroed before anything can fail, so the error path below has a defined structure to destroy.
    jpeg_compress_struct info{};
    JpegErrors errors;
    install_jpeg_errors(errors);
    info.err = &errors.manager;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The handlers installed by install_jpeg_errors jump here on failure; the buffer jpeg_mem_dest
    // allocated must be freed here as well.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return encoder_error(errors.message);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to baseline JPEG values.
    jpeg_set_quality(&info, quality, TRUE);
    // Optimised Huffman tables need a second pass over the coefficients, which is why
    // encoding_bytes counts the whole image for JPEG.
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        // The row pointer is taken at next_scanline, which jpeg_write_scanlines advances by one
        // each call.
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(&rgb[info.next_scanline * row_bytes])};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return encoded_bytes(std::move(bytes));
}

Encoded encode_variant(WorkerBuffers& buffers, const VariantFile& variant, bool png, const ImageOptions& options,
                       unsigned thread_budget) {
    const std::vector<resize::LinearPixel>& pixels =
        resize::resize_linear(buffers.source, variant.width, variant.height, buffers.resize);
    // AVIF always receives RGBA (encode_avif drops an all-opaque alpha plane itself); a PNG keeps
    // alpha only when some resized pixel is transparent; JPEG never does.
    const bool alpha = variant.avif || (png && resize::has_transparency(pixels));
    if (alpha) {
        resize::linear_to_srgb_rgba(pixels, buffers.samples);
    } else {
        resize::flatten_linear_to_srgb(pixels, buffers.samples);
    }
    return encode_samples(buffers.samples, variant, png, alpha, options, thread_budget);
}

std::optional<std::string> prepare_variants(std::string bytes, const std::vector<const VariantFile*>& missing, bool png,
                                            const std::function<void(std::size_t bytes)>& reserve,
                                            std::vector<PreparedVariant>& prepared) {
    prepared.clear();
    prepared.reserve(missing.size());
    // The flattened form of each undecided PNG, and whether some row of it needs alpha.
    std::vector<std::vector<std::uint8_t>> flattened(missing.size());
    // One flag per variant, set once any row of that undecided PNG is transparent.
    std::vector<char> transparent(missing.size(), 0);
    std::optional<resize::StripResizer> resizer;
    // Called once the source's shape is known: it reports the memory to reserve, allocates every
    // variant's samples and builds one strip target per variant.
    auto begin = [&](const resize::SourceShape& shape) {
        std::size_t held = shape.held_bytes;
        for (const VariantFile* variant : missing) {
            // For each variant, its samples plus the resizer's held bytes for that target, all on
            // top of what decoding itself holds.
            held += sample_bytes(*variant, png) + resize::StripResizer::held_bytes(shape.width, shape.height, variant->width, variant->height);
        }
        reserve(held);
        std::vector<resize::StripTarget> targets;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const VariantFile& variant = *missing[i];
            // AVIF and every PNG start in RGBA; only JPEG is flattened to RGB from the first row.
            const bool straight = variant.avif || png;
            prepared.push_back({&variant, std::vector<std::uint8_t>(pixels_of(variant) * (straight ? 4 : 3)), straight});
            if (undecided_png(variant, png)) flattened[i].resize(pixels_of(variant) * 3);
            // Called for each output row y of variant i; `first` is the row's first pixel index,
            // scaled by 4 or 3 to a byte offset into that variant's samples.
            targets.push_back({variant.width, variant.height, [&, i](std::uint32_t y, std::span<const resize::LinearPixel> row) {
                                   const std::size_t first = pixel_count(prepared[i].variant->width, y);
                                   if (prepared[i].alpha) {
                                       resize::linear_to_srgb_rgba(row, &prepared[i].samples[first * 4]);
                                   } else {
                                       resize::flatten_linear_to_srgb(row, &prepared[i].samples[first * 3]);
                                   }
                                   // Only an undecided PNG has a flattened buffer; the others are
                                   // finished after the first write.
                                   if (flattened[i].empty()) return;
                                   resize::flatten_linear_to_srgb(row, &flattened[i][first * 3]);
                                   // Once a transparent row is seen, later rows are no longer
                                   // checked.
                                   if (!transparent[i]) transparent[i] = resize::has_transparency(row);
                               }});
        }
        resizer.emplace(shape.width, shape.height, std::move(targets));
    };
    // Every decoded row goes to the resizer, which begin must have created before the first row
    // arrives.
    auto error = resize::read_linear_rows(std::move(bytes), begin, [&](std::span<const resize::LinearPixel> row) { resizer->add_row(row); });
    if (error) {
        // On failure no half-filled variants are left behind.
        prepared.clear();
        return error;
    }
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        // Only an undecided PNG with no transparent row switches to its flattened RGB samples,
        // which frees the RGBA buffer.
        if (flattened[i].empty() || transparent[i]) continue;
        prepared[i].samples = std::move(flattened[i]);
        prepared[i].alpha = false;
    }
    return std::nullopt;
}

Encoded encode_prepared(const PreparedVariant& prepared, bool png, const ImageOptions& options, unsigned thread_budget) {
    return encode_samples(prepared.samples, *prepared.variant, png, prepared.alpha, options, thread_budget);
}

std::size_t encoding_bytes(const VariantFile& variant) {
    constexpr std::size_t MEGABYTE = 1 << 20;
    // The AV1 encoder's frames and search state, about 30 bytes a pixel; the JPEG encoder's
    // coefficients of the whole image for its optimised tables; the PNG encoder's output.
    if (variant.avif) return 8 * MEGABYTE + pixels_of(variant) * 30;
    return MEGABYTE + pixels_of(variant) * 4;
}

}  // namespace qel::images
