#pragma once
// What the login and lock screens draw alike: the session's message in red, the prominent
// button.

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/text/ErrorText.hpp"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace corvanta {

/// Draws a widget's text in the error red for the window it sits on, chosen again at every change
/// of palette or style, so that a screen left open across a switch of scheme reads as one built in
/// the new scheme.
inline void followErrorRed(QWidget* widget) {
    const auto apply = [widget] { ErrorText::apply(widget, widget->palette()); };
    apply();
    DisplayStyle::whenRestyled(widget, apply);
}

/// A label for the session's message: red, callout font, wrapped, centred, plain text.
inline void styleErrorLabel(QLabel* label) {
    label->setObjectName(QStringLiteral("errorMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    DisplayStyle::apply(label, DisplayStyle::TextStyle::callout);
    followErrorRed(label);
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
