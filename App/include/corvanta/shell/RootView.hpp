#pragma once
// The main window's content: exactly one of three screens, following the session's state —
// the login screen while logged out, the lock screen while locked, the vault browser while
// unlocked. A change of state replaces the screen, and a screen shown again starts afresh
// (a password typed before the change is gone). The privacy cover lies over whichever screen
// is up while the application is hidden or a window minimised.
//
// The backup sheet: while the application's BackupPresenter is raised and this window is the
// active one, the root view opens the sheet the backup screen's owner supplies
// (setBackupSheetFactory) and lowers the flag when the sheet closes. Without a factory the
// flag simply waits.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace platform {
class Authenticator;
}
namespace vaultstore {
class AppSession;
}

namespace corvanta {

class BackupPresenter;
class PrivacyBlur;
class PrivacyShield;

class RootView final : public QWidget {
    Q_OBJECT

public:
    /// Builds the vault browser (or any unlocked screen) over the session, as a child of `parent`.
    using ScreenFactory = std::function<QWidget*(vaultstore::AppSession& session, QWidget* parent)>;
    /// Builds the backup sheet over the session; the root view opens it with open().
    using SheetFactory = std::function<QDialog*(vaultstore::AppSession& session, QWidget* parent)>;

    enum class Screen { login, lock, browser };

    RootView(vaultstore::AppSession& session, BackupPresenter& presenter,
             std::shared_ptr<platform::Authenticator> authenticator, ScreenFactory browserFactory,
             QWidget* parent = nullptr);
    ~RootView() override;

    Screen screen() const { return screen_; }
    /// The screen on view (LoginView, LockView or the browser); nullptr for the moment
    /// between leaving the unlocked state and the next screen's arrival.
    QWidget* currentScreen() const { return current_; }
    PrivacyShield& privacyShield() const { return *shield_; }
    PrivacyBlur* privacyBlur() const { return blur_; }

    void setBackupSheetFactory(SheetFactory factory);
    /// Opens the sheet when it is asked for and can be shown (its window active, a factory
    /// set); closes it when the request was withdrawn. The window calls it when it becomes
    /// active.
    void updateSheet();
    /// The open backup sheet, or nullptr.
    QDialog* backupSheet() const { return sheet_; }

    /// What shows while unlocked when no browser is supplied: an empty screen (the program
    /// always supplies the vault browser).
    static QWidget* emptyScreen(vaultstore::AppSession& session, QWidget* parent);

signals:
    /// The screen on view changed (after the new one is in place).
    void screenChanged(corvanta::RootView::Screen screen);

private:
    void follow();
    /// Takes the screen on view away (hidden now, deleted by the event loop).
    void dropScreen();

    vaultstore::AppSession& session_;
    BackupPresenter& presenter_;
    std::shared_ptr<platform::Authenticator> authenticator_;
    ScreenFactory browserFactory_;
    SheetFactory sheetFactory_;
    std::unique_ptr<PrivacyShield> shield_;
    QWidget* holder_ = nullptr;
    QVBoxLayout* holderLayout_ = nullptr;
    PrivacyBlur* blur_ = nullptr;
    QWidget* current_ = nullptr;
    Screen screen_ = Screen::login;
    bool built_ = false;
    /// The dropped screen had the keyboard focus: the next one takes it.
    bool droppedWithFocus_ = false;
    QPointer<QDialog> sheet_;
};

}  // namespace corvanta
