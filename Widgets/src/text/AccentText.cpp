/*
 * Derives the accent text colour from the palette's Highlight and shifts it toward white or black
 * with Contrast::smallTextOn until it reads as small text on the chosen ground role. It then
 * writes that colour into three text roles of the widget for the Active and Inactive groups.
 */
#include "corvanta/text/AccentText.hpp"

#include "corvanta/text/Contrast.hpp"

#include <QWidget>

namespace corvanta {

QColor AccentText::color(const QPalette& palette, QPalette::ColorRole ground, QPalette::ColorGroup group) {
    return Contrast::smallTextOn(palette.color(group, QPalette::Highlight), palette.color(group, ground));
}

void AccentText::apply(QWidget* widget, const QPalette& source, QPalette::ColorRole ground) {
    QPalette own = widget->palette();
    bool changed = false;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor accent = color(source, ground, group);
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            if (own.color(group, role) == accent) continue;
            own.setColor(group, role, accent);
            changed = true;
        }
    }
    // The widget's palette is set only when some role changed, so an unchanged accent causes no
    // palette update.
    if (changed) widget->setPalette(own);
}

}  // namespace corvanta
