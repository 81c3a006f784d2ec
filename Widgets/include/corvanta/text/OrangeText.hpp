#pragma once
// The orange of warnings and of codes about to change, as text: the system orange, deepened on
// a light ground and kept on a dark one, so that it reads at 4.5:1 on the window, the
// alternate base and the base colour of any palette. The item displays, the Settings window,
// the backup sheet and the AutoFill setup section all draw their orange texts in it.

#include <QColor>
#include <QPalette>

class QWidget;

namespace corvanta {

class OrangeText final {
public:
    OrangeText() = delete;

    /// The system orange itself, for symbols and marks.
    static QColor system();
    /// The orange for text in `palette`: the system orange, moved towards black on a light
    /// window or white on a dark one only as far as it needs to read at 4.5:1 against the
    /// window, alternate base and base colours.
    static QColor color(const QPalette& palette);
    /// Draws `widget`'s text in the orange for `palette`; sets the widget's palette only when
    /// the colour changes.
    static void apply(QWidget* widget, const QPalette& palette);
};

}  // namespace corvanta
