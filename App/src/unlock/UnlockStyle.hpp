#pragma once
// What the login and lock screens draw alike: the session's message in red, the prominent
// button.

#include "corvanta/display/DisplayStyle.hpp"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace corvanta {

/// The system red, a little lighter on a dark window so that it stays readable.
inline QColor errorRed(const QWidget* widget) {
    const bool dark = widget->palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x00, 0x15);
}

/// A label for the session's message: red, callout font, wrapped, centred, plain text.
inline void styleErrorLabel(QLabel* label) {
    label->setObjectName(QStringLiteral("errorMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    DisplayStyle::apply(label, DisplayStyle::TextStyle::callout);
    DisplayStyle::setTextColor(label, errorRed(label));
    label->hide();
}

/// The screen's main button: filled with the accent colour, white text, rounded.
inline void styleProminentButton(QPushButton* button) {
    const QColor accent = DisplayStyle::accent();
    button->setMinimumHeight(30);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 6px 18px; font-weight: 600; }"
                                         "QPushButton:pressed { background: %2; }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(accent.name(), accent.darker(120).name(), accent.lighter(160).name(),
                                   QColor(255, 255, 255, 200).name(QColor::HexArgb)));
}

/// A secondary button: outlined, rounded, with room around its text.
inline void styleBorderedButton(QPushButton* button) {
    button->setMinimumHeight(28);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 6px;"
                       " padding: 5px 14px; background: palette(button); }"
                       "QPushButton:pressed { background: palette(midlight); }"));
}

}  // namespace corvanta
