// The quick-access scene inside the real application object, over a temporary home folder,
// the loopback vault server and the fixture account, on a desktop without a tray (offscreen):
// the "Quick Access" entry and its shortcut reach every main window, also one built later;
// the panel unlocks the vault with the main window closed, and the automatic locking built at
// start-up locks it again; a copy goes through the application's one concealed clipboard and
// records the use; "Open Corvanta" rebuilds a closed main window; the panel follows the
// colour scheme.

#include "WidgetTestMain.hpp"

#include "DisplayFakes.hpp"
#include "EnvironmentOverride.hpp"
#include "LifecycleTestSupport.hpp"

#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"
#include "corvanta/quickaccess/QuickAccessPanel.hpp"
#include "corvanta/quickaccess/QuickAccessScene.hpp"
#include "corvanta/quickaccess/QuickAccessTray.hpp"
#include "corvanta/quickaccess/QuickAccessView.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "corvanta/shell/StoredSettings.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"
#include "platform/lock/LockSignalSource.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/UsageLog.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::EnvironmentOverride;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::waitUntil;
using Page = QuickAccessView::Page;
using State = vaultstore::AppSession::State;

namespace {

// The fixture's first login: user "alice", this password, a seed.
constexpr const char* kCafeLogin = "c0000000-0000-4000-8000-000000000001";
constexpr const char* kCafePassword = "s3cr3t P@ss 🔑";

const corvanta::testing::VaultFixture& fixture() {
    return corvanta::testing::VaultFixture::load();
}

// The desktop's lock signals, sent by the test.
class TestLockSignals final : public platform::LockSignalSource {
public:
    explicit TestLockSignals(Handler& handler) : handler_(handler) {}
    void setHandler(Handler handler) override { handler_ = std::move(handler); }

private:
    Handler& handler_;
};

struct QuickAccessSceneTest : ::testing::Test {
    TemporaryFolder home;
    corvanta::testing::TestVaultServer server;
    EnvironmentOverride homeVariable{"HOME", home.path().string()};
    EnvironmentOverride dataVariable{"XDG_DATA_HOME", (home.path() / "data").string()};
    EnvironmentOverride sandbox{CorvantaApp::kSandboxVariable, std::nullopt};
    std::shared_ptr<platform::ScriptedAuthenticator> authenticator =
        std::make_shared<platform::ScriptedAuthenticator>();
    std::shared_ptr<corvanta::testing::FakeClipboard> clipboard = std::make_shared<corvanta::testing::FakeClipboard>();
    corvanta::testing::ManualTimers timers;
    std::shared_ptr<corvanta::testing::SwitchedApplicationState::Switch> active =
        std::make_shared<corvanta::testing::SwitchedApplicationState::Switch>();
    platform::LockSignalSource::Handler lockSignals;
    std::unique_ptr<CorvantaApp> app;
    std::unique_ptr<QuickAccessScene> scene;

    QString settingsFile() const { return QString::fromStdString((home.path() / "settings.ini").string()); }

    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        boost::json::value tree = fixture().syncTree();
        for (auto& cipher : tree.at("ciphers").as_array()) server.addCipher(cipher.as_object());
        CorvantaApp::Parts parts;
        parts.authenticator = authenticator;
        parts.userKeyStore = std::make_shared<vaultstore::InMemoryKeyStore>();
        parts.refreshTokenKeyStore = std::make_shared<vaultstore::InMemoryKeyStore>();
        parts.identityPublisher = std::make_shared<corvanta::testing::RecordingIdentityPublisher>();
        parts.urlSession = davivived::UrlSession::shared();
        parts.settingsFile = settingsFile();
        parts.hostPath = home.path() / "bin" / "KRVHost";
        parts.autoLockSources.lockSignals = std::make_unique<TestLockSignals>(lockSignals);
        parts.autoLockSources.applicationState = std::make_unique<corvanta::testing::SwitchedApplicationState>(active);
        parts.autoLockSources.deadlineTimer = timers.make();
        parts.autoLockSources.now = [this] { return timers.now(); };
        parts.refreshTimer = timers.make();
        parts.clipboard = clipboard;
        app = std::make_unique<CorvantaApp>(std::move(parts));
        scene = std::make_unique<QuickAccessScene>(*app);
    }

    void TearDown() override {
        scene.reset();
        app.reset();
    }

    QuickAccessPanel& panel() const { return scene->panel(); }
    QuickAccessView& view() const { return *scene->panel().view(); }

    void login() {
        bool done = false;
        app->session().login(server.url(), fixture().text("typedEmail"), fixture().text("password"),
                             [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(app->session().state(), State::unlocked) << app->session().errorMessage().value_or("");
    }

    // The entry is the tray's own action, added to the window and its File menu.
    static QAction* entry(MainWindow& window) {
        for (QAction* action : window.actions()) {
            if (action->objectName() == QStringLiteral("quickAccessAction")) return action;
        }
        return nullptr;
    }

    QWidget* row(const char* id) const {
        for (QWidget* candidate : view().resultRows()) {
            if (candidate->property("itemId").toString() == QString::fromLatin1(id)) return candidate;
        }
        return nullptr;
    }

    QPushButton* button(const char* name) const {
        for (auto* candidate : view().findChildren<QPushButton*>(QString::fromLatin1(name))) {
            if (candidate->isVisible()) return candidate;
        }
        return nullptr;
    }

    vaultstore::UsageLog::Map usage() const { return vaultstore::UsageLog(app->vaultDirectory()).load(); }
};

TEST_F(QuickAccessSceneTest, TheEntryAndItsShortcutReachEveryMainWindowAndOpenThePanelWithTheSearchFocused) {
    // The offscreen platform has no tray: the entry is the way in.
    ASSERT_FALSE(scene->tray().hasTrayIcon());
    login();
    MainWindow& opened = app->showMainWindow();
    QPointer<MainWindow> first = &opened;
    QAction* action = entry(opened);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Quick Access"));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    EXPECT_TRUE(action->isVisible());
    // In the File menu, above Quit.
    const auto actions = opened.fileMenu()->actions();
    ASSERT_TRUE(actions.contains(action));
    EXPECT_LT(actions.indexOf(action), actions.indexOf(opened.quitAction()));

    // Closed and built again later: the new window has the entry too, and its shortcut works.
    opened.close();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    MainWindow& second = app->showMainWindow();
    ASSERT_EQ(entry(second), action);
    EXPECT_TRUE(second.fileMenu()->actions().contains(action));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    QTest::keySequence(&second, QuickAccessTray::shortcut());
    ASSERT_TRUE(waitUntil([&] { return panel().isVisible(); }));
    EXPECT_EQ(view().page(), Page::list);
    ASSERT_TRUE(waitUntil([&] { return view().searchField()->hasFocus(); }));
    // The panel drops from the top of the window whose menu holds the entry.
    EXPECT_NEAR(panel().geometry().center().x(), second.frameGeometry().center().x(), 2);

    // The same session: locking from the panel locks the window's vault.
    QTest::mouseClick(button("lock"), Qt::LeftButton);
    EXPECT_EQ(app->session().state(), State::locked);
    ASSERT_TRUE(waitUntil([&] { return view().page() == Page::locked; }));
}

TEST_F(QuickAccessSceneTest, ThePanelUnlocksWithTheMainWindowClosedAndTheAutomaticLockLocksAgain) {
    struct Case {
        const char* name;
        std::function<void(QuickAccessSceneTest&)> trigger;
    };
    const Case cases[] = {
        {"the application stays in the background for the interval",
         [](QuickAccessSceneTest& test) {
             test.active->set(false);
             test.timers.advance(59s);
             EXPECT_EQ(test.app->session().state(), State::unlocked);
             test.timers.advance(1s);
         }},
        {"the screen locks", [](QuickAccessSceneTest& test) { test.lockSignals(platform::LockSignal::screenLock); }},
    };
    app->settings().setValue(QString::fromLatin1(AutoLockIntervalBinding::kKey), 60);
    login();
    app->session().setBiometricEnabled(true);
    ASSERT_TRUE(app->session().isBiometricEnabled());
    // The main window was open once and is closed now.
    MainWindow& opened = app->showMainWindow();
    QPointer<MainWindow> window = &opened;
    opened.close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        active->set(true);
        app->session().lock(vaultstore::AppSession::LockReason::userRequested);
        panel().popUp(QRect());
        ASSERT_EQ(view().page(), Page::locked);
        QPushButton* unlock = button("unlock");
        ASSERT_NE(unlock, nullptr);
        // Laid out (it was hidden while logged out) before it is clicked.
        ASSERT_TRUE(waitUntil([&] { return !unlock->geometry().isEmpty(); }));
        QTest::mouseClick(unlock, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view().page() == Page::list && !view().isUnlocking(); }))
            << "page " << static_cast<int>(view().page()) << ", unlocking " << view().isUnlocking() << ", state "
            << static_cast<int>(app->session().state()) << ", " << app->session().errorMessage().value_or("")
            << ", prompts " << authenticator->promptCount();
        EXPECT_EQ(app->session().state(), State::unlocked);
        EXPECT_EQ(app->mainWindow(), nullptr);

        c.trigger(*this);
        EXPECT_EQ(app->session().state(), State::locked);
        EXPECT_EQ(app->session().lockReason(), vaultstore::AppSession::LockReason::automatic);
        ASSERT_TRUE(waitUntil([&] { return view().page() == Page::locked; }));
        EXPECT_EQ(app->mainWindow(), nullptr);
        panel().hide();
    }
    // Both unlocks asked the application's authenticator, with the lock screen's reason.
    EXPECT_EQ(authenticator->promptCount(), 2U);
    EXPECT_EQ(authenticator->prompts().back().reason, "Unlock your vault");
}

TEST_F(QuickAccessSceneTest, ACopyGoesThroughTheApplicationsClipboardAndRecordsTheUse) {
    login();
    panel().popUp(QRect());
    QWidget* cafe = row(kCafeLogin);
    ASSERT_NE(cafe, nullptr);
    EXPECT_TRUE(usage().empty());

    QTest::mouseClick(cafe->findChild<QToolButton*>(QStringLiteral("copyPassword")), Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), std::string(kCafePassword));
    const std::vector<std::pair<std::string, std::string>> concealed{{"text/plain", kCafePassword},
                                                                     {"x-kde-passwordManagerHint", "secret"}};
    EXPECT_EQ(clipboard->formats, concealed);
    // The application's one helper clears it later, also at quit.
    EXPECT_EQ(app->display().clipboard.pendingClearings(), 1);
    EXPECT_TRUE(usage().contains(kCafeLogin));
    ASSERT_TRUE(waitUntil([&] {
        return !view().resultRows().isEmpty() &&
               view().resultRows().front()->property("itemId").toString() == QString::fromLatin1(kCafeLogin);
    }));
}

TEST_F(QuickAccessSceneTest, OpenCorvantaBuildsAClosedMainWindowAgain) {
    // Logged out: the locked page offers only "Open Corvanta".
    panel().popUp(QRect());
    ASSERT_EQ(view().page(), Page::locked);
    EXPECT_EQ(view().lockedHeadline()->text(), QStringLiteral("Not logged in"));
    ASSERT_EQ(app->mainWindow(), nullptr);
    QTest::mouseClick(button("openCorvanta"), Qt::LeftButton);
    MainWindow* window = app->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->rootView()->screen(), RootView::Screen::login);
}

TEST_F(QuickAccessSceneTest, ThePanelFollowsTheColourScheme) {
    panel().popUp(QRect());
    const QPalette platform = QApplication::palette();
    struct Case {
        int raw;
        QPalette palette;
    };
    const Case cases[] = {{2, Appearance::darkPalette()}, {1, Appearance::lightPalette()}, {0, platform}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        app->settings().setValue(QString::fromLatin1(kAppearanceKey), c.raw);
        // The panel lives as long as the application: its secondary texts take the new scheme
        // too, once the change has gone round.
        const QColor secondary = DisplayStyle::secondary(c.palette);
        EXPECT_TRUE(waitUntil([&] { return view().emptyText()->palette().color(QPalette::WindowText) == secondary; }));
        for (QWidget* widget : {static_cast<QWidget*>(&panel()), static_cast<QWidget*>(&view())}) {
            EXPECT_EQ(widget->palette().color(QPalette::Window), c.palette.color(QPalette::Window));
        }
        EXPECT_EQ(view().searchField()->palette().color(QPalette::Base), c.palette.color(QPalette::Base));
        EXPECT_EQ(view().searchField()->palette().color(QPalette::Text), c.palette.color(QPalette::Text));
    }
}

}  // namespace
