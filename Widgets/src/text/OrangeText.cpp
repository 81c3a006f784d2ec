#include "corvanta/text/OrangeText.hpp"

#include "corvanta/text/Contrast.hpp"

namespace corvanta {

QColor OrangeText::system() {
    return {0xe6, 0x7e, 0x00};
}

QColor OrangeText::color(const QPalette& palette) {
    // The grounds text is drawn on: the window, group boxes and alternate rows, fields and lists.
    const QColor grounds[] = {palette.color(QPalette::Window), palette.color(QPalette::AlternateBase),
                              palette.color(QPalette::Base)};
    return Contrast::readableOn(system(), grounds, Contrast::textMinimum);
}

void OrangeText::apply(QWidget* widget, const QPalette& palette) {
    Contrast::useTextColor(widget, color(palette));
}

}  // namespace corvanta
