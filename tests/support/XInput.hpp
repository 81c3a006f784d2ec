#pragma once
// Real X input for a test's widgets on its own display: xdotool moves the pointer, clicks,
// drags and types as a user does, so the events come through the X server and Qt's xcb
// platform exactly as a user's would. The calls return once xdotool has sent the input; the
// caller waits, with the event loop running, for what the input should have done.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <stdexcept>

namespace corvanta::testing {

/// Runs xdotool with `arguments` while the event loop keeps running; throws when it fails.
inline void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error("xdotool " + arguments.join(QLatin1Char(' ')).toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    }
}

/// Where `local` (a point of `widget`) is on the screen, as xdotool arguments.
inline QStringList screenPoint(const QWidget* widget, QPoint local) {
    const QPoint global = widget->mapToGlobal(local);
    return {QString::number(global.x()), QString::number(global.y())};
}

/// Clicks `button` (1 left, 3 right) `times` times in a row at `local` of `widget`.
inline void clickAt(const QWidget* widget, QPoint local, int button = 1, int times = 1) {
    xdotool(QStringList{QStringLiteral("mousemove")} + screenPoint(widget, local) +
            QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                        QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button)});
}

/// Presses the left button at `from`, moves to `to` and releases it there (points of `widget`).
inline void dragAcross(const QWidget* widget, QPoint from, QPoint to) {
    xdotool(QStringList{QStringLiteral("mousemove")} + screenPoint(widget, from));
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    xdotool(QStringList{QStringLiteral("mousemove")} + screenPoint(widget, to));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

/// Types a key chord ("ctrl+a", "shift+Home") into the window that has the X input focus.
inline void pressKeys(const QString& chord) {
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), chord});
}

}  // namespace corvanta::testing
