#pragma once
// The style every window is drawn with: the scheme's base style (Fusion, or the platform's own)
// with the outline of check boxes drawn so that it reads. Fusion draws that outline in the
// window colour darkened a little, which all but vanishes on a dark window and stays faint on a
// light one: an unchecked option would look like no option at all. A disabled box is the enabled
// one faded, as far as its tick still shows whether the option is on. An auto-raised tool button
// under the pointer shows a face its symbol reads on: Fusion raises it into a bevel lighter than
// the button colour, on which a light symbol drawn to read on a dark window all but vanishes.

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace corvanta {

class ControlStyle final : public QProxyStyle {
    Q_OBJECT

public:
    /// Draws with `base`, which it takes over; null takes Fusion.
    explicit ControlStyle(QStyle* base);

    /// The name of the style that draws, looking through this one: what QStyleFactory makes it
    /// from ("fusion", ...).
    static QString baseName(const QStyle* style);

    /// The outline of an enabled check box: a colour that reads at least 3:1 on the palette's
    /// window, alternate base and base; the window text where no colour reads on them all, as
    /// boxes sit on the window.
    static QColor outline(const QPalette& palette);

    /// The face of an auto-raised tool button under the pointer, for a symbol drawn in `symbol`:
    /// the button colour, moved away from the symbol only as far as the symbol reads 3:1 on it.
    static QColor hoverFace(const QPalette& palette, const QColor& symbol);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

}  // namespace corvanta
