/*
 * Tests the image pipeline end to end with gtest. The parts covered are how variant files are
 * named, how an image's variants are planned from its header, how each source format decodes into
 * linear pixels, how AVIF, JPEG and PNG files are encoded, how variants are prepared in strips,
 * and how plans are converted into a cache folder by worker threads under a memory budget.
 * Fixtures write small generated images into a TempFolder, plan them with plan_image, and compare
 * the sizes, names, bytes or failure texts that come back. Several tests compare two routes to one
 * output byte for byte, such as strip preparation against a whole-image encode, so a change to
 * either route must keep them identical.
 */
#include "images.h"

#include <avif/avif.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <atomic>
#include <regex>

#include "file_size_limit.h"
#include "image_fixtures.h"
#include "images_conversion.h"
#include "images_encoding.h"
#include "images_markup.h"
#include "program_run.h"
#include "progress.h"
#include "temp_folder.h"

namespace qel::images {
namespace {

namespace fs = std::filesystem;
using test_support::jpeg_bytes;
using test_support::marked_rgb;
using test_support::png_bytes;
using test_support::TempFolder;
using test_support::tiff_block;
using test_support::with_exif;
using test_support::write_file;

// Collects (width, height) of the plan's variants of one kind, in the order the plan lists them:
// AVIF when avif is true, the fallback format otherwise. A test can then compare them with one
// vector literal.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_of(const ImagePlan& plan, bool avif) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const VariantFile& variant : plan.variants) {
        if (variant.avif == avif) sizes.emplace_back(variant.width, variant.height);
    }
    return sizes;
}

// Plans a file and returns the plan. A failure is first recorded as a non-fatal test failure with
// its message, so the output says why before std::get throws bad_variant_access on the failure
// alternative.
ImagePlan plan_of(const fs::path& file, std::string_view site_path, const ImageOptions& options = {}) {
    auto planned = plan_image(file, site_path, options);
    if (auto* failure = std::get_if<ImageFailure>(&planned)) ADD_FAILURE() << failure->message;
    return std::get<ImagePlan>(planned);
}

// Returns the planning failure's message, or the marker text "(planned)" on success, so success
// and each failure can sit in one table of expected strings.
std::string failure_of(const fs::path& file, std::string_view site_path) {
    auto planned = plan_image(file, site_path, {});
    return std::holds_alternative<ImageFailure>(planned) ? std::get<ImageFailure>(planned).message : "(planned)";
}

// ---- Names ----

TEST(VariantNameTest, ContentHashIsFnv1a64) {
    // Checks the hash against fixed values for two inputs; variant names carry eight hex digits of
    // a content hash.
    EXPECT_EQ(progress::content_hash("abc"), "e71fa2190541574b");
    EXPECT_EQ(progress::content_hash(""), "cbf29ce484222325");
}

// Each case maps a site path to its expected stem. The last extension is dropped and inner dots
// stay. Runs of spaces, punctuation and control characters become one hyphen, with none left at
// either end. Letters outside ASCII are kept, and a stem left empty becomes "image".
TEST(VariantNameTest, Stems) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/blog/My Photo (1).JPG", "My-Photo-1"},
        {"/x/Ähtäri_2024.final.jpeg", "Ähtäri_2024.final"},
        {"/a/--.png", "image"},
        {"/p/.jpg", "image"},
        {"/c/a+b.webp", "a-b"},
        {"/d/жар² 7.png", "жар²-7"},
        {"/e/noext", "noext"},
        {"plain.jpg", "plain"},
        {"/f/a\tb\x01!!c.jpg", "a-b-c"},
    };
    for (const auto& [site_path, stem] : cases) EXPECT_EQ(variant_stem(site_path), stem) << site_path;
}

// Only JPEG, PNG and WebP extensions count, in any letter case, and a bare "jpg" with no dot also
// counts. jfif, gif, svg, apng, avif and names without an extension do not.
TEST(VariantNameTest, ProcessedImagesByExtension) {
    const std::pair<std::string_view, bool> cases[] = {
        {"/x/photo.JPEG", true}, {"/x/photo.WebP", true}, {"/x/photo.png", true},  {"/x/a.jpg", true},
        {"/x/photo.jfif", false}, {"/x/anim.gif", false}, {"/x/logo.svg", false}, {"/x/README", false},
        {"/x/a.apng", false},     {"/x/a.avif", false},   {"jpg", true},
    };
    for (const auto& [name, processed] : cases) EXPECT_EQ(is_processed_image(name), processed) << name;
}

// These cases fix one rule. Configured widths at or below the source width are kept, and any above
// it collapse into one width equal to the source; the result is sorted and free of duplicates. For
// source 1000, 480 and 800 are kept and 1200 and up become a single 1000. For source 2400 nothing
// is added, since 2400 is already listed.
TEST(VariantNameTest, Widths) {
    const std::vector<std::uint32_t> avif{480, 800, 1200, 1600, 2400};
    const std::vector<std::uint32_t> fallback{800, 1600};
    using Widths = std::vector<std::uint32_t>;
    EXPECT_EQ(variant_widths(avif, 1000), (Widths{480, 800, 1000}));
    EXPECT_EQ(variant_widths(avif, 3000), (Widths{480, 800, 1200, 1600, 2400}));
    EXPECT_EQ(variant_widths(avif, 2400), (Widths{480, 800, 1200, 1600, 2400}));
    EXPECT_EQ(variant_widths(avif, 300), (Widths{300}));
    EXPECT_EQ(variant_widths(fallback, 1000), (Widths{800, 1000}));
    EXPECT_EQ(variant_widths(fallback, 600), (Widths{600}));
    // An empty list still gives one variant, at the source width.
    EXPECT_EQ(variant_widths({}, 700), (Widths{700}));
    // Unsorted input with a duplicate comes back sorted and once each. Both widths are below 1000,
    // so no source-sized width is added.
    EXPECT_EQ(variant_widths({900, 300, 300}, 1000), (Widths{300, 900}));
}

// The settings text starts with a format tag and the encoder library's name, and ends with the
// default widths and qualities.
TEST(VariantNameTest, SettingsText) {
    std::string text = settings_text({});
    EXPECT_TRUE(text.starts_with("qel-images-1 libavif-")) << text;
    EXPECT_TRUE(text.ends_with(" lanczos3-linear w=[480, 800, 1200, 1600, 2400] f=[800, 1600] aq=72 as=4 jq=82")) << text;
    ImageOptions empty;
    empty.image_widths = {};
    // An empty width list is still printed, as "w=[]", so the fields after it keep their places.
    EXPECT_NE(settings_text(empty).find(" w=[] f="), std::string::npos);
}

// ---- Plans ----

class PlanTest : public testing::Test {
protected:
    // Writes the bytes to a file of that name in the test's temporary folder and returns its path.
    // Reusing a name overwrites the earlier file, which several loops below rely on.
    fs::path file(const std::string& name, const std::string& bytes) {
        fs::path path = folder_.path() / name;
        write_file(path, bytes);
        return path;
    }
    TempFolder folder_;
};

// For 1000×750, AVIF widths 480 and 800 get heights scaled by 750/1000, so 480 → 360. The listed
// widths above 1000 collapse to the source size 1000×750, and the fallback gets 800 and the source
// size.
TEST_F(PlanTest, DefaultWidthsAndHeights) {
    ImagePlan wide = plan_of(file("a.jpg", jpeg_bytes(1000, 750)), "/a.jpg");
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(sizes_of(wide, true), (Sizes{{480, 360}, {800, 600}, {1000, 750}}));
    EXPECT_EQ(sizes_of(wide, false), (Sizes{{800, 600}, {1000, 750}}));
    ImagePlan small = plan_of(file("b.jpg", jpeg_bytes(300, 200)), "/b.jpg");
    EXPECT_EQ(sizes_of(small, true), (Sizes{{300, 200}}));
    EXPECT_EQ(sizes_of(small, false), (Sizes{{300, 200}}));
    // A 5000×1 line keeps height 1 at every width, so scaling a 1-pixel height down never yields
    // 0.
    ImagePlan line = plan_of(file("c.png", png_bytes(std::vector<std::uint8_t>(5000 * 3, 9), 5000, 1, false)), "/c.png");
    for (const VariantFile& variant : line.variants) EXPECT_EQ(variant.height, 1u) << variant.name;
    // A 1×1 image gives exactly one variant of each kind, at the source size.
    ImagePlan dot = plan_of(file("d.png", png_bytes({1, 2, 3}, 1, 1, false)), "/d.png");
    EXPECT_EQ(sizes_of(dot, true), (Sizes{{1, 1}}));
    EXPECT_EQ(sizes_of(dot, false), (Sizes{{1, 1}}));
}

// EXIF orientation 6, a quarter turn, makes the stored 4000×3000 photo plan as 3000 wide and 4000
// tall. Heights are scaled from the upright size and rounded: 800 × 4000 / 3000 = 1066.67 → 1067,
// and 1600 → 2133.33 → 2133.
TEST_F(PlanTest, QuarterTurnExchangesWidthAndHeight) {
    fs::path photo = file("turned.jpg", with_exif(jpeg_bytes(4000, 3000), tiff_block(6, false)));
    ImagePlan plan = plan_of(photo, "/p/turned.jpg");
    EXPECT_EQ(plan.width, 3000u);
    EXPECT_EQ(plan.height, 4000u);
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(sizes_of(plan, true), (Sizes{{480, 640}, {800, 1067}, {1200, 1600}, {1600, 2133}, {2400, 3200}}));
    EXPECT_EQ(sizes_of(plan, false), (Sizes{{800, 1067}, {1600, 2133}}));
    // Orientations 2, 3 and 4 mirror or half-turn the picture, so width and height keep their
    // places.
    for (std::uint16_t flat : {2, 3, 4}) {
        ImagePlan same = plan_of(file("f.jpg", with_exif(jpeg_bytes(40, 30), tiff_block(flat, false))), "/f.jpg");
        EXPECT_EQ(same.width, 40u) << flat;
    }
    // Orientation 9 lies outside the EXIF range and is expected to be ignored, leaving the width
    // at 40.
    ImagePlan odd = plan_of(file("o.jpg", with_exif(jpeg_bytes(40, 30), tiff_block(9, false))), "/o.jpg");
    EXPECT_EQ(odd.width, 40u);
}

TEST_F(PlanTest, NamesFollowBytesSettingsAndFallbackFormat) {
    std::string bytes = jpeg_bytes(900, 600);
    fs::path photo = file("boat.jpg", bytes);
    ImagePlan plan = plan_of(photo, "/blog/trip/My Boat.jpg");
    EXPECT_FALSE(plan.png);
    // Names take the form stem.wWIDTH.hHASH.format with eight lowercase hex digits. A 900-wide
    // source gives widths 480, 800 and 900.
    std::regex name_form(R"(My-Boat\.w(480|800|900)\.h[0-9a-f]{8}\.(avif|jpg))");
    for (const VariantFile& variant : plan.variants) EXPECT_TRUE(std::regex_match(variant.name, name_form)) << variant.name;
    // The first name ends in "h", eight hex digits and ".avif" (14 characters), and the last, a
    // JPEG, in "h", eight digits and ".jpg" (13). Swapping the last one's extension shows that all
    // variants of one plan share one hash, whatever their width or format.
    EXPECT_EQ(plan.variants.front().name.substr(plan.variants.front().name.size() - 14),
              plan.variants.back().name.substr(plan.variants.back().name.size() - 13, 9) + ".avif");

    // Reads the eight hex digits after the last ".h" in the first variant's name.
    auto hash_of = [](const ImagePlan& p) { return p.variants.front().name.substr(p.variants.front().name.rfind(".h") + 2, 8); };
    ImagePlan elsewhere = plan_of(file("copy.jpg", bytes), "/other/boat.jpg");
    // The same bytes at another path and under another file name give the same hash, so the hash
    // follows the content, not the file's place.
    EXPECT_EQ(hash_of(elsewhere), hash_of(plan));
    // The same JPEG bytes under a .PNG site path set png, give a .png fallback and change the
    // hash, so the output format enters it.
    ImagePlan as_png = plan_of(photo, "/x/boat.PNG");
    EXPECT_TRUE(as_png.png);
    EXPECT_NE(hash_of(as_png), hash_of(plan));
    EXPECT_TRUE(as_png.variants.back().name.ends_with(".png"));
    ImageOptions quality;
    quality.jpeg_quality = 81;
    // A different JPEG quality, and below it different pixels, each change the hash, so a cached
    // file is never reused across either change.
    EXPECT_NE(hash_of(plan_of(photo, "/blog/trip/My Boat.jpg", quality)), hash_of(plan));
    EXPECT_NE(hash_of(plan_of(file("other.jpg", jpeg_bytes(900, 600, {0, 0, 255})), "/blog/trip/My Boat.jpg")), hash_of(plan));
}

TEST_F(PlanTest, Failures) {
    // A missing file reports the system's error text. A .jpg holding text reports the JPEG
    // decoder's message, and an extension outside the processed set is refused as unsupported.
    EXPECT_EQ(failure_of(folder_.path() / "missing.jpg", "/missing.jpg"), "No such file or directory");
    EXPECT_EQ(failure_of(file("text.jpg", "not an image at all"), "/text.jpg"), "Not a JPEG file: starts with 0x6e 0x6f");
    EXPECT_EQ(failure_of(file("unknown.bmp", "BM...."), "/unknown.bmp"), "unsupported image format");
    // A header claiming zero width must fail somehow; only the exact text is left open.
    EXPECT_NE(failure_of(file("zero.png", test_support::png_header_claiming(0, 5)), "/zero.png"), "(planned)");
    // A small file claiming a huge size is refused from its header alone.
    EXPECT_EQ(failure_of(file("huge.png", test_support::png_header_claiming(20000, 20000)), "/huge.png"),
              "image is too large (20000×20000)");
    // A 10000×10000 header on a tiny file still plans, so the size limit lies above that.
    EXPECT_EQ(failure_of(file("limit.png", test_support::png_header_claiming(10000, 10000)), "/limit.png"), "(planned)");
}

// The scan found a picture; by the time it is planned, a link to a private one stands there.
TEST_F(PlanTest, ImageSwappedForALinkIsNotRead) {
    fs::path photo = file("boat.png", png_bytes(marked_rgb(40, 30), 40, 30, false));
    struct stat info {};
    ASSERT_EQ(::stat(photo.c_str(), &info), 0);
    fs::path secret = file("secret.png", png_bytes(marked_rgb(40, 30, {0, 0, 255}), 40, 30, false));
    fs::remove(photo);
    fs::create_symlink(secret, photo);
    // The identity taken by stat before the swap is passed to plan_image. The symlink now standing
    // at that path has another identity, so planning fails instead of reading the linked file.
    auto planned = plan_image(photo, "/boat.png", {}, paths::identity_of(info));
    ASSERT_TRUE(std::holds_alternative<ImageFailure>(planned));
    EXPECT_EQ(std::get<ImageFailure>(planned).message, "the file changed during the build; build again");
}

// ---- Decoding ----

std::optional<std::string> load_error(const std::string& bytes, resize::LinearImage& image) {
    return resize::load_linear_image(bytes, image);
}

// Loads into a fresh image. An error is recorded as a non-fatal failure, and the image, possibly
// empty, is returned anyway.
resize::LinearImage load(const std::string& bytes) {
    resize::LinearImage image;
    if (auto error = load_error(bytes, image)) ADD_FAILURE() << *error;
    return image;
}

// Converts linear pixels back to 8-bit straight sRGBA, four samples per pixel.
std::vector<std::uint8_t> straight_srgb(const std::vector<resize::LinearPixel>& pixels) {
    std::vector<std::uint8_t> samples;
    resize::linear_to_srgb_rgba(pixels, samples);
    return samples;
}

// Reads one pixel in row-major order, at index y × width + x, and returns its four sRGB samples.
std::vector<std::uint8_t> srgb_at(const resize::LinearImage& image, std::uint32_t x, std::uint32_t y) {
    return straight_srgb({image.pixels[static_cast<std::size_t>(y) * image.width + x]});
}

TEST(DecodeTest, EveryFormatDecodes) {
    std::vector<std::uint8_t> rgba;
    // Eight pixels of a 4×2 image: red rises by 30 per pixel, green and blue are fixed, and only
    // the last pixel, index 7, is fully clear.
    for (std::uint32_t i = 0; i < 4 * 2; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 30), 100, 200, std::uint8_t(i == 7 ? 0 : 255)});
    // The GIF below uses index 1 (red) for its first pixel and index 0 for its last, which is
    // expected to read back fully clear.
    std::vector<GifColorType> colours{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> last;
    };
    // The fully clear last pixel is expected as all zeros rather than its stored colour, in every
    // format with alpha. JPEG has no alpha and reads back opaque white.
    const Case cases[] = {
        {"png", png_bytes(rgba, 4, 2, true), {0, 100, 200, 255}, {0, 0, 0, 0}},
        {"webp", test_support::webp_bytes(rgba, 4, 2), {0, 100, 200, 255}, {0, 0, 0, 0}},
        {"gif", test_support::gif_bytes(4, 2, {1, 2, 3, 0, 1, 2, 3, 0}, colours, 0), {255, 0, 0, 255}, {0, 0, 0, 0}},
        {"jpeg", jpeg_bytes(4, 2, {255, 255, 255}), {255, 255, 255, 255}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        resize::LinearImage image = load(c.bytes);
        ASSERT_EQ(image.width, 4u) << c.name;
        ASSERT_EQ(image.height, 2u) << c.name;
        EXPECT_EQ(srgb_at(image, 0, 0), c.first) << c.name;
        EXPECT_EQ(srgb_at(image, 3, 1), c.last) << c.name;
    }
}

// One LinearImage is loaded again and again from sources of different formats and sizes (40×20,
// 4×2, 8×30). After each load it must equal a fresh load, so nothing of a larger earlier image
// survives in its width or pixels.
TEST(DecodeTest, ReusedBuffersCarryNothingOver) {
    std::vector<std::uint8_t> rgba(4 * 2 * 4, 90);
    rgba[3] = 0;
    std::vector<GifColorType> colours{{0, 0, 0}, {255, 0, 0}};
    resize::LinearImage image;
    for (const std::string& bytes : {jpeg_bytes(40, 20), test_support::gif_bytes(4, 2, {1, 0, 1, 0, 1, 0, 1, 0}, colours, 0),
                                     png_bytes(rgba, 4, 2, true), jpeg_bytes(8, 30), test_support::webp_bytes(rgba, 4, 2)}) {
        ASSERT_FALSE(resize::load_linear_image(bytes, image));
        resize::LinearImage fresh = load(bytes);
        EXPECT_EQ(image.width, fresh.width);
        EXPECT_EQ(image.pixels, fresh.pixels);
    }
}

// The second half of a valid PNG is overwritten with 'x' bytes. Text that is no image, and a
// header claiming 20000×20000, are errors too; the last gives the same text as in planning.
TEST(DecodeTest, DamagedDataIsAnError) {
    std::string png = png_bytes(std::vector<std::uint8_t>(64 * 64 * 3, 7), 64, 64, false);
    std::string damaged = png.substr(0, png.size() / 2) + std::string(png.size() / 2, 'x');
    resize::LinearImage image;
    EXPECT_TRUE(load_error(damaged, image));
    EXPECT_TRUE(load_error("plain text", image));
    EXPECT_EQ(load_error(test_support::png_header_claiming(20000, 20000), image), "image is too large (20000×20000)");
}

// A file that ends before its image does is refused, never shown with the missing part made up.
TEST(DecodeTest, FilesCutShortAreErrors) {
    std::vector<std::uint8_t> rgba(64 * 48 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 % 251);
    std::vector<std::uint8_t> rgb(64 * 48 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 % 251);
    // The baseline file is cut in its pixel data; the progressive one, of ten scans of 11 bytes
    // each and an end marker, after its eighth scan.
    const std::string baseline = test_support::must(encode_jpeg(rgb, 64, 48, 90));
    const std::string progressive = test_support::progressive_jpeg_bytes(9);
    const std::string png = png_bytes(rgba, 64, 48, true);
    const std::string webp = test_support::webp_bytes(rgba, 64, 48);
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // Every cut JPEG or PNG reports the same text, wherever the cut falls. A cut WebP reports
    // malformed WebP data instead.
    const Case cases[] = {
        {"baseline JPEG cut in half", baseline.substr(0, baseline.size() / 2), "the file ends early"},
        {"progressive JPEG cut after a scan", progressive.substr(0, progressive.size() - 2 - 2 * 11), "the file ends early"},
        {"JPEG without its end marker", baseline.substr(0, baseline.size() - 2), "the file ends early"},
        {"JPEG cut in its header", baseline.substr(0, 100), "the file ends early"},
        {"PNG cut in half", png.substr(0, png.size() / 2), "the file ends early"},
        {"WebP cut in half", webp.substr(0, webp.size() / 2), "malformed WebP data"},
    };
    for (const Case& c : cases) {
        resize::LinearImage image;
        EXPECT_EQ(load_error(c.bytes, image), c.error) << c.name;
    }
}

// Compressed data after the last row is never inflated, however much of it there is: the read
// ends with the rows, so even damage there goes unnoticed.
TEST(DecodeTest, CompressedDataAfterTheLastRowIsNotRead) {
    // Samples are i × 37 mod 256 over 13×9 RGB pixels.
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t i = 0; i < 13 * 9 * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    for (bool interlaced : {false, true}) {
        const std::string png = test_support::png_written(rgb, 13, 9, PNG_COLOR_TYPE_RGB, 8, interlaced);
        resize::LinearImage image;
        // Extra compressed data after the final row changes nothing, with and without interlacing:
        // the load succeeds and gives the same pixels.
        ASSERT_EQ(load_error(test_support::png_with_data_after_last_row(png), image), std::nullopt) << interlaced;
        EXPECT_EQ(image.pixels, load(png).pixels) << interlaced;
    }
}

// Scans are counted as the decoder meets them, and a JPEG of more than 500 is refused from its
// header, before a pixel is decoded, in planning and in loading alike.
TEST_F(PlanTest, JpegsOfMoreThanFiveHundredScansAreDamaged) {
    const std::string damaged = "damaged JPEG: more than 500 scans";
    // progressive_jpeg_bytes(n) yields n + 1 scans, per the case names: 9 gives 10, 499 gives 500,
    // 500 gives 501, so 500 is the last count accepted.
    const std::string written = test_support::progressive_jpeg_bytes(9);
    std::string marker_bytes;
    // 600 copies of the start-of-scan marker bytes go inside a comment segment (0xFE) below. The
    // file must still plan, so marker bytes inside segment data do not count toward the limit.
    for (int i = 0; i < 600; ++i) marker_bytes += "\xFF\xDA";
    struct Case {
        const char* name;
        std::string bytes;
        std::string outcome;
    };
    const Case cases[] = {
        {"10 scans", written, "(planned)"},
        {"500 scans", test_support::progressive_jpeg_bytes(499), "(planned)"},
        {"501 scans", test_support::progressive_jpeg_bytes(500), damaged},
        {"10,000 scans", test_support::progressive_jpeg_bytes(9999), damaged},
        {"marker bytes in a comment", test_support::with_segment(written, test_support::jpeg_segment(0xFE, marker_bytes)),
         "(planned)"},
    };
    // Each case rewrites the same p.jpg before planning it.
    for (const Case& c : cases) EXPECT_EQ(failure_of(file("p.jpg", c.bytes), "/p.jpg"), c.outcome) << c.name;
    resize::LinearImage image;
    // Loading refuses the 10,000-scan file with the same text as planning, and accepts exactly 500
    // scans.
    EXPECT_EQ(load_error(cases[3].bytes, image), damaged);
    EXPECT_FALSE(load_error(cases[1].bytes, image));
}

TEST(DecodeTest, ExifOrientationLoadsUpright) {
    // A stored 40×20 JPEG with orientation 6 loads as 20 wide and 40 tall.
    resize::LinearImage image = load(with_exif(jpeg_bytes(40, 20), tiff_block(6, false)));
    ASSERT_EQ(image.width, 20u);
    ASSERT_EQ(image.height, 40u);
    // The stored top-left corner is the upright top-right one after a quarter turn clockwise.
    EXPECT_LT(srgb_at(image, 15, 5)[1], 40);
    EXPECT_GT(srgb_at(image, 5, 5)[1], 215);
}

// Builds a 1×1 PNG with an iCCP chunk right after IHDR. Offset 33 is the 8-byte signature plus the
// 25-byte IHDR chunk. The chunk data is the keyword "x", its null terminator and compression
// method 0, then the given profile bytes.
std::string png_with_profile(const std::string& profile) {
    std::string png = png_bytes({0, 128, 255}, 1, 1, false);
    std::string chunk = test_support::png_chunk("iCCP", std::string("x\0\0", 3) + profile);
    return png.substr(0, 33) + chunk + png.substr(33);
}

// The 8-bit, non-interlaced 13×9 RGBA file is the reference. Interlacing, 16-bit depth, or both
// must give identical linear pixels.
TEST(DecodeTest, InterlacedAndSixteenBitPngsDecodeAsThePlainOne) {
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> wide;  // the same samples in 16 bits, v × 257 big-endian
    for (std::uint32_t i = 0; i < 13 * 9 * 4; ++i) rgba.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    for (std::uint8_t sample : rgba) wide.insert(wide.end(), {sample, sample});
    const resize::LinearImage plain = load(test_support::png_written(rgba, 13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, false));
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"interlaced", test_support::png_written(rgba, 13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)},
        {"16-bit", test_support::png_written(wide, 13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 16, false)},
        {"16-bit interlaced", test_support::png_written(wide, 13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 16, true)},
    };
    for (const Case& c : cases) EXPECT_EQ(load(c.bytes).pixels, plain.pixels) << c.name;
}

TEST(DecodeTest, UnusableProfilesLeaveThePixelsAsSrgb) {
    // A plain 1×1 PNG without a profile is the reference for both unusable profiles.
    resize::LinearImage plain = load(png_bytes({0, 128, 255}, 1, 1, false));
    // Neither a damaged profile nor a deflated text that is no profile stops the load.
    for (const std::string& profile : {std::string("garbage"), std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)}) {
        EXPECT_EQ(load(png_with_profile(profile)).pixels, plain.pixels);
    }
}

// ---- Encoding ----

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    // Set only on the AVIF route, from whether the decoded file carried an alpha plane; the other
    // route always leaves it false.
    bool has_alpha = false;
};

// Decodes AVIF with libavif into 8-bit RGBA. On a read failure it returns a zero-sized Decoded,
// and the decoder and image are destroyed on both paths.
Decoded decode_avif(const std::string& bytes) {
    Decoded decoded;
    avifImage* image = avifImageCreateEmpty();
    avifDecoder* decoder = avifDecoderCreate();
    if (avifDecoderReadMemory(decoder, image, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) == AVIF_RESULT_OK) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.depth = 8;
        avifRGBImageAllocatePixels(&rgb);
        avifImageYUVToRGB(image, &rgb);
        // Copies rgb.height rows of rowBytes each from libavif's buffer before that buffer is
        // freed.
        decoded = {image->width, image->height, std::vector<std::uint8_t>(rgb.pixels, rgb.pixels + rgb.rowBytes * rgb.height),
                   image->alphaPlane != nullptr};
        avifRGBImageFreePixels(&rgb);
    }
    avifDecoderDestroy(decoder);
    avifImageDestroy(image);
    return decoded;
}

Decoded decode_any(const std::string& bytes) {
    // Picks AVIF when bytes 4 to 11 hold the ISO BMFF "ftyp" box type followed by the "avif"
    // brand. Any other format goes through the project's loader and back to sRGB.
    if (bytes.substr(4, 8) == "ftypavif") return decode_avif(bytes);
    resize::LinearImage image = load(bytes);
    return {image.width, image.height, straight_srgb(image.pixels), false};
}

// Reads the IHDR colour type. Signature 8, chunk length 4, chunk type 4, width 4, height 4 and bit
// depth 1 put it at offset 25.
int png_color_type(const std::string& png) { return static_cast<unsigned char>(png[25]); }

// Encodes one variant from a copy of the image placed in fresh WorkerBuffers. On an encoder error
// (alternative 1) it records a failure and returns an empty string. budget is handed on to
// encode_variant as its thread budget.
std::string encoded(const resize::LinearImage& image, const VariantFile& variant, bool png, unsigned budget = 1) {
    WorkerBuffers buffers;
    buffers.source = image;
    auto bytes = encode_variant(buffers, variant, png, {}, budget);
    if (bytes.index() == 1) ADD_FAILURE() << std::get<1>(bytes);
    return bytes.index() == 0 ? std::get<0>(bytes) : std::string();
}

TEST(EncodeTest, SourceSizedVariantKeepsThePixels) {
    std::vector<std::uint8_t> rgb = marked_rgb(9, 7, {10, 200, 30});
    resize::LinearImage image = load(png_bytes(rgb, 9, 7, false));
    // A 9×7 source written as a 9×7 PNG loads back to exactly the same linear pixels.
    std::string png = encoded(image, {"x.png", 9, 7, false}, true);
    EXPECT_EQ(load(png).pixels, image.pixels);
}

TEST(EncodeTest, PngFallbacksKeepAlphaOnlyWhenSomePixelNeedsIt) {
    std::vector<std::uint8_t> opaque(16 * 16 * 4, 255);
    std::vector<std::uint8_t> holed = opaque;
    holed[3] = 0;
    // A fully opaque source gives an RGB PNG even when reduced. With one clear pixel, the
    // source-sized PNG keeps RGBA.
    EXPECT_EQ(png_color_type(encoded(load(png_bytes(opaque, 16, 16, true)), {"a.png", 8, 8, false}, true)), PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png_color_type(encoded(load(png_bytes(holed, 16, 16, true)), {"b.png", 16, 16, false}, true)),
              PNG_COLOR_TYPE_RGB_ALPHA);
}

TEST(EncodeTest, TransparencyIsWhiteInJpegAndKeptInAvif) {
    std::vector<std::uint8_t> clear(32 * 32 * 4, 0);
    resize::LinearImage image = load(png_bytes(clear, 32, 32, true));
    // A fully clear source comes out white in JPEG, which has no alpha, but AVIF keeps alpha 0.
    Decoded jpeg = decode_any(encoded(image, {"c.jpg", 16, 16, false}, false));
    EXPECT_EQ((std::vector<std::uint8_t>(jpeg.rgba.begin(), jpeg.rgba.begin() + 4)), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    Decoded avif = decode_any(encoded(image, {"c.avif", 16, 16, true}, false));
    EXPECT_TRUE(avif.has_alpha);
    EXPECT_EQ(avif.rgba[3], 0);
    // An opaque JPEG source gives an AVIF without an alpha plane, and a budget of 0 still encodes
    // it.
    Decoded opaque_avif = decode_any(encoded(load(jpeg_bytes(32, 32)), {"d.avif", 16, 16, true}, false, 0));
    EXPECT_EQ(opaque_avif.width, 16u);
    EXPECT_FALSE(opaque_avif.has_alpha);
}

TEST(EncodeTest, EncoderErrorsComeBackAsText) {
    // A 0×0 image with no samples comes back as non-empty error text in alternative 1.
    auto result = encode_jpeg({}, 0, 0, 80);
    ASSERT_EQ(result.index(), 1u);
    EXPECT_FALSE(std::get<1>(result).empty());
}

// Uneven 8-bit samples, three or four per pixel; with four, some pixels are partly or fully clear.
std::vector<std::uint8_t> speckled(std::uint32_t width, std::uint32_t height, unsigned channels) {
    // A linear congruential generator seeded with 99 makes each sample from the top byte of its
    // state. An alpha sample keeps its value only below 40 and is 255 otherwise, so about 40 in
    // 256 pixels are partly or fully clear.
    std::vector<std::uint8_t> samples;
    std::uint32_t state = 99;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            std::uint8_t value = static_cast<std::uint8_t>(state >> 24);
            samples.push_back(c < 3 || value < 40 ? value : 255);
        }
    }
    return samples;
}

std::string with_png_exif(const std::string& png, std::uint16_t orientation) {
    // Inserts an eXIf chunk holding the given orientation right after IHDR, at the same offset 33
    // as png_with_profile.
    return png.substr(0, 33) + test_support::png_chunk("eXIf", tiff_block(orientation, false)) + png.substr(33);
}

TEST(EncodeTest, AvifBytesAreTheSameWithEveryBudgetAboveOne) {
    // The workers give late encodes more threads only when the budget is above one: one thread
    // gives other bytes than several, but any number above one gives the same.
    const std::vector<std::uint8_t> rgba = speckled(256, 192, 4);
    const std::string two = test_support::must(encode_avif(rgba, 256, 192, {}, 2));
    // Checked first so the comparisons below cannot pass on two empty results.
    ASSERT_FALSE(two.empty());
    for (unsigned budget : {3u, 8u}) EXPECT_EQ(test_support::must(encode_avif(rgba, 256, 192, {}, budget)), two) << budget;
}

// ---- Preparing in strips ----

TEST(PrepareTest, StripsGiveTheFilesOfTheWholeImage) {
    std::vector<std::uint8_t> nearly_opaque(150 * 100 * 4, 255);
    // One pixel, at x 70 and y 50, gets alpha 254, so the image is one step short of fully opaque.
    nearly_opaque[4 * (150 * 50 + 70) + 3] = 254;
    struct Case {
        const char* name;
        std::string bytes;  // 150 x 100 once upright
        bool png;
    };
    const Case cases[] = {
        {"jpeg", test_support::must(encode_jpeg(speckled(150, 100, 3), 150, 100, 90)), false},
        {"quarter-turned jpeg", with_exif(test_support::must(encode_jpeg(speckled(100, 150, 3), 100, 150, 90)), tiff_block(6, false)), false},
        {"half-turned png with clear spots", with_png_exif(png_bytes(speckled(150, 100, 4), 150, 100, true), 3), true},
        {"nearly opaque png", png_bytes(nearly_opaque, 150, 100, true), true},
        {"webp with clear spots as jpeg", test_support::webp_bytes(speckled(150, 100, 4), 150, 100), false},
    };
    // Reduced and source-sized, AVIF and fallback; the reduced sizes keep far fewer rows than
    // the source has.
    const std::vector<VariantFile> variants{{"a", 60, 40, true}, {"b", 150, 100, true}, {"c", 45, 30, false}, {"d", 150, 100, false}};
    std::vector<const VariantFile*> missing;
    // The same pointer list stands for "every variant missing from the cache" in each case.
    for (const VariantFile& variant : variants) missing.push_back(&variant);
    for (const Case& c : cases) {
        std::vector<std::size_t> reserved;
        std::vector<PreparedVariant> prepared;
        // The callback records each memory reservation. The test expects exactly one per source,
        // at least as large as all prepared samples together.
        auto error = prepare_variants(c.bytes, missing, c.png, [&](std::size_t bytes) { reserved.push_back(bytes); }, prepared);
        ASSERT_FALSE(error) << c.name << ": " << *error;
        ASSERT_EQ(prepared.size(), variants.size()) << c.name;
        ASSERT_EQ(reserved.size(), 1u) << c.name;
        WorkerBuffers whole;
        ASSERT_FALSE(resize::load_linear_image(c.bytes, whole.source)) << c.name;
        std::size_t samples = 0;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            samples += prepared[i].samples.size();
            // Each prepared variant must encode to the same bytes as encode_variant on the whole
            // decoded image, for every orientation and alpha case.
            EXPECT_EQ(test_support::must(encode_prepared(prepared[i], c.png, {}, 1)),
                      test_support::must(encode_variant(whole, variants[i], c.png, {}, 1)))
                << c.name << ", " << variants[i].width << " wide " << (variants[i].avif ? "avif" : "fallback");
        }
        EXPECT_GE(reserved[0], samples) << c.name;
    }
    // The one pixel short of opaque keeps the source-sized PNG's alpha; reduced, it blends away.
    std::vector<PreparedVariant> prepared;
    ASSERT_FALSE(prepare_variants(cases[3].bytes, missing, true, [](std::size_t) {}, prepared));
    // prepared follows the order of missing: index 3 is "d", the source-sized fallback, and index
    // 2 is "c", a reduced one.
    EXPECT_TRUE(prepared[3].alpha);
    EXPECT_FALSE(prepared[2].alpha);
}

TEST(PrepareTest, DamagedSourceIsAnErrorAndPreparesNothing) {
    std::string png = png_bytes(speckled(64, 64, 3), 64, 64, false);
    VariantFile variant{"a", 32, 32, true};
    std::vector<PreparedVariant> prepared;
    // A half-cut PNG is an error and leaves prepared empty. A header claiming 20000×20000 gives
    // the same size text as planning.
    EXPECT_TRUE(prepare_variants(png.substr(0, png.size() / 2), {&variant}, false, [](std::size_t) {}, prepared));
    EXPECT_TRUE(prepared.empty());
    EXPECT_EQ(prepare_variants(test_support::png_header_claiming(20000, 20000), {&variant}, false, [](std::size_t) {}, prepared),
              "image is too large (20000×20000)");
}

// ---- Conversion ----


class ConversionTest : public PlanTest {
protected:
    // The cache folder sits inside the test's temporary folder and is not created here.
    fs::path cache() const { return folder_.path() / "cache"; }
    // Returns pointers into plans, so that vector must outlive the conversion and must not grow
    // after this call.
    std::vector<const ImagePlan*> pointers(const std::vector<ImagePlan>& plans) {
        std::vector<const ImagePlan*> list;
        for (const ImagePlan& plan : plans) list.push_back(&plan);
        return list;
    }
};

TEST_F(ConversionTest, TurnedPhotoBecomesUprightVariantsAtThePlannedSizes) {
    fs::path photo = file("turned.jpg", with_exif(jpeg_bytes(4000, 3000), tiff_block(6, false)));
    std::vector<ImagePlan> plans{plan_of(photo, "/p/turned.jpg")};
    testing::internal::CaptureStderr();
    ConversionResult result = convert_images(pointers(plans), {}, cache());
    // Seven new files: five AVIF widths and two fallback widths of the 3000-wide upright photo.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Converting images: 7 new files...\n");
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.encoded, 7u);
    for (const VariantFile& variant : plans[0].variants) {
        Decoded decoded = decode_any(test_support::read_all(cache() / variant.name));
        EXPECT_EQ(decoded.width, variant.width) << variant.name;
        EXPECT_EQ(decoded.height, variant.height) << variant.name;
        // Samples green at a point given as fractions of width and height.
        auto green_at = [&](double fx, double fy) {
            auto x = static_cast<std::size_t>(fx * decoded.width);
            auto y = static_cast<std::size_t>(fy * decoded.height);
            return decoded.rgba[(y * decoded.width + x) * 4 + 1];
        };
        EXPECT_LT(green_at(0.75, 0.25), 40) << variant.name;  // the red corner, turned to the top right
        EXPECT_GT(green_at(0.25, 0.25), 215) << variant.name;
    }
}

TEST_F(ConversionTest, CachedVariantsAreNotEncodedAgain) {
    std::vector<ImagePlan> plans{plan_of(file("a.png", png_bytes(marked_rgb(500, 10), 500, 10, false)), "/a.png")};
    fs::create_directories(cache());
    // plans[1] is 1×1 with two variants, both pre-written with placeholder bytes. plans[0]'s first
    // variant is pre-written too.
    plans.push_back(plan_of(file("b.png", png_bytes(marked_rgb(1, 1), 1, 1, false)), "/b.png"));
    for (const VariantFile& variant : plans[1].variants) write_file(cache() / variant.name, "cached");
    write_file(cache() / plans[0].variants[0].name, "cached");
    testing::internal::CaptureStderr();
    ConversionResult first = convert_images(pointers(plans), {}, cache());
    // 500 wide: AVIF 480 and 500, fallback 500; the 1-pixel image is cached whole.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Converting images: 2 new files...\n");
    EXPECT_EQ(first.image_files, 5u);
    EXPECT_EQ(first.encoded, 2u);
    EXPECT_EQ(first.cached, 3u);
    // A cached file is judged by its presence alone: the placeholder bytes stay as they were.
    EXPECT_EQ(test_support::read_all(cache() / plans[0].variants[0].name), "cached");
    testing::internal::CaptureStderr();
    // A second run finds all five files and prints nothing at all.
    ConversionResult second = convert_images(pointers(plans), {}, cache());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(second.encoded, 0u);
    EXPECT_EQ(second.cached, 5u);
    // Removing one cached file makes the third run encode just that one, with the singular "file"
    // in its message.
    fs::remove(cache() / plans[1].variants[0].name);
    testing::internal::CaptureStderr();
    ConversionResult third = convert_images(pointers(plans), {}, cache());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Converting images: 1 new file...\n");
    EXPECT_EQ(third.encoded, 1u);
    EXPECT_TRUE(variant_cached(cache(), plans[1].variants[0]));
    // No name starting with a dot is left behind; that is the form temporary files take, as in
    // TemporaryFilesOfStoppedBuildsGo.
    for (const fs::directory_entry& entry : fs::directory_iterator(cache())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

// An editor saves a picture by renaming a new file over it; when that happens between planning
// and conversion, the new picture must not be stored under the names made from the old one.
TEST_F(ConversionTest, SourceSavedAgainAfterPlanningIsNotConverted) {
    fs::path photo = file("boat.png", png_bytes(marked_rgb(40, 30), 40, 30, false));
    std::vector<ImagePlan> plans{plan_of(photo, "/boat.png")};
    // Renaming another file over the planned one changes its identity while keeping its path.
    fs::rename(file("saved.png", png_bytes(marked_rgb(40, 30, {0, 0, 255}), 40, 30, false)), photo);
    testing::internal::CaptureStderr();
    ConversionResult result = convert_images(pointers(plans), {}, cache());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].message, "the file changed during the build; build again");
    // None of the variants named from the old content may exist.
    for (const VariantFile& variant : plans[0].variants) EXPECT_FALSE(variant_cached(cache(), variant)) << variant.name;
}

// A full disk, here a limit on the size of files: the writes fail and leave no temporary file.
TEST_F(ConversionTest, FailedWritesLeaveNoTemporaryFile) {
    std::vector<ImagePlan> plans{plan_of(file("a.png", png_bytes(marked_rgb(40, 30), 40, 30, false)), "/a.png")};
    fs::create_directories(cache());
    ConversionResult result;
    {
        // The FileSizeLimit lives only inside this block, so the limit ends before the checks that
        // follow.
        test_support::FileSizeLimit full_disk(16);
        result = convert_images(pointers(plans), {}, cache());
    }
    // Every variant fails on its own, with the system's text for the limit, and the cache is left
    // empty.
    ASSERT_EQ(result.failures.size(), plans[0].variants.size());
    EXPECT_EQ(result.failures[0].message, "File too large");
    EXPECT_TRUE(fs::is_empty(cache()));
}

// What a stopped build left in the cache goes with the next conversion; what a build running now
// writes stays.
TEST_F(ConversionTest, TemporaryFilesOfStoppedBuildsGo) {
    std::vector<ImagePlan> plans{plan_of(file("a.png", png_bytes(marked_rgb(40, 30), 40, 30, false)), "/a.png")};
    // A temporary name is a dot, the variant name, eight more characters and ".qel-tmp". The
    // stopped one is backdated an hour; the running one keeps a fresh time.
    const fs::path stopped = cache() / ".a.w40.h1a2b3c4d.avif.k3x9a0qz.qel-tmp";
    const fs::path running = cache() / ".b.w40.h1a2b3c4d.avif.abcd1234.qel-tmp";
    write_file(stopped, "half");
    write_file(running, "half");
    fs::last_write_time(stopped, fs::last_write_time(stopped) - std::chrono::hours(1));
    testing::internal::CaptureStderr();
    ConversionResult result = convert_images(pointers(plans), {}, cache());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.failures.empty());
    EXPECT_FALSE(fs::exists(stopped));
    EXPECT_TRUE(fs::exists(running));
}

TEST_F(ConversionTest, EqualNamesGoToOneJob) {
    std::string bytes = png_bytes(marked_rgb(20, 10), 20, 10, false);
    // x.png at two paths has the same stem and bytes, so both plans have the same variant names.
    // y.png shares the bytes but not the stem.
    std::vector<ImagePlan> plans{plan_of(file("a/x.png", bytes), "/a/x.png"), plan_of(file("b/x.png", bytes), "/b/x.png"),
                                 plan_of(file("c/y.png", bytes), "/c/y.png")};
    ConversionResult counts;
    std::vector<ImageJob> jobs = make_image_jobs(pointers(plans), cache(), counts);
    // One job per set of variant names, keeping the first plan that has them.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].plan, &plans[0]);
    EXPECT_EQ(jobs[1].plan, &plans[2]);
    // A 20×10 image gives one AVIF and one fallback variant, and the count of 6 covers all three
    // plans, the duplicate included.
    EXPECT_EQ(counts.encoded, 6u);
}

TEST_F(ConversionTest, FailuresAreCollectedPerVariantAndPerSource) {
    std::string png = png_bytes(marked_rgb(64, 64), 64, 64, false);
    std::vector<ImagePlan> plans{plan_of(file("bad.png", png), "/bad.png"), plan_of(file("good.png", png), "/good.png")};
    // bad.png is damaged after planning, so its conversion fails with one failure naming the
    // source; good.png adds none.
    write_file(folder_.path() / "bad.png", png.substr(0, png.size() / 2) + std::string(png.size() / 2, 'x'));
    testing::internal::CaptureStderr();
    ConversionResult result = convert_images(pointers(plans), {}, cache());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].source_path, folder_.path() / "bad.png");
    // A cache folder that is a file fails every write, one failure per variant.
    write_file(folder_.path() / "file-cache", "");
    testing::internal::CaptureStderr();
    ConversionResult unwritable = convert_images(pointers(plans), {}, folder_.path() / "file-cache");
    testing::internal::GetCapturedStderr();
    // One failure for bad.png's source, plus one per variant of good.png.
    EXPECT_EQ(unwritable.failures.size(), 1u + plans[1].variants.size());
}

TEST_F(ConversionTest, WorkersThatCannotStartLeaveTheirJobsToOthers) {
    std::vector<ImagePlan> plans;
    for (int i = 0; i < 4; ++i) {
        std::string name = ::fmt::format("p{}.png", i);
        plans.push_back(plan_of(file(name, png_bytes(marked_rgb(30 + i, 20), 30 + i, 20, false)), "/" + name));
    }
    struct Case {
        const char* name;
        int allowed;  // threads the starter grants before it refuses
    };
    for (Case c : {Case{"none start", 0}, Case{"one starts", 1}}) {
        TempFolder cache;
        ImageWorkShared shared;
        shared.cache_folder = cache.path();
        ConversionResult counts;
        shared.jobs = make_image_jobs(pointers(plans), cache.path(), counts);
        std::atomic<int> started = 0;
        // The starter makes each worker thread. Here it throws resource_unavailable_try_again once
        // `allowed` threads have started.
        run_image_workers(shared, 4, [&](std::function<void()> body) {
            if (started++ >= c.allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        });
        // Even when no thread starts at all, every job is done and every variant cached, with no
        // failures.
        EXPECT_TRUE(shared.failures.empty()) << c.name;
        for (const ImagePlan& plan : plans) {
            for (const VariantFile& variant : plan.variants) EXPECT_TRUE(variant_cached(cache.path(), variant)) << c.name;
        }
    }
}

TEST_F(ConversionTest, WorkersWriteTheFilesOfTheWholeImageWhateverTheMemoryBudget) {
    ImageOptions options;
    // Widths 40 and 100 for AVIF and 50 for the fallback.
    options.image_widths = {40, 100};
    options.fallback_widths = {50};
    const unsigned processors = available_processors();
    struct Case {
        const char* name;
        unsigned jobs;
    };
    // With few jobs the AVIF encoders get several threads each, with many one each.
    for (Case c : {Case{"few jobs", 2}, Case{"more jobs than processors", processors + 1}}) {
        std::vector<ImagePlan> plans;
        for (unsigned i = 0; i < c.jobs; ++i) {
            // Odd jobs are 120×80 PNGs with clear pixels. Even jobs are JPEGs stored 80 × (120 +
            // i) with orientation 8, a quarter turn, so each has its own size and must be turned.
            std::string name = ::fmt::format("{}/p{}.{}", c.jobs, i, i % 2 ? "png" : "jpg");
            std::string bytes = i % 2 ? png_bytes(speckled(120, 80, 4), 120, 80, true)
                                      : with_exif(test_support::must(encode_jpeg(speckled(80, 120 + i, 3), 80, 120 + i, 90)),
                                                  tiff_block(8, false));
            plans.push_back(plan_of(file(name, bytes), "/" + name, options));
        }
        // The thread budget the workers are expected to use is processors / min(processors, jobs),
        // mapped to 1 when that is 1 and to 2 otherwise, since any budget above one gives the same
        // AVIF bytes. With 8 processors and 2 jobs, 8 / 2 = 4 → 2; with 9 jobs, 8 / 8 = 1 → 1.
        const unsigned budget = std::max(1u, processors / std::min(processors, c.jobs)) == 1 ? 1 : 2;
        std::map<std::string, std::string> expected;
        for (const ImagePlan& plan : plans) {
            WorkerBuffers whole;
            ASSERT_FALSE(resize::load_linear_image(test_support::read_all(plan.source_path), whole.source));
            for (const VariantFile& variant : plan.variants) {
                // Expected bytes come from whole-image encodes at that budget, keyed by variant
                // name.
                expected[variant.name] = test_support::must(encode_variant(whole, variant, plan.png, options, budget));
            }
        }
        // The default budget and a budget of one byte must write the same files. At one byte every
        // request exceeds the whole budget, which MemoryBudgetTest shows runs only when nothing
        // else is running.
        for (std::size_t memory : {default_memory_budget(), std::size_t{1}}) {
            TempFolder cache;
            testing::internal::CaptureStderr();
            ConversionResult result = convert_images(pointers(plans), options, cache.path(), memory);
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(result.failures.empty()) << c.name;
            for (const auto& [name, bytes] : expected) {
                EXPECT_EQ(test_support::read_all(cache.path() / name), bytes) << c.name << ", memory " << memory << ": " << name;
            }
        }
    }
}

TEST(MemoryBudgetTest, FitsWhatIsFreeOrAnythingWhenNothingRuns) {
    struct Case {
        const char* name;
        std::size_t used;
        unsigned running;
        std::size_t request;
        bool fits;
    };
    const Case cases[] = {
        {"fits in what is free", 40, 1, 60, true},
        {"more than is free waits", 41, 1, 60, false},
        {"larger than the whole budget runs alone", 0, 0, 500, true},
        {"larger than the whole budget waits for the others", 10, 1, 500, false},
        {"samples waiting for their encoder hold no one back alone", 90, 0, 50, true},
    };
    // Each case builds a budget of 100 with the given amount used and running count. A request
    // fits when used plus request is at most 100: 40 + 60 = 100 fits, 41 + 60 = 101 does not. It
    // also fits whenever nothing is running, however much is used.
    for (const Case& c : cases) EXPECT_EQ((MemoryBudget{100, c.used, c.running}.fits(c.request)), c.fits) << c.name;
    // The default budget is at least 1 GiB.
    EXPECT_GE(default_memory_budget(), std::size_t{1} << 30);
}

}  // namespace
}  // namespace qel::images
