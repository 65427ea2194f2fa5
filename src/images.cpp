#include "images.h"

#include <avif/avif.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <lcms2.h>
#include <png.h>
#include <sched.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <aom/aom_codec.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include "checks.h"
#include "exif.h"
#include "paths.h"
#include "progress.h"
#include "safewrite.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::images {

namespace fs = std::filesystem;

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string_view extension_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::optional<ImageFormat> format_from_bytes(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8\xFF")) return ImageFormat::jpeg;
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return ImageFormat::png;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::webp;
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageFormat::gif;
    return std::nullopt;
}

std::optional<ImageFormat> format_from_extension(std::string_view extension) {
    if (ascii_iequal(extension, "jpg") || ascii_iequal(extension, "jpeg")) return ImageFormat::jpeg;
    if (ascii_iequal(extension, "png")) return ImageFormat::png;
    if (ascii_iequal(extension, "webp")) return ImageFormat::webp;
    if (ascii_iequal(extension, "gif")) return ImageFormat::gif;
    return std::nullopt;
}

std::optional<std::uint16_t> valid_orientation(std::optional<std::uint16_t> orientation) {
    if (orientation && *orientation >= 1 && *orientation <= 8) return orientation;
    return std::nullopt;
}

// ---- JPEG through libjpeg-turbo; its errors jump back to the caller with their text ----

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

void jpeg_fail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about damaged data, which libjpeg would print on standard error, are let pass: the
// image is used as far as it decodes. Running out of data is refused instead, as the decoder
// would make up the rest of the picture as flat grey.
void jpeg_warn(j_common_ptr info, int level) {
    if (level >= 0 || info->err->msg_code != JWRN_JPEG_EOF) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::strcpy(errors->message, "the file ends early");
    std::longjmp(errors->jump, 1);
}

void install_jpeg_errors(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_warn;
}

// What a format's header reader finds, before any pixel is decoded.
struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string icc;
    std::optional<std::uint16_t> orientation;
    std::size_t decoding_bytes = 0;  // see ImageDecoder::decoding_bytes
};

using RowHandler = std::function<void(const PixelRows&)>;

std::size_t pixel_count(std::uint32_t width, std::uint32_t height) { return static_cast<std::size_t>(width) * height; }

// Encoders write a few scans (a progressive file of three colours from libjpeg has 10, from
// Photoshop 3 to 5), but the decoder passes over the whole image once per scan, so a small file of
// thousands of scans would take minutes; like djpeg's -maxscans, more are refused as damaged.
constexpr std::size_t MAX_JPEG_SCANS = 500;

bool is_parameterless_marker(unsigned char code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD8); }

// The scans (start-of-scan markers) up to the end of the image, found as the decoder finds them:
// marker segments are passed over by their length, and entropy-coded data up to the next byte
// 0xFF that neither stuffs a zero nor starts a restart marker. Counts no further than `limit` + 1.
std::size_t jpeg_scan_count(std::string_view bytes, std::size_t limit) {
    constexpr unsigned char END_OF_IMAGE = 0xD9;
    constexpr unsigned char START_OF_SCAN = 0xDA;
    std::size_t scans = 0;
    std::size_t at = 2;  // past the start-of-image marker
    while (scans <= limit) {
        at = bytes.find('\xFF', at);
        while (at < bytes.size() && bytes[at] == '\xFF') ++at;  // fill bytes
        if (at >= bytes.size()) break;
        const auto code = static_cast<unsigned char>(bytes[at++]);
        if (code == END_OF_IMAGE) break;
        if (code == 0x00 || is_parameterless_marker(code)) continue;
        if (code == START_OF_SCAN) ++scans;
        if (bytes.size() - at < 2) break;
        at += static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 8 | static_cast<unsigned char>(bytes[at + 1]);
    }
    return scans;
}

std::variant<ImageHeader, std::string> read_jpeg_header(const std::string& bytes) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    install_jpeg_errors(errors);
    info.err = &errors.manager;
    ImageHeader header;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::string(errors.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    header.width = info.image_width;
    header.height = info.image_height;
    const bool multiple_scans = jpeg_has_multiple_scans(&info);
    // A progressive file is decoded from coefficients of the whole image, two bytes each.
    if (multiple_scans) header.decoding_bytes = pixel_count(header.width, header.height) * info.num_components * 2;
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;
    if (jpeg_read_icc_profile(&info, &icc, &icc_size)) {
        header.icc.assign(reinterpret_cast<const char*>(icc), icc_size);
        std::free(icc);
    }
    jpeg_destroy_decompress(&info);
    if (multiple_scans && jpeg_scan_count(bytes, MAX_JPEG_SCANS) > MAX_JPEG_SCANS) {
        return ::fmt::format("damaged JPEG: more than {} scans", MAX_JPEG_SCANS);
    }
    header.orientation = exif::jpeg_orientation(bytes);
    return header;
}

std::optional<std::string> decode_jpeg(const std::string& bytes, const RowHandler& handle) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    install_jpeg_errors(errors);
    info.err = &errors.manager;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> rgb;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::string(errors.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Adobe writes CMYK inverted; without an ICC transform, ink is taken as plainly subtractive.
    bool inverted = cmyk && info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    const std::uint32_t width = info.output_width;
    row.resize(static_cast<std::size_t>(width) * info.output_components);
    if (cmyk) rgb.resize(static_cast<std::size_t>(width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        if (!cmyk) {
            handle({row.data(), nullptr, 3, width, 1});
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* in = &row[x * 4];
            unsigned black = inverted ? in[3] : 255 - in[3];
            for (int c = 0; c < 3; ++c) {
                unsigned ink = inverted ? in[c] : 255 - in[c];
                rgb[x * 3 + c] = static_cast<std::uint8_t>((ink * black + 127) / 255);
            }
        }
        handle({rgb.data(), nullptr, 3, width, 1});
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::nullopt;
}

// ---- PNG through libpng ----

struct PngReader {
    std::string_view bytes;
    std::size_t at = 0;
    std::string error;
    std::uint32_t height = 0;  // the declared rows, once the header is read
    bool rows_read = false;    // libpng asked for more after the last row; the read stopped there
};

void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngReader*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// After the last row libpng goes on inflating whatever compressed data follows, which a small
// file can make gigabytes of; the read stops instead once the declared rows are decoded.
bool past_last_row(png_structp png, const PngReader& reader) {
    constexpr png_byte LAST_PASS_DONE = 7;
    return reader.height > 0 && (png_get_current_pass_number(png) >= LAST_PASS_DONE || png_get_current_row_number(png) >= reader.height);
}

void png_read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (past_last_row(png, *reader)) {
        reader->rows_read = true;
        png_longjmp(png, 1);
    }
    if (reader->bytes.size() - reader->at < count) png_error(png, "the file ends early");
    std::memcpy(out, reader->bytes.data() + reader->at, count);
    reader->at += count;
}

std::uint32_t png_number(std::string_view bytes, std::size_t at) {
    return png_get_uint_32(reinterpret_cast<png_const_bytep>(bytes.data() + at));
}

// The read ends inside the chunk that held the last rows, before libpng checks it: its checksum
// is checked here instead, over the chunk as stored.
std::optional<std::string> check_chunk_at(std::string_view bytes, std::size_t at) {
    constexpr std::size_t SIGNATURE = 8;
    constexpr std::size_t FRAME = 12;  // length, type and checksum
    for (std::size_t chunk = SIGNATURE; chunk + FRAME <= bytes.size();) {
        const std::size_t end = chunk + FRAME + png_number(bytes, chunk);
        if (at < end) {
            if (end > bytes.size()) break;
            const std::string_view checked = bytes.substr(chunk + 4, end - chunk - FRAME + 4);
            const auto sum = crc32(0, reinterpret_cast<const Bytef*>(checked.data()), static_cast<uInt>(checked.size()));
            if (sum != png_number(bytes, end - 4)) return ::fmt::format("{}: CRC error", checked.substr(0, 4));
            return std::nullopt;
        }
        chunk = end;
    }
    return std::string("the file ends early");
}

struct PngReadDeleter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadDeleter() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Runs `body` with libpng set up to read `bytes`; libpng's errors come back as their text. The
// read of the last row does not come back to `body`: it ends here, the row in its buffer.
template <typename Body>
std::optional<std::string> with_png_reader(std::string_view bytes, Body&& body) {
    PngReader reader{bytes, 0, {}};
    PngReadDeleter handles;
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_quiet);
    if (!handles.png) return std::string("out of memory");
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) return std::string("out of memory");
    if (setjmp(png_jmpbuf(handles.png))) {
        if (reader.rows_read) return check_chunk_at(bytes, reader.at);
        return reader.error;
    }
    png_set_read_fn(handles.png, &reader, png_read_bytes);
    png_read_info(handles.png, handles.info);
    reader.height = png_get_image_height(handles.png, handles.info);
    body(handles.png, handles.info);
    return std::nullopt;
}

std::variant<ImageHeader, std::string> read_png_header(const std::string& bytes) {
    ImageHeader header;
    auto error = with_png_reader(bytes, [&](png_structp png, png_infop info) {
        header.width = png_get_image_width(png, info);
        header.height = png_get_image_height(png, info);
        // An interlaced image is read whole, four 16-bit samples per pixel.
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) header.decoding_bytes = pixel_count(header.width, header.height) * 8;
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 size = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &size) != 0) {
            header.icc.assign(reinterpret_cast<const char*>(profile), size);
        }
        png_bytep exif = nullptr;
        png_uint_32 exif_size = 0;
        if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0) {
            std::string_view tiff(reinterpret_cast<const char*>(exif), exif_size);
            header.orientation = exif::read_tiff(exif::strip_exif_header(tiff)).orientation;
        }
    });
    if (error) return *error;
    return header;
}

std::optional<std::string> decode_png(const std::string& bytes, const RowHandler& handle) {
    std::vector<std::uint16_t> samples;  // one row, or every row of an interlaced image
    std::vector<png_bytep> rows;
    std::uint32_t width = 0;
    std::uint32_t rows_in_samples = 0;  // decoded rows not yet handed on, at the end of the read
    auto error = with_png_reader(bytes, [&](png_structp png, png_infop info) {
        int color_type = png_get_color_type(png, info);
        bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        png_set_expand(png);
        png_set_expand_16(png);
        png_set_gray_to_rgb(png);
        if (!has_alpha) png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        png_set_swap(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        width = png_get_image_width(png, info);
        const std::uint32_t height = png_get_image_height(png, info);
        const std::size_t row_samples = static_cast<std::size_t>(width) * 4;
        if (png_get_rowbytes(png, info) != row_samples * 2) png_error(png, "unexpected pixel layout");
        if (passes == 1) {
            samples.resize(row_samples);
            rows_in_samples = 1;
            for (std::uint32_t y = 0; y < height; ++y) {
                if (y > 0) handle({nullptr, samples.data(), 4, width, 1});
                png_read_row(png, reinterpret_cast<png_bytep>(samples.data()), nullptr);
            }
            return;
        }
        samples.resize(row_samples * height);
        rows.resize(height);
        for (std::uint32_t y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(&samples[y * row_samples]);
        rows_in_samples = height;
        png_read_image(png, rows.data());
    });
    if (error) return error;
    for (std::uint32_t y = 0; y < rows_in_samples; ++y) handle({nullptr, &samples[static_cast<std::size_t>(y) * width * 4], 4, width, 1});
    return std::nullopt;
}

// ---- WebP through libwebp, its metadata chunks through the demuxer ----

std::string webp_status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "malformed WebP data";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP file ends early";
        default: return "can't decode the WebP file";
    }
}

WebPData webp_data(const std::string& bytes) { return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}; }

std::variant<ImageHeader, std::string> read_webp_header(const std::string& bytes) {
    WebPBitstreamFeatures features{};
    VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return webp_status_text(status);
    ImageHeader header;
    header.width = static_cast<std::uint32_t>(features.width);
    header.height = static_cast<std::uint32_t>(features.height);
    // Decoded at once as 8-bit RGBA; an animation keeps its previous frame besides.
    header.decoding_bytes = pixel_count(header.width, header.height) * (features.has_animation ? 8 : 4);
    WebPData data = webp_data(bytes);
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return header;
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        header.icc.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
        std::string_view payload(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
        header.orientation = exif::read_tiff(exif::strip_exif_header(payload)).orientation;
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return header;
}

void hand_over_rgba8(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const RowHandler& handle) {
    for (std::uint32_t y = 0; y < height; ++y) handle({rgba + pixel_count(width, y) * 4, nullptr, 4, width, 1});
}

std::optional<std::string> decode_webp(const std::string& bytes, const RowHandler& handle) {
    WebPBitstreamFeatures features{};
    VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return webp_status_text(status);
    if (!features.has_animation) {
        int width = 0;
        int height = 0;
        std::unique_ptr<std::uint8_t, decltype(&WebPFree)> rgba(
            WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height), WebPFree);
        if (!rgba) return "malformed WebP data";
        hand_over_rgba8(rgba.get(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), handle);
        return std::nullopt;
    }
    // An animation shows its first frame.
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPData data = webp_data(bytes);
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                                WebPAnimDecoderDelete);
    WebPAnimInfo info{};
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
        return "malformed animated WebP data";
    }
    hand_over_rgba8(frame, info.canvas_width, info.canvas_height, handle);
    return std::nullopt;
}

// ---- GIF through giflib: the logical screen's size and the first frame on it ----

struct GifReader {
    std::string_view bytes;
    std::size_t at = 0;
};

int gif_read_bytes(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<GifReader*>(gif->UserData);
    std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), reader->bytes.size() - reader->at);
    std::memcpy(out, reader->bytes.data() + reader->at, n);
    reader->at += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

std::variant<GifFile, std::string> open_gif(GifReader& reader) {
    int error = 0;
    GifFile gif(DGifOpen(&reader, gif_read_bytes, &error));
    if (!gif) return std::string(GifErrorString(error));
    return gif;
}

std::string gif_error(const GifFile& gif) {
    const char* text = GifErrorString(gif->Error);
    return text ? text : "malformed GIF data";
}

// The logical screen as 8-bit RGBA.
struct GifCanvas {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Paints the first frame's rows onto the canvas; transparent pixels and colours outside the colour
// map stay transparent.
std::optional<std::string> paint_gif_frame(const GifFile& gif, int transparent, GifCanvas& canvas) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (frame.Width <= 0 || frame.Height <= 0) return std::nullopt;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    std::vector<int> order;
    if (frame.Interlace) {
        for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = first; y < frame.Height; y += step) order.push_back(y);
        }
    } else {
        for (int y = 0; y < frame.Height; ++y) order.push_back(y);
    }
    for (int row : order) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) return gif_error(gif);
        std::int64_t y = static_cast<std::int64_t>(frame.Top) + row;
        if (y < 0 || y >= canvas.height) continue;
        for (int i = 0; i < frame.Width; ++i) {
            std::int64_t x = static_cast<std::int64_t>(frame.Left) + i;
            int index = line[static_cast<std::size_t>(i)];
            if (x < 0 || x >= canvas.width || index == transparent || !colours || index >= colours->ColorCount) continue;
            const GifColorType& colour = colours->Colors[index];
            std::uint8_t* out = &canvas.rgba[(static_cast<std::size_t>(y) * canvas.width + static_cast<std::size_t>(x)) * 4];
            out[0] = colour.Red;
            out[1] = colour.Green;
            out[2] = colour.Blue;
            out[3] = 255;
        }
    }
    return std::nullopt;
}

std::optional<std::string> paint_first_gif_frame(GifFile& gif, GifCanvas& canvas) {
    int transparent = NO_TRANSPARENT_COLOR;
    while (true) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return gif_error(gif);
        if (record == TERMINATE_RECORD_TYPE) return std::nullopt;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK) return gif_error(gif);
            return paint_gif_frame(gif, transparent, canvas);
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return gif_error(gif);
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return gif_error(gif);
            }
        }
    }
}

std::optional<std::string> decode_gif(const std::string& bytes, const RowHandler& handle) {
    GifReader reader{bytes, 0};
    auto opened = open_gif(reader);
    if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
    GifFile& gif = std::get<GifFile>(opened);
    GifCanvas canvas;
    canvas.width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    canvas.height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    canvas.rgba.assign(pixel_count(canvas.width, canvas.height) * 4, 0);
    if (auto error = paint_first_gif_frame(gif, canvas)) return error;
    hand_over_rgba8(canvas.rgba.data(), canvas.width, canvas.height, handle);
    return std::nullopt;
}

std::variant<ImageHeader, std::string> read_gif_header(const std::string& bytes) {
    GifReader reader{bytes, 0};
    auto opened = open_gif(reader);
    if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
    const GifFile& gif = std::get<GifFile>(opened);
    auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    return ImageHeader{width, height, {}, std::nullopt, pixel_count(width, height) * 4};
}

}  // namespace

// ---- Decoders ----

std::variant<ImageDecoder, std::string> open_image_decoder_bytes(std::string bytes, std::string_view extension) {
    std::optional<ImageFormat> format = format_from_bytes(bytes);
    if (!format) format = format_from_extension(extension);
    if (!format) return std::string("unsupported image format");
    ImageDecoder decoder(std::move(bytes), *format);
    std::variant<ImageHeader, std::string> read;
    switch (*format) {
        case ImageFormat::jpeg: read = read_jpeg_header(decoder.bytes_); break;
        case ImageFormat::png: read = read_png_header(decoder.bytes_); break;
        case ImageFormat::webp: read = read_webp_header(decoder.bytes_); break;
        case ImageFormat::gif: read = read_gif_header(decoder.bytes_); break;
    }
    if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
    ImageHeader& header = std::get<ImageHeader>(read);
    decoder.width_ = header.width;
    decoder.height_ = header.height;
    decoder.icc_profile_ = std::move(header.icc);
    decoder.orientation_ = valid_orientation(header.orientation);
    decoder.decoding_bytes_ = header.decoding_bytes;
    return decoder;
}

std::variant<ImageDecoder, std::string> open_image_decoder(const fs::path& path) {
    auto bytes = paths::read_regular_file(path, MAX_IMAGE_FILE_BYTES);
    if (auto* failure = std::get_if<paths::ReadFailure>(&bytes)) return std::move(failure->message);
    return open_image_decoder_bytes(std::move(std::get<std::string>(bytes)), extension_of(path.filename().string()));
}

std::optional<std::string> ImageDecoder::decode_rows(const RowHandler& handle) const {
    // Rows are handed over at the header's size; a decoder that makes fewer is an error.
    std::uint32_t rows = 0;
    bool narrower = false;
    auto checked = [&](const PixelRows& row) {
        if (row.width < width_) narrower = true;
        if (narrower || rows == height_) return;
        PixelRows cut = row;
        cut.width = width_;
        handle(cut);
        ++rows;
    };
    std::optional<std::string> error;
    switch (format_) {
        case ImageFormat::jpeg: error = decode_jpeg(bytes_, checked); break;
        case ImageFormat::png: error = decode_png(bytes_, checked); break;
        case ImageFormat::webp: error = decode_webp(bytes_, checked); break;
        case ImageFormat::gif: error = decode_gif(bytes_, checked); break;
    }
    if (error) return error;
    if (narrower || rows < height_) return "the decoded image is smaller than its header says";
    return std::nullopt;
}

unsigned ImageDecoder::row_pixel_bytes() const {
    switch (format_) {
        case ImageFormat::jpeg: return 3;
        case ImageFormat::png: return 8;
        case ImageFormat::webp:
        case ImageFormat::gif: return 4;
    }
    return 8;
}

std::optional<std::string> too_large(std::uint32_t width, std::uint32_t height) {
    if (static_cast<std::uint64_t>(width) * height <= MAX_SOURCE_PIXELS) return std::nullopt;
    return ::fmt::format("image is too large ({}×{})", width, height);
}

std::pair<std::uint32_t, std::uint32_t> upright_size(std::uint32_t width, std::uint32_t height,
                                                     std::optional<std::uint16_t> orientation) {
    if (orientation && *orientation >= 5 && *orientation <= 8) return {height, width};
    return {width, height};
}

// ---- Plans and variant names ----

#define QEL_STRINGIFY_VALUE(x) #x
#define QEL_STRINGIFY(x) QEL_STRINGIFY_VALUE(x)

namespace {

std::string decoder_versions() {
    int webp = WebPGetDecoderVersion();
    std::uint32_t lcms = static_cast<std::uint32_t>(cmsGetEncodedCMMversion());
    return ::fmt::format("libavif-{} aom-{} libjpeg-turbo-{} libpng-{} libwebp-{}.{}.{} giflib-{}.{}.{} lcms2-{}.{}",
                         avifVersion(), aom_codec_version_str(), QEL_STRINGIFY(LIBJPEG_TURBO_VERSION), png_get_libpng_ver(nullptr),
                         (webp >> 16) & 0xFF, (webp >> 8) & 0xFF, webp & 0xFF, GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE,
                         lcms / 1000, lcms % 1000 / 10);
}

std::string width_list(const std::vector<std::uint32_t>& widths) { return ::fmt::format("[{}]", ::fmt::join(widths, ", ")); }

bool stem_keeps(char32_t c) {
    if (c == '.' || c == '_') return true;
    auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(code);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Rounds to the nearest whole number, halves upward; never below 1.
std::uint32_t scaled_height(std::uint32_t width, std::uint32_t plan_width, std::uint32_t plan_height) {
    std::uint64_t height = (static_cast<std::uint64_t>(width) * plan_height + plan_width / 2) / plan_width;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(height, 1));
}

}  // namespace

const std::string PIPELINE_VERSION = "qel-images-1 " + decoder_versions() + " lanczos3-linear";

bool is_processed_image(std::string_view name) {
    std::string_view extension = extension_of(name);
    return ascii_iequal(extension, "jpg") || ascii_iequal(extension, "jpeg") || ascii_iequal(extension, "png") ||
           ascii_iequal(extension, "webp");
}

std::vector<std::uint32_t> variant_widths(const std::vector<std::uint32_t>& configured, std::uint32_t image_width) {
    std::vector<std::uint32_t> widths;
    for (std::uint32_t width : configured) {
        if (width < image_width) widths.push_back(width);
    }
    if (configured.empty() || widths.size() < configured.size()) widths.push_back(image_width);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    return widths;
}

std::string variant_stem(std::string_view site_path) {
    std::string_view segment = site_path.substr(site_path.rfind('/') + 1);
    std::size_t dot = segment.rfind('.');
    if (dot != std::string_view::npos) segment = segment.substr(0, dot);
    std::string stem;
    for (char32_t c : text::code_points(segment)) {
        if (stem_keeps(c)) {
            textutil::append_utf8(stem, c);
        } else if (!stem.ends_with('-')) {
            stem += '-';
        }
    }
    std::size_t first = stem.find_first_not_of('-');
    if (first == std::string::npos) return "image";
    return stem.substr(first, stem.find_last_not_of('-') + 1 - first);
}

std::string settings_text(const ImageOptions& options) {
    return ::fmt::format("{} w={} f={} aq={} as={} jq={}", PIPELINE_VERSION, width_list(options.image_widths),
                         width_list(options.fallback_widths), options.avif_quality, options.avif_speed, options.jpeg_quality);
}

namespace {

std::variant<std::string, paths::ReadFailure> read_source(const fs::path& source_path,
                                                          const std::optional<paths::FileIdentity>& found) {
    if (!found) return paths::read_regular_file(source_path, MAX_IMAGE_FILE_BYTES);
    auto read = paths::read_found_file(source_path, *found, MAX_IMAGE_FILE_BYTES);
    if (auto* failure = std::get_if<paths::ReadFailure>(&read)) return std::move(*failure);
    return std::move(std::get<paths::FileBytes>(read).bytes);
}

}  // namespace

std::variant<ImagePlan, ImageFailure> plan_image(const fs::path& source_path, std::string_view site_path,
                                                 const ImageOptions& options, const std::optional<paths::FileIdentity>& found) {
    auto failure = [&](std::string message) { return ImageFailure{source_path, std::move(message)}; };
    auto read = read_source(source_path, found);
    if (auto* error = std::get_if<paths::ReadFailure>(&read)) return failure(std::move(error->message));
    std::string& bytes = std::get<std::string>(read);
    std::string content_hash = progress::content_hash(bytes);
    auto opened = open_image_decoder_bytes(std::move(bytes), extension_of(source_path.filename().string()));
    if (auto* error = std::get_if<std::string>(&opened)) return failure(std::move(*error));
    const ImageDecoder& decoder = std::get<ImageDecoder>(opened);
    auto [width, height] = upright_size(decoder.width(), decoder.height(), decoder.orientation());
    if (width == 0 || height == 0) return failure("image has no pixels");
    if (auto refusal = too_large(width, height)) return failure(std::move(*refusal));

    ImagePlan plan{source_path, std::string(site_path), {}, width, height, false, content_hash, found};
    plan.png = site_path.size() > 3 && ascii_iequal(site_path.substr(site_path.size() - 4), ".png");
    std::string key = ::fmt::format("{}\n{}\n{}", content_hash, settings_text(options), plan.png ? "Png" : "Jpeg");
    std::string name_hash = progress::content_hash(key).substr(0, 8);
    std::string stem = variant_stem(site_path);
    for (std::uint32_t w : variant_widths(options.image_widths, width)) {
        plan.variants.push_back({::fmt::format("{}.w{}.h{}.avif", stem, w, name_hash), w, scaled_height(w, width, height), true});
    }
    for (std::uint32_t w : variant_widths(options.fallback_widths, width)) {
        plan.variants.push_back({::fmt::format("{}.w{}.h{}.{}", stem, w, name_hash, plan.png ? "png" : "jpg"), w,
                                 scaled_height(w, width, height), false});
    }
    return plan;
}

// ---- Encoding ----

namespace {

using Encoded = std::variant<std::string, std::string>;

Encoded encoded_bytes(std::string bytes) { return Encoded(std::in_place_index<0>, std::move(bytes)); }
Encoded encoder_error(std::string text) { return Encoded(std::in_place_index<1>, std::move(text)); }

// The AV1 quantiser for a quality of 1-100: libavif 0.11 takes no quality, so the quality maps
// linearly onto quantisers 63 (worst) to 0 (best), rounded, as later libavif versions map their
// quality; the minimum and maximum quantiser get the same value, for colour and alpha alike, so
// every frame is encoded at that one quantiser.
int quantizer_for(std::uint8_t quality) {
    int q = std::clamp<int>(quality, 0, 100);
    return ((100 - q) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

bool any_transparent(const std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) return true;
    }
    return false;
}

struct PngWriter {
    std::string bytes;
    std::string error;
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t count) {
    static_cast<PngWriter*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), count);
}

void png_flush_nothing(png_structp) {}

void png_write_fail(png_structp png, png_const_charp message) {
    static_cast<PngWriter*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

struct PngWriteDeleter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteDeleter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

Encoded encode_samples(const std::vector<std::uint8_t>& samples, const VariantFile& variant, bool png, bool alpha,
                       const ImageOptions& options, unsigned thread_budget) {
    if (variant.avif) return encode_avif(samples, variant.width, variant.height, options, thread_budget);
    if (png) return encode_png(samples, variant.width, variant.height, alpha);
    return encode_jpeg(samples, variant.width, variant.height, options.jpeg_quality);
}

std::size_t pixels_of(const VariantFile& variant) { return pixel_count(variant.width, variant.height); }

// A PNG fallback is made in both forms until its last row shows whether it keeps its alpha.
bool undecided_png(const VariantFile& variant, bool png) { return png && !variant.avif; }

std::size_t sample_bytes(const VariantFile& variant, bool png) {
    if (undecided_png(variant, png)) return pixels_of(variant) * 7;
    return pixels_of(variant) * (variant.avif ? 4 : 3);
}

}  // namespace

Encoded encode_avif(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, const ImageOptions& options,
                    unsigned thread_budget) {
    std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(avifImageCreate(width, height, 8, AVIF_PIXEL_FORMAT_YUV420),
                                                                  avifImageDestroy);
    if (!image) return encoder_error("out of memory");
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    image->yuvRange = AVIF_RANGE_FULL;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = const_cast<std::uint8_t*>(rgba.data());
    rgb.rowBytes = width * 4;
    // An opaque image gets no alpha plane rather than one that says "opaque" everywhere.
    rgb.ignoreAlpha = any_transparent(rgba) ? AVIF_FALSE : AVIF_TRUE;
    if (avifResult result = avifImageRGBToYUV(image.get(), &rgb); result != AVIF_RESULT_OK) {
        return encoder_error(avifResultToString(result));
    }
    std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(), avifEncoderDestroy);
    if (!encoder) return encoder_error("out of memory");
    encoder->speed = options.avif_speed;
    if (thread_budget > 0) encoder->maxThreads = static_cast<int>(thread_budget);
    int quantizer = quantizer_for(options.avif_quality);
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
    encoder->autoTiling = AVIF_TRUE;
    avifRWData output = AVIF_DATA_EMPTY;
    avifResult result = avifEncoderWrite(encoder.get(), image.get(), &output);
    if (result != AVIF_RESULT_OK) {
        std::string text = avifResultToString(result);
        if (encoder->diag.error[0] != '\0') text += ::fmt::format(": {}", encoder->diag.error);
        return encoder_error(std::move(text));
    }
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
    if (setjmp(png_jmpbuf(handles.png))) return encoder_error(writer.error);
    png_set_write_fn(handles.png, &writer, png_write_bytes, png_flush_nothing);
    png_set_compression_level(handles.png, Z_BEST_COMPRESSION);
    png_set_filter(handles.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(handles.png, handles.info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(handles.png, handles.info);
    std::size_t row_bytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(&samples[y * row_bytes]);
    png_write_image(handles.png, rows.data());
    png_write_end(handles.png, nullptr);
    return encoded_bytes(std::move(writer.bytes));
}

Encoded encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height, std::uint8_t quality) {
    jpeg_compress_struct info{};
    JpegErrors errors;
    install_jpeg_errors(errors);
    info.err = &errors.manager;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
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
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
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
    std::vector<char> transparent(missing.size(), 0);
    std::optional<resize::StripResizer> resizer;
    auto begin = [&](const resize::SourceShape& shape) {
        std::size_t held = shape.held_bytes;
        for (const VariantFile* variant : missing) {
            held += sample_bytes(*variant, png) + resize::StripResizer::held_bytes(shape.width, shape.height, variant->width, variant->height);
        }
        reserve(held);
        std::vector<resize::StripTarget> targets;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const VariantFile& variant = *missing[i];
            const bool straight = variant.avif || png;
            prepared.push_back({&variant, std::vector<std::uint8_t>(pixels_of(variant) * (straight ? 4 : 3)), straight});
            if (undecided_png(variant, png)) flattened[i].resize(pixels_of(variant) * 3);
            targets.push_back({variant.width, variant.height, [&, i](std::uint32_t y, std::span<const resize::LinearPixel> row) {
                                   const std::size_t first = pixel_count(prepared[i].variant->width, y);
                                   if (prepared[i].alpha) {
                                       resize::linear_to_srgb_rgba(row, &prepared[i].samples[first * 4]);
                                   } else {
                                       resize::flatten_linear_to_srgb(row, &prepared[i].samples[first * 3]);
                                   }
                                   if (flattened[i].empty()) return;
                                   resize::flatten_linear_to_srgb(row, &flattened[i][first * 3]);
                                   if (!transparent[i]) transparent[i] = resize::has_transparency(row);
                               }});
        }
        resizer.emplace(shape.width, shape.height, std::move(targets));
    };
    auto error = resize::read_linear_rows(std::move(bytes), begin, [&](std::span<const resize::LinearPixel> row) { resizer->add_row(row); });
    if (error) {
        prepared.clear();
        return error;
    }
    for (std::size_t i = 0; i < prepared.size(); ++i) {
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

// ---- Conversion: jobs and workers ----

namespace {

void record_failure(ImageWorkShared& shared, const fs::path& source, std::string message) {
    std::lock_guard lock(shared.failures_mutex);
    shared.failures.push_back({source, std::move(message)});
}

// What a worker does next: prepare a job, or encode and write a prepared variant.
struct Work {
    std::optional<ImageJob> job;
    std::uint64_t job_number = 0;
    std::optional<EncodeTask> encode;
    std::size_t reserved = 0;  // the encoder's memory
    unsigned thread_budget = 1;
};

// Whether waiting variant a goes before b: earlier jobs first and the largest of a job first, so
// jobs finish in turn; once every job has been taken, the largest first.
bool encodes_before(const EncodeTask& a, const EncodeTask& b, bool every_job_taken) {
    const std::size_t pixels_a = pixels_of(*a.prepared.variant);
    const std::size_t pixels_b = pixels_of(*b.prepared.variant);
    if (every_job_taken && pixels_a != pixels_b) return pixels_a > pixels_b;
    if (a.job != b.job) return a.job < b.job;
    return pixels_a > pixels_b;
}

// The waiting variant to encode next among those whose memory fits.
std::vector<EncodeTask>::iterator next_encode(ImageWorkShared& shared) {
    auto best = shared.encodes.end();
    for (auto task = shared.encodes.begin(); task != shared.encodes.end(); ++task) {
        if (!shared.memory.fits(encoding_bytes(*task->prepared.variant))) continue;
        if (best == shared.encodes.end() || encodes_before(*task, *best, shared.jobs.empty())) best = task;
    }
    return best;
}

Work start_job(ImageWorkShared& shared) {
    Work work;
    work.job = std::move(shared.jobs.back());
    shared.jobs.pop_back();
    work.job_number = shared.jobs_taken++;
    shared.open_jobs[work.job_number] = 0;
    ++shared.preparing;
    return work;
}

Work start_encode(ImageWorkShared& shared, std::vector<EncodeTask>::iterator task) {
    Work work;
    work.reserved = encoding_bytes(*task->prepared.variant);
    work.encode = std::move(*task);
    shared.encodes.erase(task);
    shared.memory.used += work.reserved;
    ++shared.memory.running;
    ++shared.encoding;
    work.thread_budget = shared.encoder_budget == 1 ? 1 : std::max(2u, shared.processors / shared.encoding);
    return work;
}

// Blocks until there is work or none will come. New jobs are prepared while fewer are open than
// there are workers, or when no variant waits.
std::optional<Work> take_work(ImageWorkShared& shared) {
    std::unique_lock lock(shared.jobs_mutex);
    while (true) {
        const bool jobs_left = !shared.jobs.empty();
        if (jobs_left && shared.open_jobs.size() < shared.workers) return start_job(shared);
        if (auto task = next_encode(shared); task != shared.encodes.end()) return start_encode(shared, task);
        if (jobs_left && shared.encodes.empty()) return start_job(shared);
        if (!jobs_left && shared.encodes.empty() && shared.preparing == 0) return std::nullopt;
        shared.work_changed.wait(lock);
    }
}

void reserve_memory(ImageWorkShared& shared, std::size_t bytes) {
    std::unique_lock lock(shared.jobs_mutex);
    shared.work_changed.wait(lock, [&] { return shared.memory.fits(bytes); });
    shared.memory.used += bytes;
    ++shared.memory.running;
}

void close_variant(ImageWorkShared& shared, std::uint64_t job) {
    auto open = shared.open_jobs.find(job);
    if (open != shared.open_jobs.end() && open->second-- <= 1) shared.open_jobs.erase(open);
}

// Hands the prepared variants over to the workers and keeps only their samples' memory.
void finish_preparing(ImageWorkShared& shared, const ImagePlan& plan, std::uint64_t job, std::vector<PreparedVariant> prepared,
                      std::optional<std::size_t> reserved) {
    std::lock_guard lock(shared.jobs_mutex);
    std::size_t kept = 0;
    for (PreparedVariant& variant : prepared) {
        kept += variant.samples.size();
        shared.encodes.push_back({&plan, std::move(variant), job});
    }
    if (reserved) {
        shared.memory.used -= *reserved - kept;
        --shared.memory.running;
    }
    --shared.preparing;
    shared.open_jobs[job] = static_cast<unsigned>(prepared.size());
    if (prepared.empty()) shared.open_jobs.erase(job);
    shared.work_changed.notify_all();
}

void finish_encoding(ImageWorkShared& shared, std::uint64_t job, std::size_t released) {
    std::lock_guard lock(shared.jobs_mutex);
    shared.memory.used -= released;
    --shared.memory.running;
    --shared.encoding;
    close_variant(shared, job);
    shared.work_changed.notify_all();
}

struct PlannedBytes {
    std::string bytes;
};

// The source's bytes, read again, when they are still the bytes its plan was made from: variants
// of any other picture would be stored, and published from then on, under the planned names.
std::variant<PlannedBytes, std::string> planned_bytes(const ImagePlan& plan) {
    auto read = read_source(plan.source_path, plan.found);
    if (auto* failure = std::get_if<paths::ReadFailure>(&read)) return std::move(failure->message);
    std::string& bytes = std::get<std::string>(read);
    if (progress::content_hash(bytes) != plan.content_hash) return std::string(paths::CHANGED_FILE_TEXT);
    return PlannedBytes{std::move(bytes)};
}

void prepare_job(ImageWorkShared& shared, const ImageJob& job, std::uint64_t number) {
    const ImagePlan& plan = *job.plan;
    std::optional<std::size_t> reserved;
    std::vector<PreparedVariant> prepared;
    std::optional<std::string> error;
    try {
        auto bytes = planned_bytes(plan);
        if (auto* failed = std::get_if<std::string>(&bytes)) {
            error = std::move(*failed);
        } else {
            auto reserve = [&](std::size_t need) {
                reserve_memory(shared, need);
                reserved = need;
            };
            error = prepare_variants(std::move(std::get<PlannedBytes>(bytes).bytes), job.missing, plan.png, reserve, prepared);
        }
    } catch (const std::bad_alloc&) {
        // A huge image on a small machine fails alone instead of ending the build.
        prepared.clear();
        error = "out of memory";
    }
    finish_preparing(shared, plan, number, std::move(prepared), reserved);
    if (error) record_failure(shared, plan.source_path, std::move(*error));
}

void encode_and_write(ImageWorkShared& shared, EncodeTask task, std::size_t reserved, unsigned thread_budget) {
    const VariantFile& variant = *task.prepared.variant;
    std::optional<std::string> error;
    try {
        auto encoded = encode_prepared(task.prepared, task.plan->png, shared.options, thread_budget);
        if (encoded.index() == 1) {
            error = std::move(std::get<1>(encoded));
        } else {
            if (std::error_code failed = safewrite::replace_cache_file(shared.cache_folder / variant.name, std::get<0>(encoded))) {
                error = failed.message();
            }
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    const std::size_t samples = task.prepared.samples.size();
    task.prepared.samples = {};
    finish_encoding(shared, task.job, reserved + samples);
    if (error) record_failure(shared, task.plan->source_path, std::move(*error));
}

}  // namespace

bool variant_cached(const fs::path& cache_folder, const VariantFile& variant) {
    std::error_code ignored;
    return fs::is_regular_file(cache_folder / variant.name, ignored);
}

void image_worker(ImageWorkShared& shared) {
    while (std::optional<Work> work = take_work(shared)) {
        if (work->job) {
            prepare_job(shared, *work->job, work->job_number);
        } else {
            encode_and_write(shared, std::move(*work->encode), work->reserved, work->thread_budget);
        }
    }
}

void run_image_workers(ImageWorkShared& shared, unsigned count, const ThreadStarter& start) {
    {
        std::lock_guard lock(shared.jobs_mutex);
        shared.workers = std::max(1u, count);
    }
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads.push_back(start([&shared] { image_worker(shared); }));
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        // Fewer workers keep fewer jobs open.
        std::lock_guard lock(shared.jobs_mutex);
        shared.workers = std::max<unsigned>(1, static_cast<unsigned>(threads.size()));
    }
    if (threads.empty()) image_worker(shared);
    for (std::thread& thread : threads) thread.join();
}

std::size_t default_memory_budget() {
    constexpr std::size_t GIGABYTE = std::size_t{1} << 30;
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return GIGABYTE;
    return std::max(GIGABYTE, static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size) / 4);
}

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? reported : 2;
}

std::vector<ImageJob> make_image_jobs(const std::vector<const ImagePlan*>& plans, const fs::path& cache_folder,
                                      ConversionResult& result) {
    std::vector<ImageJob> jobs;
    // Equal names (the same bytes, stem and settings in two folders) are encoded by one job only,
    // so two workers never write one cache file together.
    std::set<std::string_view> assigned;
    for (const ImagePlan* plan : plans) {
        ImageJob job{plan, {}};
        for (const VariantFile& variant : plan->variants) {
            ++result.image_files;
            if (variant_cached(cache_folder, variant)) {
                ++result.cached;
                continue;
            }
            ++result.encoded;
            if (assigned.insert(variant.name).second) job.missing.push_back(&variant);
        }
        if (!job.missing.empty()) jobs.push_back(std::move(job));
    }
    return jobs;
}

ConversionResult convert_images(const std::vector<const ImagePlan*>& plans, const ImageOptions& options,
                                const fs::path& cache_folder, std::size_t memory_budget) {
    ConversionResult result;
    std::uint64_t missing = 0;
    for (const ImagePlan* plan : plans) {
        missing += static_cast<std::uint64_t>(std::count_if(plan->variants.begin(), plan->variants.end(),
                                                            [&](const VariantFile& v) { return !variant_cached(cache_folder, v); }));
    }
    if (missing > 0) ::fmt::print(stderr, "Converting images: {} new file{}...\n", missing, missing == 1 ? "" : "s");
    ImageWorkShared shared;
    shared.options = options;
    shared.cache_folder = cache_folder;
    shared.jobs = make_image_jobs(plans, cache_folder, result);
    if (!shared.jobs.empty()) {
        std::error_code ignored;  // a folder that can't be made fails every write, each reported
        fs::create_directories(cache_folder, ignored);
        safewrite::remove_stale_temporaries(cache_folder);
        std::size_t variants = 0;
        for (const ImageJob& job : shared.jobs) variants += job.missing.size();
        shared.processors = available_processors();
        // The budget each worker would have with one job each; it decides the AVIF encoder's
        // threading, and so the bytes of its files.
        unsigned job_workers = static_cast<unsigned>(std::min<std::size_t>(shared.processors, shared.jobs.size()));
        shared.encoder_budget = std::max(1u, shared.processors / job_workers);
        shared.memory.total = memory_budget;
        unsigned workers = static_cast<unsigned>(std::min<std::size_t>(shared.processors, variants));
        run_image_workers(shared, workers, [](std::function<void()> body) { return std::thread(std::move(body)); });
    }
    result.failures = std::move(shared.failures);
    return result;
}

// ---- Markup ----

namespace {

constexpr std::uint32_t UNLIMITED = 0xFFFFFFFF;

bool has_class(const std::vector<std::string>& classes, std::string_view name) {
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

std::uint32_t limited_u32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UNLIMITED)); }

std::string escape(std::string_view text) { return markdown::escape_html(text); }

struct AttributePieces {
    std::string classes;
    std::string id;
    std::string title;
};

AttributePieces attribute_pieces(const markdown::ImageRef& image) {
    AttributePieces pieces;
    pieces.classes = class_piece(::fmt::format("{}", ::fmt::join(image.classes, " ")));
    if (image.id) pieces.id = ::fmt::format(" id=\"{}\"", escape(*image.id));
    if (!image.title.empty()) pieces.title = ::fmt::format(" title=\"{}\"", escape(image.title));
    return pieces;
}

void insert_after(std::string& html, std::string_view tag, const std::string& piece) {
    std::size_t at = html.find(tag);
    if (at != std::string::npos) html.insert(at + tag.size(), piece);
}

std::string unprocessed_markup(const MarkupContext& context, const markdown::ImageRef& image, const std::string& site_path) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    auto measured = context.sizes.find(site_path);
    if (measured != context.sizes.end()) size = measured->second;
    std::string size_text = size ? size_piece(std::to_string(size->first), std::to_string(size->second)) : "";
    std::string style;
    if (image.max_kind != 2) {
        std::uint32_t limit = image.max_width;
        if (image.max_kind == 1 && size) {
            std::uint64_t box = static_cast<std::uint64_t>(image.max_height) * size->first / std::max<std::uint32_t>(size->second, 1);
            limit = std::max<std::uint32_t>(limited_u32(std::min<std::uint64_t>(image.max_width, box)), 1);
        }
        style = ::fmt::format(" style=\"max-width: {}px\"", limit);
    }
    AttributePieces pieces = attribute_pieces(image);
    // A file of the site is addressed by its own name, however the page spelt it.
    std::string src = escape(measured != context.sizes.end() ? checks::percent_encode_path(site_path) : image.src);
    std::string alt = escape(image.alt);
    std::string html;
    if (!image.figure) {
        html = ::fmt::format("<img src=\"{}\"{} alt=\"{}\"{}{}{}>", src, size_text, alt, pieces.title, pieces.classes, pieces.id);
        insert_after(html, "<img", style);
        return html;
    }
    html = ::fmt::format("<figure{}{}>\n", pieces.classes, pieces.id);
    if (image.link || !image.alt.empty()) {
        html += ::fmt::format("<a href=\"{}\"{}><img src=\"{}\"{} alt=\"{}\"{} loading=\"lazy\" decoding=\"async\"></a>\n",
                              image.link ? escape(*image.link) : src, image.link ? "" : " class=\"lightbox\"", src, size_text, alt,
                              pieces.title);
        if (!image.alt.empty()) html += ::fmt::format("<figcaption>{}</figcaption>\n", alt);
        html += "</figure>\n";
    } else {
        html += ::fmt::format("<img src=\"{}\"{} alt=\"\"{} loading=\"lazy\" decoding=\"async\">\n</figure>\n", src, size_text, pieces.title);
    }
    insert_after(html, "<figure", style);
    return html;
}

std::string processed_markup(const ImageOptions& options, const ImagePlan& plan, const markdown::ImageRef& image) {
    std::string prefix = variant_prefix(plan.site_path);
    std::uint32_t display = picture_display_width(options.text_width, options.wide_width, image.classes);
    std::optional<std::uint32_t> shown;
    if (image.max_kind == 0) {
        shown = std::max(std::min(image.max_width, plan.width), 1u);
    } else if (image.max_kind == 1) {
        std::uint64_t box = static_cast<std::uint64_t>(image.max_height) * plan.width / std::max(plan.height, 1u);
        shown = std::max(limited_u32(std::min<std::uint64_t>({image.max_width, box, plan.width})), 1u);
    } else if (plan.width < display) {
        shown = std::max(plan.width, 1u);
    }
    std::string sizes = picture_sizes_attr(options, image.classes);
    std::optional<std::string> max_width;
    if (shown) {
        if (*shown < display) sizes = ::fmt::format("(max-width: {0}px) 100vw, {0}px", *shown);
        max_width = ::fmt::format("max-width: {}px", *shown);
    }
    std::vector<std::string> styles;
    if (image.focus) {
        std::string focus = *image.focus;
        std::replace(focus.begin(), focus.end(), ',', ' ');
        styles.push_back(escape("object-position: " + focus));
    }
    if (!image.figure && max_width) styles.push_back(*max_width);
    std::string style = styles.empty() ? "" : ::fmt::format(" style=\"{}\"", ::fmt::join(styles, "; "));
    const VariantFile& fallback = chosen_fallback(plan);
    AttributePieces pieces = attribute_pieces(image);
    std::string picture = ::fmt::format(
        "<picture>\n<source type=\"image/avif\" srcset=\"{0}\" sizes=\"{1}\">\n<img src=\"{2}\" srcset=\"{3}\" sizes=\"{1}\" "
        "width=\"{4}\" height=\"{5}\" alt=\"{6}\"{7}{8} loading=\"lazy\" decoding=\"async\">\n</picture>",
        escape(srcset_of(plan, true)), sizes, escape(prefix + fallback.name), escape(srcset_of(plan, false)), fallback.width,
        fallback.height, escape(image.alt), pieces.title, style);
    if (!image.figure) {
        std::erase(picture, '\n');
        return ::fmt::format("<span{}{}>{}</span>", pieces.classes, pieces.id, picture);
    }
    std::string html = ::fmt::format("<figure{}{}", pieces.classes, pieces.id);
    if (max_width) html += ::fmt::format(" style=\"{}\"", *max_width);
    if (image.link) {
        html += ::fmt::format(">\n<a href=\"{}\">{}</a>\n", escape(*image.link), picture);
    } else if (!image.alt.empty()) {
        const VariantFile* widest = &fallback;
        for (const VariantFile& variant : plan.variants) {
            if (!variant.avif) widest = &variant;
        }
        html += ::fmt::format(">\n<a href=\"{}\" class=\"lightbox\">{}</a>\n", escape(prefix + widest->name), picture);
    } else {
        html += ::fmt::format(">\n{}\n", picture);
    }
    if (!image.alt.empty()) html += ::fmt::format("<figcaption>{}</figcaption>\n", escape(image.alt));
    return html + "</figure>\n";
}

}  // namespace

std::string class_piece(std::string_view classes) {
    return classes.empty() ? std::string() : ::fmt::format(" class=\"{}\"", escape(classes));
}

std::string size_piece(std::string_view width, std::string_view height) {
    return ::fmt::format(" width=\"{}\" height=\"{}\"", width, height);
}

std::uint32_t picture_display_width(std::uint32_t text_width, std::uint32_t wide_width, const std::vector<std::string>& classes) {
    if (has_class(classes, "full")) return UNLIMITED;
    if (has_class(classes, "wide")) return limited_u32(static_cast<std::uint64_t>(wide_width) * 16);
    if (has_class(classes, "left") || has_class(classes, "right")) {
        return limited_u32(static_cast<std::uint64_t>(text_width) * 8 / 16 * 16);
    }
    return limited_u32(static_cast<std::uint64_t>(text_width) * 16);
}

std::string picture_sizes_attr(const ImageOptions& options, const std::vector<std::string>& classes) {
    if (has_class(classes, "wide")) return ::fmt::format("(max-width: {0}em) 100vw, {0}em", options.wide_width);
    if (has_class(classes, "left") || has_class(classes, "right")) {
        // The starters' style sheets float these from 40em on; on narrower screens they take the
        // whole column, so a smaller breakpoint would load files narrower than they are shown.
        return ::fmt::format("(max-width: 40em) 100vw, {}em", options.text_width / 2);
    }
    return ::fmt::format("(max-width: {0}em) 100vw, {0}em", options.text_width);
}

std::string image_site_path(std::string_view src) { return checks::percent_decode_path(src); }

std::string image_markup(const MarkupContext& context, const markdown::ImageRef& image) {
    std::string site_path = image_site_path(image.src);
    auto plan = context.plans.find(site_path);
    if (plan == context.plans.end()) return unprocessed_markup(context, image, site_path);
    return processed_markup(context.settings.images, plan->second, image);
}

// ---- Image values for templates ----

const VariantFile& chosen_fallback(const ImagePlan& plan) {
    const VariantFile* last = &plan.variants.back();
    for (const VariantFile& variant : plan.variants) {
        if (variant.avif) continue;
        if (variant.width >= 800) return variant;
        last = &variant;
    }
    return *last;
}

std::string variant_prefix(std::string_view site_path) {
    std::size_t slash = site_path.rfind('/');
    return slash == std::string_view::npos ? "/" : checks::percent_encode_path(site_path.substr(0, slash + 1));
}

std::string srcset_of(const ImagePlan& plan, bool avif) {
    std::string prefix = variant_prefix(plan.site_path);
    std::string srcset;
    for (const VariantFile& variant : plan.variants) {
        if (variant.avif != avif) continue;
        if (!srcset.empty()) srcset += ", ";
        srcset += ::fmt::format("{}{} {}w", prefix, variant.name, variant.width);
    }
    return srcset;
}

jinja::Value image_value(std::string_view site_path, const std::map<std::string, ImagePlan>& plans, const ImageSizes& sizes) {
    jinja::ValueMap value;
    auto plan = plans.find(std::string(site_path));
    if (plan != plans.end()) {
        const VariantFile& fallback = chosen_fallback(plan->second);
        value.set("avif_srcset", srcset_of(plan->second, true));
        value.set("height", fallback.height);
        value.set("srcset", srcset_of(plan->second, false));
        value.set("url", variant_prefix(site_path) + fallback.name);
        value.set("width", fallback.width);
        return value;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (auto found = sizes.find(std::string(site_path)); found != sizes.end()) size = found->second;
    value.set("avif_srcset", "");
    value.set("height", size ? jinja::Value(size->second) : jinja::Value::none());
    value.set("srcset", "");
    value.set("url", checks::percent_encode_path(site_path));
    value.set("width", size ? jinja::Value(size->first) : jinja::Value::none());
    return value;
}

}  // namespace qel::images
