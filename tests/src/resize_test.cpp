/*
 * Checks the resize code against known numbers: the two colour lookup tables, the conversion of
 * premultiplied linear pixels to 8-bit sRGB, the Lanczos-3 weight rows, whole-image resizing with
 * reusable buffers, the row-at-a-time strip resizer, and the loading of stored rows through an
 * orientation. Most tests compare two paths that must agree exactly, such as reused against fresh
 * buffers or strips against the whole image. Small images built here give either a known average
 * (a checkerboard) or detail that shows every tap weight (a speckled image).
 */
#include "resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>
#include <thread>

#include "images_decoders.h"

namespace qel::resize {
namespace {

TEST(ResizeTablesTest, EndsOfBothTables) {
    const std::vector<float>& to_linear = srgb_to_linear_table();
    const std::vector<std::uint8_t>& to_srgb = linear_to_srgb_table();
    // The first table has one entry per 16-bit value; the second has 16385 entries, so index i
    // stands for linear i / 16384.
    ASSERT_EQ(to_linear.size(), 65536u);
    ASSERT_EQ(to_srgb.size(), 16385u);
    EXPECT_EQ(to_linear[0], 0.0f);
    EXPECT_EQ(to_linear[65535], 1.0f);
    EXPECT_EQ(to_srgb[0], 0);
    EXPECT_EQ(to_srgb[16384], 255);
    // Index 8192 is 8192 / 16384, which is linear 0.5.
    EXPECT_EQ(to_srgb[8192], 188);  // linear 0.5
}

TEST(ResizeTablesTest, ConcurrentFirstUseBuildsOneTable) {
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Odd-numbered threads ask for the first table and even-numbered threads ask for the
        // second, so both tables are built while other threads may be asking for them.
        threads.emplace_back([&seen, i] { seen[i] = (i % 2 ? static_cast<const void*>(&srgb_to_linear_table()) : &linear_to_srgb_table()); });
    }
    for (std::thread& thread : threads) thread.join();
    // Eight addresses collapsing to two means every call for a table returned the same object.
    EXPECT_EQ(std::set<const void*>(seen.begin(), seen.end()).size(), 2u);
}

TEST(ResizeConversionTest, FlattenedAndStraightAlpha) {
    struct Case {
        const char* name;
        LinearPixel pixel;
        std::vector<std::uint8_t> flattened;
        std::vector<std::uint8_t> straight;
    };
    // Pixels are premultiplied; flattening lays them over white. Half-transparent black therefore
    // gives linear 0.5 (188), and half-transparent white at colour 0.5 and alpha 0.5 is straight
    // colour 1.0 (255) both ways. Values outside [0, 1] are clamped before conversion.
    const Case cases[] = {
        {"half-transparent black", {0, 0, 0, 0.5f}, {188, 188, 188}, {0, 0, 0, 128}},
        {"fully transparent", {0, 0, 0, 0}, {255, 255, 255}, {0, 0, 0, 0}},
        {"opaque linear half grey", {0.5f, 0.5f, 0.5f, 1}, {188, 188, 188}, {188, 188, 188, 255}},
        {"negative lobe and overshoot are limited", {-0.2f, 1.5f, 0.0f, 1.2f}, {0, 255, 0}, {0, 255, 0, 255}},
        {"half-transparent white", {0.5f, 0.5f, 0.5f, 0.5f}, {255, 255, 255}, {255, 255, 255, 128}},
    };
    // One pair of buffers for all cases: what an earlier case wrote must not show through.
    std::vector<std::uint8_t> flattened{1, 2, 3, 4, 5, 6};
    // Both buffers start larger than one pixel's output of 3 or 4 bytes, so each call must size
    // its output rather than append to it.
    std::vector<std::uint8_t> straight{1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        flatten_linear_to_srgb({c.pixel}, flattened);
        linear_to_srgb_rgba({c.pixel}, straight);
        EXPECT_EQ(flattened, c.flattened) << c.name;
        EXPECT_EQ(straight, c.straight) << c.name;
    }
}

TEST(LanczosTest, WeightsSumToOneAndTapsFollowTheScale) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
        std::size_t most_taps;
    };
    // Reducing multiplies the six taps of Lanczos-3 by the scale, so 2000 to 500 gives 6 × 4 = 24
    // and 3000 to 2400 gives 6 × 1.25 = 7.5. Enlarging keeps 6, and a source narrower than the
    // window caps the count: 7 to 1 gives 7, and 1 to 5 gives 1.
    const Case cases[] = {{2000, 500, 24}, {100, 200, 6}, {3000, 2400, 8}, {7, 1, 7}, {1, 5, 1}, {5, 5, 6}};
    for (const Case& c : cases) {
        std::vector<ResizeTaps> taps = lanczos3_weights(c.from, c.to);
        ASSERT_EQ(taps.size(), c.to);
        std::size_t most = 0;
        for (const ResizeTaps& tap : taps) {
            EXPECT_NEAR(std::accumulate(tap.weights.begin(), tap.weights.end(), 0.0f), 1.0f, 1e-5f) << c.from << "->" << c.to;
            // Every window is clipped to the source, so no tap reads past its last pixel.
            EXPECT_LE(tap.start + tap.weights.size(), c.from);
            most = std::max(most, tap.weights.size());
        }
        // A tolerance of one tap allows for the rounding of fractional window edges, as in the 7.5
        // case.
        EXPECT_NEAR(static_cast<double>(most), static_cast<double>(c.most_taps), 1.0) << c.from << "->" << c.to;
    }
    // An output size of zero gives no rows of weights.
    EXPECT_TRUE(lanczos3_weights(10, 0).empty());
}

LinearImage checkerboard(std::uint32_t width, std::uint32_t height) {
    LinearImage image{{}, width, height};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Neighbours alternate black and white, so any even-sized block averages to exactly
            // half white.
            float v = (x + y) % 2 ? 1.0f : 0.0f;
            image.pixels.push_back({v, v, v, 1.0f});
        }
    }
    return image;
}

TEST(ResizeTest, EqualSizeReturnsThePixelsUntouched) {
    LinearImage image = checkerboard(9, 4);
    ResizeBuffers buffers;
    // When the size is unchanged, the call hands back the input's own pixel vector, not a copy.
    EXPECT_EQ(&resize_linear(image, 9, 4, buffers), &image.pixels);
}

TEST(ResizeTest, FlatImageStaysFlatAndCheckerboardAveragesInLinearLight) {
    LinearImage flat{std::vector<LinearPixel>(40 * 30, LinearPixel{0.25f, 0.5f, 0.75f, 1.0f}), 40, 30};
    ResizeBuffers buffers;
    for (const LinearPixel& pixel : resize_linear(flat, 13, 7, buffers)) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel[c], flat.pixels[0][c], 1e-5f);
    }
    // Black and white in equal parts are linear 0.5, which is 188 in sRGB, not 128.
    std::vector<std::uint8_t> reduced;
    flatten_linear_to_srgb(resize_linear(checkerboard(64, 64), 8, 8, buffers), reduced);
    // Output pixel (4, 4) starts at byte 3 × (8 × 4 + 4) = 108 of the flattened RGB rows; this is
    // its red channel.
    EXPECT_EQ(reduced[3 * (8 * 4 + 4)], 188);
}

TEST(ResizeTest, ReusedBuffersGiveWhatFreshOnesGive) {
    LinearImage flat{std::vector<LinearPixel>(40 * 30, LinearPixel{0.25f, 0.5f, 0.75f, 1.0f}), 40, 30};
    const LinearImage board = checkerboard(30, 20);
    ResizeBuffers used;
    // The sizes rise, fall and come back to 13 × 7. Before each one, a resize of another image to
    // 30 × 25 leaves the shared buffers holding other sizes and contents.
    for (auto [width, height] : {std::pair{13u, 7u}, {20u, 12u}, {7u, 3u}, {13u, 7u}}) {
        resize_linear(flat, 30, 25, used);
        ResizeBuffers fresh;
        EXPECT_EQ(resize_linear(board, width, height, used), resize_linear(board, width, height, fresh)) << width << "x" << height;
    }
}

// Sharp, uneven detail with partial transparency: every tap weight shows in the result.
LinearImage speckled(std::uint32_t width, std::uint32_t height) {
    LinearImage image{{}, width, height};
    std::uint32_t state = 12345;
    auto next = [&state] {
        // A fixed seed makes the same image on every run, so exact equality in the strip test is
        // repeatable.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state divided by 2^24 give a value in [0, 1).
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        // About one pixel in five is partly transparent; the colour is multiplied by alpha to
        // match the premultiplied form the resizer takes.
        float alpha = next() < 0.2f ? next() : 1.0f;
        image.pixels.push_back({next() * alpha, next() * alpha, next() * alpha, alpha});
    }
    return image;
}

TEST(StripResizeTest, EverySizeEqualsTheWholeImageResize) {
    struct Size {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The source is many times taller than the rows any size keeps, so every row buffer wraps.
    const Size sizes[] = {{"reduced a lot", 13, 19}, {"reduced a little", 120, 170}, {"same size", 157, 211},
                          {"same width", 157, 90}, {"same height", 60, 211}, {"enlarged", 300, 420},
                          {"one pixel", 1, 1}, {"one row", 157, 1}};
    const LinearImage source = speckled(157, 211);
    std::vector<std::vector<LinearPixel>> made(std::size(sizes));
    std::vector<std::vector<std::uint32_t>> order(std::size(sizes));
    std::vector<StripTarget> targets;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        made[i].resize(static_cast<std::size_t>(sizes[i].width) * sizes[i].height);
        // Each target's callback copies its row into that size's buffer and records the row
        // number, so both the rows' contents and the order they came in can be checked.
        targets.push_back({sizes[i].width, sizes[i].height, [&, i](std::uint32_t y, std::span<const LinearPixel> row) {
                               ASSERT_EQ(row.size(), sizes[i].width);
                               std::copy(row.begin(), row.end(), made[i].begin() + static_cast<std::ptrdiff_t>(y * sizes[i].width));
                               order[i].push_back(y);
                           }});
    }
    StripResizer resizer(source.width, source.height, std::move(targets));
    for (std::uint32_t y = 0; y < source.height; ++y) {
        // Source rows are fed top to bottom one at a time; the resizer must emit each output row
        // as soon as the rows it needs have arrived.
        resizer.add_row(std::span(source.pixels).subspan(static_cast<std::size_t>(y) * source.width, source.width));
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        ResizeBuffers whole;
        // Strips must equal the whole-image resize bit for bit, not just closely.
        EXPECT_EQ(made[i], resize_linear(source, sizes[i].width, sizes[i].height, whole)) << sizes[i].name;
        std::vector<std::uint32_t> in_order(sizes[i].height);
        std::iota(in_order.begin(), in_order.end(), 0u);
        // Each output row must arrive exactly once, in order from 0.
        EXPECT_EQ(order[i], in_order) << sizes[i].name;
    }
}

TEST(ResizeTest, OrientationsTurnTheStoredPixelsUpright) {
    // Stored 3 wide and 2 high, pixel values 0-5 in reading order, as 16-bit RGBA and as 8-bit RGB.
    std::vector<std::uint16_t> wide;
    std::vector<std::uint8_t> narrow;
    for (std::uint16_t i = 0; i < 6; ++i) {
        // Multiplying by 257 widens 8-bit to 16-bit (255 × 257 = 65535), so both forms hold the
        // same values and dividing the output by 257 × 40 recovers the stored index.
        wide.insert(wide.end(), {std::uint16_t(i * 257 * 40), 0, 0, 65535});
        narrow.insert(narrow.end(), {std::uint8_t(i * 40), 0, 0});
    }
    struct Case {
        std::uint16_t orientation;
        std::uint32_t width;
        std::vector<int> order;  // stored index of every upright pixel, in reading order
    };
    const Case cases[] = {
        {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}}, {4, 3, {3, 4, 5, 0, 1, 2}},
        {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}}, {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}},
    };
    // The two PixelRows differ in which pointer is set and in 4 against 3 channels per pixel; the
    // narrow RGB rows must come out as 16-bit RGBA with an opaque alpha.
    for (const images::PixelRows& stored : {images::PixelRows{nullptr, wide.data(), 4, 3, 2}, images::PixelRows{narrow.data(), nullptr, 3, 3, 2}}) {
        for (const Case& c : cases) {
            std::vector<int> order;
            // Orientations 5 to 8 swap the axes, so the upright image is 2 wide and 3 high.
            for (std::uint32_t y = 0; y < 6 / c.width; ++y) {
                std::vector<std::uint16_t> row(c.width * 4);
                upright_row(stored, c.orientation, y, row);
                for (std::uint32_t x = 0; x < c.width; ++x) {
                    EXPECT_EQ(row[x * 4 + 3], 65535) << c.orientation;
                    order.push_back(row[x * 4] / (257 * 40));
                }
            }
            EXPECT_EQ(order, c.order) << c.orientation << (stored.wide ? " wide" : " narrow");
        }
    }
}

TEST(ResizeTest, LoadingPremultipliesInLinearLight) {
    // The first pixel is white at alpha 32768; premultiplying gives red 1.0 × 32768 / 65535. The
    // second pixel is all zero and must stay zero.
    const std::vector<std::uint16_t> stored{65535, 65535, 65535, 32768, 0, 0, 0, 0};
    std::vector<LinearPixel> pixels(2);
    linear_row(stored, pixels);
    EXPECT_NEAR(pixels[0][0], 32768.0f / 65535.0f, 1e-6f);
    EXPECT_EQ(pixels[1], (LinearPixel{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qel::resize
