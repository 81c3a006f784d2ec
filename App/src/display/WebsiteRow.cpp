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
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

#include <utility>

namespace corvanta {

namespace {

// The address as a link. The text is the address shown literally (an "&" in it is no
// shortcut); a long address is drawn shortened in the middle instead of widening the row, so
// the copy button beside it always stays in view. The whole address is in the tooltip, the
// copy and large type.
// An address longer than this may need more than one line.
constexpr int kWrapFrom = 48;

class LinkButton final : public QPushButton {
public:
    LinkButton(const QString& address, QWidget* parent)
        : QPushButton(literalLabel(address), parent), address_(address) {
        // Takes the room the row leaves and no more; never widens the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        return {std::min(metrics.horizontalAdvance(address_), metrics.averageCharWidth() * kHintCharacters),
                metrics.height() + (2 * kFocusMargin)};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // Drawn as a link: the address in the accent's hue, no frame, left-aligned.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        // Flush with the captions and values above; the focus frame only needs room above and below.
        const QRect area = rect().adjusted(0, kFocusMargin, 0, -kFocusMargin);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(address_, Qt::ElideMiddle, area.width()));
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect();
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    static constexpr int kHintCharacters = 40;
    static constexpr int kFocusMargin = 1;
    QString address_;
};

}  // namespace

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
        auto* button = new LinkButton(text, this);
        button->setObjectName(QStringLiteral("websiteLink"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(qText(*link_));
        DisplayStyle::apply(button, DisplayStyle::TextStyle::callout);
        DisplayStyle::setAccentText(button);
        connect(button, &QPushButton::clicked, this, &WebsiteRow::open);
        row->addWidget(button, 1);
        address_ = button;
    } else {
        auto* label = new SelectableLabel(this);
        label->setText(text);
        label->setObjectName(QStringLiteral("websiteText"));
        label->setWrapAnywhere(text.size() > kWrapFrom);
        DisplayStyle::apply(label, DisplayStyle::TextStyle::callout);
        row->addWidget(label, 1);
        address_ = label;
    }
    copyButton_ = new CopyButton(services_, tr("website"), uri_, onCopy_, this);
    row->addWidget(copyButton_, 0, Qt::AlignTop);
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
