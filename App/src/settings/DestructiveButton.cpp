/*
 * Keeps the button's text in a red that stays readable on the face the current style really
 * paints. faceColours renders the button bevel off screen, normal and under the pointer, and
 * samples the column down the middle where the text lies. recolour passes those colours to
 * Contrast::readableOn and writes the result into the Active and Inactive ButtonText roles. It
 * runs at construction, on palette or style changes and on every resize.
 */
#include "DestructiveButton.hpp"

#include "SettingsStyle.hpp"
#include "corvanta/text/Contrast.hpp"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>

namespace corvanta {

DestructiveButton::DestructiveButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    recolour();
}

void DestructiveButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // Setting the palette from recolour raises PaletteChange again; the recolouring_ flag stops
    // that from re-entering.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) recolour();
}

void DestructiveButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    recolour();
}

std::vector<QColor> DestructiveButton::faceColours() const {
    // Before the first layout the widget may be smaller than its hint, so at least the hint's size
    // is measured.
    const QSize area = size().expandedTo(sizeHint());
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), area);
    // Forces the enabled look, because the red applies only to the enabled groups.
    option.state |= QStyle::State_Enabled;
    // The lines the text takes, down the middle of the face.
    const int half = fontMetrics().height() / 2;
    // For example, a face 30 pixels high with a font height of 16 gives rows 7 to 23, clamped to
    // the image.
    const int top = std::max(0, (area.height() / 2) - half);
    const int bottom = std::min(area.height() - 1, (area.height() / 2) + half);
    std::vector<QColor> colours;
    for (const bool underPointer : {false, true}) {
        option.state.setFlag(QStyle::State_MouseOver, underPointer);
        QImage face(area, QImage::Format_ARGB32_Premultiplied);
        // The window colour goes underneath, so translucent parts of the bevel blend as they would
        // on screen.
        face.fill(palette().color(QPalette::Window));
        QPainter painter(&face);
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        painter.end();
        for (int y = top; y <= bottom; ++y) {
            const QColor colour = face.pixelColor(area.width() / 2, y);
            // Duplicates are skipped, so each distinct colour is passed once to the contrast
            // check.
            if (std::find(colours.begin(), colours.end(), colour) == colours.end()) colours.push_back(colour);
        }
    }
    return colours;
}

void DestructiveButton::recolour() {
    if (recolouring_) return;
    recolouring_ = true;
    const std::vector<QColor> faces = faceColours();
    const QColor red = Contrast::readableOn(settings_style::red(), faces, Contrast::textMinimum);
    QPalette own = palette();
    // Setting the palette only on a real change avoids a needless PaletteChange and repaint.
    if (own.color(QPalette::Active, QPalette::ButtonText) != red ||
        own.color(QPalette::Inactive, QPalette::ButtonText) != red) {
        // Only the enabled groups: a disabled button keeps the scheme's disabled text.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) own.setColor(group, QPalette::ButtonText, red);
        setPalette(own);
    }
    recolouring_ = false;
}

}  // namespace corvanta
