// The clipboard on a display of the test's own (Xvfb), read and replaced by xclip, another
// X client, as a user's other programs would.

#include "platform/clipboard/QtClipboard.hpp"

#include "ChildProcess.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <cstdlib>
#include <functional>

namespace {

corvanta::testing::PrivateDisplay& display() {
    static corvanta::testing::PrivateDisplay instance;
    return instance;
}

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "QtClipboardTests";
    static char* argv[] = {name, nullptr};
    ::setenv("DISPLAY", display().name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static QGuiApplication app(argc, argv);
    return app;
}

// Runs xclip while this process keeps serving the clipboard; its standard output.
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

bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(QtClipboardTests, ConcealedTextReachesOtherProgramsWithTheSecretHint) {
    application();
    platform::QtClipboard clipboard;
    const std::uint64_t before = clipboard.changeCount();
    ASSERT_TRUE(clipboard.setText("pässwörd", /*concealed=*/true));
    EXPECT_GT(clipboard.changeCount(), before);
    EXPECT_TRUE(clipboard.ownsContent());
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("pässwörd"));
    const QString targets = xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
    EXPECT_TRUE(targets.contains(QLatin1String("x-kde-passwordManagerHint"))) << targets.toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-t"), QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("-o")}),
              QStringLiteral("secret"));

    ASSERT_TRUE(clipboard.setText("plain", /*concealed=*/false));
    EXPECT_FALSE(xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")})
                     .contains(QLatin1String("x-kde-passwordManagerHint")));
}

TEST(QtClipboardTests, AnotherProgramsCopyCountsAsAChangeAndEndsOurOwnership) {
    application();
    platform::QtClipboard clipboard;
    ASSERT_TRUE(clipboard.setText("ours", true));
    const std::uint64_t afterOurs = clipboard.changeCount();
    // xclip -i keeps serving its text in the background after it returns.
    xclip({QStringLiteral("-i")}, "theirs");
    ASSERT_TRUE(spinUntil([&] { return clipboard.changeCount() != afterOurs; }));
    EXPECT_FALSE(clipboard.ownsContent());
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("theirs"));
}

TEST(QtClipboardTests, ClearEmptiesTheClipboard) {
    application();
    platform::QtClipboard clipboard;
    ASSERT_TRUE(clipboard.setText("gone soon", true));
    const std::uint64_t count = clipboard.changeCount();
    clipboard.clear();
    EXPECT_GT(clipboard.changeCount(), count);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QString());
}

}  // namespace
