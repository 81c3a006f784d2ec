#include "corvanta/shell/RootView.hpp"

#include "corvanta/display/PrivacyBlur.hpp"
#include "corvanta/display/PrivacyShield.hpp"
#include "corvanta/display/VaultText.hpp"
#include "corvanta/shell/BackupPresenter.hpp"
#include "corvanta/unlock/LockView.hpp"
#include "corvanta/unlock/LoginView.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QVBoxLayout>

#include <utility>

namespace corvanta {

using vaultstore::AppSession;

RootView::RootView(AppSession& session, BackupPresenter& presenter,
                   std::shared_ptr<platform::Authenticator> authenticator, ScreenFactory browserFactory,
                   QWidget* parent)
    : QWidget(parent),
      session_(session),
      presenter_(presenter),
      authenticator_(std::move(authenticator)),
      browserFactory_(browserFactory ? std::move(browserFactory) : ScreenFactory(&RootView::emptyScreen)),
      shield_(std::make_unique<PrivacyShield>()) {
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The screens come and go inside one holder; the cover lies over the holder, so it covers
    // whichever screen is up.
    holder_ = new QWidget(this);
    holder_->setObjectName(QStringLiteral("rootContent"));
    holderLayout_ = new QVBoxLayout(holder_);
    holderLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder_);
    blur_ = new PrivacyBlur(*shield_, holder_);

    // The vault browser goes the moment the session leaves the unlocked state: hidden at once
    // and destroyed as soon as the event loop runs (the lock may come from inside it), so no
    // widget keeps a vault value or a control that copies one while the new screen waits.
    connect(&session_, &AppSession::stateChanged, this, [this] {
        if (session_.state() != AppSession::State::unlocked && screen_ == Screen::browser) dropScreen();
    });
    // Queued: the session changes its state in the middle of applying a result, and the
    // screen that started the operation may still be on the stack.
    connect(
        &session_, &AppSession::stateChanged, this, [this] { follow(); }, Qt::QueuedConnection);
    connect(&presenter_, &BackupPresenter::isPresentedChanged, this, [this] { updateSheet(); });
    follow();
}

RootView::~RootView() {
    if (QDialog* sheet = sheet_.data()) sheet->deleteLater();
}

void RootView::follow() {
    Screen wanted = Screen::login;
    switch (session_.state()) {
        case AppSession::State::loggedOut:
            wanted = Screen::login;
            break;
        case AppSession::State::locked:
            wanted = Screen::lock;
            break;
        case AppSession::State::unlocked:
            wanted = Screen::browser;
            break;
    }
    if (built_ && wanted == screen_ && current_ != nullptr) return;
    built_ = true;
    screen_ = wanted;

    QWidget* next = nullptr;
    switch (wanted) {
        case Screen::login:
            next = new LoginView(session_, holder_);
            break;
        case Screen::lock:
            next = new LockView(session_, authenticator_, holder_);
            break;
        case Screen::browser:
            next = browserFactory_(session_, holder_);
            // Whatever is selected or copied by hand in there is vault text.
            VaultText::mark(next, VaultText::Kind::plain);
            break;
    }
    const bool hadFocus = (current_ != nullptr && current_->isAncestorOf(QApplication::focusWidget())) ||
                          std::exchange(droppedWithFocus_, false);
    dropScreen();
    current_ = next;
    holderLayout_->addWidget(current_);
    current_->show();
    blur_->raise();
    if (hadFocus || isActiveWindow()) current_->setFocus();
    emit screenChanged(wanted);
}

void RootView::dropScreen() {
    if (current_ == nullptr) return;
    if (current_->isAncestorOf(QApplication::focusWidget())) droppedWithFocus_ = true;
    holderLayout_->removeWidget(current_);
    current_->hide();
    current_->deleteLater();
    current_ = nullptr;
}

QWidget* RootView::emptyScreen(AppSession&, QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("emptyUnlockedScreen"));
    return screen;
}

void RootView::setBackupSheetFactory(SheetFactory factory) {
    sheetFactory_ = std::move(factory);
    updateSheet();
}

void RootView::updateSheet() {
    if (!presenter_.isPresented()) {
        if (QDialog* sheet = sheet_.data()) sheet->close();
        return;
    }
    // Shown only on the active main window; a raised flag waits for it.
    if (sheet_ || !sheetFactory_ || !isActiveWindow()) return;
    QDialog* sheet = sheetFactory_(session_, this);
    if (sheet == nullptr) return;
    sheet_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { presenter_.setPresented(false); });
    sheet->open();
}

}  // namespace corvanta
