#pragma once
// Waiting in a test for work that finishes on the test's own thread: the event loop keeps
// running (queued calls, timers) until the condition holds or the time is up. Never blocks
// the thread on a future whose continuation needs it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <functional>

namespace corvanta::testing {

/// True once `condition` holds; false when `limit` passed first.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

/// Lets the event loop run for `span` (to show that nothing more arrives).
inline void spinFor(std::chrono::milliseconds span) {
    const QDeadlineTimer deadline(span);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace corvanta::testing
