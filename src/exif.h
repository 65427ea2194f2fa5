#pragma once
// A small bounds-checked reader of EXIF data: the TIFF structure inside a JPEG's APP1 segment, a
// PNG eXIf chunk or a WebP EXIF chunk. It reads two facts and nothing else: the orientation of
// the first directory and whether that directory points to a GPS directory. Every offset is
// checked against the bytes it came with, so damaged or hostile data only reads as "absent".

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qel::exif {

struct TiffFacts {
    // The orientation tag (0x0112) of the first directory, 1-8 as written; none when absent.
    std::optional<std::uint16_t> orientation;
    // The first directory holds the GPS directory pointer (tag 0x8825).
    bool has_gps = false;
};

// The facts of one TIFF structure (beginning with "II" or "MM").
TiffFacts read_tiff(std::string_view tiff);

// The TIFF parts of the EXIF APP1 segments of a JPEG file, in file order. The segment walk stops
// at the start of the image data (SOS), at the end marker or at the first malformed segment.
std::vector<std::string_view> jpeg_exif_blocks(std::string_view jpeg);

// The TIFF part of an EXIF payload: its "Exif\0\0" header is dropped when present (WebP writers
// differ on it).
std::string_view strip_exif_header(std::string_view payload);

// Whether a JPEG file's EXIF data names a GPS directory; any other file has none.
bool jpeg_has_gps(std::string_view jpeg);

// The orientation of the first EXIF block of a JPEG file that has one.
std::optional<std::uint16_t> jpeg_orientation(std::string_view jpeg);

}  // namespace qel::exif
