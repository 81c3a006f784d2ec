/*
 * Connects settings to the application. Construction registers a factory for backup sheets and a
 * setup step that adds a Settings… command to each main window's File menu. show() creates the
 * single Settings window on demand and brings it to the front. window_ is a guarded pointer: once
 * the window closes and deletes itself, the next show() builds a new one.
 */
#include "corvanta/settings/SettingsScene.hpp"

#include "corvanta/settings/BackupSheet.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace corvanta {

SettingsScene::SettingsScene(CorvantaApp& app, SettingsView::Services services, QObject* parent)
    : QObject(parent), app_(app), services_(std::move(services)) {
    // The application's authenticator is used only when the caller supplied none.
    if (!services_.authenticator) services_.authenticator = app_.authenticator();
    // Captures the backup service by value, so the factory does not hold this scene.
    app_.setBackupSheetFactory([backup = services_.backup](vaultstore::AppSession& session, QWidget* window) {
        // A new sheet, and with it a new model, for every showing.
        return new BackupSheet(session, backup, window);
    });
    app_.addWindowSetup([this](MainWindow& window) { addCommand(window); });
}

SettingsScene::~SettingsScene() {
    // data() is null if the window already closed and deleted itself, and deleting null does
    // nothing.
    delete window_.data();
}

SettingsView& SettingsScene::show() {
    SettingsView* view = window_.data();
    if (view == nullptr) {
        view = new SettingsView(app_.session(), app_.settings(), services_);
        view->setAttribute(Qt::WA_DeleteOnClose);
        window_ = view;
        // Added once for each new view, because the action belongs to that view.
        addBackupCommand(*view);
    }
    view->show();
    view->raise();
    view->activateWindow();
    return *view;
}

void SettingsScene::addBackupCommand(SettingsView& view) {
    // The command works from this window too, so that it reaches the main window while that one
    // is closed, as it would from an application-wide menu.
    auto* action = new QAction(tr("Back Up Vault…"), &view);
    action->setObjectName(QString::fromLatin1(kBackupActionName));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    // Makes the shortcut work whenever the Settings window is active.
    action->setShortcutContext(Qt::WindowShortcut);
    view.addAction(action);
    vaultstore::AppSession& session = app_.session();
    const auto follow = [action, &session] {
        action->setEnabled(session.state() == vaultstore::AppSession::State::unlocked);
    };
    follow();
    // The action is the connection's context, so the connection ends when the view and its action
    // are deleted.
    connect(&session, &vaultstore::AppSession::stateChanged, action, follow);
    connect(action, &QAction::triggered, this, [this] { app_.showBackup(); });
}

void SettingsScene::addCommand(MainWindow& window) {
    QMenu* menu = window.fileMenu();
    auto* action = new QAction(tr("Settings…"), menu);
    action->setObjectName(QString::fromLatin1(kActionName));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->setMenuRole(QAction::PreferencesRole);
    // Above the separator that precedes Quit.
    QAction* before = window.quitAction();
    const auto actions = menu->actions();
    const auto at = actions.indexOf(before);
    // With [Open, separator, Quit], at is 2 and item 1 is a separator, so Settings… goes before
    // it: [Open, Settings…, separator, Quit]. Without a separator it goes straight before Quit.
    if (at > 0 && actions.at(at - 1)->isSeparator()) before = actions.at(at - 1);
    menu->insertAction(before, action);
    connect(action, &QAction::triggered, this, [this] { show(); });
}

}  // namespace corvanta
