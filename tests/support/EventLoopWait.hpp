#pragma once
// Waiting in a test for work that finishes on the test's own thread: the event loop keeps
// running (queued calls, timers) until the condition holds or the time is up. Never blocks
// the thread on a future whose continuation needs it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace corvanta::testing {

/// True once `condition` holds; false when `limit` passed first.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const QDeadlineTimer deadline(limit);
    // The thread sleeps until an event arrives (a queued result, or this timer's tick for
    // conditions that other threads change), so that it takes no processor from the workers.
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// Lets the event loop run for `span` (to show that nothing more arrives).
inline void spinFor(std::chrono::milliseconds span) {
    const QDeadlineTimer deadline(span);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace corvanta::testing
