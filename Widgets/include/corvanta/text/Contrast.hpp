#pragma once
// Contrast as the readability guidelines measure it, for the colours that text is drawn in.

#include <QColor>

namespace corvanta {

class Contrast final {
public:
    Contrast() = delete;

    /// The contrast ratio of two opaque colours, from 1 to 21.
    static double ratio(const QColor& first, const QColor& second);
    /// A translucent colour as it shows over an opaque one, rounded as the screen draws it.
    static QColor over(const QColor& top, const QColor& below);
};

}  // namespace corvanta
