#include "corvanta/display/BooleanFieldRow.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

BooleanFieldRow::BooleanFieldRow(const QString& label, bool isOn, QWidget* parent) : QWidget(parent), on_(isOn) {
    setObjectName(QStringLiteral("booleanFieldRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setTextFormat(Qt::PlainText);
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::body);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addStretch(1);
    box_ = new QLabel(this);
    box_->setObjectName(QStringLiteral("checkBox"));
    if (on_) {
        Icons::apply(box_, Icons::Symbol::checkmarkSquareFill, QSize(18, 18), DisplayStyle::accent());
        box_->setAccessibleName(tr("Yes"));
    } else {
        Icons::apply(box_, Icons::Symbol::square, QSize(18, 18), DisplayStyle::secondary());
        box_->setAccessibleName(tr("No"));
    }
    row->addWidget(box_, 0, Qt::AlignVCenter);
}

}  // namespace corvanta
