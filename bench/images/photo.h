#pragma once
// Photos for the image benchmarks, drawn from a seed: a sky with clouds and a sun, hills, houses
// with windows, textured ground and sensor grain, so the encoders meet smooth areas, sharp edges
// and fine detail as in a real photo. The same seed and size always give the same JPEG bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "images_encoding.h"

namespace qel::bench {

inline std::uint32_t mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

// A value in [0, 1) for a lattice point.
inline float lattice(std::uint32_t seed, std::int32_t x, std::int32_t y) {
    return static_cast<float>(mix(seed ^ mix(static_cast<std::uint32_t>(x) ^ mix(static_cast<std::uint32_t>(y) + 0x9e3779b9U))) >> 8) /
           16777216.0f;
}

// Smoothly interpolated lattice values at a point, in [0, 1).
inline float value_noise(std::uint32_t seed, float x, float y) {
    float fx = std::floor(x), fy = std::floor(y);
    auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float top = lattice(seed, ix, iy) + (lattice(seed, ix + 1, iy) - lattice(seed, ix, iy)) * tx;
    float bottom = lattice(seed, ix, iy + 1) + (lattice(seed, ix + 1, iy + 1) - lattice(seed, ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

// Octaves of value noise from `scale` lattice cells down, each half the size and weight; about [0, 1).
inline float fractal_noise(std::uint32_t seed, float x, float y, float scale, int octaves) {
    float sum = 0, weight = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += weight * value_noise(seed + static_cast<std::uint32_t>(i) * 101, x / scale, y / scale);
        total += weight;
        weight *= 0.5f;
        scale *= 0.5f;
    }
    return sum / total;
}

struct Colour {
    float r, g, b;
};

inline Colour blend(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The scene of one photo; x and y in pixels.
class Scene {
public:
    Scene(std::uint32_t seed, std::uint32_t width, std::uint32_t height)
        : seed_(seed), height_(static_cast<float>(height)), unit_(static_cast<float>(height) / 1000.0f), ridge_(width) {
        // The skyline, as a share of the height, for every column.
        for (std::uint32_t x = 0; x < width; ++x) {
            ridge_[x] = 0.5f + 0.24f * (fractal_noise(seed + 1, static_cast<float>(x), 0, 400 * unit_, 5) - 0.5f);
        }
        sun_x_ = 0.7f * static_cast<float>(width);
    }

    Colour at(std::uint32_t column, float y) const {
        const float x = static_cast<float>(column);
        const float v = y / height_;
        const float ridge = ridge_[column];
        if (v < ridge) return sky(x, y, v, ridge);
        // Houses: walls with dark windows standing on the skyline.
        const auto house = static_cast<std::int32_t>(x / (90 * unit_));
        const float house_top = ridge + 0.02f + 0.04f * lattice(seed_ + 3, house, 0);
        if (lattice(seed_ + 4, house, 0) < 0.35f && v > house_top && v < ridge + 0.16f) {
            float wall = 150 + 90 * lattice(seed_ + 5, house, 1);
            bool window = std::fmod(x, 30 * unit_) < 14 * unit_ && std::fmod(y, 36 * unit_) < 18 * unit_;
            return window ? Colour{30, 35, 45} : Colour{wall, wall * 0.85f, wall * 0.7f};
        }
        // Fields and foliage: broad patches with fine, sharp-edged detail down to single pixels.
        float patches = fractal_noise(seed_ + 6, x, y, 150 * unit_, 4);
        float leaves = std::fabs(fractal_noise(seed_ + 7, x, y, 6, 3) - 0.5f) * 2;
        float depth = (v - ridge) / (1 - ridge);
        Colour ground = blend({60, 100, 50}, {130, 105, 60}, patches);
        ground = blend(ground, {20, 45, 20}, leaves * (0.5f + 0.5f * depth));
        return blend(ground, {90, 130, 70}, depth * 0.3f);
    }

private:
    Colour sky(float x, float y, float v, float ridge) const {
        Colour sky = blend({40, 90, 170}, {245, 190, 140}, std::pow(v / ridge, 2.0f));
        float cloud = std::clamp((fractal_noise(seed_ + 2, x, y * 2.5f, 300 * unit_, 6) - 0.52f) * 4, 0.0f, 1.0f);
        sky = blend(sky, {250, 248, 245}, cloud * 0.8f);
        float sun = std::hypot(x - sun_x_, y - 0.3f * height_);
        if (sun < 45 * unit_) return {255, 240, 200};
        return blend(sky, {255, 220, 160}, std::max(0.0f, 1 - sun / (260 * unit_)) * 0.5f);
    }

    std::uint32_t seed_;
    float height_;
    float unit_;  // a thousandth of the height: features keep their share of the picture at every size
    float sun_x_ = 0;
    std::vector<float> ridge_;
};

// The photo as JPEG bytes at quality 90.
inline std::string photo(std::uint32_t seed, std::uint32_t width, std::uint32_t height) {
    const Scene scene(seed, width, height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* at = rgb.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            Colour c = scene.at(x, static_cast<float>(y));
            // Sensor grain, about four levels either way.
            std::uint32_t grain = mix(seed * 7919 + y * width + x);
            for (float channel : {c.r, c.g, c.b}) {
                float noise = (static_cast<float>(grain & 0xFF) - 127.5f) / 32.0f;
                grain >>= 8;
                *at++ = static_cast<std::uint8_t>(std::clamp(channel + noise, 0.0f, 255.0f));
            }
        }
    }
    auto encoded = images::encode_jpeg(rgb, width, height, 90);
    return encoded.index() == 0 ? std::get<0>(encoded) : std::string();
}

}  // namespace qel::bench
