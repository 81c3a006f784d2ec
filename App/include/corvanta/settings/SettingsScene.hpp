#pragma once
// The Settings window as one of the application's scenes: one window over the application's
// session and settings, opened by "Settings…" (Ctrl+,) in the main window's File menu or by
// any other part (the tray), and brought to the front when it is open already. It also gives
// the main window its backup sheet for the "Back Up Vault…" command.

#include "corvanta/settings/SettingsView.hpp"

#include <QObject>
#include <QPointer>

class QAction;

namespace corvanta {

class CorvantaApp;
class MainWindow;

class SettingsScene final : public QObject {
    Q_OBJECT

public:
    /// The object name of the "Settings…" action in every main window's File menu.
    static constexpr const char* kActionName = "openSettings";
    /// The object name of the Settings window's "Back Up Vault…" action (Ctrl+Shift+B).
    static constexpr const char* kBackupActionName = "backupVault";

    /// Plugs the scene into `app`: the menu command in every main window and the main window's
    /// backup sheet. `services` are what the window and its sheets take (empty: the live ones,
    /// with the application's own authenticator).
    explicit SettingsScene(CorvantaApp& app, SettingsView::Services services = {}, QObject* parent = nullptr);
    ~SettingsScene() override;

    /// Opens the window, or brings the open one to the front.
    SettingsView& show();
    /// The open window, or nullptr.
    SettingsView* window() const { return window_.data(); }

private:
    void addCommand(MainWindow& window);
    void addBackupCommand(SettingsView& view);

    CorvantaApp& app_;
    SettingsView::Services services_;
    QPointer<SettingsView> window_;
};

}  // namespace corvanta
