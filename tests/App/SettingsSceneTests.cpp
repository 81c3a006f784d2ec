// The Settings scene inside the real application object, over a temporary home folder and the
// loopback vault server: "Settings…" (Ctrl+,) in the main window's File menu opens one window,
// the auto-lock choice reaches the session at once, the dark theme recolours the application,
// and "Back Up Vault…" (Ctrl+Shift+B) with the main window closed reopens it and shows the
// backup sheet once it is active.

#include "WidgetTestMain.hpp"

#include "EnvironmentOverride.hpp"
#include "SettingsTestSupport.hpp"

#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"
#include "corvanta/settings/BackupSheet.hpp"
#include "corvanta/settings/SettingsScene.hpp"
#include "corvanta/settings/SettingsView.hpp"
#include "corvanta/shell/BackupPresenter.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "corvanta/shell/RootView.hpp"
#include "corvanta/shell/StoredSettings.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>

using namespace corvanta;
using corvanta::testing::EnvironmentOverride;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::waitUntil;
using State = vaultstore::AppSession::State;
using vaultstore::AutoLockInterval;

namespace {

// Loads the shared vault fixture, which supplies the server account, its sync tree, and the typed
// email and password used to log in.
const corvanta::testing::VaultFixture& fixture() {
    return corvanta::testing::VaultFixture::load();
}

// Fields are built in declaration order, so the temporary home exists before the overrides point
// HOME and XDG_DATA_HOME into it. The sandbox variable is cleared. The application and the scene
// are built later, by start().
struct SceneTest : ::testing::Test {
    TemporaryFolder home;
    corvanta::testing::TestVaultServer server;
    EnvironmentOverride homeVariable{"HOME", home.path().string()};
    EnvironmentOverride dataVariable{"XDG_DATA_HOME", (home.path() / "data").string()};
    EnvironmentOverride sandbox{CorvantaApp::kSandboxVariable, std::nullopt};
    std::unique_ptr<CorvantaApp> app;
    std::unique_ptr<SettingsScene> scene;

    // The settings file lies inside the temporary home, so each test starts with no stored choices
    // unless it writes one before start().
    QString settingsFile() const { return QString::fromStdString((home.path() / "settings.ini").string()); }

    // Kept out of the constructor so a test can write the settings file first, as the auto-lock
    // test does. The server gets the fixture's account and every cipher of its sync tree before
    // the application is built, so a later login finds them.
    void start() {
        server.addAccount(fixture().serverAccount());
        boost::json::value tree = fixture().syncTree();
        for (auto& cipher : tree.at("ciphers").as_array()) server.addCipher(cipher.as_object());
        CorvantaApp::Parts parts;
        parts.authenticator = std::make_shared<platform::ScriptedAuthenticator>();
        parts.userKeyStore = std::make_shared<vaultstore::InMemoryKeyStore>();
        parts.refreshTokenKeyStore = std::make_shared<vaultstore::InMemoryKeyStore>();
        parts.identityPublisher = std::make_shared<corvanta::testing::RecordingIdentityPublisher>();
        parts.urlSession = davivived::UrlSession::shared();
        parts.settingsFile = settingsFile();
        parts.hostPath = home.path() / "bin" / "KRVHost";
        app = std::make_unique<CorvantaApp>(std::move(parts));
        // Only the AutoFill helper is given here, and it is a silent one, so no AutoFill state
        // arrives during these tests.
        SettingsView::Services services;
        services.autoFillHelper = std::make_shared<corvanta::testing::SilentProviderHelper>();
        scene = std::make_unique<SettingsScene>(*app, services);
    }

    // The scene was built over *app, so it is released first. Both are reset here, before the
    // server and the temporary home go with the fixture.
    void TearDown() override {
        scene.reset();
        app.reset();
    }

    // Logs in through the application's own session and waits for the completion callback. On
    // failure the assertion prints the session's error text, or nothing when there is none.
    void login() {
        bool done = false;
        app->session().login(server.url(), fixture().text("typedEmail"), fixture().text("password"),
                             [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(app->session().state(), State::unlocked) << app->session().errorMessage().value_or("");
    }

    // Finds the command by its object name, so it returns nullptr when a main window lacks it.
    QAction* settingsAction(MainWindow& window) const {
        return window.findChild<QAction*>(QString::fromLatin1(SettingsScene::kActionName));
    }
};

TEST_F(SceneTest, SettingsInTheFileMenuOpensOneWindowOverTheApplicationsSession) {
    start();
    MainWindow& window = app->showMainWindow();
    QAction* action = settingsAction(window);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Settings…"));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(window.fileMenu()->actions().contains(action));
    // It sits above Quit.
    const auto actions = window.fileMenu()->actions();
    EXPECT_LT(actions.indexOf(action), actions.indexOf(window.quitAction()));

    // A second trigger must reuse the open window, leaving scene->window() on the same view.
    action->trigger();
    SettingsView* view = scene->window();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    action->trigger();
    EXPECT_EQ(scene->window(), view);

    // The window follows the one session.
    EXPECT_FALSE(view->lockNowButton()->isEnabled());
    login();
    EXPECT_TRUE(view->lockNowButton()->isEnabled());
    QTest::mouseClick(view->lockNowButton(), Qt::LeftButton);
    EXPECT_EQ(app->session().state(), State::locked);

    // A main window built later gets the command too.
    window.close();
    ASSERT_TRUE(waitUntil([&] { return app->mainWindow() == nullptr; }));
    EXPECT_NE(settingsAction(app->showMainWindow()), nullptr);
}

TEST_F(SceneTest, TheAutoLockChoiceReachesTheSessionAtOnce) {
    // 120 seconds matches none of the picker's rows, so the picker shows no selection while the
    // session's interval is five minutes.
    vaultstore::SettingsStore(settingsFile()).setValue(QString::fromLatin1(AutoLockIntervalBinding::kKey), 120);
    start();
    SettingsView& view = scene->show();
    EXPECT_EQ(view.autoLockPicker()->currentIndex(), -1);
    EXPECT_EQ(app->session().autoLock(), AutoLockInterval::fiveMinutes);

    const int oneMinute = view.autoLockPicker()->findText(QStringLiteral("After 1 minute"));
    ASSERT_EQ(oneMinute, 1);
    // Qt emits activated only for user choices, not for setCurrentIndex. So the test sets the
    // index and emits the signal itself, as a click would.
    view.autoLockPicker()->setCurrentIndex(oneMinute);
    emit view.autoLockPicker()->activated(oneMinute);
    // The new 60 seconds must reach the application's settings, the session's interval and a fresh
    // read of the file on disk.
    EXPECT_EQ(app->settings().integer(QString::fromLatin1(AutoLockIntervalBinding::kKey), 0), 60);
    EXPECT_EQ(app->session().autoLock(), AutoLockInterval::oneMinute);
    EXPECT_EQ(vaultstore::SettingsStore(settingsFile()).integer(QString::fromLatin1(AutoLockIntervalBinding::kKey), 0),
              60);
}

TEST_F(SceneTest, TheDarkThemeRecoloursTheApplicationAndSystemGivesThePlatformLookBack) {
    start();
    // Captured before the scene is shown, so the System choice can be checked against exactly this
    // colour.
    const QColor platformWindow = QApplication::palette().color(QPalette::Window);
    SettingsView& view = scene->show();
    ASSERT_EQ(view.themeSegments().size(), 3u);
    // Segment 2 is Dark: the stored appearance becomes 2, the window ground drops below lightness
    // 80 and the window text rises above 200.
    QTest::mouseClick(view.themeSegments()[2], Qt::LeftButton);
    EXPECT_EQ(app->settings().integer(QString::fromLatin1(kAppearanceKey), -1), 2);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
    EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 200);
    QTest::mouseClick(view.themeSegments()[0], Qt::LeftButton);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), platformWindow);
}

TEST_F(SceneTest, BackUpVaultWithTheMainWindowClosedReopensItAndShowsTheSheetOnceActive) {
    start();
    login();
    // The main window is closed and waited away, so the backup command has to reopen it.
    app->showMainWindow().close();
    ASSERT_TRUE(waitUntil([&] { return app->mainWindow() == nullptr; }));

    SettingsView& view = scene->show();
    // The view is made active so the Ctrl+Shift+B click reaches its shortcut.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);

    MainWindow* window = nullptr;
    // The main window comes back first. The sheet appears only once that window is active, so it
    // is waited for separately.
    ASSERT_TRUE(waitUntil([&] {
        window = app->mainWindow();
        return window != nullptr && window->isVisible();
    }));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->rootView()->backupSheet() != nullptr; }));
    auto* sheet = qobject_cast<BackupSheet*>(window->rootView()->backupSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(app->backupPresenter().isPresented());
    EXPECT_EQ(sheet->model().choice(), BackupSheetModel::Choice::encrypted);
    EXPECT_TRUE(sheet->isVisible());

    // Escape dismisses the sheet, and the presenter then stops reporting it presented.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !app->backupPresenter().isPresented(); }));

    // Locked, the command does nothing.
    app->session().lock(vaultstore::AppSession::LockReason::userRequested);
    QApplication::setActiveWindow(&view);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    // Nothing observable should happen here, so the event loop is spun for a fixed 100 ms rather
    // than waiting on a condition.
    corvanta::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(app->backupPresenter().isPresented());
}

}  // namespace
