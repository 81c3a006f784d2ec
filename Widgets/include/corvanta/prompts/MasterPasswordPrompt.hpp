#pragma once
// The small prompt that asks for the master password again before the secrets of an item that
// asks for it show (and before a backup is written): a bold heading, the sentence, a secret
// field, and "Cancel" and "Continue" (the default) at the end of the button row, as the editor's
// prompts have them. "Continue" hands the typed password, moved into wiped memory and taken out
// of the field, to the owner's check, which may take a second or more (an Argon2id account):
// meanwhile the prompt shows that it is busy and takes no other answer. A wrong password reads
// "Incorrect master password." and the prompt stays; a right one closes it (accepted) after
// `confirmed`. The prompt decides nothing itself: the owner's check does.

#include "davivived/core/Bytes.hpp"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvanta {

class ApplicationActivity;
class OutlinedTextField;

class MasterPasswordPrompt final : public QDialog {
    Q_OBJECT

public:
    /// What the owner's check answers.
    enum class Answer {
        /// The password is the account's: `confirmed`, then the prompt closes.
        confirmed,
        /// It is not: "Incorrect master password." and the prompt stays, its field empty.
        incorrect,
        /// The check no longer counts (the vault locked meanwhile): the prompt closes, rejected.
        dropped,
        /// The check could not be made: "Could not check the master password." and the prompt
        /// stays, its field empty.
        failed,
    };
    /// Checks `password` and calls `answer` once, later, on the interface thread.
    using Check = std::function<void(davivived::SecureString password, std::function<void(Answer)> answer)>;

    /// The sentence of an item that asks for the master password.
    static QString itemSentence();
    static QString incorrectSentence();
    static QString failedSentence();

    /// `sentence`: what the prompt asks it for (itemSentence for an item's secrets).
    MasterPasswordPrompt(Check check, const QString& sentence, QWidget* parent = nullptr,
                         ApplicationActivity* activity = nullptr);
    ~MasterPasswordPrompt() override;

    bool isBusy() const { return busy_; }

    QLabel* heading() const { return heading_; }
    QLabel* sentence() const { return sentence_; }
    OutlinedTextField* field() const { return field_; }
    /// "Incorrect master password." after a wrong answer, failedSentence after a check that
    /// could not be made; hidden otherwise.
    QLabel* message() const { return message_; }
    /// Shown while the check runs.
    QProgressBar* busyIndicator() const { return busyIndicator_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* continueButton() const { return continue_; }

    /// What "Continue" does: nothing while busy or with an empty field.
    void submit();

signals:
    /// The password was confirmed; the prompt closes right after.
    void confirmed();
    /// The check no longer counted (see Answer::dropped); the prompt closes, rejected, right after.
    void dropped();

protected:
    void changeEvent(QEvent* event) override;

private:
    void setBusy(bool busy);
    void updateContinue();
    void answered(Answer answer);

    Check check_;
    bool busy_ = false;
    QLabel* heading_ = nullptr;
    QLabel* sentence_ = nullptr;
    OutlinedTextField* field_ = nullptr;
    QLabel* message_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* continue_ = nullptr;
};

}  // namespace corvanta
