#pragma once
// The tray's quick-access panel as one of the application's scenes: one panel for the life of
// the application, over its one session, its shared concealed clipboard and live-code ticker,
// its settings and its authenticator, with "Open Corvanta" bringing up the main window (built
// afresh when the user closed it). It opens from the tray icon ("Corvanta", the lock-shield
// symbol) where the desktop has a tray; elsewhere from the "Quick Access" entry of every main
// window's File menu and its shortcut (Ctrl+Shift+A). While the icon exists, closing the main
// window leaves the application running, since the panel keeps working without it.
//
// The panel follows the application's colour scheme like every other window: the scheme is
// the application's palette and style, which the panel inherits.

#include <QObject>

#include <memory>

namespace corvanta {

class CorvantaApp;
class MainWindow;
class QuickAccessPanel;
class QuickAccessTray;

class QuickAccessScene final : public QObject {
    Q_OBJECT

public:
    /// Builds the panel and the tray icon over `app`, and adds the "Quick Access" entry to the
    /// open main window and every one built later.
    explicit QuickAccessScene(CorvantaApp& app, QObject* parent = nullptr);
    ~QuickAccessScene() override;

    QuickAccessPanel& panel() const { return *panel_; }
    QuickAccessTray& tray() const { return *tray_; }

private:
    void addCommand(MainWindow& window);

    CorvantaApp& app_;
    std::unique_ptr<QuickAccessPanel> panel_;
    std::unique_ptr<QuickAccessTray> tray_;
};

}  // namespace corvanta
