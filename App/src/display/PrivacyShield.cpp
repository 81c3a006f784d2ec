/*
 * Tracks whether app content should be covered, from the application being hidden and from which
 * widget windows are minimised. It listens to the application's state signal and, as an
 * application-wide event filter, to window-state changes of top-level widgets, keeping a set of
 * minimised windows. setHidden and setWindowMinimized read isCovering and isMiniaturized before
 * and after each change. They emit signals only when a value actually flips, so listeners see one
 * coveringChanged per transition.
 */
#include "corvanta/display/PrivacyShield.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace corvanta {

PrivacyShield::PrivacyShield(QObject* parent) : QObject(parent) {
    // In a process without a QGuiApplication, nothing is watched and only direct calls change the
    // state.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        application->installEventFilter(this);
        connect(application, &QGuiApplication::applicationStateChanged, this, &PrivacyShield::followApplicationState);
    }
}

PrivacyShield::~PrivacyShield() {
    // The filter is removed only while the application object still exists.
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void PrivacyShield::followApplicationState(Qt::ApplicationState state) {
    setHidden(state == Qt::ApplicationHidden);
}

bool PrivacyShield::eventFilter(QObject* watched, QEvent* event) {
    // Only widget windows: each also has a QWindow that sees the same change, and counting
    // both would leave one of them behind.
    if (event->type() == QEvent::WindowStateChange) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->isWindow()) {
            setWindowMinimized(widget, widget->windowState().testFlag(Qt::WindowMinimized));
        }
    }
    return QObject::eventFilter(watched, event);
}

void PrivacyShield::setHidden(bool hidden) {
    // A repeated state is ignored and emits nothing.
    if (hidden == hidden_) return;
    const bool wasCovering = isCovering();
    hidden_ = hidden;
    emit hiddenChanged(hidden_);
    if (wasCovering != isCovering()) emit coveringChanged(isCovering());
}

void PrivacyShield::setWindowMinimized(QObject* window, bool minimized) {
    const bool wasMiniaturized = isMiniaturized();
    const bool wasCovering = isCovering();
    if (minimized) {
        // Repeated minimise events for the same window connect destroyed only once.
        if (!minimized_.contains(window)) {
            minimized_.insert(window);
            // A window closed while minimised no longer hides anything.
            connect(window, &QObject::destroyed, this, [this](QObject* gone) { setWindowMinimized(gone, false); });
        }
    } else {
        // The destroyed connection is dropped only for a window that was in the set.
        if (minimized_.remove(window)) disconnect(window, &QObject::destroyed, this, nullptr);
    }
    if (wasMiniaturized != isMiniaturized()) emit miniaturizedChanged(isMiniaturized());
    if (wasCovering != isCovering()) emit coveringChanged(isCovering());
}

}  // namespace corvanta
