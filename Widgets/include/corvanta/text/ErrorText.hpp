#pragma once
// The red of a refused password and of destructive links, as text: the system red (a lighter one
// on a dark ground), moved towards black or white only as far as small text needs to read on the
// ground it is drawn on. The login and lock screens, the Settings window, the backup sheet and the
// AutoFill plug-in's screens draw their messages in it.

#include <QColor>
#include <QPalette>

class QWidget;

namespace corvanta {

class ErrorText final {
public:
    ErrorText() = delete;

    /// The red for text on `palette`'s window.
    static QColor color(const QPalette& palette);
    /// The red for text on `ground` (a group box's inside, a shade off the window).
    static QColor colorOn(const QColor& ground);
    /// Draws `widget`'s text (its window, field and button text) in the red for `palette`'s
    /// window; sets the widget's palette only when a colour changes.
    static void apply(QWidget* widget, const QPalette& palette);
    /// The same, in the red for `ground`.
    static void apply(QWidget* widget, const QColor& ground);
};

}  // namespace corvanta
