/*
 * Shows a read-only yes/no field as a wrapping caption beside an 18-pixel mark: a filled checkmark
 * square in the accent colour when on, an outlined square in the secondary colour when off. The
 * mark is drawn once here and again on every restyle through whenRestyled, so its tint follows
 * style changes. Its accessible name says Yes or No.
 */
#include "corvanta/display/BooleanFieldRow.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

BooleanFieldRow::BooleanFieldRow(const QString& label, bool isOn, QWidget* parent) : QWidget(parent), on_(isOn) {
    setObjectName(QStringLiteral("booleanFieldRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The field's name may be one long word: it wraps and leaves the mark in view.
    auto* caption = new SelectableLabel(this);
    caption->setText(label);
    caption->setObjectName(QStringLiteral("caption"));
    // The caption is display only and takes no text selection.
    caption->setSelectable(false);
    caption->setWrapAnywhere(true);
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::body);
    row->addWidget(caption, 1, Qt::AlignVCenter);
    box_ = new QLabel(this);
    box_->setObjectName(QStringLiteral("checkBox"));
    box_->setAccessibleName(on_ ? tr("Yes") : tr("No"));
    const auto tint = [this] {
        if (on_) {
            Icons::apply(box_, Icons::Symbol::checkmarkSquareFill, QSize(18, 18), DisplayStyle::accent());
        } else {
            Icons::apply(box_, Icons::Symbol::square, QSize(18, 18),
                         DisplayStyle::secondary(DisplayStyle::Ground::window));
        }
    };
    tint();
    DisplayStyle::whenRestyled(this, tint);
    // Top alignment keeps the mark level with the caption's first line when the caption wraps.
    row->addWidget(box_, 0, Qt::AlignTop);
}

}  // namespace corvanta
