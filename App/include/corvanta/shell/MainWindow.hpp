#pragma once
// The main window: 960 by 640 at first, the root view as its content, and the File menu with
// "Back Up Vault…" (Ctrl+Shift+B, only while unlocked) and "Quit". Locking (Ctrl+Shift+L) is
// the unlocked screen's own action, so that one key never belongs to two actions (the
// application's LockShortcut makes the key work from every window). Whenever the session
// leaves the unlocked state, every sheet and dialog of the window is closed and destroyed. The window
// deletes itself when closed; the application builds a new one when it is asked for again, so
// its content starts afresh.
//
// Other parts of the application add their own commands through fileMenu() (and menuBar()),
// from the window set-up hook of CorvantaApp, which runs for every main window built.

#include "corvanta/shell/RootView.hpp"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace platform {
class Authenticator;
}
namespace vaultstore {
class AppSession;
}

namespace corvanta {

class BackupPresenter;

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 960;
    static constexpr int kDefaultHeight = 640;

    MainWindow(vaultstore::AppSession& session, BackupPresenter& presenter,
               std::shared_ptr<platform::Authenticator> authenticator, RootView::ScreenFactory browserFactory,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* rootView() const { return root_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QAction* backupAction() const { return backupAction_; }
    QAction* quitAction() const { return quitAction_; }

signals:
    /// "Back Up Vault…" was chosen (the application brings this window up and raises the
    /// backup request).
    void backupRequested();

protected:
    void changeEvent(QEvent* event) override;
    /// Closing the window (to the tray, or at quit) gives up a login waiting for a code.
    void closeEvent(QCloseEvent* event) override;

private:
    void followState();
    /// Dismisses and destroys every sheet and dialog of this window.
    void closeDialogs();

    vaultstore::AppSession& session_;
    RootView* root_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* backupAction_ = nullptr;
    QAction* quitAction_ = nullptr;
};

}  // namespace corvanta
