// The application's start-up and main window over a temporary home folder, the loopback vault
// server and the fixture account: which screen it starts on, when it registers the browser
// host, that a vault folder it cannot create does not stop it, the settings it follows, and
// the road a user takes: type the server address, e-mail and password, press Return, see the
// vault in the browser, sort it, lock it with Ctrl+Shift+L.

#include "WidgetTestMain.hpp"

#include "corvanta/browser/VaultBrowserScene.hpp"
#include "corvanta/browser/VaultBrowserView.hpp"
#include "corvanta/browser/VaultItemListModel.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/VaultText.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/lifecycle/ApplicationStateSource.hpp"
#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"
#include "corvanta/lifecycle/LifecycleTimer.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/shell/BackupPresenter.hpp"
#include "corvanta/shell/ControlStyle.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "corvanta/shell/RootView.hpp"
#include "corvanta/shell/StoredSettings.hpp"
#include "corvanta/unlock/LockView.hpp"
#include "corvanta/unlock/LoginView.hpp"
#include "vaultstore/fill/LiveCredentialIdentityStore.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/LogoutMark.hpp"
#include "vaultstore/storage/UsageLog.hpp"

#include "EnvironmentOverride.hpp"
#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "FixtureCache.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"
#include "platform/lock/LockSignalSource.hpp"

#include "davivived/net/UrlSession.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace vaultstore;
using corvanta::CorvantaApp;
using corvanta::MainWindow;
using corvanta::RootView;
using corvanta::testing::EnvironmentOverride;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
namespace fs = std::filesystem;

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

// The desktop's lock signals, sent by the test.
class TestLockSignals final : public platform::LockSignalSource {
public:
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    void send(platform::LockSignal signal) {
        if (handler_) handler_(signal);
    }

private:
    Handler handler_;
};

// Whether a dialog that may be gone is on screen.
bool onScreen(const QPointer<QDialog>& dialog) {
    const QWidget* widget = dialog.data();
    if (widget == nullptr) return false;
    return widget->isVisible();
}

// An application that stays active whatever the offscreen windows do, so that no test locks
// by the background interval unless it says so.
class AlwaysActive final : public corvanta::ApplicationStateSource {
public:
    bool isActive() const override { return true; }
    void setHandler(Handler) override {}
};

// A timer that only records whether it runs.
class IdleTimer final : public corvanta::LifecycleTimer {
public:
    explicit IdleTimer(bool& running) : running_(running) {}
    void start(std::chrono::milliseconds, bool, Fire) override { running_ = true; }
    void stop() override { running_ = false; }
    bool isActive() const override { return running_; }

private:
    bool& running_;
};

// A key store whose removal takes a while, as the keychain's does when it asks the user first.
class SlowRemovalKeyStore final : public KeyStore {
public:
    using KeyStore::retrieve;
    void store(davivived::ByteView bytes) override { inner_.store(bytes); }
    std::optional<davivived::SecureBytes> retrieve() override { return inner_.retrieve(); }
    void remove() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        inner_.remove();
    }
    bool hasKey() const override { return inner_.hasKey(); }

private:
    InMemoryKeyStore inner_;
};

struct AppTest : ::testing::Test {
    TemporaryFolder home;
    TestVaultServer server;
    EnvironmentOverride homeVariable{"HOME", home.path().string()};
    EnvironmentOverride dataVariable{"XDG_DATA_HOME", (home.path() / "data").string()};
    std::optional<EnvironmentOverride> sandbox;
    std::shared_ptr<platform::ScriptedAuthenticator> authenticator =
        std::make_shared<platform::ScriptedAuthenticator>();
    std::unique_ptr<CorvantaApp> app;
    TestLockSignals* lockSignals = nullptr;
    bool refreshTimerRunning = false;
    bool deadlineRunning = false;

    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        // Chromium is "installed": the browser host registration writes its manifest there.
        fs::create_directories(home.path() / ".config" / "chromium");
        sandbox.emplace(CorvantaApp::kSandboxVariable, std::nullopt);
    }

    void TearDown() override { app.reset(); }

    fs::path vaultDirectory() const { return home.path() / "data" / "corvanta"; }
    fs::path manifest() const {
        return home.path() / ".config" / "chromium" / "NativeMessagingHosts" / "com.corvanta.host.json";
    }
    QString settingsFile() const { return QString::fromStdString((home.path() / "settings.ini").string()); }

    void writeCache() {
        fs::create_directories(vaultDirectory());
        corvanta::testing::saveFixtureCache(VaultCache(vaultDirectory()), server.url());
    }

    /// What a test that starts the program more than once keeps from one start to the next.
    struct Kept {
        std::shared_ptr<KeyStore> userKeys;
        std::shared_ptr<CredentialIdentityPublishing> identities;
        std::optional<std::chrono::milliseconds> removalsWaitAtEnd;
    };
    std::optional<Kept> kept;

    void start(std::shared_ptr<KeyStore> tokens = std::make_shared<InMemoryKeyStore>()) {
        CorvantaApp::Parts parts;
        parts.authenticator = authenticator;
        parts.userKeyStore = kept ? kept->userKeys : std::make_shared<InMemoryKeyStore>();
        parts.refreshTokenKeyStore = std::move(tokens);
        parts.identityPublisher = kept ? kept->identities : std::make_shared<RecordingIdentityPublisher>();
        if (kept) parts.removalsWaitAtEnd = kept->removalsWaitAtEnd;
        parts.urlSession = davivived::UrlSession::shared();
        parts.settingsFile = settingsFile();
        parts.hostPath = home.path() / "bin" / "KRVHost";
        auto lockSource = std::make_unique<TestLockSignals>();
        lockSignals = lockSource.get();
        parts.autoLockSources.lockSignals = std::move(lockSource);
        parts.autoLockSources.applicationState = std::make_unique<AlwaysActive>();
        parts.autoLockSources.deadlineTimer = std::make_unique<IdleTimer>(deadlineRunning);
        parts.refreshTimer = std::make_unique<IdleTimer>(refreshTimerRunning);
        app = std::make_unique<CorvantaApp>(std::move(parts));
    }

    void storeSetting(const char* key, const QVariant& value) {
        SettingsStore(settingsFile()).setValue(QString::fromLatin1(key), value);
    }
};

TEST_F(AppTest, StartsOnTheScreenTheCacheCallsForAndRegistersTheHostOutsideASandbox) {
    struct Case {
        const char* name;
        bool cache;
        std::optional<std::string> sandboxValue;
        State state;
        RootView::Screen screen;
        bool manifestWritten;
    };
    const std::optional<std::string> none;
    // clang-format off
    const Case cases[] = {
        {"no cache",                    false, none,                      State::loggedOut, RootView::Screen::login, true},
        {"cache",                       true,  none,                      State::locked,    RootView::Screen::lock,  true},
        {"sandbox, empty value",        false, std::string(),             State::loggedOut, RootView::Screen::login, false},
        {"sandbox with cache",          true,  std::string("container"),  State::locked,    RootView::Screen::lock,  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        fs::remove_all(home.path() / "data");
        fs::remove_all(manifest().parent_path());
        if (c.cache) writeCache();
        sandbox.reset();
        sandbox.emplace(CorvantaApp::kSandboxVariable, c.sandboxValue);

        start();
        EXPECT_EQ(app->session().state(), c.state);
        EXPECT_EQ(app->session().lockReason(), AppSession::LockReason::launch);
        EXPECT_EQ(app->attemptedBrowserInstall(), c.manifestWritten);
        EXPECT_EQ(fs::exists(manifest()), c.manifestWritten);
        if (c.manifestWritten) {
            const std::string text = corvanta::testing::readFile(manifest());
            EXPECT_NE(text.find("KRVHost"), std::string::npos) << text;
        }
        // The vault folder is there, private to the user.
        struct stat info {};
        ASSERT_EQ(::stat(vaultDirectory().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);

        MainWindow& window = app->showMainWindow();
        EXPECT_EQ(window.rootView()->screen(), c.screen);
        EXPECT_EQ(window.size(), QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight));
        EXPECT_FALSE(window.backupAction()->isEnabled());
    }
}

TEST_F(AppTest, AUseThatCouldNotBeWrittenInTimeIsWrittenAsTheApplicationEnds) {
    writeCache();
    start();
    // Another program (the browser host) holds the usage log's lock while the user copies a
    // value and quits at once.
    const auto lockFile = vaultDirectory() / "usage.json.lock";
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    app->session().recordUsage("copied-item");
    EXPECT_FALSE(UsageLog(vaultDirectory()).load().contains("copied-item"));
    ::close(holder);  // lets go

    app.reset();
    EXPECT_TRUE(UsageLog(vaultDirectory()).load().contains("copied-item"));
}

TEST_F(AppTest, AVaultFolderThatCannotBeCreatedDoesNotStopStartUp) {
    // XDG_DATA_HOME names a file: nothing can be created beneath it.
    std::ofstream(home.path() / "data") << "not a folder";
    start();
    EXPECT_EQ(app->session().state(), State::loggedOut);
    EXPECT_EQ(app->showMainWindow().rootView()->screen(), RootView::Screen::login);
    EXPECT_TRUE(fs::is_regular_file(home.path() / "data"));
}

TEST_F(AppTest, TheAutoLockIntervalFollowsTheSettingFromStartUpWithOrWithoutAWindow) {
    storeSetting(corvanta::AutoLockIntervalBinding::kKey, 900);
    start();
    EXPECT_EQ(app->session().autoLock(), AutoLockInterval::fifteenMinutes);

    // clang-format off
    const std::pair<int, AutoLockInterval> changes[] = {
        {0, AutoLockInterval::immediately}, {60, AutoLockInterval::oneMinute}, {-1, AutoLockInterval::never},
        {3600, AutoLockInterval::oneHour}, {301, AutoLockInterval::fiveMinutes}, {120, AutoLockInterval::fiveMinutes},
    };
    // clang-format on
    for (const auto& [seconds, interval] : changes) {
        SCOPED_TRACE(seconds);
        app->settings().setValue(QString::fromLatin1(corvanta::AutoLockIntervalBinding::kKey), seconds);
        EXPECT_EQ(app->session().autoLock(), interval);
    }
    // No main window was ever shown; closing one changes nothing either.
    app->showMainWindow().close();
    ASSERT_TRUE(waitUntil([&] { return app->mainWindow() == nullptr; }));
    app->settings().setValue(QString::fromLatin1(corvanta::AutoLockIntervalBinding::kKey), 60);
    EXPECT_EQ(app->session().autoLock(), AutoLockInterval::oneMinute);
}

TEST_F(AppTest, TheAppearanceSettingChoosesTheColourScheme) {
    start();
    const QPalette platform = QApplication::palette();
    struct Case {
        int raw;
        std::optional<QPalette> palette;
    };
    const Case cases[] = {{1, corvanta::Appearance::lightPalette()},
                          {2, corvanta::Appearance::darkPalette()},
                          {0, std::nullopt},
                          {3, std::nullopt},
                          {-1, std::nullopt},
                          {2, corvanta::Appearance::darkPalette()},
                          {0, std::nullopt}};  // the colour scheme is the process's: leave the platform's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        app->settings().setValue(QString::fromLatin1(corvanta::kAppearanceKey), c.raw);
        const QColor window = QApplication::palette().color(QPalette::Window);
        if (c.palette) {
            EXPECT_EQ(corvanta::ControlStyle::baseName(QApplication::style()), QStringLiteral("fusion"));
            EXPECT_EQ(window, c.palette->color(QPalette::Window));
        } else {
            EXPECT_EQ(window, platform.color(QPalette::Window));
        }
    }
}

TEST_F(AppTest, LogInWithReturnBrowseSortThenLockWithTheShortcut) {
    start();
    corvanta::VaultBrowserScene browserScene(*app);
    MainWindow& window = app->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* login = qobject_cast<corvanta::LoginView*>(window.rootView()->currentScreen());
    ASSERT_NE(login, nullptr);

    QTest::keyClicks(login->serverField()->lineEntry(), QString::fromStdString(server.url()));
    login->emailField()->lineEntry()->insert(QString::fromStdString(fixture().text("typedEmail")).trimmed());
    login->passwordField()->lineEntry()->insert(QString::fromStdString(fixture().text("password")));
    QTest::keyClick(login->passwordField()->lineEntry(), Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return window.rootView()->screen() == RootView::Screen::browser; }));
    EXPECT_EQ(app->session().state(), State::unlocked);
    EXPECT_TRUE(refreshTimerRunning);  // the periodic sync follows the session
    EXPECT_FALSE(app->session().items().empty());
    EXPECT_TRUE(fs::exists(vaultDirectory() / "vault.json"));
    EXPECT_TRUE(window.backupAction()->isEnabled());

    // The browser lists the fixture's items, by name from A to Z.
    auto* browser = qobject_cast<corvanta::VaultBrowserView*>(window.rootView()->currentScreen());
    ASSERT_NE(browser, nullptr);
    const auto names = [browser] {
        QStringList shown;
        for (int row = 0; row < browser->itemModel().rowCount(); ++row) {
            shown << browser->itemModel().index(row).data().toString();
        }
        return shown;
    };
    const QStringList ascending = names();
    EXPECT_EQ(ascending.size(), static_cast<qsizetype>(app->session().items().size()));
    EXPECT_TRUE(ascending.contains(QStringLiteral("Visa")));
    EXPECT_LT(ascending.indexOf(QStringLiteral("Passport")), ascending.indexOf(QStringLiteral("Visa")));

    // "Name (Z–A)" is stored and flips the order.
    QAction* descending = nullptr;
    for (QAction* action : browser->sortMenu()->actions()) {
        if (action->text() == QString::fromUtf8("Name (Z\u2013A)")) descending = action;
    }
    ASSERT_NE(descending, nullptr);
    descending->trigger();
    EXPECT_EQ(app->settings().value(QStringLiteral("vaultSort")).toString(), QStringLiteral("nameDescending"));
    QStringList reversed = ascending;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(names(), reversed);

    // The window's smallest width leaves the detail column room for a title, with the item
    // list and with the codes.
    for (const auto& filter :
         {corvanta::VaultBrowserModel::SidebarFilter::codes(), corvanta::VaultBrowserModel::SidebarFilter::all()}) {
        browser->selectSidebar(filter);
        window.resize(1, window.height());
        QCoreApplication::processEvents();
        EXPECT_EQ(window.width(), window.minimumWidth());
        EXPECT_GE(browser->splitter()->widget(2)->width(), corvanta::VaultBrowserView::kDetailMinimumWidth);
    }
    window.resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);

    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return window.rootView()->screen() == RootView::Screen::lock; }));
    EXPECT_EQ(app->session().state(), State::locked);
    EXPECT_EQ(app->session().lockReason(), AppSession::LockReason::userRequested);
    EXPECT_TRUE(app->session().items().empty());
    EXPECT_FALSE(window.backupAction()->isEnabled());
    EXPECT_NE(qobject_cast<corvanta::LockView*>(window.rootView()->currentScreen()), nullptr);
    EXPECT_FALSE(refreshTimerRunning);
    // The browser host learns of the lock through the counter: "1", no newline.
    EXPECT_EQ(corvanta::testing::readFile(vaultDirectory() / "lockEpoch"), "1");
}

TEST_F(AppTest, TheLockShortcutWorksFromEverySheetAndEveryLockClosesThemAll) {
    start();
    corvanta::VaultBrowserScene browserScene(*app);
    app->setBackupSheetFactory([](AppSession&, QWidget* parent) {
        auto* sheet = new QDialog(parent);
        sheet->setObjectName(QStringLiteral("backupSheet"));
        (new QLineEdit(sheet))->setFocus();
        return sheet;
    });
    const std::string visa = "c0000000-0000-4000-8000-000000000004";
    enum class Kind { editorSheet, largeType, editorMessage, backupSheet };
    enum class Trigger { shortcut, sleep, screenLock };
    struct Case {
        const char* name;
        Kind kind;
        Trigger trigger;
    };
    const Case cases[] = {
        {"editor sheet, Ctrl+Shift+L", Kind::editorSheet, Trigger::shortcut},
        {"large type, Ctrl+Shift+L", Kind::largeType, Trigger::shortcut},
        {"the editor's trash confirmation, Ctrl+Shift+L", Kind::editorMessage, Trigger::shortcut},
        {"backup sheet, Ctrl+Shift+L", Kind::backupSheet, Trigger::shortcut},
        {"editor sheet, sleep", Kind::editorSheet, Trigger::sleep},
        {"large type, screen lock", Kind::largeType, Trigger::screenLock},
        {"backup sheet, sleep", Kind::backupSheet, Trigger::sleep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSession& session = app->session();
        bool done = false;
        if (session.state() == State::loggedOut) {
            session.login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        } else {
            session.unlock(fixture().text("password"), [&] { done = true; });
        }
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session.state(), State::unlocked);
        MainWindow& window = app->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(waitUntil([&] { return window.rootView()->screen() == RootView::Screen::browser; }));
        auto* browser = qobject_cast<corvanta::VaultBrowserView*>(window.rootView()->currentScreen());
        ASSERT_NE(browser, nullptr);
        // What is selected by hand in the browser is vault text, for the selection guard.
        EXPECT_EQ(corvanta::VaultText::of(browser), corvanta::VaultText::Kind::plain);

        QPointer<QDialog> dialog;
        QPointer<QDialog> editor;
        switch (c.kind) {
            case Kind::editorSheet:
                browser->openEditor(corvanta::VaultBrowserModel::Editing::existing(visa));
                dialog = browser->editorSheet();
                break;
            case Kind::largeType:
                dialog = corvanta::openLargeType(browser, QStringLiteral("Number"), "4111 1111 1111 1234");
                break;
            case Kind::editorMessage: {
                browser->openEditor(corvanta::VaultBrowserModel::Editing::existing(visa));
                editor = browser->editorSheet();
                auto* editorView = qobject_cast<corvanta::ItemEditorView*>(editor.data());
                ASSERT_NE(editorView, nullptr);
                ASSERT_TRUE(QTest::qWaitForWindowActive(editorView));
                editorView->trashButton()->click();
                dialog = editorView->trashConfirmation();
                break;
            }
            case Kind::backupSheet:
                app->showBackup();
                ASSERT_TRUE(waitUntil([&] { return window.rootView()->backupSheet() != nullptr; }));
                dialog = window.rootView()->backupSheet();
                break;
        }
        ASSERT_FALSE(dialog.isNull());
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));

        switch (c.trigger) {
            case Trigger::shortcut: {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus != nullptr ? focus : dialog.data(), Qt::Key_L,
                                Qt::ControlModifier | Qt::ShiftModifier);
                break;
            }
            case Trigger::sleep:
                lockSignals->send(platform::LockSignal::sleep);
                break;
            case Trigger::screenLock:
                lockSignals->send(platform::LockSignal::screenLock);
                break;
        }
        // At once: locked, and nothing of the window's sheets and dialogs on screen.
        EXPECT_EQ(session.state(), State::locked);
        EXPECT_FALSE(onScreen(dialog));
        EXPECT_FALSE(onScreen(editor));
        // Destroyed as soon as the event loop runs; the backup request is lowered.
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull() && editor.isNull(); }));
        EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
        EXPECT_FALSE(app->backupPresenter().isPresented());
        ASSERT_TRUE(waitUntil([&] { return window.rootView()->screen() == RootView::Screen::lock; }));
    }
}

TEST_F(AppTest, SleepAndScreenLockLockTheVaultAlsoWithTheMainWindowClosed) {
    start();
    // Logged out: a lock signal leaves it logged out.
    lockSignals->send(platform::LockSignal::sleep);
    EXPECT_EQ(app->session().state(), State::loggedOut);

    // Logged in, with the main window closed and the interval "Never".
    app->settings().setValue(QString::fromLatin1(corvanta::AutoLockIntervalBinding::kKey), -1);
    bool done = false;
    app->session().login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(app->session().state(), State::unlocked);
    ASSERT_EQ(app->mainWindow(), nullptr);
    for (const auto signal : {platform::LockSignal::sleep, platform::LockSignal::screenLock}) {
        lockSignals->send(signal);
        EXPECT_EQ(app->session().state(), State::locked);
        EXPECT_EQ(app->session().lockReason(), AppSession::LockReason::automatic);
    }
    EXPECT_EQ(corvanta::testing::readFile(vaultDirectory() / "lockEpoch"), "1");
}

TEST_F(AppTest, TheBackupRequestWaitsForTheWindowAndIsLoweredWhenTheSheetCloses) {
    start();
    int sheetsBuilt = 0;
    app->setBackupSheetFactory([&](AppSession&, QWidget* parent) {
        ++sheetsBuilt;
        auto* sheet = new QDialog(parent);
        sheet->setObjectName(QStringLiteral("backupSheet"));
        return sheet;
    });
    // Asked for while the main window is closed: it comes up, then the sheet opens on it.
    app->showBackup();
    MainWindow* window = app->mainWindow();
    ASSERT_NE(window, nullptr);
    RootView& root = *window->rootView();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(waitUntil([&] { return root.backupSheet() != nullptr; }));
    EXPECT_TRUE(app->backupPresenter().isPresented());
    // Asking again while it is up changes nothing.
    app->showBackup();
    QTest::qWait(50);
    EXPECT_EQ(sheetsBuilt, 1);

    QDialog* sheet = root.backupSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    EXPECT_FALSE(app->backupPresenter().isPresented());
}

TEST_F(AppTest, AClosedMainWindowIsBuiltAfreshOnTheScreenTheSessionIsIn) {
    writeCache();
    start();
    QPointer<MainWindow> first = &app->showMainWindow();
    first->close();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(app->mainWindow(), nullptr);
    MainWindow& second = app->showMainWindow();
    EXPECT_EQ(second.rootView()->screen(), RootView::Screen::lock);
}

// Closing the main window (to the tray, where there is one) forgets a login waiting for a
// code: it holds the master key and the server hash.
TEST_F(AppTest, ClosingTheMainWindowForgetsALoginWaitingForACode) {
    server.setVerifiesNewDevices(fixture().text("email"), true);
    start();
    QPointer<MainWindow> window = &app->showMainWindow();
    bool done = false;
    app->session().login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(app->session().loginChallenge(), vaultstore::AppSession::LoginChallenge::newDeviceVerification);
    window->close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(app->session().loginChallenge(), vaultstore::AppSession::LoginChallenge::none);
}

// The program quits right after a log-out whose token removal takes its time: it ends only
// once the removals are done, so the log-out is final on disk and in the keychain.
TEST_F(AppTest, TheApplicationEndsOnlyAfterALogOutsRemovals) {
    writeCache();
    auto tokens = std::make_shared<SlowRemovalKeyStore>();
    tokens->store(davivived::toBytes(std::string_view("refresh token")));
    start(tokens);
    ASSERT_EQ(app->session().state(), State::locked);

    app->session().logout();
    EXPECT_EQ(app->session().state(), State::loggedOut);
    EXPECT_TRUE(app->session().hasPendingRemovals());
    app.reset();
    EXPECT_FALSE(tokens->hasKey()) << "the program ended before the log-out removed the token";
    EXPECT_FALSE(fs::exists(vaultDirectory() / "vault.json"));
}

// ---- a log-out stands whatever happens after it ---------------------------------------------

// Another program's hold on ".vault.lock" (as the AutoFill driver's across a keychain write):
// its own open file description, flock-ed until the test lets go.
class FolderLockHolder {
public:
    explicit FolderLockHolder(const fs::path& folder) {
        fd_ = ::open((folder / ".vault.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) letGo();
    }
    ~FolderLockHolder() { letGo(); }
    FolderLockHolder(const FolderLockHolder&) = delete;
    FolderLockHolder& operator=(const FolderLockHolder&) = delete;
    bool holds() const { return fd_ >= 0; }
    void letGo() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct LogOutTest : AppTest {
    std::shared_ptr<InMemoryKeyStore> tokens = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<InMemoryKeyStore> userKeys = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<LiveCredentialIdentityStore> identities;

    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(vaultDirectory());
        corvanta::testing::writeFile(vaultDirectory() / LiveCredentialIdentityStore::enabledFileName,
                                     davivived::ByteView{});
        identities = std::make_shared<LiveCredentialIdentityStore>(vaultDirectory());
        kept = Kept{userKeys, identities, std::chrono::milliseconds(100)};
    }
    void restart() {
        app.reset();
        start(tokens);
    }
    /// What the account leaves in the vault folder and the keychain, by name.
    std::vector<std::string> accountLeftovers() const {
        identities->waitUntilIdle();
        std::vector<std::string> left;
        for (const char* name : {"vault.json", "usage.json", "identities.json", ".logout"}) {
            if (fs::exists(vaultDirectory() / name)) left.emplace_back(name);
        }
        if (tokens->hasKey()) left.emplace_back("token");
        if (userKeys->hasKey()) left.emplace_back("key");
        return left;
    }
};

// The application ends right after a log-out while another program holds the vault folder's
// lock longer than the end waits: a start meanwhile opens the login screen, and once the lock
// is let go a start leaves nothing of the account.
TEST_F(LogOutTest, QuittingBeforeTheRemovalsRanDoesNotUndoALogOut) {
    start(tokens);
    bool done = false;
    app->session().login(server.url(), fixture().text("typedEmail"), fixture().text("password"),
                         [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(app->session().state(), State::unlocked) << app->session().errorMessage().value_or("");
    app->session().setBiometricEnabled(true);
    app->session().recordUsage(app->session().items().front().id);
    identities->waitUntilIdle();
    ASSERT_EQ(accountLeftovers(),
              (std::vector<std::string>{"vault.json", "usage.json", "identities.json", "token", "key"}));

    FolderLockHolder holder(vaultDirectory());
    ASSERT_TRUE(holder.holds());
    app->session().logout();
    restart();
    ASSERT_TRUE(fs::exists(vaultDirectory() / "vault.json")) << "the removal did not wait for the lock";
    EXPECT_EQ(app->session().state(), State::loggedOut);
    EXPECT_EQ(app->showMainWindow().rootView()->screen(), RootView::Screen::login);

    app.reset();
    holder.letGo();
    start(tokens);
    EXPECT_EQ(app->session().state(), State::loggedOut);
    // The runs before, ended in this test's process rather than with their own, may still be
    // finishing theirs alongside.
    EXPECT_TRUE(waitUntil([&] { return !app->session().hasPendingRemovals() && accountLeftovers().empty(); }));
    EXPECT_EQ(accountLeftovers(), std::vector<std::string>{});
}

// The application killed right after a log-out, before any removal: what it leaves is the
// mark beside the account's files, and the lock counter as it was. The next start is logged
// out, removes them all and moves the counter on, once, for the browser host.
TEST_F(LogOutTest, AStartAfterALogOutKilledBeforeItsRemovalsFinishesThem) {
    writeCache();
    UsageLog(vaultDirectory()).record("c0000000-0000-4000-8000-000000000004", UsageLog::Date{});
    corvanta::testing::writeFile(vaultDirectory() / "identities.json", davivived::toBytes(std::string_view("[]")));
    tokens->store(davivived::toBytes(std::string_view("refresh token")));
    userKeys->store(fixture().userKey().totalData());
    LogoutMark(vaultDirectory()).place();

    start(tokens);
    EXPECT_EQ(app->session().state(), State::loggedOut);
    EXPECT_FALSE(app->session().isBiometricEnabled());
    EXPECT_EQ(app->showMainWindow().rootView()->screen(), RootView::Screen::login);
    ASSERT_TRUE(waitUntil([&] { return !app->session().hasPendingRemovals(); }));
    EXPECT_EQ(accountLeftovers(), std::vector<std::string>{});
    EXPECT_FALSE(app->session().errorMessage().has_value());
    EXPECT_EQ(corvanta::testing::readFile(vaultDirectory() / "lockEpoch"), "1");
}

}  // namespace
