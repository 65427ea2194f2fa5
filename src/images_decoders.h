#pragma once
// Image files: their formats, the header of each and its decoded rows.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qel::images {

enum class ImageFormat : std::uint8_t { jpeg, png, webp, gif };

// Decoded rows as the file stores them (before the orientation): 8-bit samples, `channels` (3 for
// RGB, 4 for RGBA) per pixel, or four 16-bit samples (RGBA) per pixel. A view; rows follow each
// other without gaps.
struct PixelRows {
    const std::uint8_t* narrow = nullptr;
    const std::uint16_t* wide = nullptr;
    unsigned channels = 4;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// An image file whose header has been read; pixels are decoded only on request.
class ImageDecoder {
public:
    ImageDecoder(std::string bytes, ImageFormat format) : bytes_(std::move(bytes)), format_(format) {}
    ImageFormat format() const { return format_; }
    // As stored, before the orientation.
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The EXIF orientation, 1-8; none when the file names none or a value outside 1-8.
    std::optional<std::uint16_t> orientation() const { return orientation_; }
    // The embedded ICC profile; empty when there is none.
    const std::string& icc_profile() const { return icc_profile_; }
    // Every row at the header's size, top row first, each handed over as one row; GIF and animated
    // WebP give their first frame. The error is the decoder's text.
    std::optional<std::string> decode_rows(const std::function<void(const PixelRows&)>& row) const;
    // What decoding holds besides the file and a row: a progressive JPEG's coefficients, or the
    // whole image where the decoder makes it at once.
    std::size_t decoding_bytes() const { return decoding_bytes_; }
    // Bytes per pixel of the rows decode_rows hands over.
    unsigned row_pixel_bytes() const;

private:
    friend std::variant<ImageDecoder, std::string> open_image_decoder_bytes(std::string bytes, std::string_view extension);
    std::string bytes_;
    ImageFormat format_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::optional<std::uint16_t> orientation_;
    std::string icc_profile_;
    std::size_t decoding_bytes_ = 0;
};

// The largest image file read: 100 megapixels (the pixel limit below) of 16-bit RGBA stored
// without compression take 800 MB, so no image that can be converted comes near it.
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 1024ull * 1024 * 1024;

// Reads the header of an image file; the format is guessed from the first bytes, else taken
// from the extension. The error is the system's or the decoder's text.
std::variant<ImageDecoder, std::string> open_image_decoder(const std::filesystem::path& path);
// The same for bytes already read; `extension` is the file's, used when the bytes name no format.
std::variant<ImageDecoder, std::string> open_image_decoder_bytes(std::string bytes, std::string_view extension);

// Sources above this many pixels are refused before their pixels are decoded, so a small file
// that claims a huge size cannot exhaust memory.
inline constexpr std::uint64_t MAX_SOURCE_PIXELS = 100'000'000;
// "image is too large (W×H)" for a size above the limit.
std::optional<std::string> too_large(std::uint32_t width, std::uint32_t height);

// Width and height after an orientation: the quarter turns (5-8) exchange them.
std::pair<std::uint32_t, std::uint32_t> upright_size(std::uint32_t width, std::uint32_t height,
                                                     std::optional<std::uint16_t> orientation);

}  // namespace qel::images
