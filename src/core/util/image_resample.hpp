#pragma once
// Lanczos resampling of small RGBA images (the status icons are scaled to the font size).
#include <cstdint>
#include <vector>

namespace tallyloom {

// 8-bit RGBA, rows top to bottom, not premultiplied.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4
};

// Scales with a separable Lanczos filter of the given lobe count (3 by default). The
// kernel widens when shrinking, so every source pixel contributes. Colours are weighted
// by alpha, so transparent pixels do not darken the edges. Throws std::invalid_argument
// for an empty source or a target size below 1.
RgbaImage lanczos_resize(const RgbaImage& source, int width, int height, int lobes = 3);

}  // namespace tallyloom
