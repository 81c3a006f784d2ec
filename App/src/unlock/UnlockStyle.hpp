#pragma once
// What the login and lock screens draw alike: the session's message in red, the prominent
// button.

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/text/Contrast.hpp"
#include "corvanta/text/ErrorText.hpp"

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>

#include <cmath>

namespace corvanta {

/// What a disabled button's text still reads on its face: faint, yet there.
inline constexpr double kDisabledTextMinimum = 2.0;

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

/// The colours of the screen's main button in the scheme of `palette`.
struct ProminentColors {
    QColor face;
    QColor text;
    QColor pressedFace;
    QColor disabledFace;
    QColor disabledText;
};

inline ProminentColors prominentColors(const QPalette& palette) {
    const auto blend = [](const QColor& from, const QColor& to, double amount) {
        const auto channel = [amount](int a, int b) { return static_cast<int>(std::lround(a + ((b - a) * amount))); };
        return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                      channel(from.blue(), to.blue()));
    };
    ProminentColors colors;
    colors.face = palette.color(QPalette::Active, QPalette::Highlight);
    // The scheme's text on the accent where it reads as small text must, else the text the
    // accent itself calls for: on a bright accent, dark text.
    colors.text = Contrast::readableOnFill(palette.color(QPalette::Active, QPalette::HighlightedText), colors.face,
                                           Contrast::smallTextTarget);
    // Pressed, the face moves away from its text.
    const bool darkText = Contrast::ratio(colors.text, Qt::black) < Contrast::ratio(colors.text, Qt::white);
    colors.pressedFace = blend(colors.face, darkText ? QColor(Qt::white) : QColor(Qt::black), 0.15);
    // Disabled, the face sinks most of the way into the window, in either scheme, so that it
    // stands out less than the face that can be pressed; its text is the scheme's disabled text,
    // faint but still there.
    colors.disabledFace = blend(colors.face, palette.color(QPalette::Active, QPalette::Window), 0.6);
    colors.disabledText = Contrast::readableOnFill(
        Contrast::over(palette.color(QPalette::Disabled, QPalette::ButtonText), colors.disabledFace),
        colors.disabledFace, kDisabledTextMinimum);
    return colors;
}

/// The screen's main button: filled with the accent, rounded, its text in the colour that
/// reads on the accent; disabled, a face faded into the window. Chosen again at every change of
/// palette or style, as a switch of scheme brings another accent and window.
inline void styleProminentButton(QPushButton* button) {
    button->setMinimumHeight(30);
    const auto apply = [button = QPointer<QPushButton>(button)] {
        if (button.isNull()) return;
        // The scheme's palette: the button's own carries the colours its style sheet sets.
        const ProminentColors colors = prominentColors(QApplication::palette());
        const QString sheet = QStringLiteral(
                                  "QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                  " padding: 6px 18px; font-weight: 600; }"
                                  "QPushButton:pressed { background: %3; }"
                                  "QPushButton:disabled { background: %4; color: %5; }")
                                  .arg(colors.face.name(), colors.text.name(), colors.pressedFace.name(),
                                       colors.disabledFace.name(), colors.disabledText.name());
        if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
    };
    apply();
    // A widget with a style sheet hears of a new style, not of a new palette: its parent does.
    DisplayStyle::whenRestyled(button, apply);
    if (QWidget* parent = button->parentWidget()) DisplayStyle::whenRestyled(parent, apply);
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
