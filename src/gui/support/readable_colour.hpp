#pragma once
// Text colours that stay readable on the palette in use, light or dark: the contrast
// ratio of the accessibility guidelines (WCAG 2) and a way to bring a colour up to one.
#include <QColor>

namespace tallyloom {

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relative_luminance(const QColor& colour);

// The contrast ratio of two colours, 1 (the same) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);

// Normal-size text needs this ratio to its background.
constexpr double kReadableContrast = 4.5;

// `wanted` when it already reaches `ratio` on `background`; otherwise the colour of the
// same hue and saturation, lighter on a dark background and darker on a light one, that
// reaches the ratio with the least change of lightness. Where no shade of the hue reaches
// it, the most contrasting one.
QColor readable_colour(const QColor& wanted, const QColor& background, double ratio = kReadableContrast);

}  // namespace tallyloom
