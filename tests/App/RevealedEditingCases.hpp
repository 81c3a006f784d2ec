#pragma once
// Key sequences that a revealed secret entry must answer exactly as a plain QLineEdit given the
// same keys on the same platform: texts holding characters of more than one UTF-16 unit (an
// emoji outside the BMP, a letter followed by a combining accent), walked over, selected and
// deleted by character, and right-to-left text, whose Right key steps backwards. Each sequence
// is followed by a Backspace, compared again.

#include <QLineEdit>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace corvanta::testing {

/// One key press, or, when `typed` is not empty, that text typed.
struct KeyStep {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString typed;
};

inline KeyStep press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {key, modifiers, {}};
}
inline KeyStep shift(Qt::Key key) {
    return press(key, Qt::ShiftModifier);
}
inline KeyStep type(const QString& text) {
    return {Qt::Key_unknown, Qt::NoModifier, text};
}

struct EditingCase {
    const char* name;
    QString text;
    std::vector<KeyStep> steps;
};

inline std::vector<EditingCase> revealedEditingCases() {
    const QString emoji = QStringLiteral("a\U0001F600b");      // a, grinning face (two units), b
    const QString emojiLast = QStringLiteral("pw\U0001F600");  // ends with the two units
    const QString accent = QStringLiteral("cafe\u0301");       // e and a combining acute: one character
    const QString twoEmoji = QStringLiteral("\U0001F600\U0001F601");
    const KeyStep home = press(Qt::Key_Home);
    const KeyStep end = press(Qt::Key_End);
    const KeyStep left = press(Qt::Key_Left);
    const KeyStep right = press(Qt::Key_Right);
    const KeyStep del = press(Qt::Key_Delete);
    return {
        {"Left twice from the end, then type", emoji, {end, left, left, type(QStringLiteral("x"))}},
        {"Right over the emoji", emoji, {home, right, right}},
        {"Delete the emoji", emoji, {home, right, del}},
        {"Delete the accented letter", QStringLiteral("cafe\u0301s"), {home, right, right, right, del}},
        {"Shift+Left selects the emoji", emojiLast, {end, shift(Qt::Key_Left)}},
        {"Shift+Right twice selects a and the emoji", emoji, {home, shift(Qt::Key_Right), shift(Qt::Key_Right)}},
        {"Shift+Right then Delete", emoji, {home, right, shift(Qt::Key_Right), del}},
        {"Left onto the accented letter, then type", accent, {end, left, type(QStringLiteral("x"))}},
        {"Shift+Left over the accented letter", accent, {end, shift(Qt::Key_Left), shift(Qt::Key_Left)}},
        {"Left and Right over a selection", emoji, {end, shift(Qt::Key_Left), shift(Qt::Key_Left), left, right}},
        {"Right over a backward selection", emoji, {end, shift(Qt::Key_Left), shift(Qt::Key_Left), right}},
        {"Left over a forward selection", twoEmoji, {home, shift(Qt::Key_Right), left}},
        {"Shift+Home then Shift+End", twoEmoji, {end, left, shift(Qt::Key_Home), shift(Qt::Key_End)}},
        {"Shift+End from inside, then Delete", twoEmoji, {home, right, shift(Qt::Key_End), del}},
        {"Home, End and Backspace", emoji, {home, end, press(Qt::Key_Backspace), home}},
        {"Right-to-left text", QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), {right, shift(Qt::Key_Right), right, left}},
        {"Right-to-left text, words",
         QStringLiteral("\u05E9\u05DC \u05D5\u05DD"),
         {press(Qt::Key_Right, Qt::ControlModifier)}},
    };
}

inline void applySteps(QLineEdit* entry, const std::vector<KeyStep>& steps) {
    for (const KeyStep& step : steps) {
        if (step.typed.isEmpty())
            QTest::keyClick(entry, step.key, step.modifiers);
        else
            QTest::keyClicks(entry, step.typed);
    }
}

/// What the user sees of an entry: its text, cursor and selection.
struct EntryState {
    QString text;
    int cursor = 0;
    QString selected;
    int selectionStart = -1;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    bool operator==(const EntryState&) const = default;
};

inline EntryState stateOf(const QLineEdit* entry) {
    return {entry->text(), entry->cursorPosition(), entry->selectedText(), entry->selectionStart(),
            entry->layoutDirection()};
}

// Every UTF-16 unit in hex, so that a lone surrogate shows in a failure.
inline std::string unitsOf(const QString& text) {
    std::string out = "\"" + text.toStdString() + "\" [";
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0) out += ' ';
        out += QString::number(text.at(i).unicode(), 16).toStdString();
    }
    return out + "]";
}

inline void PrintTo(const EntryState& state, std::ostream* os) {
    *os << "text " << unitsOf(state.text) << ", cursor " << state.cursor << ", selected " << unitsOf(state.selected)
        << " from " << state.selectionStart
        << (state.direction == Qt::RightToLeft ? ", right to left" : ", left to right");
}

}  // namespace corvanta::testing
