#pragma once
// Contrast as the readability guidelines measure it, for the colours that text is drawn in.

#include <QColor>

class QWidget;

namespace corvanta {

class Contrast final {
public:
    Contrast() = delete;

    /// The least contrast that body text needs against what it is drawn on.
    static constexpr double textMinimum = 4.5;
    /// The least contrast that a control's symbol needs against what it is drawn on.
    static constexpr double symbolMinimum = 3.0;

    /// The contrast ratio of two opaque colours, from 1 to 21.
    static double ratio(const QColor& first, const QColor& second);
    /// A translucent colour as it shows over an opaque one, rounded as the screen draws it.
    static QColor over(const QColor& top, const QColor& below);
    /// Draws a widget's own text in that colour; its palette is left alone when it already is.
    static void useTextColor(QWidget* widget, const QColor& color);
};

}  // namespace corvanta
