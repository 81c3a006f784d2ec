#include "corvanta/text/SecondaryText.hpp"

#include "corvanta/text/Contrast.hpp"

namespace corvanta {

namespace {

// Secondary text is faded window text: this much opacity at least, more where the palette
// needs it to reach the contrast below.
constexpr float kMinimumOpacity = 0.6F;
constexpr float kOpacityStep = 0.02F;

}  // namespace

QColor SecondaryText::color(const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    for (float opacity = kMinimumOpacity; opacity < 1.0F; opacity += kOpacityStep) {
        text.setAlphaF(opacity);
        if (Contrast::ratio(Contrast::over(text, window), window) >= Contrast::textMinimum &&
            Contrast::ratio(Contrast::over(text, base), base) >= Contrast::textMinimum) {
            return text;
        }
    }
    text.setAlphaF(1.0F);
    return text;
}

void SecondaryText::apply(QWidget* widget, const QPalette& palette) {
    Contrast::useTextColor(widget, color(palette));
}

}  // namespace corvanta
