/*
 * Resizes in two separable passes: the source becomes premultiplied doubles and is filtered along
 * rows into mid (target width, source height). It is then filtered along columns into the 8-bit
 * result, where colours are divided by alpha again. make_taps gives, per target index on one axis,
 * the first source index and normalised weights, so each output value is a short weighted sum.
 */
#include "image_resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tallyloom {
namespace {

double lanczos(double x, int lobes) {
    x = std::fabs(x);
    // Avoids 0/0 at the centre, where the kernel's limit is 1.
    if (x < 1e-12) return 1.0;
    if (x >= lobes) return 0.0;
    const double px = std::numbers::pi * x;
    return lobes * std::sin(px) * std::sin(px / lobes) / (px * px);
}

// For each target index: the first source index and the normalised weights.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

Taps make_taps(int src, int dst, int lobes) {
    // Stretch exceeds 1 only when shrinking, widening the kernel to cover every source pixel under
    // a target pixel. Example: 64 to 16 with 3 lobes gives scale 4 and support 12; target 0
    // centres at 2.0, so its taps run from source 0 to 14.
    const double scale = static_cast<double>(src) / dst;
    const double stretch = std::max(scale, 1.0);
    const double support = lobes * stretch;
    Taps t;
    t.first.resize(dst);
    t.weights.resize(dst);
    for (int i = 0; i < dst; ++i) {
        const double center = (i + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(std::floor(center - support)));
        const int hi = std::min(src - 1, static_cast<int>(std::ceil(center + support)));
        double sum = 0;
        std::vector<double>& w = t.weights[i];
        for (int k = lo; k <= hi; ++k) {
            // Pixel k is centred at k + 0.5; dividing by stretch maps the offset back to the
            // kernel's own scale.
            const double v = lanczos((k + 0.5 - center) / stretch, lobes);
            w.push_back(v);
            sum += v;
        }
        // Normalising makes the weights add to 1 even where an edge clips the window.
        if (sum != 0) {
            for (double& v : w) v /= sum;
        }
        t.first[i] = lo;
    }
    return t;
}

}  // namespace

RgbaImage lanczos_resize(const RgbaImage& source, int width, int height, int lobes) {
    if (source.width < 1 || source.height < 1 ||
        source.pixels.size() != static_cast<std::size_t>(source.width) * source.height * 4) {
        throw std::invalid_argument("cannot resize an empty image");
    }
    if (width < 1 || height < 1) throw std::invalid_argument("target size must be at least 1 pixel");

    // Premultiplied floating-point copy of the source.
    std::vector<double> src(source.pixels.size());
    // Example: (200, 100, 0, 128) is stored as about (100.4, 50.2, 0, 128).
    for (std::size_t p = 0; p < source.pixels.size(); p += 4) {
        const double a = source.pixels[p + 3] / 255.0;
        for (int c = 0; c < 3; ++c) src[p + c] = source.pixels[p + c] * a;
        src[p + 3] = source.pixels[p + 3];
    }

    const Taps hx = make_taps(source.width, width, lobes);
    std::vector<double> mid(static_cast<std::size_t>(width) * source.height * 4, 0.0);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < width; ++x) {
            double* out = &mid[(static_cast<std::size_t>(y) * width + x) * 4];
            const std::vector<double>& w = hx.weights[x];
            for (std::size_t k = 0; k < w.size(); ++k) {
                const double* in = &src[(static_cast<std::size_t>(y) * source.width + hx.first[x] + k) * 4];
                for (int c = 0; c < 4; ++c) out[c] += in[c] * w[k];
            }
        }
    }

    const Taps vy = make_taps(source.height, height, lobes);
    RgbaImage result{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        const std::vector<double>& w = vy.weights[y];
        for (int x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.size(); ++k) {
                const double* in = &mid[((vy.first[y] + k) * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += in[c] * w[k];
            }
            std::uint8_t* out = &result.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // Negative lobes can push sums past 0..255, hence the clamps; dividing by the clamped
            // alpha turns the example back into 200, 100, 0.
            const double alpha = std::clamp(acc[3], 0.0, 255.0);
            out[3] = static_cast<std::uint8_t>(std::lround(alpha));
            for (int c = 0; c < 3; ++c) {
                const double v = alpha > 0 ? acc[c] / (alpha / 255.0) : 0.0;
                out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
    }
    return result;
}

}  // namespace tallyloom
