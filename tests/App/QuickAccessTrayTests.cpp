// The quick-access tray on a real desktop stack: an X display of the program's own (Xvfb), a
// private session bus, and on it a StatusNotifierItem host played by this same program in a
// child process (as a desktop's panel would: it keeps the registered items and clicks them).
// The tray icon registers with the host, a click opens the panel with the search focused,
// closing the main window leaves the application running while the icon exists (also the real
// main window of the application, with the scene the program builds), and a copy reaches the
// real X clipboard with the secret hint, read back by xclip.

#include "ChildProcess.hpp"
#include "EnvironmentOverride.hpp"
#include "PrivateSessionBus.hpp"
#include "QuickAccessFixture.hpp"
#include "XClipboard.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/quickaccess/QuickAccessPanel.hpp"
#include "corvanta/quickaccess/QuickAccessScene.hpp"
#include "corvanta/quickaccess/QuickAccessTray.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "platform/clipboard/QtClipboard.hpp"
#include "platform/lock/LockSignalSource.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::waitUntil;

namespace {

// ---- The host: a StatusNotifierWatcher in a child process -------------------------------------

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherMode = "--status-notifier-watcher";

// Answers the watcher's methods and properties; prints "registered" when an item registers
// and clicks the last registered item when told "activate" on standard input.
class Watcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
            if (member == QStringLiteral("Get") && arguments.size() == 2) {
                connection.send(
                    message.createReply(QVariant::fromValue(QDBusVariant(property(arguments.at(1).toString())))));
                return true;
            }
            if (member == QStringLiteral("GetAll")) {
                QVariantMap all;
                for (const char* name :
                     {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"}) {
                    all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
                }
                connection.send(message.createReply(QVariant::fromValue(all)));
                return true;
            }
            return false;
        }
        if (member == QStringLiteral("RegisterStatusNotifierItem") && arguments.size() == 1) {
            const QString given = arguments.at(0).toString();
            // The item names its bus name, or only its object path on the sender's connection.
            if (given.startsWith(QLatin1Char('/'))) {
                itemService_ = message.service();
                itemPath_ = given;
            } else {
                itemService_ = given;
                itemPath_ = QStringLiteral("/StatusNotifierItem");
            }
            connection.send(message.createReply());
            say("registered");
            return true;
        }
        if (member == QStringLiteral("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    void activate(const QDBusConnection& connection) const {
        QDBusMessage click = QDBusMessage::createMethodCall(
            itemService_, itemPath_, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        click << 0 << 0;
        connection.send(click);
        say("activated");
    }

private:
    QVariant property(const QString& name) const {
        if (name == QStringLiteral("IsStatusNotifierHostRegistered")) return true;
        if (name == QStringLiteral("ProtocolVersion")) return 0;
        return QStringList{itemService_ + itemPath_};
    }
    static void say(const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }

    QString itemService_;
    QString itemPath_;
};

int runWatcher(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    if (!bus.registerVirtualObject(QString::fromLatin1(kWatcherPath), &watcher)) return 3;
    if (!bus.registerService(QString::fromLatin1(kWatcherService))) return 4;
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        if (std::string_view(buffer, static_cast<std::size_t>(n)).find("activate") != std::string_view::npos)
            watcher.activate(bus);
    });
    return app.exec();
}

// The host, started by main before the application looks for a tray.
corvanta::testing::ChildProcess* host = nullptr;

// The next line the host prints, while this program keeps serving its own D-Bus objects.
std::string hostLine(std::chrono::milliseconds limit = 20s) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto byte = host->readOutput(1, 10ms)) {
            if (*byte == "\n") return line;
            line += *byte;
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    return "(nothing: " + line + ")";
}

// ---- Tests ------------------------------------------------------------------------------------

class QuickAccessTrayTest : public corvanta::testing::QuickAccessFixture {};

TEST_F(QuickAccessTrayTest, TheIconRegistersWithTheHostAndItsClickOpensThePanelWithTheSearchFocused) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    serveAccount();
    logIn();
    QuickAccessPanel panel(services());
    QuickAccessTray tray(panel, [this] { ++mainWindowOpened_; });
    ASSERT_TRUE(tray.hasTrayIcon());
    EXPECT_FALSE(tray.menuAction()->isVisible());
    EXPECT_EQ(hostLine(), "registered");

    host->write("activate\n");
    EXPECT_EQ(hostLine(), "activated");
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }));
    EXPECT_EQ(panel.view()->page(), QuickAccessView::Page::list);
    ASSERT_TRUE(waitUntil([&] { return panel.view()->searchField()->hasFocus(); })) << "the search has no focus";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("visa"));
    EXPECT_EQ(panel.view()->searchField()->text(), QStringLiteral("visa"));
    EXPECT_EQ(panel.view()->resultRows().size(), 1);

    // A second click closes it again.
    host->write("activate\n");
    EXPECT_EQ(hostLine(), "activated");
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
}

TEST_F(QuickAccessTrayTest, ClosingTheMainWindowLeavesTheApplicationRunningWhileTheIconExists) {
    serveAccount();
    logIn();
    QMainWindow window;
    window.resize(960, 640);
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(42); });

    const auto closeAndWait = [&] {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTimer::singleShot(0, &window, [&] { window.close(); });
        stop.start(1500);
        const int code = QApplication::exec();
        stop.stop();
        return code;
    };

    {
        QuickAccessPanel panel(services());
        QuickAccessTray tray(panel, [] {});
        ASSERT_TRUE(tray.hasTrayIcon());
        EXPECT_EQ(hostLine(), "registered");
        // Still running when the stop timer fires: the close did not end the application.
        EXPECT_EQ(closeAndWait(), 42);
        EXPECT_FALSE(window.isVisible());
    }
    // Without the icon the same close ends the application at once.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(closeAndWait(), 0);
}

// No lock signals: the test's desktop has no logind to ask.
class NoLockSignals final : public platform::LockSignalSource {
public:
    void setHandler(Handler) override {}
};

TEST_F(QuickAccessTrayTest, WithTheSceneTheApplicationOutlivesItsMainWindowAndTheIconBringsItBack) {
    corvanta::testing::EnvironmentOverride homeVariable{"HOME", folder_.path().string()};
    corvanta::testing::EnvironmentOverride dataVariable{"XDG_DATA_HOME", (folder_.path() / "data").string()};
    corvanta::testing::EnvironmentOverride sandbox{CorvantaApp::kSandboxVariable, std::nullopt};
    CorvantaApp::Parts parts;
    parts.authenticator = authenticator_;
    parts.userKeyStore = userKeys_;
    parts.refreshTokenKeyStore = tokens_;
    parts.settingsFile = settingsFolder_.filePath(QStringLiteral("app.ini"));
    parts.hostPath = folder_.path() / "bin" / "KRVHost";
    parts.autoLockSources.lockSignals = std::make_unique<NoLockSignals>();
    CorvantaApp app(std::move(parts));
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(42); });
    {
        QuickAccessScene scene(app);
        ASSERT_TRUE(scene.tray().hasTrayIcon());
        EXPECT_EQ(hostLine(), "registered");
        EXPECT_EQ(scene.tray().trayIcon()->toolTip(), QStringLiteral("Corvanta"));
        EXPECT_FALSE(scene.tray().trayIcon()->icon().isNull());

        MainWindow& opened = app.showMainWindow();
        QPointer<MainWindow> window = &opened;
        // The entry is the tray's own action; the window has it, hidden: the icon is the way in.
        ASSERT_TRUE(opened.actions().contains(scene.tray().menuAction()));
        EXPECT_TRUE(opened.fileMenu()->actions().contains(scene.tray().menuAction()));
        EXPECT_FALSE(scene.tray().menuAction()->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&opened));
        QTimer::singleShot(0, &opened, [&opened] { opened.close(); });
        stop.start(1500);
        // Still running when the stop timer fires, with the window gone.
        EXPECT_EQ(QApplication::exec(), 42);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(app.mainWindow(), nullptr);

        // The icon opens the panel; "Open Corvanta" builds the main window again.
        host->write("activate\n");
        EXPECT_EQ(hostLine(), "activated");
        ASSERT_TRUE(waitUntil([&] { return scene.panel().isVisible(); }));
        EXPECT_EQ(scene.panel().view()->lockedHeadline()->text(), QStringLiteral("Not logged in"));
        QPushButton* open = nullptr;
        for (auto* button : scene.panel().view()->findChildren<QPushButton*>(QStringLiteral("openCorvanta"))) {
            if (button->isVisible()) open = button;
        }
        ASSERT_NE(open, nullptr);
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_NE(app.mainWindow(), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.mainWindow()));
    }
    // Without the scene's icon, closing the window ends the application at once.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    MainWindow* reopened = app.mainWindow();
    ASSERT_NE(reopened, nullptr);
    QTimer::singleShot(0, reopened, [reopened] { reopened->close(); });
    stop.start(1500);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(QuickAccessTrayTest, ACopyReachesTheRealClipboardWithTheSecretHint) {
    serveAccount();
    logIn();
    platform::QtClipboard clipboard;
    ClipboardHelper helper(clipboard, ClipboardHelper::qtScheduler(QCoreApplication::instance()));
    Ticker ticker;
    DisplayServices display{helper, ticker, [](const std::string&) {}};
    QuickAccessPanel panel(services(&display));
    panel.popUp(QRect());
    QWidget* row = nullptr;
    for (QWidget* candidate : panel.view()->resultRows()) {
        if (candidate->property("itemId").toString() == QString::fromLatin1(corvanta::testing::kCafeLogin))
            row = candidate;
    }
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("copyPassword")), Qt::LeftButton);
    EXPECT_EQ(corvanta::testing::xclip({QStringLiteral("-o")}), QStringLiteral("s3cr3t P@ss 🔑"));
    EXPECT_TRUE(corvanta::testing::clipboardTargets().contains(QStringLiteral("x-kde-passwordManagerHint")));
    EXPECT_TRUE(usage().contains(corvanta::testing::kCafeLogin));
    EXPECT_EQ(helper.pendingClearings(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == kWatcherMode) return runWatcher(argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]).starts_with("--gtest_list_tests");
    if (listing) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    // The desktop of this program alone: its display, its session bus, and the tray host on
    // that bus before the application first asks for a tray.
    corvanta::testing::PrivateDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    corvanta::testing::PrivateSessionBus bus;
    corvanta::testing::ChildProcess watcher({std::filesystem::read_symlink("/proc/self/exe").string(), kWatcherMode});
    host = &watcher;
    const auto ready = watcher.readOutput(6);
    if (ready != "ready\n") {
        std::fprintf(stderr, "the tray host did not start: %s\n", watcher.remainingError().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    host = nullptr;
    return result;
}
