#pragma once
// The colour of secondary text (captions, notes, user names, footnotes) in any palette: a text
// colour faded towards its ground, but never so far that it stops reading as small text on the
// pixels it is drawn as. The item displays, the lists, the Settings window and the AutoFill
// screens all draw their secondary texts in it, each saying what it is drawn on.

#include <QColor>
#include <QPalette>

class QWidget;

namespace corvanta {

class SecondaryText final {
public:
    SecondaryText() = delete;

    /// What a secondary text is drawn on: the palette's window, or its base (a list, or what
    /// lies over one and lets it show through).
    enum class Ground { window, base };

    /// The palette's window text, 60 % opaque at least and more where the palette needs it to
    /// read as small text (`Contrast::smallTextTarget`) against both its window and its base
    /// colour; the same colour on either ground. Where no fade of it reads on both (a window and
    /// a base of opposite lightness), the text colour of `ground` (the window's text, or the
    /// base's) faded as far as it still reads on that ground. Read on the strongest pixel that
    /// the caption size (the smallest secondary text is drawn in) gives its strokes
    /// (`Contrast::strokeCoverage`), so that the text reads on its pixels, not only by colour.
    static QColor color(const QPalette& palette, Ground ground);
    /// For what is drawn where its ground is not known (a symbol in a menu or a tool bar): the
    /// fade that reads on both grounds where there is one, else the window text unfaded.
    static QColor color(const QPalette& palette);
    /// Draws `widget`'s text in the colour for `palette` and `ground`; sets the widget's palette only when the colour
    /// changes, so that calling it again on every change of palette ends there.
    static void apply(QWidget* widget, const QPalette& palette, Ground ground);
};

}  // namespace corvanta
