/*
 * Holds the state of a backup form: encrypted or unencrypted, a password and its confirmation, an
 * error text and a count of items left out. Each setter emits its change signal only when the
 * value really changes, and the ones that affect saving also recompute whether saving is possible.
 * makeBackup asks the session for a backup in the chosen format and passes the bytes, or nullopt
 * on refusal or failure, to a callback. Export file names are built and recognised here as prefix,
 * eight date digits and extension.
 */
#include "corvanta/settings/BackupSheetModel.hpp"

#include "vaultstore/session/AppSession.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace corvanta {

namespace {

// An export's file name is this prefix, the date as YYYYMMDD and this extension.
constexpr std::string_view kExportPrefix = "corvanta_export_";
constexpr std::string_view kExportExtension = ".json";

// Passes the view's exact pointer and length, so the text needs no terminating null.
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Each date field is zero-padded to a fixed width, so month 3 and day 5 become "0305" and the name
// always has eight digits between prefix and extension.
QString exportFileName(davivived::Instant date) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(date)};
    const QString digits = QStringLiteral("%1%2%3")
                               .arg(static_cast<int>(day.year()), 4, 10, QLatin1Char('0'))
                               .arg(static_cast<unsigned>(day.month()), 2, 10, QLatin1Char('0'))
                               .arg(static_cast<unsigned>(day.day()), 2, 10, QLatin1Char('0'));
    return latin1(kExportPrefix) + digits + latin1(kExportExtension);
}

// Checks only the shape of the name: the length must be 16 + 8 + 5 = 29, with the prefix at the
// front, the extension at the end and eight ASCII digits between. The digits are not checked as a
// real calendar date.
bool isExportFileName(std::string_view name) noexcept {
    constexpr std::string_view prefix = kExportPrefix;
    constexpr std::string_view extension = kExportExtension;
    constexpr std::size_t dateLength = 8;
    if (name.size() != prefix.size() + dateLength + extension.size() || !name.starts_with(prefix) ||
        !name.ends_with(extension)) {
        return false;
    }
    // Cannot throw here, because the length test above guarantees the substring is in range.
    const auto date = name.substr(prefix.size(), dateLength);
    return std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
}

BackupSheetModel::BackupSheetModel(QObject* parent) : QObject(parent) {}

BackupSheetModel::~BackupSheetModel() = default;

void BackupSheetModel::setChoice(Choice choice) {
    // Returning early on an equal value keeps views from reacting to changes that did not happen.
    if (choice == choice_) return;
    choice_ = choice;
    emit choiceChanged();
    // Choosing unencrypted makes saving possible at once, whatever the fields hold.
    setCanSave();
}

void BackupSheetModel::setPassword(std::string_view password) {
    if (password == std::string_view(password_)) return;
    password_.assign(password);
    emit passwordChanged();
    setCanSave();
}

void BackupSheetModel::setConfirm(std::string_view confirm) {
    if (confirm == std::string_view(confirm_)) return;
    confirm_.assign(confirm);
    emit confirmChanged();
    setCanSave();
}

// Two empty optionals compare equal, so clearing an error that is already clear emits nothing.
void BackupSheetModel::setErrorMessage(std::optional<QString> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void BackupSheetModel::setUnshownItems(std::size_t count) {
    if (count == unshownItems_) return;
    unshownItems_ = count;
    emit unshownItemsChanged();
}

std::optional<QString> BackupSheetModel::unshownNote() const {
    // Returns nullopt for zero, so callers show no note at all.
    if (unshownItems_ == 0) return std::nullopt;
    // Worded as the vault browser's line on the same items.
    if (unshownItems_ == 1)
        return QStringLiteral("1 item stored in a form Corvanta cannot show yet is not in this backup.");
    return QStringLiteral("%1 items stored in a form Corvanta cannot show yet are not in this backup.")
        .arg(static_cast<qulonglong>(unshownItems_));
}

// Computes the live answer. canSave_ holds the last value that was announced.
bool BackupSheetModel::canSave() const noexcept {
    if (choice_ == Choice::unencrypted) return true;
    // An encrypted backup needs a non-empty password and a confirmation that matches it byte for
    // byte.
    return !password_.empty() && std::string_view(password_) == std::string_view(confirm_);
}

// The signal fires only when the result flips. For example, the keystroke that makes the
// confirmation match turns false into true once, and later equal edits emit nothing.
void BackupSheetModel::setCanSave() {
    const bool now = canSave();
    if (now == canSave_) return;
    canSave_ = now;
    emit canSaveChanged();
}

void BackupSheetModel::makeBackup(vaultstore::AppSession& session, BackupDone done) {
    // A refused export calls done with nullopt, leaves the error text untouched and never contacts
    // the session.
    if (!session.exportAllowed()) {
        if (done) done(std::nullopt);
        return;
    }
    // Clears an error left from an earlier attempt before the new one starts.
    setErrorMessage(std::nullopt);
    vaultstore::BackupFormat format = choice_ == Choice::encrypted ? vaultstore::BackupFormat::encrypted(password_)
                                                                   : vaultstore::BackupFormat::plaintext();
    // The QPointer makes a reply that arrives after this model is destroyed do nothing, and done
    // is then never called.
    session.makeBackup(std::move(format), [self = QPointer<BackupSheetModel>(this), done = std::move(done)](
                                              std::exception_ptr error, davivived::SecureBytes data) mutable {
        if (!self) return;
        if (error) {
            // Which step failed is not the user's concern; every failure reads the same.
            self->setErrorMessage(QString::fromLatin1(kCreateFailedMessage));
            if (done) done(std::nullopt);
            return;
        }
        // Success leaves the error text cleared, as set before the request.
        if (done) done(std::move(data));
    });
}

}  // namespace corvanta
