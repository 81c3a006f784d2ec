#include "screens/NavigationFrame.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace autofill {

NavigationFrame::NavigationFrame(const QString& title, QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("navigationBar"));
    // The title stays centred over the whole width whatever the button's width: both share
    // one grid cell row, the title spanning all three columns.
    auto* barLayout = new QGridLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    cancel_ = new QPushButton(tr("Cancel"), bar);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setAccessibleName(tr("Cancel"));
    cancel_->setAutoDefault(false);
    title_ = new QLabel(title, bar);
    title_->setObjectName(QStringLiteral("navigationTitle"));
    title_->setAlignment(Qt::AlignCenter);
    QFont font = title_->font();
    font.setBold(true);
    title_->setFont(font);
    // The title spans the whole bar and lies over the button: it only shows, and lets every
    // click through to what is under it.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    barLayout->addWidget(title_, 0, 0, 1, 3);
    barLayout->addWidget(cancel_, 0, 0, Qt::AlignLeft);
    barLayout->setColumnStretch(1, 1);
    layout_->addWidget(bar);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout_->addWidget(rule);

    connect(cancel_, &QPushButton::clicked, this, &NavigationFrame::cancelRequested);
}

QString NavigationFrame::title() const {
    return title_->text();
}

void NavigationFrame::setContent(QWidget* content) {
    if (content_ != nullptr) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) {
        content_->setParent(this);
        layout_->addWidget(content_, 1);
        content_->show();
    }
}

}  // namespace autofill
