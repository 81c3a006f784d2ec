/*
 * Shows the one-time code derived from a seed, grouped for reading, with a ring counting down the
 * seconds of its period and a copy button. Each ticker tick recomputes the code and updates the
 * label, the ring and the accessible name. A seed that yields no config leaves a hidden,
 * zero-sized widget that never attaches to the ticker, and whose copy does nothing. The current
 * code is wiped when it is replaced and when the row is destroyed. The context menu offers copy
 * and a large-type sheet.
 */
#include "corvanta/display/TotpFieldRow.hpp"

#include "corvanta/display/CountdownRing.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/icons/Icons.hpp"
#include "davivived/core/Bytes.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace corvanta {

TotpFieldRow::TotpFieldRow(DisplayServices& services, std::string_view seed, CopyAction onCopy, QWidget* parent)
    : QWidget(parent), services_(services), onCopy_(std::move(onCopy)), config_(davivived::Totp::config(seed)) {
    setObjectName(QStringLiteral("totpFieldRow"));
    if (!config_) {
        // Nothing to show: no caption, no placeholder, no space.
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // Fixed at 0×0, so a layout gives it no room even if it is shown.
        setFixedSize(0, 0);
        return;
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* caption = new QLabel(tr("One-time code"), this);
    caption->setObjectName(QStringLiteral("caption"));
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::caption);
    DisplayStyle::setTextRole(caption, DisplayStyle::ColorRole::secondaryOnWindow);
    codeLabel_ = new QLabel(this);
    codeLabel_->setObjectName(QStringLiteral("code"));
    DisplayStyle::apply(codeLabel_, DisplayStyle::TextStyle::title3, /*monospacedDigits=*/true);
    column->addWidget(caption);
    column->addWidget(codeLabel_);
    row->addLayout(column, 1);
    ring_ = new CountdownRing(this);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    copyButton_ = new QToolButton(this);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    copyButton_->setAutoRaise(true);
    copyButton_->setFocusPolicy(Qt::TabFocus);
    Icons::apply(copyButton_, Icons::Symbol::docOnDoc);
    copyButton_->setAccessibleName(tr("Copy one-time code"));
    copyButton_->setToolTip(copyButton_->accessibleName());
    connect(copyButton_, &QToolButton::clicked, this, &TotpFieldRow::copy);
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeContextMenu(this);
        // The menu deletes itself once closed, so each right-click builds a fresh one.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
    // Attaching with this row as receiver detaches it when the row is destroyed.
    services_.ticker.attach(this, [this](davivived::Instant now) { showTick(now); });
    // Filled at once, so the label is not blank until the first tick.
    showTick(services_.ticker.now());
}

TotpFieldRow::~TotpFieldRow() {
    if (largeType_) largeType_->close();
    davivived::secureWipe(code_.data(), code_.size());
}

void TotpFieldRow::showTick(davivived::Instant now) {
    if (!config_) return;
    // The new code is computed before the old one is wiped, then moved in.
    std::string code = davivived::Totp::code(*config_, now);
    davivived::secureWipe(code_.data(), code_.size());
    code_ = std::move(code);
    remaining_ = davivived::Totp::secondsRemaining(*config_, now);
    codeLabel_->setText(DisplayText::groupedCode(code_));
    ring_->setValue(remaining_, config_->period());
    setAccessibleName(DisplayText::codeRowAccessibleLabel(code_, remaining_));
}

QMenu* TotpFieldRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copyAction = menu->addAction(Icons::icon(Icons::Symbol::docOnDoc), tr("Copy"));
    copyAction->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::docOnDoc));
    connect(copyAction, &QAction::triggered, this, &TotpFieldRow::copy);
    QAction* large = menu->addAction(Icons::icon(Icons::Symbol::textformatSize), tr("Show in Large Type"));
    large->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::textformatSize));
    // The sheet shows the code of the tick in which the menu was built.
    connect(large, &QAction::triggered, this, [this, code = code_] {
        // The id ties the destroyed handler to this sheet. When an older sheet dies after a newer
        // one opened, its id differs and the newer record stays.
        const QUuid id = QUuid::createUuid();
        largeTypeCode_ = LargeTypeCode{id, code};
        if (largeType_) largeType_->close();
        largeType_ = openLargeType(this, tr("One-time code"), code);
        connect(largeType_.data(), &QObject::destroyed, this, [this, id] {
            if (largeTypeCode_ && largeTypeCode_->id == id) largeTypeCode_.reset();
        });
    });
    return menu;
}

void TotpFieldRow::copy() {
    if (!config_) return;
    copyToClipboard(services_, code_, onCopy_);
}

void TotpFieldRow::showLargeType() {
    std::unique_ptr<QMenu> menu(makeContextMenu());
    // Index 1 is the "Show in Large Type" action. The menu is deleted when this returns, after the
    // action has run.
    menu->actions().at(1)->trigger();
}

}  // namespace corvanta
