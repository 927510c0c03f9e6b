#include "readable_colour.hpp"

#include <algorithm>
#include <cmath>

namespace tallyloom {
namespace {

double linear_channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

QColor with_lightness(const QColor& hsl, double lightness) {
    // A grey has no hue (-1).
    return QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), hsl.hslSaturationF(), static_cast<float>(lightness),
                            hsl.alphaF())
        .toRgb();
}

}  // namespace

double relative_luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear_channel(rgb.redF()) + 0.7152 * linear_channel(rgb.greenF()) +
           0.0722 * linear_channel(rgb.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_colour(const QColor& wanted, const QColor& background, double ratio) {
    if (contrast_ratio(wanted, background) >= ratio) return wanted;
    const QColor hsl = wanted.toHsl();
    // Away from the background: towards white when white stands out more against it.
    const bool lighten = contrast_ratio(Qt::white, background) > contrast_ratio(Qt::black, background);
    const double far = lighten ? 1.0 : 0.0;
    if (contrast_ratio(with_lightness(hsl, far), background) < ratio) return with_lightness(hsl, far);
    // Contrast grows steadily from the wanted lightness to the far end: the nearest
    // lightness that is enough lies between them.
    double near = hsl.lightnessF();
    double enough = far;
    for (int step = 0; step < 24; ++step) {
        const double middle = (near + enough) / 2;
        if (contrast_ratio(with_lightness(hsl, middle), background) >= ratio) enough = middle;
        else near = middle;
    }
    return with_lightness(hsl, enough);
}

}  // namespace tallyloom
