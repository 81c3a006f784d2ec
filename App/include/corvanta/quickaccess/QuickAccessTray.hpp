#pragma once
// Where the quick-access panel opens from. On a desktop with a tray (a StatusNotifierItem
// host, or an XEmbed tray) it is the tray icon: a click opens or closes the panel at the
// icon; its menu opens the main window or quits. While the icon exists, closing the main
// window does not quit the application, since the panel keeps working. Where no tray
// exists the panel opens from the "Quick Access" entry of the main window's menu and its
// keyboard shortcut, so the feature is never out of reach.

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace corvanta {

class QuickAccessPanel;

class QuickAccessTray final : public QObject {
    Q_OBJECT

public:
    /// Shows the tray icon when the desktop has a tray. `openMainWindow` opens the main
    /// window from the icon's menu.
    QuickAccessTray(QuickAccessPanel& panel, std::function<void()> openMainWindow, QObject* parent = nullptr);
    ~QuickAccessTray() override;

    /// The tray icon; nullptr where the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return tray_; }
    bool hasTrayIcon() const { return tray_ != nullptr; }

    /// The "Quick Access" entry for the main window's menu, with its shortcut; shown only
    /// where there is no tray icon. Opens or closes the panel below the top of `window` (the
    /// window whose menu holds it; nullptr: the active window).
    QAction* menuAction() const { return action_; }
    void setMenuWindow(QWidget* window);
    static QKeySequence shortcut();

    /// Opens or closes the panel at the tray icon (or, without one, below the menu window).
    void togglePanel();

private:
    QuickAccessPanel& panel_;
    std::function<void()> openMainWindow_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_;
    QAction* action_ = nullptr;
    QPointer<QWidget> menuWindow_;
    bool quitOnLastWindowClosedBefore_ = true;
};

}  // namespace corvanta
