#include "corvanta/shell/MainWindow.hpp"

#include "vaultstore/session/AppSession.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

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

void MainWindow::followState() {
    const bool unlocked = session_.state() == AppSession::State::unlocked;
    backupAction_->setEnabled(unlocked);
}

}  // namespace corvanta
