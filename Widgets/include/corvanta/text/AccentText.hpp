#pragma once
// The accent as text (a website link, a one-time code's digits, the caption of the field being
// typed in, the quick-access links): the palette's highlight, its hue darkened or lightened only as
// far as small text needs to read on the ground it is drawn on. Many palettes pair a mid blue with
// a light grey window, on which the highlight itself reads below what text needs.

#include <QColor>
#include <QPalette>

class QWidget;

namespace corvanta {

class AccentText final {
public:
    AccentText() = delete;

    /// The accent for text drawn on `ground` of `palette`, in `group`.
    static QColor color(const QPalette& palette, QPalette::ColorRole ground,
                        QPalette::ColorGroup group = QPalette::Active);
    /// Draws `widget`'s text (its window, field and button text) in the accent for `ground` of
    /// `source`, in the active and inactive groups: a disabled widget keeps the scheme's disabled
    /// text. Sets the widget's palette only when a colour changes, so that calling it again on
    /// every change of palette ends there.
    static void apply(QWidget* widget, const QPalette& source, QPalette::ColorRole ground);
};

}  // namespace corvanta
