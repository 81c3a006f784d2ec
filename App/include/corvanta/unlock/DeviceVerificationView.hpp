#pragma once
// The page a login shows when the server asks for a code: the login screen's frame with the
// heading ("Verify this device", or "Two-step login"), the line naming where the code comes
// from, the "Verification code" field (focused; Return continues), for a two-step login the
// "Remember me" box, the sentence under the field, and "Cancel" (Escape too), "Send again" (a
// mailed code; while it rests it says for how long) and "Continue" (default), then "Use another
// method" (a menu of the two-step methods offered, when there are several). Tab runs in that
// order, as the page reads. It draws its model; the code itself lives only in the field and in
// the request that carries it.

#include <QWidget>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace vaultstore {
class AppSession;
}

namespace corvanta {

struct CodeStepControls;
class DeviceVerificationModel;
class OutlinedTextField;
class PreAuthScaffold;

class DeviceVerificationView final : public QWidget {
    Q_OBJECT

public:
    explicit DeviceVerificationView(vaultstore::AppSession& session, QWidget* parent = nullptr);
    ~DeviceVerificationView() override;

    DeviceVerificationModel& model() const { return *model_; }
    PreAuthScaffold* scaffold() const { return scaffold_; }
    QLabel* instructionLabel() const { return instruction_; }
    OutlinedTextField* codeField() const { return code_; }
    /// The sentence under the field: a failure in red, news in the text colour.
    QLabel* messageLabel() const { return message_; }
    QLabel* noticeLabel() const { return notice_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* sendAgainButton() const { return sendAgain_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* rememberBox() const { return remember_; }
    /// "Use another method", whose menu lists the methods offered.
    QPushButton* otherMethodButton() const { return otherMethod_; }
    QMenu* methodMenu() const { return methods_; }

    /// Empties the field (a new pending login starts with nothing typed) and focuses it.
    void reset();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CodeStepControls controls() const;
    void update();

    DeviceVerificationModel* model_ = nullptr;
    PreAuthScaffold* scaffold_ = nullptr;
    QLabel* instruction_ = nullptr;
    OutlinedTextField* code_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* sendAgain_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QPushButton* otherMethod_ = nullptr;
    QMenu* methods_ = nullptr;
};

}  // namespace corvanta
