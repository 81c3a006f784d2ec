#pragma once
// The controls that ask for a code, as the login's code page and the editor's code prompt both
// lay them out: the line naming the method, the "Verification code" field, "Remember me", the
// sentence under the field (a failure in red, news in the text colour), "Continue", "Send
// again" and "Use another method" with its menu. `wire` ties them to a DeviceVerificationModel
// the same way on both screens; each screen places them, draws its own heading and says what
// "Cancel" does.

#include <functional>

class QCheckBox;
class QLabel;
class QMenu;
class QObject;
class QPushButton;

namespace corvanta {

class DeviceVerificationModel;
class OutlinedTextField;

struct CodeStepControls {
    QLabel* instruction = nullptr;
    OutlinedTextField* code = nullptr;
    QCheckBox* remember = nullptr;
    QLabel* message = nullptr;
    QLabel* notice = nullptr;
    QPushButton* proceed = nullptr;
    QPushButton* sendAgain = nullptr;
    QPushButton* otherMethod = nullptr;
    QMenu* methods = nullptr;

    /// Ties the controls to `model` (its news reaches them while `owner`, their screen, lives;
    /// their presses reach it while it lives): every change of the model or of the field shows
    /// the model again (then calls `shown`, for the screen's heading); a new step or method
    /// empties the field and lists the methods again; a refused code empties the field and puts
    /// the focus there; "Continue" sends the code with "Remember me" as ticked; "Send again"
    /// asks for a new code and puts the focus back in the field, where the next key belongs
    /// (the button rests now). Shows the model once before it returns.
    void wire(DeviceVerificationModel& model, QObject* owner, std::function<void()> shown = {}) const;

    /// Shows the model's step: the line, which controls it offers, which of them work now (while
    /// a code or a request is in flight only "Cancel" does; the field keeps its text), "Remember
    /// me" as the model has it, "Send again" with its rest, and the sentence.
    void show(const DeviceVerificationModel& model) const;
    /// Lists the model's methods in the menu, the one shown checked; picking one shows it.
    void fillMethods(DeviceVerificationModel& model) const;
};

}  // namespace corvanta
