#pragma once
// Image files that tests make for themselves: JPEG, PNG, WebP and GIF bytes, EXIF blocks and
// headers that claim any size.

#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "images_encoding.h"

namespace qel::test_support {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// A white image whose top-left quarter is `corner`: where that quarter ends up shows the
// orientation.
inline std::vector<std::uint8_t> marked_rgb(std::uint32_t width, std::uint32_t height, Rgb corner = {255, 0, 0}) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            bool marked = x < width / 2 && y < height / 2;
            rgb.insert(rgb.end(), {marked ? corner.r : std::uint8_t(255), marked ? corner.g : std::uint8_t(255),
                                   marked ? corner.b : std::uint8_t(255)});
        }
    }
    return rgb;
}

inline std::string must(std::variant<std::string, std::string> encoded) {
    return encoded.index() == 0 ? std::get<0>(encoded) : std::string();
}

inline std::string jpeg_bytes(std::uint32_t width, std::uint32_t height, Rgb corner = {255, 0, 0}) {
    return must(images::encode_jpeg(marked_rgb(width, height, corner), width, height, 90));
}

inline void put16(std::string& out, std::uint32_t value, bool big_endian) {
    if (big_endian) {
        out += static_cast<char>(value >> 8);
        out += static_cast<char>(value & 0xFF);
    } else {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    }
}

inline void put32(std::string& out, std::uint32_t value, bool big_endian) {
    if (big_endian) {
        put16(out, value >> 16, true);
        put16(out, value & 0xFFFF, true);
    } else {
        put16(out, value & 0xFFFF, false);
        put16(out, value >> 16, false);
    }
}

// A TIFF structure whose first directory holds the orientation and, when asked, a GPS pointer.
inline std::string tiff_block(std::optional<std::uint16_t> orientation, bool gps, bool big_endian = false) {
    std::string tiff = big_endian ? "MM" : "II";
    put16(tiff, 42, big_endian);
    put32(tiff, 8, big_endian);
    put16(tiff, (orientation ? 1 : 0) + (gps ? 1 : 0), big_endian);
    if (orientation) {
        put16(tiff, 0x0112, big_endian);
        put16(tiff, 3, big_endian);
        put32(tiff, 1, big_endian);
        put16(tiff, *orientation, big_endian);
        put16(tiff, 0, big_endian);
    }
    if (gps) {
        put16(tiff, 0x8825, big_endian);
        put16(tiff, 4, big_endian);
        put32(tiff, 1, big_endian);
        put32(tiff, 0, big_endian);
    }
    put32(tiff, 0, big_endian);
    return tiff;
}

// An APP segment with the payload, to put after a JPEG's start marker.
inline std::string jpeg_segment(unsigned char marker, const std::string& payload) {
    std::string segment{'\xFF', static_cast<char>(marker)};
    put16(segment, static_cast<std::uint32_t>(payload.size() + 2), true);
    return segment + payload;
}

// A grey 8×8 progressive JPEG written marker by marker: its DC scan, then `ac_scans` scans of the
// same AC coefficients, the second and later ones repeats such as a file made to stall decoders
// holds. Each Huffman table has one code, '0', for its one symbol: no difference, end of block.
inline std::string progressive_jpeg_bytes(std::size_t ac_scans) {
    std::string jpeg("\xFF\xD8", 2);
    jpeg += jpeg_segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
    jpeg += jpeg_segment(0xC2, std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9));
    const std::string one_code = std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
    jpeg += jpeg_segment(0xC4, std::string(1, '\x00') + one_code);
    jpeg += jpeg_segment(0xC4, std::string(1, '\x10') + one_code);
    auto scan = [](char first, char last) { return jpeg_segment(0xDA, std::string("\x01\x01\x00", 3) + first + last + '\0') + '\x7F'; };
    jpeg += scan(0, 0);
    for (std::size_t i = 0; i < ac_scans; ++i) jpeg += scan(1, 63);
    return jpeg + "\xFF\xD9";
}

inline std::string with_segment(const std::string& jpeg, const std::string& segment) {
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

inline std::string with_exif(const std::string& jpeg, const std::string& tiff) {
    return with_segment(jpeg, jpeg_segment(0xE1, std::string("Exif\0\0", 6) + tiff));
}

inline std::string png_bytes(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height, bool alpha) {
    return must(images::encode_png(samples, width, height, alpha));
}

inline void png_append(png_structp png, png_bytep data, png_size_t count) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), count);
}

// A PNG as the program's encoder never writes one: any colour type and bit depth (16-bit samples
// big-endian, as PNG stores them), interlaced when asked.
inline std::string png_written(const std::vector<std::uint8_t>& rows, std::uint32_t width, std::uint32_t height, int color_type,
                               int bit_depth, bool interlaced) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, png_append, nullptr);
    png_set_IHDR(png, info, width, height, bit_depth, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_bytep> pointers(height);
    const std::size_t row_bytes = rows.size() / height;
    for (std::uint32_t y = 0; y < height; ++y) pointers[y] = const_cast<png_bytep>(&rows[y * row_bytes]);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
    std::string chunk;
    put32(chunk, static_cast<std::uint32_t>(data.size()), true);
    std::string body = type + data;
    chunk += body;
    put32(chunk, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))), true);
    return chunk;
}

// Runs zlib over `input` (a deflate or an inflate stream), appending what it gives to `output`.
template <typename Step>
inline int zlib_pass(z_stream& stream, std::string_view input, std::string& output, int flush, Step step) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    int result = Z_OK;
    do {
        char buffer[16384];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = step(&stream, flush);
        output.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 && result == Z_OK);
    return result;
}

// The PNG with its rows deflated again and followed, in the same stream, by a megabyte of zeros
// in a second pixel data chunk whose checksum is wrong: only a reader that goes on past the last
// row meets the zeros or the damage.
inline std::string png_with_data_after_last_row(const std::string& png) {
    std::string before_pixels;
    std::string compressed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + i])); };
        const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        const std::string type = png.substr(at + 4, 4);
        if (type == "IDAT") compressed += png.substr(at + 8, length);
        else if (compressed.empty()) before_pixels += png.substr(at, length + 12);
        at += length + 12;
    }
    z_stream stream{};
    std::string rows;
    inflateInit(&stream);
    zlib_pass(stream, compressed, rows, Z_NO_FLUSH, inflate);
    inflateEnd(&stream);
    stream = {};
    std::string row_data;
    std::string after_rows;
    deflateInit(&stream, Z_BEST_COMPRESSION);
    zlib_pass(stream, rows, row_data, Z_SYNC_FLUSH, deflate);
    zlib_pass(stream, std::string(1 << 20, '\0'), after_rows, Z_FINISH, deflate);
    deflateEnd(&stream);
    std::string damaged = png_chunk("IDAT", after_rows);
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    return png.substr(0, 8) + before_pixels + png_chunk("IDAT", row_data) + damaged + png_chunk("IEND", "");
}

// A PNG signature and header claiming the size, with an empty pixel data chunk.
inline std::string png_header_claiming(std::uint32_t width, std::uint32_t height) {
    std::string header;
    put32(header, width, true);
    put32(header, height, true);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", "") + png_chunk("IEND", "");
}

inline std::string webp_bytes(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
    std::uint8_t* output = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                              static_cast<int>(width * 4), &output);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

inline int gif_write(GifFileType* gif, const GifByteType* data, int count) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    return count;
}

// A GIF of one frame; colour index `transparent` (when not -1) is transparent.
inline std::string gif_bytes(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& indices,
                             const std::vector<GifColorType>& colours, int transparent = -1) {
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, gif_write, &error);
    ColorMapObject* map = GifMakeMapObject(4, nullptr);
    for (std::size_t i = 0; i < colours.size(); ++i) map->Colors[i] = colours[i];
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 4, 0, map);
    if (transparent >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    }
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr);
    std::vector<GifPixelType> row(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) row[x] = indices[y * width + x];
        EGifPutLine(gif, row.data(), static_cast<int>(width));
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace qel::test_support
