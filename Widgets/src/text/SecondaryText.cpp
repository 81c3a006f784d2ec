#include "corvanta/text/SecondaryText.hpp"

#include "corvanta/text/Contrast.hpp"

#include <QFont>
#include <QGuiApplication>

#include <optional>
#include <span>

namespace corvanta {

namespace {

// Secondary text is faded text: this much opacity at least, more where the palette needs it
// to reach the contrast below.
constexpr float kMinimumOpacity = 0.6F;
constexpr float kOpacityStep = 0.02F;
// The caption size, the smallest that secondary text is drawn in, as a share of the body text's.
constexpr qreal kCaptionScale = 0.85;

// How much of its colour secondary text keeps on its strongest pixel: a caption's word in the
// application's font at the caption size.
double captionCoverage() {
    QFont caption = QGuiApplication::font();
    if (caption.pointSizeF() > 0) caption.setPointSizeF(caption.pointSizeF() * kCaptionScale);
    return Contrast::strokeCoverage(caption, QStringLiteral("Username"));
}

// The least faded `text` whose strongest pixel, showing `coverage` of its colour, reads as small
// text on every one of `grounds`, or nothing when only the unfaded text would.
std::optional<QColor> fadeReadingOn(QColor text, std::span<const QColor> grounds, double coverage) {
    QColor pixel = text;
    for (float opacity = kMinimumOpacity; opacity < 1.0F; opacity += kOpacityStep) {
        text.setAlphaF(opacity);
        pixel.setAlphaF(static_cast<float>(opacity * coverage));
        bool reads = true;
        for (const QColor& ground : grounds) {
            reads = reads && Contrast::ratio(Contrast::over(pixel, ground), ground) >= Contrast::smallTextTarget;
        }
        if (reads) return text;
    }
    return std::nullopt;
}

std::optional<QColor> sharedFade(const QPalette& palette, double coverage) {
    const QColor grounds[] = {palette.color(QPalette::Window), palette.color(QPalette::Base)};
    return fadeReadingOn(palette.color(QPalette::WindowText), grounds, coverage);
}

}  // namespace

QColor SecondaryText::color(const QPalette& palette, Ground ground) {
    const double coverage = captionCoverage();
    if (const auto shared = sharedFade(palette, coverage)) return *shared;
    // One fade for both grounds would leave the text unreadable on one of them: each ground's
    // own text colour, faded against that ground alone.
    const bool onBase = ground == Ground::base;
    QColor text = palette.color(onBase ? QPalette::Text : QPalette::WindowText);
    const QColor grounds[] = {palette.color(onBase ? QPalette::Base : QPalette::Window)};
    if (const auto faded = fadeReadingOn(text, grounds, coverage)) return *faded;
    text.setAlphaF(1.0F);
    return text;
}

QColor SecondaryText::color(const QPalette& palette) {
    if (const auto shared = sharedFade(palette, 1.0)) return *shared;
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(1.0F);
    return text;
}

void SecondaryText::apply(QWidget* widget, const QPalette& palette, Ground ground) {
    Contrast::useTextColor(widget, color(palette, ground));
}

}  // namespace corvanta
