/*
 * Lays out a pre-sign-in screen: one column holding a mark, a large bold title and the caller's
 * content widget, which the scaffold reparents into that column. The mark is either a tinted
 * symbol or the application icon. The column is capped at kContentWidth and kept centred on both
 * axes by stretches inside a padded outer layout. title and setTitle read and write the title
 * label afterwards.
 */
#include "corvanta/unlock/PreAuthScaffold.hpp"

#include "corvanta/display/DisplayStyle.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

QIcon PreAuthScaffold::applicationIcon() {
    QIcon icon = QApplication::windowIcon();
    // Falls back to the bundled image when no usable window icon is set, so the mark is never
    // blank.
    if (icon.isNull() || icon.availableSizes().isEmpty()) icon = QIcon(QStringLiteral(":/corvanta/shell/corvanta.svg"));
    return icon;
}

PreAuthScaffold::PreAuthScaffold(Mark mark, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("preAuthColumn"));
    column_->setMaximumWidth(kContentWidth);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    mark_ = new QLabel(column_);
    mark_->setObjectName(QStringLiteral("preAuthMark"));
    mark_->setFixedSize(kMarkSize, kMarkSize);
    mark_->setAlignment(Qt::AlignCenter);
    // The mark decorates; it says nothing a screen reader should read.
    mark_->setAccessibleName(QString());
    mark_->setFocusPolicy(Qt::NoFocus);
    // The pixmap is rendered for the screen's pixel density so it stays sharp on scaled displays.
    const qreal ratio = devicePixelRatioF();
    if (mark.symbol) {
        Icons::apply(mark_, *mark.symbol, QSize(kSymbolSize, kSymbolSize), DisplayStyle::accent());
    } else {
        mark_->setPixmap(applicationIcon().pixmap(QSize(kMarkSize, kMarkSize), ratio));
        // Records under Icons::symbolProperty which mark the label shows.
        mark_->setProperty(Icons::symbolProperty, QStringLiteral("appIcon"));
    }
    stack->addWidget(mark_, 0, Qt::AlignHCenter);

    title_ = new QLabel(title, column_);
    title_->setObjectName(QStringLiteral("preAuthTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    // 1.6 times the base size: a 10-point font becomes 16 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    stack->addWidget(title_, 0, Qt::AlignHCenter);

    if (content_ != nullptr) {
        // The column owns the content from here on; a null content leaves only mark and title.
        content_->setParent(column_);
        content_->setMaximumWidth(kContentWidth);
        stack->addWidget(content_);
    }

    // The column sits in the middle of the room both ways, with padding all round.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    rows->addStretch(1);
    auto* across = new QHBoxLayout;
    across->addStretch(1);
    // Factors 1, 100, 1 give the column almost all spare width up to its cap; beyond that the two
    // side stretches split the rest equally, keeping it centred.
    across->addWidget(column_, 100);
    across->addStretch(1);
    rows->addLayout(across);
    rows->addStretch(1);
}

QString PreAuthScaffold::title() const {
    return title_->text();
}

void PreAuthScaffold::setTitle(const QString& title) {
    title_->setText(title);
}

}  // namespace corvanta
