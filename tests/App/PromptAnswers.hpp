#pragma once
// Answering the master-password prompt as a person does: type into its field and press
// "Continue" (or "Cancel"), for the tests of every surface that asks for it.

#include "EventLoopWait.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/prompts/MasterPasswordPrompt.hpp"

#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace corvanta::testing {

/// The prompt open among `over`'s children now (nullptr when none is): a prompt opens within
/// the click that asks for it, so this also tells that a click asked for nothing.
inline MasterPasswordPrompt* shownPrompt(const QWidget* over) {
    MasterPasswordPrompt* found = nullptr;
    for (auto* prompt : over->findChildren<MasterPasswordPrompt*>()) {
        if (prompt->isVisible()) found = prompt;
    }
    return found;
}

/// The open prompt among `over`'s children (nullptr when none opens within the wait).
inline MasterPasswordPrompt* openPrompt(const QWidget* over) {
    MasterPasswordPrompt* found = nullptr;
    waitUntil([&] {
        found = shownPrompt(over);
        return found != nullptr;
    });
    return found;
}

/// Puts `password` into the open prompt over `over` (as a paste does: the fixture's password is
/// no text QTest can type key by key) and presses "Continue"; false when no prompt was open.
inline bool answerPrompt(const QWidget* over, const QString& password) {
    MasterPasswordPrompt* prompt = openPrompt(over);
    if (prompt == nullptr) return false;
    prompt->field()->setText(password);
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    return true;
}

}  // namespace corvanta::testing
