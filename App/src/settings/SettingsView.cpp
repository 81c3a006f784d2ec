/*
 * Builds the Settings window as a fixed-width column of sections. Its controls write to the
 * settings store or call the session, then read everything back through update(). update is the
 * one place controls are synced from session state and stored values. It runs on session signals,
 * on store changes to the theme or auto-lock key, and after each local write, and it also rereads
 * browser rows and refits the height. Browser rows are read on show, after reinstall and in
 * update; their colouring is separate, so a change of scheme recolours them without reading again.
 * Services can inject the authenticator, helper and environment.
 */
#include "corvanta/settings/SettingsView.hpp"

#include "DestructiveButton.hpp"
#include "SettingsStyle.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"
#include "corvanta/shell/StoredSettings.hpp"
#include "platform/auth/Authenticator.hpp"
#include "platform/auth/PolkitAuthenticator.hpp"
#include "setup/AutoFillSetup.hpp"
#include "setup/AutoFillSetupSection.hpp"
#include "setup/ProviderSettingsHelper.hpp"
#include "vaultstore/browser/BrowserIntegration.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>
#include <cstdint>
#include <exception>

namespace corvanta {

namespace {

using platform::AuthPolicy;
using State = vaultstore::AppSession::State;
using vaultstore::BrowserIntegration;

constexpr const char* kAutoLockNote = "Sleeping, locking the screen, or switching users always locks the vault.";
constexpr const char* kBackupNote =
    "Saves an export file in the standard vault JSON format, importable into other compatible password managers.";
constexpr const char* kBrowserNote = "Lets the Corvanta extension in Chrome and Edge fill from this app's vault.";

// The theme's segments in order, each with the value it stores.
struct ThemeSegment {
    AppearanceSetting setting;
    const char* label;
};
// The order must match themeSegments_, because update pairs the two by position.
constexpr std::array<ThemeSegment, 3> kThemeSegments = {
    {{AppearanceSetting::system, "System"}, {AppearanceSetting::light, "Light"}, {AppearanceSetting::dark, "Dark"}}};

// The stored value is the enumerator's integer, compared the same way in update.
constexpr std::int64_t rawValue(AppearanceSetting setting) noexcept {
    return static_cast<std::int64_t>(setting);
}

QString stateText(BrowserIntegration::State state) {
    switch (state) {
        case BrowserIntegration::State::installed:
            return QStringLiteral("Connected");
        case BrowserIntegration::State::stale:
            return QStringLiteral("Needs reinstall");
        case BrowserIntegration::State::browserAbsent:
            return QStringLiteral("Not installed");
    }
    // Reached only for a value outside the listed enumerators, which shows as empty text.
    return {};
}

// Callers reach this layout by static_cast to QVBoxLayout, so it must stay a vertical box.
QGroupBox* section(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* column = new QVBoxLayout(group);
    column->setSpacing(8);
    return group;
}

}  // namespace

SettingsView::Environment SettingsView::Environment::live() {
    Environment environment;
    environment.home = std::filesystem::path(QDir::homePath().toStdString());
    try {
        // hostExecutablePath may throw; the path is then left empty.
        environment.hostPath = BrowserIntegration::hostExecutablePath().string();
    } catch (const std::exception&) {
        // Without a path of our own the rows still show what the manifests hold.
        environment.hostPath.clear();
    }
    // Counts as sandboxed whenever the variable is set, even if it is empty.
    environment.sandboxed = qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
    environment.installation = BrowserIntegration::Installation::running();
    return environment;
}

SettingsView::SettingsView(vaultstore::AppSession& session, vaultstore::SettingsStore& settings, QWidget* parent)
    : SettingsView(session, settings, Services{}, parent) {}

SettingsView::SettingsView(vaultstore::AppSession& session, vaultstore::SettingsStore& settings, Services services,
                           QWidget* parent)
    : QWidget(parent), session_(session), settings_(settings), services_(std::move(services)) {
    if (!services_.authenticator) services_.authenticator = std::make_shared<platform::PolkitAuthenticator>();
    if (!services_.autoFillHelper) services_.autoFillHelper = std::make_shared<autofill::LiveProviderSettingsHelper>();
    // An injected environment is copied, so later changes to the original do not reach this
    // window.
    environment_ = services_.environment ? *services_.environment : Environment::live();

    setWindowTitle(QStringLiteral("Settings"));
    // Only the width is fixed here; fitToWidth sets the height once the content is known.
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(buildAppearance());
    autoFillSetup_ = new autofill::AutoFillSetup(services_.autoFillHelper, this);
    autoFillSection_ = new autofill::AutoFillSetupSection(autoFillSetup_, services_.activity, this);
    column->addWidget(autoFillSection_);
    // The section grows or shrinks with the provider's state; the window follows.
    connect(autoFillSetup_, &autofill::AutoFillSetup::isEnabledChanged, this,
            [this] { settings_style::fitToWidth(this, kWidth); });
    column->addWidget(buildSecurity());
    column->addWidget(buildBackup());
    column->addWidget(buildBrowserIntegration());
    column->addWidget(buildLogOut());

    // The window only reads the session's values here, so direct connections are safe.
    for (const auto signal : {&vaultstore::AppSession::stateChanged, &vaultstore::AppSession::errorMessageChanged,
                              &vaultstore::AppSession::isBiometricEnabledChanged}) {
        // update rereads everything, so one slot serves all three signals.
        connect(&session_, signal, this, &SettingsView::update);
    }
    connect(&settings_, &vaultstore::SettingsStore::valueChanged, this, [this](const QString& key) {
        // Changes to any other key do not trigger an update.
        if (key == QLatin1String(kAppearanceKey) || key == QLatin1String(AutoLockIntervalBinding::kKey)) update();
    });
    update();
    refreshBrowserRows();
    // The rows' colours come from the palette: a switch of the colour scheme recolours them,
    // without reading the browsers' folders again.
    DisplayStyle::whenRestyled(this, [this] { colourBrowserRows(); });
}

SettingsView::~SettingsView() = default;

QGroupBox* SettingsView::buildAppearance() {
    auto* group = section(QStringLiteral("Appearance"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Theme"), group));
    row->addStretch(1);
    auto* segments = new QWidget(group);
    segments->setAccessibleName(QStringLiteral("Theme"));
    auto* line = new QHBoxLayout(segments);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // Not exclusive: a stored value outside the three shows no segment chosen.
    auto* buttons = new QButtonGroup(segments);
    // A click on a checkable button toggles it, so clicking the chosen segment would uncheck it;
    // the update after each write marks it again.
    buttons->setExclusive(false);
    for (const ThemeSegment& segment : kThemeSegments) {
        const AppearanceSetting setting = segment.setting;
        auto* button = new QPushButton(QString::fromLatin1(segment.label), segments);
        button->setCheckable(true);
        button->setAutoDefault(false);
        buttons->addButton(button);
        line->addWidget(button);
        themeSegments_.push_back(button);
        // Each button captures its own setting by value.
        connect(button, &QPushButton::clicked, this, [this, setting] {
            settings_.setValue(QString::fromLatin1(kAppearanceKey), QVariant::fromValue(rawValue(setting)));
            update();
        });
    }
    row->addWidget(segments);
    static_cast<QVBoxLayout*>(group->layout())->addLayout(row);
    return group;
}

QGroupBox* SettingsView::buildSecurity() {
    auto* group = section(QStringLiteral("Security"), this);
    auto* column = static_cast<QVBoxLayout*>(group->layout());

    // Prefers the biometric policy when it is available. The checkbox is enabled only if the
    // chosen policy can be evaluated at all.
    const bool biometrics = services_.authenticator->canEvaluate(AuthPolicy::deviceOwnerAuthenticationWithBiometrics);
    const AuthPolicy policy =
        biometrics ? AuthPolicy::deviceOwnerAuthenticationWithBiometrics : AuthPolicy::deviceOwnerAuthentication;
    // The stored key is behind the system password on Linux, whatever the check behind it.
    biometricToggle_ = new QCheckBox(QString::fromLatin1(kSystemPasswordLabel), group);
    biometricToggle_->setEnabled(services_.authenticator->canEvaluate(policy));
    column->addWidget(biometricToggle_);
    // The session decides: the switch shows the new value only once the session reports it.
    connect(biometricToggle_, &QCheckBox::clicked, this, [this](bool on) { switchBiometric(on); });

    error_ = settings_style::failureText(group);
    error_->setObjectName(QStringLiteral("sessionError"));
    column->addWidget(error_);

    auto* pickerRow = new QHBoxLayout;
    auto* pickerLabel = new QLabel(QStringLiteral("Auto-Lock"), group);
    autoLock_ = new QComboBox(group);
    autoLock_->setAccessibleName(QStringLiteral("Auto-Lock"));
    pickerLabel->setBuddy(autoLock_);
    for (const vaultstore::AutoLockInterval interval : vaultstore::AutoLockInterval::allCases()) {
        // Item data holds the interval's raw seconds as qint64, matching the type update searches
        // for with findData.
        autoLock_->addItem(QString::fromUtf8(interval.label().data(), static_cast<qsizetype>(interval.label().size())),
                           QVariant::fromValue(static_cast<qint64>(interval.rawValue())));
    }
    pickerRow->addWidget(pickerLabel);
    pickerRow->addStretch(1);
    pickerRow->addWidget(autoLock_);
    column->addLayout(pickerRow);
    // activated fires only on a user choice, not when update sets the index.
    connect(autoLock_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        // Writes the item's raw seconds as they are; update then selects the entry again from the
        // stored value.
        settings_.setValue(QString::fromLatin1(AutoLockIntervalBinding::kKey), autoLock_->itemData(index));
        update();
    });

    column->addWidget(settings_style::footnote(QString::fromLatin1(kAutoLockNote), group));

    lockNow_ = new QPushButton(QStringLiteral("Lock Now"), group);
    lockNow_->setAutoDefault(false);
    column->addWidget(lockNow_, 0, Qt::AlignLeft);
    connect(lockNow_, &QPushButton::clicked, this,
            [this] { session_.lock(vaultstore::AppSession::LockReason::userRequested); });
    return group;
}

QGroupBox* SettingsView::buildBackup() {
    auto* group = section(QStringLiteral("Backup"), this);
    auto* column = static_cast<QVBoxLayout*>(group->layout());
    backUp_ = new QPushButton(QStringLiteral("Back Up Vault…"), group);
    backUp_->setAutoDefault(false);
    column->addWidget(backUp_, 0, Qt::AlignLeft);
    connect(backUp_, &QPushButton::clicked, this, &SettingsView::showBackupSheet);
    column->addWidget(settings_style::footnote(QString::fromLatin1(kBackupNote), group));
    return group;
}

QGroupBox* SettingsView::buildBrowserIntegration() {
    auto* group = section(QStringLiteral("Browser Integration"), this);
    auto* column = static_cast<QVBoxLayout*>(group->layout());
    // In a sandbox the section is only a note: there are no rows or reinstall button, and
    // refreshBrowserRows returns at once.
    if (environment_.sandboxed) {
        sandboxNote_ = settings_style::footnote(QString::fromLatin1(kSandboxNote), group);
        column->addWidget(sandboxNote_);
        return group;
    }
    auto* rows = new QFormLayout;
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Rows are added in browsers() order, and refreshBrowserRows pairs them by index with
    // status().
    for (const BrowserIntegration::Browser& browser : BrowserIntegration::browsers()) {
        BrowserRow row;
        row.name =
            new QLabel(QString::fromUtf8(browser.name.data(), static_cast<qsizetype>(browser.name.size())), group);
        row.state = new QLabel(group);
        row.state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.state->setAccessibleName(row.name->text());
        rows->addRow(row.name, row.state);
        browserRows_.push_back(row);
    }
    column->addLayout(rows);
    reinstall_ = new QPushButton(QStringLiteral("Reinstall Integration"), group);
    reinstall_->setAutoDefault(false);
    column->addWidget(reinstall_, 0, Qt::AlignLeft);
    connect(reinstall_, &QPushButton::clicked, this, [this] {
        // Reinstalls every browser with the same home, host path and installation the rows are
        // read with.
        try {
            BrowserIntegration::install(environment_.home, environment_.hostPath, environment_.installation);
        } catch (const std::exception&) {
            // Not reported: the rows read afresh below show which browsers are still not set up.
        }
        refreshBrowserRows();
    });
    column->addWidget(settings_style::footnote(QString::fromLatin1(kBrowserNote), group));
    return group;
}

QGroupBox* SettingsView::buildLogOut() {
    auto* group = new QGroupBox(this);
    auto* column = new QVBoxLayout(group);
    logOut_ = new DestructiveButton(QStringLiteral("Log Out"), group);
    logOut_->setAutoDefault(false);
    column->addWidget(logOut_, 0, Qt::AlignLeft);
    connect(logOut_, &QPushButton::clicked, this, [this] { session_.logout(); });
    return group;
}

void SettingsView::refreshBrowserRows() {
    if (environment_.sandboxed) return;
    const std::vector<BrowserIntegration::BrowserStatus> statuses =
        BrowserIntegration::status(environment_.home, environment_.hostPath, environment_.installation);
    // Stops at the shorter list, so a count mismatch leaves the extra rows unchanged.
    for (std::size_t i = 0; i < browserRows_.size() && i < statuses.size(); ++i) {
        browserRows_[i].status = statuses[i].state;
        browserRows_[i].state->setText(stateText(statuses[i].state));
    }
    colourBrowserRows();
}

void SettingsView::colourBrowserRows() {
    for (const BrowserRow& row : browserRows_) {
        // A row whose status was never read keeps its current look.
        if (!row.status) continue;
        QLabel* state = row.state;
        switch (*row.status) {
            case BrowserIntegration::State::installed:
                // Resets the palette to drop an orange or grey set earlier, then uses plain window
                // text.
                state->setPalette(QPalette());
                state->setForegroundRole(QPalette::WindowText);
                break;
            case BrowserIntegration::State::stale:
                state->setForegroundRole(QPalette::WindowText);
                // The orange is taken from the window's current palette, so it follows the scheme.
                DisplayStyle::setTextColor(state, DisplayStyle::orangeText(palette()));
                break;
            case BrowserIntegration::State::browserAbsent:
                state->setForegroundRole(QPalette::WindowText);
                DisplayStyle::setTextColor(state, DisplayStyle::secondary(DisplayStyle::Ground::window));
                break;
        }
    }
}

void SettingsView::showBackupSheet() {
    // Only one sheet at a time; a second request brings the open one forward.
    if (backupSheet_ != nullptr) {
        backupSheet_->raise();
        backupSheet_->activateWindow();
        return;
    }
    // A new sheet and model for every showing: it always starts encrypted with empty fields.
    backupSheet_ = new BackupSheet(session_, services_.backup, this);
    // Window-modal, so the sheet blocks only this window.
    backupSheet_->setWindowModality(Qt::WindowModal);
    connect(backupSheet_, &QDialog::finished, this, [this] {
        // deleteLater because finished is emitted from inside the sheet itself.
        if (backupSheet_ != nullptr) backupSheet_->deleteLater();
        backupSheet_ = nullptr;
    });
    backupSheet_->open();
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshBrowserRows();
    // Refits on every show, because wrapped texts and row contents may have changed since the last
    // layout.
    settings_style::fitToWidth(this, kWidth);
}

void SettingsView::switchBiometric(bool on) {
    // The session may refuse, so the checkbox is set to the value the session reports, with its
    // signals blocked.
    session_.setBiometricEnabledReportingErrors(on);
    const QSignalBlocker blocker(biometricToggle_);
    biometricToggle_->setChecked(session_.isBiometricEnabled());
}

void SettingsView::update() {
    const State state = session_.state();
    {
        const QSignalBlocker blocker(biometricToggle_);
        biometricToggle_->setChecked(session_.isBiometricEnabled());
    }
    const auto& message = session_.errorMessage();
    // The error text is optional; with none the label is emptied and hidden.
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());

    const std::int64_t appearance = settings_.integer(QString::fromLatin1(kAppearanceKey), kAppearanceDefault);
    for (std::size_t i = 0; i < themeSegments_.size(); ++i) {
        // Marks the segment whose value equals the stored one; a stored value outside the three
        // leaves none marked.
        settings_style::markSegment(themeSegments_[i], rawValue(kThemeSegments.at(i).setting) == appearance);
    }
    const std::int64_t seconds =
        settings_.integer(QString::fromLatin1(AutoLockIntervalBinding::kKey), AutoLockIntervalBinding::kDefaultSeconds);
    {
        const QSignalBlocker blocker(autoLock_);
        // An unknown stored interval makes findData return -1, and the combo box then shows no
        // entry.
        autoLock_->setCurrentIndex(autoLock_->findData(QVariant::fromValue(static_cast<qint64>(seconds))));
    }

    lockNow_->setEnabled(state == State::unlocked);
    backUp_->setEnabled(state == State::unlocked);
    // Log Out stays available while the vault is locked and is off only once logged out.
    logOut_->setEnabled(state != State::loggedOut);
    refreshBrowserRows();
    // Refits last, after the error label and rows may have changed the content's height.
    settings_style::fitToWidth(this, kWidth);
}

}  // namespace corvanta
