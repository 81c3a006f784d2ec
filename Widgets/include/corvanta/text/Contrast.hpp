#pragma once
// Contrast as the readability guidelines measure it, for the colours that text is drawn in.

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <span>

class QWidget;

namespace corvanta {

class Contrast final {
public:
    Contrast() = delete;

    /// The least contrast that body text needs against what it is drawn on.
    static constexpr double textMinimum = 4.5;
    /// What the colour of small text aims for: a little above `textMinimum`, as its strokes are
    /// often thinner than a pixel and the screen blends them with what they are drawn on.
    static constexpr double smallTextTarget = textMinimum + 0.1;
    /// The least contrast that a control's symbol needs against what it is drawn on.
    static constexpr double symbolMinimum = 3.0;

    /// The contrast ratio of two opaque colours, from 1 to 21.
    static double ratio(const QColor& first, const QColor& second);
    /// A translucent colour as it shows over an opaque one, rounded as the screen draws it.
    static QColor over(const QColor& top, const QColor& below);
    /// Whether `color` reads at least `minimum` on every one of `grounds`.
    static bool readsOn(const QColor& color, std::span<const QColor> grounds, double minimum);
    /// `color`, or the first of its mixes towards black (on a light first ground) or white (on a
    /// dark one) that reads at least `minimum` on every ground; black or white when none does.
    static QColor readableOn(const QColor& color, std::span<const QColor> grounds, double minimum);
    /// `hue` for small text on `ground`: moved towards black or white only as far as it needs to
    /// read `smallTextTarget` there.
    static QColor smallTextOn(const QColor& hue, const QColor& ground);
    /// `preferred` for text on a coloured fill (a button filled with the accent): kept where it
    /// reads at least `minimum` there, else moved towards whichever of black and white reads
    /// better on the fill, only as far as it needs. A fill's lightness says little of which
    /// way text reads on it: on a bright blue, black reads and white does not.
    static QColor readableOnFill(const QColor& preferred, const QColor& fill, double minimum);
    /// The grey that reads best on both grounds at once, when it reads at least `minimum` on
    /// each; nothing when no single colour does (a mid-grey ground beside a dark one).
    static std::optional<QColor> greyReadableOnBoth(const QColor& first, const QColor& second, double minimum);
    /// The grey that reads best on every one of `grounds` at once, when it reads at least
    /// `minimum` on each; nothing when no single colour does.
    static std::optional<QColor> greyReadableOnAll(std::span<const QColor> grounds, double minimum);
    /// How much of its colour the strongest pixel of `text` shows, drawn in `font`, from 0 to 1:
    /// small text has strokes thinner than a pixel, and each pixel the screen gives them blends
    /// the text's colour with the ground. Measured once for each font and text.
    static double strokeCoverage(const QFont& font, const QString& text);
    /// Draws a widget's own text (its foreground role) in that colour; its palette is left alone
    /// when it already is.
    static void useTextColor(QWidget* widget, const QColor& color);
};

}  // namespace corvanta
