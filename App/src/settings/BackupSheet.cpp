/*
 * A dialog that exports the vault as a backup file, either encrypted with a typed password or
 * plain. BackupSheetModel holds the choice, the typed passwords, any error and whether a save is
 * possible; each change it signals runs update(), which derives every widget's visibility from the
 * model and from whether the session allows export. A save runs in steps: an optional
 * master-password check, then makeBackup, then the file chooser, then an atomic write. While one
 * is in flight, saving_ blocks a second, and pending_ holds the backup bytes between steps. Every
 * step that ends early goes through stop().
 */
#include "corvanta/settings/BackupSheet.hpp"

#include "SettingsStyle.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/RepromptGate.hpp"
#include "corvanta/icons/Icons.hpp"
#include "corvanta/settings/SaveFileChooser.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include <QButtonGroup>
#include <QByteArray>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>

namespace corvanta {

namespace {

constexpr const char* kWarning = "Every password in the vault will be readable in the file.";
constexpr const char* kPasswordNote =
    "Importing this backup requires the password. It is not stored anywhere — losing it makes the file unreadable.";
constexpr const char* kSaveFailedPrefix = "Could not save the file: ";

// The segment cannot become the default button, so Enter keeps going to Save. With tab-only focus,
// a click does not take focus from the password field.
QPushButton* segment(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The title serves as placeholder, accessible name and object name; the typed text is never
// echoed.
QLineEdit* secureField(const QString& title, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    field->setObjectName(title);
    return field;
}

// Hands the UTF-8 form of a typed secret to `use`, then wipes that copy.
template <typename Use>
void withUtf8(const QString& text, Use use) {
    // `use` must not keep the view it is given: the view points into `bytes`, which are wiped
    // straight after the call.
    QByteArray bytes = text.toUtf8();
    use(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    davivived::secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

// The system's description of a failed write, as one sentence.
QString describe(const std::exception& error) {
    // A StorageError with a nonzero error number gives the system's text for that number plus a
    // full stop; any other exception, or a zero number, gives the generic sentence.
    if (const auto* storage = dynamic_cast<const vaultstore::StorageError*>(&error)) {
        if (storage->errorNumber() != 0) return QString::fromLocal8Bit(std::strerror(storage->errorNumber())) + '.';
    }
    return QStringLiteral("The file could not be written.");
}

}  // namespace

BackupSheet::BackupSheet(vaultstore::AppSession& session, Services services, QWidget* parent)
    : QDialog(parent), session_(session), services_(std::move(services)), model_(new BackupSheetModel(this)) {
    // Defaults when the caller supplies none: the Qt save dialog, and the system clock cut to
    // milliseconds, which backupMade uses to name the file.
    if (!services_.chooser) services_.chooser = std::make_shared<QtSaveFileChooser>();
    if (!services_.now) {
        services_.now = [] {
            return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        };
    }
    setWindowTitle(QStringLiteral("Back Up Vault"));
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    title_ = new QLabel(QStringLiteral("Back Up Vault"), this);
    QFont titleFont = DisplayStyle::font(DisplayStyle::TextStyle::title3);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    column->addWidget(title_);

    // The format picker: two joined segments, one of them always chosen.
    refusal_ = new QLabel(QString::fromUtf8(BackupSheetModel::kExportRefusedMessage), this);
    // Shown only when the session refuses export (see update()); the picker, the fields and Save
    // are hidden then.
    refusal_->setWordWrap(true);
    DisplayStyle::apply(refusal_, DisplayStyle::TextStyle::callout);
    column->addWidget(refusal_);

    auto* picker = new QWidget(this);
    picker_ = picker;
    picker->setAccessibleName(QStringLiteral("Format"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    encrypted_ = segment(QStringLiteral("Encrypted"), picker);
    unencrypted_ = segment(QStringLiteral("Unencrypted"), picker);
    segments->addWidget(encrypted_);
    segments->addWidget(unencrypted_);
    auto* group = new QButtonGroup(picker);
    group->addButton(encrypted_);
    group->addButton(unencrypted_);
    // Exclusive, so checking one segment unchecks the other. The segments are marked from the
    // model's choice in update(), not from the group.
    group->setExclusive(true);
    column->addWidget(picker);
    connect(encrypted_, &QPushButton::clicked, this,
            [this] { model_->setChoice(BackupSheetModel::Choice::encrypted); });
    connect(unencrypted_, &QPushButton::clicked, this,
            [this] { model_->setChoice(BackupSheetModel::Choice::unencrypted); });

    warningRow_ = new QWidget(this);
    auto* warningLine = new QHBoxLayout(warningRow_);
    warningLine->setContentsMargins(0, 0, 0, 0);
    auto* warningIcon = new QLabel(warningRow_);
    warningIcon->setProperty(Icons::symbolProperty, QStringLiteral("exclamationmark.triangle.fill"));
    warning_ = new QLabel(QString::fromUtf8(kWarning), warningRow_);
    warning_->setWordWrap(true);
    DisplayStyle::apply(warning_, DisplayStyle::TextStyle::callout);
    // Deepened on a light window so that it reads; again after a switch of scheme.
    const auto colourWarning = [this, warningIcon] {
        const QColor orange = DisplayStyle::orangeText(palette());
        // Returns when the warning already has this colour, so a restyle that changes nothing sets
        // neither the text colour nor the icon again.
        if (warning_->palette().color(QPalette::WindowText) == orange) return;
        DisplayStyle::setTextColor(warning_, orange);
        warningIcon->setPixmap(
            Icons::pixmap(Icons::Symbol::exclamationTriangle, QSize(16, 16), orange, devicePixelRatioF()));
    };
    // Applied once now for the current palette, then again on each restyle of the sheet.
    colourWarning();
    DisplayStyle::whenRestyled(this, colourWarning);
    warningLine->addWidget(warningIcon, 0, Qt::AlignTop);
    warningLine->addWidget(warning_, 1);
    column->addWidget(warningRow_);

    // Hidden, not cleared, while the plain format is chosen: switching back shows what was typed.
    encryptedRows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(encryptedRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    password_ = secureField(QStringLiteral("Backup password"), encryptedRows_);
    confirm_ = secureField(QStringLiteral("Confirm password"), encryptedRows_);
    note_ = settings_style::footnote(QString::fromUtf8(kPasswordNote), encryptedRows_);
    rows->addWidget(password_);
    rows->addWidget(confirm_);
    rows->addWidget(note_);
    column->addWidget(encryptedRows_);
    // Each keystroke hands the model the whole field again, so the model always holds the current
    // text, never a partial edit.
    connect(password_, &QLineEdit::textChanged, this,
            [this](const QString& text) { withUtf8(text, [this](std::string_view v) { model_->setPassword(v); }); });
    connect(confirm_, &QLineEdit::textChanged, this,
            [this](const QString& text) { withUtf8(text, [this](std::string_view v) { model_->setConfirm(v); }); });

    sharedNote_ = settings_style::footnote(QString::fromUtf8(BackupSheetModel::kSharedItemsNote), this);
    column->addWidget(sharedNote_);

    unshownNote_ = settings_style::footnote(QString(), this);
    column->addWidget(unshownNote_);

    error_ = settings_style::failureText(this);
    column->addWidget(error_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Save…"), this);
    save_->setDefault(true);
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    column->addLayout(footer);
    // Escape rejects the dialog as Cancel does.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &BackupSheet::save);

    for (const auto signal : {&BackupSheetModel::choiceChanged, &BackupSheetModel::errorMessageChanged,
                              &BackupSheetModel::canSaveChanged, &BackupSheetModel::unshownItemsChanged}) {
        // Each of these model signals redraws the sheet through update(), so button clicks and
        // typing need no direct redraw.
        connect(model_, signal, this, &BackupSheet::update);
    }
    // A sync can bring or lift an organisation's rule, or change what cannot be shown, while
    // the sheet is open.
    model_->setUnshownItems(session_.sharing().unshownItems);
    connect(&session_, &vaultstore::AppSession::sharingChanged, this, [this] {
        model_->setUnshownItems(session_.sharing().unshownItems);
        update();
    });
    update();
    password_->setFocus();
}

BackupSheet::~BackupSheet() = default;

void BackupSheet::update() {
    // For example, with export allowed and the encrypted format chosen, the picker and the
    // password rows show and the warning hides. With export refused, only the refusal, any error
    // and Cancel remain.
    const bool allowed = session_.exportAllowed();
    const auto& sharing = session_.sharing();
    const bool encrypted = model_->choice() == BackupSheetModel::Choice::encrypted;
    settings_style::markSegment(encrypted_, encrypted);
    settings_style::markSegment(unencrypted_, !encrypted);
    refusal_->setVisible(!allowed);
    picker_->setVisible(allowed);
    warningRow_->setVisible(allowed && !encrypted);
    encryptedRows_->setVisible(allowed && encrypted);
    sharedNote_->setVisible(allowed && (!sharing.organizations.empty() || !sharing.unavailable.empty()));
    const auto unshown = model_->unshownNote();
    unshownNote_->setText(unshown.value_or(QString()));
    unshownNote_->setVisible(allowed && unshown.has_value());
    save_->setVisible(allowed);
    const auto& message = model_->errorMessage();
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
    // Disabled while a save is in flight, so a second click cannot start another export.
    save_->setEnabled(model_->canSave() && !saving_);
    // Called after the visibility changes, because the height depends on which rows are shown.
    settings_style::fitToWidth(this, kWidth);
}

QString BackupSheet::confirmationSentence() {
    return tr("Confirm your master password to save a backup of your vault.");
}

void BackupSheet::save() {
    // saving_ is set before any asynchronous step; every later end path clears it again in write()
    // or stop().
    if (saving_ || !model_->canSave() || !session_.exportAllowed()) return;
    saving_ = true;
    update();
    // A locked vault has nothing to confirm: the export itself says it cannot be made.
    if (session_.state() != vaultstore::AppSession::State::unlocked) {
        exportBackup();
        return;
    }
    const QPointer<BackupSheet> self(this);
    // The callback holds the sheet only through a QPointer, so a confirmation that arrives after
    // the sheet is gone does nothing.
    MasterPasswordPrompt* prompt = RepromptGate::ask(session_, this, std::nullopt, confirmationSentence(), [self] {
        if (BackupSheet* sheet = self.data()) sheet->exportBackup();
    });
    prompt_ = prompt;
    // The password could not be checked (the vault file went, or the vault locked meanwhile).
    connect(prompt, &MasterPasswordPrompt::dropped, this,
            [this] { model_->setErrorMessage(QString::fromLatin1(BackupSheetModel::kCreateFailedMessage)); });
    // Cancelled (or dropped): nothing is exported, and the sheet stays as it was.
    connect(prompt, &QDialog::rejected, this, [this] {
        // Guarded by saving_: when stop() has already run, a later rejection does not emit
        // saveStopped a second time.
        if (saving_) stop();
    });
}

void BackupSheet::exportBackup() {
    model_->makeBackup(session_, [self = QPointer<BackupSheet>(this)](std::optional<davivived::SecureBytes> backup) {
        if (BackupSheet* sheet = self.data()) sheet->backupMade(std::move(backup));
    });
}

void BackupSheet::backupMade(std::optional<davivived::SecureBytes> backup) {
    // With no backup, nothing is written and the sheet returns to its editable state.
    if (!backup) {
        stop();
        return;
    }
    // The bytes stay in pending_ while the file chooser is open; write() and stop() both wipe
    // them.
    pending_ = std::move(*backup);
    services_.chooser->chooseJsonFile(this, exportFileName(services_.now()),
                                      [self = QPointer<BackupSheet>(this)](std::optional<QString> path) {
                                          if (BackupSheet* sheet = self.data()) sheet->fileChosen(path);
                                      });
}

void BackupSheet::fileChosen(const std::optional<QString>& path) {
    // With no path, the chooser was cancelled: the backup is dropped and nothing is written.
    if (!path) {
        stop();
        return;
    }
    write(*path);
}

void BackupSheet::write(const QString& path) {
    const std::filesystem::path target(path.toStdString());
    // A plain backup killed before its rename leaves the whole export under a temporary
    // name that holds its day, which no later write of another day's name would sweep: every
    // backup sweeps those of the default name of any day in the folder it writes to (a
    // temporary's lock keeps a live writer's).
    vaultstore::AtomicFileWriter::sweepTemporariesOf(target.has_parent_path() ? target.parent_path() : ".",
                                                     isExportFileName);
    try {
        // On a failed write the error is shown and the sheet stays open; the message is the prefix
        // plus describe(), e.g. the system's sentence for the error number.
        vaultstore::AtomicFileWriter::write(target, davivived::ByteView(pending_.data(), pending_.size()));
    } catch (const std::exception& error) {
        model_->setErrorMessage(QString::fromLatin1(kSaveFailedPrefix) + describe(error));
        stop();
        return;
    }
    // Swapping with an empty buffer releases the backup once it is on disk, before the dialog
    // closes.
    davivived::SecureBytes().swap(pending_);
    saving_ = false;
    // The dialog is accepted only after a successful write; every other ending goes through stop()
    // and leaves the sheet open.
    accept();
}

void BackupSheet::stop() {
    // The export is dropped: a new "Save…" makes it again.
    davivived::SecureBytes().swap(pending_);
    saving_ = false;
    update();
    // Emitted on every path that ends a save without writing: chooser cancelled, no backup made,
    // write failed, or prompt rejected.
    emit saveStopped();
}

}  // namespace corvanta
