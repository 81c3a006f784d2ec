#include "corvanta/display/WebsiteRow.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/icons/Icons.hpp"
#include "vaultstore/items/WebsiteLink.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <utility>

namespace corvanta {

WebsiteRow::WebsiteRow(DisplayServices& services, std::string_view uri, CopyAction onCopy, QWidget* parent)
    : QWidget(parent),
      services_(services),
      uri_(uri),
      link_(vaultstore::WebsiteLink::browserURL(uri)),
      onCopy_(std::move(onCopy)) {
    setObjectName(QStringLiteral("websiteRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const QString text = qText(uri_);
    if (link_) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("websiteLink"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(qText(*link_));
        DisplayStyle::apply(button, DisplayStyle::TextStyle::callout);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, DisplayStyle::accent());
        button->setPalette(palette);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(button, &QPushButton::clicked, this, &WebsiteRow::open);
        row->addWidget(button, 1);
        address_ = button;
    } else {
        auto* label = new SelectableLabel(this);
        label->setText(text);
        label->setObjectName(QStringLiteral("websiteText"));
        DisplayStyle::apply(label, DisplayStyle::TextStyle::callout);
        row->addWidget(label);
        row->addStretch(1);
        address_ = label;
    }
    copyButton_ = new CopyButton(services_, tr("website"), uri_, onCopy_, this);
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeContextMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
}

WebsiteRow::~WebsiteRow() {
    if (largeType_) largeType_->close();
}

QMenu* WebsiteRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copyAction = menu->addAction(Icons::icon(Icons::Symbol::docOnDoc), tr("Copy"));
    copyAction->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::docOnDoc));
    connect(copyAction, &QAction::triggered, this, &WebsiteRow::copy);
    if (link_) {
        QAction* openAction = menu->addAction(Icons::icon(Icons::Symbol::safari), tr("Open"));
        openAction->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::safari));
        connect(openAction, &QAction::triggered, this, &WebsiteRow::open);
    }
    QAction* large = menu->addAction(Icons::icon(Icons::Symbol::textformatSize), tr("Show in Large Type"));
    large->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::textformatSize));
    connect(large, &QAction::triggered, this, &WebsiteRow::showLargeType);
    return menu;
}

void WebsiteRow::copy() {
    copyToClipboard(services_, uri_, onCopy_);
}

void WebsiteRow::open() {
    if (link_ && services_.openUrl) services_.openUrl(*link_);
}

void WebsiteRow::showLargeType() {
    largeType_ = openLargeType(this, tr("Website"), uri_);
}

}  // namespace corvanta
