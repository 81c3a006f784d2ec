// The Settings window driven as a user drives it, offscreen, over the real session logged in
// to the loopback vault server: which buttons each session state allows, the biometric switch
// and the session's error text under it, the auto-lock choice, the theme, Lock Now and Log
// Out, the browser rows over a temporary home folder, and the backup sheet it opens.

#include "WidgetTestMain.hpp"

#include "EnvironmentOverride.hpp"
#include "SchemeTestSupport.hpp"
#include "SettingsTestSupport.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"
#include "corvanta/settings/SettingsView.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/shell/StoredSettings.hpp"
#include "corvanta/text/ErrorText.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"
#include "settings/SettingsStyle.hpp"
#include "setup/AutoFillSetupSection.hpp"
#include "vaultstore/browser/BrowserIntegration.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

using namespace corvanta;
using corvanta::testing::EnvironmentOverride;
using corvanta::testing::FailingKeyStore;
using corvanta::testing::LoopbackSession;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TemporarySettings;
using corvanta::testing::waitUntil;
using platform::AuthPolicy;
using State = vaultstore::AppSession::State;
using vaultstore::AutoLockInterval;

namespace {

// Reads the WindowText role from the widget's own palette, whatever its foreground role;
// drawnColour below follows the foreground role instead.
QColor textColour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

/// The colour a label draws its text in: that of its foreground role, which inside a button
/// is the button's text unless the label names its own.
QColor drawnColour(const QWidget* widget) {
    return widget->palette().color(widget->foregroundRole());
}

// Each test starts from a logged-out loopback session, a settings file and a home folder of its
// own. Tests may change policies, autoFill and sandboxed before open(), which reads them every
// time it builds a view.
struct SettingsViewTest : ::testing::Test {
    LoopbackSession loopback;
    TemporarySettings settings;
    TemporaryFolder home;
    std::set<AuthPolicy> policies{AuthPolicy::deviceOwnerAuthentication};
    std::shared_ptr<autofill::ProviderSettingsHelper> autoFill =
        std::make_shared<corvanta::testing::SilentProviderHelper>();
    bool sandboxed = false;

    vaultstore::AppSession& session() { return *loopback.session; }

    // The host path is a fixed string and installation is left empty, unlike the packaged-program
    // test, which names a system root.
    SettingsView::Environment environment() const {
        return SettingsView::Environment{
            .home = home.path(), .hostPath = "/opt/corvanta/KRVHost", .sandboxed = sandboxed, .installation = {}};
    }

    // Builds new services on every call, with a scripted authenticator over the current policies
    // and the current AutoFill helper. The view is shown at once because several checks rely on
    // isVisible.
    std::unique_ptr<SettingsView> open() {
        SettingsView::Services services;
        services.authenticator = std::make_shared<platform::ScriptedAuthenticator>(policies);
        services.autoFillHelper = autoFill;
        services.environment = environment();
        auto view = std::make_unique<SettingsView>(session(), settings.store, std::move(services));
        view->show();
        return view;
    }

    // The text of a browser row's state label. at() throws for a missing row, so a short row list
    // fails the test rather than being read past.
    QString state(const SettingsView& view, std::size_t row) const { return view.browserRows().at(row).state->text(); }
};

TEST_F(SettingsViewTest, OnlyLockNowBackUpAndLogOutFollowTheSessionState) {
    struct Case {
        const char* name;
        State state;
        bool lockNow, backUp, logOut;
    };
    // The cases run in order on one session: logged out first, then the login makes it unlocked,
    // then lock makes it locked. The locked case therefore depends on the login done in the case
    // before it.
    for (const Case& c :
         {Case{"logged out", State::loggedOut, false, false, false},
          Case{"unlocked", State::unlocked, true, true, true}, Case{"locked", State::locked, false, false, true}}) {
        SCOPED_TRACE(c.name);
        if (c.state == State::unlocked) loopback.login();
        if (c.state == State::locked) session().lock(vaultstore::AppSession::LockReason::userRequested);
        ASSERT_EQ(session().state(), c.state);
        auto view = open();
        EXPECT_EQ(view->lockNowButton()->isEnabled(), c.lockNow);
        EXPECT_EQ(view->backUpButton()->isEnabled(), c.backUp);
        EXPECT_EQ(view->logOutButton()->isEnabled(), c.logOut);
        // Everything else stays usable whatever the state.
        EXPECT_TRUE(view->biometricToggle()->isEnabled());
        EXPECT_TRUE(view->autoLockPicker()->isEnabled());
        EXPECT_TRUE(view->reinstallButton()->isEnabled());
        for (QPushButton* segment : view->themeSegments()) EXPECT_TRUE(segment->isEnabled());
        // The window's width stays at kWidth whatever the state.
        EXPECT_EQ(view->width(), SettingsView::kWidth);
    }
}

TEST_F(SettingsViewTest, TheButtonsFollowStateChangesWhileTheWindowIsOpen) {
    // Opened while logged out, so the enabled buttons below show that the view follows the
    // session's later state changes.
    auto view = open();
    loopback.login();
    EXPECT_TRUE(view->lockNowButton()->isEnabled());
    EXPECT_TRUE(view->backUpButton()->isEnabled());

    QTest::mouseClick(view->lockNowButton(), Qt::LeftButton);
    EXPECT_EQ(session().state(), State::locked);
    EXPECT_EQ(session().lockReason(), vaultstore::AppSession::LockReason::userRequested);
    EXPECT_FALSE(view->lockNowButton()->isEnabled());
    EXPECT_FALSE(view->backUpButton()->isEnabled());
    EXPECT_TRUE(view->logOutButton()->isEnabled());

    // No confirmation: the stored vault is gone at once.
    ASSERT_TRUE(std::filesystem::exists(loopback.vaultFile()));
    QTest::mouseClick(view->logOutButton(), Qt::LeftButton);
    EXPECT_EQ(session().state(), State::loggedOut);
    EXPECT_FALSE(std::filesystem::exists(loopback.vaultFile()));
    // Once the session is logged out, Log Out itself turns off.
    EXPECT_FALSE(view->logOutButton()->isEnabled());
}

TEST_F(SettingsViewTest, TheBiometricSwitchShowsOnlyWhatTheSessionReports) {
    struct Case {
        const char* name;
        State state;
        bool switchOn;
        // Status codes handed to the failing key store; each expected message quotes the same
        // number back.
        std::optional<std::int32_t> storeFails, removeFails;
        bool keyBefore;
        const char* message;  // nullptr: no error text
        bool checkedAfter, keyAfter;
    };
    // clang-format off
    const Case cases[] = {
        {"on while locked", State::locked, true, {}, {}, false, "Unlock before turning on unlock with system password.", false, false},
        {"on while logged out", State::loggedOut, true, {}, {}, false, "Unlock before turning on unlock with system password.", false, false},
        {"on while unlocked", State::unlocked, true, {}, {}, false, nullptr, true, true},
        {"on, the keychain refuses", State::unlocked, true, -25308, {}, false,
         "Could not save the key in the keychain (code -25308).", false, false},
        {"off while locked", State::locked, false, {}, {}, true, nullptr, false, false},
        {"off, the keychain refuses", State::locked, false, {}, -25291, true,
         "Could not remove the key in the keychain (code -25291).", true, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, so a stored key, an injected failure or a lock never
        // carries over to the next case.
        LoopbackSession fresh;
        if (c.state != State::loggedOut) fresh.login();
        // The key is stored while the session is still unlocked, before the lock below, because
        // turning the switch on while locked is refused.
        if (c.keyBefore) {
            fresh.session->setBiometricEnabled(true);
            ASSERT_TRUE(fresh.session->isBiometricEnabled());
        }
        if (c.state == State::locked) fresh.session->lock(vaultstore::AppSession::LockReason::userRequested);
        // Failures are injected only after setup, so login and the initial enabling succeed and
        // only the click under test meets the refusing store.
        if (c.storeFails) fresh.userKeys->failStore = FailingKeyStore::status(*c.storeFails);
        if (c.removeFails) fresh.userKeys->failRemove = FailingKeyStore::status(*c.removeFails);

        SettingsView::Services services;
        services.authenticator = std::make_shared<platform::ScriptedAuthenticator>(policies);
        services.autoFillHelper = std::make_shared<corvanta::testing::SilentProviderHelper>();
        services.environment = environment();
        SettingsView view(*fresh.session, settings.store, std::move(services));
        view.show();
        QCheckBox* toggle = view.biometricToggle();
        EXPECT_EQ(toggle->text(), QStringLiteral("Unlock with system password"));
        // The switch opens in the state the session reports: checked exactly when a key was stored
        // beforehand.
        ASSERT_EQ(toggle->isChecked(), c.keyBefore);
        EXPECT_TRUE(view.errorLabel()->isHidden());

        QTest::mouseClick(toggle, Qt::LeftButton);
        // The switch shows what the session ended with, not the click. When storing fails it is
        // off again. When removal fails it stays on and the key is still held.
        EXPECT_EQ(toggle->isChecked(), c.checkedAfter);
        EXPECT_EQ(fresh.userKeys->hasKey(), c.keyAfter);
        if (c.message == nullptr) {
            EXPECT_TRUE(view.errorLabel()->isHidden());
        } else {
            EXPECT_FALSE(view.errorLabel()->isHidden());
            EXPECT_EQ(view.errorLabel()->text(), QString::fromLatin1(c.message));
            // The red that reads on the group box it is shown in.
            EXPECT_EQ(textColour(view.errorLabel()), ErrorText::colorOn(settings_style::groundOf(view.errorLabel())));
        }
    }
}

TEST_F(SettingsViewTest, AnErrorFromAnotherScreenShowsUnderTheSwitchWhileItLasts) {
    auto view = open();
    // An error set on the session by any other screen appears under the switch; setting nullopt
    // hides the label again.
    session().setErrorMessage(std::string("Server returned an error (HTTP 500)."));
    EXPECT_FALSE(view->errorLabel()->isHidden());
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Server returned an error (HTTP 500)."));
    session().setErrorMessage(std::nullopt);
    EXPECT_TRUE(view->errorLabel()->isHidden());
}

TEST_F(SettingsViewTest, TheSwitchLabelAndEnablingFollowWhatTheMachineCanCheck) {
    struct Case {
        const char* name;
        std::set<AuthPolicy> policies;
        const char* label;
        bool enabled;
    };
    // The label never changes across the cases; only an authenticator with no policies at all
    // disables the switch.
    for (const Case& c :
         {Case{"an authenticator that reports biometrics: still the system password, as on every Linux desktop",
               {AuthPolicy::deviceOwnerAuthenticationWithBiometrics, AuthPolicy::deviceOwnerAuthentication},
               "Unlock with system password",
               true},
          Case{"system password only", {AuthPolicy::deviceOwnerAuthentication}, "Unlock with system password", true},
          Case{"nothing", {}, "Unlock with system password", false}}) {
        SCOPED_TRACE(c.name);
        policies = c.policies;
        auto view = open();
        EXPECT_EQ(view->biometricToggle()->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(view->biometricToggle()->isEnabled(), c.enabled);
    }
}

TEST_F(SettingsViewTest, TheAutoLockPickerShowsTheStoredChoiceAndStoresANewOne) {
    const QString key = QString::fromLatin1(AutoLockIntervalBinding::kKey);
    struct Case {
        const char* name;
        std::optional<std::int64_t> stored;
        int row;  // -1: none selected
    };
    // Stored seconds map to rows. Nothing stored shows row 2, the same as 300. -1 is Never at row
    // 5, and 0 is Immediately at row 0. 120 and 301 match no row and leave the picker without a
    // selection.
    for (const Case& c : {Case{"never written", std::nullopt, 2}, Case{"300", 300, 2}, Case{"-1", -1, 5},
                          Case{"0", 0, 0}, Case{"120", 120, -1}, Case{"301", 301, -1}}) {
        SCOPED_TRACE(c.name);
        // The key is written or removed before open(), so the view reads it while being built.
        if (c.stored) {
            settings.store.setValue(key, QVariant::fromValue(*c.stored));
        } else {
            settings.store.remove(key);
        }
        auto view = open();
        EXPECT_EQ(view->autoLockPicker()->currentIndex(), c.row);
    }

    auto view = open();
    QComboBox* picker = view->autoLockPicker();
    ASSERT_EQ(picker->count(), 6);
    const char* labels[] = {"Immediately",      "After 1 minute", "After 5 minutes",
                            "After 15 minutes", "After 1 hour",   "Never"};
    // Row r stores seconds[r]; for example, row 4 writes 3600.
    const std::int64_t seconds[] = {0, 60, 300, 900, 3600, -1};
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(picker->itemText(row), QString::fromLatin1(labels[row]));
        // The selection is cleared before activated is emitted, so the currentIndex check proves
        // the view reselects the row itself.
        picker->setCurrentIndex(-1);
        emit picker->activated(row);
        EXPECT_EQ(settings.store.integer(key, 0), seconds[row]);
        EXPECT_EQ(picker->currentIndex(), row);
    }
    // A change made elsewhere shows at once.
    settings.store.setValue(key, 900);
    // 900 seconds is After 15 minutes, row 3, and the picker moves there without any action in the
    // view.
    EXPECT_EQ(picker->currentIndex(), 3);
}

TEST_F(SettingsViewTest, TheThemeSegmentsShowAndStoreTheAppearance) {
    const QString key = QString::fromLatin1(kAppearanceKey);
    // 7 lies outside the three appearance values 0 to 2.
    settings.store.setValue(key, 7);
    auto view = open();
    ASSERT_EQ(view->themeSegments().size(), 3u);
    // A value outside the three shows no segment chosen.
    for (QPushButton* segment : view->themeSegments()) EXPECT_FALSE(segment->isChecked());
    const char* labels[] = {"System", "Light", "Dark"};
    // Segment i stores i. Clicking in the order 2, 1, 0 makes every click change the stored value,
    // and each pass checks that only the clicked segment is checked.
    for (std::int64_t raw : {2, 1, 0}) {
        SCOPED_TRACE(raw);
        QPushButton* segment = view->themeSegments().at(static_cast<std::size_t>(raw));
        EXPECT_EQ(segment->text(), QString::fromLatin1(labels[raw]));
        QTest::mouseClick(segment, Qt::LeftButton);
        // The default of -5 tells a missing key apart from every stored value.
        EXPECT_EQ(settings.store.integer(key, -5), raw);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(view->themeSegments()[i]->isChecked(), static_cast<std::int64_t>(i) == raw) << i;
        }
    }
    // A change made elsewhere shows at once.
    settings.store.setValue(key, 1);
    // 1 is the Light segment, and the view shows a value written straight to the store.
    EXPECT_TRUE(view->themeSegments()[1]->isChecked());
}

// ---- browser integration over a temporary home folder ------------------------------------------

struct BrowserRowsTest : SettingsViewTest {
    // Where the install writes the first browser's manifest under the temporary home.
    std::filesystem::path chromeManifest() const {
        return home.path() / ".config/google-chrome/NativeMessagingHosts/com.corvanta.host.json";
    }
};

TEST_F(BrowserRowsTest, EachBrowserShowsTheStateOfItsManifestsAndReinstallFixesThemAtOnce) {
    // HOME points at the temporary home and the sandbox variable is cleared, because this view is
    // given no environment and so uses the live one.
    const EnvironmentOverride homeOverride("HOME", home.path().string());
    const EnvironmentOverride sandbox("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    SettingsView::Services services;
    services.authenticator = std::make_shared<platform::ScriptedAuthenticator>();
    services.autoFillHelper = std::make_shared<corvanta::testing::SilentProviderHelper>();
    // The live environment: the home folder from $HOME, the host beside this program.
    SettingsView view(session(), settings.store, std::move(services));
    view.show();
    ASSERT_EQ(view.browserRows().size(), 2u);
    EXPECT_EQ(view.browserRows()[0].name->text(), QStringLiteral("Chrome"));
    EXPECT_EQ(view.browserRows()[1].name->text(), QStringLiteral("Edge"));
    // With no browser folders at all, both rows read Not installed in the secondary window colour.
    EXPECT_EQ(state(view, 0), QStringLiteral("Not installed"));
    EXPECT_EQ(state(view, 1), QStringLiteral("Not installed"));
    EXPECT_EQ(textColour(view.browserRows()[0].state), DisplayStyle::secondary(DisplayStyle::Ground::window));

    // Either folder counts for the first row. .config is wiped on each pass so that only one of
    // them exists.
    for (const char* folder : {".config/google-chrome", ".config/chromium"}) {
        SCOPED_TRACE(folder);
        std::filesystem::remove_all(home.path() / ".config");
        std::filesystem::create_directories(home.path() / folder);
        // The folder was made outside the view, so the rows are read again explicitly. A browser
        // folder without a manifest reads Needs reinstall in orange.
        view.refreshBrowserRows();
        EXPECT_EQ(state(view, 0), QStringLiteral("Needs reinstall"));
        EXPECT_EQ(state(view, 1), QStringLiteral("Not installed"));
        EXPECT_EQ(textColour(view.browserRows()[0].state), DisplayStyle::orangeText(view.palette()));
        EXPECT_EQ(textColour(view.browserRows()[1].state), DisplayStyle::secondary(DisplayStyle::Ground::window));

        // The rows are read again after the reinstall, not at some later redraw.
        QTest::mouseClick(view.reinstallButton(), Qt::LeftButton);
        EXPECT_EQ(state(view, 0), QStringLiteral("Connected"));
        EXPECT_EQ(state(view, 1), QStringLiteral("Not installed"));
        // Connected is drawn in the ordinary window text colour, and the manifest now lies in the
        // folder that was found.
        EXPECT_EQ(textColour(view.browserRows()[0].state), view.palette().color(QPalette::WindowText));
        EXPECT_TRUE(std::filesystem::exists(home.path() / folder / "NativeMessagingHosts/com.corvanta.host.json"));
    }

    // The start-up's install, made outside the window, shows the next time the window is shown.
    std::filesystem::remove_all(home.path() / ".config");
    std::filesystem::create_directories(home.path() / ".config/google-chrome");
    // Hiding and showing again reads the rows afresh, picking up the install made directly through
    // BrowserIntegration.
    view.hide();
    vaultstore::BrowserIntegration::install(home.path(), vaultstore::BrowserIntegration::hostExecutablePath().string());
    view.show();
    EXPECT_EQ(state(view, 0), QStringLiteral("Connected"));

    // A manifest changed by someone else no longer counts.
    std::ofstream(chromeManifest(), std::ios::app) << " ";
    // After one appended space and a refresh, the first row is back on Needs reinstall.
    view.refreshBrowserRows();
    EXPECT_EQ(state(view, 0), QStringLiteral("Needs reinstall"));
}

TEST_F(BrowserRowsTest, ThePackagedProgramCountsThePackagesManifestForEveryUser) {
    // Chromium is set up for the user and the package put its manifest in Chromium's folder
    // for every user: connected, and a reinstall writes nothing of the user's own.
    const TemporaryFolder system;
    std::filesystem::create_directories(home.path() / ".config/chromium");
    // The every-user manifest goes under etc in the temporary system root, written by manifestData
    // for the same host path the environment names.
    std::filesystem::create_directories(system / "etc/chromium/native-messaging-hosts");
    std::ofstream(system / "etc/chromium/native-messaging-hosts/com.corvanta.host.json")
        << vaultstore::BrowserIntegration::manifestData("/usr/bin/KRVHost");
    SettingsView::Services services;
    services.authenticator = std::make_shared<platform::ScriptedAuthenticator>(policies);
    services.autoFillHelper = autoFill;
    // With installation naming the program and the temporary system root, the row reads Connected
    // from the every-user manifest alone. Reinstall then leaves the user's browser folder without
    // a NativeMessagingHosts folder.
    services.environment =
        SettingsView::Environment{.home = home.path(),
                                  .hostPath = "/usr/bin/KRVHost",
                                  .sandboxed = false,
                                  .installation = {.program = "/usr/bin/Corvanta", .systemRoot = system.path()}};
    SettingsView view(session(), settings.store, std::move(services));
    view.show();
    EXPECT_EQ(state(view, 0), QStringLiteral("Connected"));
    QTest::mouseClick(view.reinstallButton(), Qt::LeftButton);
    EXPECT_EQ(state(view, 0), QStringLiteral("Connected"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config/chromium/NativeMessagingHosts"));
}

TEST_F(BrowserRowsTest, AFailedReinstallIsNotReportedAndTheRowsShowWhatIsOnDisk) {
    std::filesystem::create_directories(home.path() / ".config/google-chrome");
    // A file where the hosts folder should be: the install cannot write the manifest.
    std::ofstream(home.path() / ".config/google-chrome/NativeMessagingHosts") << "in the way";
    auto view = open();
    // The reinstall cannot write, so the row still reads Needs reinstall from what is on disk, and
    // no error text appears.
    QTest::mouseClick(view->reinstallButton(), Qt::LeftButton);
    EXPECT_EQ(state(*view, 0), QStringLiteral("Needs reinstall"));
    EXPECT_TRUE(view->errorLabel()->isHidden());
}

TEST_F(BrowserRowsTest, ASandboxedApplicationShowsOnlyTheNote) {
    // With the sandbox variable set, to an empty or a non-empty value, the live environment
    // reports sandboxed.
    for (const char* value : {"", "com.corvanta.app"}) {
        SCOPED_TRACE(value);
        const EnvironmentOverride sandbox("APP_SANDBOX_CONTAINER_ID", std::string(value));
        EXPECT_TRUE(SettingsView::Environment::live().sandboxed);
    }
    // When sandboxed, the view shows only its note: no browser rows, no Reinstall button, and
    // nothing is written into the existing browser folder.
    sandboxed = true;
    std::filesystem::create_directories(home.path() / ".config/google-chrome");
    auto view = open();
    ASSERT_NE(view->sandboxNote(), nullptr);
    EXPECT_EQ(view->sandboxNote()->text(), QString::fromLatin1(SettingsView::kSandboxNote));
    EXPECT_TRUE(view->browserRows().empty());
    EXPECT_EQ(view->reinstallButton(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config/google-chrome/NativeMessagingHosts"));
}

// ---- readability in the light and the dark scheme ---------------------------------------------

/// Pixels drawn in a clear red (the destructive text), not in a grey or the ground.
int reddishPixels(const QImage& image) {
    // Counts pixels whose red exceeds the larger of green and blue by more than 60. For example,
    // (200, 80, 70) gives 120 and counts, while a grey such as (128, 128, 128) gives 0 and does
    // not.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() - std::max(pixel.green(), pixel.blue()) > 60) ++count;
        }
    }
    return count;
}

struct SettingsSchemeTest : SettingsViewTest {
    // Lives as long as the fixture, so every view in these tests is built and grabbed while the
    // scope is held.
    corvanta::testing::FusionStyleScope fusion;

    // The application's own light and dark palettes, each with a name for SCOPED_TRACE.
    static std::vector<std::pair<const char*, QPalette>> schemes() {
        return {{"light", Appearance::lightPalette()}, {"dark", Appearance::darkPalette()}};
    }
};

/// AutoFill reported as off: the section shows its footer.
class AutoFillOff final : public autofill::ProviderSettingsHelper {
public:
    // Answers off at once, so the AutoFill section's footer and Off status appear without waiting.
    void state(std::function<void(bool)> done) override { done(false); }
    void requestToTurnOn(std::function<void(bool)> done) override { done(false); }
    void openSettings(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

TEST_F(SettingsSchemeTest, FootnotesReadAtLeastFourAndAHalfToOneOnWhatIsBehindThem) {
    autoFill = std::make_shared<AutoFillOff>();
    for (const auto& [name, scheme] : schemes()) {
        SCOPED_TRACE(name);
        // The palette is set before open(), so the view is built in this scheme.
        QApplication::setPalette(scheme);
        auto view = open();
        ASSERT_TRUE(waitUntil([&] { return view->autoFillSection()->footer()->isVisible(); }));
        // Pending events are handled first, so the grab draws the settled window.
        QCoreApplication::processEvents();
        const QImage shot = view->grab().toImage();
        std::vector<QLabel*> notes;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            // The three notes are found by the start of their text, and exactly three must match.
            for (const char* start : {"Sleeping, locking the screen", "Saves an export file", "Lets the Corvanta"}) {
                if (label->text().startsWith(QLatin1String(start))) notes.push_back(label);
            }
        }
        ASSERT_EQ(notes.size(), 3U);
        notes.push_back(view->autoFillSection()->footer());
        notes.push_back(view->autoFillSection()->settingsSubtitle());
        for (const SettingsView::BrowserRow& row : view->browserRows()) {
            ASSERT_EQ(row.state->text(), QStringLiteral("Not installed"));
            notes.push_back(row.state);
        }
        for (QLabel* note : notes) {
            SCOPED_TRACE(note->text().toStdString());
            const QColor text = note->palette().color(note->foregroundRole());
            // What the window paints behind the label: the section's ground beside it.
            const QPoint beside = note->mapTo(view.get(), QPoint(0, note->height() / 2)) - QPoint(2, 0);
            const QColor ground = shot.pixelColor(beside);
            EXPECT_GE(corvanta::testing::contrastOver(text, ground), 4.5)
                << text.name(QColor::HexArgb).toStdString() << " on " << ground.name().toStdString();
        }
    }
}

TEST_F(SettingsSchemeTest, OrangeTextsReadAtLeastFourAndAHalfToOneOnWhatIsBehindThem) {
    autoFill = std::make_shared<AutoFillOff>();
    // Chrome's folder without a manifest: its row reads "Needs reinstall".
    std::filesystem::create_directories(home.path() / ".config/google-chrome");
    const auto all = schemes();
    // Built in one scheme and shown in the other too, as after a switch.
    for (const auto& [first, second] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}}) {
        QApplication::setPalette(all[first].second);
        auto view = open();
        // Waits for the AutoFill status, which AutoFillOff makes Off. The first row reads Needs
        // reinstall because its folder has no manifest.
        ASSERT_TRUE(waitUntil([&] { return view->autoFillSection()->statusLabel()->isVisible(); }));
        ASSERT_EQ(view->autoFillSection()->statusLabel()->text(), QStringLiteral("Off"));
        ASSERT_EQ(state(*view, 0), QStringLiteral("Needs reinstall"));
        for (const std::size_t scheme : {first, second}) {
            SCOPED_TRACE(std::string(all[first].first) + ", shown " + all[scheme].first);
            QApplication::setPalette(all[scheme].second);
            QCoreApplication::processEvents();
            const QImage shot = view->grab().toImage();
            for (QLabel* text : {view->autoFillSection()->statusLabel(), view->browserRows().at(0).state}) {
                SCOPED_TRACE(text->text().toStdString());
                // The label's rectangle in window coordinates. inkContrast measures the drawn text
                // inside it against the ground sampled just left of it.
                const QRect area(text->mapTo(view.get(), QPoint(0, 0)), text->size());
                const QColor ground = shot.pixelColor(area.left() - 2, area.center().y());
                EXPECT_GE(corvanta::testing::inkContrast(shot, area, ground), 4.5)
                    << " on " << ground.name().toStdString();
            }
        }
    }
}

TEST_F(SettingsSchemeTest, ASwitchOfSchemeRecoloursTheSecondaryTexts) {
    autoFill = std::make_shared<AutoFillOff>();
    QApplication::setPalette(Appearance::lightPalette());
    auto view = open();
    ASSERT_TRUE(waitUntil([&] { return view->autoFillSection()->footer()->isVisible(); }));
    const std::vector<QLabel*> texts = {view->autoFillSection()->footer(), view->autoFillSection()->settingsSubtitle(),
                                        view->autoFillSection()->note(), view->browserRows().at(0).state};
    // The secondary colour is read after each palette is applied. The ASSERT_NE makes sure the two
    // schemes give different colours, so the checks after the switch can fail.
    const QColor light = DisplayStyle::secondary(DisplayStyle::Ground::window);
    for (QLabel* text : texts) EXPECT_EQ(drawnColour(text), light) << text->text().toStdString();

    QApplication::setPalette(Appearance::darkPalette());
    QCoreApplication::processEvents();
    const QColor dark = DisplayStyle::secondary(DisplayStyle::Ground::window);
    ASSERT_NE(dark, light);
    for (QLabel* text : texts) EXPECT_EQ(drawnColour(text), dark) << text->text().toStdString();
    // The sleep note is found by its text and must follow the switch too.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text().startsWith(QLatin1String("Sleeping, locking the screen"))) {
            EXPECT_EQ(drawnColour(label), dark);
        }
    }
}

TEST_F(SettingsSchemeTest, ADisabledLogOutLooksDisabled) {
    for (const auto& [name, scheme] : schemes()) {
        SCOPED_TRACE(name);
        QApplication::setPalette(scheme);
        auto view = open();
        // Each pass must start logged out; the logout at the end of the previous pass restores
        // that.
        ASSERT_EQ(session().state(), State::loggedOut);
        ASSERT_FALSE(view->logOutButton()->isEnabled());
        // The same button is grabbed disabled, then again after login enables it, so the two
        // images differ only by the enabled state.
        const QImage disabled = view->logOutButton()->grab().toImage();
        loopback.login();
        ASSERT_TRUE(view->logOutButton()->isEnabled());
        const QImage enabled = view->logOutButton()->grab().toImage();
        EXPECT_NE(disabled, enabled);
        // The red of the destructive action marks only the button that can be pressed; the
        // disabled one is drawn in the scheme's disabled text colour.
        EXPECT_GT(reddishPixels(enabled), 20);
        // More than 20 clearly red pixels must mark the enabled button, and none the disabled one.
        EXPECT_EQ(reddishPixels(disabled), 0);
        // The destructive red stays on the button that can be pressed.
        EXPECT_NE(view->logOutButton()->palette().color(QPalette::Active, QPalette::ButtonText),
                  scheme.color(QPalette::Active, QPalette::ButtonText));
        // Logs out so the shared session is logged out again for the next scheme.
        session().logout();
    }
}

// ---- sections that come from elsewhere -------------------------------------------------------------

TEST_F(SettingsViewTest, TheAutoFillSectionWaitsForTheSystemsAnswer) {
    auto view = open();
    // The silent helper never answers, so the AutoFill section stays visible on its spinner.
    ASSERT_NE(view->autoFillSection(), nullptr);
    EXPECT_TRUE(view->autoFillSection()->isVisible());
    EXPECT_TRUE(view->autoFillSection()->spinner()->isVisible());
}

TEST_F(SettingsViewTest, BackUpVaultOpensAFreshSheetEachTime) {
    loopback.login();
    auto view = open();
    QTest::mouseClick(view->backUpButton(), Qt::LeftButton);
    BackupSheet* sheet = view->backupSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet is moved off its defaults before Escape closes it, so the checks below can tell a
    // fresh sheet from a reused one.
    sheet->passwordField()->setText(QStringLiteral("typed"));
    sheet->model().setChoice(BackupSheetModel::Choice::unencrypted);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // After Escape the view no longer holds a sheet.
    EXPECT_EQ(view->backupSheet(), nullptr);

    QTest::mouseClick(view->backUpButton(), Qt::LeftButton);
    ASSERT_NE(view->backupSheet(), nullptr);
    // The reopened sheet is back on encrypted, with an empty password field, and Save starts
    // disabled.
    EXPECT_EQ(view->backupSheet()->model().choice(), BackupSheetModel::Choice::encrypted);
    EXPECT_TRUE(view->backupSheet()->passwordField()->text().isEmpty());
    EXPECT_FALSE(view->backupSheet()->saveButton()->isEnabled());
}

}  // namespace
