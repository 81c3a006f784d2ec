#include "corvanta/shell/LockShortcut.hpp"

#include "vaultstore/session/AppSession.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace corvanta {

using vaultstore::AppSession;

namespace {

bool isLockKey(const QKeyEvent& key) {
    return QKeySequence(key.keyCombination()) == LockShortcut::sequence();
}

}  // namespace

LockShortcut::LockShortcut(AppSession& session, QObject* parent) : QObject(parent), session_(session) {
    if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
}

LockShortcut::~LockShortcut() {
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool LockShortcut::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    // A key reaches the window first and then its focus widget; only the widget counts.
    if (!watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isLockKey(*key) || session_.state() != AppSession::State::unlocked) return false;
    // Accepting the override keeps every shortcut off this key: it comes back as a key press.
    event->accept();
    if (type == QEvent::KeyPress) session_.lock(AppSession::LockReason::userRequested);
    return true;
}

}  // namespace corvanta
