/*
 * Gives the quick-access panel two ways in: a system tray icon when the platform has one,
 * otherwise an action meant for a main window's menu, with the shortcut Ctrl+Shift+A. Both toggle
 * the panel, anchored at the icon or at the top centre of the menu's window. While the icon
 * exists, the application does not quit when its last window closes, and the destructor restores
 * the earlier setting.
 */
#include "corvanta/quickaccess/QuickAccessTray.hpp"

#include "corvanta/icons/Icons.hpp"
#include "corvanta/quickaccess/QuickAccessPanel.hpp"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <utility>

namespace corvanta {

QuickAccessTray::QuickAccessTray(QuickAccessPanel& panel, std::function<void()> openMainWindow, QObject* parent)
    : QObject(parent), panel_(panel), openMainWindow_(std::move(openMainWindow)) {
    action_ = new QAction(tr("Quick Access"), this);
    action_->setObjectName(QStringLiteral("quickAccessAction"));
    action_->setShortcut(shortcut());
    action_->setShortcutContext(Qt::WindowShortcut);
    connect(action_, &QAction::triggered, this, &QuickAccessTray::togglePanel);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(Icons::icon(Icons::Symbol::lockShield), this);
        tray_->setObjectName(QStringLiteral("quickAccessTrayIcon"));
        tray_->setToolTip(tr("Corvanta"));
        trayMenu_ = std::make_unique<QMenu>();
        QAction* open = trayMenu_->addAction(tr("Open Corvanta"));
        connect(open, &QAction::triggered, this, [this] {
            if (openMainWindow_) openMainWindow_();
        });
        trayMenu_->addSeparator();
        QAction* quit = trayMenu_->addAction(tr("Quit Corvanta"));
        // Queued: the quit runs from the event loop once the menu's click has been handled, not in
        // the middle of it.
        connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        tray_->setContextMenu(trayMenu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
        });
        tray_->show();
        // The panel works without the main window: closing it must not end the application.
        quitOnLastWindowClosedBefore_ = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    // The menu action shows only where there is no tray icon; where there is one, clicking the
    // icon toggles the panel instead.
    action_->setVisible(tray_ == nullptr);
}

QuickAccessTray::~QuickAccessTray() {
    if (tray_ != nullptr) {
        tray_->hide();
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosedBefore_);
    }
}

QKeySequence QuickAccessTray::shortcut() {
    return {Qt::CTRL | Qt::SHIFT | Qt::Key_A};
}

void QuickAccessTray::setMenuWindow(QWidget* window) {
    menuWindow_ = window;
    // The contains check keeps a window that is handed in again from holding the action twice.
    if (window != nullptr && !window->actions().contains(action_)) window->addAction(action_);
}

void QuickAccessTray::togglePanel() {
    QRect anchor;
    if (tray_ != nullptr) {
        anchor = tray_->geometry();
    } else {
        // For example, a frame spanning x 100 to 899 with top 50 gives a 1×1 anchor at (499, 50).
        // With no window, or when the active window is the panel itself, the anchor stays an empty
        // rectangle.
        QWidget* window = !menuWindow_.isNull() ? menuWindow_.data() : QApplication::activeWindow();
        if (window != nullptr && window != &panel_) {
            const QRect frame = window->frameGeometry();
            anchor = QRect(frame.center().x(), frame.top(), 1, 1);
        }
    }
    panel_.toggle(anchor);
}

}  // namespace corvanta
