#pragma once
// The colour of secondary text (captions, notes, user names, footnotes) in any palette: the
// window text faded towards the background, but never so far that it stops reading. The item
// displays, the Settings window and the AutoFill setup section all draw their secondary texts
// in it.

#include <QColor>
#include <QPalette>

class QWidget;

namespace corvanta {

class SecondaryText final {
public:
    SecondaryText() = delete;

    /// The palette's window text, 60 % opaque at least and more where the palette needs it to
    /// read at 4.5:1 against its window and its base colour.
    static QColor color(const QPalette& palette);
    /// Draws `widget`'s text in the colour for `palette`; sets the widget's palette only when
    /// the colour changes, so that calling it again on every change of palette ends there.
    static void apply(QWidget* widget, const QPalette& palette);
};

}  // namespace corvanta
