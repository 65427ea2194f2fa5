/*
 * Reads two facts from EXIF TIFF data. read_tiff picks the byte order from the "II" or "MM" mark,
 * follows the offset at byte 4 to the first directory and scans its 12-byte entries for the
 * orientation and GPS pointer tags. jpeg_exif_blocks walks the JPEG segments after the start
 * marker and collects the APP1 payloads that begin with the Exif header. The jpeg_ helpers run
 * read_tiff over those blocks. Each read is preceded by a bounds check against its own view, and
 * data out of range ends the scan with whatever was found before it.
 */
#include "exif.h"

namespace qel::exif {

namespace {

constexpr std::string_view EXIF_HEADER{"Exif\0\0", 6};
constexpr std::uint16_t TAG_ORIENTATION = 0x0112;
constexpr std::uint16_t TAG_GPS_POINTER = 0x8825;
constexpr std::uint16_t TYPE_SHORT = 3;
constexpr std::size_t ENTRY_SIZE = 12;

// Builds a number from size bytes (at most 4), taking them first to last for big-endian and last
// to first for little-endian: bytes 12 34 read as 0x1234 big-endian and 0x3412 little-endian. The
// caller must already have checked offset + size.
std::uint32_t read_number(std::string_view bytes, std::size_t offset, std::size_t size, bool big_endian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        auto byte = static_cast<unsigned char>(bytes[offset + (big_endian ? i : size - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

}  // namespace

TiffFacts read_tiff(std::string_view tiff) {
    TiffFacts facts;
    if (tiff.size() < 8) return facts;
    bool big_endian = false;
    if (tiff.starts_with("MM")) {
        big_endian = true;
    } else if (!tiff.starts_with("II")) {
        return facts;
    }
    auto number = [&](std::size_t offset, std::size_t size) { return read_number(tiff, offset, size, big_endian); };
    // Held as 64-bit so that directory + 2 cannot wrap when the 32-bit offset is near its maximum.
    std::uint64_t directory = number(4, 4);
    if (directory + 2 > tiff.size()) return facts;
    std::uint32_t count = number(directory, 2);
    // count is at most 65535, and the 64-bit i keeps i * 12 plus the directory offset from
    // overflowing.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t entry = directory + 2 + i * ENTRY_SIZE;
        // A count larger than the data can hold ends the scan after the last entry that fits.
        if (entry + 2 > tiff.size()) break;
        std::uint32_t tag = number(entry, 2);
        // Only the presence of the tag matters; the GPS directory it points to is never read.
        if (tag == TAG_GPS_POINTER) facts.has_gps = true;
        // A SHORT value sits in the first two bytes of the entry's value field.
        if (tag == TAG_ORIENTATION && entry + 10 <= tiff.size() && number(entry + 2, 2) == TYPE_SHORT) {
            // An entry is tag (2 bytes), type (2), count (4), value (4), so the value field starts
            // at entry + 8; a later orientation entry in the same directory overwrites an earlier
            // one.
            facts.orientation = static_cast<std::uint16_t>(number(entry + 8, 2));
        }
    }
    return facts;
}

std::vector<std::string_view> jpeg_exif_blocks(std::string_view jpeg) {
    std::vector<std::string_view> blocks;
    // A JPEG must start with the SOI marker FF D8.
    if (jpeg.size() < 6 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        return blocks;
    }
    std::size_t at = 2;
    // Each segment begins with FF, a marker byte and a big-endian length that counts its own two
    // bytes, so four bytes are needed before the length can be read.
    while (jpeg.size() - at >= 4 && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // EOI (D9) and SOS (DA) end the walk, because after SOS the file holds image data, not
        // segments.
        if (marker == 0xD9 || marker == 0xDA) break;
        std::size_t length = read_number(jpeg, at + 2, 2, true);
        std::size_t payload_start = at + 4;
        // A length below 2 is taken as an empty payload, so the walk still moves past the four
        // header bytes.
        std::size_t payload_size = length >= 2 ? length - 2 : 0;
        std::string_view payload;
        // A payload that runs past the end stays empty and is not collected; the position computed
        // below then lies beyond the end and stops the loop.
        if (payload_size <= jpeg.size() - payload_start) payload = jpeg.substr(payload_start, payload_size);
        if (marker == 0xE1 && payload.starts_with(EXIF_HEADER)) blocks.push_back(payload.substr(EXIF_HEADER.size()));
        at = payload_start + payload_size;
        if (at > jpeg.size()) break;
    }
    return blocks;
}

std::string_view strip_exif_header(std::string_view payload) {
    // A payload without the header is returned unchanged.
    return payload.starts_with(EXIF_HEADER) ? payload.substr(EXIF_HEADER.size()) : payload;
}

bool jpeg_has_gps(std::string_view jpeg) {
    for (std::string_view block : jpeg_exif_blocks(jpeg)) {
        if (read_tiff(block).has_gps) return true;
    }
    return false;
}

std::optional<std::uint16_t> jpeg_orientation(std::string_view jpeg) {
    for (std::string_view block : jpeg_exif_blocks(jpeg)) {
        TiffFacts facts = read_tiff(block);
        // Blocks without an orientation are skipped; the first block that has one decides.
        if (facts.orientation) return facts.orientation;
    }
    return std::nullopt;
}

}  // namespace qel::exif
