#pragma once
// The real X clipboard in a test: a display of the program's own (Xvfb) with a GUI
// application on it, and xclip, another X client, reading and replacing the clipboard as a
// user's other programs would.

#include "ChildProcess.hpp"
#include "EventLoopWait.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <cstdlib>

namespace corvanta::testing {

/// The X selections by xclip's names for them.
inline const QString kPrimary = QStringLiteral("primary");
inline const QString kClipboard = QStringLiteral("clipboard");

/// The program's one GUI application, on its own display (started on first use).
inline QGuiApplication& clipboardApplication() {
    static PrivateDisplay display;
    static int argc = 1;
    static char name[] = "clipboard-tests";
    static char* argv[] = {name, nullptr};
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static QGuiApplication app(argc, argv);
    return app;
}

/// Runs xclip on the X selection `selection` ("clipboard", "primary") while this process
/// keeps serving it; its standard output.
inline QString xclipOn(const QString& selection, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-selection"), selection} + arguments);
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

/// Runs xclip on the clipboard while this process keeps serving it; its standard output.
inline QString xclip(const QStringList& arguments, const QByteArray& input = {}) {
    return xclipOn(kClipboard, arguments, input);
}

/// The formats the owner of the X selection `selection` offers.
inline QStringList selectionTargets(const QString& selection) {
    return xclipOn(selection, {QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/// The formats the clipboard's owner offers.
inline QStringList clipboardTargets() {
    return selectionTargets(kClipboard);
}

/// Another program takes both selections, PRIMARY with `primaryText` and CLIPBOARD with
/// `clipboardText`; true once this program has heard that it owns neither any more.
inline bool handSelectionsAway(const QByteArray& primaryText, const QByteArray& clipboardText) {
    xclipOn(kPrimary, {QStringLiteral("-i")}, primaryText);
    xclipOn(kClipboard, {QStringLiteral("-i")}, clipboardText);
    return waitUntil([] {
        return !QGuiApplication::clipboard()->ownsSelection() && !QGuiApplication::clipboard()->ownsClipboard();
    });
}

}  // namespace corvanta::testing
