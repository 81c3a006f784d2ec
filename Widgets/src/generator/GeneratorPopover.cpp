/*
 * A popup frame with a bold title over a password generator view. When the view's value is used,
 * it is re-emitted and the popup closes. popUp sizes the popup, centres it under the anchor's
 * bottom edge within the available area of the anchor's screen, and shows it. Every hide emits
 * closed.
 */
#include "corvanta/generator/GeneratorPopover.hpp"

#include "corvanta/generator/PasswordGeneratorView.hpp"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace corvanta {

GeneratorPopover::GeneratorPopover(vaultstore::SettingsStore& store, QWidget* parent,
                                   const PasswordGeneratorView::ValueLabelMaker& makeValueLabel)
    : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("generatorPopover"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    auto* title = new QLabel(tr("Generate Password"), this);
    title->setObjectName(QStringLiteral("popoverTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    column->addWidget(title);
    view_ = new PasswordGeneratorView(tr("Use Password"), store, this, makeValueLabel);
    column->addWidget(view_);
    setFixedWidth(kWidth);
    connect(view_, &PasswordGeneratorView::used, this, [this](const QString& value) {
        emit used(value);
        close();
    });
}

void GeneratorPopover::popUp(QWidget* anchor) {
    // Sizes to the content first, so width() and height() below are final.
    adjustSize();
    // Without an anchor, the popup goes to the origin.
    QPoint position;
    if (anchor) {
        const QPoint bottomCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        position = QPoint(bottomCentre.x() - width() / 2, bottomCentre.y());
        if (const QScreen* screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            // std::max keeps the upper bound at least equal to the lower one, as std::clamp
            // requires, when the popup is wider or taller than the area; the popup then sits at
            // the area's left or top.
            position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - width())));
            position.setY(std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
    }
    move(position);
    show();
}

void GeneratorPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace corvanta
