#pragma once
// What the light/dark tests share: contrast as WCAG measures it, and a scope that draws with
// the Fusion style (so colours come from the palette, not the platform theme) and puts the
// application's style and palette back when it ends.

#include "corvanta/fields/OutlinedTextField.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QToolButton>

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

/// The pixels of `widget`'s rectangle as its window shows them, with whatever is painted behind it.
inline QImage grabFromWindow(QWidget* widget) {
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

/// A button's symbol as its window shows it, over whatever is painted behind the button.
inline double symbolContrast(QAbstractButton* button) {
    const QImage image = grabFromWindow(button);
    QRect symbol(QPoint(0, 0), button->iconSize());
    symbol.moveCenter(image.rect().center());
    return symbolContrast(image, symbol);
}

/// The symbol of a tool button that shows its text beside it, on the button's face: the symbol
/// sits at the leading end, as far in from the button's edge as from its top and bottom; the face
/// is taken just above it.
inline double besideTextSymbolContrast(QToolButton* button) {
    const QImage image = grabFromWindow(button);
    const QSize side = button->iconSize();
    const int inset = (image.height() - side.height()) / 2;
    const QRect symbol(QPoint(inset, inset), side);
    const QColor face = image.pixelColor(symbol.center().x(), symbol.top() - 2);
    return inkContrast(image, symbol.adjusted(1, 1, -1, -1), face);
}

/// A menu entry's symbol as the menu draws it: the style puts it in the entry's leading square.
inline double menuSymbolContrast(QMenu& menu, QAction* entry) {
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    const QRect place = menu.actionGeometry(entry);
    const int side = menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu);
    QRect symbol(0, 0, side, side);
    symbol.moveCenter(QPoint(place.left() + (place.height() / 2) + 2, place.center().y()));
    return symbolContrast(image, symbol);
}

/// The symbol of a line edit's leading action (a search field's magnifier) on the field's base.
inline double leadingSymbolContrast(QLineEdit* field) {
    const QImage image = field->grab().toImage();
    const int side = field->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, field);
    for (QToolButton* button : field->findChildren<QToolButton*>()) {
        if (!button->isVisible() || button->x() > field->width() / 2) continue;
        QRect symbol(0, 0, side, side);
        symbol.moveCenter(button->geometry().center());
        // The field's base, inside its frame, between the symbol and the text.
        const QColor ground = image.pixelColor(std::min(symbol.right() + 3, image.width() - 1), symbol.center().y());
        return inkContrast(image, symbol, ground);
    }
    return 1.0;
}

/// Where a box's indicator sits in its check box's own pixels.
inline QRect checkBoxIndicator(QCheckBox* toggle) {
    QStyleOptionButton option;
    option.initFrom(toggle);
    return toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle);
}

/// How an unchecked box stands out from what it is drawn on, as its window shows it: the
/// strongest contrast of its outline or fill against the ground beside it, between the box and
/// its label.
inline double checkBoxBoundaryContrast(QCheckBox* toggle) {
    const QImage image = grabFromWindow(toggle);
    const QRect box = checkBoxIndicator(toggle);
    const QColor ground = image.pixelColor(box.right() + 3, box.center().y());
    return inkContrast(image, box, ground);
}

/// A box's outline alone against the ground beside the box, as its window shows it: the
/// strongest contrast of the ring of pixels the outline is drawn on. Unlike the boundary, the
/// box's fill does not count: a light base inside a dark window stands out however faint the
/// outline around it is.
inline double checkBoxOutlineContrast(QCheckBox* toggle) {
    const QImage image = grabFromWindow(toggle);
    const QRect box = checkBoxIndicator(toggle);
    const QColor ground = image.pixelColor(box.right() + 3, box.center().y());
    return std::max({inkContrast(image, QRect(box.left(), box.top(), box.width(), 1), ground),
                     inkContrast(image, QRect(box.left(), box.bottom(), box.width(), 1), ground),
                     inkContrast(image, QRect(box.left(), box.top(), 1, box.height()), ground),
                     inkContrast(image, QRect(box.right(), box.top(), 1, box.height()), ground)});
}

/// A checked box's tick on the box's own fill: the fill is taken inside the box's lower left
/// corner, below the tick's short arm; the tick is whatever lies inside the outline.
inline double checkMarkContrast(QCheckBox* toggle) {
    const QImage image = grabFromWindow(toggle);
    const QRect box = checkBoxIndicator(toggle);
    const QColor fill = image.pixelColor(box.left() + 2, box.bottom() - 2);
    return inkContrast(image, box.adjusted(1, 1, -1, -1), fill);
}

/// A push button's text on the button's own face: the face is taken on the text's middle line,
/// inside the button's frame, left of the text.
inline double textOnFaceContrast(QAbstractButton* button) {
    const QImage image = button->grab().toImage();
    const QFontMetrics metrics(button->font());
    QRect text(QPoint(0, 0), QSize(metrics.horizontalAdvance(button->text()), metrics.height()));
    text.moveCenter(image.rect().center());
    const QColor face = image.pixelColor(std::max(4, (text.left() / 2)), text.center().y());
    return inkContrast(image, text, face);
}

/// Typed text in an outlined field as its window shows it: the entry's ink against the ground the
/// field lets show through, taken inside the outline beside the entry. Measured without the caret,
/// which inverts what it is drawn over and so reads anywhere: a focus that leaves hides it, where
/// typing showed it without one.
inline double typedTextContrast(OutlinedTextField& field) {
    field.entry()->clearFocus();
    QFocusEvent leave(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(field.entry(), &leave);
    QCoreApplication::processEvents();
    const QImage image = grabFromWindow(&field);
    const QRect entry(field.entry()->mapTo(&field, QPoint(0, 0)), field.entry()->size());
    const QColor ground = image.pixelColor(OutlinedTextField::kHorizontalPadding / 2, entry.center().y());
    return inkContrast(image, entry, ground);
}

/// A link's or a message's text as its window shows it: a flat, frameless button or a label shows
/// the ground around it, which is taken just before it, on its middle line.
inline double linkTextContrast(QWidget* link) {
    QWidget* window = link->window();
    const QImage image = window->grab().toImage();
    const QRect place(link->mapTo(window, QPoint(0, 0)), link->size());
    const QColor ground = image.pixelColor(std::max(0, place.left() - 3), place.center().y());
    return inkContrast(image, place, ground);
}

/// The symbol beside a push button's text, as its window shows it: its pixels are those that
/// change when the button shows a blank symbol of the same size in its place, each measured
/// against what shows there without it, so neither the text nor the layout is taken for it.
inline double labelledSymbolContrast(QPushButton* button) {
    const QImage shown = grabFromWindow(button);
    const QIcon symbol = button->icon();
    QPixmap blank(button->iconSize());
    blank.fill(Qt::transparent);
    button->setIcon(QIcon(blank));
    const QImage without = grabFromWindow(button);
    button->setIcon(symbol);
    double strongest = 1.0;
    for (int y = 0; y < std::min(shown.height(), without.height()); ++y) {
        for (int x = 0; x < std::min(shown.width(), without.width()); ++x) {
            if (shown.pixel(x, y) == without.pixel(x, y)) continue;
            strongest = std::max(strongest, contrast(shown.pixelColor(x, y), without.pixelColor(x, y)));
        }
    }
    return strongest;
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

/// The menu arrow of a button that opens a menu, as the button draws it: the run of inked
/// columns nearest its right end, on the rows between its rounded corners, found against the
/// button's face (taken inside its left padding). `clearance` is how far the arrow stays from
/// the inner edge of the right border; `strongest` the arrow's pixel that stands out most.
struct MenuArrow {
    int clearance = -1;
    QColor strongest;
};

inline MenuArrow menuArrowOf(QPushButton* button) {
    const QImage image = button->grab().toImage();
    const int middle = image.height() / 2;
    const QColor face = image.pixelColor(4, middle);
    const int top = 7;  // below the rounded corner
    const int bottom = image.height() - 8;
    const auto inked = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (contrast(image.pixelColor(x, y), face) > 1.3) return true;
        return false;
    };
    MenuArrow arrow;
    const int innerEdge = image.width() - 2;  // the last column inside the 1-pixel border
    int right = innerEdge;
    while (right > image.width() / 2 && !inked(right)) --right;
    if (right <= image.width() / 2) return arrow;
    arrow.clearance = innerEdge - right;
    double best = 1.0;
    for (int x = right; x > image.width() / 2 && inked(x); --x) {
        for (int y = top; y <= bottom; ++y) {
            const double c = contrast(image.pixelColor(x, y), face);
            if (c > best) {
                best = c;
                arrow.strongest = image.pixelColor(x, y);
            }
        }
    }
    return arrow;
}

}  // namespace corvanta::testing
