#pragma once
// What the backup sheet holds while it is open: the chosen format, the backup password and
// its confirmation, the failure text shown in the sheet, and how many items the backup leaves
// out because they cannot be shown. It asks the session for the
// export; choosing where to save and writing the file are the sheet's. Every setter notifies
// only when the value changes.

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vaultstore {
class AppSession;
}

namespace corvanta {

/// "corvanta_export_" + the date of `date` in UTC as yyyyMMdd + ".json".
QString exportFileName(davivived::Instant date);
/// Whether `name` has the form of `exportFileName` of some day (any eight digits).
bool isExportFileName(std::string_view name) noexcept;

class BackupSheetModel final : public QObject {
    Q_OBJECT

public:
    enum class Choice { encrypted, unencrypted };
    Q_ENUM(Choice)

    /// The one text for every way the session can fail to make the export.
    static constexpr const char* kCreateFailedMessage = "Could not create the backup.";
    /// What the sheet says, in place of everything else, when an organisation forbids exports.
    static constexpr const char* kExportRefusedMessage = "Your organisation does not allow exporting the vault.";
    /// What the sheet says to a person who belongs to an organisation.
    static constexpr const char* kSharedItemsNote =
        "Shared items are not included; an organisation's items are exported by its administrators.";

    explicit BackupSheetModel(QObject* parent = nullptr);
    ~BackupSheetModel() override;

    Choice choice() const noexcept { return choice_; }
    void setChoice(Choice choice);
    /// The backup password (a secret, kept in wiped memory).
    std::string_view password() const noexcept { return password_; }
    void setPassword(std::string_view password);
    std::string_view confirm() const noexcept { return confirm_; }
    void setConfirm(std::string_view confirm);
    const std::optional<QString>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<QString> message);

    /// How many items of the vault are stored in a form this client cannot show (and so are
    /// not in the backup); the sheet keeps it as the vault's count.
    std::size_t unshownItems() const noexcept { return unshownItems_; }
    void setUnshownItems(std::size_t count);
    /// What the sheet says of those items before anything is written; nothing when none.
    std::optional<QString> unshownNote() const;

    /// Unencrypted: always. Encrypted: a non-empty password that equals its confirmation
    /// exactly (no trimming, no strength rule).
    bool canSave() const noexcept;

    using BackupDone = std::function<void(std::optional<davivived::SecureBytes>)>;
    /// Clears the failure text and asks the session for the export in the chosen format;
    /// `done` gets the bytes, or nothing after setting the failure text. `done` is called
    /// later, from the event loop, and not at all once the model is gone. While an
    /// organisation forbids exports the session is not asked and `done` gets nothing at once.
    void makeBackup(vaultstore::AppSession& session, BackupDone done);

signals:
    void choiceChanged();
    void passwordChanged();
    void confirmChanged();
    void errorMessageChanged();
    void unshownItemsChanged();
    /// canSave() may have changed (after any of the three inputs changed).
    void canSaveChanged();

private:
    void setCanSave();

    Choice choice_ = Choice::encrypted;
    davivived::SecureString password_;
    davivived::SecureString confirm_;
    std::optional<QString> errorMessage_;
    std::size_t unshownItems_ = 0;
    bool canSave_ = false;
};

}  // namespace corvanta
