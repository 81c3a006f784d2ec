// The concealed clipboard on a real X clipboard: a display of the test's own (Xvfb), read by
// xclip as the user's other programs would read it. The 30-second delay runs on a virtual
// clock; only the clipboard is real.

#include "ChildProcess.hpp"
#include "DisplayFakes.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "platform/clipboard/QtClipboard.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;
using corvanta::ClipboardHelper;
using corvanta::testing::FakeScheduler;

namespace {

corvanta::testing::PrivateDisplay& display() {
    static corvanta::testing::PrivateDisplay instance;
    return instance;
}

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "ConcealedClipboardTests";
    static char* argv[] = {name, nullptr};
    ::setenv("DISPLAY", display().name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static QGuiApplication app(argc, argv);
    return app;
}

// Runs xclip on the clipboard while this process keeps serving it; its standard output.
QString xclip(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral("xclip"),
                  QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + arguments);
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList targets() {
    return xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(ConcealedClipboard, ACopyCarriesTheHintAndIsGoneThirtySecondsLater) {
    application();
    platform::QtClipboard clipboard;
    FakeScheduler scheduler;
    ClipboardHelper helper(clipboard, scheduler.scheduler());

    helper.copy("hunter2 ");
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("hunter2 "));
    const QStringList offered = targets();
    EXPECT_TRUE(offered.contains(QStringLiteral("x-kde-passwordManagerHint"))) << offered.join(' ').toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-t"), QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("-o")}),
              QStringLiteral("secret"));

    scheduler.advance(29s);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("hunter2 "));
    scheduler.advance(1s);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QString());
    EXPECT_FALSE(targets().contains(QStringLiteral("x-kde-passwordManagerHint")));
}

TEST(ConcealedClipboard, AnotherProgramsCopyIsNotCleared) {
    application();
    platform::QtClipboard clipboard;
    FakeScheduler scheduler;
    ClipboardHelper helper(clipboard, scheduler.scheduler());

    helper.copy("ours");
    const auto afterOurs = clipboard.changeCount();
    xclip({QStringLiteral("-i")}, "theirs");
    ASSERT_TRUE(spinUntil([&] { return clipboard.changeCount() != afterOurs; }));
    scheduler.advance(30s);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("theirs"));
}

}  // namespace
