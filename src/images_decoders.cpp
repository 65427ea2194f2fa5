/*
 * Decodes JPEG, PNG, WebP and GIF files into rows of pixels, and reads each format's header (size,
 * ICC profile, orientation and the extra memory its decoding needs) before any pixel is decoded.
 * open_image_decoder_bytes picks the format from the leading bytes, or else from the extension,
 * runs that format's header reader and stores what it found in the ImageDecoder. decode_rows later
 * runs the format's decoder over the same bytes, cuts each row to the header's width and checks
 * that enough rows came. Errors inside libjpeg and libpng jump back with longjmp to a setjmp in
 * the function that started the read; every reader and decoder reports failure as text.
 */
#include "images_decoders.h"

#include <gif_lib.h>
#include <jerror.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "exif.h"
#include "images_shared.h"
#include "paths.h"

namespace qel::images {

namespace fs = std::filesystem;

// Both ranges are given to std::equal, so different lengths compare unequal ("jp" against "jpg");
// the cast to unsigned char keeps bytes above 127 valid for std::tolower.
bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// The text after the last dot: "photo.tar.JPG" gives "JPG", a trailing dot gives an empty view,
// and a name with no dot is returned whole.
std::string_view extension_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

namespace {

// starts_with is false on input shorter than the signature; the WebP check needs all 12 bytes,
// since "WEBP" sits at offset 8 after the RIFF size field.
std::optional<ImageFormat> format_from_bytes(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8\xFF")) return ImageFormat::jpeg;
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return ImageFormat::png;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::webp;
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageFormat::gif;
    return std::nullopt;
}

// Only reached when the bytes match no signature, so a mislabelled file is still read by its
// content.
std::optional<ImageFormat> format_from_extension(std::string_view extension) {
    if (ascii_iequal(extension, "jpg") || ascii_iequal(extension, "jpeg")) return ImageFormat::jpeg;
    if (ascii_iequal(extension, "png")) return ImageFormat::png;
    if (ascii_iequal(extension, "webp")) return ImageFormat::webp;
    if (ascii_iequal(extension, "gif")) return ImageFormat::gif;
    return std::nullopt;
}

// Only the eight EXIF orientations are kept; any other value counts as no orientation.
std::optional<std::uint16_t> valid_orientation(std::optional<std::uint16_t> orientation) {
    if (orientation && *orientation >= 1 && *orientation <= 8) return orientation;
    return std::nullopt;
}

// ---- JPEG through libjpeg-turbo; its errors jump back to the caller with their text ----

void jpeg_fail(j_common_ptr info) {
    // format_message fills the buffer, and the jump lands at the setjmp of read_jpeg_header or
    // decode_jpeg, which destroys the decompressor and returns the text instead of letting libjpeg
    // end the process.
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about damaged data, which libjpeg would print on standard error, are let pass: the
// image is used as far as it decodes. Running out of data is refused instead, as the decoder
// would make up the rest of the picture as flat grey.
void jpeg_warn(j_common_ptr info, int level) {
    // A negative level marks a warning; trace messages (level 0 and up) and every warning other
    // than premature end of data are ignored.
    if (level >= 0 || info->err->msg_code != JWRN_JPEG_EOF) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::strcpy(errors->message, "the file ends early");
    std::longjmp(errors->jump, 1);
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
// Encoders write a few scans (a progressive file of three colours from libjpeg has 10, from
// Photoshop 3 to 5), but the decoder passes over the whole image once per scan, so a small file of
// thousands of scans would take minutes; like djpeg's -maxscans, more are refused as damaged.
constexpr std::size_t MAX_JPEG_SCANS = 500;

// Markers without a length field: TEM and RST0 to RST7 plus start-of-image, so the scan walk must
// not skip bytes after them.
bool is_parameterless_marker(unsigned char code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD8); }

// The scans (start-of-scan markers) up to the end of the image, found as the decoder finds them:
// marker segments are passed over by their length, and entropy-coded data up to the next byte
// 0xFF that neither stuffs a zero nor starts a restart marker. Counts no further than `limit` + 1.
std::size_t jpeg_scan_count(std::string_view bytes, std::size_t limit) {
    constexpr unsigned char END_OF_IMAGE = 0xD9;
    constexpr unsigned char START_OF_SCAN = 0xDA;
    std::size_t scans = 0;
    // Offset 2 assumes the two bytes of the start-of-image marker, which format_from_bytes
    // matched.
    std::size_t at = 2;  // past the start-of-image marker
    // Stops once one scan beyond the limit is seen: with a limit of 500 at most 501 are counted,
    // enough to tell "more than".
    while (scans <= limit) {
        // find gives npos when no 0xFF is left, and npos is past the end, so the check below ends
        // the walk.
        at = bytes.find('\xFF', at);
        while (at < bytes.size() && bytes[at] == '\xFF') ++at;  // fill bytes
        if (at >= bytes.size()) break;
        const auto code = static_cast<unsigned char>(bytes[at++]);
        if (code == END_OF_IMAGE) break;
        // 0x00 after 0xFF is a stuffed data byte, so the search simply resumes at the next 0xFF.
        if (code == 0x00 || is_parameterless_marker(code)) continue;
        if (code == START_OF_SCAN) ++scans;
        // A truncated length field ends the walk with the scans found so far.
        if (bytes.size() - at < 2) break;
        // The big-endian length counts its own two bytes, so it is added from just past the marker
        // code: a segment at 20 whose length reads 67 puts the next search at 87; after a
        // start-of-scan this lands in entropy data, which the next find walks through.
        at += static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 8 | static_cast<unsigned char>(bytes[at + 1]);
    }
    return scans;
}

// Only the header is read; the decompressor is destroyed before the scan count and EXIF are looked
// at on the raw bytes.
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
    // APP2 markers must be saved before the header is read, or jpeg_read_icc_profile finds no
    // profile.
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
        // libjpeg allocates the profile with malloc and leaves it to the caller.
        std::free(icc);
    }
    jpeg_destroy_decompress(&info);
    // Baseline files have a single scan, so only progressive ones pay for the walk.
    if (multiple_scans && jpeg_scan_count(bytes, MAX_JPEG_SCANS) > MAX_JPEG_SCANS) {
        return ::fmt::format("damaged JPEG: more than {} scans", MAX_JPEG_SCANS);
    }
    header.orientation = exif::jpeg_orientation(bytes);
    return header;
}

// The row buffers are declared before setjmp, so the error return still finds them built and frees
// them as it leaves.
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
    // YCCK is asked for as CMYK, which libjpeg converts to, so both go through the ink arithmetic
    // below.
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Adobe writes CMYK inverted; without an ICC transform, ink is taken as plainly subtractive.
    bool inverted = cmyk && info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    const std::uint32_t width = info.output_width;
    // output_components is 3 for RGB and 4 for CMYK output.
    row.resize(static_cast<std::size_t>(width) * info.output_components);
    if (cmyk) rgb.resize(static_cast<std::size_t>(width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        if (!cmyk) {
            // Non-CMYK rows go out as decoded, three 8-bit samples per pixel, one row per call.
            handle({row.data(), nullptr, 3, width, 1});
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* in = &row[x * 4];
            // Without an ICC transform each channel is ink times what the black leaves: plain CMYK
            // with K 255 gives black 0 and so a black pixel; Adobe-inverted with every sample 255
            // gives 255 × 255 and so white.
            unsigned black = inverted ? in[3] : 255 - in[3];
            for (int c = 0; c < 3; ++c) {
                unsigned ink = inverted ? in[c] : 255 - in[c];
                // Adding 127 rounds to nearest: ink 128 and black 128 give 16,511 / 255 = 64.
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
    // How far into `bytes` libpng has been given data.
    std::size_t at = 0;
    std::string error;
    std::uint32_t height = 0;  // the declared rows, once the header is read
    bool rows_read = false;    // libpng asked for more after the last row; the read stopped there
};

// Keeps libpng's text, then jumps to the setjmp in with_png_reader, which returns it.
void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngReader*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// After the last row libpng goes on inflating whatever compressed data follows, which a small
// file can make gigabytes of; the read stops instead once the declared rows are decoded.
bool past_last_row(png_structp png, const PngReader& reader) {
    // Pass numbers at 7 or beyond are taken as past the last interlace pass; a zero height, as
    // before the header is read, never stops the read.
    constexpr png_byte LAST_PASS_DONE = 7;
    return reader.height > 0 && (png_get_current_pass_number(png) >= LAST_PASS_DONE || png_get_current_row_number(png) >= reader.height);
}

// Every libpng data request comes through here; once the last row is decoded the request is
// refused by a jump with rows_read set, which with_png_reader treats as a finished read.
void png_read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (past_last_row(png, *reader)) {
        reader->rows_read = true;
        png_longjmp(png, 1);
    }
    // `at` never passes the size, so the subtraction cannot wrap; a short file becomes libpng's
    // error through png_fail.
    if (reader->bytes.size() - reader->at < count) png_error(png, "the file ends early");
    std::memcpy(out, reader->bytes.data() + reader->at, count);
    reader->at += count;
}

// A big-endian 32-bit number; callers keep four bytes available at `at`.
std::uint32_t png_number(std::string_view bytes, std::size_t at) {
    return png_get_uint_32(reinterpret_cast<png_const_bytep>(bytes.data() + at));
}

// The read ends inside the chunk that held the last rows, before libpng checks it: its checksum
// is checked here instead, over the chunk as stored.
std::optional<std::string> check_chunk_at(std::string_view bytes, std::size_t at) {
    // Walks the chunks from the signature by their stored lengths until it finds the one
    // containing the stop position `at`.
    constexpr std::size_t SIGNATURE = 8;
    constexpr std::size_t FRAME = 12;  // length, type and checksum
    for (std::size_t chunk = SIGNATURE; chunk + FRAME <= bytes.size();) {
        // The start of the next chunk: an IDAT of length 8192 at offset 33 ends at 33 + 12 + 8192
        // = 8237.
        const std::size_t end = chunk + FRAME + png_number(bytes, chunk);
        if (at < end) {
            // A chunk claiming more bytes than the file holds means the data ran out.
            if (end > bytes.size()) break;
            // The checksum covers type and data: from four bytes after the chunk's start, data
            // length plus four bytes.
            const std::string_view checked = bytes.substr(chunk + 4, end - chunk - FRAME + 4);
            const auto sum = crc32(0, reinterpret_cast<const Bytef*>(checked.data()), static_cast<uInt>(checked.size()));
            // The message names the chunk by its four type bytes.
            if (sum != png_number(bytes, end - 4)) return ::fmt::format("{}: CRC error", checked.substr(0, 4));
            return std::nullopt;
        }
        chunk = end;
    }
    // Reached when `at` lies past every complete chunk.
    return std::string("the file ends early");
}

// Destroys what was created on every way out of with_png_reader, the jump included.
struct PngReadDeleter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadDeleter() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Runs `body` with libpng set up to read `bytes`; libpng's errors come back as their text. The
// read of the last row does not come back to `body`: it ends here, the row in its buffer.
template <typename Body>
std::optional<std::string> with_png_reader(std::string_view bytes, Body&& body) {
    // Height starts at zero, so the header read in png_read_info is never cut short.
    PngReader reader{bytes, 0, {}};
    PngReadDeleter handles;
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_quiet);
    if (!handles.png) return std::string("out of memory");
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) return std::string("out of memory");
    if (setjmp(png_jmpbuf(handles.png))) {
        // A stop of our own after the last rows is success if that chunk's checksum holds; any
        // other jump returns libpng's message.
        if (reader.rows_read) return check_chunk_at(bytes, reader.at);
        return reader.error;
    }
    png_set_read_fn(handles.png, &reader, png_read_bytes);
    png_read_info(handles.png, handles.info);
    // Set only now, so past_last_row can end the read from the first pixel row on.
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
            // The eXIf payload may begin with an EXIF header, which is stripped before the TIFF
            // data is read.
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
    // The jump that ends the read can leave this body midway, so the decoded rows are kept in
    // `samples` and handed on after with_png_reader returns.
    auto error = with_png_reader(bytes, [&](png_structp png, png_infop info) {
        int color_type = png_get_color_type(png, info);
        bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        // Palette and low-bit data expand to 16-bit RGB, with an opaque 0xFFFF alpha added when
        // the image has none, and bytes swapped to least-significant first: every pixel becomes
        // four 16-bit samples.
        png_set_expand(png);
        png_set_expand_16(png);
        png_set_gray_to_rgb(png);
        if (!has_alpha) png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        png_set_swap(png);
        // One pass for a plain image, several for an interlaced one, whose rows are complete only
        // after the last pass.
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        width = png_get_image_width(png, info);
        const std::uint32_t height = png_get_image_height(png, info);
        const std::size_t row_samples = static_cast<std::size_t>(width) * 4;
        // Guards the four-samples-per-pixel layout the buffers below are sized for.
        if (png_get_rowbytes(png, info) != row_samples * 2) png_error(png, "unexpected pixel layout");
        if (passes == 1) {
            samples.resize(row_samples);
            rows_in_samples = 1;
            for (std::uint32_t y = 0; y < height; ++y) {
                // Row y − 1 is handed on just before row y overwrites the buffer; the last row
                // waits for the hand-over after the read.
                if (y > 0) handle({nullptr, samples.data(), 4, width, 1});
                png_read_row(png, reinterpret_cast<png_bytep>(samples.data()), nullptr);
            }
            return;
        }
        // An interlaced image is read into one buffer holding every row, handed on after the read.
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

// Points into `bytes` without copying, so the string must outlive the WebPData.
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
    // A file the demuxer cannot parse keeps its size, just without profile or orientation.
    if (!demux) return header;
    WebPChunkIterator chunk{};
    // Chunk number 1 is the first chunk of that type.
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
    // Row y starts width × y pixels in: width 100, row 3 starts at byte 1200.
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
        // WebPDecodeRGBA returns null on failure and gives no status code.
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
    // GetNext yields the first frame composed on the full canvas, which is why the canvas size is
    // handed on.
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
    // A negative count is treated as zero; at the end of the data fewer bytes than asked are
    // returned, and giflib reports the shortfall.
    std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), reader->bytes.size() - reader->at);
    std::memcpy(out, reader->bytes.data() + reader->at, n);
    reader->at += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        // Closing errors are ignored; the file has already been read or failed.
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
    // GifErrorString gives null for codes it does not know.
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
    // A frame's own colour map wins over the screen's global one; with neither, no pixel is
    // painted.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // An empty frame paints nothing, leaving the canvas transparent.
    if (frame.Width <= 0 || frame.Height <= 0) return std::nullopt;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    std::vector<int> order;
    if (frame.Interlace) {
        // Interlaced GIF rows come in four passes; for 10 rows the lines read fill rows 0, 8, 4,
        // 2, 6, 1, 3, 5, 7, 9.
        for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = first; y < frame.Height; y += step) order.push_back(y);
        }
    } else {
        for (int y = 0; y < frame.Height; ++y) order.push_back(y);
    }
    for (int row : order) {
        // Every line is read, even those off the canvas, to keep giflib in step with the data.
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) return gif_error(gif);
        std::int64_t y = static_cast<std::int64_t>(frame.Top) + row;
        // Frames may extend past the logical screen; their rows and columns outside it are
        // dropped.
        if (y < 0 || y >= canvas.height) continue;
        for (int i = 0; i < frame.Width; ++i) {
            std::int64_t x = static_cast<std::int64_t>(frame.Left) + i;
            int index = line[static_cast<std::size_t>(i)];
            if (x < 0 || x >= canvas.width || index == transparent || !colours || index >= colours->ColorCount) continue;
            const GifColorType& colour = colours->Colors[index];
            // The 64-bit checks above keep y and x within the canvas, so this index stays within
            // `rgba`.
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
    // A graphics control extension before the image sets its transparent index; without one none
    // is transparent.
    int transparent = NO_TRANSPARENT_COLOR;
    while (true) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return gif_error(gif);
        // A file ending before any image yields a fully transparent canvas.
        if (record == TERMINATE_RECORD_TYPE) return std::nullopt;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK) return gif_error(gif);
            return paint_gif_frame(gif, transparent, canvas);
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return gif_error(gif);
            // block[0] is the sub-block length; a graphics control block needs four bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            // The remaining sub-blocks of the extension are read until giflib returns null, so the
            // next record type is read in the right place.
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
    // giflib's signed sizes are clamped at zero.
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
    // GIF carries no ICC profile or orientation here; decoding needs the whole RGBA canvas, four
    // bytes per pixel.
    return ImageHeader{width, height, {}, std::nullopt, pixel_count(width, height) * 4};
}

}  // namespace

// Called before jpeg_create_decompress so libjpeg reports errors and warnings through the handlers
// above rather than exiting or printing.
void install_jpeg_errors(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_warn;
}

// libpng warnings are dropped.
void png_quiet(png_structp, png_const_charp) {}

// ---- Decoders ----

std::variant<ImageDecoder, std::string> open_image_decoder_bytes(std::string bytes, std::string_view extension) {
    // Content first, extension second.
    std::optional<ImageFormat> format = format_from_bytes(bytes);
    if (!format) format = format_from_extension(extension);
    if (!format) return std::string("unsupported image format");
    // The decoder takes ownership of the bytes, and the header readers read them from there.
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
    // The read is capped at MAX_IMAGE_FILE_BYTES; a failure returns its message.
    auto bytes = paths::read_regular_file(path, MAX_IMAGE_FILE_BYTES);
    if (auto* failure = std::get_if<paths::ReadFailure>(&bytes)) return std::move(failure->message);
    return open_image_decoder_bytes(std::move(std::get<std::string>(bytes)), extension_of(path.filename().string()));
}

std::optional<std::string> ImageDecoder::decode_rows(const RowHandler& handle) const {
    // Rows are handed over at the header's size; a decoder that makes fewer is an error.
    std::uint32_t rows = 0;
    bool narrower = false;
    // Rows beyond the header's height are dropped and wider rows are cut to its width; once a
    // narrower row arrives nothing more is passed on and the decode fails below.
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

// Bytes per pixel of the rows each format hands on: three 8-bit samples for JPEG, four 16-bit for
// PNG, four 8-bit for WebP and GIF.
unsigned ImageDecoder::row_pixel_bytes() const {
    switch (format_) {
        case ImageFormat::jpeg: return 3;
        case ImageFormat::png: return 8;
        case ImageFormat::webp:
        case ImageFormat::gif: return 4;
    }
    // Only reached for a value outside the enumeration; 8 is the largest of the formats.
    return 8;
}

std::optional<std::string> too_large(std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits, so 70000 × 70000 = 4,900,000,000 is compared correctly.
    if (static_cast<std::uint64_t>(width) * height <= MAX_SOURCE_PIXELS) return std::nullopt;
    return ::fmt::format("image is too large ({}×{})", width, height);
}

std::pair<std::uint32_t, std::uint32_t> upright_size(std::uint32_t width, std::uint32_t height,
                                                     std::optional<std::uint16_t> orientation) {
    // Orientations 5 to 8 turn the picture a quarter turn, so width and height swap: 4000×3000
    // with orientation 6 stands upright as 3000×4000.
    if (orientation && *orientation >= 5 && *orientation <= 8) return {height, width};
    return {width, height};
}

}  // namespace qel::images
