/*
 * Picks a red for error text, brighter on dark grounds and deeper on light ones, and lets
 * Contrast::smallTextOn shift it until it reads as small text on that ground. apply writes the
 * result into a widget's three text roles.
 */
#include "corvanta/text/ErrorText.hpp"

#include "corvanta/text/Contrast.hpp"

#include <QWidget>

namespace corvanta {

QColor ErrorText::color(const QPalette& palette) {
    return colorOn(palette.color(QPalette::Window));
}

QColor ErrorText::colorOn(const QColor& ground) {
    const QColor red = ground.lightnessF() < 0.5F ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x00, 0x15);
    // Messages and links in red are small text.
    return Contrast::smallTextOn(red, ground);
}

void ErrorText::apply(QWidget* widget, const QPalette& palette) {
    apply(widget, palette.color(QPalette::Window));
}

void ErrorText::apply(QWidget* widget, const QColor& ground) {
    const QColor red = colorOn(ground);
    QPalette own = widget->palette();
    // Returns early when all three roles already hold this red, so the palette is set only on a
    // change.
    if (own.color(QPalette::WindowText) == red && own.color(QPalette::Text) == red &&
        own.color(QPalette::ButtonText) == red) {
        return;
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) own.setColor(role, red);
    widget->setPalette(own);
}

}  // namespace corvanta
