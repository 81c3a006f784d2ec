#include "corvanta/text/SecondaryText.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// Secondary text is faded window text: this much opacity at least, more where the palette
// needs it to reach the contrast below.
constexpr float kMinimumOpacity = 0.6F;
constexpr float kOpacityStep = 0.02F;
constexpr double kTextContrast = 4.5;

double luminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return (0.2126 * channel(color.redF())) + (0.7152 * channel(color.greenF())) + (0.0722 * channel(color.blueF()));
}

// A translucent colour as it shows over an opaque background, rounded as the screen draws it.
QColor over(const QColor& top, const QColor& below) {
    const double alpha = top.alphaF();
    const auto mix = [alpha](int a, int b) { return static_cast<int>(std::lround((alpha * a) + ((1.0 - alpha) * b))); };
    return {mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue())};
}

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace

QColor SecondaryText::color(const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    for (float opacity = kMinimumOpacity; opacity < 1.0F; opacity += kOpacityStep) {
        text.setAlphaF(opacity);
        if (contrastRatio(over(text, window), window) >= kTextContrast &&
            contrastRatio(over(text, base), base) >= kTextContrast) {
            return text;
        }
    }
    text.setAlphaF(1.0F);
    return text;
}

}  // namespace corvanta
