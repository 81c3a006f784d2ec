#include "corvanta/quickaccess/QuickAccessPanel.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvanta {

namespace {

constexpr int kGap = 4;

}  // namespace

QuickAccessPanel::QuickAccessPanel(QuickAccessServices services, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("quickAccessPanel"));
    setWindowTitle(tr("Corvanta"));
    // An open panel never keeps the application running by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new QuickAccessView(std::move(services), this);
    column->addWidget(view_);
    // A thin outline, since the window has no frame of its own.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setForegroundRole(QPalette::Mid);
    setAutoFillBackground(true);
}

QPoint QuickAccessPanel::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
    const bool below = anchor.center().y() < screen.center().y();
    int x = anchor.center().x() - size.width() / 2;
    int y = below ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - size.height();
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void QuickAccessPanel::popUp(const QRect& anchor) {
    const QRect at = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
    QScreen* screen = QGuiApplication::screenAt(at.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    adjustSize();
    if (screen != nullptr) move(placement(at, sizeHint(), screen->availableGeometry()));
    show();
    raise();
    activateWindow();
}

void QuickAccessPanel::toggle(const QRect& anchor) {
    if (isVisible()) {
        hide();
    } else {
        popUp(anchor);
    }
}

bool QuickAccessPanel::event(QEvent* event) {
    // Another window took the focus: the panel goes, as a menu would. The authentication
    // prompt of an unlock takes the focus too, as does the master-password prompt of a copy;
    // the panel waits for their answers.
    if (event->type() == QEvent::WindowDeactivate && isVisible() && !view_->navigation().pending.has_value() &&
        !view_->isUnlocking() && view_->confirmationPrompt() == nullptr) {
        hide();
    }
    return QFrame::event(event);
}

void QuickAccessPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace corvanta
