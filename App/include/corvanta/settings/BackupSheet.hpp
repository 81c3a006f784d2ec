#pragma once
// The sheet that writes the whole vault to a file the user picks: the format (a
// password-protected export, or a plain one with a warning), the backup password twice, the
// failure text, and Cancel / Save…. Saving asks the session for the export, asks where to
// save (proposing "corvanta_export_<UTC date>.json"), then writes the file atomically,
// created 0600 since a plain export holds every password in clear, and sweeps from that
// folder what killed backups of the default name left, of any day. A failure keeps the sheet
// open with its text; a cancelled file dialog keeps it open and silent. Open it with open().
// Shared items are never exported: a person in an organisation is told so, and while an
// organisation forbids exports the sheet says only that, with Cancel alone. Items stored in a
// form the vault cannot show are not in a backup either, and the sheet says how many.

#include "corvanta/settings/BackupSheetModel.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vaultstore {
class AppSession;
}

namespace corvanta {

class SaveFileChooser;

class BackupSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 380;
    static constexpr int kPadding = 20;
    static constexpr int kSpacing = 14;

    /// What the sheet needs besides the session; each part left empty takes the live one
    /// (Qt's file dialog, the system clock).
    struct Services {
        std::shared_ptr<SaveFileChooser> chooser;
        std::function<davivived::Instant()> now;
    };

    explicit BackupSheet(vaultstore::AppSession& session, Services services = {}, QWidget* parent = nullptr);
    ~BackupSheet() override;

    BackupSheetModel& model() const { return *model_; }

    QLabel* titleLabel() const { return title_; }
    QPushButton* encryptedSegment() const { return encrypted_; }
    QPushButton* unencryptedSegment() const { return unencrypted_; }
    QLabel* warningLabel() const { return warning_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* confirmField() const { return confirm_; }
    QLabel* passwordNote() const { return note_; }
    QLabel* errorLabel() const { return error_; }
    /// Shown to a person who belongs to an organisation.
    QLabel* sharedNote() const { return sharedNote_; }
    /// Shown when the vault holds items stored in a form this client cannot show, which the
    /// backup leaves out.
    QLabel* unshownNote() const { return unshownNote_; }
    /// Shown, in place of the format, the passwords and Save…, while exports are forbidden.
    QLabel* refusalLabel() const { return refusal_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    /// True from "Save…" until the file is written or the flow stops.
    bool isSaving() const noexcept { return saving_; }

    /// Runs the save flow (what "Save…" does): the master password first (a backup holds
    /// every secret of the vault in one file), then the export and the file dialog. A wrong
    /// password writes nothing; a cancelled prompt keeps the sheet as it was.
    void save();
    /// What the master-password prompt of "Save…" says.
    static QString confirmationSentence();
    /// The prompt while it is open.
    QDialog* confirmationPrompt() const { return prompt_.data(); }

signals:
    /// The flow stopped without closing the sheet (a failure or a cancelled file dialog).
    void saveStopped();

private:
    void update();
    void exportBackup();
    void backupMade(std::optional<davivived::SecureBytes> backup);
    void fileChosen(const std::optional<QString>& path);
    void write(const QString& path);
    void stop();

    vaultstore::AppSession& session_;
    Services services_;
    BackupSheetModel* model_;
    davivived::SecureBytes pending_;
    bool saving_ = false;
    QPointer<QDialog> prompt_;

    QLabel* title_ = nullptr;
    QPushButton* encrypted_ = nullptr;
    QPushButton* unencrypted_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QLabel* warning_ = nullptr;
    QWidget* encryptedRows_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* picker_ = nullptr;
    QLabel* sharedNote_ = nullptr;
    QLabel* unshownNote_ = nullptr;
    QLabel* refusal_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace corvanta
