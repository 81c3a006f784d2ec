#pragma once
// The controls that ask for a code, as the login's code page and the editor's code prompt both
// lay them out: the line naming the method, the "Verification code" field, "Remember me", the
// sentence under the field (a failure in red, news in the text colour), "Continue", "Send
// again" and "Use another method" with its menu. `show` draws a DeviceVerificationModel on
// them; each screen places them and draws its own heading.

class QCheckBox;
class QLabel;
class QMenu;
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

    /// Shows the model's step: the line, which controls it offers, which of them work now (while
    /// a code or a request is in flight only "Cancel" does; the field keeps its text), and the
    /// sentence.
    void show(const DeviceVerificationModel& model) const;
    /// Lists the model's methods in the menu, the one shown checked; picking one shows it.
    void fillMethods(DeviceVerificationModel& model) const;
};

}  // namespace corvanta
