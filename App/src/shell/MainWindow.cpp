#include "corvanta/shell/MainWindow.hpp"

#include "vaultstore/session/AppSession.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <utility>

namespace corvanta {

using vaultstore::AppSession;

MainWindow::MainWindow(AppSession& session, BackupPresenter& presenter,
                       std::shared_ptr<platform::Authenticator> authenticator, RootView::ScreenFactory browserFactory,
                       QWidget* parent)
    : QMainWindow(parent), session_(session) {
    setObjectName(QStringLiteral("main"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDefaultWidth, kDefaultHeight);

    root_ = new RootView(session_, presenter, std::move(authenticator), std::move(browserFactory), this);
    setCentralWidget(root_);

    fileMenu_ = menuBar()->addMenu(tr("&File"));
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    backupAction_ = fileMenu_->addAction(tr("Back Up Vault…"));
    backupAction_->setObjectName(QStringLiteral("backupVault"));
    backupAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(backupAction_, &QAction::triggered, this, &MainWindow::backupRequested);

    fileMenu_->addSeparator();
    quitAction_ = fileMenu_->addAction(tr("Quit"));
    quitAction_->setObjectName(QStringLiteral("quit"));
    quitAction_->setShortcut(QKeySequence::Quit);
    quitAction_->setMenuRole(QAction::QuitRole);
    connect(quitAction_, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    connect(&session_, &AppSession::stateChanged, this, [this] { followState(); });
    followState();
}

MainWindow::~MainWindow() = default;

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A backup request waits for this window to be the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) root_->updateSheet();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closed (perhaps to the tray): a login or a save waiting for a code holds the master key.
    session_.cancelPendingLogin();
    session_.cancelWriteAuthorization();
    QMainWindow::closeEvent(event);
}

void MainWindow::followState() {
    const bool unlocked = session_.state() == AppSession::State::unlocked;
    backupAction_->setEnabled(unlocked);
    if (!unlocked) closeDialogs();
}

void MainWindow::closeDialogs() {
    // Every sheet and dialog of this window goes, whatever it shows: the editor with its
    // unsaved edits and messages, large type, the backup sheet. Each is told it was dismissed
    // (its owner lowers its flags) and then destroyed, not merely hidden; the deletion waits
    // for the event loop, as the lock may come from inside one of them.
    QList<QPointer<QDialog>> dialogs;
    for (QDialog* dialog : findChildren<QDialog*>()) dialogs.append(dialog);
    for (const QPointer<QDialog>& guard : dialogs) {
        if (QDialog* dialog = guard.data(); dialog != nullptr && dialog->isVisible()) dialog->reject();
        if (QDialog* dialog = guard.data(); dialog != nullptr) {
            dialog->hide();
            dialog->deleteLater();
        }
    }
}

}  // namespace corvanta
