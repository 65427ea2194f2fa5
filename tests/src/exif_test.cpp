/*
 * Checks the EXIF reader on bytes built by the image fixtures. It covers orientation and GPS read
 * from a TIFF block in either byte order, damaged blocks that read as having neither, the walk
 * over JPEG segments that finds an EXIF block, and the header stripping applied to WebP payloads.
 */
#include "exif.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"

namespace qel::exif {
namespace {

using test_support::jpeg_segment;
using test_support::tiff_block;
using test_support::with_exif;
using test_support::with_segment;

// An 8×8 JPEG that reports neither GPS nor orientation, as the "no exif" case and the last
// orientation check show; every case builds on it.
const std::string JPEG = test_support::jpeg_bytes(8, 8);

TEST(ExifTest, ReadsOrientationAndGpsInBothByteOrders) {
    for (bool big_endian : {false, true}) {
        TiffFacts facts = read_tiff(tiff_block(6, true, big_endian));
        EXPECT_EQ(facts.orientation, 6) << big_endian;
        EXPECT_TRUE(facts.has_gps) << big_endian;
        // A block that names no orientation and has no GPS gives an empty orientation in both byte
        // orders.
        EXPECT_FALSE(read_tiff(tiff_block(std::nullopt, false, big_endian)).orientation) << big_endian;
    }
}

TEST(ExifTest, DamagedTiffReadsAsAbsent) {
    std::string good = tiff_block(3, true);
    const std::string cases[] = {
        "",
        "XX",
        "IIxx",                                  // shorter than a header
        "XX*\0\x08\0\0\0" + good.substr(8),      // neither II nor MM
        good.substr(0, 4) + std::string("\xF0\xFF\xFF\xFF", 4) + good.substr(8),  // directory past the end
        good.substr(0, 10) + std::string(4, 'x'),  // entries cut off before the tag
    };
    for (const std::string& tiff : cases) {
        TiffFacts facts = read_tiff(tiff);
        EXPECT_FALSE(facts.orientation) << testing::PrintToString(tiff);
        EXPECT_FALSE(facts.has_gps) << testing::PrintToString(tiff);
    }
}

TEST(ExifTest, GpsInJpegFollowsTheSegmentWalk) {
    std::string app0 = jpeg_segment(0xE0, "JFIF\0\x01\x02");
    std::string gps = jpeg_segment(0xE1, std::string("Exif\0\0", 6) + tiff_block(1, true));
    std::string no_gps = jpeg_segment(0xE1, std::string("Exif\0\0", 6) + tiff_block(1, false));
    struct Case {
        std::string name;
        std::string bytes;
        bool has_gps;
    };
    const Case cases[] = {
        {"exif with gps", with_exif(JPEG, tiff_block(1, true)), true},
        {"exif after other app segments", with_segment(JPEG, app0 + jpeg_segment(0xE2, "ICC") + gps), true},
        {"gps block after one without", with_segment(JPEG, no_gps + gps), true},
        {"exif without gps", with_exif(JPEG, tiff_block(6, false)), false},
        {"no exif", JPEG, false},
        // The start of the image data (SOS) ends the walk before any later EXIF block.
        {"gps after image data", JPEG.substr(0, JPEG.size() - 2) + gps + "\xFF\xD9", false},
        {"not a jpeg", "\x89PNG....", false},
        {"too short", "\xFF\xD8\xFF", false},
        {"segment past the end", with_segment(JPEG.substr(0, 2), std::string("\xFF\xE1\xFF\xFF", 4) + "Exif"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(jpeg_has_gps(c.bytes), c.has_gps) << c.name;
}

TEST(ExifTest, JpegOrientationComesFromTheFirstBlockThatNamesOne) {
    EXPECT_EQ(jpeg_orientation(with_exif(JPEG, tiff_block(8, false))), 8);
    // Only one of the two blocks names an orientation, so 5 is expected. The other block carries
    // GPS but no orientation.
    EXPECT_EQ(jpeg_orientation(with_exif(with_exif(JPEG, tiff_block(5, false)), tiff_block(std::nullopt, true))), 5);
    EXPECT_FALSE(jpeg_orientation(JPEG));
}

TEST(ExifTest, WebPPayloadsWithAndWithoutHeader) {
    std::string tiff = tiff_block(2, false);
    // The six-byte header is built with an explicit length because it holds NUL bytes. A payload
    // that lacks the header comes back unchanged.
    EXPECT_EQ(strip_exif_header(std::string("Exif\0\0", 6) + tiff), tiff);
    EXPECT_EQ(strip_exif_header(tiff), tiff);
}

}  // namespace
}  // namespace qel::exif
