#pragma once
// What the light/dark tests share: contrast as WCAG measures it, and a scope that draws with
// the Fusion style (so colours come from the palette, not the platform theme) and puts the
// application's style and palette back when it ends.

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace corvanta::testing {

inline double relativeLuminance(const QColor& color) {
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The contrast of a possibly translucent text colour drawn over an opaque background.
inline double contrastOver(const QColor& text, const QColor& background) {
    const double a = text.alphaF();
    const auto mix = [a](double top, double below) { return static_cast<float>((a * top) + ((1 - a) * below)); };
    const QColor drawn = QColor::fromRgbF(mix(text.redF(), background.redF()), mix(text.greenF(), background.greenF()),
                                          mix(text.blueF(), background.blueF()));
    return contrast(drawn, background);
}

/// Text as it reached the screen: the strongest contrast that any pixel of `area` in `image`
/// has against `ground`, the colour painted behind the text. The cores of the strokes carry
/// the text's own colour; their smoothed edges only come closer to the ground.
inline double inkContrast(const QImage& image, const QRect& area, const QColor& ground) {
    double strongest = 1.0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), ground));
        }
    }
    return strongest;
}

/// Non-text contrast of a control that acts: at least 3:1; a disabled one falls below it.
inline constexpr double activeSymbolContrast = 3.0;

/// A symbol's contrast on what is drawn behind it, as drawn: the ground is taken beside the
/// symbol, on its middle line. `symbol` is where the symbol sits in `image`.
inline double symbolContrast(const QImage& image, const QRect& symbol) {
    const QColor ground = image.pixelColor(std::max(2, symbol.left() - 3), symbol.center().y());
    return inkContrast(image, symbol, ground);
}

/// A button's symbol as its window shows it, over whatever is painted behind the button.
inline double symbolContrast(QAbstractButton* button) {
    QWidget* window = button->window();
    const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
    const QImage image = window->grab(place).toImage();
    QRect symbol(QPoint(0, 0), button->iconSize());
    symbol.moveCenter(image.rect().center());
    return symbolContrast(image, symbol);
}

class FusionStyleScope {
public:
    FusionStyleScope() : style_(QApplication::style()->name()), palette_(QApplication::palette()) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    ~FusionStyleScope() {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
    }
    FusionStyleScope(const FusionStyleScope&) = delete;
    FusionStyleScope& operator=(const FusionStyleScope&) = delete;

private:
    QString style_;
    QPalette palette_;
};

}  // namespace corvanta::testing
